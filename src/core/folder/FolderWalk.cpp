#include "core/folder/FolderWalk.h"

#include "core/Language.h"
#include "core/Paths.h"
#include "core/folder/WorkThreads.h"
#include "core/io/PathBytes.h"

#include <QByteArray>
#include <QDir>
#include <QDirIterator>
#include <QFileInfo>
#include <QString>
#include <QtGlobal>
#include <algorithm>
#include <array>
#include <chrono>
#include <climits>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <mutex>
#include <string>
#include <system_error>
#include <thread>
#include <utility>

#ifdef Q_OS_UNIX
#include <cerrno>
#include <dirent.h>
#include <sys/stat.h>
#endif

namespace velocard {

using namespace Qt::Literals::StringLiterals;

// One file of a walk: where its path lies and what it is.
struct WalkedFile
{
    const char *path = nullptr;
    quint32 length = 0;
    quint32 nameLength = 0;       // the car's name: the path, or the path without the extension
    quint32 argument = 0;         // the PATH it was reached from
    qint64 car = -1;              // the number of the car it was handed out in, where the walk hands out
    std::array<quint64, 2> key{}; // sixteen bytes of the name behind what all names share, for the sort
    qint8 language = -1;
    bool archive = false;
    bool named = false;
};

// Paths are copied into chunks that never move, so a file keeps pointing at its path.
class PathArena
{
  public:
    const char *add(const char *bytes, size_t count)
    {
        if (count > m_left) {
            const size_t size = std::max(ChunkSize, count);
            m_chunks.emplace_back(new char[size]);
            m_at = m_chunks.back().get();
            m_left = size;
        }
        char *at = m_at;
        std::memcpy(at, bytes, count);
        m_at += count;
        m_left -= count;
        return at;
    }
    void takeFrom(PathArena &other)
    {
        for (auto &chunk : other.m_chunks)
            m_chunks.push_back(std::move(chunk));
        other.m_chunks.clear();
        other.m_left = 0;
    }

  private:
    static constexpr size_t ChunkSize = 256 * 1024;
    std::vector<std::unique_ptr<char[]>> m_chunks;
    char *m_at = nullptr;
    size_t m_left = 0;
};

struct FolderCars::Store
{
    PathArena paths;
    std::vector<WalkedFile> files;
};

// Where the walk reaches into the cars it makes.
class FolderCarsMaker
{
  public:
    static FolderCars::Store &store(FolderCars &cars) { return *cars.m_store; }
    static std::vector<quint32> &starts(FolderCars &cars) { return cars.m_starts; }
};

namespace {

// The longest path the system takes; a longer one is looked at by its name to hear why not.
#ifdef PATH_MAX
constexpr size_t PathLimit = PATH_MAX;
#else
constexpr size_t PathLimit = 4096;
#endif

QString DecodeBytes(const char *bytes, qsizetype count)
{
    return DecodePath(QByteArray::fromRawData(bytes, count));
}

#ifdef Q_OS_UNIX
// strerror's texts, read by one thread at a time.
QString ErrorText(int error)
{
    static std::mutex mutex;
    std::lock_guard lock(mutex);
    return QString::fromLocal8Bit(std::strerror(error));
}
#endif

enum class Kind
{
    Missing,
    File, // anything else: read, and refused there if it is no regular file
    Folder,
    LinkToFolder,
    Unreadable // cannot even be looked at
};

// What a path names, looked at without following a last link first.
Kind KindOf(const QByteArray &path, QString *unreadable = nullptr)
{
#ifdef Q_OS_UNIX
    struct stat st;
    if (::lstat(path.constData(), &st) != 0) {
        // Gone is gone; any other reason (a path too long, say) is said, not taken for gone.
        if (errno == ENOENT || !unreadable)
            return Kind::Missing;
        *unreadable = ErrorText(errno);
        return Kind::Unreadable;
    }
    if (S_ISDIR(st.st_mode))
        return Kind::Folder;
    if (S_ISLNK(st.st_mode))
        return ::stat(path.constData(), &st) == 0 && S_ISDIR(st.st_mode) ? Kind::LinkToFolder : Kind::File;
    return Kind::File;
#else
    Q_UNUSED(unreadable);
    const QFileInfo info(DecodePath(path));
    if (!info.exists() && !info.isSymLink())
        return Kind::Missing;
    if (info.isDir())
        return info.isSymLink() ? Kind::LinkToFolder : Kind::Folder;
    return Kind::File;
#endif
}

// What a name says: an archive, a record file of a language, or neither (language -1, not archive).
// nameLength gets the length of the car's name.
struct NameKind
{
    bool archive = false;
    int language = -1;
    bool isCarFile() const { return archive || language >= 0; }
};

NameKind KindOfName(const char *path, size_t length, quint32 &nameLength)
{
    NameKind kind;
    nameLength = quint32(length);
    // The extension starts at the last "." after the last separator, as ExtensionStart says.
    size_t dot = length;
    for (size_t i = length; i-- > 0;) {
        const char c = path[i];
        if (c == '.') {
            dot = i;
            break;
        }
        if (c == '/' || c == '\\' || c == ':')
            break;
    }
    if (dot == length)
        return kind;
    const char *extension = path + dot;
    const size_t size = length - dot;
    const bool ascii = std::all_of(extension, extension + size, [](char c) { return quint8(c) < 0x80; });
    if (!ascii) {
        // Letter case beyond ASCII goes by the text's own rules.
        const QString text = DecodeBytes(extension, qsizetype(size));
        kind.archive = text.compare(u".viv", Qt::CaseInsensitive) == 0;
        kind.language = kind.archive || text.size() != 4 ? -1 : LanguageIndex(text.mid(1).toLower());
    } else if (size == 4) {
        char lower[3];
        for (int i = 0; i < 3; ++i) {
            const char c = extension[i + 1];
            lower[i] = c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c;
        }
        kind.archive = std::memcmp(lower, "viv", 3) == 0;
        for (int l = 0; l < LanguageCount && !kind.archive; ++l) {
            if (std::memcmp(lower, LanguageCodes[size_t(l)].data(), 3) == 0)
                kind.language = l;
        }
    }
    if (kind.language >= 0)
        nameLength = quint32(dot);
    return kind;
}

void SortIntoCars(std::vector<WalkedFile> &files, std::vector<quint32> &starts);

struct PendingFolder
{
    std::string path;
    quint32 argument = 0;
};

// What one walking thread found.
struct WalkerFinds
{
    PathArena paths;
    std::vector<WalkedFile> files;
    std::vector<std::pair<quint32, Failure>> errors; // with the PATH reached from
};

// Folders are handed out to threads from one stack; a thread that finds subfolders pushes them
// and wakes or starts another thread for them.
class Walker
{
  public:
    Walker(const std::atomic<bool> *cancel, int first, int most, const FoundCars *found)
        : m_cancel(cancel), m_found(found), m_most(std::max(1, first)), m_limit(std::max(1, most))
    {}

    // The files of finds from from on, one folder's (or the named ones), handed out as cars.
    void handOut(WalkerFinds &finds, size_t from)
    {
        if (!m_found || from == finds.files.size())
            return;
        FolderCars cars;
        std::vector<WalkedFile> &files = FolderCarsMaker::store(cars).files;
        files.assign(finds.files.begin() + qsizetype(from), finds.files.end());
        SortIntoCars(files, FolderCarsMaker::starts(cars));
        const qint64 first = m_handedOut.fetch_add(cars.size());
        for (qsizetype c = 0; c < cars.size(); ++c) {
            const std::vector<quint32> &starts = FolderCarsMaker::starts(cars);
            for (quint32 f = starts[size_t(c)]; f < starts[size_t(c) + 1]; ++f)
                files[f].car = first + c;
        }
        finds.files.resize(from);
        finds.files.insert(finds.files.end(), files.begin(), files.end());
        (*m_found)(std::move(cars), first);
    }
    qint64 handedOut() const { return m_handedOut.load(); }

    void push(std::string path, quint32 argument) { m_pending.push_back({std::move(path), argument}); }

    // Walks every pending folder and what lies below; the finds stay in finds().
    void run()
    {
        WalkerFinds &own = m_finds.emplace_back();
        work(own);
        for (std::thread &thread : m_threads)
            thread.join();
    }
    std::deque<WalkerFinds> &finds() { return m_finds; }

  private:
    bool cancelled() const { return m_cancel && m_cancel->load(std::memory_order_relaxed); }

    void work(WalkerFinds &finds)
    {
        int slow = 0; // folders in a row that came from the disk
        std::unique_lock lock(m_mutex);
        if (&finds != &m_finds.front())
            --m_starting;
        for (;;) {
            ++m_waiting;
            m_wake.wait(lock, [this] { return !m_pending.empty() || m_busy == 0; });
            --m_waiting;
            if (m_pending.empty())
                break;
            PendingFolder folder = std::move(m_pending.back());
            m_pending.pop_back();
            ++m_busy;
            lock.unlock();
            std::vector<PendingFolder> below;
            const PieceClock clock;
            if (!cancelled()) {
                const size_t before = finds.files.size();
                read(folder, finds, below);
                handOut(finds, before);
            }
            slow = clock.waited() ? slow + 1 : 0;
            lock.lock();
            if (slow >= 2)
                m_most = m_limit; // the folders come from the disk: more of them at once
            --m_busy;
            if (cancelled())
                m_pending.clear();
            for (PendingFolder &f : below)
                m_pending.push_back(std::move(f));
            startMore();
            if (!m_pending.empty() || m_busy == 0)
                m_wake.notify_all();
        }
    }

    // With the lock held: another thread for folders that no waiting thread takes.
    void startMore()
    {
        while (qsizetype(m_pending.size()) > m_waiting + m_starting && int(m_threads.size()) + 1 < m_most) {
            WalkerFinds &finds = m_finds.emplace_back();
            try {
                m_threads.emplace_back([this, &finds] {
                    UseOwnFileTable();
                    work(finds);
                });
            } catch (const std::system_error &) {
                m_finds.pop_back();
                m_most = m_limit = int(m_threads.size()) + 1; // fewer threads then
                return;
            }
            ++m_starting;
        }
    }

    void read(const PendingFolder &folder, WalkerFinds &finds, std::vector<PendingFolder> &below);

    const std::atomic<bool> *m_cancel;
    const FoundCars *m_found;
    std::atomic<qint64> m_handedOut{0};
    int m_most;  // threads to run at most for now
    int m_limit; // and at most ever
    std::mutex m_mutex;
    std::condition_variable m_wake;
    std::vector<PendingFolder> m_pending;
    qsizetype m_waiting = 0;  // threads waiting for a folder
    qsizetype m_starting = 0; // threads started that have not yet taken one
    int m_busy = 0;           // threads reading a folder
    std::vector<std::thread> m_threads;
    std::deque<WalkerFinds> m_finds;
};

void Consider(const char *path, size_t length, quint32 argument, bool named, WalkerFinds &finds)
{
    quint32 nameLength = 0;
    const NameKind kind = KindOfName(path, length, nameLength);
    if (!kind.isCarFile())
        return;
    WalkedFile file;
    file.path = finds.paths.add(path, length);
    file.length = quint32(length);
    file.nameLength = nameLength;
    file.argument = argument;
    file.language = qint8(kind.language);
    file.archive = kind.archive;
    file.named = named;
    finds.files.push_back(file);
}

void Walker::read(const PendingFolder &folder, WalkerFinds &finds, std::vector<PendingFolder> &below)
{
    std::string path = folder.path;
    if (path.empty() || path.back() != '/')
        path += '/';
    const size_t prefix = path.size();
    const auto take = [&](Kind kind, const QString &reason) {
        switch (kind) {
        case Kind::Folder:
            below.push_back({path, folder.argument});
            break;
        case Kind::Unreadable:
            finds.errors.push_back(
                {folder.argument, {DecodeBytes(path.data(), qsizetype(path.size())), reason}});
            break;
        case Kind::LinkToFolder: // not followed: it may lead back up
        case Kind::Missing:      // gone since the folder was read
            break;
        case Kind::File:
            Consider(path.data(), path.size(), folder.argument, false, finds);
            break;
        }
    };
#ifdef Q_OS_UNIX
    DIR *dir = ::opendir(folder.path.empty() ? "." : folder.path.c_str());
    if (!dir) {
        const int error = errno;
        finds.errors.push_back(
            {folder.argument,
             {DecodeBytes(folder.path.data(), qsizetype(folder.path.size())), ErrorText(error)}});
        return;
    }
    while (const dirent *entry = ::readdir(dir)) {
        const char *name = entry->d_name;
        if (name[0] == '.' && (name[1] == 0 || (name[1] == '.' && name[2] == 0)))
            continue;
        if (cancelled())
            break;
        path.resize(prefix);
        path += name;
        QString reason;
        Kind kind = Kind::File;
        unsigned char type = DT_UNKNOWN;
#ifdef DT_DIR
        type = entry->d_type;
#endif
        if (path.size() >= PathLimit || type == DT_UNKNOWN) {
            kind = KindOf(QByteArray::fromRawData(path.data(), qsizetype(path.size())), &reason);
        } else if (type == DT_DIR) {
            kind = Kind::Folder;
        } else if (type == DT_LNK) {
            // Only a link with a car's name is worth a look at where it leads.
            quint32 nameLength = 0;
            if (!KindOfName(path.data(), path.size(), nameLength).isCarFile())
                continue;
            struct stat st;
            kind = ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode) ? Kind::LinkToFolder : Kind::File;
        }
        take(kind, reason);
    }
    ::closedir(dir);
#else
    QDirIterator it(folder.path.empty() ? u"."_s : DecodePath(QByteArray::fromStdString(folder.path)),
                    QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System);
    while (it.hasNext()) {
        it.next();
        if (cancelled())
            break;
        path.resize(prefix);
        path += EncodePath(it.fileName()).toStdString();
        QString reason;
        take(KindOf(QByteArray::fromStdString(path), &reason), reason);
    }
#endif
}

int CompareBytes(const char *a, size_t aLength, const char *b, size_t bLength)
{
    const int c = std::memcmp(a, b, std::min(aLength, bLength));
    if (c != 0)
        return c;
    return aLength < bLength ? -1 : (aLength > bLength ? 1 : 0);
}

// Sorts the files into cars: by the name, an archive before record files of the same name, then by
// language and path; a file reached twice (named and found) counts once, as reached first. starts
// gets each car's first file, then one past the last.
void SortIntoCars(std::vector<WalkedFile> &files, std::vector<quint32> &starts)
{
    // The names share their first bytes (the folder walked, at least): each is compared from there,
    // sixteen bytes at a time first. A name that ends early is padded with zero bytes, which no name
    // holds, so the shorter of two names that begin alike comes first, as in byte order.
    size_t shared = files.empty() ? 0 : files.front().nameLength;
    for (const WalkedFile &file : files) {
        size_t same = 0;
        const size_t most = std::min<size_t>(shared, file.nameLength);
        while (same < most && file.path[same] == files.front().path[same])
            ++same;
        shared = same;
    }
    for (WalkedFile &file : files) {
        for (size_t k = 0; k < file.key.size(); ++k) {
            quint64 key = 0;
            for (size_t i = shared + 8 * k; i < shared + 8 * (k + 1); ++i)
                key = (key << 8) | (i < file.nameLength ? quint8(file.path[i]) : 0);
            file.key[k] = key;
        }
    }
    std::sort(files.begin(), files.end(), [shared](const WalkedFile &a, const WalkedFile &b) {
        if (a.key[0] != b.key[0])
            return a.key[0] < b.key[0];
        if (a.key[1] != b.key[1])
            return a.key[1] < b.key[1];
        const size_t skip = shared + 16;
        if (a.nameLength > skip || b.nameLength > skip) {
            const size_t aRest = a.nameLength > skip ? a.nameLength - skip : 0;
            const size_t bRest = b.nameLength > skip ? b.nameLength - skip : 0;
            if (const int c = CompareBytes(a.path + skip, aRest, b.path + skip, bRest))
                return c < 0;
        }
        if (a.archive != b.archive)
            return a.archive;
        if (a.language != b.language)
            return a.language < b.language;
        if (const int c = CompareBytes(a.path, a.length, b.path, b.length))
            return c < 0;
        return a.argument < b.argument;
    });
    const auto samePath = [](const WalkedFile &a, const WalkedFile &b) {
        return CompareBytes(a.path, a.length, b.path, b.length) == 0;
    };
    files.erase(std::unique(files.begin(), files.end(), samePath), files.end());
    files.shrink_to_fit();
    starts.clear();
    for (size_t i = 0; i < files.size(); ++i) {
        if (i == 0 || files[i].archive != files[i - 1].archive ||
            CompareBytes(files[i].path, files[i].nameLength, files[i - 1].path, files[i - 1].nameLength) != 0)
            starts.push_back(quint32(i));
    }
    starts.push_back(quint32(files.size()));
}

} // namespace

FolderCars::FolderCars() : m_store(std::make_unique<Store>()), m_starts{0} {}
FolderCars::~FolderCars() = default;
FolderCars::FolderCars(FolderCars &&) noexcept = default;
FolderCars &FolderCars::operator=(FolderCars &&) noexcept = default;

QString FolderCars::name(qsizetype index) const
{
    const WalkedFile &file = m_store->files[m_starts[size_t(index)]];
    return DecodeBytes(file.path, file.nameLength);
}

bool FolderCars::archive(qsizetype index) const
{
    return m_store->files[m_starts[size_t(index)]].archive;
}

CarFiles FolderCars::car(qsizetype index) const
{
    CarFiles car;
    const quint32 first = m_starts[size_t(index)];
    const quint32 end = m_starts[size_t(index) + 1];
    car.archive = m_store->files[first].archive;
    car.files.reserve(end - first);
    for (quint32 i = first; i < end; ++i) {
        const WalkedFile &file = m_store->files[i];
        car.files.append({DecodeBytes(file.path, file.length), file.archive, file.language, file.named});
    }
    car.name = car.archive ? car.files.first().path : name(index);
    return car;
}

bool PathLess(const QString &a, const QString &b)
{
    return EncodePath(a) < EncodePath(b);
}

int RecordFileLanguage(const QString &path)
{
    const QString extension = ExtensionOf(path);
    return extension.size() == 4 ? LanguageIndex(extension.mid(1).toLower()) : -1;
}

namespace {

FolderWalk Walk(const QStringList &paths, const std::atomic<bool> *cancel, int threads,
                const FoundCars *found, std::vector<qint64> *sameAs)
{
    FolderWalk result;
    const auto cancelled = [cancel] { return cancel && cancel->load(); };
    Walker walker(cancel, FirstThreadsFor(threads, MostReadThreads), ThreadsFor(threads, MostReadThreads),
                  found);
    WalkerFinds named;
    for (qsizetype i = 0; i < paths.size(); ++i) {
        if (cancelled()) {
            result.cancelled = true;
            return result;
        }
        // One separator throughout: a path given with Windows' own joins what the walk adds.
        const QString path = QDir::fromNativeSeparators(paths.at(i));
        const QByteArray bytes = EncodePath(path);
        QString reason;
        switch (KindOf(bytes, &reason)) {
        case Kind::Folder:
        case Kind::LinkToFolder: // named, so followed
            walker.push(bytes.toStdString(), quint32(i));
            break;
        case Kind::Unreadable:
            named.errors.push_back({quint32(i), {path, reason}});
            break;
        case Kind::Missing:
            named.errors.push_back({quint32(i), {path, u"No such file or directory"_s}});
            break;
        case Kind::File: {
            const size_t before = named.files.size();
            Consider(bytes.constData(), size_t(bytes.size()), quint32(i), true, named);
            if (named.files.size() == before) // anything else named is read, and refused there
                named.errors.push_back({quint32(i), {path, u"not a record file or an archive"_s}});
            break;
        }
        }
    }
    walker.handOut(named, 0);
    walker.run();
    // Stopped, a walk that handed out cars still says which: they may have been read meanwhile.
    if (cancelled()) {
        result.cancelled = true;
        if (!found)
            return result;
    }

    FolderCars::Store &store = FolderCarsMaker::store(result.cars);
    std::vector<std::pair<quint32, Failure>> errors = std::move(named.errors);
    store.paths.takeFrom(named.paths);
    store.files = std::move(named.files);
    // Grown once: a vector that doubles holds its old and its new copy at once.
    size_t total = store.files.size();
    for (const WalkerFinds &finds : walker.finds())
        total += finds.files.size();
    store.files.reserve(total);
    for (WalkerFinds &finds : walker.finds()) {
        store.paths.takeFrom(finds.paths);
        store.files.insert(store.files.end(), finds.files.begin(), finds.files.end());
        std::vector<WalkedFile>().swap(finds.files);
        for (auto &error : finds.errors)
            errors.push_back(std::move(error));
    }

    std::vector<qint64> counts; // files in each car handed out
    if (sameAs) {
        counts.assign(size_t(walker.handedOut()), 0);
        for (const WalkedFile &file : store.files) {
            if (file.car >= 0)
                ++counts[size_t(file.car)];
        }
    }
    SortIntoCars(store.files, FolderCarsMaker::starts(result.cars));
    if (sameAs) {
        // A car is one handed out when it has all that car's files and no other.
        const std::vector<WalkedFile> &files = store.files;
        const std::vector<quint32> &starts = FolderCarsMaker::starts(result.cars);
        sameAs->assign(starts.size() - 1, -1);
        for (size_t c = 0; c + 1 < starts.size(); ++c) {
            const qint64 car = files[starts[c]].car;
            bool same = car >= 0 && qint64(starts[c + 1] - starts[c]) == counts[size_t(car)];
            for (quint32 f = starts[c]; same && f < starts[c + 1]; ++f)
                same = files[f].car == car;
            (*sameAs)[c] = same ? car : -1;
        }
    }

    std::stable_sort(errors.begin(), errors.end(), [](const auto &a, const auto &b) {
        if (a.second.path != b.second.path)
            return PathLess(a.second.path, b.second.path);
        return a.first < b.first;
    });
    result.errors.reserve(qsizetype(errors.size()));
    for (auto &error : errors)
        result.errors.append(std::move(error.second));
    return result;
}

} // namespace

FolderWalk WalkCars(const QStringList &paths, const std::atomic<bool> *cancel, int threads)
{
    return Walk(paths, cancel, threads, nullptr, nullptr);
}

FolderWalk WalkCarsAsFound(const QStringList &paths, const std::atomic<bool> *cancel, int threads,
                           const FoundCars &found, std::vector<qint64> &sameAs)
{
    return Walk(paths, cancel, threads, &found, &sameAs);
}

WalkResult WalkFolders(const QStringList &paths, const std::atomic<bool> *cancel)
{
    FolderWalk walk = WalkCars(paths, cancel);
    WalkResult result;
    result.errors = std::move(walk.errors);
    result.cancelled = walk.cancelled;
    result.cars.reserve(walk.cars.size());
    for (qsizetype i = 0; i < walk.cars.size(); ++i)
        result.cars.append(walk.cars.car(i));
    return result;
}

CarFiles RecordFileCar(const QString &path)
{
    CarFiles car;
    const QByteArray own = EncodePath(path);
    quint32 nameLength = 0;
    const NameKind kind = KindOfName(own.constData(), size_t(own.size()), nameLength);
    if (kind.language < 0)
        return car;
    car.name = StripExtension(path);

    // The folder's part of the path as given, so the files come out spelled as the path is.
    const qsizetype cut = std::max(path.lastIndexOf(u'/'), path.lastIndexOf(u'\\')) + 1;
    const QString prefix = path.left(cut);
    QStringList names;
#ifdef Q_OS_UNIX
    if (DIR *dir = ::opendir(EncodePath(prefix.isEmpty() ? u"."_s : prefix).constData())) {
        while (const dirent *entry = ::readdir(dir)) {
            const char *name = entry->d_name;
            if (std::strcmp(name, ".") != 0 && std::strcmp(name, "..") != 0)
                names.append(DecodePath(QByteArray(name)));
        }
        ::closedir(dir);
    }
#else
    QDirIterator it(prefix.isEmpty() ? u"."_s : prefix,
                    QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System);
    while (it.hasNext()) {
        it.next();
        names.append(it.fileName());
    }
#endif
    const QByteArray ownName = own.left(nameLength);
    for (const QString &name : std::as_const(names)) {
        const QByteArray bytes = EncodePath(prefix + name);
        quint32 length = 0;
        const NameKind other = KindOfName(bytes.constData(), size_t(bytes.size()), length);
        if (other.language < 0 || bytes.left(length) != ownName || KindOf(bytes) != Kind::File)
            continue;
        car.files.append({prefix + name, false, other.language, false});
    }
    std::stable_sort(car.files.begin(), car.files.end(), [](const FoundFile &a, const FoundFile &b) {
        return a.language != b.language ? a.language < b.language : PathLess(a.path, b.path);
    });
    return car;
}

} // namespace velocard
