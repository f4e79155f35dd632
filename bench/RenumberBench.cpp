// velocard-cli renumber against a C floor that makes the same header-only writes atomically, and
// against velocard-cli check when nothing is to change; run interleaved (A B A B ...), medians and
// the spread of the per-round ratios.
//
//   velocard_renumber_bench [--check] [--cars N] [--rounds N]
//   velocard_renumber_bench --make DIR [--cars N]   (only writes the cars that all share a serial, for
//                                                   a profiler)
//
// Targets (--check fails the run when one is missed):
//   renumber of N (1,000) archives of seven languages that all share one serial, so that every car
//     but the first is written: at most 1.2x the floor, which for each of those archives copies it
//     in the kernel (a clone where the file system has one) to a temporary in its folder, writes the
//     seven serials, syncs, renames it over the archive and syncs the folder, the offsets known
//     beforehand;
//   renumber of the same archives with serials of their own (nothing to change): at most 1.1x
//     velocard-cli check of that folder;
//   Save Changes of the Check Folder window after Assign Free Serials gave every one of the N cars a
//     serial: at most 1.2x the floor writing all N (the window also reads the cars again after).
// The programs run as processes, and the window here (offscreen), with a settings file of the
// bench's own.

#include "RecordFixtures.h"

#include "BenchStats.h"
#include "app/checkfolder/CheckFolder.h"
#include "core/Language.h"
#include "core/settings/SettingsStore.h"

#include <QApplication>
#include <QDir>
#include <QEventLoop>
#include <QFile>
#include <QProcess>
#include <QTableView>
#include <QTemporaryDir>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <functional>
#include <linux/fs.h>
#include <string>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

using namespace velocard;
using namespace Qt::Literals::StringLiterals;

namespace {

struct Car
{
    std::string path;
    std::string folder;
    std::vector<qint64> serialAt; // the serial's place in each record
};

// The archive of car i: a model, the seven records, a texture; every record's serial is serial.
QByteArray CarArchive(int i, quint16 serial, std::vector<qint64> &serialAt)
{
    QList<fixtures::Entry> entries;
    entries.append(fixtures::Entry{"body.mesh", fixtures::Filler(48 * 1024, quint8(i))});
    for (int l = 0; l < LanguageCount; ++l) {
        fixtures::HeaderValues v;
        v.identity = QByteArray::number(i % 10000).rightJustified(4, '0');
        v.serial = serial;
        QList<QByteArray> texts = fixtures::SampleTexts(QByteArray(LanguageCodes[size_t(l)].data(), 3));
        texts[2] = "Bench car " + QByteArray::number(i);
        entries.append(fixtures::Entry{"fedata." + QByteArray(LanguageCodes[size_t(l)].data(), 3),
                                       fixtures::Record(fixtures::Header(v), texts)});
    }
    entries.append(fixtures::Entry{"paint.pic", fixtures::Filler(4096, 7)});
    const fixtures::Archive archive = fixtures::BuildArchive(entries);
    serialAt.clear();
    for (int l = 0; l < LanguageCount; ++l)
        serialAt.push_back(archive.dataOffsets[l + 1] + fixtures::SerialAt);
    return archive.bytes;
}

// shared: every car gets serial 40; otherwise car i gets 100 + i.
bool WriteCars(std::vector<Car> &cars, const QString &root, int count, bool shared)
{
    cars.resize(size_t(count));
    for (int i = 0; i < count; ++i) {
        const QString folder = root + u"/%1"_s.arg(i / 100, 3, 10, QChar(u'0'));
        if (i % 100 == 0 && !QDir().mkpath(folder))
            return false;
        const QString path = folder + u"/car%1.viv"_s.arg(i, 5, 10, QChar(u'0'));
        Car &car = cars[size_t(i)];
        QFile file(path);
        if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) ||
            !file.write(CarArchive(i, quint16(shared ? 40 : 100 + i), car.serialAt)))
            return false;
        car.path = QFile::encodeName(path).toStdString();
        car.folder = QFile::encodeName(folder).toStdString();
    }
    ::sync();
    return true;
}

bool CopyInKernel(int from, int to, off_t size)
{
    if (::ioctl(to, FICLONE, from) == 0)
        return true;
    loff_t in = 0;
    loff_t out = 0;
    while (in < size) {
        const ssize_t n = ::copy_file_range(from, &in, to, &out, size_t(size - in), 0);
        if (n <= 0)
            return false;
    }
    return true;
}

// The floor: the same header-only write of every car from first on, each atomic and durable.
bool FloorRenumber(const std::vector<Car> &cars, size_t first)
{
    for (size_t i = first; i < cars.size(); ++i) {
        const Car &car = cars[i];
        const int from = ::open(car.path.c_str(), O_RDONLY | O_CLOEXEC);
        struct stat st
        {
        };
        if (from < 0 || ::fstat(from, &st) != 0)
            return false;
        std::string temporary = car.folder + "/.floorXXXXXX";
        const int to = ::mkstemp(temporary.data());
        if (to < 0 || !CopyInKernel(from, to, st.st_size))
            return false;
        const quint16 serial = quint16(1000 + i);
        const char bytes[2] = {char(serial & 0xFF), char(serial >> 8)};
        for (const qint64 at : car.serialAt) {
            if (::pwrite(to, bytes, 2, off_t(at)) != 2)
                return false;
        }
        if (::fsync(to) != 0 || ::rename(temporary.c_str(), car.path.c_str()) != 0)
            return false;
        ::close(to);
        ::close(from);
        const int folder = ::open(car.folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (folder < 0 || ::fsync(folder) != 0)
            return false;
        ::close(folder);
    }
    return true;
}

double Seconds(const std::function<void()> &f)
{
    const auto start = std::chrono::steady_clock::now();
    f();
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

bool Report(const std::string &name, const std::vector<double> &measured, const std::vector<double> &baseline,
            double limit)
{
    std::vector<double> ratios;
    for (size_t i = 0; i < measured.size(); ++i)
        ratios.push_back(measured[i] / baseline[i]);
    const double ratio = Median(ratios);
    const bool over = ratio > limit;
    std::printf(
        "%s: %.3f (median %.1f ms against %.1f ms; per-round ratios %.3f..%.3f, quartiles %.3f..%.3f; "
        "limit %.2f)%s\n",
        name.c_str(), ratio, Median(measured) * 1e3, Median(baseline) * 1e3, Quantile(ratios, 0.0),
        Quantile(ratios, 1.0), Quantile(ratios, 0.25), Quantile(ratios, 0.75), limit, over ? "  OVER" : "");
    return !over;
}

} // namespace

int main(int argc, char **argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    bool check = false;
    int count = 1000;
    int rounds = 5;
    QString make;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--check") == 0)
            check = true;
        else if (std::strcmp(argv[i], "--cars") == 0 && i + 1 < argc)
            count = std::max(2, std::atoi(argv[++i]));
        else if (std::strcmp(argv[i], "--rounds") == 0 && i + 1 < argc)
            rounds = std::max(1, std::atoi(argv[++i]));
        else if (std::strcmp(argv[i], "--make") == 0 && i + 1 < argc)
            make = QString::fromLocal8Bit(argv[++i]);
    }
    if (!make.isEmpty()) {
        std::vector<Car> cars;
        return WriteCars(cars, make, count, true) ? 0 : 2;
    }
    QTemporaryDir dir;
    if (!dir.isValid())
        return 2;
    const QString root = dir.filePath(u"cars"_s);
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(u"VELOCARD_SETTINGS_FILE"_s, dir.filePath(u"settings.conf"_s));
    const auto cli = [&](const QStringList &arguments, int expected) {
        QProcess child;
        child.setProcessEnvironment(environment);
        child.start(QStringLiteral(VELOCARD_CLI_PATH), arguments);
        if (!child.waitForFinished(600000) || child.exitCode() != expected) {
            std::fprintf(stderr, "velocard-cli %s: exit %d\n%s", qPrintable(arguments.join(u' ')),
                         child.exitCode(), child.readAllStandardError().constData());
            std::exit(2);
        }
    };

    std::vector<Car> cars;
    std::vector<double> renumber, floor;
    for (int r = 0; r <= rounds; ++r) {
        // The first round warms up and is not counted.
        if (!WriteCars(cars, root, count, true))
            return 2;
        const double a = Seconds([&] { cli({u"renumber"_s, root, u"--first"_s, u"1000"_s}, 0); });
        if (!WriteCars(cars, root, count, true))
            return 2;
        const double b = Seconds([&] {
            if (!FloorRenumber(cars, 1))
                std::exit(2);
        });
        if (r > 0) {
            renumber.push_back(a);
            floor.push_back(b);
        }
    }
    bool met = Report("renumber of " + std::to_string(count) + " archives that all change / floor", renumber,
                      floor, 1.2);

    if (!WriteCars(cars, root, count, false))
        return 2;
    std::vector<double> idle, scan;
    for (int r = 0; r <= rounds; ++r) {
        const double a = Seconds([&] { cli({u"renumber"_s, root}, 0); });
        const double b = Seconds([&] { cli({u"check"_s, root}, 0); });
        if (r > 0) {
            idle.push_back(a);
            scan.push_back(b);
        }
    }
    met &= Report("renumber of " + std::to_string(count) + " archives with nothing to change / check", idle,
                  scan, 1.1);

    // The window, over the folder whose cars all share a serial.
    SettingsStore::useFile(dir.filePath(u"settings.conf"_s));
    std::vector<double> save, floorAll;
    for (int r = 0; r <= rounds; ++r) {
        if (!WriteCars(cars, root, count, true))
            return 2;
        CheckFolderWindow window;
        window.setFolder(root);
        QEventLoop loop;
        QObject::connect(&window, &CheckFolderWindow::scanFinished, &loop, &QEventLoop::quit);
        window.scanClick();
        loop.exec();
        window.findChild<QTableView *>(u"CarsTable"_s)->selectAll();
        window.assignFreeSerials();
        bool saved = false;
        const double a = Seconds([&] { saved = window.saveChanges(); });
        if (!saved) {
            std::fprintf(stderr, "Save Changes failed\n");
            return 2;
        }
        if (!WriteCars(cars, root, count, true))
            return 2;
        const double b = Seconds([&] {
            if (!FloorRenumber(cars, 0))
                std::exit(2);
        });
        if (r > 0) {
            save.push_back(a);
            floorAll.push_back(b);
        }
    }
    met &= Report("Check Folder Save Changes of " + std::to_string(count) + " archives / floor", save,
                  floorAll, 1.2);
    return check && !met ? 1 : 0;
}
