// The folder engine and the positional reader against plain POSIX reads of the same bytes, run
// interleaved (A B A B ...) in one process; medians and the spread of the per-round ratios.
//
//   velocard_folder_bench [--check] [--archives N] [--rounds N] [--keep]
//
// Targets (--check fails the run when one is missed):
//   check of N (10,000) sparse 1 MiB archives, cache warm: at most 2x the floor, which reads each
//     archive's directory and its seven records' headers and texts with pread, one file after
//     another; and at most 32 MiB peak memory for velocard-cli check;
//   show of a record in a 1 GiB sparse archive: at most 1.2x show in a 1 MiB archive, and the peak
//     memory of velocard-cli show within 8 MiB of show on a small record file;
//   directory end 0 (the whole file searched): at most 1.1x a chunked sequential read of the file.

#include "RecordFixtures.h"

#include "BenchStats.h"
#include "core/Language.h"
#include "core/archive/Archive.h"
#include "core/folder/FolderCheck.h"
#include "core/folder/FolderScan.h"
#include "core/record/CarRecord.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <functional>
#include <string>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

using namespace velocard;
using namespace Qt::Literals::StringLiterals;

namespace {

constexpr qint64 MiB = 1024 * 1024;
constexpr qint64 ChunkSize = 1024 * 1024;

double Seconds(const std::function<void()> &f)
{
    const auto start = std::chrono::steady_clock::now();
    f();
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

struct Comparison
{
    std::string name;
    std::vector<double> measured;
    std::vector<double> baseline;
};

// Interleaved rounds after one warm-up of each.
Comparison Compare(const std::string &name, int rounds, const std::function<void()> &measured,
                   const std::function<void()> &baseline)
{
    Comparison c{name, {}, {}};
    measured();
    baseline();
    for (int r = 0; r < rounds; ++r) {
        c.baseline.push_back(Seconds(baseline));
        c.measured.push_back(Seconds(measured));
    }
    return c;
}

bool Report(const Comparison &c, double limit, const char *unit, double scale)
{
    std::vector<double> ratios;
    for (size_t i = 0; i < c.measured.size(); ++i)
        ratios.push_back(c.measured[i] / c.baseline[i]);
    std::sort(ratios.begin(), ratios.end());
    const double ratio = Median(c.measured) / Median(c.baseline);
    const bool over = ratio > limit;
    std::printf("%s: %.3f (median %.2f %s against %.2f %s; per-round ratios %.3f..%.3f; limit %.2f)%s\n",
                c.name.c_str(), ratio, Median(c.measured) * scale, unit, Median(c.baseline) * scale, unit,
                ratios.front(), ratios.back(), limit, over ? "  OVER" : "");
    return !over;
}

// The record of one language of archive i.
QByteArray LanguageRecord(int i, int language)
{
    fixtures::HeaderValues v;
    v.identity = QByteArray::number(i % 10000).rightJustified(4, '0');
    v.serial = quint16(100 + i % 60000);
    v.foreignSeed = quint8(language);
    QList<QByteArray> texts =
        fixtures::SampleTexts(QByteArray(LanguageCodes[size_t(language)].data(), 3) + " car");
    texts[2] = "Bench car " + QByteArray::number(i);
    return fixtures::Record(fixtures::Header(v), texts);
}

// A car archive of exactly size bytes whose model file is a hole: the directory, a big model, the
// seven records and a texture; the file is sparse where the model lies.
bool WriteSparseArchive(const QString &path, int i, qint64 size)
{
    QList<fixtures::Entry> entries;
    entries.append(fixtures::Entry{"body.mesh", QByteArray()});
    for (int l = 0; l < LanguageCount; ++l)
        entries.append(fixtures::Entry{"fedata." + QByteArray(LanguageCodes[size_t(l)].data(), 3),
                                       LanguageRecord(i, l)});
    entries.append(fixtures::Entry{"paint.pic", fixtures::Filler(2048, quint32(i + 1))});
    qint64 rest = 0;
    for (const fixtures::Entry &e : entries)
        rest += e.data.size();
    const qint64 directory = fixtures::BuildArchive(entries).directoryEnd;
    const qint64 model = size - directory - rest;
    // Built with a placeholder model, then moved behind the hole.
    entries[0].data = QByteArray(16, '\0');
    fixtures::Archive a = fixtures::BuildArchive(entries);
    const qint64 shift = model - 16;
    for (int e = 1; e < entries.size(); ++e)
        fixtures::PutBigEndian(a.bytes, a.nameIndexes[e] - 8, quint32(a.dataOffsets[e] + shift));
    fixtures::PutBigEndian(a.bytes, a.nameIndexes[0] - 4, quint32(model));
    fixtures::PutBigEndian(a.bytes, 4, quint32(size));
    const int fd = ::open(QFile::encodeName(path).constData(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (fd < 0)
        return false;
    const qint64 tail = a.bytes.size() - a.dataOffsets[1];
    bool ok = ::ftruncate(fd, off_t(size)) == 0 &&
              ::pwrite(fd, a.bytes.constData(), size_t(directory), 0) == directory &&
              ::pwrite(fd, a.bytes.constData() + a.dataOffsets[1], size_t(tail),
                       off_t(a.dataOffsets[1] + shift)) == tail;
    ok = ::close(fd) == 0 && ok;
    return ok;
}

qint32 Be(const char *p)
{
    return qint32((quint32(quint8(p[0])) << 24) | (quint32(quint8(p[1])) << 16) |
                  (quint32(quint8(p[2])) << 8) | quint32(quint8(p[3])));
}

// The floor: each archive's directory and its records' headers and texts, by pread, knowing the
// layout (entry sizes from the directory).
qint64 FloorRead(const std::vector<std::string> &paths)
{
    qint64 sum = 0;
    std::vector<char> buffer(64 * 1024);
    for (const std::string &path : paths) {
        const int fd = ::open(path.c_str(), O_RDONLY);
        if (fd < 0)
            continue;
        char head[16];
        if (::pread(fd, head, 16, 0) == 16) {
            const qint32 end = Be(head + 12);
            std::vector<char> directory(size_t(std::max(end, 16)));
            if (::pread(fd, directory.data(), directory.size(), 0) == qint64(directory.size())) {
                for (size_t at = 16; at + 8 < directory.size();) {
                    const qint32 offset = Be(&directory[at]);
                    const qint32 length = Be(&directory[at + 4]);
                    const char *name = &directory[at + 8];
                    const size_t nameLength = strnlen(name, directory.size() - at - 8);
                    if (nameLength == 10 && std::memcmp(name, "fedata.", 7) == 0 &&
                        length <= qint32(buffer.size()))
                        sum += ::pread(fd, buffer.data(), size_t(length), offset) + buffer[24];
                    at += 8 + nameLength + 1;
                }
            }
        }
        ::close(fd);
    }
    return sum;
}

// Runs the program to its end and gives its peak resident memory in bytes. Called in a process
// of its own (--peak-of): a child forked from the benchmark itself would count the benchmark's
// pages as its own until its exec.
qint64 PeakOf(const std::vector<char *> &argv, int &status)
{
    const pid_t pid = ::fork();
    if (pid == 0) {
        const int null = ::open("/dev/null", O_WRONLY);
        ::dup2(null, 1);
        ::dup2(null, 2);
        ::execv(argv[0], argv.data());
        ::_exit(127);
    }
    int raw = 0;
    rusage usage{};
    if (pid < 0 || ::wait4(pid, &raw, 0, &usage) < 0)
        return -1;
    status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
    return qint64(usage.ru_maxrss) * 1024;
}

qint64 PeakOfChild(const QString &program, const QStringList &arguments, int &status)
{
    QProcess helper;
    helper.start(QCoreApplication::applicationFilePath(), QStringList{u"--peak-of"_s, program} + arguments);
    if (!helper.waitForFinished(600000) || helper.exitStatus() != QProcess::NormalExit)
        return -1;
    const QList<QByteArray> fields = helper.readAllStandardOutput().simplified().split(' ');
    status = fields.value(1).toInt();
    return fields.value(0).toLongLong();
}

double MedianPeak(const QString &program, const QStringList &arguments, int &status)
{
    std::vector<double> peaks;
    for (int i = 0; i < 5; ++i)
        peaks.push_back(double(PeakOfChild(program, arguments, status)));
    return Median(peaks);
}

} // namespace

int main(int argc, char **argv)
{
    if (argc >= 3 && std::strcmp(argv[1], "--peak-of") == 0) {
        int status = -1;
        const qint64 peak = PeakOf(std::vector<char *>(argv + 2, argv + argc + 1), status);
        std::printf("%lld %d\n", static_cast<long long>(peak), status);
        return peak < 0 ? 1 : 0;
    }
    QCoreApplication app(argc, argv);
    bool check = false;
    int archives = 10000;
    int rounds = 7;
    bool keep = false; // leaves the generated files for a profiler
    QString cli = QStringLiteral(VELOCARD_CLI_PATH);
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--check") == 0)
            check = true;
        else if (std::strcmp(argv[i], "--archives") == 0 && i + 1 < argc)
            archives = std::atoi(argv[++i]);
        else if (std::strcmp(argv[i], "--rounds") == 0 && i + 1 < argc)
            rounds = std::atoi(argv[++i]);
        else if (std::strcmp(argv[i], "--keep") == 0)
            keep = true;
    }

    QTemporaryDir dir;
    if (!dir.isValid())
        return 2;
    dir.setAutoRemove(!keep);
    std::fprintf(stderr, "generating %d sparse archives of 1 MiB in %s\n", archives, qPrintable(dir.path()));
    std::vector<std::string> paths;
    const QString cars = dir.filePath(u"cars"_s);
    for (int i = 0; i < archives; ++i) {
        const QString folder = cars + u"/%1"_s.arg(i / 100, 3, 10, QChar(u'0'));
        if (i % 100 == 0)
            QDir().mkpath(folder);
        const QString path = folder + u"/car%1.viv"_s.arg(i, 5, 10, QChar(u'0'));
        if (!WriteSparseArchive(path, i, MiB)) {
            std::fprintf(stderr, "cannot write %s\n", qPrintable(path));
            return 2;
        }
        paths.push_back(QFile::encodeName(path).toStdString());
    }
    bool met = true;

    const QList<RegisterEntry> &rows = PreloadedCars();
    int cars_found = 0;
    const Comparison scan = Compare(
        "check of " + std::to_string(archives) + " archives / floor", rounds,
        [&] {
            ScanOptions options;
            options.namesForSerials = RegisteredSerials(rows);
            const ScanResult result = ScanFolder({cars}, options);
            const FolderProblems problems = FindProblems(result.cars, &rows);
            cars_found = int(result.cars.size()) + int(problems.count() > 1000000);
        },
        [&] {
            volatile qint64 sum = FloorRead(paths);
            (void)sum;
        });
    if (cars_found != archives) {
        std::printf("check found %d cars of %d\n", cars_found, archives);
        met = false;
    }
    met &= Report(scan, 2.0, "ms", 1e3);
    const Comparison process = Compare(
        "velocard-cli check (process) / floor", std::max(3, rounds / 2),
        [&] {
            QProcess child;
            child.start(cli, {u"check"_s, cars, u"--no-register"_s});
            child.waitForFinished(600000);
        },
        [&] {
            volatile qint64 sum = FloorRead(paths);
            (void)sum;
        });
    Report(process, 1e9, "ms", 1e3); // reported, no target: includes starting the process
    int status = 0;
    const double checkPeak = MedianPeak(cli, {u"check"_s, cars, u"--no-register"_s}, status);
    const bool checkPeakMet = checkPeak <= 32.0 * MiB;
    met &= checkPeakMet;
    std::printf("peak memory of velocard-cli check over %d archives: %.1f MiB (limit 32 MiB)%s\n", archives,
                checkPeak / MiB, checkPeakMet ? "" : "  OVER");

    // show: the same record in a 1 GiB and a 1 MiB archive.
    const QString big = dir.filePath(u"big.viv"_s);
    const QString small = dir.filePath(u"small.viv"_s);
    const QString record = dir.filePath(u"car.eng"_s);
    if (!WriteSparseArchive(big, 7, 1024 * MiB) || !WriteSparseArchive(small, 7, MiB) ||
        !fixtures::WriteFile(record, LanguageRecord(7, 0)))
        return 2;
    constexpr int Opens = 2000;
    const auto opens = [](const QString &path) {
        return [path] {
            for (int i = 0; i < Opens; ++i) {
                CarRecord r;
                if (!LoadViv(path, u"ger"_s, r))
                    std::abort();
            }
        };
    };
    met &= Report(Compare("show in a 1 GiB archive / in a 1 MiB archive", rounds, opens(big), opens(small)),
                  1.2, "us", 1e6 / Opens);
    const double bigPeak = MedianPeak(cli, {u"show"_s, big, u"--lang"_s, u"ger"_s}, status);
    const double recordPeak = MedianPeak(cli, {u"show"_s, record}, status);
    const bool showPeakMet = bigPeak - recordPeak <= 8.0 * MiB;
    met &= showPeakMet;
    std::printf("peak memory of velocard-cli show: %.1f MiB in the 1 GiB archive, %.1f MiB on a record file "
                "(difference %.1f MiB, limit 8 MiB)%s\n",
                bigPeak / MiB, recordPeak / MiB, (bigPeak - recordPeak) / MiB, showPeakMet ? "" : "  OVER");

    // Directory end 0: the name near the end of a file of real bytes (no holes to skip).
    const QString whole = dir.filePath(u"whole.viv"_s);
    {
        const qint64 size = 512 * MiB;
        const QByteArray filler = fixtures::Filler(64 * MiB, 11);
        QFile f(whole);
        if (!f.open(QIODevice::WriteOnly))
            return 2;
        const QByteArray recordBytes = LanguageRecord(3, 0);
        QByteArray head =
            "ARCV" + fixtures::BigEndian(quint32(size)) + fixtures::BigEndian(2) + fixtures::BigEndian(0);
        f.write(head);
        for (qint64 written = head.size(); written < size - 4096;) {
            const qint64 n = std::min<qint64>(filler.size(), size - 4096 - written);
            f.write(filler.constData(), n);
            written += n;
        }
        const qint64 base = size - 4096 + 32;
        QByteArray tail = fixtures::BigEndian(quint32(base)) + fixtures::BigEndian(0) + "fedata.eng" + '\0';
        tail = tail.leftJustified(32, '\0') + recordBytes;
        f.write(tail.leftJustified(4096, '\0'));
        f.close();
    }
    const Comparison wholeSearch = Compare(
        "show with directory end 0 in 512 MiB / chunked sequential read", rounds,
        [&] {
            CarRecord r;
            if (!LoadViv(whole, u"eng"_s, r))
                std::abort();
        },
        [&] {
            const int fd = ::open(QFile::encodeName(whole).constData(), O_RDONLY);
            std::vector<char> buffer(static_cast<size_t>(ChunkSize));
            qint64 at = 0;
            for (ssize_t n; (n = ::pread(fd, buffer.data(), buffer.size(), off_t(at))) > 0;)
                at += n;
            ::close(fd);
        });
    met &= Report(wholeSearch, 1.1, "ms", 1e3);

    if (check && !met) {
        std::printf("\nfolder benchmark targets missed\n");
        return 1;
    }
    return 0;
}
