#include "core/io/FileStore.h"
#include "core/io/FileStoreLayer.h"

#include "core/io/RegularFile.h"
#include "core/io/WindowsFiles.h"

#include <QByteArray>
#include <QFileInfo>
#include <QRandomGenerator>
#include <QString>
#include <QtGlobal>

#include <algorithm>
#include <chrono>
#include <optional>
#include <thread>

#include <windows.h>

namespace velocard {

using namespace Qt::Literals::StringLiterals;
using namespace storelayer;
using namespace windowsfiles;

namespace {

constexpr int LockAttempts = 100;
constexpr qint64 CopyChunk = 1 << 20;
constexpr std::chrono::milliseconds LockPoll{20};
// The byte the writers lock: a byte-range lock on Windows keeps others from reading the range, so
// it lies far past the end of any file.
constexpr quint64 LockByte = quint64(1) << 62;

FileKey KeyOf(const RegularFile &file)
{
    return {file.identity().device, file.identity().inode};
}

// Deleted by another program while it is open here: the name goes with the last handle, or at once.
bool DeletePending(const RegularFile &file)
{
    FILE_STANDARD_INFO info{};
    return GetFileInformationByHandleEx(file.handle(), FileStandardInfo, &info, sizeof info) &&
           info.DeletePending;
}

// The name still leads to the open file, and the file is as it was when it was locked.
void CheckUnchanged(const QString &path, const RegularFile &file)
{
    const std::optional<FileKey> now = KeyOfName(path);
    if (!now || *now != KeyOf(file) || DeletePending(file) || file.currentIdentity() != file.identity())
        throw FileError(ChangedMeanwhile());
}

// Takes the writers' lock on the open file, waiting for another writer until the deadline; waited
// is set once it waited.
void Lock(const RegularFile &file, std::chrono::steady_clock::time_point deadline, bool &waited)
{
    for (;;) {
        OVERLAPPED at{};
        at.Offset = DWORD(LockByte & 0xFFFFFFFF);
        at.OffsetHigh = DWORD(LockByte >> 32);
        if (LockFileEx(file.handle(), LOCKFILE_EXCLUSIVE_LOCK | LOCKFILE_FAIL_IMMEDIATELY, 0, 1, 0, &at))
            return;
        const DWORD error = GetLastError();
        // A file system without byte-range locks still stores; only the queueing is lost.
        if (error == ERROR_INVALID_FUNCTION || error == ERROR_NOT_SUPPORTED)
            return;
        if (error != ERROR_LOCK_VIOLATION && error != ERROR_IO_PENDING)
            Fail(error);
        if (std::chrono::steady_clock::now() >= deadline)
            throw FileError(LockedByAnother());
        waited = true;
        std::this_thread::sleep_for(LockPoll);
    }
}

bool NameGone(DWORD error)
{
    return error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND;
}

// Whether the name leads to nothing at all (no file, no folder, no device).
bool Missing(const QString &path)
{
    return GetFileAttributesW(SystemName(path).c_str()) == INVALID_FILE_ATTRIBUTES &&
           NameGone(GetLastError());
}

bool IsFolder(const QString &path)
{
    const DWORD attributes = GetFileAttributesW(SystemName(path).c_str());
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY);
}

// The system's rules for replacing the file (its read-only attribute, its access list, a program
// that holds it open and lets nobody write, delete or rename it): the file is refused with the
// system's reason before anything is written. Asked before the file is held open here, which lets
// nobody else write. A program that holds it so (another writer in its own store, say) is waited
// for until the deadline, as a lock is.
void CheckReplaceable(const QString &path, std::chrono::steady_clock::time_point deadline, bool &waited)
{
    for (;;) {
        const Handle probe(CreateFileW(SystemName(path).c_str(), FILE_WRITE_DATA | DELETE,
                                       FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                       OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr));
        if (probe.isValid())
            return;
        const DWORD error = GetLastError();
        const bool held = error == ERROR_SHARING_VIOLATION;
        // Once another writer was waited for, its replace may leave the name empty for a moment.
        if (!held && !(waited && NameGone(error)))
            Fail(error);
        if (std::chrono::steady_clock::now() >= deadline) {
            if (!held)
                Fail(error);
            throw FileError(LockedByAnother());
        }
        waited = true;
        std::this_thread::sleep_for(LockPoll);
    }
}

// A writer's replace may move the old file away before it puts the new one under the name (Wine's
// ReplaceFileW renames twice), so a writer that waited for another one can find no file for a
// moment. Once it waited, the name is waited for until the deadline; whether it came back.
bool NameReturns(const QString &path, bool waited, std::chrono::steady_clock::time_point deadline)
{
    if (!waited)
        return false;
    while (Missing(path)) {
        if (std::chrono::steady_clock::now() >= deadline)
            return false;
        std::this_thread::sleep_for(LockPoll);
    }
    return true;
}

QString RandomName()
{
    static constexpr char Letters[] = "abcdefghijklmnopqrstuvwxyz0123456789";
    QString name = u".vc"_s;
    for (int i = 0; i < 8; ++i)
        name += QLatin1Char(Letters[QRandomGenerator::global()->bounded(int(sizeof(Letters) - 1))]);
    return name;
}

// A file being written beside the target; it is removed unless it was put in the target's place.
class NewFile final : public Output
{
  public:
    explicit NewFile(const QString &folder)
    {
        for (int attempt = 0; attempt < 100 && !m_handle.isValid(); ++attempt) {
            m_path = folder + u'/' + RandomName();
            m_handle = Handle(CreateFileW(SystemName(m_path).c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                                          FILE_ATTRIBUTE_NORMAL, nullptr));
            if (!m_handle.isValid() && GetLastError() != ERROR_FILE_EXISTS &&
                GetLastError() != ERROR_ALREADY_EXISTS)
                break;
        }
        if (!m_handle.isValid())
            m_path.clear();
    }
    ~NewFile()
    {
        m_handle.reset();
        if (!m_path.isEmpty())
            DeleteFileW(SystemName(m_path).c_str());
    }
    NewFile(const NewFile &) = delete;
    NewFile &operator=(const NewFile &) = delete;

    bool isOpen() const { return m_handle.isValid(); }

    void writeAt(qint64 offset, const char *data, qint64 count) override
    {
        for (qint64 done = 0; done < count;) {
            const quint64 at = quint64(offset + done);
            OVERLAPPED position{};
            position.Offset = DWORD(at & 0xFFFFFFFF);
            position.OffsetHigh = DWORD(at >> 32);
            DWORD written = 0;
            const DWORD want = DWORD(std::min<qint64>(count - done, qint64(1) << 30));
            if (!WriteFile(m_handle.get(), data + done, want, &written, &position))
                Fail(GetLastError());
            done += written;
        }
    }
    void copyFrom(const RegularFile &from, qint64 size) override
    {
        QByteArray buffer = AllocateForRead(std::min(CopyChunk, size));
        for (qint64 done = 0; done < size;) {
            const qint64 want = std::min(qint64(buffer.size()), size - done);
            const qint64 got = from.readSomeAt(done, buffer.data(), want);
            if (got == 0)
                throw FileError(ChangedMeanwhile()); // the file shrank under the copy
            writeAt(done, buffer.constData(), got);
            done += got;
        }
    }

    // Syncs the bytes and closes the file, which must be closed to take the target's place.
    void finish()
    {
        if (!FlushFileBuffers(m_handle.get()))
            Fail(GetLastError());
        m_handle.reset();
    }
    const QString &path() const { return m_path; }
    // The file is in the target's place: nothing is left to remove.
    void placed() { m_path.clear(); }

  private:
    QString m_path;
    Handle m_handle;
};

} // namespace

QString storelayer::Target(const QString &path)
{
    const QFileInfo info(path);
    if (!info.isSymbolicLink())
        return path;
    const QString resolved = info.canonicalFilePath();
    return resolved.isEmpty() ? info.symLinkTarget() : resolved;
}

// Writes in place keep no journal here: ReplaceFileW keeps what an in-place write would.
bool storelayer::HasInterruptedWrite(const QString &)
{
    return false;
}

// The target is held open with nobody else writing it until the store ends, so what is checked
// before the replace is what is replaced; others may still read, rename or delete it.
std::unique_ptr<RegularFile> storelayer::OpenLocked(const QString &path, const QString &shownPath,
                                                    bool mayBeNew)
{
    const auto deadline = std::chrono::steady_clock::now() + LockWait(); // as SetLockWait says
    bool waited = false;
    for (int attempt = 0; attempt < LockAttempts; ++attempt) {
        if (mayBeNew && Missing(path) && !NameReturns(path, waited, deadline))
            return nullptr;
        std::unique_ptr<RegularFile> file;
        try {
            CheckReplaceable(path, deadline, waited);
            file = std::make_unique<RegularFile>(path, RegularFile::Sharing::NoOtherWriters);
        } catch (const FileError &) {
            // A folder under the name is never replaced.
            if (mayBeNew && IsFolder(path))
                throw FileError(CannotCreate(shownPath));
            if (Missing(path) && (mayBeNew || NameReturns(path, waited, deadline)))
                continue;
            throw;
        }
        Lock(*file, deadline, waited);
        // The writer that held the lock may have put another file under the name.
        const std::optional<FileKey> now = KeyOfName(path);
        if (now && *now == KeyOf(*file)) {
            file->refreshIdentity();
            return file;
        }
        if (!now && mayBeNew && Missing(path) && !NameReturns(path, waited, deadline))
            return nullptr;
    }
    throw FileError(ChangedMeanwhile());
}

// ReplaceFileW keeps the target's attributes, security descriptor (ACLs), creation time and
// streams; a file new here is moved into place without replacing one made meanwhile.
bool storelayer::Replace(const QString &path, const QString &shownPath, const RegularFile *old,
                         const Writer &write)
{
    NewFile file(QFileInfo(path).absolutePath());
    if (!file.isOpen())
        throw FileError(CannotCreate(shownPath));
    write(file);
    file.finish();
    if (old) {
        CheckUnchanged(path, *old);
        if (!ReplaceFileW(SystemName(path).c_str(), SystemName(file.path()).c_str(), nullptr, 0, nullptr,
                          nullptr))
            Fail(GetLastError());
    } else if (!MoveFileExW(SystemName(file.path()).c_str(), SystemName(path).c_str(),
                            MOVEFILE_WRITE_THROUGH)) {
        const DWORD error = GetLastError();
        if (error == ERROR_ALREADY_EXISTS || error == ERROR_FILE_EXISTS)
            throw FileError(ChangedMeanwhile());
        Fail(error);
    }
    file.placed();
    return true;
}

void storelayer::WriteInPlace(const QString &path, const RegularFile &, qint64, const Writer &)
{
    // Replace keeps every file here, so nothing is ever written in place.
    throw FileError(CannotCreate(path));
}

} // namespace velocard
