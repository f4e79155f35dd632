#pragma once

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

} // namespace velocard
