// Archive open and save against plain whole-file I/O, peak memory of an open, and the record codec.
//
//   velocard_bench [--check] [benchmark flags]
//
// --check makes the run fail when an open or a save costs more than 1.2 times its baseline, or
// when an open needs more memory than the archive's size plus 16 MiB. The archives are generated
// in a temporary folder under $TMPDIR (about 1.5 GiB) and removed afterwards; TMPDIR=/dev/shm
// takes the disk out of the store figures.

#include "RecordFixtures.h"

#include "core/archive/Archive.h"
#include "core/io/FileStore.h"
#include "core/io/MemoryImage.h"
#include "core/record/CarRecord.h"
#include "core/record/RecordCodec.h"

#include <QCoreApplication>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <map>
#include <string>
#include <unistd.h>
#include <vector>

using namespace velocard;
using namespace Qt::Literals::StringLiterals;

namespace {

// Generates six archives, three sizes each with and without a usable directory, then times loading
// and saving them beside plain file reads and writes. The custom reporter gathers the fastest
// seconds per iteration under each benchmark's name, and main rebuilds those names from the
// archive labels to pair a measurement with its baseline, so registration and lookup must spell
// them alike. Peak memory comes from starting this same program again with --peak-open, because
// the parent's own buffers and benchmark runs would hide the cost of one open.
constexpr double RatioLimit = 1.2;
constexpr qint64 MiB = 1024 * 1024;
constexpr qint64 MemoryAllowance = 16 * MiB;

struct ArchiveFile
{
    QString path;
    qint64 size;
    bool wholeSearch; // directory end 0: the search covers the whole archive
    // Part of every benchmark name of this archive and of the keys main looks up, such as
    // "64MiB/D=0".
    std::string label;
};

QByteArray RecordBytes(const QByteArray &tag)
{
    fixtures::HeaderValues v;
    v.identity = "BNCH";
    return fixtures::Record(fixtures::HeaderWithForeignFixedBytes(v), fixtures::SampleTexts(tag));
}

// An archive of exactly size bytes: a large model file first, the records behind it. With a
// directory end of 0 the English record's name is not in the directory but near the archive's end,
// so the search runs over nearly all of it.
QByteArray MakeArchive(qint64 size, bool wholeSearch, const QByteArray &filler)
{
    // Only the model file's length depends on big, so the archive grows byte for byte with it.
    auto entries = [&](qint64 big) {
        QList<fixtures::Entry> list;
        list.append({"body.mesh", filler.left(big)});
        if (wholeSearch) {
            // The name stands behind two four-byte fields, offset and length, as in a directory
            // entry. The offset is filled in once the archive is laid out.
            QByteArray notes = fixtures::BigEndian(0) + fixtures::BigEndian(0) + "fedata.eng" + '\0';
            list.append({"notes.bin", notes + RecordBytes("eng")});
        } else {
            list.append({"fedata.eng", RecordBytes("eng")});
            list.append({"fedata.ger", RecordBytes("ger")});
        }
        list.append({"paint.pic", fixtures::Filler(4096, 5)});
        return list;
    };
    // Building once with an empty model file gives the size of everything else; the second build
    // fills the rest. The filler must hold at least size - overhead bytes, or the archive comes
    // out short.
    const qint64 overhead = fixtures::BuildArchive(entries(0)).bytes.size();
    fixtures::Archive a = fixtures::BuildArchive(entries(size - overhead));
    if (wholeSearch) {
        // Byte 12 of the header holds the directory end.
        fixtures::PutBigEndian(a.bytes, 12, 0);
        // The record follows the two fields (8 bytes), the ten-letter name and its zero byte: 8 +
        // 10 + 1 = 19. With notes.bin's data at 1000, the offset field gets 1019.
        fixtures::PutBigEndian(a.bytes, a.dataOffsets[1], quint32(a.dataOffsets[1] + 19));
    }
    return a.bytes;
}

// The key includes its colon. The value is turned from kB into bytes, so 1234 kB gives 1263616; -1
// means that no line starts with the key.
qint64 StatusValue(const char *key)
{
    std::ifstream status("/proc/self/status");
    std::string line;
    const size_t n = std::strlen(key);
    while (std::getline(status, line)) {
        if (line.compare(0, n, key) == 0)
            return std::stoll(line.substr(n + 1)) * 1024; // "VmHWM:   1234 kB"
    }
    return -1;
}

// Runs in a fresh process: the resident size before an open, and the peak after it.
int PeakOpen(const char *path)
{
    {
        // The inner scope closes the stream, which flushes the write before the first reading is
        // taken.
        std::ofstream reset("/proc/self/clear_refs");
        reset << "5"; // peak resident size := current resident size
    }
    const qint64 before = StatusValue("VmRSS:");
    const qint64 startPeak = StatusValue("VmHWM:");
    CarRecord record;
    const bool ok = LoadViv(QString::fromLocal8Bit(path), u"eng"_s, record);
    const qint64 peak = StatusValue("VmHWM:");
    // The parent picks the first and third numbers by position, so their order must stay.
    std::printf("%lld %lld %lld %d\n", static_cast<long long>(before), static_cast<long long>(startPeak),
                static_cast<long long>(peak), ok ? 1 : 0);
    return ok ? 0 : 1;
}

// Prints every repetition (the spread shows the noise), and keeps each benchmark's fastest one:
// the ratios compare the fastest runs, which noise can only slow down.
class CollectingReporter : public benchmark::ConsoleReporter
{
  public:
    // Colour and aligned columns are for a terminal; output sent to a file or pipe stays plain.
    CollectingReporter() : ConsoleReporter(isatty(fileno(stdout)) ? OO_Defaults : OO_None) {}

    std::map<std::string, double> fastest; // seconds per iteration

    void ReportRuns(const std::vector<Run> &runs) override
    {
        std::vector<Run> shown;
        for (const Run &run : runs) {
            // Means, medians and deviations arrive as runs too, and would spoil the minimum.
            if (run.run_type != Run::RT_Iteration)
                continue;
            shown.push_back(run);
            // A failed run is still printed but gives no time; zero iterations would also divide
            // by zero below.
            if (run.error_occurred || run.iterations == 0)
                continue;
            // The accumulated time covers the whole repetition: 0.3 s over 6 iterations is 0.05 s
            // each.
            const double seconds = run.real_accumulated_time / double(run.iterations);
            // The function name is the one given at registration, without the suffixes the library
            // adds for minimum time and repetitions.
            auto [it, inserted] = fastest.emplace(run.run_name.function_name, seconds);
            if (!inserted)
                it->second = std::min(it->second, seconds);
        }
        if (!shown.empty())
            ConsoleReporter::ReportRuns(shown);
    }
};

// Only registers; the bodies run later, from main, and so capture their values by copy. The two
// loads are registered ahead of the benchmarks that write to the same file.
void RegisterArchiveBenchmarks(const ArchiveFile &file)
{
    const QString path = file.path;
    const std::string suffix = "/" + file.label;
    // Wall-clock time is used because file I/O waits without using the CPU. Every repetition has
    // to reach the reporter, which picks the fastest of the three.
    auto tune = [](benchmark::internal::Benchmark *b) {
        b->Unit(benchmark::kMillisecond)
            ->UseRealTime()
            ->MinTime(0.2)
            ->Repetitions(3)
            ->ReportAggregatesOnly(false);
    };

    tune(benchmark::RegisterBenchmark(("LoadFile" + suffix).c_str(), [path](benchmark::State &state) {
        for (auto _ : state) {
            QByteArray bytes = LoadFile(path);
            // Using the pointer keeps the compiler from dropping a load whose result is otherwise
            // unused.
            benchmark::DoNotOptimize(bytes.constData());
        }
        state.SetBytesProcessed(state.iterations() * QFile(path).size());
    }));
    tune(benchmark::RegisterBenchmark(("LoadViv" + suffix).c_str(), [path](benchmark::State &state) {
        for (auto _ : state) {
            CarRecord record;
            if (!LoadViv(path, u"eng"_s, record)) {
                // This marks the run as failed, which keeps its time out of the reporter's map;
                // the loop must be left afterwards.
                state.SkipWithError("LoadViv failed");
                break;
            }
            benchmark::DoNotOptimize(record.serialNumber());
        }
        state.SetBytesProcessed(state.iterations() * QFile(path).size());
    }));

    CarRecord edited;
    edited.setSerialNumber(4242);
    edited.setIdenty("BNCH");
    tune(benchmark::RegisterBenchmark(("LoadFile+StoreFile" + suffix).c_str(),
                                      [path](benchmark::State &state) {
                                          // The baseline of a save: the whole file read, then the
                                          // same bytes stored again.
                                          for (auto _ : state)
                                              StoreFile(path, LoadFile(path));
                                          state.SetBytesProcessed(state.iterations() * QFile(path).size());
                                      }));
    tune(benchmark::RegisterBenchmark(("SaveViv" + suffix).c_str(), [path, edited](benchmark::State &state) {
        for (auto _ : state) {
            if (!SaveViv(path, u"eng"_s, edited)) {
                state.SkipWithError("SaveViv failed");
                break;
            }
        }
        state.SetBytesProcessed(state.iterations() * QFile(path).size());
    }));
}

void RegisterCodecBenchmarks()
{
    const QByteArray bytes = RecordBytes("codec");
    benchmark::RegisterBenchmark("ReadRecord", [bytes](benchmark::State &state) {
        // Built outside the loop, so that only the decoding is timed.
        MemoryImage image(bytes);
        for (auto _ : state) {
            CarRecord record;
            benchmark::DoNotOptimize(ReadRecord(image, 0, record));
        }
        state.SetItemsProcessed(state.iterations());
    });

    // Decoded once here, so that both write benchmarks encode a fully populated record, each from
    // its own copy.
    MemoryImage image(bytes);
    CarRecord record;
    ReadRecord(image, 0, record);
    benchmark::RegisterBenchmark("WriteRecord/whole", [record](benchmark::State &state) {
        for (auto _ : state) {
            // A new, empty image each time, so growing it to a whole record is part of the cost.
            MemoryImage out;
            WriteRecord(out, 0, record, WriteMode::WholeRecord);
            benchmark::DoNotOptimize(out.bytes().constData());
        }
        state.SetItemsProcessed(state.iterations());
    });
    benchmark::RegisterBenchmark("WriteRecord/header", [record, bytes](benchmark::State &state) {
        // The image starts with a complete record and is reused, as a header-only write goes over
        // an existing one.
        MemoryImage out(bytes);
        for (auto _ : state) {
            WriteRecord(out, 0, record, WriteMode::HeaderOnly);
            benchmark::DoNotOptimize(out.bytes().constData());
        }
        state.SetItemsProcessed(state.iterations());
    });
}

std::string SizeLabel(qint64 size)
{
    return std::to_string(size / MiB) + " MiB";
}

std::string DirectoryLabel(bool wholeSearch)
{
    return wholeSearch ? "D = 0" : "D small";
}

} // namespace

int main(int argc, char **argv)
{
    // Handled before the benchmark library and Qt are set up, so the child does little besides the
    // measured open.
    if (argc == 3 && std::strcmp(argv[1], "--peak-open") == 0)
        return PeakOpen(argv[2]);

    bool check = false;
    std::vector<char *> args;
    for (int i = 0; i < argc; ++i) {
        // Taken out of the arguments here, since the benchmark library would reject it as unknown.
        if (std::strcmp(argv[i], "--check") == 0)
            check = true;
        else
            args.push_back(argv[i]);
    }
    int benchArgc = int(args.size());
    // Removes the flags it knows and lowers the count; whatever remains is reported as an error,
    // with exit status 2.
    benchmark::Initialize(&benchArgc, args.data());
    if (benchmark::ReportUnrecognizedArguments(benchArgc, args.data()))
        return 2;
    QCoreApplication app(argc, argv);

    QTemporaryDir dir;
    if (!dir.isValid()) {
        std::fprintf(stderr, "cannot create a temporary folder: %s\n", qPrintable(dir.errorString()));
        return 2;
    }

    std::vector<ArchiveFile> files;
    {
        std::fprintf(stderr, "generating archives in %s\n", qPrintable(dir.path()));
        // One buffer as long as the largest archive serves all sizes, and the enclosing scope
        // frees it before any benchmark runs.
        const QByteArray filler = fixtures::Filler(256 * MiB, 17);
        for (qint64 size : {1 * MiB, 64 * MiB, 256 * MiB}) {
            for (bool wholeSearch : {false, true}) {
                ArchiveFile f{dir.filePath(u"car-%1-%2.viv"_s.arg(size / MiB).arg(wholeSearch ? 0 : 1)), size,
                              wholeSearch,
                              std::to_string(size / MiB) + "MiB/" + (wholeSearch ? "D=0" : "D=small")};
                const QByteArray bytes = MakeArchive(size, wholeSearch, filler);
                // The size check catches a filler that is too short or an overhead that changed
                // between the two builds.
                if (bytes.size() != size || !fixtures::WriteFile(f.path, bytes)) {
                    std::fprintf(stderr, "cannot write %s\n", qPrintable(f.path));
                    return 2;
                }
                files.push_back(f);
            }
        }
    }

    for (const ArchiveFile &f : files)
        RegisterArchiveBenchmarks(f);
    RegisterCodecBenchmarks();

    CollectingReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();

    bool failed = false;
    std::printf("\n");
    for (const char *op : {"LoadViv", "SaveViv"}) {
        const std::string baseline = std::strcmp(op, "LoadViv") == 0 ? "LoadFile" : "LoadFile+StoreFile";
        for (const ArchiveFile &f : files) {
            const auto measured = reporter.fastest.find(op + ("/" + f.label));
            const auto base = reporter.fastest.find(baseline + "/" + f.label);
            // A benchmark filter can leave out either side, and then there is no ratio to form.
            if (measured == reporter.fastest.end() || base == reporter.fastest.end())
                continue;
            // With a baseline of 50 ms, a load of 55 ms gives 1.10 and passes, while 65 ms gives
            // 1.30 and is over.
            const double ratio = measured->second / base->second;
            const bool over = ratio > RatioLimit;
            // Collected instead of returned at once, so that all the figures are printed before
            // the verdict.
            failed |= over;
            std::printf("ratio %s/%s at %s, %s: %.3f (%.2f ms / %.2f ms)%s\n", op, baseline.c_str(),
                        SizeLabel(f.size).c_str(), DirectoryLabel(f.wholeSearch).c_str(), ratio,
                        measured->second * 1e3, base->second * 1e3, over ? "  OVER 1.2" : "");
        }
    }

    for (const ArchiveFile &f : files) {
        if (f.size != 256 * MiB)
            continue;
        QProcess child;
        child.start(QCoreApplication::applicationFilePath(), {u"--peak-open"_s, f.path});
        // A child that cannot start, runs past two minutes, crashes or fails to open the archive
        // counts as a missed target.
        if (!child.waitForFinished(120000) || child.exitStatus() != QProcess::NormalExit ||
            child.exitCode() != 0) {
            std::printf("peak memory of LoadViv at %s, %s: measurement failed\n", SizeLabel(f.size).c_str(),
                        DirectoryLabel(f.wholeSearch).c_str());
            failed = true;
            continue;
        }
        const QList<QByteArray> fields = child.readAllStandardOutput().simplified().split(' ');
        const qint64 before = fields.value(0).toLongLong();
        const qint64 peak = fields.value(2).toLongLong();
        const qint64 used = peak - before;
        // For 256 MiB the limit is 272 MiB: from 10 MiB resident, a peak of 280 MiB uses 270 and
        // passes, and one of 285 MiB uses 275 and is over.
        const bool over = used > f.size + MemoryAllowance;
        failed |= over;
        std::printf("peak memory of LoadViv at %s, %s: %.1f MiB above the %.1f MiB resident before "
                    "(peak %.1f MiB; limit %.1f MiB)%s\n",
                    SizeLabel(f.size).c_str(), DirectoryLabel(f.wholeSearch).c_str(), double(used) / MiB,
                    double(before) / MiB, double(peak) / MiB, double(f.size + MemoryAllowance) / MiB,
                    over ? "  OVER" : "");
    }

    // Without --check a missed target only shows in the output, and the exit status stays 0.
    if (check && failed) {
        std::printf("\nbenchmark targets missed\n");
        return 1;
    }
    return 0;
}
