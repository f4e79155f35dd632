#pragma once

#include <QByteArray>
#include <QString>

namespace velocard {

// The bytes a Unix file system names a path by, and back. A name need not be UTF-8; each byte
// that is not part of valid UTF-8 stands in the string as one of U+DC80..U+DCFF, so every name the
// system can hold survives the round trip (QFile::encodeName would make U+FFFD of such bytes, and
// the file could not be reached). Valid UTF-8 maps as QFile::encodeName maps it.
QByteArray EncodePath(const QString &path);
QString DecodePath(const QByteArray &bytes);

} // namespace velocard
