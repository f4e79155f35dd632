#pragma once

#include "core/io/FileError.h"

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringView>
#include <QtGlobal>
#include <chrono>
#include <functional>
#include <memory>

namespace velocard {

class RegularFile;

// The whole file, or FileError; anything but a regular file is refused without waiting on it, and
// a file too big for memory is a FileError as well.
QByteArray LoadFile(const QString &path);

// Bytes to write over a file's bytes at an offset.
struct Patch
{
    qint64 offset = 0;
    QByteArray bytes;
};

// One read-change-store of one file. The target is opened (it must be a regular file, or be
// missing when mayBeNew) and, where the platform's layer locks, a lock on it is held until this
// object is gone, so two writers that both go through here queue instead of losing one update.
//
// Normally the new bytes go to a new file in the same folder, which is synced and then replaces the
// old file under its name. Where that cannot keep the file as it was, the file is written in place
// instead, with the old bytes kept in a backup beside it until the write and its sync have
// completed; a failed write is undone from the backup.
//
// What a store keeps of the file besides its bytes, by platform:
// - Linux: owner, group, mode, extended attributes (ACLs among them) and hard links; an advisory
//   lock (flock) is held. The folder is synced after the rename.
// - macOS and other Unix systems: owner, group, mode and hard links; extended attributes are not
//   carried over. The same lock.
// - Windows: the replacement keeps only the bytes so far, and no lock is held.
//
// A store writes only what the caller may open for writing, by the kernel's rule (root included):
// otherwise it fails with the system's reason ("Permission denied") before anything is written.
// The lock is waited for as SetLockWait says. A store fails, and leaves the file as it was, when the
// file changed since it was opened here. Every failure throws FileError: "Cannot create file
// <path>" or the system's reason.
class FileUpdate
{
  public:
    explicit FileUpdate(const QString &path, bool mayBeNew = false);
    ~FileUpdate();
    FileUpdate(const FileUpdate &) = delete;
    FileUpdate &operator=(const FileUpdate &) = delete;

    // The locked file as it stands; null when it does not exist yet.
    const RegularFile *file() const { return m_file.get(); }

    // Replaces the whole file by bytes.
    void store(const QByteArray &bytes);
    // Replaces the whole file by the bytes write hands to its sink, piece by piece, so that a long
    // file is never held in memory whole. Where the file must be written in place, the pieces go to
    // a scratch file first (the new size must be known before an old byte is touched); write may
    // then run a second time, and the bytes of that run are the ones stored.
    using ByteSink = std::function<void(const char *data, qint64 count)>;
    void storeStreamed(const std::function<void(const ByteSink &sink)> &write);
    // Replaces the file by a copy of itself with the patches written over it. The copy is made by
    // the file system where it can (a clone shares the blocks, an in-kernel copy keeps the bytes
    // out of this process); a patch past the end grows the file.
    void patch(const QList<Patch> &patches);

  private:
    QString m_path;      // the file the name leads to, links followed
    QString m_shownPath; // the name as given, for messages
    std::unique_ptr<RegularFile> m_file;
};

// How long a store waits for another program's lock on the file before it fails with "The file is
// locked by another program", nothing written. velocard-cli waits DefaultLockWait; the editor, whose
// window must not freeze on a lock, only a moment. For the whole process.
inline constexpr std::chrono::milliseconds DefaultLockWait{5000};
void SetLockWait(std::chrono::milliseconds wait);

// A save written in place that was interrupted (a kill, a crash) leaves the file's old bytes in a
// journal beside it. Every store restores such a file from it first, under the file's lock; a
// document's open calls this before it reads, so that a file reads as it was before that save or
// as that save left it, never as a mix. Throws FileError when the file needs restoring and cannot be.
void RestoreInterruptedSave(const QString &path);

// What the program tells its user when a file was restored so: "path: " and this.
inline constexpr QStringView RestoredCause = u"restored as it was before a save that was interrupted";
// Called with the file's name (as given) each time a store or an open restored it, on the thread
// that did; empty for none. For the whole process.
void SetRestoredNotice(std::function<void(const QString &path)> notice);

// Makes a write past the process's file-size limit fail with an error (which the store reports)
// instead of the signal that would end the program. velocard-cli calls it first thing, the
// editor when it starts its window.
void IgnoreFileSizeSignal();

// Replaces the whole file atomically: FileUpdate(path, true).store(bytes).
void StoreFile(const QString &path, const QByteArray &bytes);
// The same with the bytes streamed: FileUpdate(path, true).storeStreamed(write).
void StoreFileStreamed(const QString &path,
                       const std::function<void(const FileUpdate::ByteSink &sink)> &write);

// The file at path with the patches written over it, stored atomically: FileUpdate(path).patch().
void PatchFile(const QString &path, const QList<Patch> &patches);

} // namespace velocard
