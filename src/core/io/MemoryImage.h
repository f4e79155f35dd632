#pragma once

#include <QByteArray>
#include <stdexcept>
#include <utility>

namespace velocard {

// A read outside the image (past its end, or from a negative position); what() may say which part
// of the file is missing, in UTF-8.
class ImageReadError : public std::runtime_error
{
  public:
    explicit ImageReadError(const char *what = "Read beyond the end of the image") : std::runtime_error(what)
    {}
};

// Growable bytes with a current position. Reads outside the bytes throw; writes past the end grow.
class MemoryImage
{
  public:
    MemoryImage() = default;
    explicit MemoryImage(QByteArray bytes) : m_bytes(std::move(bytes)) {}

    qint64 size() const { return m_bytes.size(); }
    qint64 position() const { return m_position; }
    void seek(qint64 position) { m_position = position; }

    // Exactly count bytes, or ImageReadError with the position unchanged.
    void read(char *destination, qint64 count);
    // Up to count bytes; fewer (or none) at the end. Never throws.
    qint64 readSome(char *destination, qint64 count);
    quint8 readByte();

    void write(const char *source, qint64 count);
    void writeByte(quint8 value) { write(reinterpret_cast<const char *>(&value), 1); }

    const QByteArray &bytes() const { return m_bytes; }
    QByteArray takeBytes() { return std::exchange(m_bytes, {}); }

  private:
    QByteArray m_bytes;
    qint64 m_position = 0;
};

} // namespace velocard
