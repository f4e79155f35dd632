#include "core/io/RegularFile.h"

#include "core/io/PathBytes.h"

#include <QtGlobal>
#include <algorithm>
#include <limits>
#include <new>

#include <cerrno>
#include <cstring>

#ifdef Q_OS_WIN
#include "core/io/WindowsFiles.h"

#include <windows.h>
#include <winioctl.h>
#else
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

QString SystemReason(int error)
{
    return QString::fromLocal8Bit(std::strerror(error));
}

#ifdef Q_OS_WIN
// Nanoseconds since the Unix epoch of a file time (100 ns units since 1601), as Unix counts.
qint64 Nanoseconds(qint64 fileTime)
{
    constexpr qint64 From1601To1970 = 116444736000000000;
    return (fileTime - From1601To1970) * 100;
}

// Volume, index, size and times of the open file: the times are those of the last write and of
// the last change of the file's metadata, as on Unix.
FileIdentity IdentityOf(HANDLE handle)
{
    BY_HANDLE_FILE_INFORMATION info{};
    FILE_BASIC_INFO times{};
    if (!GetFileInformationByHandle(handle, &info) ||
        !GetFileInformationByHandleEx(handle, FileBasicInfo, &times, sizeof times))
        windowsfiles::Fail(GetLastError());
    return {info.dwVolumeSerialNumber, (quint64(info.nFileIndexHigh) << 32) | info.nFileIndexLow,
            qint64((quint64(info.nFileSizeHigh) << 32) | info.nFileSizeLow),
            Nanoseconds(times.LastWriteTime.QuadPart), Nanoseconds(times.ChangeTime.QuadPart)};
}
#else
qint64 Nanoseconds(const timespec &t)
{
    return qint64(t.tv_sec) * 1000000000 + t.tv_nsec;
}

FileIdentity IdentityOf(const struct stat &st)
{
#ifdef Q_OS_DARWIN
    return {quint64(st.st_dev), quint64(st.st_ino), qint64(st.st_size), Nanoseconds(st.st_mtimespec),
            Nanoseconds(st.st_ctimespec)};
#else
    return {quint64(st.st_dev), quint64(st.st_ino), qint64(st.st_size), Nanoseconds(st.st_mtim),
            Nanoseconds(st.st_ctim)};
#endif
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

#ifdef Q_OS_WIN

RegularFile::RegularFile(const QString &path, Sharing sharing) : m_path(path)
{
    // Others may always rename or delete the file, as on Unix; a folder opens too, to be told apart.
    const DWORD share =
        FILE_SHARE_READ | FILE_SHARE_DELETE | (sharing == Sharing::OthersMayWrite ? FILE_SHARE_WRITE : 0);
    windowsfiles::Handle handle(CreateFileW(windowsfiles::SystemName(path).c_str(), GENERIC_READ, share,
                                            nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr));
    if (!handle.isValid())
        windowsfiles::Fail(GetLastError());
    // A device (CON, a pipe, a serial port) is no regular file.
    if (GetFileType(handle.get()) != FILE_TYPE_DISK)
        throw FileError(NotRegular);
    BY_HANDLE_FILE_INFORMATION info{};
    if (!GetFileInformationByHandle(handle.get(), &info))
        windowsfiles::Fail(GetLastError());
    if (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)
        throw FileError(SystemReason(EISDIR));
    m_identity = IdentityOf(handle.get());
    m_handle = handle.release();
}

RegularFile::~RegularFile()
{
    CloseHandle(m_handle);
}

FileIdentity RegularFile::currentIdentity() const
{
    return IdentityOf(m_handle);
}

// Each read names its offset, so reads from several threads share no file position.
qint64 RegularFile::readSomeAt(qint64 offset, char *buffer, qint64 count) const
{
    if (offset < 0 || count < 0)
        throw FileError(EndedEarly);
    qint64 done = 0;
    while (done < count) {
        const quint64 at = quint64(offset + done);
        OVERLAPPED position{};
        position.Offset = DWORD(at & 0xFFFFFFFF);
        position.OffsetHigh = DWORD(at >> 32);
        DWORD got = 0;
        const DWORD want = DWORD(std::min<qint64>(count - done, qint64(1) << 30));
        if (!ReadFile(m_handle, buffer + done, want, &got, &position)) {
            const DWORD error = GetLastError();
            if (error == ERROR_HANDLE_EOF)
                break;
            windowsfiles::Fail(error);
        }
        if (got == 0)
            break;
        done += got;
    }
    return done;
}

// The allocated ranges of a sparse file; a file that is not sparse is one range.
qint64 RegularFile::nextDataAt(qint64 offset) const
{
    if (offset < 0 || offset >= size())
        return offset;
    FILE_ALLOCATED_RANGE_BUFFER query{};
    query.FileOffset.QuadPart = offset;
    query.Length.QuadPart = size() - offset;
    FILE_ALLOCATED_RANGE_BUFFER first{};
    DWORD got = 0;
    if (!DeviceIoControl(m_handle, FSCTL_QUERY_ALLOCATED_RANGES, &query, sizeof query, &first, sizeof first,
                         &got, nullptr) &&
        GetLastError() != ERROR_MORE_DATA)
        return offset; // no word on holes: every byte may be data
    if (got < sizeof first)
        return size(); // nothing but a hole up to the end
    return std::max(offset, qint64(first.FileOffset.QuadPart));
}

#else

RegularFile::RegularFile(const QString &path, Sharing) : m_path(path)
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
    // The flag stays: it changes nothing for a regular file, whose reads never wait for a writer,
    // and a folder check saves a call on each of its thousands of files.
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

qint64 RegularFile::nextDataAt(qint64 offset) const
{
#ifdef SEEK_DATA
    const off_t data = ::lseek(m_fd, off_t(offset), SEEK_DATA);
    if (data >= 0)
        return std::max(offset, qint64(data));
    if (errno == ENXIO)
        return std::max(offset, size()); // nothing but a hole up to the end
#endif
    return offset;                       // no word on holes: every byte may be data
}

#endif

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
