#pragma once

#include "core/Failure.h"

#include <QList>
#include <QString>
#include <QStringList>
#include <QtGlobal>
#include <atomic>
#include <functional>
#include <memory>
#include <vector>

namespace velocard {

// A record file or an archive that a walk reached, with the path as reached from the PATH given.
struct FoundFile
{
    QString path;
    bool archive = false;
    int language = -1;  // a record file's, from its extension
    bool named = false; // given as a PATH itself rather than found in a folder
};

// A car: one archive, or the record files of one folder that share the name before the extension.
struct CarFiles
{
    QString name; // the archive's path, or the record files' path without the extension
    bool archive = false;
    QList<FoundFile> files; // record files in the selector's order of their languages
};

struct WalkResult
{
    QList<CarFiles> cars; // by name in byte order
    Failures errors;
    bool cancelled = false;
};

// The record file's language, from its extension in any letter case, or -1.
int RecordFileLanguage(const QString &path);

struct FolderWalk;

// The cars a walk found, held as the system names them: every path once, as bytes, in one buffer,
// and a few bytes of what each file is. A folder of a hundred thousand cars takes a few MiB; a
// car's names become text only when it is asked for.
class FolderCars
{
  public:
    FolderCars();
    ~FolderCars();
    FolderCars(FolderCars &&) noexcept;
    FolderCars &operator=(FolderCars &&) noexcept;

    qsizetype size() const { return qsizetype(m_starts.size()) - 1; }
    bool isEmpty() const { return size() == 0; }
    // The car's name and files, as WalkFolders gives them.
    CarFiles car(qsizetype index) const;
    QString name(qsizetype index) const;
    bool archive(qsizetype index) const;

    struct Store;

  private:
    friend class FolderCarsMaker;
    std::unique_ptr<Store> m_store;
    std::vector<quint32> m_starts; // each car's first file, then one past the last car's last
};

struct FolderWalk
{
    FolderCars cars; // by name in byte order
    Failures errors; // by path
    bool cancelled = false;
};

// Walks the paths: a folder recursively (links to folders are not followed), yielding every
// record file and every archive; a file is taken as it is named. Paths that do not exist are
// errors. Folders are read on up to threads threads at once (0: as many as the machine runs);
// an entry's kind comes from its folder where the system says it there. cancel, when set, stops
// the walk early.
FolderWalk WalkCars(const QStringList &paths, const std::atomic<bool> *cancel = nullptr, int threads = 0);

// As WalkCars, handing out the cars of each folder as soon as that folder is read (and the cars of
// the files named first), on the thread that read it: found(cars, first) gets them, numbered first,
// first + 1, ... in the order they have there. sameAs then tells, for each car of the walk's result,
// the number of the car handed out with the same files, or -1 where none was (a file named and
// found in a folder both, say).
using FoundCars = std::function<void(FolderCars &&cars, qint64 first)>;
FolderWalk WalkCarsAsFound(const QStringList &paths, const std::atomic<bool> *cancel, int threads,
                           const FoundCars &found, std::vector<qint64> &sameAs);

// The same walk, every car's names as text.
WalkResult WalkFolders(const QStringList &paths, const std::atomic<bool> *cancel = nullptr);

// The car a record file belongs to: the record files beside it that share its name before the
// extension, in the selector's order of their languages (the file itself among them). Empty
// when the path names no record file.
CarFiles RecordFileCar(const QString &path);

// The byte order that every listing follows.
bool PathLess(const QString &a, const QString &b);

} // namespace velocard
