// The Check Folder window over a small game folder: its rows and problems, sorting, filtering,
// the summary, opening cars in the main window, cancelling, export, the register, its settings.

#include "CheckFolderSuite.h"
#include "app/checkfolder/CarTable.h"
#include "app/checkfolder/CheckFolder.h"
#include "app/register/Registered.h"
#include "core/Paths.h"

#include <QCheckBox>
#include <QDir>
#include <QHeaderView>
#include <QItemSelectionModel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QScreen>
#include <QSignalSpy>
#include <QTableView>
#include <QTableWidget>

using namespace velocard;
using namespace velocard::fixtures;
using namespace velocard::test;
using namespace Qt::Literals::StringLiterals;

namespace {

// The figures follow from the rows checked in rowsProblemsAndSummary. The records are 2 + 2 + 2 +
// 3 + 1 + 1 + 1 = 12. The problems are one shared serial, one shared identity, two cars whose
// languages disagree and one serial registered to another car: a clash between two cars counts
// once, though both rows show it. Serials 1 and 3 are taken by scanned cars and 2 is passed over
// though no scanned car has it, so 4 is next.
const QString Summary = u"7 cars, 12 records, 5 problems; next free serial: 4"_s;

} // namespace

// Qt Test runs each private slot as a test, once for each row of its _data slot where there is
// one, with init() before and cleanup() after every run. The suite supplies the harness h, the
// folder tree m_tree, and window(), table(), child() and scan(). Most tests scan m_tree.good() and
// then compare what the widgets show, so a change to that tree moves the expected paths, counts
// and Summary together.
class TestCheckFolder : public CheckFolderSuite
{
    Q_OBJECT

    // One column of the rows shown, top to bottom.
    QStringList column(int c)
    {
        QStringList values;
        // This is the model the view shows, after sorting and filtering, so the values come in
        // screen order and hidden cars are absent. A row number taken from it holds only until the
        // next sort or filter.
        QAbstractItemModel *model = table()->model();
        for (int r = 0; r < model->rowCount(); ++r)
            values << model->index(r, c).data().toString();
        return values;
    }
    // A folder of that many copies of one archive: a scan of it is still walking when the next
    // command comes.
    QString manyArchives(int count)
    {
        const QString many = h->path(u"many"_s);
        // QVERIFY returns without a value, which a helper returning a QString cannot do, so a
        // failure here ends the whole run.
        if (!QDir().mkpath(many))
            qFatal("cannot make %s", qPrintable(many));
        const QByteArray archive = CarArchive({{"eng", F40()}});
        // Four digits with leading zeros, car0000.viv to car0999.viv, make name order the same as
        // number order. cancelKeepsWhatWasRead relies on that when it expects the first row to
        // name car0001.viv to car0005.viv.
        for (int i = 0; i < count; ++i)
            FixtureFile(many + u"/car%1.viv"_s.arg(i, 4, 10, QChar(u'0')), archive);
        return many;
    }
    // Matches the whole path, letter case included, and gives -1 for a car that is filtered out or
    // was not read.
    int rowOf(const QString &shownPath) { return int(column(CarTableModel::PathColumn).indexOf(shownPath)); }
    void activateRow(const QString &shownPath)
    {
        const int row = rowOf(shownPath);
        // A failure here returns from this helper only. The calling test is marked failed but runs
        // on to its next lines.
        QVERIFY2(row >= 0, qPrintable(shownPath));
        const QModelIndex index = table()->model()->index(row, CarTableModel::CarNameColumn);
        // A cell scrolled out of view has a rectangle outside the viewport, and a click at its
        // centre would miss the row.
        table()->scrollTo(index);
        const QPoint at = table()->visualRect(index).center();
        // The press and release as QTest gives them; the double-click itself straight to the view,
        // as the window system reports the second press of a pair.
        QTest::mouseClick(table()->viewport(), Qt::LeftButton, {}, at);
        QTest::mousePress(table()->viewport(), Qt::LeftButton, {}, at);
        QMouseEvent dbl(QEvent::MouseButtonDblClick, at, table()->viewport()->mapToGlobal(at), Qt::LeftButton,
                        Qt::LeftButton, Qt::NoModifier);
        // sendEvent delivers the event before it returns, so the callers can check the main window
        // straight after activateRow.
        QApplication::sendEvent(table()->viewport(), &dbl);
        QTest::mouseRelease(table()->viewport(), Qt::LeftButton, {}, at);
    }

  private Q_SLOTS:
    // Runs before every test and again before every data row, so no row sees the folder, filter or
    // settings left by another.
    void init();
    // Runs after a failed test as well, so cleaning up does not depend on a test reaching its end.
    void cleanup();
    void layoutAndAccessibleNames_data();
    void layoutAndAccessibleNames();
    void rowsProblemsAndSummary();
    void sortingByAnyColumn_data();
    void sortingByAnyColumn();
    void filter_data();
    void filter();
    void openingCars_data();
    void openingCars();
    void enterOpensToo();
    void cancelKeepsWhatWasRead();
    void escapeStopsTheScanOrCloses_data();
    void escapeStopsTheScanOrCloses();
    void browseAndUnreadableFiles();
    void exportReadBack();
    void addToRegisterReadBackThroughTheRegisterWindow();
    void sizeAndFolderAreKept();
    void folderOfTheOpenDocumentAtFirst_data();
    void folderOfTheOpenDocumentAtFirst();
    void problemsOnlyAndTheShownCount();
    void opensOverTheMainWindowWideEnoughForEveryColumn();
    void tabLeavesTheTableAndReachesEveryButton();
    void theMenuBringsBackAMinimizedWindow_data();
    void theMenuBringsBackAMinimizedWindow();
};

void TestCheckFolder::init()
{
    start();
}

void TestCheckFolder::cleanup()
{
    finish();
}

void TestCheckFolder::layoutAndAccessibleNames_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("accessible");
    // Compared for push buttons only; the two edits leave it empty. The ampersand marks the
    // shortcut letter and must not get into the accessible name, hence the separate columns.
    QTest::addColumn<QString>("text");
    QTest::newRow("folder") << u"FolderEdit"_s << u"Folder"_s << QString();
    QTest::newRow("filter") << u"FilterEdit"_s << u"Filter"_s << QString();
    QTest::newRow("browse") << u"BrowseButton"_s << u"Browse..."_s << u"&Browse..."_s;
    QTest::newRow("scan") << u"ScanButton"_s << u"Scan"_s << u"&Scan"_s;
    QTest::newRow("cancel") << u"CancelButton"_s << u"Cancel"_s << u"&Cancel"_s;
    QTest::newRow("export") << u"ExportButton"_s << u"Export CSV..."_s << u"&Export CSV..."_s;
    QTest::newRow("add") << u"AddButton"_s << u"Add to Register"_s << u"&Add to Register"_s;
    QTest::newRow("close") << u"CloseButton"_s << u"Close"_s << u"&Close"_s;
}

void TestCheckFolder::layoutAndAccessibleNames()
{
    QFETCH(QString, name);
    QFETCH(QString, accessible);
    QFETCH(QString, text);
    QWidget *control = child<QWidget>(name);
    QCOMPARE(control->accessibleName(), accessible);
    // The cast gives null for the line edits, which have no button text to compare.
    if (auto *button = qobject_cast<QPushButton *>(control))
        QCOMPARE(button->text(), text);

    // The window must be on screen for the checks below to mean anything: isVisible() is false for
    // every child of a hidden window, so the hidden Cancel button and progress bar would pass for
    // the wrong reason.
    QVERIFY(window()->isVisible());
    QVERIFY(!window()->isModal());
    QCOMPARE(window()->windowTitle(), u"Check Folder"_s);
    // A window of fixed size has equal minimum and maximum sizes; these must differ for the user
    // to resize it.
    QVERIFY(window()->minimumSize() != window()->maximumSize());
    QStringList titles;
    for (int c = 0; c < CarTableModel::ColumnCount; ++c)
        titles << table()->model()->headerData(c, Qt::Horizontal).toString();
    // The warning stands in a column of its own, without a title, so that the paths line up.
    QCOMPARE(titles, (QStringList{QString(), u"Path"_s, u"Languages"_s, u"Identity"_s, u"Class"_s,
                                  u"Police"_s, u"Serial"_s, u"Accel"_s, u"Top Speed"_s, u"Handling"_s,
                                  u"Braking"_s, u"Car Name"_s, u"Problems"_s}));
    // The column's visible title is empty, so a screen reader depends on this role to name it.
    QCOMPARE(table()
                 ->model()
                 ->headerData(CarTableModel::WarningColumn, Qt::Horizontal, Qt::AccessibleTextRole)
                 .toString(),
             u"Warning"_s);
    // Idle: Scan, not Cancel; nothing to export or add.
    QVERIFY(!child<QPushButton>(u"CancelButton"_s)->isVisible());
    QVERIFY(!child<QProgressBar>(u"ScanProgress"_s)->isVisible());
    QVERIFY(!child<QPushButton>(u"ExportButton"_s)->isEnabled());
    QVERIFY(!child<QPushButton>(u"AddButton"_s)->isEnabled());
}

void TestCheckFolder::rowsProblemsAndSummary()
{
    // scan() reports whether the scan succeeded, and QVERIFY ends the test if not, so the rows
    // below are not compared with a half-filled table.
    QVERIFY(scan(m_tree.good()));
    QCOMPARE(child<QLabel>(u"Summary"_s)->text(), Summary);
    // No title has been clicked, so this is the order a fresh scan gives: by path. A car made of
    // record files is one row named without the language extension, so fedata.eng and fedata.ger
    // give clone/fedata, while an archive keeps its extension in its own letter case.
    QCOMPARE(column(CarTableModel::PathColumn),
             (QStringList{u"clone/fedata"_s, u"diablo.viv"_s, u"f355/car.VIV"_s, u"f40/car.viv"_s,
                          u"impostor/car.viv"_s, u"jag.viv"_s, u"one"_s}));
    QCOMPARE(column(CarTableModel::LanguagesColumn),
             (QStringList{u"eng, ger"_s, u"eng, ger"_s, u"eng, ger"_s, u"eng, ger, fre"_s, u"eng"_s, u"eng"_s,
                          u"eng"_s}));
    // Two cars share the identity f40 here and the serial 40 in the next column; the clashes in
    // the Problems column come from this pair.
    QCOMPARE(column(CarTableModel::IdentityColumn),
             (QStringList{u"f40"_s, u"dia"_s, u"f355"_s, u"f40"_s, u"imp"_s, u"jag"_s, u"one"_s}));
    QCOMPARE(column(CarTableModel::SerialColumn),
             (QStringList{u"40"_s, u"16"_s, u"3"_s, u"40"_s, u"15"_s, u"17"_s, u"1"_s}));
    QCOMPARE(column(CarTableModel::ClassColumn).value(0), u"B"_s);
    QCOMPARE(column(CarTableModel::PoliceColumn).value(0), u"no"_s);
    // A car whose languages disagree shows its first language's value.
    QCOMPARE(column(CarTableModel::AccelColumn).value(0), u"10"_s);
    // The F40's three languages hold 13, 13 and 20, and the cell shows the 13 of eng.
    QCOMPARE(column(CarTableModel::BrakingColumn).value(3), u"13"_s);
    QCOMPARE(column(CarTableModel::CarNameColumn),
             (QStringList{u"Clone"_s, u"My Diablo"_s, u"Ferrari 355 F1"_s, u"Ferrari F40"_s, u"Impostor"_s,
                          u"XJR"_s, u"One Off"_s}));

    const QStringList problems = column(CarTableModel::ProblemsColumn);
    // Problems stand in a fixed order, serial, identity, then languages, joined by a semicolon and
    // a space. Each clash names the other car, never the row's own.
    QCOMPARE(problems.value(0),
             u"serial 40 also used by f40/car.viv; identity \"f40\" also used by f40/car.viv; "
             u"languages disagree: cpAccel eng 10, ger 12"_s);
    // When languages disagree, every language is listed with its value, including the two that
    // agree.
    QCOMPARE(problems.value(3), u"serial 40 also used by clone/fedata; identity \"f40\" also used by "
                                u"clone/fedata; languages disagree: cpBraking eng 13, ger 13, fre 20"_s);
    // The message pads the serial to five digits, while the Serial column shows the same number as
    // plain 15.
    QCOMPARE(problems.value(4), u"serial 00015 is registered as \"Lamborghini Countach\""_s);
    QAbstractItemModel *model = table()->model();
    for (int r = 0; r < model->rowCount(); ++r) {
        const bool troubled = !problems.at(r).isEmpty();
        // Only the clone, the F40 and the impostor, rows 0, 3 and 4 in path order, may have
        // problems. This also catches a message that turns up on a sound car.
        QCOMPARE(troubled, r == 0 || r == 3 || r == 4);
        for (int c = 0; c < CarTableModel::ColumnCount; ++c) {
            const QModelIndex index = model->index(r, c);
            // Each cell of the row carries the same tool tip, with one problem to a line: the
            // three problems of row 0 become three lines. Rows without problems must have an empty
            // one.
            QCOMPARE(index.data(Qt::ToolTipRole).toString(),
                     QString(problems.at(r)).replace(u"; "_s, u"\n"_s));
            // The tint covers the whole row, so it is checked in each column, while the icon below
            // is checked in the first column only.
            QCOMPARE(index.data(Qt::BackgroundRole).isValid(), troubled);
        }
        QCOMPARE(model->index(r, 0).data(Qt::DecorationRole).isValid(), troubled);
    }
    QVERIFY(child<QPushButton>(u"ExportButton"_s)->isEnabled());
}

void TestCheckFolder::sortingByAnyColumn_data()
{
    QTest::addColumn<int>("column");
    QTest::addColumn<int>("order");
    QTest::addColumn<QStringList>("paths");
    // Numeric order gives 1, 3, 15, 16, 17, 40, 40. Sorted as text, 3 would come after 17.
    QTest::newRow("serial, numbers ascending")
        << int(CarTableModel::SerialColumn) << int(Qt::AscendingOrder)
        << QStringList{u"one"_s,     u"f355/car.VIV"_s, u"impostor/car.viv"_s, u"diablo.viv"_s,
                       u"jag.viv"_s, u"clone/fedata"_s, u"f40/car.viv"_s};
    // The two cars with serial 40 keep the clone before the F40 here too: equal values stay in
    // path order in both directions, so this list is not simply the ascending one reversed.
    QTest::newRow("serial descending")
        << int(CarTableModel::SerialColumn) << int(Qt::DescendingOrder)
        << QStringList{u"clone/fedata"_s,     u"f40/car.viv"_s,  u"jag.viv"_s, u"diablo.viv"_s,
                       u"impostor/car.viv"_s, u"f355/car.VIV"_s, u"one"_s};
    // The names behind these paths run Clone, Ferrari 355 F1, Ferrari F40, Impostor, My Diablo,
    // One Off, XJR.
    QTest::newRow("car name") << int(CarTableModel::CarNameColumn) << int(Qt::AscendingOrder)
                              << QStringList{u"clone/fedata"_s,     u"f355/car.VIV"_s, u"f40/car.viv"_s,
                                             u"impostor/car.viv"_s, u"diablo.viv"_s,   u"one"_s,
                                             u"jag.viv"_s};
    QTest::newRow("path descending") << int(CarTableModel::PathColumn) << int(Qt::DescendingOrder)
                                     << QStringList{
                                            u"one"_s,         u"jag.viv"_s,      u"impostor/car.viv"_s,
                                            u"f40/car.viv"_s, u"f355/car.VIV"_s, u"diablo.viv"_s,
                                            u"clone/fedata"_s};
}

void TestCheckFolder::sortingByAnyColumn()
{
    QFETCH(int, column);
    QFETCH(int, order);
    QFETCH(QStringList, paths);
    QVERIFY(scan(m_tree.good()));
    QHeaderView *header = table()->horizontalHeader();
    // A click on the title sorts ascending first, a second click descending.
    QTest::mouseClick(header->viewport(), Qt::LeftButton, {},
                      QPoint(header->sectionViewportPosition(column) + 5, header->height() / 2));
    // The second click depends on the indicator, not on a fixed count, because a column that is
    // already the sorted one may reach the wanted order with the first click. The two checks that
    // follow fail if neither click got there.
    if (header->sortIndicatorSection() != column || int(header->sortIndicatorOrder()) != order)
        QTest::mouseClick(header->viewport(), Qt::LeftButton, {},
                          QPoint(header->sectionViewportPosition(column) + 5, header->height() / 2));
    QCOMPARE(header->sortIndicatorSection(), column);
    QCOMPARE(int(header->sortIndicatorOrder()), order);
    // The fetched int named column hides the method of that name, so the call needs this->.
    QCOMPARE(this->column(CarTableModel::PathColumn), paths);
}

void TestCheckFolder::filter_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QStringList>("paths");
    // The clone's path does not contain f40, so it is found through other columns such as its
    // identity; the F40 is found by its path as well.
    QTest::newRow("identity and path") << u"f40"_s << QStringList{u"clone/fedata"_s, u"f40/car.viv"_s};
    QTest::newRow("car name, any letter case")
        << u"ferrari"_s << QStringList{u"f355/car.VIV"_s, u"f40/car.viv"_s};
    QTest::newRow("serial") << u"17"_s << QStringList{u"jag.viv"_s};
    // The slash occurs in no other column of the impostor's row, so a match shows that paths are
    // searched.
    QTest::newRow("path only") << u"impostor/"_s << QStringList{u"impostor/car.viv"_s};
    // Matches the impostor's message, which has "registered as" in small letters, so the Problems
    // column is searched without regard to letter case.
    QTest::newRow("problems too") << u"REGISTERED as"_s << QStringList{u"impostor/car.viv"_s};
    // With no row left the summary must end in "0 of 7 shown" and Export must be disabled.
    QTest::newRow("nothing") << u"zzz"_s << QStringList();
}

void TestCheckFolder::filter()
{
    QFETCH(QString, text);
    QFETCH(QStringList, paths);
    QVERIFY(scan(m_tree.good()));
    h->type(child<QLineEdit>(u"FilterEdit"_s), text);
    QCOMPARE(column(CarTableModel::PathColumn), paths);
    // The summary stays that of the whole scan, and says how many of its cars are shown.
    QCOMPARE(child<QLabel>(u"Summary"_s)->text(), Summary + u"; %1 of 7 shown"_s.arg(paths.size()));
    // Export follows the rows shown, not the cars scanned: all seven are still in the scan when
    // the filter leaves none.
    QCOMPARE(child<QPushButton>(u"ExportButton"_s)->isEnabled(), !paths.isEmpty());
    child<QLineEdit>(u"FilterEdit"_s)->clear();
    // Clearing the text brings every car back without another scan.
    QCOMPARE(table()->model()->rowCount(), 7);
    QCOMPARE(child<QLabel>(u"Summary"_s)->text(), Summary);
}

void TestCheckFolder::openingCars_data()
{
    // What is open before: a changed record file, and the answer to its save question.
    QTest::addColumn<QString>("car");
    QTest::addColumn<int>("answer");
    // A path below the tree's root. An empty one means the open file must stay, and the columns
    // after it are then not looked at.
    QTest::addColumn<QString>("opened");
    // Chooses which of the main window's two names holds the path, that of the archive or that of
    // the record file.
    QTest::addColumn<bool>("archive");
    QTest::addColumn<QString>("language");
    QTest::addColumn<QString>("model");
    QTest::newRow("archive, No") << u"f40/car.viv"_s << int(SaveAnswer::No) << u"good/f40/car.viv"_s << true
                                 << u"eng"_s << u"F40"_s;
    // This archive has no English record, so its first language, fre, must be shown.
    QTest::newRow("archive of French and Spanish, Yes")
        << u"latin/car.viv"_s << int(SaveAnswer::Yes) << u"good/latin/car.viv"_s << true << u"fre"_s
        << u"F40"_s;
    // A car made of several record files opens the file of its first language: clone/fedata has
    // eng and ger, and fedata.eng is opened.
    QTest::newRow("record files, No") << u"clone/fedata"_s << int(SaveAnswer::No)
                                      << u"good/clone/fedata.eng"_s << false << u"eng"_s << u"Car"_s;
    // The extension is in capitals on disk. The row is still called latin/kit, and the opened name
    // must keep .GER as written.
    QTest::newRow("German record file, Yes")
        << u"latin/kit"_s << int(SaveAnswer::Yes) << u"good/latin/kit.GER"_s << false << u"ger"_s << u"F40"_s;
    QTest::newRow("Cancel keeps the open file")
        << u"f40/car.viv"_s << int(SaveAnswer::Cancel) << QString() << false << QString() << QString();
}

void TestCheckFolder::openingCars()
{
    QFETCH(QString, car);
    QFETCH(int, answer);
    QFETCH(QString, opened);
    QFETCH(bool, archive);
    QFETCH(QString, language);
    QFETCH(QString, model);
    // The latin cars are added before the scan, in every data row, so that the scan finds them.
    // The folder then holds nine cars, so Summary does not apply in this test.
    QDir().mkpath(m_tree.path("good/latin"));
    FixtureFile(m_tree.path("good/latin/car.viv"), CarArchive({{"fre", F40()}, {"spa", F40()}}));
    FixtureFile(m_tree.path("good/latin/kit.GER"), CarRecordBytes(F40(), "ger"));

    // The changed file lies outside the scanned tree, so saving it cannot alter the cars found.
    const QString before = RecordFile(h->path(u"open.eng"_s));
    h->open(before, 0);
    h->type(h->edit(u"Model"_s), u"Changed"_s);
    QVERIFY(scan(m_tree.good()));
    // The answer must be queued before the row is activated, because the save question is asked
    // while the car is being opened.
    h->dialogs->saveAnswers << SaveAnswer(answer);
    activateRow(car);
    // Exactly one question: none would lose the change silently, and a second would ask again
    // about the same file.
    QCOMPARE(h->dialogs->saveQuestions, 1);
    // After Cancel the main window must still hold the old file with its unsaved change.
    if (opened.isEmpty()) {
        QCOMPARE(h->form->fileName(), before);
        QVERIFY(h->form->fileModified());
        return;
    }
    const QString path = m_tree.path(opened.toUtf8().constData());
    QCOMPARE(archive ? h->form->vivFileName() : h->form->fileName(), path);
    QCOMPARE(h->language()->currentText(), language);
    QCOMPARE(h->form->windowTitle(), u"Velocard - [ "_s + QDir::toNativeSeparators(path) + u" ]"_s);
    // The newly opened car must not inherit the changed state of the file it replaced.
    QVERIFY(!h->form->fileModified() && !h->form->vivModified());
    QCOMPARE(h->edit(u"Model"_s)->text(), model);
    // Yes saved the file that was open.
    QCOMPARE(ReadFile(before).contains("Changed"), answer == int(SaveAnswer::Yes));
}

void TestCheckFolder::enterOpensToo()
{
    QVERIFY(scan(m_tree.good()));
    table()->setFocus();
    // Return acts on the current cell, so the row has to be made current; focus alone does not
    // choose one.
    table()->setCurrentIndex(table()->model()->index(rowOf(u"jag.viv"_s), 0));
    QTest::keyClick(table(), Qt::Key_Return);
    QCOMPARE(h->form->vivFileName(), m_tree.path("good/jag.viv"));
    QCOMPARE(h->edit(u"CarName"_s)->text(), u"XJR"_s);
}

void TestCheckFolder::cancelKeepsWhatWasRead()
{
    // Enough archives for the cancel to come while files are still unread. If the scan finished
    // first, the check that fewer rows than this are shown would fail.
    constexpr int count = 1000;
    const QString many = manyArchives(count);

    window()->setFolder(many);
    // The spy is connected before the click, so an early signal is not missed.
    QSignalSpy finished(window(), &CheckFolderWindow::scanFinished);
    child<QPushButton>(u"ScanButton"_s)->click();
    // The click returns with the scan still running, and no events are processed between here and
    // the click on Cancel.
    QVERIFY(window()->isScanning());
    QVERIFY(child<QPushButton>(u"CancelButton"_s)->isVisible());
    QVERIFY(!child<QPushButton>(u"ScanButton"_s)->isVisible());
    QVERIFY(child<QProgressBar>(u"ScanProgress"_s)->isVisible());
    child<QPushButton>(u"CancelButton"_s)->click();
    // Cancelling only asks the scan to stop; the end is reported from the event loop, which wait()
    // runs for up to ten seconds.
    QVERIFY(finished.wait(10000));

    QVERIFY(!window()->isScanning());
    QVERIFY(child<QPushButton>(u"ScanButton"_s)->isVisible());
    QVERIFY(!child<QPushButton>(u"CancelButton"_s)->isVisible());
    QVERIFY(!child<QProgressBar>(u"ScanProgress"_s)->isVisible());
    QVERIFY2(child<QLabel>(u"ScanNote"_s)->text().contains(u"cancelled"_s),
             qPrintable(child<QLabel>(u"ScanNote"_s)->text()));
    // What was read is shown and counted, and only that.
    const int rows = table()->model()->rowCount();
    // How many were read depends on timing, zero included, so the expected summary is built from
    // the count found.
    QVERIFY(rows < count);
    // Every car has serial 40 and identity "f40": two problems once two cars are read.
    const QString counted = QString::number(rows);
    // A shared serial and a shared identity are one problem each however many cars share them, so
    // the number is 0 for no car or one, and 2 from two cars on. Only serial 40 is in use, which
    // leaves 1 as the next free.
    QCOMPARE(child<QLabel>(u"Summary"_s)->text(), counted + u" cars, "_s + counted + u" records, "_s +
                                                      (rows > 1 ? u"2"_s : u"0"_s) +
                                                      u" problems; next free serial: 1"_s);

    // A scan to the end afterwards reads them all.
    QVERIFY(scan(many));
    QCOMPARE(table()->model()->rowCount(), count);
    // A serial all of them share names a few of the others and counts the rest.
    const QString others =
        u"car0001.viv, car0002.viv, car0003.viv, car0004.viv, car0005.viv and %1 more"_s.arg(count - 6);
    // The first row is car0000.viv. It does not name itself and names five others, so 1000 - 6 =
    // 994 are counted as more.
    QCOMPARE(column(CarTableModel::ProblemsColumn).first(),
             u"serial 40 also used by "_s + others + u"; identity \"f40\" also used by "_s + others);
    // The next scan must take down the note that the earlier one was cancelled.
    QVERIFY(child<QLabel>(u"ScanNote"_s)->isHidden());
}

void TestCheckFolder::escapeStopsTheScanOrCloses_data()
{
    QTest::addColumn<QString>("focus");
    QTest::addColumn<bool>("scanning");
    // Two states and four controls give eight rows. The focus varies because a focused edit, table
    // or button could take the key before the window sees it.
    for (const bool scanning : {false, true}) {
        for (const QString &focus : {u"FolderEdit"_s, u"FilterEdit"_s, u"CarsTable"_s, u"CloseButton"_s})
            QTest::newRow(qPrintable(focus + (scanning ? u", scanning"_s : u", idle"_s)))
                << focus << scanning;
    }
}

void TestCheckFolder::escapeStopsTheScanOrCloses()
{
    QFETCH(QString, focus);
    QFETCH(bool, scanning);
    QSignalSpy finished(window(), &CheckFolderWindow::scanFinished);
    if (scanning) {
        window()->setFolder(manyArchives(1000));
        child<QPushButton>(u"ScanButton"_s)->click();
        QVERIFY(window()->isScanning());
    } else {
        // The idle case runs after a finished scan, so the table has rows and Escape is tested
        // with cars loaded.
        QVERIFY(scan(m_tree.good()));
    }
    QWidget *control = child<QWidget>(focus);
    control->setFocus();
    // The key goes to the focused control, not to the window, so the test fails if that control
    // swallows it.
    QTest::keyClick(control, Qt::Key_Escape);
    if (!scanning) {
        QVERIFY(!window()->isVisible());
        return;
    }
    // A scan is stopped, not the window closed: what was read is shown.
    QVERIFY(window()->isVisible());
    QVERIFY(finished.wait(10000));
    QVERIFY2(child<QLabel>(u"ScanNote"_s)->text().contains(u"cancelled"_s),
             qPrintable(child<QLabel>(u"ScanNote"_s)->text()));
    // Checked again after the scan has ended, since a close that was only put off until then would
    // show up here.
    QVERIFY(window()->isVisible());
}

void TestCheckFolder::browseAndUnreadableFiles()
{
    // The answers are used in order. The empty string stands for a dialog that was cancelled,
    // which must leave the folder as it was.
    h->dialogs->folderAnswers << QString() << m_tree.bad();
    window()->setFolder(m_tree.good());
    child<QPushButton>(u"BrowseButton"_s)->click();
    QCOMPARE(window()->folder(), m_tree.good());
    child<QPushButton>(u"BrowseButton"_s)->click();
    // Both dialogs start from the folder in the window, the second one too, because the first
    // changed nothing.
    QCOMPARE(h->dialogs->folderDialogStarts, (QStringList{m_tree.good(), m_tree.good()}));
    QCOMPARE(window()->folder(), m_tree.bad());

    QSignalSpy finished(window(), &CheckFolderWindow::scanFinished);
    child<QPushButton>(u"ScanButton"_s)->click();
    QVERIFY(finished.wait(10000));
    // A file that cannot be read gives no row and is not counted as a problem; it appears in the
    // note only.
    QCOMPARE(table()->model()->rowCount(), 0);
    QCOMPARE(child<QLabel>(u"Summary"_s)->text(), u"0 cars, 0 records, 0 problems; next free serial: 1"_s);
    const QString note = child<QLabel>(u"ScanNote"_s)->text();
    // The number of unreadable files depends on the platform, which also checks the singular and
    // the plural wording.
    QVERIFY2(note.startsWith(fixtures::UnixSpecials ? u"3 files could not be read:"_s
                                                    : u"1 file could not be read:"_s),
             qPrintable(note));
    // Named as the table names its cars: from the folder scanned down.
    QVERIFY2(note.contains(u"\nshort.viv: "_s), qPrintable(note));
    QVERIFY2(!note.contains(m_tree.bad()), qPrintable(note));
    QVERIFY(child<QLabel>(u"ScanNote"_s)->isVisible());
}

void TestCheckFolder::exportReadBack()
{
    QVERIFY(scan(m_tree.good()));
    // Only the rows shown are exported, so the filter limits the file to two cars with five
    // records.
    h->type(child<QLineEdit>(u"FilterEdit"_s), u"f40"_s);
    const QString csv = h->path(u"cars.csv"_s);
    h->dialogs->saveFileAnswers << ScriptedDialogs::choose(csv);
    // The export runs on threads of its own; the window says when its store has ended.
    QSignalSpy exported(window(), &CheckFolderWindow::exportFinished);
    child<QPushButton>(u"ExportButton"_s)->click();
    QVERIFY(exported.wait(10000));
    QCOMPARE(h->dialogs->saveRequests.size(), 1);
    QCOMPARE(h->dialogs->saveRequests.first().defaultSuffix, u"csv"_s);
    QVERIFY(h->dialogs->errors.isEmpty());

    // Splitting at the line feed leaves a carriage return on each line and an empty piece after
    // the last: 1 header + 5 records + 1 = 7.
    const QList<QByteArray> lines = ReadFile(csv).split('\n');
    // Header, the clone's two records and the F40's three, each line ending in CR LF.
    QCOMPARE(lines.size(), 7);
    QCOMPARE(lines.last(), QByteArray());
    QVERIFY(lines.first().startsWith("path,lang,Identy,Classe,CopCar,SerialNumber,cpAccel"));
    QStringList rows;
    for (qsizetype i = 1; i + 1 < lines.size(); ++i) {
        QVERIFY(lines[i].endsWith('\r'));
        // The carriage return is cut off first, or it would stick to the last field. A plain split
        // at commas is enough because no field in these records contains one.
        const QList<QByteArray> fields = lines[i].chopped(1).split(',');
        QCOMPARE(fields.size(), 50);
        // By the header, fields 0, 1, 2, 5 and 6 are path, language, identity, serial and
        // acceleration; field 12 is the car name.
        rows << QString::fromUtf8(fields[0] + ' ' + fields[1] + ' ' + fields[2] + ' ' + fields[5] + ' ' +
                                  fields[6] + ' ' + fields[12]);
    }
    // There is one line for each record, with full paths, unlike the table. Record files are named
    // one by one, and an archive's path is repeated for each language. The clone's 10 and 12 show
    // that each line has its own record's value, not the first language's.
    QCOMPARE(rows, (QStringList{m_tree.path("good/clone/fedata.eng") + u" eng f40 40 10 Clone"_s,
                                m_tree.path("good/clone/fedata.ger") + u" ger f40 40 12 Clone"_s,
                                m_tree.path("good/f40/car.viv") + u" eng f40 40 10 Ferrari F40"_s,
                                m_tree.path("good/f40/car.viv") + u" ger f40 40 10 Ferrari F40"_s,
                                m_tree.path("good/f40/car.viv") + u" fre f40 40 10 Ferrari F40"_s}));

    // A failed store leaves the old file and says why.
    const QByteArray old = ReadFile(csv);
    // A folder that is not empty stands where the file should go, so the store cannot put a file
    // of that name there.
    QVERIFY(QDir().mkpath(h->path(u"taken.csv/inside"_s)));
    h->dialogs->saveFileAnswers << ScriptedDialogs::choose(h->path(u"taken.csv"_s));
    child<QPushButton>(u"ExportButton"_s)->click();
    // exportFinished comes after a failed store too, so a listener must not take it as a sign of
    // success.
    QVERIFY(exported.wait(10000));
    QCOMPARE(h->dialogs->errors.size(), 1);
    QCOMPARE(ReadFile(csv), old);
}

void TestCheckFolder::addToRegisterReadBackThroughTheRegisterWindow()
{
    QVERIFY(scan(m_tree.good()));
    // One Off (serial 1) and the Ferrari 355 (3) are new; the impostor's 15 is registered.
    QItemSelectionModel *selection = table()->selectionModel();
    // Select adds to the selection and Rows widens it to the whole row, so the three cars stay
    // selected together.
    for (const QString &car : {u"one"_s, u"f355/car.VIV"_s, u"impostor/car.viv"_s})
        selection->select(table()->model()->index(rowOf(car), 0),
                          QItemSelectionModel::Select | QItemSelectionModel::Rows);
    QVERIFY(child<QPushButton>(u"AddButton"_s)->isEnabled());
    child<QPushButton>(u"AddButton"_s)->click();
    const QString note = child<QLabel>(u"ScanNote"_s)->text();
    QVERIFY2(note.contains(u"00001 One Off"_s) && note.contains(u"00003 Ferrari 355 F1"_s), qPrintable(note));
    // The refused car is explained by the name its serial already has in the register.
    QVERIFY2(note.contains(u"Lamborghini Countach"_s), qPrintable(note));

    Tcars registerWindow;
    registerWindow.show();
    QTableWidget *grid = registerWindow.CarsGrid;
    // The register starts with 23 cars. Two are added, and the impostor must not make a third.
    QCOMPARE(grid->rowCount(), 23 + 2);
    QStringList last;
    for (int r = grid->rowCount() - 2; r < grid->rowCount(); ++r)
        last << grid->item(r, 0)->text() + u'/' + grid->item(r, 1)->text() + u'/' +
                    (grid->item(r, 2) ? grid->item(r, 2)->text() : QString());
    // The new entries stand in the order of the table's rows, f355 before one, not in the order of
    // selection or of serials.
    QCOMPARE(last, (QStringList{u"Ferrari 355 F1/00003/"_s, u"One Off/00001/"_s}));
    registerWindow.hide();

    // Added once: the next add of the same cars skips them.
    child<QPushButton>(u"AddButton"_s)->click();
    // The same three rows are still selected, and all their serials are now registered, so nothing
    // may be reported as added.
    QVERIFY(!child<QLabel>(u"ScanNote"_s)->text().contains(u"Added"_s));
}

void TestCheckFolder::sizeAndFolderAreKept()
{
    window()->setFolder(m_tree.good());
    window()->resize(640, 410);
    child<QPushButton>(u"CloseButton"_s)->click();
    QVERIFY(!window()->isVisible());

    // A new run of the program: a new main window over the same settings.
    h->form.reset();
    h->form = std::make_unique<TMainForm>();
    h->form->show();
    // window() is called again after each reset and no pointer to it is kept, since the main
    // window it was reached from is gone.
    QCOMPARE(window()->folder(), m_tree.good());
    QCOMPARE(window()->size(), QSize(640, 410));

    // Closing the main window closes this one, which keeps its size too.
    window()->resize(700, 420);
    // Only the main window is closed here, so the size must be stored on this way out as well as
    // through the Close button.
    h->form->close();
    QVERIFY(!window()->isVisible());
    h->form.reset();
    h->form = std::make_unique<TMainForm>();
    QCOMPARE(window()->size(), QSize(700, 420));
}

void TestCheckFolder::folderOfTheOpenDocumentAtFirst_data()
{
    QTest::addColumn<QString>("document");
    QTest::addColumn<QString>("offered");
    // The game's layout, a folder for each car's archive: the folder above holds the cars.
    QTest::newRow("an archive alone in its folder") << u"good/f40/car.viv"_s << u"good"_s;
    QTest::newRow("an archive beside other cars") << u"good/jag.viv"_s << u"good"_s;
    // This archive is not in the tree; the test makes it. With fedata beside it the folder itself
    // holds cars, so it is offered instead of the one above.
    QTest::newRow("an archive beside a record file") << u"good/clone/car.viv"_s << u"good/clone"_s;
    QTest::newRow("a record file") << u"good/clone/fedata.eng"_s << u"good/clone"_s;
}

void TestCheckFolder::folderOfTheOpenDocumentAtFirst()
{
    QFETCH(QString, document);
    QFETCH(QString, offered);
    const QString path = m_tree.path(document.toUtf8().constData());
    if (IsArchivePath(path)) {
        // Only a missing archive is made, so those that belong to the tree keep their contents.
        if (!QFileInfo::exists(path))
            FixtureFile(path, CarArchive({{"eng", F40()}}));
        h->openViv(path);
    } else {
        h->open(path, 0);
    }
    QCOMPARE(window()->folder(), m_tree.path(offered.toUtf8().constData()));
    // A folder of its own is kept.
    window()->setFolder(m_tree.good());
    window()->close();
    // The document is still open when the window is shown again, but its folder must not replace
    // the one set. The two clone rows prove this, as their offered folder differs from good.
    h->trigger("CheckFolderItem");
    QCOMPARE(window()->folder(), m_tree.good());
}

void TestCheckFolder::problemsOnlyAndTheShownCount()
{
    QVERIFY(scan(m_tree.good()));
    auto *box = child<QCheckBox>(u"ProblemsOnlyBox"_s);
    QCOMPARE(box->accessibleName(), u"Problems only"_s);
    // A car selected before stays selected through the filter.
    table()->selectionModel()->select(table()->model()->index(rowOf(u"f40/car.viv"_s), 0),
                                      QItemSelectionModel::Select | QItemSelectionModel::Rows);
    box->setChecked(true);
    QCOMPARE(column(CarTableModel::PathColumn),
             (QStringList{u"clone/fedata"_s, u"f40/car.viv"_s, u"impostor/car.viv"_s}));
    QCOMPARE(child<QLabel>(u"Summary"_s)->text(), Summary + u"; 3 of 7 shown"_s);
    // The selection belongs to the car and not to the row number: f40/car.viv moves from row 3 to
    // row 1 when the sound cars are hidden.
    QCOMPARE(table()->selectionModel()->selectedRows().size(), 1);
    QCOMPARE(table()->selectionModel()->selectedRows().first().row(), rowOf(u"f40/car.viv"_s));
    // With the text as well: both must hold.
    h->type(child<QLineEdit>(u"FilterEdit"_s), u"F40/"_s);
    QCOMPARE(column(CarTableModel::PathColumn), (QStringList{u"clone/fedata"_s, u"f40/car.viv"_s}));
    QCOMPARE(child<QLabel>(u"Summary"_s)->text(), Summary + u"; 2 of 7 shown"_s);
    child<QLineEdit>(u"FilterEdit"_s)->clear();
    box->setChecked(false);
    QCOMPARE(table()->model()->rowCount(), 7);
    QCOMPARE(child<QLabel>(u"Summary"_s)->text(), Summary);
    // The F40 passed both filters, so its selection must come through them and through their
    // removal.
    QCOMPARE(table()->selectionModel()->selectedRows().size(), 1);
}

void TestCheckFolder::opensOverTheMainWindowWideEnoughForEveryColumn()
{
    h->form->show();
    // Sizes and positions that include the frame are dependable only after the window system has
    // shown the window, so both windows are waited for.
    QVERIFY(QTest::qWaitForWindowExposed(h->form.get()));
    CheckFolderWindow *w = window();
    QVERIFY(QTest::qWaitForWindowExposed(w));
    const QRect screen = w->screen()->availableGeometry();
    const QRect frame = w->frameGeometry();
    // On the screen, as far as the window's least size lets it be.
    const int least = w->minimumSizeHint().width() + (frame.width() - w->width());
    // Top and bottom must always be on the screen. Left and right are excused when the window is
    // already at its least width, since it may then be wider than the screen.
    QVERIFY2(
        frame.top() >= screen.top() && frame.bottom() <= screen.bottom() &&
            (frame.width() <= least || (frame.left() >= screen.left() && frame.right() <= screen.right())),
        qPrintable(u"%1,%2 %3x%4"_s.arg(frame.x()).arg(frame.y()).arg(frame.width()).arg(frame.height())));
    // Over the main window: on its centre, unless the screen's edge is in the way.
    const QPoint mainCentre = h->form->frameGeometry().center();
    QVERIFY(frame.contains(mainCentre));
    // Centring is checked only when the window touches neither side of the screen. The one pixel
    // allows for rounding when a width is even.
    if (frame.left() > screen.left() && frame.right() < screen.right())
        QVERIFY(qAbs(frame.center().x() - mainCentre.x()) <= 1);
    // Every column fits without a scroll bar, or the window takes the screen's width.
    int columns = 0;
    for (int c = 0; c < CarTableModel::ColumnCount; ++c)
        columns += table()->columnWidth(c);
    QVERIFY2(table()->viewport()->width() >= columns || frame.width() >= std::min(screen.width(), least) - 1,
             qPrintable(u"%1 for %2"_s.arg(table()->viewport()->width()).arg(columns)));
}

// Tab leaves the table for the next control and Shift+Tab for the one before; the arrow keys move
// within it; every button is reached.
void TestCheckFolder::tabLeavesTheTableAndReachesEveryButton()
{
    QVERIFY(scan(m_tree.good()));
    // QApplication::focusWidget() reports a widget only while the application has an active
    // window, and the checks below depend on it.
    window()->activateWindow();
    table()->setFocus();
    table()->setCurrentIndex(table()->model()->index(0, CarTableModel::PathColumn));
    QTest::keyClick(table(), Qt::Key_Down);
    QCOMPARE(table()->currentIndex().row(), 1);
    QTest::keyClick(table(), Qt::Key_Right);
    // Right from Path leads to Languages, the next column, while the focus stays on the table.
    QCOMPARE(table()->currentIndex().column(), int(CarTableModel::LanguagesColumn));
    QCOMPARE(QApplication::focusWidget(), table());
    // Nothing selected: the buttons that need a selection or a change are passed over.
    table()->clearSelection();
    QTest::keyClick(table(), Qt::Key_Tab);
    QCOMPARE(QApplication::focusWidget(), child<QWidget>(u"ExportButton"_s));
    // The key goes to whatever has the focus now, so each step starts where the last one really
    // ended.
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
    QCOMPARE(QApplication::focusWidget(), child<QWidget>(u"CloseButton"_s));
    table()->setFocus();
    QTest::keyClick(table(), Qt::Key_Tab, Qt::ShiftModifier);
    QCOMPARE(QApplication::focusWidget(), child<QWidget>(u"ProblemsOnlyBox"_s));
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab, Qt::ShiftModifier);
    QCOMPARE(QApplication::focusWidget(), child<QWidget>(u"FilterEdit"_s));
    // A row selected: Add to Register and the edits are reached too.
    table()->setFocus();
    table()->selectRow(rowOf(u"one"_s));
    QStringList reached;
    // Six steps take in the five buttons and then one more, which shows that the order runs round
    // from Close to the folder edit.
    for (int i = 0; i < 6; ++i) {
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        // Names are collected, not pointers, so a failed comparison prints which control was
        // reached.
        reached << QApplication::focusWidget()->objectName();
    }
    QCOMPARE(reached, (QStringList{u"AssignButton"_s, u"SyncLanguagesButton"_s, u"ExportButton"_s,
                                   u"AddButton"_s, u"CloseButton"_s, u"FolderEdit"_s}));
}

void TestCheckFolder::theMenuBringsBackAMinimizedWindow_data()
{
    QTest::addColumn<bool>("maximized");
    QTest::newRow("normal before") << false;
    QTest::newRow("maximized before") << true;
}

void TestCheckFolder::theMenuBringsBackAMinimizedWindow()
{
    QFETCH(bool, maximized);
    window()->setFolder(m_tree.good());
    const Qt::WindowStates before = maximized ? Qt::WindowMaximized : Qt::WindowNoState;
    window()->setWindowState(before);
    // The maximized flag stays set beside the minimized one, so the window still carries the state
    // it has to return to.
    window()->setWindowState(before | Qt::WindowMinimized);
    QVERIFY(window()->isMinimized());
    h->trigger("CheckFolderItem");
    QVERIFY(window()->isVisible());
    QVERIFY(!window()->isMinimized());
    // Bringing the window back must remove the minimized state alone: a maximized window returns
    // maximized, not at its normal size.
    QCOMPARE(window()->isMaximized(), maximized);
    QCOMPARE(window()->folder(), m_tree.good());
}

QTEST_MAIN(TestCheckFolder)
#include "TestCheckFolder.moc"
