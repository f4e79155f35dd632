// The Check Folder window's scan against velocard-cli check over the same folder, and the longest
// stall of the window's event loop while the scan runs.
//
//   velocard_checkfolder_bench [--check] [--archives N] [--rounds N]
//
// The folder holds N (10,000) sparse 1 MiB archives of seven records each. After one warm-up of
// each, the rounds run interleaved (window, command, window, command, ...), the cache warm. The
// window's time runs from the click on Scan to the end of the scan (its table filled, the summary
// shown); the command's from its spawn to its exit. A timer beats every millisecond on the
// window's thread; a stall is the longest gap between two beats during the window's scan.
// Each round also cancels one scan once the first cars are read, and times the click on Cancel to
// the end of the scan.
// Targets (--check fails the run when one is missed): the median of the per-round ratios at most
// 1.2, the median of the rounds' longest stalls at most 50 ms, and the longest cancel 100 ms.

#include "BenchStats.h"
#include "RecordFixtures.h"
#include "app/checkfolder/CheckFolder.h"
#include "core/Language.h"
#include "core/settings/SettingsStore.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QLabel>
#include <QProcess>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTimer>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>
#include <vector>

using namespace velocard;
using namespace Qt::Literals::StringLiterals;

namespace {

constexpr double RatioLimit = 1.2;
constexpr double StallLimitMs = 50;
constexpr double CancelLimitMs = 100;
constexpr qint64 ArchiveSize = 1024 * 1024;

// An archive of seven records and two other files at its start, a hole up to its size.
bool WriteArchive(const QString &path, int i)
{
    QList<fixtures::Entry> entries;
    entries.append(fixtures::Entry{"body.mesh", fixtures::Filler(512, quint32(i + 1))});
    for (int l = 0; l < LanguageCount; ++l) {
        fixtures::HeaderValues v;
        v.identity = QByteArray::number(i % 10000).rightJustified(4, '0');
        v.serial = quint16(100 + i % 60000);
        v.foreignSeed = quint8(l);
        QList<QByteArray> texts = fixtures::SampleTexts(QByteArray(LanguageCodes[size_t(l)].data(), 3));
        texts[2] = "Bench car " + QByteArray::number(i);
        entries.append(fixtures::Entry{"fedata." + QByteArray(LanguageCodes[size_t(l)].data(), 3),
                                       fixtures::Record(fixtures::Header(v), texts)});
    }
    entries.append(fixtures::Entry{"paint.pic", fixtures::Filler(1024, quint32(i + 7))});
    const QByteArray bytes = fixtures::BuildArchive(entries).bytes;
    const int fd = ::open(QFile::encodeName(path).constData(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (fd < 0)
        return false;
    const bool ok = ::write(fd, bytes.constData(), size_t(bytes.size())) == bytes.size() &&
                    ::ftruncate(fd, off_t(ArchiveSize)) == 0;
    return ::close(fd) == 0 && ok;
}

struct WindowRun
{
    double seconds = 0;
    double stallMs = 0;
    QString summary;
};

WindowRun ScanInWindow(CheckFolderWindow &window)
{
    WindowRun run;
    QElapsedTimer sinceBeat;
    QTimer heartbeat;
    heartbeat.setTimerType(Qt::PreciseTimer);
    heartbeat.setInterval(1);
    QObject::connect(&heartbeat, &QTimer::timeout, [&] {
        run.stallMs = std::max(run.stallMs, double(sinceBeat.nsecsElapsed()) / 1e6);
        sinceBeat.restart();
    });
    bool finished = false;
    const QMetaObject::Connection done =
        QObject::connect(&window, &CheckFolderWindow::scanFinished, [&] { finished = true; });

    QElapsedTimer clock;
    heartbeat.start();
    sinceBeat.start();
    clock.start();
    window.findChild<QPushButton *>(u"ScanButton"_s)->click();
    while (!finished)
        QApplication::processEvents(QEventLoop::WaitForMoreEvents);
    // What the scan's end left to lay out and paint counts too.
    QApplication::processEvents();
    run.seconds = double(clock.nsecsElapsed()) / 1e9;
    heartbeat.stop();
    run.stallMs = std::max(run.stallMs, double(sinceBeat.nsecsElapsed()) / 1e6);
    QObject::disconnect(done);
    run.summary = window.findChild<QLabel *>(u"Summary"_s)->text();
    return run;
}

// Starts a scan, cancels it once some cars are read, and returns the milliseconds from the click on
// Cancel to the end of the scan.
double CancelInWindow(CheckFolderWindow &window)
{
    bool finished = false;
    bool clicked = false;
    QElapsedTimer clock;
    const QMetaObject::Connection done =
        QObject::connect(&window, &CheckFolderWindow::scanFinished, [&] { finished = true; });
    const QMetaObject::Connection progress =
        QObject::connect(&window, &CheckFolderWindow::progressed, [&](int read, int found) {
            if (clicked || read == 0 || read >= found)
                return;
            clicked = true;
            clock.start();
            window.findChild<QPushButton *>(u"CancelButton"_s)->click();
        });
    window.findChild<QPushButton *>(u"ScanButton"_s)->click();
    while (!finished)
        QApplication::processEvents(QEventLoop::WaitForMoreEvents);
    QObject::disconnect(done);
    QObject::disconnect(progress);
    return clicked ? double(clock.nsecsElapsed()) / 1e6 : 0;
}

double CheckCommand(const QString &cli, const QString &folder, const QProcessEnvironment &env)
{
    QProcess process;
    process.setProcessEnvironment(env);
    process.setProgram(cli);
    process.setArguments({u"check"_s, folder});
    process.setStandardOutputFile(QProcess::nullDevice());
    QElapsedTimer clock;
    clock.start();
    process.start();
    if (!process.waitForFinished(-1) || process.exitStatus() != QProcess::NormalExit) {
        std::fprintf(stderr, "velocard-cli check did not run\n");
        std::exit(1);
    }
    return double(clock.nsecsElapsed()) / 1e9;
}

} // namespace

int main(int argc, char *argv[])
{
    if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    bool check = false;
    int archives = 10000;
    int rounds = 11;
    const QStringList args = QApplication::arguments();
    for (qsizetype i = 1; i < args.size(); ++i) {
        if (args[i] == "--check"_L1)
            check = true;
        else if (args[i] == "--archives"_L1 && i + 1 < args.size())
            archives = args[++i].toInt();
        else if (args[i] == "--rounds"_L1 && i + 1 < args.size())
            rounds = args[++i].toInt();
    }

    QTemporaryDir home;
    const QString folder = home.filePath(u"cars"_s);
    QDir().mkpath(folder);
    for (int i = 0; i < archives; ++i) {
        if (!WriteArchive(folder + u"/car%1.viv"_s.arg(i, 5, 10, QChar(u'0')), i)) {
            std::fprintf(stderr, "cannot write the archives under %s\n", qPrintable(folder));
            return 1;
        }
    }
    // The window and the command read the same register: none stored, the preloaded cars.
    SettingsStore::useFile(home.filePath(u"config/zurno/Velocard.conf"_s));
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(u"XDG_CONFIG_HOME"_s, home.filePath(u"config"_s));

    CheckFolderWindow window;
    window.setFolder(folder);
    window.show();
    const QString cli = QStringLiteral(VELOCARD_CLI_PATH);

    std::vector<double> windowTimes, commandTimes, ratios, stalls, cancels;
    const WindowRun warm = ScanInWindow(window);
    CheckCommand(cli, folder, env);
    for (int r = 0; r < rounds; ++r) {
        const WindowRun run = ScanInWindow(window);
        const double command = CheckCommand(cli, folder, env);
        windowTimes.push_back(run.seconds);
        commandTimes.push_back(command);
        ratios.push_back(run.seconds / command);
        stalls.push_back(run.stallMs);
        // A scan that ended before a report found it part-way counts no cancel.
        if (const double cancel = CancelInWindow(window); cancel > 0)
            cancels.push_back(cancel);
    }
    const double ratio = Median(ratios);
    const double stall = Median(stalls);
    std::sort(ratios.begin(), ratios.end());
    std::sort(stalls.begin(), stalls.end());
    std::printf("%s\n", qPrintable(warm.summary));
    std::printf("window scan against velocard-cli check, %d archives: %.3f (median %.1f ms against %.1f ms; "
                "per-round ratios %.3f..%.3f; limit %.2f)%s\n",
                archives, ratio, Median(windowTimes) * 1e3, Median(commandTimes) * 1e3, ratios.front(),
                ratios.back(), RatioLimit, ratio > RatioLimit ? "  OVER" : "");
    std::printf(
        "longest event-loop stall during the scan: median %.1f ms (rounds %.1f..%.1f ms; limit %.0f ms)%s\n",
        stall, stalls.front(), stalls.back(), StallLimitMs, stall > StallLimitMs ? "  OVER" : "");
    std::sort(cancels.begin(), cancels.end());
    const double longestCancel = cancels.empty() ? 0 : cancels.back();
    if (cancels.empty())
        std::printf("cancel: no scan was still running at its first report\n");
    else
        std::printf("cancel to the end of the scan: median %.1f ms, longest %.1f ms over %zu scans (limit "
                    "%.0f ms)%s\n",
                    Median(cancels), longestCancel, cancels.size(), CancelLimitMs,
                    longestCancel > CancelLimitMs ? "  OVER" : "");
    if (check && (ratio > RatioLimit || stall > StallLimitMs || longestCancel > CancelLimitMs))
        return 1;
    return 0;
}
