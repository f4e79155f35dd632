#pragma once

#include "core/io/RegularFile.h"

#include <QByteArray>
#include <QString>
#include <QtGlobal>

#include <optional>
#include <utility>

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
    // The first offset from offset on that may hold a byte other than zero: the end of a hole in a
    // sparse file, size() when only holes follow. Bytes in front of it are all zero.
    virtual qint64 nextDataAt(qint64 offset) const { return offset; }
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

// Where a file is when it is read: two paths that reach the same file give the same key.
struct FileKey
{
    quint64 device = 0;
    quint64 inode = 0;
    friend bool operator==(const FileKey &, const FileKey &) = default;
};

// A regular file read by position: one opened here, as RegularFile opens it (without waiting,
// refusing anything but a regular file), or one the caller holds open, such as a store's locked
// file. Failures throw FileError with the cause.
class FileBytes : public PositionalBytes
{
  public:
    explicit FileBytes(const QString &path) : m_opened(std::in_place, path), m_file(*m_opened) {}
    // The file must outlive this object.
    explicit FileBytes(const RegularFile &file) : m_file(file) {}

    qint64 size() const override { return m_file.size(); }
    qint64 readSomeAt(qint64 offset, char *buffer, qint64 count) const override
    {
        return m_file.readSomeAt(offset, buffer, count);
    }
    qint64 nextDataAt(qint64 offset) const override { return m_file.nextDataAt(offset); }
    FileKey key() const { return {m_file.identity().device, m_file.identity().inode}; }

  private:
    std::optional<RegularFile> m_opened;
    const RegularFile &m_file;
};

} // namespace velocard
