#include "core/archive/PositionalBytes.h"

#include "core/FileStore.h"

#include <QFile>
#include <cstring>

#ifdef Q_OS_UNIX
#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#else
#include <QFileInfo>
#endif

namespace velocard {

using namespace Qt::Literals::StringLiterals;

qint64 BytesInMemory::readSomeAt(qint64 offset, char *buffer, qint64 count) const
{
    if (offset < 0 || count <= 0 || offset >= m_bytes.size())
        return 0;
    const qint64 n = std::min(count, m_bytes.size() - offset);
    std::memcpy(buffer, m_bytes.constData() + offset, size_t(n));
    return n;
}

#ifdef Q_OS_UNIX

struct FileBytes::Handle
{
    int fd = -1;
    ~Handle()
    {
        if (fd >= 0)
            ::close(fd);
    }
};

namespace {

QString SystemReason(int error)
{
    return QString::fromLocal8Bit(std::strerror(error));
}

} // namespace

FileBytes::FileBytes(const QString &path) : m_handle(std::make_unique<Handle>())
{
    // Non-blocking, so that a FIFO without a writer cannot hold the open; a regular file ignores it.
    m_handle->fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (m_handle->fd < 0)
        throw FileError(SystemReason(errno));
    struct stat status;
    if (::fstat(m_handle->fd, &status) != 0)
        throw FileError(SystemReason(errno));
    if (!S_ISREG(status.st_mode))
        throw FileError(u"not a regular file"_s);
    m_size = qint64(status.st_size);
    m_key = {quint64(status.st_dev), quint64(status.st_ino)};
}

FileBytes::~FileBytes() = default;

qint64 FileBytes::readSomeAt(qint64 offset, char *buffer, qint64 count) const
{
    qint64 done = 0;
    while (done < count) {
        const ssize_t n = ::pread(m_handle->fd, buffer + done, size_t(count - done), off_t(offset + done));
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

struct FileBytes::Handle
{
    QFile file;
};

FileBytes::FileBytes(const QString &path) : m_handle(std::make_unique<Handle>())
{
    const QFileInfo info(path);
    if (info.exists() && !info.isFile())
        throw FileError(u"not a regular file"_s);
    m_handle->file.setFileName(path);
    if (!m_handle->file.open(QIODevice::ReadOnly | QIODevice::Unbuffered))
        throw FileError(m_handle->file.errorString());
    m_size = m_handle->file.size();
    m_key = {0, quint64(qHash(info.absoluteFilePath()))};
}

FileBytes::~FileBytes() = default;

qint64 FileBytes::readSomeAt(qint64 offset, char *buffer, qint64 count) const
{
    if (!m_handle->file.seek(offset))
        throw FileError(m_handle->file.errorString());
    const qint64 n = m_handle->file.read(buffer, count);
    if (n < 0)
        throw FileError(m_handle->file.errorString());
    return n;
}

#endif

} // namespace velocard
