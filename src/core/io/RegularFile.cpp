#include "core/io/RegularFile.h"

#include "core/io/PathBytes.h"

#include <QFile>
#include <QFileInfo>
#include <QIODevice>
#include <QtGlobal>
#include <algorithm>
#include <limits>
#include <new>

#ifndef Q_OS_UNIX
#include <QDateTime>
#endif

#ifdef Q_OS_UNIX
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace velocard {

using namespace Qt::Literals::StringLiterals;

namespace {

const QString NotRegular = u"Not a regular file"_s;
const QString OutOfMemory = u"Not enough memory to read the file"_s;
const QString EndedEarly = u"The file ends before the bytes to read"_s;

#ifdef Q_OS_UNIX
QString SystemReason(int error)
{
    return QString::fromLocal8Bit(std::strerror(error));
}

qint64 Nanoseconds(const timespec &t)
{
    return qint64(t.tv_sec) * 1000000000 + t.tv_nsec;
}

FileIdentity IdentityOf(const struct stat &st)
{
    return {quint64(st.st_dev), quint64(st.st_ino), qint64(st.st_size), Nanoseconds(st.st_mtim),
            Nanoseconds(st.st_ctim)};
}
#endif

} // namespace

QByteArray AllocateForRead(qint64 size)
{
    // A size past what a byte array can count (on 32-bit systems) is out of memory as well.
    if (size < 0 || size >= qint64(std::numeric_limits<qsizetype>::max() / 2))
        throw FileError(OutOfMemory);
    try {
        return QByteArray(qsizetype(size), Qt::Uninitialized);
    } catch (const std::bad_alloc &) {
        throw FileError(OutOfMemory);
    }
}

#ifdef Q_OS_UNIX

RegularFile::RegularFile(const QString &path) : m_path(path)
{
    const QByteArray name = EncodePath(path);
    // Non-blocking so that a FIFO without a writer opens at once and can be refused.
    do {
        m_fd = ::open(name.constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    } while (m_fd < 0 && errno == EINTR);
    if (m_fd < 0)
        throw FileError(SystemReason(errno));
    struct stat st
    {
    };
    if (::fstat(m_fd, &st) != 0) {
        const int error = errno;
        ::close(m_fd);
        throw FileError(SystemReason(error));
    }
    if (!S_ISREG(st.st_mode)) {
        ::close(m_fd);
        throw FileError(S_ISDIR(st.st_mode) ? SystemReason(EISDIR) : NotRegular);
    }
    // Reads of a regular file never block; clearing the flag keeps it out of the way anyway. The
    // file was opened with no other status flag, so none is lost, and one call does it: a folder
    // check opens thousands of files.
    ::fcntl(m_fd, F_SETFL, 0);
    m_identity = IdentityOf(st);
}

RegularFile::~RegularFile()
{
    ::close(m_fd);
}

FileIdentity RegularFile::currentIdentity() const
{
    struct stat st
    {
    };
    if (::fstat(m_fd, &st) != 0)
        throw FileError(SystemReason(errno));
    return IdentityOf(st);
}

qint64 RegularFile::readSomeAt(qint64 offset, char *buffer, qint64 count) const
{
    if (offset < 0 || count < 0)
        throw FileError(EndedEarly);
    qint64 done = 0;
    while (done < count) {
        const ssize_t n = ::pread(m_fd, buffer + done, size_t(count - done), off_t(offset + done));
        if (n < 0) {
            if (errno == EINTR)
                continue;
            throw FileError(SystemReason(errno));
        }
        if (n == 0)
            break;
        done += n;
    }
    return done;
}

#else

RegularFile::RegularFile(const QString &path) : m_path(path), m_file(std::make_unique<QFile>(path))
{
    const QFileInfo info(path);
    if (info.exists() && !info.isFile())
        throw FileError(NotRegular);
    if (!m_file->open(QIODevice::ReadOnly))
        throw FileError(m_file->errorString());
    m_identity = currentIdentity();
}

RegularFile::~RegularFile() = default;

FileIdentity RegularFile::currentIdentity() const
{
    const QFileInfo info(m_path);
    FileIdentity identity;
    identity.size = m_file->size();
    identity.modified = info.lastModified().toMSecsSinceEpoch() * 1000000;
    identity.changed = info.metadataChangeTime().toMSecsSinceEpoch() * 1000000;
    return identity;
}

qint64 RegularFile::readSomeAt(qint64 offset, char *buffer, qint64 count) const
{
    if (offset < 0 || count < 0 || !m_file->seek(offset))
        throw FileError(EndedEarly);
    qint64 done = 0;
    while (done < count) {
        const qint64 n = m_file->read(buffer + done, count - done);
        if (n < 0)
            throw FileError(m_file->errorString());
        if (n == 0)
            break;
        done += n;
    }
    return done;
}

#endif

qint64 RegularFile::nextDataAt(qint64 offset) const
{
#if defined(Q_OS_UNIX) && defined(SEEK_DATA)
    const off_t data = ::lseek(m_fd, off_t(offset), SEEK_DATA);
    if (data >= 0)
        return std::max(offset, qint64(data));
    if (errno == ENXIO)
        return std::max(offset, size()); // nothing but a hole up to the end
#endif
    return offset; // no word on holes: every byte may be data
}

void RegularFile::readAt(qint64 offset, char *buffer, qint64 count) const
{
    if (readSomeAt(offset, buffer, count) != count)
        throw FileError(EndedEarly);
}

QByteArray RegularFile::readAt(qint64 offset, qint64 count) const
{
    QByteArray bytes = AllocateForRead(count);
    readAt(offset, bytes.data(), count);
    return bytes;
}

QByteArray RegularFile::readAll() const
{
    QByteArray bytes = AllocateForRead(size());
    bytes.truncate(qsizetype(readSomeAt(0, bytes.data(), size())));
    return bytes;
}

} // namespace velocard
