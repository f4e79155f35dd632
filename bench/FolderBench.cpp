// The folder commands of velocard-cli against C floors that do the same reads, and the positional
// reader against plain POSIX reads. Every timing is a ratio of medians over interleaved rounds (A B
// A B ...) after a warm-up of each, with the spread of the per-round ratios; the commands run as
// processes, the floors too (this program started again with --floor), so both pay a start.
//
//   velocard_folder_bench [--check] [--archives N[,N...]] [--rounds N] [--dir D] [--keep] [--only PART]
//
// The folders hold N (10,000 and 100,000) sparse archives of 1 MiB with seven records each, a hundred
// to a folder. The floor walks the folder with readdir and reads each archive's directory and the
// span of its records, two preads, on 8 or 32 threads. Limits (--check fails the run when one is
// missed):
//   check --no-register, cache warm, at every N: at most 1.5x the 8-thread floor;
//   check --no-register at 10,000 with the files' pages dropped before each run (posix_fadvise):
//     at most 1.2x the faster of the 8- and the 32-thread floor, dropped the same way;
//   list --json at 10,000: at most 1.5x check --no-register on the same folder (output to /dev/null);
//   peak memory of check --no-register, list and list --json at 100,000: at most 48 MiB;
//   show of a record in a 1 GiB sparse archive: at most 1.2x show in a 1 MiB archive, and the peak
//     memory of velocard-cli show within 8 MiB of show on a small record file;
//   directory end 0 (the whole file searched): at most 1.1x a chunked sequential read of the file;
//   a folder of sparse archives where every car is set and then synced: its allocated size
//     afterwards at most 1.1x before.
// The threaded runs are not pinned to a CPU: their threads are what is measured.

#include "BenchStats.h"
#include "SparseCars.h"
#include "core/Language.h"
#include "core/archive/Archive.h"
#include "core/record/CarRecord.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <functional>
#include <mutex>
#include <spawn.h>
#include <string>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

extern char **environ;

using namespace velocard;
using namespace velocard::bench;
using namespace Qt::Literals::StringLiterals;

namespace {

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

// Interleaved rounds after one warm-up of each; before runs before each run, untimed.
Comparison Compare(const std::string &name, int rounds, const std::function<void()> &measured,
                   const std::function<void()> &baseline, const std::function<void()> &before = {})
{
    Comparison c{name, {}, {}};
    const auto timed = [&](const std::function<void()> &f) {
        if (before)
            before();
        return Seconds(f);
    };
    timed(measured);
    timed(baseline);
    for (int r = 0; r < rounds; ++r) {
        c.baseline.push_back(timed(baseline));
        c.measured.push_back(timed(measured));
    }
    return c;
}

bool Report(const Comparison &c, double limit, const char *unit, double scale)
{
    std::vector<double> ratios;
    for (size_t i = 0; i < c.measured.size(); ++i)
        ratios.push_back(c.measured[i] / c.baseline[i]);
    const double ratio = Median(c.measured) / Median(c.baseline);
    const bool over = ratio > limit;
    std::printf("%s: %.3f (median %.2f %s, quartiles %.2f..%.2f, against %.2f %s, quartiles %.2f..%.2f; "
                "per-round ratios %.3f..%.3f; limit %.2f)%s\n",
                c.name.c_str(), ratio, Median(c.measured) * scale, unit, Quantile(c.measured, 0.25) * scale,
                Quantile(c.measured, 0.75) * scale, Median(c.baseline) * scale, unit,
                Quantile(c.baseline, 0.25) * scale, Quantile(c.baseline, 0.75) * scale,
                *std::min_element(ratios.begin(), ratios.end()),
                *std::max_element(ratios.begin(), ratios.end()), limit, over ? "  OVER" : "");
    std::fflush(stdout);
    return !over;
}

qint32 Be(const char *p)
{
    return qint32((quint32(quint8(p[0])) << 24) | (quint32(quint8(p[1])) << 16) |
                  (quint32(quint8(p[2])) << 8) | quint32(quint8(p[3])));
}

// One archive as the floor reads it: the first 4 KiB (the header and the directory; more when the
// directory is longer), then the span from the first record to the end of the last, two preads.
long long FloorArchive(const char *path, std::vector<char> &buffer)
{
    const int fd = ::open(path, O_RDONLY);
    if (fd < 0)
        return 0;
    long long sum = 0;
    char head[4096];
    const ssize_t got = ::pread(fd, head, sizeof head, 0);
    if (got >= 16) {
        qint32 end = Be(head + 12);
        const char *directory = head;
        if (end > got) {
            buffer.resize(size_t(end));
            if (::pread(fd, buffer.data(), size_t(end), 0) != end)
                end = 0;
            directory = buffer.data();
        }
        qint64 first = -1;
        qint64 last = -1;
        for (qint32 at = 16; at + 8 < end;) {
            const qint32 offset = Be(directory + at);
            const qint32 length = Be(directory + at + 4);
            const char *name = directory + at + 8;
            const size_t nameLength = strnlen(name, size_t(end - at - 8));
            if (nameLength == 10 && std::memcmp(name, "fedata.", 7) == 0) {
                first = first < 0 ? offset : std::min<qint64>(first, offset);
                last = std::max<qint64>(last, qint64(offset) + length);
            }
            at += qint32(8 + nameLength + 1);
        }
        if (first >= 0 && last > first) {
            buffer.resize(size_t(last - first));
            sum += ::pread(fd, buffer.data(), buffer.size(), off_t(first)) + buffer[24];
        }
    }
    ::close(fd);
    return sum;
}

// The floor over a folder of folders of archives: the folders handed out to threads, each read by
// readdir, its archives read as it goes.
long long FloorRead(const char *root, int threads)
{
    std::vector<std::string> folders{root};
    if (DIR *dir = ::opendir(root)) {
        while (const dirent *e = ::readdir(dir)) {
            if (e->d_type == DT_DIR && e->d_name[0] != '.')
                folders.push_back(std::string(root) + '/' + e->d_name);
        }
        ::closedir(dir);
    }
    std::atomic<size_t> next{0};
    std::atomic<long long> sum{0};
    const auto work = [&] {
        std::vector<char> buffer;
        std::string path;
        long long own = 0;
        for (size_t i = next++; i < folders.size(); i = next++) {
            DIR *dir = ::opendir(folders[i].c_str());
            if (!dir)
                continue;
            while (const dirent *e = ::readdir(dir)) {
                const size_t n = std::strlen(e->d_name);
                if (e->d_type != DT_REG || n < 4 || std::strcmp(e->d_name + n - 4, ".viv") != 0)
                    continue;
                path.assign(folders[i]).append("/").append(e->d_name);
                own += FloorArchive(path.c_str(), buffer);
            }
            ::closedir(dir);
        }
        sum += own;
    };
    std::vector<std::thread> helpers;
    for (int t = 1; t < threads; ++t)
        helpers.emplace_back(work);
    work();
    for (std::thread &helper : helpers)
        helper.join();
    return sum;
}

// Starts the program with its output to /dev/null and waits for it; its exit status.
int Run(const std::vector<std::string> &command)
{
    std::vector<char *> argv;
    for (const std::string &a : command)
        argv.push_back(const_cast<char *>(a.c_str()));
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    pid_t pid = 0;
    const int rc = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (rc != 0)
        return -1;
    int status = 0;
    if (::waitpid(pid, &status, 0) < 0)
        return -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// Drops the pages of every file from the cache, so the next read comes from the disk.
void Drop(const std::vector<std::string> &files)
{
    for (const std::string &path : files) {
        const int fd = ::open(path.c_str(), O_RDONLY);
        if (fd < 0)
            continue;
        ::posix_fadvise(fd, 0, 0, POSIX_FADV_DONTNEED);
        ::close(fd);
    }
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

double MedianPeak(const QString &program, const QStringList &arguments, int &status, int runs = 5)
{
    std::vector<double> peaks;
    for (int i = 0; i < runs; ++i)
        peaks.push_back(double(PeakOfChild(program, arguments, status)));
    return Median(peaks);
}

// show of a record in a 1 GiB and a 1 MiB archive, and the search of a whole file.
bool ShowBench(const QString &dirPath, const QString &cli, int rounds)
{
    bool met = true;
    QTemporaryDir showDir(dirPath + u"/show-XXXXXX"_s);
    QDir dir(showDir.path());
    int status = 0;
    // show: the same record in a 1 GiB and a 1 MiB archive.
    const QString big = dir.filePath(u"big.viv"_s);
    const QString small = dir.filePath(u"small.viv"_s);
    const QString record = dir.filePath(u"car.eng"_s);
    if (!WriteSparseArchive(big, 7, 1024 * MiB) || !WriteSparseArchive(small, 7, MiB) ||
        !fixtures::WriteFile(record, LanguageRecord(7, 0)))
        return false;
    constexpr int openCount = 2000;
    const auto opens = [](const QString &path) {
        return [path] {
            for (int i = 0; i < openCount; ++i) {
                CarRecord r;
                if (!LoadViv(path, u"ger"_s, r))
                    std::abort();
            }
        };
    };
    met = Report(Compare("show in a 1 GiB archive / in a 1 MiB archive", rounds, opens(big), opens(small)),
                 1.2, "us", 1e6 / openCount);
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
            return false;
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

    return met;
}

// The bytes the file system holds for the archives of a folder, holes not counted.
qint64 AllocatedSize(const std::vector<std::string> &files)
{
    qint64 total = 0;
    for (const std::string &path : files) {
        struct stat st
        {
        };
        if (::stat(path.c_str(), &st) == 0)
            total += qint64(st.st_blocks) * 512;
    }
    return total;
}

// Each car's German record given another serial by set, then the cars brought in step by sync:
// every archive is stored twice, and stays as sparse as it was written.
bool SparseSyncBench(const QString &dirPath, const std::string &cli)
{
    constexpr int count = 200;
    QTemporaryDir syncDir(dirPath + u"/sync-XXXXXX"_s);
    const std::vector<std::string> files = MakeFolder(syncDir.path(), count);
    const qint64 before = AllocatedSize(files);
    for (const std::string &file : files) {
        if (Run({cli, "set", file, "--lang", "ger", "SerialNumber=65535"}) != 0) {
            std::printf("set of %s failed\n", file.c_str());
            return false;
        }
    }
    const int synced = Run({cli, "sync", QFile::encodeName(syncDir.path()).toStdString(), "--from", "eng"});
    const qint64 after = AllocatedSize(files);
    const double ratio = double(after) / double(before);
    const bool met = synced == 0 && ratio <= 1.1;
    std::printf(
        "allocated size of %d sparse archives of 1 MiB after set and sync: %.1f MiB, %.1f MiB before: "
        "%.3f (limit 1.10; sync exit status %d)%s\n",
        count, double(after) / MiB, double(before) / MiB, ratio, synced, met ? "" : "  OVER");
    std::fflush(stdout);
    return met;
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
    if (argc == 4 && std::strcmp(argv[1], "--floor") == 0) {
        std::printf("%lld\n", FloorRead(argv[3], std::atoi(argv[2])));
        return 0;
    }
    QCoreApplication app(argc, argv);
    bool check = false;
    std::vector<int> sizes{10000, 100000};
    int rounds = 7;
    bool keep = false; // leaves the generated files for a profiler
    QString workDir;   // reused between runs: archives already there are not written again
    std::string only;  // one part: warm, cold, list, peak, show or sync
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--check") == 0) {
            check = true;
        } else if (std::strcmp(argv[i], "--archives") == 0 && i + 1 < argc) {
            sizes.clear();
            for (const QByteArray &n : QByteArray(argv[++i]).split(','))
                sizes.push_back(n.toInt());
            std::sort(sizes.begin(), sizes.end());
        } else if (std::strcmp(argv[i], "--rounds") == 0 && i + 1 < argc) {
            rounds = std::atoi(argv[++i]);
        } else if (std::strcmp(argv[i], "--keep") == 0) {
            keep = true;
        } else if (std::strcmp(argv[i], "--dir") == 0 && i + 1 < argc) {
            workDir = QFile::decodeName(argv[++i]);
        } else if (std::strcmp(argv[i], "--only") == 0 && i + 1 < argc) {
            only = argv[++i];
        }
    }

    QTemporaryDir temporary;
    if (!temporary.isValid())
        return 2;
    temporary.setAutoRemove(!keep && workDir.isEmpty());
    if (workDir.isEmpty())
        workDir = temporary.path();
    QDir().mkpath(workDir);
    const std::string self = QFile::encodeName(QCoreApplication::applicationFilePath()).toStdString();
    const QString cli = QStringLiteral(VELOCARD_CLI_PATH);
    const std::string cliPath = QFile::encodeName(cli).toStdString();
    bool met = true;
    const auto part = [&only](const char *name) { return only.empty() || only == name; };

    for (const int count : sizes) {
        const QString cars = workDir + u"/cars%1"_s.arg(count);
        std::fprintf(stderr, "%d sparse archives of 1 MiB in %s\n", count, qPrintable(cars));
        const std::vector<std::string> files = MakeFolder(cars, count);
        const std::string root = QFile::encodeName(cars).toStdString();
        const std::string n = std::to_string(count);
        const auto floor = [&](int threads) {
            return [&, threads] { Run({self, "--floor", std::to_string(threads), root}); };
        };
        const auto command = [&](std::vector<std::string> arguments) {
            arguments.insert(arguments.begin(), cliPath);
            arguments.push_back(root);
            return [arguments] {
                if (Run(arguments) < 0)
                    std::abort();
            };
        };
        const auto checkCommand = command({"check", "--no-register"});
        // Problems (status 3) only where sixteen bits of serials cannot go round.
        if (Run({cliPath, "check", "--no-register", root}) != (count > 65535 ? 3 : 0)) {
            std::printf("check of %d archives did not end with the status expected\n", count);
            met = false;
        }

        if (part("warm"))
            met &= Report(Compare("check --no-register of " + n + " archives, warm / 8-thread floor", rounds,
                                  checkCommand, floor(8)),
                          1.5, "ms", 1e3);

        if (count == sizes.front() && part("cold")) {
            // Cold: every run reads from the disk; the floor's better thread count is the one to meet.
            std::vector<double> floor8, floor32, measured;
            const auto cold = [&](const std::function<void()> &f) {
                Drop(files);
                return Seconds(f);
            };
            cold(checkCommand);
            cold(floor(32));
            for (int r = 0; r < rounds; ++r) {
                floor8.push_back(cold(floor(8)));
                floor32.push_back(cold(floor(32)));
                measured.push_back(cold(checkCommand));
            }
            const bool thirtyTwo = Median(floor32) < Median(floor8);
            Comparison c{"check --no-register of " + n + " archives, cold / faster floor (" +
                             (thirtyTwo ? "32" : "8") + " threads; the other " +
                             std::to_string(Median(thirtyTwo ? floor8 : floor32) * 1e3) + " ms)",
                         measured, thirtyTwo ? floor32 : floor8};
            met &= Report(c, 1.2, "ms", 1e3);
        }
        if (count == sizes.front() && part("list")) {
            met &= Report(Compare("list --json of " + n + " archives / check --no-register", rounds,
                                  command({"list", "--json"}), checkCommand),
                          1.5, "ms", 1e3);
            Report(Compare("list --csv of " + n + " archives / check --no-register", rounds,
                           command({"list", "--csv"}), checkCommand),
                   1e9, "ms", 1e3); // reported: the window's export is measured against it
            Report(Compare("list of " + n + " archives / check --no-register", rounds, command({"list"}),
                           checkCommand),
                   1e9, "ms", 1e3); // reported: two passes, the first only for the column widths
        }

        if (count == sizes.back() && part("peak")) {
            for (const QStringList &arguments :
                 {QStringList{u"check"_s, u"--no-register"_s}, QStringList{u"list"_s},
                  QStringList{u"list"_s, u"--json"_s}, QStringList{u"list"_s, u"--csv"_s}}) {
                int status = 0;
                const double peak = MedianPeak(cli, arguments + QStringList{cars}, status, 3);
                const bool limited = arguments != QStringList{u"list"_s, u"--csv"_s};
                const bool peakMet = !limited || peak <= 48.0 * MiB;
                met &= peakMet;
                std::printf("peak memory of velocard-cli %s over %d archives: %.1f MiB%s%s\n",
                            qPrintable(arguments.join(u' ')), count, peak / MiB,
                            limited ? " (limit 48 MiB)" : "", peakMet ? "" : "  OVER");
            }
        }
        std::fflush(stdout);
    }

    if (part("show"))
        met &= ShowBench(temporary.path(), cli, rounds);
    if (part("sync"))
        met &= SparseSyncBench(temporary.path(), cliPath);

    if (check && !met) {
        std::printf("\nfolder benchmark targets missed\n");
        return 1;
    }
    return 0;
}
