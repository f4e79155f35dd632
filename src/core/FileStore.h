#pragma once

#include "core/FileError.h"

#include <QByteArray>
#include <QString>

namespace velocard {

// The whole file, or FileError; anything but a regular file is refused without waiting on it, and
// a file too big for memory is a FileError as well.
QByteArray LoadFile(const QString &path);

// Replaces the whole file atomically: the old content stays byte for byte unless every new byte
// was written and flushed. Throws FileError ("Cannot create file <path>" or the system's reason).
void StoreFile(const QString &path, const QByteArray &bytes);

} // namespace velocard
