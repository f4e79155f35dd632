#include "core/folder/FolderScan.h"

#include "core/CodePage.h"
#include "core/Language.h"
#include "core/Paths.h"
#include "core/archive/ArchiveLayout.h"
#include "core/archive/ArchiveReader.h"
#include "core/io/FileError.h"
#include "core/io/MemoryImage.h"
#include "core/io/PathBytes.h"
#include "core/io/PositionalBytes.h"

#include <QByteArray>
#include <QDir>
#include <QDirIterator>
#include <QFileInfo>
#include <QMap>
#include <QtGlobal>
#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <new>
#include <optional>
#include <system_error>
#include <thread>
#include <utility>
#include <vector>

#ifdef Q_OS_UNIX
#include <cerrno>
#include <cstring>
#include <dirent.h>
#include <sys/stat.h>
#endif

namespace velocard {

using namespace Qt::Literals::StringLiterals;

namespace {

constexpr int ManufacturerText = 0;
constexpr int ModelText = 1;
constexpr int CarNameText = 2;

QString EntryNameOf(int language)
{
    return QString::fromLatin1(RecordEntryName(LanguageCodes[size_t(language)]));
}

// The cause as the user reads it after the path.
QString CauseOf(const FileError &error)
{
    const QString message = error.message();
    if (message.compare(u"Not a regular file"_s, Qt::CaseInsensitive) == 0)
        return u"not a regular file"_s;
    return message;
}

void Consider(const QString &path, bool named, QList<FoundFile> &found)
{
    if (IsArchivePath(path)) {
        found.append({path, true, -1, named});
        return;
    }
    const int language = RecordFileLanguage(path);
    if (language >= 0)
        found.append({path, false, language, named});
}

enum class Kind
{
    Missing,
    File, // anything else: read, and refused there if it is no regular file
    Folder,
    LinkToFolder,
    Unreadable // cannot even be looked at
};

// What a path names, looked at without following a last link first.
Kind KindOf(const QString &path, QString *unreadable = nullptr)
{
#ifdef Q_OS_UNIX
    const QByteArray name = EncodePath(path);
    struct stat st;
    if (::lstat(name.constData(), &st) != 0) {
        // Gone is gone; any other reason (a path too long, say) is said, not taken for gone.
        if (errno == ENOENT || !unreadable)
            return Kind::Missing;
        *unreadable = QString::fromLocal8Bit(std::strerror(errno));
        return Kind::Unreadable;
    }
    if (S_ISDIR(st.st_mode))
        return Kind::Folder;
    if (S_ISLNK(st.st_mode))
        return ::stat(name.constData(), &st) == 0 && S_ISDIR(st.st_mode) ? Kind::LinkToFolder : Kind::File;
    return Kind::File;
#else
    Q_UNUSED(unreadable);
    const QFileInfo info(path);
    if (!info.exists() && !info.isSymLink())
        return Kind::Missing;
    if (info.isDir())
        return info.isSymLink() ? Kind::LinkToFolder : Kind::Folder;
    return Kind::File;
#endif
}

// The names in a folder as the file system holds them; QDirIterator leaves out names that are
// no UTF-8, and a car named so would be missing without a word.
QStringList FolderNames(const QString &folder, QString *error)
{
    QStringList names;
#ifdef Q_OS_UNIX
    DIR *dir = ::opendir(EncodePath(folder.isEmpty() ? u"."_s : folder).constData());
    if (!dir) {
        if (error)
            *error = QString::fromLocal8Bit(std::strerror(errno));
        return names;
    }
    while (const dirent *entry = ::readdir(dir)) {
        const char *name = entry->d_name;
        if (std::strcmp(name, ".") != 0 && std::strcmp(name, "..") != 0)
            names.append(DecodePath(QByteArray(name)));
    }
    ::closedir(dir);
#else
    Q_UNUSED(error);
    QDirIterator it(folder.isEmpty() ? u"."_s : folder,
                    QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System);
    while (it.hasNext()) {
        it.next();
        names.append(it.fileName());
    }
#endif
    return names;
}

void WalkFolder(const QString &folder, QList<FoundFile> &found, Failures &errors,
                const std::atomic<bool> *cancel)
{
    QString error;
    const QStringList names = FolderNames(folder, &error);
    if (!error.isEmpty())
        errors.append({folder, error});
    const QString prefix = folder.endsWith(u'/') ? folder : folder + u'/';
    for (const QString &name : names) {
        if (cancel && cancel->load(std::memory_order_relaxed))
            return;
        const QString path = prefix + name;
        QString reason;
        switch (KindOf(path, &reason)) {
        case Kind::Folder:
            WalkFolder(path, found, errors, cancel);
            break;
        case Kind::Unreadable:
            errors.append({path, reason});
            break;
        case Kind::LinkToFolder: // not followed: it may lead back up
        case Kind::Missing:      // gone since the folder was read
            break;
        case Kind::File:
            Consider(path, false, found);
            break;
        }
    }
}

// A record read for the scan keeps only the texts the rules look at.
class ScanRecord : public CarRecord
{
  public:
    explicit ScanRecord(const ScanOptions *options) : m_options(options) {}
    bool keepsText(int index) const override
    {
        if (!m_options)
            return true;
        // The serial is the first value read, so it is known here.
        return index <= CarNameText &&
               (m_options->allNames || m_options->namesForSerials.contains(serialNumber()));
    }

  private:
    const ScanOptions *m_options;
};

std::optional<CarRecord> ReadOne(const PositionalBytes &bytes, qint64 base, const ScanOptions *options)
{
    ScanRecord record(options);
    PositionalRecordBytes recordBytes(bytes, base);
    if (!ReadRecord(recordBytes, base, record))
        return std::nullopt;
    return CarRecord(record);
}

void ReadArchive(const FoundFile &file, CarRead &read, const ScanOptions *options)
{
    const FileBytes bytes(file.path);
    std::array<qint32, LanguageCount> offsets{};
    try {
        offsets = FindRecordOffsets(bytes);
    } catch (const ImageReadError &) {
        read.errors.append({file.path, bytes.size() < 16 ? u"too short to be an archive"_s
                                                         : u"the directory end lies outside the archive"_s});
        return;
    }
    bool any = false;
    for (int language = 0; language < LanguageCount; ++language) {
        const qint32 offset = offsets[size_t(language)];
        if (offset < 1)
            continue;
        any = true;
        if (std::optional<CarRecord> record = ReadOne(bytes, offset, options))
            read.records.append({language, file.path, std::move(*record)});
        else
            read.errors.append({file.path, u"the record \"%1\" cannot be read"_s.arg(EntryNameOf(language))});
    }
    if (!any && file.named)
        read.errors.append({file.path, u"no record \"fedata.\" entry in the archive"_s});
}

// The car a file belongs to: an archive is one by itself; record files go by the name before the
// extension. An archive and record files of the same name stay apart.
QByteArray CarKey(const FoundFile &file, QString &name)
{
    name = file.archive ? file.path : StripExtension(file.path);
    return EncodePath(name) + (file.archive ? QByteArray("\0a", 2) : QByteArray("\0r", 2));
}

void SortCarFiles(CarFiles &car)
{
    std::stable_sort(car.files.begin(), car.files.end(), [](const FoundFile &a, const FoundFile &b) {
        return a.language != b.language ? a.language < b.language : PathLess(a.path, b.path);
    });
}

} // namespace

bool PathLess(const QString &a, const QString &b)
{
    return EncodePath(a) < EncodePath(b);
}

int RecordFileLanguage(const QString &path)
{
    const QString extension = ExtensionOf(path);
    return extension.size() == 4 ? LanguageIndex(extension.mid(1).toLower()) : -1;
}

WalkResult WalkFolders(const QStringList &paths, const std::atomic<bool> *cancel)
{
    WalkResult result;
    QList<FoundFile> found;
    for (const QString &path : paths) {
        if (cancel && cancel->load()) {
            result.cancelled = true;
            return result;
        }
        QString reason;
        switch (KindOf(path, &reason)) {
        case Kind::Folder:
        case Kind::LinkToFolder: // named, so followed
            WalkFolder(path, found, result.errors, cancel);
            break;
        case Kind::Unreadable:
            result.errors.append({path, reason});
            break;
        case Kind::Missing:
            result.errors.append({path, u"No such file or directory"_s});
            break;
        case Kind::File: {
            const qsizetype before = found.size();
            Consider(path, true, found); // anything else named is read, and refused there
            if (found.size() == before)
                result.errors.append({path, u"not a record file or an archive"_s});
            break;
        }
        }
    }
    if (cancel && cancel->load()) {
        result.cancelled = true;
        return result;
    }

    // Grouped into cars; a file reached twice (named and found) counts once.
    QMap<QByteArray, CarFiles> cars;
    QSet<QString> seen;
    for (const FoundFile &file : std::as_const(found)) {
        if (seen.contains(file.path))
            continue;
        seen.insert(file.path);
        QString name;
        const QByteArray key = CarKey(file, name);
        CarFiles &car = cars[key];
        car.name = name;
        car.archive = file.archive;
        car.files.append(file);
    }
    for (CarFiles &car : cars) {
        SortCarFiles(car);
        result.cars.append(std::move(car));
    }
    std::stable_sort(result.errors.begin(), result.errors.end(),
                     [](const Failure &a, const Failure &b) { return PathLess(a.path, b.path); });
    return result;
}

CarFiles RecordFileCar(const QString &path)
{
    CarFiles car;
    QList<FoundFile> own;
    Consider(path, true, own);
    if (own.isEmpty() || own.first().archive)
        return car;
    QString name;
    const QByteArray key = CarKey(own.first(), name);
    car.name = name;

    // The folder's part of the path as given, so the files come out spelled as the path is.
    const qsizetype cut = std::max(path.lastIndexOf(u'/'), path.lastIndexOf(u'\\')) + 1;
    const QString prefix = path.left(cut);
    QList<FoundFile> found;
    for (const QString &name : FolderNames(prefix, nullptr)) {
        const Kind kind = KindOf(prefix + name);
        if (kind == Kind::File)
            Consider(prefix + name, false, found);
    }
    for (const FoundFile &file : std::as_const(found)) {
        QString other;
        if (CarKey(file, other) == key)
            car.files.append(file);
    }
    SortCarFiles(car);
    return car;
}

RecordValues ValuesOf(const CarRecord &record, int language, const QString &path, bool keepNames)
{
    RecordValues v;
    v.language = qint8(language);
    v.path = path;
    v.setIdenty(record.identy());
    v.classe = qint8(record.classe());
    v.copCar = record.copCar();
    v.serialNumber = quint16(record.serialNumber());
    for (int i = 0; i < RatingCount; ++i)
        v.ratings[size_t(i)] = quint8(record.rating(Rating(i)));
    if (keepNames) {
        v.hasNames = true;
        v.carName = DecodeText(record.text(CarNameText));
        v.manufacturerModel =
            DecodeText(record.text(ManufacturerText)) + u' ' + DecodeText(record.text(ModelText));
    }
    return v;
}

CarRead ReadCar(const CarFiles &car, const ScanOptions *options)
{
    CarRead read;
    for (const FoundFile &file : car.files) {
        try {
            if (file.archive) {
                ReadArchive(file, read, options);
                continue;
            }
            const FileBytes bytes(file.path);
            if (std::optional<CarRecord> record = ReadOne(bytes, 0, options))
                read.records.append({file.language, file.path, std::move(*record)});
            else
                read.errors.append({file.path, u"the record cannot be read"_s});
        } catch (const FileError &error) {
            read.errors.append({file.path, CauseOf(error)});
        } catch (const std::bad_alloc &) {
            read.errors.append({file.path, u"not enough memory to read the file"_s});
        }
    }
    return read;
}

int ScanResult::recordCount() const
{
    int count = 0;
    for (const ScannedCar &car : cars)
        count += int(car.records.size());
    return count;
}

ScanResult ScanFolder(const QStringList &paths, const ScanOptions &options)
{
    ScanResult result;
    WalkResult walk = WalkFolders(paths, options.cancel);
    result.errors = walk.errors;
    // Each car's files are let go once it is read: only the results stay.
    std::vector<CarFiles> pending;
    pending.reserve(size_t(walk.cars.size()));
    for (CarFiles &car : walk.cars)
        pending.push_back(std::move(car));
    walk.cars.clear();
    const int total = int(pending.size());
    if (options.progress)
        options.progress({total, 0});
    if (walk.cancelled) {
        result.cancelled = true;
        return result;
    }

    // Each worker takes the next car; the results land in the car's own slot, so the order stays.
    struct Slot
    {
        ScannedCar car;
        Failures errors;
    };
    std::vector<Slot> results(static_cast<size_t>(total));
    std::atomic<int> next{0};
    std::atomic<int> done{0};
    std::mutex mutex;
    std::condition_variable finished;
    const auto cancelled = [&] { return options.cancel && options.cancel->load(std::memory_order_relaxed); };
    const auto work = [&] {
        for (int i = next++; i < total && !cancelled(); i = next++) {
            const CarFiles files = std::move(pending[size_t(i)]);
            Slot &slot = results[size_t(i)];
            // Nothing may escape a worker: memory that runs out is this car's read failure.
            try {
                CarRead read = ReadCar(files, &options);
                slot.car.name = files.name;
                slot.car.archive = files.archive;
                for (const FullRecord &r : std::as_const(read.records)) {
                    const bool names =
                        options.allNames || options.namesForSerials.contains(r.record.serialNumber());
                    slot.car.records.append(ValuesOf(r.record, r.language, r.path, names));
                }
                slot.errors = std::move(read.errors);
            } catch (const std::bad_alloc &) {
                slot.car.records.clear();
                slot.errors = {Failure{files.name, CauseOf(std::current_exception())}};
            }
            ++done;
        }
        std::lock_guard lock(mutex);
        finished.notify_all();
    };

    int threads =
        options.threads > 0 ? options.threads : int(std::clamp(std::thread::hardware_concurrency(), 1u, 8u));
    threads = std::max(1, std::min(threads, total));
    // While reporting, the scanning thread only reports; otherwise it reads as well.
    const bool reporting = bool(options.progress);
    std::vector<std::thread> workers;
    for (int t = reporting ? 0 : 1; t < threads; ++t) {
        // A thread the system cannot start (a process limit, no address space left) is one fewer.
        try {
            workers.emplace_back(work);
        } catch (const std::system_error &) {
            break;
        }
    }
    if (reporting && !workers.empty()) {
        std::unique_lock lock(mutex);
        while (done.load() < total && !cancelled()) {
            finished.wait_for(lock, std::chrono::milliseconds(50));
            options.progress({total, done.load()});
        }
    } else {
        work();
    }
    for (std::thread &worker : workers)
        worker.join();
    result.cancelled = cancelled() && done.load() < total;

    for (Slot &slot : results) {
        if (!slot.car.records.isEmpty())
            result.cars.append(std::move(slot.car));
        result.errors += slot.errors;
    }
    std::stable_sort(result.errors.begin(), result.errors.end(),
                     [](const Failure &a, const Failure &b) { return PathLess(a.path, b.path); });
    if (options.progress)
        options.progress({total, done.load()});
    return result;
}

} // namespace velocard
