#pragma once

#include <QByteArray>
#include <QString>
#include <QtGlobal>
#include <memory>

namespace velocard {

// Bytes read by position: an open file or bytes in memory. Nothing keeps a current position, so
// one object can be read from anywhere in any order.
class PositionalBytes
{
  public:
    virtual ~PositionalBytes() = default;
    virtual qint64 size() const = 0;
    // Up to count bytes at offset; fewer only where the bytes end. A failing read throws FileError.
    virtual qint64 readSomeAt(qint64 offset, char *buffer, qint64 count) const = 0;
};

class BytesInMemory : public PositionalBytes
{
  public:
    explicit BytesInMemory(QByteArray bytes) : m_bytes(std::move(bytes)) {}
    qint64 size() const override { return m_bytes.size(); }
    qint64 readSomeAt(qint64 offset, char *buffer, qint64 count) const override;

  private:
    QByteArray m_bytes;
};

// Where a file is when it is read: two paths that reach the same file give the same identity.
struct FileKey
{
    quint64 device = 0;
    quint64 inode = 0;
    friend bool operator==(const FileKey &, const FileKey &) = default;
};

// A regular file opened for reading. Opening never waits (a FIFO without a writer) and refuses
// anything but a regular file; failures throw FileError with the cause ("not a regular file", or
// the system's reason such as "No such file or directory").
class FileBytes : public PositionalBytes
{
  public:
    explicit FileBytes(const QString &path);
    ~FileBytes() override;
    FileBytes(const FileBytes &) = delete;
    FileBytes &operator=(const FileBytes &) = delete;

    qint64 size() const override { return m_size; }
    qint64 readSomeAt(qint64 offset, char *buffer, qint64 count) const override;
    FileKey key() const { return m_key; }

  private:
    struct Handle;
    std::unique_ptr<Handle> m_handle;
    qint64 m_size = 0;
    FileKey m_key;
};

} // namespace velocard
