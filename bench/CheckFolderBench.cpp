// The Check Folder window over a folder of N (100,000) sparse archives of 1 MiB with seven records
// each, a hundred to a subfolder, the cache warm, against velocard-cli over the same folder.
//
//   velocard_checkfolder_bench [--check] [--archives N] [--rounds N] [--dir D] [--scan-only]
//
// After a warm-up of each, the rounds run interleaved (window, command, window, command, ...). A
// timer beats every millisecond on the window's thread; a stall is the longest gap between two
// beats. Limits (--check fails the run when one is missed):
//   the scan: its time from the click on Scan to the table filled and painted at most 1.2x
//     velocard-cli check (the median of the per-round ratios), its longest stall at most 50 ms (the
//     median of the rounds'), the longest time from a click on Cancel to the scan's end 100 ms;
//   memory after a scan: at most 1 KiB per car above the idle window (resident memory);
//   a keystroke in Filter (typing and deleting), the Problems only box, and a sort by each column in
//     each order: at most 100 ms from the event to the end of the next paint, every one of them;
//   Export CSV of every car: its longest stall at most 50 ms, and its time at most 1.5x
//     velocard-cli list --csv of the same cars into a file beside the export's, synced to the disk
//     as the store syncs its file.

#include "BenchStats.h"
#include "ScriptedDialogs.h"
#include "SparseCars.h"
#include "app/checkfolder/CarTable.h"
#include "app/checkfolder/CheckFolder.h"
#include "core/settings/SettingsStore.h"

#include <QApplication>
#include <QCheckBox>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QProcess>
#include <QPushButton>
#include <QSignalSpy>
#include <QTableView>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <functional>
#ifdef __GLIBC__
#include <malloc.h>
#endif
#include <string>
#include <unistd.h>
#include <vector>

using namespace velocard;
using namespace velocard::bench;
using namespace Qt::Literals::StringLiterals;

namespace {

constexpr double ScanRatioLimit = 1.2;
constexpr double ScanStallLimitMs = 50;
constexpr double CancelLimitMs = 100;
constexpr double BytesPerCarLimit = 1024;
constexpr double StepLimitMs = 100;
constexpr double ExportStallLimitMs = 50;
constexpr double ExportRatioLimit = 1.5;

// The longest gap between two beats of the window's event loop while it is on.
class Heartbeat
{
  public:
    Heartbeat()
    {
        m_timer.setTimerType(Qt::PreciseTimer);
        m_timer.setInterval(1);
        QObject::connect(&m_timer, &QTimer::timeout, [this] { beat(); });
    }
    void start()
    {
        m_longest = 0;
        m_since.start();
        m_timer.start();
    }
    double stop()
    {
        beat();
        m_timer.stop();
        return m_longest;
    }

  private:
    void beat()
    {
        m_longest = std::max(m_longest, double(m_since.nsecsElapsed()) / 1e6);
        m_since.restart();
    }
    QTimer m_timer;
    QElapsedTimer m_since;
    double m_longest = 0;
};

// Every event that is waiting handled, then the table painted: what a user sees next.
void ToTheNextPaint(QTableView *table)
{
    QApplication::sendPostedEvents();
    QApplication::processEvents();
    table->viewport()->repaint();
}

// The bytes the heap hands out, where the C library tells (glibc), else 0.
double HeapBytes()
{
#ifdef __GLIBC__
    return double(mallinfo2().uordblks);
#else
    return 0;
#endif
}

double ResidentBytes()
{
    QFile statm(u"/proc/self/statm"_s);
    if (!statm.open(QIODevice::ReadOnly))
        return 0;
    const QList<QByteArray> fields = statm.readAll().split(' ');
    return fields.value(1).toDouble() * double(::sysconf(_SC_PAGESIZE));
}

double RunCommand(const QString &cli, const QStringList &arguments, const QString &output)
{
    QProcess process;
    process.setProgram(cli);
    process.setArguments(arguments);
    process.setStandardOutputFile(output.isEmpty() ? QProcess::nullDevice() : output);
    QElapsedTimer clock;
    clock.start();
    process.start();
    if (!process.waitForFinished(-1) || process.exitStatus() != QProcess::NormalExit) {
        std::fprintf(stderr, "velocard-cli did not run\n");
        std::exit(1);
    }
    if (!output.isEmpty()) {
        const int fd = ::open(QFile::encodeName(output).constData(), O_RDONLY);
        ::fsync(fd);
        ::close(fd);
    }
    return double(clock.nsecsElapsed()) / 1e9;
}

struct Timed
{
    double seconds = 0;
    double stallMs = 0;
};

// Clicks the button and waits for the signal, the event loop beating meanwhile.
template <typename Signal> Timed ClickAndWait(CheckFolderWindow &window, const QString &button, Signal signal)
{
    Timed run;
    Heartbeat heartbeat;
    bool finished = false;
    const QMetaObject::Connection done = QObject::connect(&window, signal, [&] { finished = true; });
    QElapsedTimer clock;
    heartbeat.start();
    clock.start();
    window.findChild<QPushButton *>(button)->click();
    while (!finished)
        QApplication::processEvents(QEventLoop::WaitForMoreEvents);
    ToTheNextPaint(window.findChild<QTableView *>(u"CarsTable"_s));
    run.seconds = double(clock.nsecsElapsed()) / 1e9;
    run.stallMs = heartbeat.stop();
    QObject::disconnect(done);
    return run;
}

// Starts a scan, cancels it once some cars are read: the milliseconds from the click on Cancel to the
// end of the scan, or 0 when the scan ended before a report found it part-way.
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

// One step of the table: the time from doing it to the end of the next paint.
double Step(QTableView *table, const std::function<void()> &step)
{
    QElapsedTimer clock;
    clock.start();
    step();
    ToTheNextPaint(table);
    return double(clock.nsecsElapsed()) / 1e6;
}

bool Limit(const char *what, double value, double limit, const char *unit)
{
    const bool over = value > limit;
    std::printf("%s: %.1f %s (limit %.0f %s)%s\n", what, value, unit, limit, unit, over ? "  OVER" : "");
    std::fflush(stdout);
    return !over;
}

} // namespace

int main(int argc, char *argv[])
{
    if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    bool check = false;
    bool scanOnly = false; // the scan's figures and memory, nothing after them
    int archives = 100000;
    int rounds = 5;
    QString workDir;
    const QStringList args = QApplication::arguments();
    for (qsizetype i = 1; i < args.size(); ++i) {
        if (args[i] == "--check"_L1)
            check = true;
        else if (args[i] == "--archives"_L1 && i + 1 < args.size())
            archives = args[++i].toInt();
        else if (args[i] == "--rounds"_L1 && i + 1 < args.size())
            rounds = args[++i].toInt();
        else if (args[i] == "--dir"_L1 && i + 1 < args.size())
            workDir = args[++i];
        else if (args[i] == "--scan-only"_L1)
            scanOnly = true;
    }

    QTemporaryDir home;
    if (workDir.isEmpty())
        workDir = home.path();
    const QString folder = workDir + u"/cars%1"_s.arg(archives);
    std::fprintf(stderr, "%d sparse archives of 1 MiB in %s\n", archives, qPrintable(folder));
    MakeFolder(folder, archives);
    // The window and the command read the same register: none stored, the preloaded cars.
    SettingsStore::useFile(home.filePath(u"config/zurno/Velocard.conf"_s));
    qputenv("XDG_CONFIG_HOME", QFile::encodeName(home.filePath(u"config"_s)));
    test::ScriptedDialogs dialogs;
    const QString cli = QStringLiteral(VELOCARD_CLI_PATH);
    bool met = true;

    CheckFolderWindow window;
    window.setFolder(folder);
    window.resize(1200, 700);
    window.show();
    QTableView *table = window.findChild<QTableView *>(u"CarsTable"_s);
    ToTheNextPaint(table);
    const double idle = ResidentBytes();
    const double idleHeap = HeapBytes();

    // The scan, against velocard-cli check.
    std::vector<double> windowTimes, commandTimes, ratios, stalls, cancels;
    ClickAndWait(window, u"ScanButton"_s, &CheckFolderWindow::scanFinished);
    const double scanned = ResidentBytes();
    const double scannedHeap = HeapBytes();
    const QString summary = window.findChild<QLabel *>(u"Summary"_s)->text();
    RunCommand(cli, {u"check"_s, folder}, {});
    for (int r = 0; r < rounds; ++r) {
        const Timed run = ClickAndWait(window, u"ScanButton"_s, &CheckFolderWindow::scanFinished);
        const double command = RunCommand(cli, {u"check"_s, folder}, {});
        windowTimes.push_back(run.seconds);
        commandTimes.push_back(command);
        ratios.push_back(run.seconds / command);
        stalls.push_back(run.stallMs);
        if (const double cancel = CancelInWindow(window); cancel > 0)
            cancels.push_back(cancel);
    }
    std::printf("%s\n", qPrintable(summary));
    const double ratio = Median(ratios);
    std::printf("window scan against velocard-cli check, %d archives: %.3f (median %.1f ms against %.1f ms; "
                "per-round ratios %.3f..%.3f; limit %.2f)%s\n",
                archives, ratio, Median(windowTimes) * 1e3, Median(commandTimes) * 1e3,
                *std::min_element(ratios.begin(), ratios.end()),
                *std::max_element(ratios.begin(), ratios.end()), ScanRatioLimit,
                ratio > ScanRatioLimit ? "  OVER" : "");
    met &= ratio <= ScanRatioLimit;
    std::printf(
        "longest event-loop stall during the scan: median %.1f ms (rounds %.1f..%.1f ms; limit %.0f ms)%s\n",
        Median(stalls), *std::min_element(stalls.begin(), stalls.end()),
        *std::max_element(stalls.begin(), stalls.end()), ScanStallLimitMs,
        Median(stalls) > ScanStallLimitMs ? "  OVER" : "");
    met &= Median(stalls) <= ScanStallLimitMs;
    const double longestCancel = cancels.empty() ? 0 : *std::max_element(cancels.begin(), cancels.end());
    if (cancels.empty())
        std::printf("cancel: no scan was still running at its first report\n");
    else
        std::printf("cancel to the end of the scan: median %.1f ms, longest %.1f ms over %zu scans (limit "
                    "%.0f ms)%s\n",
                    Median(cancels), longestCancel, cancels.size(), CancelLimitMs,
                    longestCancel > CancelLimitMs ? "  OVER" : "");
    met &= longestCancel <= CancelLimitMs;
    // The last round's scan was cancelled: the table is filled again for what follows.
    ClickAndWait(window, u"ScanButton"_s, &CheckFolderWindow::scanFinished);
    const double perCar = (scanned - idle) / archives;
    std::printf(
        "memory after the first scan: %.0f bytes a car above the idle window (%.1f MiB idle, %.1f MiB "
        "after; of them handed out by the heap %.0f bytes a car; limit %.0f)%s\n",
        perCar, idle / MiB, scanned / MiB, (scannedHeap - idleHeap) / archives, BytesPerCarLimit,
        perCar > BytesPerCarLimit ? "  OVER" : "");
    met &= perCar <= BytesPerCarLimit;
    std::fflush(stdout);
    if (scanOnly)
        return check && !met ? 1 : 0;

    // The filter, the box and the sorts, each step to the next paint.
    QLineEdit *filter = window.findChild<QLineEdit *>(u"FilterEdit"_s);
    QCheckBox *problemsOnly = window.findChild<QCheckBox *>(u"ProblemsOnlyBox"_s);
    filter->setFocus();
    std::vector<double> keystrokes;
    for (int r = 0; r < rounds; ++r) {
        for (const char *typed : {"0", "0", "1", "2", "/", "c"})
            keystrokes.push_back(Step(table, [&] { QTest::keyClicks(filter, QString::fromLatin1(typed)); }));
        for (int i = 0; i < 6; ++i)
            keystrokes.push_back(Step(table, [&] { QTest::keyClick(filter, Qt::Key_Backspace); }));
        for (const char *typed : {"s", "e", "r", "i", "a", "l"})
            keystrokes.push_back(Step(table, [&] { QTest::keyClicks(filter, QString::fromLatin1(typed)); }));
        keystrokes.push_back(Step(table, [&] { filter->clear(); }));
    }
    std::sort(keystrokes.begin(), keystrokes.end());
    std::printf(
        "keystroke in Filter to the next paint: median %.1f ms, longest %.1f ms over %zu (limit %.0f ms)%s\n",
        Median(keystrokes), keystrokes.back(), keystrokes.size(), StepLimitMs,
        keystrokes.back() > StepLimitMs ? "  OVER" : "");
    met &= keystrokes.back() <= StepLimitMs;
    std::vector<double> boxes;
    for (int r = 0; r < rounds; ++r) {
        boxes.push_back(Step(table, [&] { problemsOnly->setChecked(true); }));
        boxes.push_back(Step(table, [&] { problemsOnly->setChecked(false); }));
    }
    met &= Limit("Problems only on and off, the longest to the next paint",
                 *std::max_element(boxes.begin(), boxes.end()), StepLimitMs, "ms");
    QHeaderView *header = table->horizontalHeader();
    double longestSort = 0;
    int slowest = 0;
    for (int r = 0; r < std::max(1, rounds / 2); ++r) {
        for (int c = 0; c < CarTableModel::ColumnCount; ++c) {
            for (const Qt::SortOrder order : {Qt::AscendingOrder, Qt::DescendingOrder}) {
                const double ms = Step(table, [&] { header->setSortIndicator(c, order); });
                if (ms > longestSort) {
                    longestSort = ms;
                    slowest = c;
                }
            }
        }
    }
    std::printf("sort by any column to the next paint: longest %.1f ms, by \"%s\" (limit %.0f ms)%s\n",
                longestSort, qPrintable(table->model()->headerData(slowest, Qt::Horizontal).toString()),
                StepLimitMs, longestSort > StepLimitMs ? "  OVER" : "");
    met &= longestSort <= StepLimitMs;
    header->setSortIndicator(CarTableModel::PathColumn, Qt::AscendingOrder);
    std::fflush(stdout);

    // Export CSV of every car against list --csv into a file beside it.
    const QString exported = home.filePath(u"export.csv"_s);
    const QString listed = home.filePath(u"listed.csv"_s);
    std::vector<double> exports, lists, exportRatios, exportStalls;
    const auto exportOnce = [&] {
        dialogs.saveFileAnswers << test::FileAnswer{true, exported, -1, {}, {}};
        return ClickAndWait(window, u"ExportButton"_s, &CheckFolderWindow::exportFinished);
    };
    exportOnce();
    RunCommand(cli, {u"list"_s, folder, u"--csv"_s}, listed);
    for (int r = 0; r < rounds; ++r) {
        const Timed run = exportOnce();
        const double command = RunCommand(cli, {u"list"_s, folder, u"--csv"_s}, listed);
        exports.push_back(run.seconds);
        lists.push_back(command);
        exportRatios.push_back(run.seconds / command);
        exportStalls.push_back(run.stallMs);
    }
    const bool same = QFileInfo(exported).size() == QFileInfo(listed).size();
    if (!same || !dialogs.errors.isEmpty()) {
        std::printf("the export is not the listing's bytes (%lld against %lld bytes)%s\n",
                    static_cast<long long>(QFileInfo(exported).size()),
                    static_cast<long long>(QFileInfo(listed).size()),
                    dialogs.errors.isEmpty() ? "" : qPrintable(u"; "_s + dialogs.errors.join(u"; "_s)));
        met = false;
    }
    const double exportRatio = Median(exports) / Median(lists);
    std::printf(
        "Export CSV against velocard-cli list --csv into a synced file, %d archives: %.3f (median %.1f ms "
        "against %.1f ms; per-round ratios %.3f..%.3f; limit %.2f)%s\n",
        archives, exportRatio, Median(exports) * 1e3, Median(lists) * 1e3,
        *std::min_element(exportRatios.begin(), exportRatios.end()),
        *std::max_element(exportRatios.begin(), exportRatios.end()), ExportRatioLimit,
        exportRatio > ExportRatioLimit ? "  OVER" : "");
    met &= exportRatio <= ExportRatioLimit;
    const double exportStall = *std::max_element(exportStalls.begin(), exportStalls.end());
    met &= Limit("longest event-loop stall during Export CSV", exportStall, ExportStallLimitMs, "ms");
    QFile::remove(exported);
    QFile::remove(listed);

    if (check && !met) {
        std::printf("\nCheck Folder benchmark targets missed\n");
        return 1;
    }
    return 0;
}
