#pragma once

#include "core/io/FileError.h"

#include <QByteArray>
#include <QString>
#include <QtGlobal>

namespace velocard {

// What tells one version of a file from another without reading it.
struct FileIdentity
{
    quint64 device = 0;
    quint64 inode = 0;
    qint64 size = 0;
    qint64 modified = 0; // nanoseconds since the epoch
    qint64 changed = 0;  // status change, nanoseconds since the epoch
    friend bool operator==(const FileIdentity &, const FileIdentity &) = default;
};

// A regular file opened for reading. Opening never waits (a FIFO without a writer, a device) and
// refuses anything that is not a regular file, so no read can hang or run on without end.
// Every failure throws FileError with the system's reason; an allocation that fails is a read
// failure too, never std::bad_alloc.
//
//     RegularFile file(path);           // FileError: missing, unreadable, not a regular file
//     QByteArray head = file.readAt(0, 16);
//     QByteArray all = file.readAll();
class RegularFile
{
  public:
    // Whether other programs may write the file while it is open here. Windows keeps that rule
    // (a sharing mode); Unix has no such rule, and there both are the same. Renaming and deleting
    // the open file stay allowed on every platform.
    enum class Sharing
    {
        OthersMayWrite,
        NoOtherWriters, // no one else may open it for writing; one who has it open so is refused
    };

    explicit RegularFile(const QString &path, Sharing sharing = Sharing::OthersMayWrite);
    ~RegularFile();
    RegularFile(const RegularFile &) = delete;
    RegularFile &operator=(const RegularFile &) = delete;

    const QString &path() const { return m_path; }
    // The size when the file was opened.
    qint64 size() const { return m_identity.size; }
    // The file as it was when opened.
    const FileIdentity &identity() const { return m_identity; }
    // The file as it is now (the same open file, even when its name now leads elsewhere).
    FileIdentity currentIdentity() const;
    // Takes the file as it is now for the one opened: after waiting for a lock, say, during which
    // another writer changed it.
    void refreshIdentity() { m_identity = currentIdentity(); }

    // Up to count bytes at offset; fewer only where the file ends. Does not move any position.
    qint64 readSomeAt(qint64 offset, char *buffer, qint64 count) const;
    // Exactly count bytes at offset; a file that ends before them is a read failure.
    void readAt(qint64 offset, char *buffer, qint64 count) const;
    QByteArray readAt(qint64 offset, qint64 count) const;
    // The first offset from offset on that may hold a byte other than zero: the end of a hole in a
    // sparse file, size() when only holes follow. Bytes in front of it are all zero.
    qint64 nextDataAt(qint64 offset) const;
    // The bytes up to size() (fewer when the file has shrunk since the open).
    QByteArray readAll() const;

#ifdef Q_OS_WIN
    // The open handle (a HANDLE), for locks; owned by this object.
    void *handle() const
    {
        return m_handle;
    }
#else
    // The open descriptor, for locks and in-kernel copies; owned by this object.
    int descriptor() const
    {
        return m_fd;
    }
#endif

  private:
    QString m_path;
    FileIdentity m_identity;
#ifdef Q_OS_WIN
    void *m_handle = nullptr;
#else
    int m_fd = -1;
#endif
};

// A buffer of size bytes, or FileError when memory cannot hold it.
QByteArray AllocateForRead(qint64 size);

} // namespace velocard
