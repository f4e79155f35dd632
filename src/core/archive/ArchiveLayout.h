#pragma once

#include <QAnyStringView>
#include <QByteArray>
#include <QtGlobal>

namespace velocard {

// All that the lookup relies on of a car archive's layout; nothing else of it is ever read.

// Bytes 12 to 15, big-endian: the directory end, up to which the entry names are searched (0: the
// whole archive).
inline constexpr qint64 DirectoryEndPosition = 12;
// An entry's data offset, 4 bytes big-endian, stands this far in front of its name.
inline constexpr qint64 OffsetBeforeName = 8;
// An occurrence of the name further forward leaves no room for the offset in front of it.
inline constexpr qint64 FirstNameIndex = 9;

// The name of the entry that holds the record of the language (its code, "eng" ...).
inline QByteArray RecordEntryName(QAnyStringView language)
{
    return "fedata." + language.toString().toLatin1();
}

} // namespace velocard
