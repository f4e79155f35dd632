/*
 * Stores files in one of two ways: a new file that takes the target's place or, when Replace
 * returns false, a write in place. FileUpdate opens the target in its constructor, and its methods
 * hand the same kind of writer callback to either way. StoreFile, StoreFileStreamed and PatchFile
 * each wrap a FileUpdate that lasts for one call. The lock wait and the restored notice are
 * process-wide state, which the platform layer reaches through LockWait and NoticeRestored.
 */
#include "core/io/FileStore.h"

#include "core/io/FileStoreLayer.h"
#include "core/io/RegularFile.h"

#include <QDir>
#include <QTemporaryFile>
#include <QtGlobal>

#include <algorithm>
#include <atomic>
#include <csignal>
#include <functional>
#include <mutex>
#include <utility>

namespace velocard {

using namespace Qt::Literals::StringLiterals;

namespace storelayer {

QString CannotCreate(const QString &path)
{
    return u"Cannot create file %1"_s.arg(QDir::toNativeSeparators(path));
}

QString ChangedMeanwhile()
{
    return u"The file was changed by another program while it was being saved"_s;
}

namespace {

std::atomic<qint64> &LockWaitMilliseconds()
{
    static std::atomic<qint64> wait{DefaultLockWait.count()};
    return wait;
}

struct RestoredNotice
{
    std::mutex mutex;
    std::function<void(const QString &)> notice;
};

RestoredNotice &Notice()
{
    static RestoredNotice notice;
    return notice;
}

} // namespace

std::chrono::milliseconds LockWait()
{
    return std::chrono::milliseconds(LockWaitMilliseconds().load());
}

QString LockedByAnother()
{
    return u"The file is locked by another program"_s;
}

void NoticeRestored(const QString &shownPath)
{
    RestoredNotice &notice = Notice();
    // The notice runs with this mutex held, so it must not call SetRestoredNotice or cause another
    // restore on the same thread: either would lock the mutex again.
    const std::lock_guard lock(notice.mutex);
    if (notice.notice)
        notice.notice(shownPath);
}

} // namespace storelayer

using namespace storelayer;

namespace {

void WritePatches(Output &out, const QList<Patch> &patches)
{
    // Patches are written in list order, so where two overlap the later one wins.
    for (const Patch &patch : patches) {
        if (patch.offset < 0)
            throw FileError(u"Cannot write before the start of the file"_s);
        out.writeAt(patch.offset, patch.bytes.constData(), patch.bytes.size());
    }
}

} // namespace

QByteArray LoadFile(const QString &path)
{
    return RegularFile(path).readAll();
}

void StoreFile(const QString &path, const QByteArray &bytes)
{
    FileUpdate(path, true).store(bytes);
}

void StoreFileStreamed(const QString &path,
                       const std::function<void(const FileUpdate::ByteSink &sink)> &write)
{
    FileUpdate(path, true).storeStreamed(write);
}

void PatchFile(const QString &path, const QList<Patch> &patches)
{
    FileUpdate(path).patch(patches);
}

void SetLockWait(std::chrono::milliseconds wait)
{
    // A negative wait counts as 0: the lock is tried but not waited for.
    LockWaitMilliseconds() = std::max<qint64>(0, wait.count());
}

void SetRestoredNotice(std::function<void(const QString &path)> notice)
{
    RestoredNotice &restored = Notice();
    const std::lock_guard lock(restored.mutex);
    restored.notice = std::move(notice);
}

void RestoreInterruptedSave(const QString &path)
{
    // Checked without the lock, so that a file with no journal is not held up by another writer.
    if (!HasInterruptedWrite(Target(path)))
        return;
    try {
        const FileUpdate restored(path); // restores under the lock, as every store does first
    } catch (const FileError &e) {
        throw FileError(
            u"A save of the file was interrupted and the file cannot be restored: %1"_s.arg(e.message()));
    }
}

void IgnoreFileSizeSignal()
{
#ifdef SIGXFSZ
    std::signal(SIGXFSZ, SIG_IGN);
#endif
}

// m_path is declared before m_file in the class and so is set when OpenLocked uses it; keep that
// order.
FileUpdate::FileUpdate(const QString &path, bool mayBeNew)
    : m_path(Target(path)), m_shownPath(path), m_file(OpenLocked(m_path, path, mayBeNew))
{}

// Defined here, where RegularFile is a complete type, as unique_ptr needs to delete it.
FileUpdate::~FileUpdate() = default;

// A new file in the target's place where that keeps the file as it was, else a journalled write
// in place.
void FileUpdate::store(const QByteArray &bytes)
{
    const Writer write = [&](Output &out) { out.writeAt(0, bytes.constData(), bytes.size()); };
    if (!Replace(m_path, m_shownPath, m_file.get(), write))
        WriteInPlace(m_path, *m_file, bytes.size(), write);
}

void FileUpdate::storeStreamed(const std::function<void(const ByteSink &sink)> &write)
{
    qint64 written = 0;
    const Writer replace = [&](Output &out) {
        // Each run starts again at offset 0; pieces of 3 and 5 bytes then go to offsets 0 and 3.
        written = 0;
        write([&](const char *data, qint64 count) {
            out.writeAt(written, data, count);
            written += count;
        });
    };
    if (Replace(m_path, m_shownPath, m_file.get(), replace))
        return;
    // Replace may have run write before it returned false, so write must be able to deliver all
    // its bytes again.
    QTemporaryFile scratch;
    if (!scratch.open())
        throw FileError(CannotCreate(m_shownPath));
    write([&](const char *data, qint64 count) {
        if (scratch.write(data, count) != count)
            throw FileError(scratch.errorString());
    });
    // The scratch file is opened again by name below, which shows only what has left Qt's buffer.
    if (!scratch.flush())
        throw FileError(scratch.errorString());
    const RegularFile bytes(scratch.fileName());
    WriteInPlace(m_path, *m_file, bytes.size(), [&](Output &out) { out.copyFrom(bytes, bytes.size()); });
}

void FileUpdate::patch(const QList<Patch> &patches)
{
    if (!m_file)
        throw FileError(CannotCreate(m_shownPath));
    // The larger of the old size and the furthest patch end: 10 bytes at offset 95 make a file of
    // 100 bytes 105 long.
    qint64 size = m_file->size();
    for (const Patch &patch : patches)
        size = std::max(size, patch.offset + patch.bytes.size());
    const RegularFile &old = *m_file;
    if (!Replace(m_path, m_shownPath, &old, [&](Output &out) {
            out.copyFrom(old, old.size());
            WritePatches(out, patches);
        })) {
        // The file still holds its old bytes here, so only the patched ranges are written.
        WriteInPlace(m_path, old, size, [&](Output &out) { WritePatches(out, patches); });
    }
}

} // namespace velocard
