#pragma once

#include <QAnyStringView>
#include <QByteArray>
#include <QtGlobal>

namespace velocard {

// All that the lookup relies on of a car archive's layout; nothing else of it is ever read.

// Bytes 12 to 15, big-endian: the directory end, up to which the entry names are searched (0: the
// whole archive, up to the furthest end the field can name).
inline constexpr qint64 DirectoryEndPosition = 12;
// The field is a signed 32-bit number, so no directory reaches further. Where a file's holes cannot
// be seen (a system that does not report them), a huge sparse file is then searched up to here
// only, not to its end.
inline constexpr qint64 FurthestDirectoryEnd = 0x7FFFFFFF;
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
