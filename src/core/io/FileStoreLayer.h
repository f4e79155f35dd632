#pragma once

// Between the store's strategy (FileStore.cpp) and the layer of one platform (FileStorePosix.cpp,
// FileStoreWindows.cpp). Nothing outside the store includes this.

#include <QString>
#include <QtGlobal>
#include <chrono>
#include <functional>
#include <memory>

namespace velocard {

class RegularFile;

namespace storelayer {

QString CannotCreate(const QString &path);
QString ChangedMeanwhile();

// The name the store replaces: a link is followed, so the link stays and its target gets the bytes.
QString Target(const QString &path);

// The file at path, opened and locked against the other writers that go through the store; null
// when it does not exist and mayBeNew. A name that leads to no regular file is refused. A file an
// interrupted write in place left mixed is restored from its journal here, under the lock.
std::unique_ptr<RegularFile> OpenLocked(const QString &path, const QString &shownPath, bool mayBeNew);

// Whether the file at path (links followed) has the journal of an interrupted write in place.
bool HasInterruptedWrite(const QString &path);

// The lock wait SetLockWait set, and "The file is locked by another program".
std::chrono::milliseconds LockWait();
QString LockedByAnother();
// Tells the program's notice that the file shown as path was restored from its journal.
void NoticeRestored(const QString &shownPath);

// The bytes of a file being written.
class Output
{
  public:
    virtual void writeAt(qint64 offset, const char *data, qint64 count) = 0;
    // The first size bytes of from, into this output while it is still empty.
    virtual void copyFrom(const RegularFile &from, qint64 size) = 0;

  protected:
    ~Output() = default;
};

using Writer = std::function<void(Output &)>;

// Writes a new file beside the target and puts it in the target's place, keeping what the platform
// keeps of the target. False, with nothing changed, when that cannot be kept. A target the caller
// may not open for writing fails with the system's reason before anything is written.
bool Replace(const QString &path, const QString &shownPath, const RegularFile *old, const Writer &write);

// Writes the file in place, its old bytes kept in a backup until the new ones are synced; used where
// Replace cannot keep the file as it was.
void WriteInPlace(const QString &path, const RegularFile &file, qint64 newSize, const Writer &write);

} // namespace storelayer
} // namespace velocard
