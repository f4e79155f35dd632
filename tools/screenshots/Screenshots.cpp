// Renders the main window once per page, with a sample record loaded, and the Check Folder window
// over a sample folder of cars, into PNG files.
//
//   velocard_screenshots OUTPUT_FOLDER
//
// The record is written with the program's own codec into a temporary folder and read through the
// window's record-file load, so the pictures show what a user sees after opening that file. Runs
// on the offscreen platform unless QT_QPA_PLATFORM says otherwise, with an empty settings folder.

#include "RecordFixtures.h"
#include "app/checkfolder/CheckFolder.h"
#include "app/main/Main.h"
#include "core/io/FileStore.h"
#include "core/io/MemoryImage.h"
#include "core/record/CarRecord.h"
#include "core/record/RecordCodec.h"
#include "core/settings/SettingsStore.h"

#include <QAction>
#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QHeaderView>
#include <QPixmap>
#include <QPushButton>
#include <QTabWidget>
#include <QTableView>
#include <QTemporaryDir>
#include <QWindow>

#include <cstdio>
#include <exception>

using namespace velocard;
using namespace Qt::Literals::StringLiterals;

namespace {

struct Page
{
    QString caption;
    QString file;
};

const Page Pages[] = {
    {u"Geral"_s, u"page-1-geral.png"_s},   {u"Car Data"_s, u"page-2-car-data.png"_s},
    {u"Engine"_s, u"page-3-engine.png"_s}, {u"History"_s, u"page-4-history.png"_s},
    {u"Colors"_s, u"page-5-colors.png"_s},
};

// An invented car; the texts are in record order and all within the code page.
CarRecord SampleRecord()
{
    CarRecord record;
    record.setIdenty("MVIR");
    record.setClasse(0);
    record.setCopCar(false);
    record.setSerialNumber(4660);
    record.setRating(Rating::Accel, 17);
    record.setRating(Rating::TopSpeed, 18);
    record.setRating(Rating::Handling, 15);
    record.setRating(Rating::Braking, 16);

    const char *const texts[TextCount] = {
        // Car Data
        "Marlow & Vance",
        "Vireo 3.2 GT",
        "Marlow Vireo GT",
        "$84,500",
        "Prototype",
        "1320 kg",
        "45/55",
        "4380 mm",
        "1910 mm",
        "1140 mm",
        // Engine
        "3.2 litre flat-six, twin turbo",
        "3186 cc",
        "410 hp at 7200 rpm",
        "480 Nm at 4500",
        "7800 rpm",
        "Vented discs, ABS",
        "245/40 ZR18 front",
        "298 km/h",
        "3.9",
        "8.7",
        "manual",
        "6-speed",
        // History
        "Shown at the 1994 Lisbon salon.",
        "Only 212 cars were built.",
        "Aluminium body on a steel frame.",
        "Raced in endurance in 1995.",
        "Gearbox from the works team.",
        "Restyled rear wing for 1996.",
        "Production ended in 1997.",
        "Prized by collectors today.",
        // Colors
        "Rosso Vulcano",
        "Bianco Ghiaccio",
        "Verde Abete",
        "Nero Ossidiana",
        "Blu Marea",
        "Giallo Ocra",
        "Grigio Ardesia",
        "Argento Luna",
        "Arancio Tramonto",
        "Bronzo Antico",
    };
    for (int i = 0; i < TextCount; ++i)
        record.setText(i, QByteArray(texts[i]));
    return record;
}

void ProcessEventsFor(int milliseconds)
{
    QElapsedTimer timer;
    timer.start();
    do {
        QApplication::processEvents(QEventLoop::AllEvents, 10);
    } while (timer.elapsed() < milliseconds);
}

QByteArray RecordBytes(const CarRecord &record)
{
    MemoryImage image;
    WriteRecord(image, 0, record, WriteMode::WholeRecord);
    return image.bytes();
}

// An invented car of another maker, in the languages given, with a serial and an identity.
CarRecord SampleCar(const char *identity, int serial, const char *maker, const char *model, const char *name)
{
    CarRecord record = SampleRecord();
    record.setIdenty(identity);
    record.setSerialNumber(serial);
    record.setText(0, maker);
    record.setText(1, model);
    record.setText(2, name);
    return record;
}

void WriteArchive(const QString &path, const QList<std::pair<const char *, CarRecord>> &records)
{
    QList<fixtures::Entry> entries{{"body.mesh", fixtures::Filler(4000, 3)}};
    for (const auto &[language, record] : records)
        entries.append({QByteArray("fedata.") + language, RecordBytes(record)});
    entries.append({"paint.pic", fixtures::Filler(900, 5)});
    QDir().mkpath(QFileInfo(path).path());
    StoreFile(path, fixtures::BuildArchive(entries).bytes);
}

// A folder as a modder keeps one: a car whose French record has another top speed, two cars on
// one serial, a serial the register lists as another car, and cars in good order.
void WriteSampleFolder(const QString &folder)
{
    const CarRecord vireo = SampleRecord();
    CarRecord vireoFre = vireo;
    vireoFre.setRating(Rating::TopSpeed, 19);
    WriteArchive(folder + u"/marlow/vireo.viv"_s, {{"eng", vireo}, {"ger", vireo}, {"fre", vireoFre}});
    const CarRecord strale = SampleCar("MSTR", 4661, "Marlow & Vance", "Strale", "Marlow Strale");
    WriteArchive(folder + u"/marlow/strale.viv"_s, {{"eng", strale}, {"ger", strale}});
    const CarRecord kestrel = SampleCar("KEST", 4660, "Kestrel", "GT-R", "Kestrel GT-R");
    QDir().mkpath(folder + u"/kestrel"_s);
    StoreFile(folder + u"/kestrel/fedata.eng"_s, RecordBytes(kestrel));
    StoreFile(folder + u"/kestrel/fedata.ger"_s, RecordBytes(kestrel));
    const CarRecord tempesta = SampleCar("ORTP", 4700, "Orsini", "Tempesta", "Orsini Tempesta");
    QList<std::pair<const char *, CarRecord>> all;
    for (const char *language : {"eng", "ger", "fre", "swe", "ita", "spa", "bri"})
        all.append({language, tempesta});
    WriteArchive(folder + u"/orsini/tempesta.viv"_s, all);
    CarRecord pursuit = SampleCar("PINT", 15, "Orsini", "Interceptor", "Pursuit Interceptor");
    pursuit.setCopCar(true);
    WriteArchive(folder + u"/pursuit/interceptor.viv"_s, {{"eng", pursuit}, {"ger", pursuit}});
    const CarRecord falco = SampleCar("FALC", 4702, "Falco", "Sport", "Falco Sport");
    WriteArchive(folder + u"/falco.viv"_s, {{"eng", falco}, {"spa", falco}});
}

int ShootCheckFolder(TMainForm &form, const QString &outputFolder, const QString &sampleFolder)
{
    WriteSampleFolder(sampleFolder);
    form.findChild<QAction *>(u"CheckFolderItem"_s)->trigger();
    CheckFolderWindow *window = form.checkFolderWindow();
    if (!window) {
        std::fprintf(stderr, "the Check Folder window did not open\n");
        return 1;
    }
    window->resize(980, 330);
    window->setFolder(sampleFolder);
    bool finished = false;
    QObject::connect(window, &CheckFolderWindow::scanFinished, [&finished] { finished = true; });
    window->findChild<QPushButton *>(u"ScanButton"_s)->click();
    QElapsedTimer waited;
    waited.start();
    while (!finished && waited.elapsed() < 10000)
        QApplication::processEvents(QEventLoop::AllEvents, 10);
    if (!finished) {
        std::fprintf(stderr, "the scan did not end\n");
        return 1;
    }
    // Wide enough for every column, the problems included.
    auto *table = window->findChild<QTableView *>(u"CarsTable"_s);
    table->resizeColumnsToContents();
    int columns = 0;
    for (int c = 0; c < table->model()->columnCount(); ++c)
        columns += table->columnWidth(c);
    window->resize(std::min(1600, columns + 60), 330);
    table->selectRow(1);
    ProcessEventsFor(50);
    const QString path = QDir(outputFolder).filePath(u"check-folder.png"_s);
    if (!window->grab().save(path, "PNG")) {
        std::fprintf(stderr, "cannot write %s\n", qPrintable(path));
        return 1;
    }
    std::printf("%s\n", qPrintable(path));
    return 0;
}

int Run(const QString &outputFolder, const QString &recordPath)
{
    MemoryImage image;
    WriteRecord(image, 0, SampleRecord(), WriteMode::WholeRecord);
    StoreFile(recordPath, image.bytes());

    TMainForm form;
    form.showCentred();
    QElapsedTimer exposed;
    exposed.start();
    while (!(form.windowHandle() && form.windowHandle()->isExposed()) && exposed.elapsed() < 5000)
        QApplication::processEvents(QEventLoop::AllEvents, 10);
    if (!form.openDocument(DocumentKind::RecordFile, recordPath)) {
        std::fprintf(stderr, "the sample record could not be read back\n");
        return 1;
    }

    auto *pages = form.findChild<QTabWidget *>(u"PageControl1"_s);
    if (!pages || pages->count() != int(std::size(Pages))) {
        std::fprintf(stderr, "the window has no page control of five pages\n");
        return 1;
    }
    QDir().mkpath(outputFolder);
    for (int i = 0; i < pages->count(); ++i) {
        if (pages->tabText(i) != Pages[i].caption) {
            std::fprintf(stderr, "page %d is \"%s\", not \"%s\"\n", i + 1, qPrintable(pages->tabText(i)),
                         qPrintable(Pages[i].caption));
            return 1;
        }
        pages->setCurrentIndex(i);
        ProcessEventsFor(50);
        const QString path = QDir(outputFolder).filePath(Pages[i].file);
        if (!form.grab().save(path, "PNG")) {
            std::fprintf(stderr, "cannot write %s\n", qPrintable(path));
            return 1;
        }
        std::printf("%s\n", qPrintable(path));
    }
    // The folder's scan shows the sample cars alone.
    QFile::remove(recordPath);
    return ShootCheckFolder(form, outputFolder, QFileInfo(recordPath).path());
}

} // namespace

int main(int argc, char *argv[])
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s OUTPUT_FOLDER\n", argv[0]);
        return 2;
    }
    if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    // Nothing from the user's own settings (recent files) may show up in the pictures.
    QTemporaryDir home;
    if (!home.isValid()) {
        std::fprintf(stderr, "cannot create a temporary folder\n");
        return 1;
    }
    SettingsStore::useFile(home.filePath(u"settings.conf"_s));
    if (!qEnvironmentVariableIsSet("XDG_RUNTIME_DIR"))
        qputenv("XDG_RUNTIME_DIR", QFile::encodeName(home.path())); // private to the user, as required

    QApplication app(argc, argv);
    QApplication::setApplicationName(u"Velocard"_s);
    const QString outputFolder = QFileInfo(QString::fromLocal8Bit(argv[1])).absoluteFilePath();
    // The pictures show the files where a user keeps them, "~/cars", not in a temporary folder: the
    // samples lie in a folder named "~" in the temporary one, named by paths relative to it.
    if (!QDir(home.path()).mkpath(u"~/cars"_s) || !QDir::setCurrent(home.path())) {
        std::fprintf(stderr, "cannot make the sample folder\n");
        return 1;
    }
    try {
        return Run(outputFolder, u"~/cars/vireo.eng"_s);
    } catch (const std::exception &e) {
        std::fprintf(stderr, "%s\n", e.what());
        return 1;
    }
}
