#pragma once

#include <QByteArray>
#include <QString>
#include <stdexcept>

namespace velocard {

// A file that could not be read or stored; what() is the message for the user, in UTF-8.
class FileError : public std::runtime_error
{
  public:
    explicit FileError(const QString &message) : std::runtime_error(message.toStdString()) {}
    QString message() const { return QString::fromUtf8(what()); }
};

// The whole file, or FileError.
QByteArray LoadFile(const QString &path);

// Replaces the whole file atomically: the old content stays byte for byte unless every new byte
// was written and flushed. Throws FileError ("Cannot create file <path>" or the system's reason).
void StoreFile(const QString &path, const QByteArray &bytes);

} // namespace velocard
