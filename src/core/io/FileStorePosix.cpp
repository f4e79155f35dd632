#include "core/io/FileStore.h"
#include "core/io/FileStoreLayer.h"

#include "core/io/PathBytes.h"
#include "core/io/RegularFile.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QIODevice>
#include <QtGlobal>

#include <algorithm>
#include <csignal>
#include <utility>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <functional>
#include <memory>
#include <new>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#ifdef Q_OS_LINUX
#include <linux/fs.h>
#include <sched.h>
#include <sys/ioctl.h>
#include <sys/xattr.h>
#endif

namespace velocard {

using namespace Qt::Literals::StringLiterals;
using namespace storelayer;

#if defined(__has_feature)
#if __has_feature(address_sanitizer)
#define VELOCARD_NO_ADDRESS_SANITIZER __attribute__((no_sanitize_address))
#endif
#endif
#if !defined(VELOCARD_NO_ADDRESS_SANITIZER) && defined(__SANITIZE_ADDRESS__)
#define VELOCARD_NO_ADDRESS_SANITIZER __attribute__((no_sanitize_address))
#endif
#ifndef VELOCARD_NO_ADDRESS_SANITIZER
#define VELOCARD_NO_ADDRESS_SANITIZER
#endif

namespace {

constexpr int LockAttempts = 100;
constexpr qint64 CopyChunk = 1 << 20;

QString SystemReason(int error)
{
    return QString::fromLocal8Bit(std::strerror(error));
}

[[noreturn]] void Fail(int error)
{
    throw FileError(SystemReason(error));
}

class Descriptor
{
  public:
    explicit Descriptor(int fd = -1) : m_fd(fd) {}
    ~Descriptor()
    {
        if (m_fd >= 0)
            ::close(m_fd);
    }
    Descriptor(const Descriptor &) = delete;
    Descriptor &operator=(const Descriptor &) = delete;
    int get() const { return m_fd; }

  private:
    int m_fd;
};

int Open(const QByteArray &name, int flags, mode_t mode = 0)
{
    int fd;
    do {
        fd = ::open(name.constData(), flags | O_CLOEXEC, mode);
    } while (fd < 0 && errno == EINTR);
    return fd;
}

void Sync(int fd)
{
    if (::fsync(fd) != 0)
        Fail(errno);
}

// After a rename the folder holds the new name only once the folder itself is synced.
void SyncFolder(const QByteArray &folder)
{
    const Descriptor fd(Open(folder, O_RDONLY | O_DIRECTORY));
    if (fd.get() >= 0)
        ::fsync(fd.get()); // the file is in place already; a folder that cannot sync changes nothing
}

void WriteAt(int fd, qint64 offset, const char *data, qint64 count)
{
    qint64 done = 0;
    while (done < count) {
        const ssize_t n =
            ::pwrite(fd, data + done, size_t(std::min(count - done, qint64(1) << 30)), off_t(offset + done));
        if (n < 0) {
            if (errno == EINTR)
                continue;
            Fail(errno);
        }
        done += n;
    }
}

// Bytes [begin, end) of from to the same place in to: in the kernel while it can, else in chunks.
class RangeCopier
{
  public:
    RangeCopier(int from, int to) : m_from(from), m_to(to) {}

    void copy(qint64 begin, qint64 end)
    {
        qint64 done = begin;
#ifdef Q_OS_LINUX
        while (m_kernel && done < end) {
            loff_t in = loff_t(done);
            loff_t out = loff_t(done);
            const ssize_t n = ::copy_file_range(m_from, &in, m_to, &out, size_t(end - done), 0);
            if (n < 0) {
                if (errno == EINTR)
                    continue;
                // Not between these two files, or not on this kernel: copy in chunks below.
                if (!m_copied && (errno == ENOSYS || errno == EXDEV || errno == EINVAL ||
                                  errno == EOPNOTSUPP || errno == EBADF)) {
                    m_kernel = false;
                    break;
                }
                Fail(errno);
            }
            if (n == 0)
                throw FileError(ChangedMeanwhile()); // the file shrank under the copy
            done += n;
            m_copied = true;
        }
#endif
        while (done < end) {
            if (m_buffer.isEmpty())
                m_buffer = AllocateForRead(std::min(CopyChunk, end - done));
            const qint64 want = std::min(qint64(m_buffer.size()), end - done);
            const ssize_t n = ::pread(m_from, m_buffer.data(), size_t(want), off_t(done));
            if (n < 0) {
                if (errno == EINTR)
                    continue;
                Fail(errno);
            }
            if (n == 0)
                throw FileError(ChangedMeanwhile());
            WriteAt(m_to, done, m_buffer.constData(), n);
            done += n;
        }
    }

  private:
    int m_from;
    int m_to;
    bool m_kernel = true;
    bool m_copied = false;
    QByteArray m_buffer;
};

#ifdef SEEK_DATA
// A copy that ends in a hole is made as long as its file; truncating only when needed, as some file
// systems (FAT through FUSE) refuse to truncate at all.
void EndWithAHole(int to, qint64 size)
{
    struct stat st
    {
    };
    if (::fstat(to, &st) != 0)
        Fail(errno);
    if (st.st_size < size && ::ftruncate(to, off_t(size)) != 0)
        Fail(errno);
}
#endif

// The first size bytes of from into to, which is empty: a clone where the file system shares
// blocks, else a copy in the kernel, else a copy in chunks. Only the data is copied where the file
// system tells it from holes, so a sparse file stays sparse (a copy in the kernel writes holes out
// as zeros on some file systems).
void CopyData(int from, int to, qint64 size)
{
#ifdef FICLONE
    if (::ioctl(to, FICLONE, from) == 0) {
        // The clone has the size the file has now, which is the size read unless it changed since.
        struct stat st
        {
        };
        if (::fstat(to, &st) != 0)
            Fail(errno);
        if (st.st_size != size && ::ftruncate(to, off_t(size)) != 0)
            Fail(errno);
        return;
    }
#endif
    RangeCopier copier(from, to);
    qint64 at = 0;
#ifdef SEEK_DATA
    while (at < size) {
        const off_t data = ::lseek(from, off_t(at), SEEK_DATA);
        if (data < 0 && errno == ENXIO) {
            // No data from here on: the rest is a hole, unless the file shrank under the copy.
            struct stat st
            {
            };
            if (::fstat(from, &st) != 0)
                Fail(errno);
            if (st.st_size < size)
                throw FileError(ChangedMeanwhile());
            EndWithAHole(to, size);
            return;
        }
        if (data < 0)
            break; // no holes told on this file system: copy the rest whole
        const off_t hole = ::lseek(from, data, SEEK_HOLE);
        if (hole < 0)
            Fail(errno);
        if (hole <= data)
            throw FileError(ChangedMeanwhile()); // the data there went meanwhile
        const qint64 end = std::min(qint64(hole), size);
        if (qint64(data) < end)
            copier.copy(qint64(data), end);
        at = std::max(end, qint64(data));
        if (at >= size) {
            EndWithAHole(to, size);
            return;
        }
    }
#endif
    copier.copy(at, size);
}

#ifdef Q_OS_LINUX
QList<QByteArray> AttributeNames(int fd, bool &supported)
{
    supported = true;
    for (;;) {
        const ssize_t size = ::flistxattr(fd, nullptr, 0);
        if (size < 0) {
            supported = false;
            return {};
        }
        QByteArray names(size, '\0');
        const ssize_t got = ::flistxattr(fd, names.data(), size_t(names.size()));
        if (got < 0 && errno == ERANGE)
            continue; // grew meanwhile
        if (got < 0) {
            supported = false;
            return {};
        }
        names.truncate(got);
        if (names.endsWith('\0'))
            names.chop(1);
        return names.isEmpty() ? QList<QByteArray>() : names.split('\0');
    }
}
#endif

// Gives to the extended attributes of from (the access ACL among them) and no others. False when
// one of them cannot be given.
bool CarryAttributes(int from, int to)
{
#ifdef Q_OS_LINUX
    bool supported = true;
    const QList<QByteArray> names = AttributeNames(from, supported);
    if (!supported)
        return errno == ENOTSUP || errno == ENOSYS;
    bool targetSupported = true;
    // A new file may have inherited attributes (a default ACL of the folder) the old one lacks.
    for (const QByteArray &name : AttributeNames(to, targetSupported)) {
        if (!names.contains(name) && ::fremovexattr(to, name.constData()) != 0)
            return false;
    }
    for (const QByteArray &name : names) {
        QByteArray value;
        for (;;) {
            const ssize_t size = ::fgetxattr(from, name.constData(), nullptr, 0);
            if (size < 0)
                return false;
            value.resize(size);
            const ssize_t got = ::fgetxattr(from, name.constData(), value.data(), size_t(value.size()));
            if (got < 0 && errno == ERANGE)
                continue;
            if (got < 0)
                return false;
            value.truncate(got);
            break;
        }
        if (::fsetxattr(to, name.constData(), value.constData(), size_t(value.size()), 0) != 0)
            return false;
    }
    return true;
#else
    Q_UNUSED(from);
    Q_UNUSED(to);
    return true;
#endif
}

// The part of a named temporary's name that tells its target: ".vc", eight hexadecimal digits of
// the target's file name (FNV-1a) and "-". The owner's process id follows, then a count.
QByteArray TemporaryPrefix(const QByteArray &targetFileName)
{
    quint32 hash = 2166136261u;
    for (const char c : targetFileName) {
        hash ^= quint8(c);
        hash *= 16777619u;
    }
    return ".vc" + QByteArray::number(hash, 16).rightJustified(8, '0') + '-';
}

QByteArray TemporaryName(const QByteArray &prefix)
{
    static std::atomic<quint32> count{0};
    return prefix + QByteArray::number(qint64(::getpid())) + '-' + QByteArray::number(count++);
}

// Removes the named temporaries that processes no longer running left for the target: a kill
// between their creation and their rename. A temporary of a running process, this one's included,
// or of another target stays.
void RemoveDeadTemporaries(const QByteArray &folder, const QByteArray &prefix)
{
    DIR *dir = ::opendir(folder.constData());
    if (!dir)
        return;
    const pid_t self = ::getpid();
    while (const dirent *entry = ::readdir(dir)) {
        const QByteArray name(entry->d_name);
        if (!name.startsWith(prefix))
            continue;
        const qsizetype dash = name.indexOf('-', prefix.size());
        bool ok = false;
        const qint64 pid = name.mid(prefix.size(), dash - prefix.size()).toLongLong(&ok);
        if (!ok || pid <= 0 || pid == self || dash < 0)
            continue;
        if (::kill(pid_t(pid), 0) != 0 && errno == ESRCH)
            ::unlinkat(::dirfd(dir), entry->d_name, 0);
    }
    ::closedir(dir);
}

#ifdef O_TMPFILE
// Whether a descriptor can be named through /proc (a chroot or a sandbox may have no /proc).
bool ProcFdUsable()
{
    return ::access("/proc/self/fd", X_OK) == 0;
}
#endif

// An error of a file system that cannot hold the thing at all: the target cannot hold it either.
bool NotHeldHere(int error)
{
    return error == ENOSYS || error == ENOTSUP || error == EOPNOTSUPP;
}

// A file being written; it replaces the target only at commit and vanishes otherwise.
class NewFile
{
  public:
    // A file for the target named targetFileName in folder.
    NewFile(const QByteArray &folder, const QByteArray &targetFileName, mode_t mode, int flags = O_WRONLY)
        : m_folder(folder), m_prefix(TemporaryPrefix(targetFileName))
    {
#ifdef O_TMPFILE
        // Unnamed until the commit, so a process killed before it leaves nothing behind; it is named
        // through /proc, so without one the named temporary below is used.
        if (ProcFdUsable()) {
            m_fd = Open(folder, O_TMPFILE | flags, mode);
            if (m_fd >= 0 || (errno != EOPNOTSUPP && errno != EISDIR && errno != EINVAL))
                return;
        }
#endif
        // Named with this process's id, so that a later store can tell one a kill left behind.
        RemoveDeadTemporaries(folder, m_prefix);
        for (int attempt = 0; attempt < 100 && m_fd < 0; ++attempt) {
            m_name = m_folder + '/' + TemporaryName(m_prefix);
            m_fd = Open(m_name, flags | O_CREAT | O_EXCL, mode);
            if (m_fd < 0 && errno != EEXIST)
                break;
        }
        if (m_fd < 0)
            m_name.clear();
    }
    ~NewFile()
    {
        if (!m_name.isEmpty())
            ::unlink(m_name.constData());
        if (m_fd >= 0)
            ::close(m_fd);
    }
    NewFile(const NewFile &) = delete;
    NewFile &operator=(const NewFile &) = delete;

    bool isOpen() const
    {
        return m_fd >= 0;
    }
    int fd() const
    {
        return m_fd;
    }

    // Syncs the bytes, then puts the file under the target's name.
    void commit(const QByteArray &target)
    {
        Sync(m_fd);
        if (m_name.isEmpty()) {
            placeUnnamed(target);
        } else {
            if (::rename(m_name.constData(), target.constData()) != 0)
                Fail(errno);
            m_name.clear();
        }
        SyncFolder(m_folder);
    }

    // Syncs the bytes, then gives the file the name, which nothing has yet.
    void place(const QByteArray &name)
    {
        Sync(m_fd);
        if (m_name.isEmpty()) {
            const QByteArray self = "/proc/self/fd/" + QByteArray::number(m_fd);
            if (::linkat(AT_FDCWD, self.constData(), AT_FDCWD, name.constData(), AT_SYMLINK_FOLLOW) != 0)
                Fail(errno);
        } else {
            if (::rename(m_name.constData(), name.constData()) != 0)
                Fail(errno);
            m_name.clear();
        }
        SyncFolder(m_folder);
    }

  private:
    // The unnamed file gets a short name of its own and then the target's; between the two it has a
    // second name, which a kill of this process at that moment would leave behind. So both steps
    // run in a child process that finishes them even when this process is killed.
    void placeUnnamed(const QByteArray &target)
    {
        const QByteArray self = "/proc/self/fd/" + QByteArray::number(m_fd);
        for (int attempt = 0; attempt < 100; ++attempt) {
            const QByteArray name = m_folder + '/' + TemporaryName(m_prefix);
            const int error = linkAndRename(self.constData(), name.constData(), target.constData());
            if (error == 0)
                return;
            if (error != EEXIST)
                Fail(error);
        }
        Fail(EEXIST);
    }

    static int linkAndRenameHere(const char *self, const char *name, const char *target)
    {
        if (::linkat(AT_FDCWD, self, AT_FDCWD, name, AT_SYMLINK_FOLLOW) != 0)
            return errno;
        if (::rename(name, target) != 0) {
            const int error = errno;
            ::unlink(name);
            return error == EEXIST ? EIO : error;
        }
        return 0;
    }

    struct Names
    {
        const char *self;
        const char *name;
        const char *target;
        int result;
    };

    // The child's whole life: no signal reaches it, and it ends when the two steps are done.
    VELOCARD_NO_ADDRESS_SANITIZER static int linkAndRenameChild(void *argument)
    {
        auto *names = static_cast<Names *>(argument);
        sigset_t all;
        sigfillset(&all);
        sigprocmask(SIG_SETMASK, &all, nullptr);
        names->result = linkAndRenameHere(names->self, names->name, names->target);
        return 0;
    }

    static int linkAndRename(const char *self, const char *name, const char *target)
    {
#ifdef Q_OS_LINUX
        // A process of its own (so a kill of this one does not end it) that shares this one's memory
        // and open files and runs while this one waits: much cheaper than a fork.
        constexpr size_t stackSize = 64 * 1024;
        const std::unique_ptr<char[]> stack(new (std::nothrow) char[stackSize]);
        Names names{self, name, target, -1};
        const pid_t pid = stack ? ::clone(linkAndRenameChild, stack.get() + stackSize,
                                          CLONE_VM | CLONE_VFORK | CLONE_FILES | CLONE_FS | SIGCHLD, &names)
                                : -1;
        if (pid > 0) {
            int status = 0;
            while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
            }
            if (names.result >= 0)
                return names.result;
        }
#endif
        // No child could be made: the two steps in this process.
        return linkAndRenameHere(self, name, target);
    }

    QByteArray m_folder;
    QByteArray m_prefix;
    QByteArray m_name; // empty while unnamed
    int m_fd = -1;
};

QByteArray FolderOf(const QString &path)
{
    const QByteArray name = EncodePath(path);
    const qsizetype slash = name.lastIndexOf('/');
    return slash < 0 ? QByteArray(".") : slash == 0 ? QByteArray("/") : name.left(slash);
}

QByteArray FileNameOf(const QString &path)
{
    const QByteArray name = EncodePath(path);
    return name.mid(name.lastIndexOf('/') + 1);
}

bool SameFile(const struct stat &a, const FileIdentity &b)
{
    return quint64(a.st_dev) == b.device && quint64(a.st_ino) == b.inode;
}

// The name still leads to the open file, and the file is as it was when it was locked.
void CheckUnchanged(const QString &path, const RegularFile &file)
{
    struct stat st
    {
    };
    if (::stat(EncodePath(path).constData(), &st) != 0 || !SameFile(st, file.identity()) ||
        file.currentIdentity() != file.identity())
        throw FileError(ChangedMeanwhile());
}

// The journal of a write in place: named after the file's inode, so that every name of the file in
// its folder finds it, and at most one per file.
QByteArray JournalName(const QByteArray &folder, const FileIdentity &file)
{
    return folder + "/.vcbak-" + QByteArray::number(file.inode);
}

// The bytes of the journal as the file's, synced.
void RestoreFrom(int journal, int out, qint64 size)
{
    if (::ftruncate(out, 0) != 0)
        Fail(errno);
    CopyData(journal, out, size);
    Sync(out);
}

// Restores the locked file from the journal an interrupted write in place left, if there is one,
// and then removes the journal. A kill while it runs leaves the journal for the next attempt.
void RestoreFromJournal(const QString &path, const QString &shownPath, RegularFile &file)
{
    const QByteArray folder = FolderOf(path);
    const QByteArray journalName = JournalName(folder, file.identity());
    const Descriptor journal(Open(journalName, O_RDONLY | O_NOFOLLOW | O_NONBLOCK));
    if (journal.get() < 0) {
        if (errno == ENOENT)
            return;
        Fail(errno);
    }
    struct stat st
    {
    };
    if (::fstat(journal.get(), &st) != 0)
        Fail(errno);
    if (!S_ISREG(st.st_mode))
        return;
    const Descriptor out(Open(EncodePath(path), O_WRONLY | O_NONBLOCK));
    if (out.get() < 0)
        Fail(errno);
    RestoreFrom(journal.get(), out.get(), qint64(st.st_size));
    if (::unlink(journalName.constData()) == 0)
        SyncFolder(folder);
    file.refreshIdentity();
    NoticeRestored(shownPath);
}

// The output of a store: a descriptor of the file being written.
class DescriptorOutput final : public Output
{
  public:
    explicit DescriptorOutput(int fd) : m_fd(fd) {}
    void writeAt(qint64 offset, const char *data, qint64 count) override
    {
        WriteAt(m_fd, offset, data, count);
    }
    void copyFrom(const RegularFile &from, qint64 size) override { CopyData(from.descriptor(), m_fd, size); }

  private:
    int m_fd;
};

} // namespace

// Writes the file in place. Before any old byte is overwritten, the old bytes are in the file's
// journal, whole and synced; it goes once the new bytes are synced. A write that fails is undone
// from it; a kill leaves it for the next store or open, which restores the file from it.
void storelayer::WriteInPlace(const QString &path, const RegularFile &file, qint64 newSize,
                              const Writer &write)
{
    const QByteArray name = EncodePath(path);
    const QByteArray folder = FolderOf(path);
    const Descriptor out(Open(name, O_WRONLY | O_NONBLOCK));
    if (out.get() < 0)
        Fail(errno);
    struct stat st
    {
    };
    if (::fstat(out.get(), &st) != 0)
        Fail(errno);
    if (!S_ISREG(st.st_mode) || !SameFile(st, file.identity()))
        throw FileError(ChangedMeanwhile());

    // The journal appears under its name only once it holds every old byte.
    const QByteArray journalName = JournalName(folder, file.identity());
    NewFile journal(folder, FileNameOf(path), 0600, O_RDWR);
    if (!journal.isOpen())
        throw FileError(CannotCreate(path));
    CopyData(file.descriptor(), journal.fd(), file.size());
    journal.place(journalName);
    bool keepJournal = false;
    const auto removeJournal = [&] {
        if (!keepJournal && ::unlink(journalName.constData()) == 0)
            SyncFolder(folder);
    };

    try {
        CheckUnchanged(path, file);
#ifdef Q_OS_LINUX
        // Room for the new bytes first, so a full disk fails before any old byte is overwritten.
        if (newSize > file.size() && ::fallocate(out.get(), FALLOC_FL_KEEP_SIZE, 0, off_t(newSize)) != 0 &&
            !NotHeldHere(errno))
            Fail(errno);
#endif
    } catch (...) {
        removeJournal();
        throw;
    }

    try {
        DescriptorOutput output(out.get());
        write(output);
        if (::ftruncate(out.get(), off_t(newSize)) != 0)
            Fail(errno);
        Sync(out.get());
    } catch (const FileError &e) {
        try {
            RestoreFrom(journal.fd(), out.get(), file.size());
        } catch (const FileError &) {
            keepJournal = true;
            throw FileError(e.message() + u"; the old file is kept as %1"_s.arg(
                                              QDir::toNativeSeparators(DecodePath(journalName))));
        }
        removeJournal();
        throw;
    }
    removeJournal();
}

// Writes a new file beside the target and puts it in the target's place, keeping the target's
// owner, group, mode and attributes. False, with nothing changed, when those cannot be kept.
bool storelayer::Replace(const QString &path, const QString &shownPath, const RegularFile *old,
                         const Writer &write)
{
    struct stat st
    {
    };
    if (old && ::fstat(old->descriptor(), &st) != 0)
        Fail(errno);
    // Only what the caller may open for writing is written, by the kernel's rule: an open for
    // writing, which changes nothing, says so (a read-only file of one's own, an immutable one).
    if (old) {
        const Descriptor writable(Open(EncodePath(path), O_WRONLY | O_NONBLOCK | O_NOCTTY));
        if (writable.get() < 0)
            Fail(errno);
    }
    if (old && st.st_nlink > 1)
        return false;

    const QByteArray folder = FolderOf(path);
    NewFile file(folder, FileNameOf(path), old ? 0600 : 0666);
    if (!file.isOpen())
        throw FileError(CannotCreate(shownPath));
    if (old) {
        struct stat created
        {
        };
        if (::fstat(file.fd(), &created) != 0)
            Fail(errno);
        if ((created.st_uid != st.st_uid || created.st_gid != st.st_gid) &&
            ::fchown(file.fd(), st.st_uid, st.st_gid) != 0 && !NotHeldHere(errno)) {
            if (errno == EPERM)
                return false;
            Fail(errno);
        }
    }
    DescriptorOutput output(file.fd());
    write(output);
    if (old) {
        // After the bytes: a write by another user would clear set-user-ID and set-group-ID. A file
        // system that holds no mode refuses it (for the file this process owns, EPERM too).
        if (::fchmod(file.fd(), st.st_mode & 07777) != 0 && !NotHeldHere(errno) && errno != EPERM)
            Fail(errno);
        if (!CarryAttributes(old->descriptor(), file.fd()))
            return false;
        CheckUnchanged(path, *old);
    }
    file.commit(EncodePath(path));
    return true;
}

QString storelayer::Target(const QString &path)
{
    const QByteArray name = EncodePath(path);
    struct stat st
    {
    };
    if (::lstat(name.constData(), &st) != 0 || !S_ISLNK(st.st_mode))
        return path;
    if (char *resolved = ::realpath(name.constData(), nullptr)) {
        const QString target = DecodePath(resolved);
        std::free(resolved);
        return target;
    }
    // A link to nothing yet: the file it names is made.
    QByteArray target(PATH_MAX, '\0');
    const ssize_t n = ::readlink(name.constData(), target.data(), size_t(target.size()));
    if (n <= 0)
        return path;
    target.truncate(n);
    if (target.startsWith('/'))
        return DecodePath(target);
    const qsizetype slash = name.lastIndexOf('/');
    return DecodePath(slash < 0 ? target : name.left(slash + 1) + target);
}

bool storelayer::HasInterruptedWrite(const QString &path)
{
    struct stat st
    {
    };
    if (::stat(EncodePath(path).constData(), &st) != 0 || !S_ISREG(st.st_mode))
        return false;
    const QByteArray journal = JournalName(FolderOf(path), {quint64(st.st_dev), quint64(st.st_ino), 0, 0, 0});
    return ::lstat(journal.constData(), &st) == 0;
}

namespace {

// Takes the lock within the wait; false where the file system has no locks (only the queueing of
// writers is lost there).
bool LockWithin(int fd, std::chrono::steady_clock::time_point deadline)
{
    auto pause = std::chrono::milliseconds(2);
    for (;;) {
        if (::flock(fd, LOCK_EX | LOCK_NB) == 0)
            return true;
        if (errno == EINTR)
            continue;
        if (errno == ENOLCK || errno == EOPNOTSUPP || errno == EINVAL)
            return false;
        if (errno != EWOULDBLOCK)
            Fail(errno);
        const auto now = std::chrono::steady_clock::now();
        if (now >= deadline)
            throw FileError(LockedByAnother());
        std::this_thread::sleep_for(std::min<std::chrono::steady_clock::duration>(pause, deadline - now));
        pause = std::min(pause * 2, std::chrono::milliseconds(50));
    }
}

} // namespace

std::unique_ptr<RegularFile> storelayer::OpenLocked(const QString &path, const QString &shownPath,
                                                    bool mayBeNew)
{
    const QByteArray name = EncodePath(path);
    const auto deadline = std::chrono::steady_clock::now() + LockWait();
    for (int attempt = 0; attempt < LockAttempts; ++attempt) {
        struct stat st
        {
        };
        if (mayBeNew && ::lstat(name.constData(), &st) != 0 && errno == ENOENT)
            return nullptr;
        std::unique_ptr<RegularFile> file;
        try {
            file = std::make_unique<RegularFile>(path);
        } catch (const FileError &) {
            // A folder, a FIFO or a device under the name is never replaced.
            if (mayBeNew)
                throw FileError(CannotCreate(shownPath));
            throw;
        }
        LockWithin(file->descriptor(), deadline);
        // The writer that held the lock may have put another file under the name.
        const bool found = ::stat(name.constData(), &st) == 0;
        if (found && SameFile(st, file->identity())) {
            file->refreshIdentity();
            RestoreFromJournal(path, shownPath, *file);
            return file;
        }
        if (!found && mayBeNew && ::lstat(name.constData(), &st) != 0 && errno == ENOENT)
            return nullptr;
    }
    throw FileError(ChangedMeanwhile());
}

} // namespace velocard
