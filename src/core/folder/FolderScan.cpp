#include "core/folder/FolderScan.h"

#include "core/CodePage.h"
#include "core/Language.h"
#include "core/ThreadBuffers.h"
#include "core/archive/ArchiveLayout.h"
#include "core/archive/ArchiveReader.h"
#include "core/folder/WorkThreads.h"
#include "core/io/FileError.h"
#include "core/io/MemoryImage.h"
#include "core/io/PathBytes.h"
#include "core/io/PositionalBytes.h"

#include <QByteArray>
#include <QScopeGuard>
#include <QtGlobal>
#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <exception>
#include <memory>
#include <mutex>
#include <new>
#include <optional>
#include <system_error>
#include <thread>
#include <utility>
#include <vector>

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
        // A car's first CarName is asked for before it is known which record comes first.
        return (index <= CarNameText &&
                (m_options->allNames || m_options->namesForSerials.contains(serialNumber()))) ||
               (index == CarNameText && m_options->firstCarName);
    }

  private:
    const ScanOptions *m_options;
};

// Bytes of a file read ahead in one piece: an archive's records lie close together, so one read
// brings all seven instead of one read each.
struct Span
{
    qint64 start = 0;
    QByteArray bytes;
    bool endsFile = false; // the file ends where the bytes do

    qint64 lastZero = -1; // where the span's last zero byte lies: every text before it ends

    void read(const PositionalBytes &file, qint64 from, qint64 to)
    {
        start = from;
        bytes.resize(qsizetype(to - from));
        const qint64 got = file.readSomeAt(from, bytes.data(), bytes.size());
        endsFile = got < bytes.size() || to >= file.size();
        bytes.truncate(qsizetype(got));
        for (qsizetype i = bytes.size(); i-- > 0;) {
            if (bytes.at(i) == 0) {
                lastZero = start + i;
                break;
            }
        }
    }
    bool holds(qint64 position, qint64 count) const
    {
        return position >= start && count >= 0 && position + count <= start + bytes.size();
    }
};

// A record read from the span where it lies inside it, without a copy; whatever lies outside is
// read from the file as PositionalRecordBytes reads it, so every answer and failure is the same.
class SpanRecordBytes : public RecordBytes
{
  public:
    SpanRecordBytes(const Span &span, const PositionalBytes &file, qint64 base)
        : m_span(span), m_file(file), m_base(base)
    {}
    void read(qint64 position, char *destination, qint64 count) override
    {
        if (!m_span.holds(position, count))
            return outside().read(position, destination, count);
        std::memcpy(destination, m_span.bytes.constData() + (position - m_span.start), size_t(count));
    }
    QByteArray text(qint64 position) override
    {
        if (const char *start = textAt(position))
            return QByteArray(start, qsizetype(std::strlen(start)));
        return outside().text(position);
    }
    void skipText(qint64 position) override
    {
        // A text that starts in front of a zero byte ends there or before: nothing to look for.
        if (m_span.holds(position, 1) && position <= m_span.lastZero)
            return;
        if (!textAt(position))
            outside().skipText(position);
    }

  private:
    // The text at position when its zero byte lies in the span; null when the span cannot tell.
    const char *textAt(qint64 position) const
    {
        if (!m_span.holds(position, 1))
            return nullptr;
        const char *start = m_span.bytes.constData() + (position - m_span.start);
        const size_t left = size_t(m_span.start + m_span.bytes.size() - position);
        if (std::memchr(start, 0, left))
            return start;
        if (m_span.endsFile)
            throw ImageReadError(); // no zero byte before the file's end
        return nullptr;
    }
    PositionalRecordBytes &outside()
    {
        if (!m_outside)
            m_outside.emplace(m_file, m_base);
        return *m_outside;
    }

    const Span &m_span;
    const PositionalBytes &m_file;
    qint64 m_base;
    std::optional<PositionalRecordBytes> m_outside;
};

// Reads the record at base, from the span where it lies there; take gets it where it can be read.
template <class Take>
bool ReadOne(const PositionalBytes &bytes, const Span *span, qint64 base, const ScanOptions *options,
             const Take &take)
{
    ScanRecord record(options);
    bool read = false;
    if (span && span->holds(base, 1)) {
        SpanRecordBytes recordBytes(*span, bytes, base);
        read = ReadRecord(recordBytes, base, record);
    } else {
        PositionalRecordBytes recordBytes(bytes, base);
        read = ReadRecord(recordBytes, base, record);
    }
    if (read)
        take(record);
    return read;
}

// Records nearer together than this are read in one span; a record's header, offset table and
// usual texts fit in RecordSpan bytes from its start.
constexpr qint64 MostSpanGap = 64 * 1024;
constexpr qint64 RecordSpan = 2048;

// take(language, path, record) for each record read; what cannot be read goes to errors.
// The values of the record at base as ValuesOf gives them after ReadRecord, taken straight from the
// span, where the span shows that ReadRecord would read it: its start lies in the span and every
// text begins in the span in front of a zero byte. False, with nothing taken, where it cannot tell.
bool QuickValues(const Span &span, qint64 base, const ScanOptions &options, bool first, RecordValues &values)
{
    if (!span.holds(base, TextAreaStart))
        return false;
    const char *bytes = span.bytes.constData();
    const RecordStart start = DecodeRecordStart(bytes + (base - span.start), base);
    for (const qint32 position : start.textPositions) {
        if (position < span.start || position > span.lastZero)
            return false;
    }
    values.setIdenty(QByteArray(start.identy.data(), start.identyLength));
    values.classe = qint8(ClampClassIndex(start.classe));
    values.copCar = start.copCar;
    values.serialNumber = quint16(ClampSerialNumber(start.serialNumber));
    for (int i = 0; i < RatingCount; ++i)
        values.ratings[size_t(i)] = quint8(ClampRating(start.ratings[size_t(i)]));
    const auto text = [&](int k) {
        const char *at = bytes + (start.textPositions[size_t(k)] - span.start);
        return DecodeText(QByteArrayView(at, qsizetype(std::strlen(at))));
    };
    if (options.allNames || options.namesForSerials.contains(values.serialNumber)) {
        values.setNames(text(CarNameText), text(ManufacturerText) + u' ' + text(ModelText));
    } else if (first && options.firstCarName) {
        values.setNames(text(CarNameText), QString());
    }
    return true;
}

// quick(language, path, span, offset) may take a record straight from the span and say so; what it
// leaves goes through ReadRecord.
template <class Take, class Quick>
void ReadArchive(const FoundFile &file, Failures &errors, const ScanOptions *options, const Take &take,
                 const Quick &quick)
{
    const FileBytes bytes(file.path);
    // The span's bytes in a buffer the thread keeps, as the archive's first bytes are.
    ThreadBuffers *const kept = CurrentThreadBuffers();
    Span span;
    if (kept)
        span.bytes.swap(kept->recordSpan);
    span.bytes.resize(0);
    const auto giveBack = qScopeGuard([&span, kept] {
        if (kept)
            span.bytes.swap(kept->recordSpan);
    });
    std::array<qint32, LanguageCount> offsets{};
    try {
        offsets = FindRecordOffsets(bytes);
    } catch (const ImageReadError &) {
        errors.append({file.path, bytes.size() < 16 ? u"too short to be an archive"_s
                                                    : u"the directory end lies outside the archive"_s});
        return;
    }
    qint64 first = -1;
    qint64 last = -1;
    for (const qint32 offset : offsets) {
        if (offset >= 1 && offset < bytes.size()) {
            first = first < 0 ? offset : std::min<qint64>(first, offset);
            last = std::max<qint64>(last, offset);
        }
    }
    if (first >= 0 && last - first <= MostSpanGap)
        span.read(bytes, first, std::min(bytes.size(), last + RecordSpan));
    bool any = false;
    for (int language = 0; language < LanguageCount; ++language) {
        const qint32 offset = offsets[size_t(language)];
        if (offset < 1)
            continue;
        any = true;
        if (quick(language, file.path, span, offset))
            continue;
        if (!ReadOne(bytes, &span, offset, options,
                     [&](CarRecord &record) { take(language, file.path, record); }))
            errors.append({file.path, u"the record \"%1\" cannot be read"_s.arg(EntryNameOf(language))});
    }
    if (!any && file.named)
        errors.append({file.path, u"no record \"fedata.\" entry in the archive"_s});
}

// Every record of the car's files, in the files' order, to take(language, path, record).
template <class Take, class Quick>
void ReadRecords(const CarFiles &car, Failures &errors, const ScanOptions *options, const Take &take,
                 const Quick &quick)
{
    for (const FoundFile &file : car.files) {
        try {
            if (file.archive) {
                ReadArchive(file, errors, options, take, quick);
                continue;
            }
            const FileBytes bytes(file.path);
            if (!ReadOne(bytes, nullptr, 0, options,
                         [&](CarRecord &record) { take(file.language, file.path, record); }))
                errors.append({file.path, u"the record cannot be read"_s});
        } catch (const FileError &error) {
            errors.append({file.path, CauseOf(error)});
        } catch (const std::bad_alloc &) {
            errors.append({file.path, u"not enough memory to read the file"_s});
        }
    }
}

} // namespace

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
        v.setNames(DecodeText(record.text(CarNameText)),
                   DecodeText(record.text(ManufacturerText)) + u' ' + DecodeText(record.text(ModelText)));
    }
    return v;
}

CarRead ReadCar(const CarFiles &car, const ScanOptions *options)
{
    CarRead read;
    read.records.reserve(car.archive ? LanguageCount : car.files.size());
    ReadRecords(
        car, read.errors, options,
        [&](int language, const QString &path, CarRecord &record) {
            read.records.append({language, path, std::move(record)});
        },
        [](int, const QString &, const Span &, qint64) { return false; });
    return read;
}

ScannedCar ReadCarValues(const CarFiles &car, const ScanOptions &options, Failures &errors)
{
    ScannedCar scanned{car.name, car.archive, {}};
    scanned.records.reserve(car.archive ? LanguageCount : car.files.size());
    Failures failed;
    ReadRecords(
        car, failed, &options,
        [&](int language, const QString &path, const CarRecord &record) {
            const bool names = options.allNames || options.namesForSerials.contains(record.serialNumber());
            RecordValues values = ValuesOf(record, language, path, names);
            if (!names && options.firstCarName && scanned.records.isEmpty())
                values.setNames(DecodeText(record.text(CarNameText)), QString());
            scanned.records.append(std::move(values));
        },
        [&](int language, const QString &path, const Span &span, qint64 base) {
            RecordValues values;
            if (!QuickValues(span, base, options, scanned.records.isEmpty(), values))
                return false;
            values.language = qint8(language);
            values.path = path;
            scanned.records.append(std::move(values));
            return true;
        });
    // The few cars with such a serial are read again, every name kept.
    const auto named = [&](const RecordValues &r) {
        return options.namesForSerials.contains(r.serialNumber);
    };
    if (options.wholeCarNames && !options.allNames &&
        std::any_of(scanned.records.cbegin(), scanned.records.cend(), named) &&
        !std::all_of(scanned.records.cbegin(), scanned.records.cend(), named)) {
        ScanOptions every = options;
        every.allNames = true;
        return ReadCarValues(car, every, errors);
    }
    errors += failed;
    return scanned;
}

RecordView ViewOf(const FullRecord &record, std::array<QByteArray, TextCount> &texts, QByteArray &identy)
{
    RecordView view;
    view.language = record.language;
    view.path = &record.path;
    identy = record.record.identy();
    view.identy = identy;
    view.classe = record.record.classe();
    view.copCar = record.record.copCar();
    view.serialNumber = record.record.serialNumber();
    for (int i = 0; i < RatingCount; ++i)
        view.ratings[size_t(i)] = record.record.rating(Rating(i));
    for (int k = 0; k < TextCount; ++k) {
        texts[size_t(k)] = record.record.text(k);
        view.texts[size_t(k)] = texts[size_t(k)];
    }
    return view;
}

Failures ReadCarViews(const CarFiles &car, const std::function<void(const RecordView &record)> &view)
{
    Failures errors;
    std::array<QByteArray, TextCount> texts;
    QByteArray identy;
    ReadRecords(
        car, errors, nullptr,
        [&](int language, const QString &path, CarRecord &record) {
            const FullRecord full{language, path, std::move(record)};
            view(ViewOf(full, texts, identy));
        },
        [&](int language, const QString &path, const Span &span, qint64 base) {
            // As QuickValues: the record's start and every text's beginning in the span, in front
            // of a zero byte, so that ReadRecord would read the same.
            if (!span.holds(base, TextAreaStart))
                return false;
            const char *bytes = span.bytes.constData();
            const RecordStart start = DecodeRecordStart(bytes + (base - span.start), base);
            for (const qint32 position : start.textPositions) {
                if (position < span.start || position > span.lastZero)
                    return false;
            }
            RecordView record;
            record.language = language;
            record.path = &path;
            record.identy = QByteArrayView(bytes + (base - span.start), start.identyLength);
            record.classe = ClampClassIndex(start.classe);
            record.copCar = start.copCar;
            record.serialNumber = ClampSerialNumber(start.serialNumber);
            for (int i = 0; i < RatingCount; ++i)
                record.ratings[size_t(i)] = ClampRating(start.ratings[size_t(i)]);
            for (int k = 0; k < TextCount; ++k) {
                const char *at = bytes + (start.textPositions[size_t(k)] - span.start);
                record.texts[size_t(k)] = QByteArrayView(at, qsizetype(std::strlen(at)));
            }
            view(record);
            return true;
        });
    return errors;
}

int ScanResult::recordCount() const
{
    int count = 0;
    for (const ScannedCar &car : cars)
        count += int(car.records.size());
    return count;
}

bool ReadCars(const FolderCars &cars, const ScanOptions &options, const CarWork &done)
{
    const qsizetype total = cars.size();
    std::atomic<qsizetype> next{0};
    std::atomic<qsizetype> read{0};
    std::mutex mutex;
    std::condition_variable finished;
    const auto cancelled = [&] { return options.cancel && options.cancel->load(std::memory_order_relaxed); };
    std::unique_ptr<ThreadTeam> team;
    const auto work = [&] {
        int slow = 0;
        for (qsizetype i = next++; i < total && !cancelled(); i = next++) {
            const PieceClock clock;
            done(i, cars.car(i));
            ++read;
            team->took(clock, slow);
        }
        std::lock_guard lock(mutex);
        finished.notify_all();
    };
    const auto report = [&] {
        if (options.progress)
            options.progress({int(total), int(read.load())});
    };
    report();

    // While reporting, the calling thread only reports, unless no other thread can start.
    const bool reporting = options.progress && total > 0;
    const int most = ThreadsFor(options.threads, total);
    const int first = FirstThreadsFor(options.threads, total);
    team = std::make_unique<ThreadTeam>(work, reporting ? most : most - 1, TeamFiles::OwnTables);
    const auto workHere = [&] {
        const ThreadBuffersScope buffers;
        work();
    };
    if (!reporting) {
        team->grow(first - 1);
        workHere();
    } else if (team->grow(first) == 0) {
        workHere();
    } else {
        std::unique_lock lock(mutex);
        while (read.load() < total && !cancelled()) {
            finished.wait_for(lock, std::chrono::milliseconds(50));
            report();
        }
    }
    team->join();
    report();
    return read.load() == total;
}

bool ReadCarsInOrder(
    const FolderCars &cars, const ScanOptions &options,
    const std::function<void(qsizetype index, const CarFiles &files, CarOutput &output)> &make,
    const std::function<bool(CarOutput &output)> &deliver)
{
    return ReadCarsInOrder(
        cars.size(), [&cars](qsizetype i) { return cars.car(i); }, options, make, deliver);
}

bool ReadCarsInOrder(
    qsizetype total, const std::function<CarFiles(qsizetype index)> &carAt, const ScanOptions &options,
    const std::function<void(qsizetype index, const CarFiles &files, CarOutput &output)> &make,
    const std::function<bool(CarOutput &output)> &deliver)
{
    const int threads = ThreadsFor(options.threads, total);
    const auto cancelled = [&] { return options.cancel && options.cancel->load(std::memory_order_relaxed); };
    std::unique_ptr<ThreadTeam> team;
    const auto produce = [&](qsizetype i, QByteArray bytes) {
        const CarFiles files = carAt(i);
        CarOutput output{std::move(bytes), {}};
        try {
            make(i, files, output);
        } catch (...) {
            return CarOutput{{}, {{files.name, velocard::CauseOf(std::current_exception())}}};
        }
        return output;
    };
    using Clock = std::chrono::steady_clock;
    Clock::time_point reported = Clock::now();
    qsizetype delivered = 0;
    const auto report = [&](bool now) {
        if (!options.progress || (!now && Clock::now() - reported < std::chrono::milliseconds(50)))
            return;
        reported = Clock::now();
        options.progress({int(total), int(delivered)});
    };
    report(true);

    // A ring of the cars read ahead: a thread takes the next car once it fits in the ring.
    struct Slot
    {
        CarOutput output;
        bool ready = false;
    };
    const qsizetype ahead = std::clamp<qsizetype>(qsizetype(threads) * 16, 1, std::max<qsizetype>(1, total));
    std::vector<Slot> ring(size_t(std::max<qsizetype>(256, ahead)));
    const qsizetype ringSize = qsizetype(ring.size());
    std::mutex mutex;
    std::condition_variable ready;
    std::condition_variable room;
    std::atomic<qsizetype> next{0};
    std::atomic<bool> stop{false};
    qsizetype taken = 0; // delivered, as the reading threads see it (under the mutex)
    // The bytes of cars written are handed back to the reading threads: memory given back to the
    // system and asked for again would make the threads queue for the process's address space.
    std::vector<QByteArray> spares;
    const auto stopped = [&] { return stop.load() || cancelled(); };
    const auto work = [&] {
        int slow = 0;
        for (;;) {
            const qsizetype i = next++;
            if (i >= total)
                return;
            QByteArray spare;
            {
                std::unique_lock lock(mutex);
                while (i >= taken + ringSize && !stopped())
                    room.wait_for(lock, std::chrono::milliseconds(20));
                if (!spares.empty()) {
                    spare = std::move(spares.back());
                    spares.pop_back();
                }
            }
            if (stopped())
                return;
            const PieceClock clock;
            CarOutput output = produce(i, std::move(spare));
            team->took(clock, slow);
            bool awaited = false;
            {
                std::lock_guard lock(mutex);
                Slot &slot = ring[size_t(i % ringSize)];
                slot.output = std::move(output);
                slot.ready = true;
                awaited = i == taken; // the car the calling thread waits for
            }
            if (awaited)
                ready.notify_one();
        }
    };

    team = std::make_unique<ThreadTeam>(work, threads, TeamFiles::OwnTables);
    // However the delivering ends (a store that fails throws through it), the reading threads stop
    // and are joined before this returns.
    struct Stopping
    {
        std::atomic<bool> &stop;
        std::condition_variable &room;
        ThreadTeam &team;
        ~Stopping()
        {
            stop = true;
            room.notify_all();
            team.join();
        }
    } stopping{stop, room, *team};
    const bool alone = total > 0 && team->grow(FirstThreadsFor(options.threads, total)) == 0;
    bool whole = true;
    std::vector<CarOutput> batch;
    while (whole && delivered < total) {
        batch.clear();
        if (alone) {
            // No thread could start: this one reads as well.
            if (cancelled()) {
                whole = false;
                break;
            }
            batch.push_back(produce(delivered, {}));
        } else {
            // Every car ready from the next one on is taken at once, and the threads waiting for
            // room are woken once for all of them.
            std::unique_lock lock(mutex);
            while (!ring[size_t(delivered % ringSize)].ready && !cancelled())
                ready.wait_for(lock, std::chrono::milliseconds(50));
            for (qsizetype i = delivered; i < total; ++i) {
                Slot &slot = ring[size_t(i % ringSize)];
                if (!slot.ready)
                    break;
                batch.push_back(std::move(slot.output));
                slot = Slot();
            }
            if (batch.empty()) {
                whole = false;
                break;
            }
            taken = delivered + qsizetype(batch.size());
            lock.unlock();
            room.notify_all();
        }
        for (CarOutput &output : batch) {
            ++delivered;
            if (!deliver(output)) {
                whole = false;
                break;
            }
        }
        if (!alone) {
            std::lock_guard lock(mutex);
            for (CarOutput &output : batch) {
                if (output.bytes.capacity() > 0 && spares.size() < size_t(ringSize)) {
                    output.bytes.resize(0);
                    spares.push_back(std::move(output.bytes));
                }
            }
        }
        report(false);
    }
    stop = true;
    room.notify_all();
    team->join();
    report(true);
    return whole && delivered == total;
}

ScanResult ScanFolder(const QStringList &paths, const ScanOptions &options)
{
    ScanResult result;
    FolderWalk walk = WalkCars(paths, options.cancel, options.threads);
    result.errors = std::move(walk.errors);
    if (walk.cancelled) {
        if (options.progress)
            options.progress({0, 0});
        result.cancelled = true;
        return result;
    }

    // Each car's values land in its own slot, so the order stays.
    struct Slot
    {
        ScannedCar car;
        Failures errors;
    };
    std::vector<Slot> results(size_t(walk.cars.size()));
    const bool whole = ReadCars(walk.cars, options, [&](qsizetype i, const CarFiles &files) {
        Slot &slot = results[size_t(i)];
        // Nothing may escape a worker: memory that runs out is this car's read failure.
        try {
            slot.car = ReadCarValues(files, options, slot.errors);
        } catch (const std::bad_alloc &) {
            slot.car.records.clear();
            slot.errors = {Failure{files.name, CauseOf(std::current_exception())}};
        }
    });
    result.cancelled = !whole;

    for (Slot &slot : results) {
        if (!slot.car.records.isEmpty())
            result.cars.append(std::move(slot.car));
        result.errors += slot.errors;
    }
    std::stable_sort(result.errors.begin(), result.errors.end(),
                     [](const Failure &a, const Failure &b) { return PathLess(a.path, b.path); });
    return result;
}

} // namespace velocard
