/*
 * Checks the cars under some folders against one another and against a register of serials. A walk
 * hands out batches of cars while reading threads, the calling one among them, take a few cars at
 * a time and boil each down to a Summary. Once all threads are done, the summaries go in the
 * walk's order into a ProblemFinder, whose finish sorts serials and identities so that shared ones
 * stand side by side. summarize changes nothing and can run on many threads; finish must wait for
 * the last add. FindProblems does the same for cars already in memory.
 */
#include "core/folder/FolderCheck.h"

#include "core/folder/FolderRows.h"
#include "core/folder/WorkThreads.h"

#include <QByteArray>
#include <QLatin1StringView>
#include <QSet>
#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <memory>
#include <mutex>
#include <new>
#include <thread>
#include <utility>
#include <vector>

#ifdef __GLIBC__
#include <malloc.h>
#endif

namespace velocard {

using namespace Qt::Literals::StringLiterals;

// summarize counts key from 0 over this list and passes it to HeaderValue, so the names must stand
// in the order of the key numbers, the ratings last.
const std::array<QLatin1StringView, 8> HeaderKeys = {"Identy"_L1,       "Classe"_L1,   "CopCar"_L1,
                                                     "SerialNumber"_L1, "cpAccel"_L1,  "CpTopSpeed"_L1,
                                                     "cpHandling"_L1,   "cpBraking"_L1};

QVariant HeaderValue(const RecordValues &record, int key)
{
    switch (key) {
    case IdentyKey:
        return record.identy();
    case ClasseKey:
        return int(record.classe);
    case CopCarKey:
        return record.copCar;
    case SerialKey:
        return int(record.serialNumber);
    default:
        // Any other key is taken as a rating counted from FirstRatingKey, so callers must not pass
        // one past the last rating.
        return int(record.ratings.at(size_t(key - FirstRatingKey)));
    }
}

QSet<int> RegisteredSerials(const QList<RegisterEntry> &rows)
{
    QSet<int> serials;
    for (const RegisterEntry &row : rows) {
        bool ok = false;
        const int value = row.serial.toInt(&ok, 10);
        // Formatting the number and comparing it with the text admits the padded form alone:
        // "00042" counts, while "42" and " 00042" do not.
        if (ok && value >= SerialMinimum && value <= SerialMaximum && FormatSerial(value) == row.serial)
            serials.insert(value);
    }
    return serials;
}

bool SameCarName(const QString &a, const QString &b)
{
    // Letter case and white space at either end do not count, and two blank names are the same.
    return a.trimmed().compare(b.trimmed(), Qt::CaseInsensitive) == 0;
}

// What a few cars have: further serials and identities, and the problems within a car.
struct ProblemFinder::Aside
{
    // Held by add while it appends to the vectors below. Each entry carries its car's index first,
    // because threads may add in any order and finish has to bring the entries back into the order
    // of the cars.
    std::mutex mutex;
    std::vector<std::pair<qsizetype, int>> serials;
    std::vector<std::pair<qsizetype, QByteArray>> identities;
    std::vector<std::pair<qsizetype, LanguageProblem>> languages;
    std::vector<std::pair<qsizetype, RegisterProblem>> registered;
};

// There is one place in m_keys for each car. The register rows are kept by pointer, so they must
// outlive the finder and stay unchanged until finish; a null pointer turns the register checks
// off.
ProblemFinder::ProblemFinder(qsizetype cars, const QList<RegisterEntry> *registerRows)
    : m_keys(size_t(cars)), m_aside(std::make_unique<Aside>()), m_registerRows(registerRows)
{
    if (!registerRows)
        return;
    // The first row whose serial text is the serial in the format "00000", as the in-use label finds it.
    for (qsizetype i = 0; i < registerRows->size(); ++i) {
        const QString &text = registerRows->at(i).serial;
        bool ok = false;
        const int value = text.toInt(&ok, 10);
        if (ok && value >= SerialMinimum && value <= SerialMaximum && FormatSerial(value) == text &&
            !m_rowOfSerial.contains(value))
            m_rowOfSerial.insert(value, i);
    }
}

// Defined here, where Aside is a complete type, as its unique_ptr needs in order to destroy it.
ProblemFinder::~ProblemFinder() = default;

ProblemFinder::Summary ProblemFinder::summarize(const QString &name, const QList<RecordValues> &records) const
{
    Summary summary;
    if (records.isEmpty())
        return summary;
    const RecordValues &first = records.first();
    summary.keys.serial = first.serialNumber;
    summary.keys.identyLength = first.identyLength;
    summary.keys.identy = first.identyBytes;

    // Most cars agree in every language: then nothing more is made of them.
    const auto sameHeader = [](const RecordValues &a, const RecordValues &b) {
        return a.identyLength == b.identyLength && a.identyBytes == b.identyBytes && a.classe == b.classe &&
               a.copCar == b.copCar && a.serialNumber == b.serialNumber && a.ratings == b.ratings;
    };
    const bool agree = std::all_of(records.cbegin() + 1, records.cend(),
                                   [&](const RecordValues &r) { return sameHeader(r, first); });
    const bool registered = m_registerRows && !m_rowOfSerial.isEmpty();
    // The keys alone are enough to find serials and identities shared with other cars. A car that
    // agrees but whose serial is in the register goes on, because its name must still be compared
    // with the row's.
    if (agree && (!registered || !m_rowOfSerial.contains(first.serialNumber)))
        return summary;

    QList<int> serials;
    QList<QByteArray> identies;
    for (const RecordValues &r : records) {
        if (!serials.contains(r.serialNumber))
            serials.append(r.serialNumber);
        if (!identies.contains(r.identy()))
            identies.append(r.identy());
    }
    auto extra = std::make_unique<Extra>();
    if (registered) {
        for (const int serial : std::as_const(serials)) {
            const auto row = m_rowOfSerial.constFind(serial);
            if (row == m_rowOfSerial.cend())
                continue;
            const RegisterEntry &entry = m_registerRows->at(*row);
            // One record is enough, in whichever language and by either of its two names; a record
            // without names cannot match. The test covers the whole car, even for a serial that
            // only some of its records carry.
            const bool named = std::any_of(records.cbegin(), records.cend(), [&](const RecordValues &o) {
                return o.names && (SameCarName(entry.name, o.names->carName) ||
                                   SameCarName(entry.name, o.names->manufacturerModel));
            });
            if (!named)
                extra->registered.push_back({serial, name, entry.name, entry.author});
        }
    }
    if (!agree) {
        extra->languages.car = name;
        for (int key = 0; key < int(HeaderKeys.size()); ++key) {
            const QVariant value = HeaderValue(first, key);
            KeyDisagreement values{key, {}};
            bool differs = false;
            for (const RecordValues &r : records) {
                const QVariant other = HeaderValue(r, key);
                // Each language's value is gathered even when it agrees, so a key that is kept
                // lists the whole car and not just the records that differ.
                differs = differs || other != value;
                values.values.append({r.language, other});
            }
            if (differs)
                extra->languages.keys.append(values);
        }
    }
    // The first entry of each list comes from the first record and is already in the keys. Serials
    // 7, 9, 7 give the list 7, 9 and leave 9 here, so finish meets a car once for each serial.
    extra->serials = serials.mid(1);
    extra->identities = identies.mid(1);
    // A car that agrees and is named as in the register has nothing in these lists; without an
    // extra, add can finish without the lock.
    if (!extra->serials.isEmpty() || !extra->identities.isEmpty() || !extra->languages.keys.isEmpty() ||
        !extra->registered.empty())
        summary.extra = std::move(extra);
    return summary;
}

void ProblemFinder::add(qsizetype index, const QString &name, const QList<RecordValues> &records)
{
    add(index, summarize(name, records));
}

void ProblemFinder::add(qsizetype index, Summary &&summary)
{
    // Serial 0 stands for an empty place, here and in finish, so such a summary is dropped whole.
    if (summary.keys.serial == 0)
        return;
    // Written without the lock: each index has its own element, so threads may add different cars
    // at once, but not the same index.
    m_keys[size_t(index)] = summary.keys;
    if (!summary.extra)
        return;
    Extra &extra = *summary.extra;
    std::lock_guard lock(m_aside->mutex);
    for (const int serial : std::as_const(extra.serials))
        m_aside->serials.push_back({index, serial});
    for (const QByteArray &identy : std::as_const(extra.identities))
        m_aside->identities.push_back({index, identy});
    if (!extra.languages.keys.isEmpty())
        m_aside->languages.push_back({index, std::move(extra.languages)});
    for (RegisterProblem &p : extra.registered)
        m_aside->registered.push_back({index, std::move(p)});
}

FolderProblems ProblemFinder::finish(const std::function<QString(qsizetype index)> &nameOf)
{
    FolderProblems problems;
    // Indexed by the serial itself, hence one place more than SerialMaximum. It gathers the
    // serials of the cars, then those of the register, for the search for a free one at the end.
    std::vector<bool> used(size_t(SerialMaximum) + 1, false);

    // Serials shared by cars: every car's serials as (serial, place), sorted, read in runs.
    std::vector<std::pair<int, qsizetype>> serials;
    serials.reserve(m_keys.size() + m_aside->serials.size());
    for (size_t i = 0; i < m_keys.size(); ++i) {
        if (m_keys[i].serial != 0)
            serials.push_back({m_keys[i].serial, qsizetype(i)});
    }
    for (const auto &[index, serial] : m_aside->serials)
        serials.push_back({serial, index});
    // Pairs sort by serial and then by place, so cars that share a serial stand together in the
    // order of the cars. From (9, 1), (7, 3), (7, 0) come (7, 0), (7, 3), (9, 1): one run of two
    // for serial 7, and 9 is merely marked as used.
    std::sort(serials.begin(), serials.end());
    // The runs of one serial first, then the names of their cars, on several threads: a folder of
    // many cars may have as many problems, each name made afresh from the walk's bytes.
    std::vector<std::pair<size_t, size_t>> runs;
    for (size_t i = 0; i < serials.size();) {
        size_t end = i + 1;
        while (end < serials.size() && serials[end].first == serials[i].first)
            ++end;
        used[size_t(serials[i].first)] = true;
        if (end - i > 1)
            runs.push_back({i, end});
        i = end;
    }
    problems.serials.resize(qsizetype(runs.size()));
    // The list has its full size, and data() detaches it, before the threads start. Each of them
    // then writes to its own element, with no append and no lock.
    SerialProblem *serialProblems = problems.serials.data();
    // nameOf is called from several threads at once here, so the function given to finish must
    // allow that.
    ForEachOnThreads(qsizetype(runs.size()), [&](qsizetype r) {
        const auto [from, to] = runs[size_t(r)];
        SerialProblem &p = serialProblems[r];
        p.serial = serials[from].first;
        p.cars.reserve(qsizetype(to - from));
        for (size_t k = from; k < to; ++k)
            p.cars.append(nameOf(serials[k].second));
    });
    // Swapping with an empty vector gives the memory back now, where clear would keep it, before
    // the identities need theirs.
    std::vector<std::pair<int, qsizetype>>().swap(serials);

    // Identities the same way, by their bytes.
    struct Identity
    {
        std::array<char, IdentyMaximumLength> bytes{};
        quint8 length = 0;
        qsizetype index = 0;
    };
    const auto less = [](const Identity &a, const Identity &b) {
        // Bytes are compared over the shorter length and the shorter identity comes first on a
        // tie, so "AB" stands before "ABC". Equal identities fall back on the index, which keeps
        // the cars of a problem in order.
        const int c = std::memcmp(a.bytes.data(), b.bytes.data(), std::min(a.length, b.length));
        if (c != 0)
            return c < 0;
        if (a.length != b.length)
            return a.length < b.length;
        return a.index < b.index;
    };
    std::vector<Identity> identities;
    identities.reserve(m_keys.size() + m_aside->identities.size());
    for (size_t i = 0; i < m_keys.size(); ++i) {
        if (m_keys[i].serial != 0)
            identities.push_back({m_keys[i].identy, m_keys[i].identyLength, qsizetype(i)});
    }
    for (const auto &[index, bytes] : m_aside->identities) {
        Identity id;
        // The length is capped at the size of the fixed array, so the copy below cannot run past
        // it.
        id.length = quint8(std::min<qsizetype>(bytes.size(), IdentyMaximumLength));
        std::copy_n(bytes.constData(), id.length, id.bytes.begin());
        id.index = index;
        identities.push_back(id);
    }
    std::sort(identities.begin(), identities.end(), less);
    runs.clear();
    for (size_t i = 0; i < identities.size();) {
        size_t end = i + 1;
        // Comparing with the first of the run is enough, since equal identities are adjacent after
        // the sort. Length is tested first: it bounds the memcmp and keeps "AB" apart from "ABC".
        while (end < identities.size() && identities[end].length == identities[i].length &&
               std::memcmp(identities[end].bytes.data(), identities[i].bytes.data(), identities[i].length) ==
                   0)
            ++end;
        if (end - i > 1)
            runs.push_back({i, end});
        i = end;
    }
    problems.identities.resize(qsizetype(runs.size()));
    IdentityProblem *identityProblems = problems.identities.data();
    ForEachOnThreads(qsizetype(runs.size()), [&](qsizetype r) {
        const auto [from, to] = runs[size_t(r)];
        IdentityProblem &p = identityProblems[r];
        p.identy = QByteArray(identities[from].bytes.data(), identities[from].length);
        p.cars.reserve(qsizetype(to - from));
        for (size_t k = from; k < to; ++k)
            p.cars.append(nameOf(identities[k].index));
    });
    std::vector<Identity>().swap(identities);

    // A car has at most one entry here, so its index alone fixes the order, whichever thread added
    // it first.
    std::sort(m_aside->languages.begin(), m_aside->languages.end(),
              [](const auto &a, const auto &b) { return a.first < b.first; });
    for (auto &[index, problem] : m_aside->languages)
        problems.languages.append(std::move(problem));

    if (m_registerRows) {
        for (const RegisterEntry &row : *m_registerRows) {
            bool ok = false;
            // Looser than the lookup made in the constructor: "42" or a serial with spaces around
            // it also counts as used, so that it is not offered as free.
            const int value = row.serial.trimmed().toInt(&ok, 10);
            if (ok && value >= SerialMinimum && value <= SerialMaximum)
                used[size_t(value)] = true;
        }
        // A car may have several entries here, one for each of its serials, so the serial settles
        // ties.
        std::sort(m_aside->registered.begin(), m_aside->registered.end(), [](const auto &a, const auto &b) {
            return a.first != b.first ? a.first < b.first : a.second.serial < b.second.serial;
        });
        for (auto &[index, problem] : m_aside->registered)
            problems.registered.append(std::move(problem));
    }

    // By now used holds the serials of cars and register alike. When none is free, nextFreeSerial
    // keeps the value it was made with.
    for (int serial = SerialMinimum; serial <= SerialMaximum; ++serial) {
        if (!used[size_t(serial)]) {
            problems.nextFreeSerial = serial;
            break;
        }
    }
    return problems;
}

namespace {

// Cars handed out by the walk (or left to read after it), with what their reads gave.
struct CarBatch
{
    FolderCars own;
    const FolderCars *other = nullptr; // the cars, where they are not its own
    std::vector<qsizetype> indexes;    // into the cars; all of them when empty
    qint64 first = 0;                  // the number of its first car
    qsizetype done = 0;                // cars read
    std::vector<ProblemFinder::Summary> summaries;
    // The failures of its cars, by the car's index; few cars have any, so they are kept apart.
    std::vector<std::pair<qsizetype, Failures>> errors;
    std::vector<int> records; // -1: not read
    const FolderCars &cars() const { return other ? *other : own; }
    qsizetype count = 0; // its cars, kept when its own are freed
    qsizetype size() const { return count; }
    qsizetype index(qsizetype i) const { return indexes.empty() ? i : indexes[size_t(i)]; }
    // Must run after the cars or indexes are filled in and before the batch is queued: threads
    // write to summaries and records by position without a lock, so neither may be resized later.
    // The count is stored because own is emptied once its cars are read.
    void prepare()
    {
        count = indexes.empty() ? cars().size() : qsizetype(indexes.size());
        summaries.resize(size_t(size()));
        records.assign(size_t(size()), -1);
    }
};

} // namespace

FolderCheck CheckFolder(const QStringList &paths, const ScanOptions &options,
                        const QList<RegisterEntry> *registerRows,
                        const std::function<void(qint64 number, const ScannedCar &car)> &each)
{
    FolderCheck result;
    // Without a cancel flag the check runs to its end. Relaxed loads are enough, since the flag is
    // not used to pass other data between threads.
    const auto cancelled = [&] { return options.cancel && options.cancel->load(std::memory_order_relaxed); };
    // Serves summarize alone, which just reads the register lookup, so all threads share it. It
    // has no places because nothing is added to it.
    ProblemFinder summarizer(0, registerRows);

    // The batches in the order they came; readers take the next car of the oldest batch not done.
    std::mutex mutex;
    std::condition_variable wake;
    // A deque, because push_back leaves references to its elements valid: threads hold pointers to
    // batches while the walk adds more.
    std::deque<CarBatch> batches;
    size_t nextBatch = 0;
    qsizetype nextCar = 0;
    bool walked = false;
    std::atomic<int> found{0};
    std::atomic<int> read{0};
    std::mutex errorsMutex;
    // A few cars at a time, so the threads do not queue for the lock at every car.
    constexpr qsizetype carsAtOnce = 4;
    // Takes the next cars to read, after those taken last (batch, car to end) were read.
    const auto take = [&](CarBatch *&batch, qsizetype &car, qsizetype &end) {
        std::unique_lock lock(mutex);
        // A batch read through needs its paths no more: the walk keeps its own.
        if (batch && (batch->done += end - car) == batch->size())
            batch->own = FolderCars();
        for (;;) {
            // Steps past batches whose cars are all handed out. It is a loop because a batch may
            // also be empty.
            while (nextBatch < batches.size() && nextCar >= batches[nextBatch].size()) {
                ++nextBatch;
                nextCar = 0;
            }
            if (cancelled())
                return false;
            if (nextBatch < batches.size()) {
                batch = &batches[nextBatch];
                car = nextCar;
                // Ten cars go out as 0 to 4, 4 to 8 and 8 to 10, the end not included. As nextCar
                // moves on under the lock, no car is handed out twice.
                end = std::min(batch->size(), car + carsAtOnce);
                nextCar = end;
                return true;
            }
            // An empty queue ends a thread only when the walk is over; until then another batch
            // may come.
            if (walked)
                return false;
            // The wait has a limit because setting the cancel flag notifies nobody: a waiting
            // thread looks again after about 20 ms. Each round tests everything afresh, so waking
            // for no reason does no harm.
            wake.wait_for(lock, std::chrono::milliseconds(20));
        }
    };
    std::unique_ptr<ThreadTeam> team;
    // The calling thread reads too; it reports the progress, now and then, between its cars.
    const auto work = [&](bool reports) {
        using Clock = std::chrono::steady_clock;
        constexpr auto every = std::chrono::milliseconds(50);
        Clock::time_point reported = Clock::now();
        int slow = 0;
        CarBatch *batch = nullptr;
        qsizetype first = 0;
        qsizetype end = 0;
        while (take(batch, first, end)) {
            // Cancelling leaves the rest of the slice with records at -1, which the collection at
            // the end passes over.
            for (qsizetype i = first; i < end && !cancelled(); ++i) {
                const PieceClock clock;
                Failures errors;
                const CarFiles files = batch->cars().car(batch->index(i));
                // Nothing may escape a reading thread: memory that runs out is this car's failure.
                try {
                    const ScannedCar car = ReadCarValues(files, options, errors);
                    if (!car.records.isEmpty()) {
                        // Written without a lock, as this car belongs to this thread alone. The
                        // callback below also runs on the reading threads, so each must allow
                        // calls at the same time.
                        batch->summaries[size_t(i)] = summarizer.summarize(car.name, car.records);
                        if (each)
                            each(batch->first + i, car);
                    }
                    batch->records[size_t(i)] = int(car.records.size());
                } catch (const std::bad_alloc &) {
                    // A summary may have been stored before the memory ran out, so it is cleared,
                    // and the car counts as read with no records.
                    batch->summaries[size_t(i)] = {};
                    batch->records[size_t(i)] = 0;
                    errors = {Failure{files.name, CauseOf(std::current_exception())}};
                }
                if (!errors.isEmpty()) {
                    // Unlike summaries and records, this vector grows as it is filled, and threads
                    // reading other cars of the same batch may append too.
                    std::lock_guard lock(errorsMutex);
                    batch->errors.emplace_back(i, std::move(errors));
                }
                ++read;
                team->took(clock, slow);
                // reports is true on the calling thread alone, and only when a progress function
                // was given, so progress is called from one thread and is not null here.
                if (reports && Clock::now() - reported >= every) {
                    options.progress({found.load(), read.load()});
                    reported = Clock::now();
                }
            }
        }
    };
    const auto add = [&](CarBatch &&batch) {
        batch.prepare();
        found += int(batch.size());
        {
            std::lock_guard lock(mutex);
            batches.push_back(std::move(batch));
        }
        wake.notify_all();
    };
    // Made before the walk queues its first batch, so team is set by the time a thread has a car
    // and calls took.
    team = std::make_unique<ThreadTeam>([&] { work(false); }, ThreadsFor(options.threads, MostReadThreads),
                                        TeamFiles::OwnTables);
    team->grow(FirstThreadsFor(options.threads, MostReadThreads));
    if (options.progress)
        options.progress({0, 0});

    std::vector<qint64> sameAs;
    const FolderWalk walk = WalkCarsAsFound(
        paths, options.cancel, options.threads,
        [&](FolderCars &&cars, qint64 first) {
            CarBatch batch;
            batch.own = std::move(cars);
            batch.first = first;
            add(std::move(batch));
        },
        sameAs);
    result.errors = walk.errors;
    // Where a walk's car is none handed out (a file reached twice), it is read as the walk has it.
    qint64 numbers = 0;
    // No lock is needed to go through the batches, as this thread is the one that adds them, and
    // neither first nor the stored count changes after that.
    for (const CarBatch &batch : batches)
        numbers = std::max(numbers, batch.first + batch.size());
    CarBatch again;
    // Points into walk.cars instead of copying, so walk must stay in place until the threads have
    // joined.
    again.other = &walk.cars;
    again.first = numbers;
    for (qsizetype c = 0; c < walk.cars.size(); ++c) {
        // A negative entry is a car with no counterpart among those handed out. It gets the next
        // number after the highest so far: with numbers at 10, two such cars become 10 and 11,
        // matching their positions in the extra batch.
        if (sameAs[size_t(c)] < 0) {
            sameAs[size_t(c)] = numbers + qint64(again.indexes.size());
            again.indexes.push_back(c);
        }
    }
    if (!again.indexes.empty())
        add(std::move(again));
    {
        std::lock_guard lock(mutex);
        // Set after the last batch is queued. Any earlier, threads that found the queue empty
        // could leave before the extra batch came.
        walked = true;
    }
    wake.notify_all();
    if (options.progress)
        options.progress({found.load(), read.load()});
    // The calling thread reads along until nothing is left to take, then join waits for the cars
    // the others still have in hand. After that the batches are used without locks.
    work(bool(options.progress));
    team->join();
#ifdef __GLIBC__
    // The reading threads' heaps keep what they freed; it goes back to the system before the
    // problems are made, where a large folder's check has its peak.
    malloc_trim(0);
#endif
    result.cancelled = walk.cancelled || cancelled();

    // The batches by the number of their first car, each car found by its number among them;
    // each batch's failures by its cars' indexes.
    std::vector<CarBatch *> byFirst;
    byFirst.reserve(batches.size());
    for (CarBatch &batch : batches) {
        byFirst.push_back(&batch);
        std::sort(batch.errors.begin(), batch.errors.end(),
                  [](const auto &a, const auto &b) { return a.first < b.first; });
    }
    std::sort(byFirst.begin(), byFirst.end(),
              [](const CarBatch *a, const CarBatch *b) { return a->first < b->first; });
    const auto carNumbered = [&byFirst](qint64 number) -> std::pair<CarBatch *, qsizetype> {
        // Finds the first batch that begins after number; the one before it is the candidate. With
        // batches of 5 cars from 0 and 3 cars from 5, number 6 is car 1 of the second, while 9
        // would be its car 4 and gives none.
        const auto after = std::upper_bound(byFirst.begin(), byFirst.end(), number,
                                            [](qint64 n, const CarBatch *b) { return n < b->first; });
        if (after == byFirst.begin())
            return {nullptr, 0};
        CarBatch *batch = *(after - 1);
        const qint64 i = number - batch->first;
        return i < batch->size() ? std::pair{batch, qsizetype(i)}
                                 : std::pair<CarBatch *, qsizetype>{nullptr, 0};
    };
    const auto errorsOf = [](const CarBatch &batch, qsizetype i) -> const Failures * {
        // The binary search relies on the sort of each batch's errors above. A null result means
        // the car had no failures.
        const auto at = std::lower_bound(batch.errors.begin(), batch.errors.end(), i,
                                         [](const auto &e, qsizetype index) { return e.first < index; });
        return at != batch.errors.end() && at->first == i ? &at->second : nullptr;
    };
    // Sized for all the walk's cars, an upper bound: cars that were not read or have no records
    // take no place, and the places left over at the end stay empty.
    ProblemFinder finder(walk.cars.size(), registerRows);
    std::vector<qsizetype> placeOf; // the walk's car at each place
    for (qsizetype c = 0; c < walk.cars.size(); ++c) {
        const auto [batch, i] = carNumbered(sameAs[size_t(c)]);
        const int records = batch ? batch->records[size_t(i)] : -1;
        if (records < 0)
            continue; // not read: the check was stopped
        // Taken before the test for records, so a car of which nothing could be read still reports
        // its failures, though it is not counted.
        if (const Failures *errors = errorsOf(*batch, i))
            result.errors += *errors;
        if (records == 0)
            continue;
        ++result.cars;
        result.records += records;
        result.order.push_back(sameAs[size_t(c)]);
        // A car's place is the number of cars added before it, and placeOf leads back to the walk.
        // If car 1 of 0, 1, 2 has no records, places 0 and 1 stand for cars 0 and 2.
        finder.add(qsizetype(placeOf.size()), std::move(batch->summaries[size_t(i)]));
        placeOf.push_back(c);
    }
    // What was read is in the finder now: the batches' copies of the walk go before the problems
    // are made.
    byFirst = {};
    batches.clear();
    // Names are looked up in walk.cars, which is still there, and by place, since place is the
    // index the finder was given.
    result.problems = finder.finish([&](qsizetype place) { return walk.cars.name(placeOf[size_t(place)]); });
    // A stable sort, so failures with equal paths stay in the order they were gathered: the walk's
    // own first, then those of reading the cars.
    std::stable_sort(result.errors.begin(), result.errors.end(),
                     [](const Failure &a, const Failure &b) { return PathLess(a.path, b.path); });
    if (options.progress)
        options.progress({found.load(), read.load()});
    return result;
}

FolderProblems FindProblems(const QList<ScannedCar> &cars, const QList<RegisterEntry> *registerRows)
{
    // Index and place are the same here, so names come straight from the list, and a car without
    // records just leaves its place empty.
    ProblemFinder finder(cars.size(), registerRows);
    for (qsizetype i = 0; i < cars.size(); ++i)
        finder.add(i, cars.at(i).name, cars.at(i).records);
    return finder.finish([&cars](qsizetype i) { return cars.at(i).name; });
}

} // namespace velocard
