// The Check Folder window edits the folder: header cells edited in place for every language of a
// car, free serials, languages brought in step, Save Changes with the files read back, Revert, the
// question on close and on a new scan, and the document open in the main window.

#include "CheckFolderSuite.h"
#include "app/checkfolder/CarTable.h"
#include "app/checkfolder/CheckFolder.h"
#include "app/widgets/SpinField.h"
#include "core/folder/FolderScan.h"

#include <QDir>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QSignalSpy>
#include <QTableView>

using namespace velocard;
using namespace velocard::fixtures;
using namespace velocard::test;
using namespace Qt::Literals::StringLiterals;

// Every test scans m_tree's good folder, works the window through its own widgets and then checks
// the table, the summary, the scripted dialogs and the files on disk. The table holds unsaved
// edits while the disk does not, so a test that compares the two shows when a write really
// happened.
class TestCheckFolderEdits : public CheckFolderSuite
{
    Q_OBJECT

    QPushButton *button(const QString &name) { return child<QPushButton>(name); }
    QString summary() { return child<QLabel>(u"Summary"_s)->text(); }
    // Hides the base class's scan, which takes a folder. Paths shown in the table are therefore
    // relative to good, as in "f40/car.viv".
    bool scan() { return CheckFolderSuite::scan(m_tree.good()); }
    // The shown row of a car, by its path from the folder scanned.
    int rowOf(const QString &shownPath)
    {
        for (int r = 0; r < table()->model()->rowCount(); ++r) {
            if (table()->model()->index(r, CarTableModel::PathColumn).data().toString() == shownPath)
                return r;
        }
        // qFatal ends the whole test program, so callers never get a row of -1 and a mistyped path
        // cannot pass for an invalid cell.
        qFatal("no row %s", qPrintable(shownPath));
    }
    // Looks the row up again on each call, since an index kept across a save or a new scan might
    // no longer point at the same car.
    QModelIndex cell(const QString &shownPath, int column)
    {
        return table()->model()->index(rowOf(shownPath), column);
    }
    void select(const QStringList &shownPaths)
    {
        // The loop only adds rows, so without this an earlier selection would stay: in
        // freeSerialsAndLanguagesInStep the second call must leave f40 selected without impostor.
        table()->clearSelection();
        for (const QString &path : shownPaths)
            table()->selectionModel()->select(cell(path, 0),
                                              QItemSelectionModel::Select | QItemSelectionModel::Rows);
    }
    // Types into a cell with its own editor: F2, the text, Enter. False when no editor opened.
    bool type(const QString &shownPath, int column, const QString &text)
    {
        const QModelIndex index = cell(shownPath, column);
        // F2 opens the editor of the current cell, so the cell must be made current before the key
        // is sent.
        table()->setCurrentIndex(index);
        QTest::keyClick(table(), Qt::Key_F2);
        QLineEdit *line = nullptr;
        // findChildren searches all levels, so it finds a plain line edit as well as the one
        // inside a spin box. Editors closed earlier may still wait for deletion among the
        // children, and the visibility test passes over them.
        for (QLineEdit *candidate : table()->viewport()->findChildren<QLineEdit *>()) {
            if (candidate->isVisible())
                line = candidate;
        }
        if (!line)
            return false;
        // The typed text has to replace the old value; with the cursor merely placed in the field,
        // 1234 could be joined to the 40 already there.
        line->selectAll();
        QTest::keyClicks(line, text);
        QTest::keyClick(line, Qt::Key_Return);
        // The view commits the value and closes the editor from the event loop.
        const QPointer<QLineEdit> open(line);
        // The QPointer turns null once the view deletes the editor, so the loop never touches a
        // dead widget. It gives up after 100 waits of 10 ms, about a second.
        for (int i = 0; i < 100 && open && open->isVisible(); ++i)
            QTest::qWait(10);
        return !open || !open->isVisible();
    }
    // Every record's serial in the folder, by record path and language.
    QMap<QString, int> serials()
    {
        // Scans the disk again instead of asking the table, so unsaved edits do not show up here.
        // Records in one archive share its path and the language keeps them apart, as in
        // "f40/car.viv:0" and "f40/car.viv:1".
        QMap<QString, int> found;
        for (const ScannedCar &car : ScanFolder({m_tree.good()}).cars) {
            for (const velocard::RecordValues &r : car.records)
                found.insert(QDir(m_tree.good()).relativeFilePath(r.path) + u':' +
                                 QString::number(r.language),
                             r.serialNumber);
        }
        return found;
    }

  private Q_SLOTS:
    void init();
    void cleanup();
    void editedCellsAreMarkedAndSavedInEveryLanguage();
    void editorsKeepTheFieldsLimits();
    void freeSerialsAndLanguagesInStep();
    void revertDropsTheEdits();
    void closeWithEditsAsks_data();
    void closeWithEditsAsks();
    void aNewScanWithEditsAsks();
    void theOpenDocumentIsNotWrittenBehindItsBack();
    void aCarChangedMeanwhileIsNamedAndStaysMarked();
};

void TestCheckFolderEdits::init()
{
    start();
}

void TestCheckFolderEdits::cleanup()
{
    finish();
}

void TestCheckFolderEdits::editedCellsAreMarkedAndSavedInEveryLanguage()
{
    QVERIFY(scan());
    const QString f40 = m_tree.path("good/f40/car.viv");
    // Kept for two checks: typing alone must leave the file as it is, and the save may change
    // nothing but the serials.
    const QByteArray before = ReadFile(f40);
    QVERIFY(!button(u"SaveChangesButton"_s)->isEnabled());

    QVERIFY(type(u"f40/car.viv"_s, CarTableModel::SerialColumn, u"1234"_s));
    const QModelIndex serial = cell(u"f40/car.viv"_s, CarTableModel::SerialColumn);
    QCOMPARE(serial.data().toInt(), 1234);
    QVERIFY(serial.data(Qt::FontRole).value<QFont>().bold());
    // The mark belongs to the edited cell, not to the whole row.
    QVERIFY(!cell(u"f40/car.viv"_s, CarTableModel::IdentityColumn).data(Qt::FontRole).value<QFont>().bold());
    QVERIFY(
        cell(u"f40/car.viv"_s, CarTableModel::ProblemsColumn).data().toString().startsWith(u"changed; "_s));
    QVERIFY2(summary().endsWith(u"; 1 car changed"_s), qPrintable(summary()));
    QVERIFY(button(u"SaveChangesButton"_s)->isEnabled());
    // Nothing is written before Save Changes.
    QCOMPARE(ReadFile(f40), before);

    button(u"SaveChangesButton"_s)->click();
    QCOMPARE(h->dialogs->errors, QStringList());
    // Every language took the serial; only the serial's two bytes of each record moved.
    const QMap<QString, int> after = serials();
    // The table has one serial cell for the car, but the edit must reach all three records. A
    // record missing from the map would read as 0 and fail too.
    for (const char *language : {":0", ":1", ":2"})
        QCOMPARE(after.value(u"f40/car.viv"_s + QLatin1StringView(language)), 1234);
    const QByteArray written = ReadFile(f40);
    // Checked before the loop, which indexes both arrays by the length of the new one.
    QCOMPARE(written.size(), before.size());
    int moved = 0;
    for (qsizetype i = 0; i < written.size(); ++i)
        moved += written.at(i) != before.at(i);
    // Three records times two bytes. 40 is 0x0028 and 1234 is 0x04D2, so both bytes differ in each
    // record. A new serial such as 41 (0x0029) would share the high byte and give only 3, so the
    // number typed above matters to this count.
    QCOMPARE(moved, 6);
    // The rows were read again: no mark, and the clone no longer shares serial 40.
    QCOMPARE(cell(u"f40/car.viv"_s, CarTableModel::SerialColumn).data().toInt(), 1234);
    QVERIFY(!cell(u"f40/car.viv"_s, CarTableModel::SerialColumn).data(Qt::FontRole).value<QFont>().bold());
    // The clone itself was not edited; its problem text has to follow because a shared serial is
    // judged across the folder.
    QVERIFY(
        !cell(u"clone/fedata"_s, CarTableModel::ProblemsColumn).data().toString().contains(u"serial 40"_s));
    QVERIFY2(!summary().contains(u"changed"_s), qPrintable(summary()));
    QVERIFY(!button(u"SaveChangesButton"_s)->isEnabled());
}

void TestCheckFolderEdits::editorsKeepTheFieldsLimits()
{
    QVERIFY(scan());
    // The identity takes four characters at most, the serial the record's range.
    QVERIFY(type(u"one"_s, CarTableModel::IdentityColumn, u"abcdef"_s));
    // Six characters were typed and the last two were dropped.
    QCOMPARE(cell(u"one"_s, CarTableModel::IdentityColumn).data().toString(), u"abcd"_s);
    QVERIFY(type(u"one"_s, CarTableModel::SerialColumn, u"99999"_s));
    // 99999 is brought down to 65535, the largest number two bytes hold. An editor that refused
    // the fifth digit would have left 9999 instead.
    QCOMPARE(cell(u"one"_s, CarTableModel::SerialColumn).data().toInt(), 65535);
    QVERIFY(type(u"one"_s, CarTableModel::AccelColumn, u"25"_s));
    QCOMPARE(cell(u"one"_s, CarTableModel::AccelColumn).data().toInt(), 20);
    // Values the model refuses: past the ranges, and a character the code page lacks.
    QAbstractItemModel *model = table()->model();
    // setData goes past the editors and their limits, so the model has to refuse bad values
    // itself.
    QVERIFY(!model->setData(cell(u"one"_s, CarTableModel::SerialColumn), 0));
    QVERIFY(!model->setData(cell(u"one"_s, CarTableModel::ClassColumn), 3));
    QVERIFY(!model->setData(cell(u"one"_s, CarTableModel::IdentityColumn), u"\u263A"_s));
    QVERIFY(!(model->flags(cell(u"one"_s, CarTableModel::CarNameColumn)) & Qt::ItemIsEditable));
    // Setting a value every record holds already is no change.
    QVERIFY(model->setData(cell(u"jag.viv"_s, CarTableModel::ClassColumn), 1));
    // setData returned true for the class the car already had, so its result means the value was
    // accepted, not that anything changed; the missing mark tells the difference.
    QVERIFY(!cell(u"jag.viv"_s, CarTableModel::ClassColumn).data(Qt::FontRole).value<QFont>().bold());
    QVERIFY(model->setData(cell(u"jag.viv"_s, CarTableModel::ClassColumn), -1));
    QCOMPARE(cell(u"jag.viv"_s, CarTableModel::ClassColumn).data().toString(), u"none"_s);
    // Cars are counted, not cells: "one" has three edited cells and counts once, jag.viv is the
    // second, and the refused values add nothing.
    QVERIFY2(summary().endsWith(u"; 2 cars changed"_s), qPrintable(summary()));
}

void TestCheckFolderEdits::freeSerialsAndLanguagesInStep()
{
    QVERIFY(scan());
    // The lowest free serials, as velocard-cli renumber gives them: 4, then 5.
    select({u"f40/car.viv"_s, u"impostor/car.viv"_s});
    button(u"AssignButton"_s)->click();
    QCOMPARE(cell(u"f40/car.viv"_s, CarTableModel::SerialColumn).data().toInt(), 4);
    // The 4 just given to f40 counts as taken although it is not saved yet, so the second car gets
    // the next number.
    QCOMPARE(cell(u"impostor/car.viv"_s, CarTableModel::SerialColumn).data().toInt(), 5);
    // f40's French braking differs from its first language's.
    select({u"f40/car.viv"_s});
    button(u"SyncLanguagesButton"_s)->click();
    // Still two: f40 already counted as changed through its serial, and bringing its languages in
    // step adds to the same car.
    QVERIFY2(summary().endsWith(u"; 2 cars changed"_s), qPrintable(summary()));
    button(u"SaveChangesButton"_s)->click();
    QCOMPARE(h->dialogs->errors, QStringList());

    const ScanResult again = ScanFolder({m_tree.good()});
    for (const ScannedCar &car : again.cars) {
        if (!car.name.endsWith(u"f40/car.viv"_s))
            continue;
        for (const velocard::RecordValues &r : car.records) {
            QCOMPARE(r.serialNumber, 4);
            // 13 is the first language's value, which the French record must hold now as well.
            QCOMPARE(r.ratings[3], 13);
        }
    }
    QCOMPARE(serials().value(u"impostor/car.viv:0"_s), 5);
    // What is left of f40's problems is its identity, which the clone shares.
    const QString problems = cell(u"f40/car.viv"_s, CarTableModel::ProblemsColumn).data().toString();
    // An exact comparison, so the serial and language problems and the "changed" mark must all be
    // gone.
    QCOMPARE(problems, u"identity \"f40\" also used by clone/fedata"_s);
}

void TestCheckFolderEdits::revertDropsTheEdits()
{
    QVERIFY(scan());
    const QMap<QString, int> before = serials();
    QVERIFY(type(u"jag.viv"_s, CarTableModel::SerialColumn, u"900"_s));
    button(u"RevertButton"_s)->click();
    QCOMPARE(cell(u"jag.viv"_s, CarTableModel::SerialColumn).data().toInt(), 17);
    QVERIFY(!summary().contains(u"changed"_s));
    window()->close();
    // With the edits dropped there is nothing to lose, so closing must not ask.
    QCOMPARE(h->dialogs->saveQuestions, 0);
    QCOMPARE(serials(), before);
}

// Window and disk are checked apart. Yes closes and leaves 900 on disk, No closes and leaves the
// 17 that was scanned, Cancel keeps the window open with 17 on disk and 900 still in the table.
void TestCheckFolderEdits::closeWithEditsAsks_data()
{
    QTest::addColumn<int>("answer");
    QTest::addColumn<bool>("closed");
    QTest::addColumn<int>("jag"); // its serial on disk afterwards
    QTest::newRow("yes saves and closes") << int(SaveAnswer::Yes) << true << 900;
    QTest::newRow("no closes without saving") << int(SaveAnswer::No) << true << 17;
    QTest::newRow("cancel keeps the window and the edit") << int(SaveAnswer::Cancel) << false << 17;
}

void TestCheckFolderEdits::closeWithEditsAsks()
{
    QFETCH(int, answer);
    QFETCH(bool, closed);
    QFETCH(int, jag);
    QVERIFY(scan());
    QVERIFY(type(u"jag.viv"_s, CarTableModel::SerialColumn, u"900"_s));
    // Queued before close, because the question is asked and answered inside that call.
    h->dialogs->saveAnswers << SaveAnswer(answer);
    window()->close();
    QCOMPARE(h->dialogs->saveQuestions, 1);
    QCOMPARE(window()->isVisible(), !closed);
    QCOMPARE(serials().value(u"jag.viv:0"_s), jag);
    if (!closed)
        QCOMPARE(cell(u"jag.viv"_s, CarTableModel::SerialColumn).data().toInt(), 900);
}

void TestCheckFolderEdits::aNewScanWithEditsAsks()
{
    QVERIFY(scan());
    QVERIFY(type(u"jag.viv"_s, CarTableModel::SerialColumn, u"900"_s));
    h->dialogs->saveAnswers << SaveAnswer::Cancel;
    button(u"ScanButton"_s)->click();
    QCOMPARE(h->dialogs->saveQuestions, 1);
    QVERIFY(!window()->isScanning());
    // Cancel stops the scan before it starts, so the rows and the edit are still there.
    QCOMPARE(cell(u"jag.viv"_s, CarTableModel::SerialColumn).data().toInt(), 900);
    h->dialogs->saveAnswers << SaveAnswer::No;
    QVERIFY(scan());
    // No lets the scan go ahead, and the rows read from disk replace the edit.
    QCOMPARE(cell(u"jag.viv"_s, CarTableModel::SerialColumn).data().toInt(), 17);
}

void TestCheckFolderEdits::theOpenDocumentIsNotWrittenBehindItsBack()
{
    const QString jag = m_tree.path("good/jag.viv");
    h->openViv(jag);
    QCOMPARE(h->spin(u"SerialNumber"_s)->value(), 17);
    // Gives the main window an unsaved change of its own, which a save from the table would put in
    // conflict with the file.
    MainFormHarness::type(h->spin(u"cpAccel"_s), u"5"_s);
    QVERIFY(h->form->windowTitle().contains(u"jag.viv"_s));
    const QByteArray before = ReadFile(jag);

    QVERIFY(scan());
    QVERIFY(type(u"jag.viv"_s, CarTableModel::SerialColumn, u"900"_s));
    button(u"SaveChangesButton"_s)->click();
    QCOMPARE(h->dialogs->errors.size(), 1);
    QVERIFY2(h->dialogs->errors.first().contains(u"changes not saved"_s),
             qPrintable(h->dialogs->errors.first()));
    QVERIFY(h->dialogs->errors.first().contains(u"jag.viv"_s));
    QCOMPARE(ReadFile(jag), before);
    // The refused edit stays pending, so it need not be typed again for the second save below.
    QVERIFY(cell(u"jag.viv"_s, CarTableModel::SerialColumn).data(Qt::FontRole).value<QFont>().bold());

    // Without changes there, the editor reads the car again once it is written.
    h->dialogs->saveAnswers << SaveAnswer::No;
    h->openViv(jag);
    // Opening the car again with No has dropped the typed 5; 10 is the value on disk.
    QCOMPARE(h->spin(u"cpAccel"_s)->value(), 10);
    button(u"SaveChangesButton"_s)->click();
    // The list keeps the first refusal, so a size of one means the second save added no error.
    QCOMPARE(h->dialogs->errors.size(), 1);
    QCOMPARE(serials().value(u"jag.viv:0"_s), 900);
    QCOMPARE(h->spin(u"SerialNumber"_s)->value(), 900);
    // Reading the car again must leave the document unmodified, with nothing to save.
    QVERIFY(!h->action(u"SaveVIV1"_s)->isEnabled());
}

void TestCheckFolderEdits::aCarChangedMeanwhileIsNamedAndStaysMarked()
{
    QVERIFY(scan());
    QVERIFY(type(u"jag.viv"_s, CarTableModel::SerialColumn, u"900"_s));
    // Another program gives the car another serial after the scan.
    FixtureFile(m_tree.path("good/jag.viv"), CarArchive({{"eng", {"jag", 18, "Jaguar", "XJR-15", "XJR"}}}));
    // Taken after the other program's write: this content, with serial 18, has to survive the
    // save.
    const QByteArray theirs = ReadFile(m_tree.path("good/jag.viv"));
    button(u"SaveChangesButton"_s)->click();
    QCOMPARE(h->dialogs->errors.size(), 1);
    QVERIFY2(h->dialogs->errors.first().startsWith(u"Error while writing file contents.\n"_s),
             qPrintable(h->dialogs->errors.first()));
    // Either spelling of the path will do; the two differ only where the native separator is not a
    // slash.
    QVERIFY2(h->dialogs->errors.first().contains(QDir::toNativeSeparators(m_tree.path("good/jag.viv")) +
                                                 u": changed meanwhile"_s) ||
                 h->dialogs->errors.first().contains(m_tree.path("good/jag.viv") + u": changed meanwhile"_s),
             qPrintable(h->dialogs->errors.first()));
    QCOMPARE(ReadFile(m_tree.path("good/jag.viv")), theirs);
    QVERIFY(cell(u"jag.viv"_s, CarTableModel::ProblemsColumn).data().toString().startsWith(u"changed"_s));
    QVERIFY2(summary().endsWith(u"; 1 car changed"_s), qPrintable(summary()));
}

QTEST_MAIN(TestCheckFolderEdits)
#include "TestCheckFolderEdits.moc"
