// Tools > Copy Header to All Languages over archives and record files, checked byte by byte on disk,
// and the Tools menu itself.

#include "FileSizeLimit.h"
#include "MainFormHarness.h"

#include <QDir>
#include <QMenuBar>
#include <QRadioButton>

using namespace velocard;
using namespace velocard::fixtures;
using namespace velocard::test;
using namespace Qt::Literals::StringLiterals;

namespace {

const QString Question = u"Copy the header to all languages ?"_s;
// Both archive tests build their archive from this list, and the expected bytes are worked out by
// looking up each code as the entry "fedata." + code. A code added here is therefore both stored
// and checked.
const QList<QByteArray> Languages = {"eng", "ger", "fre", "spa"};

// The header values editHeader types, over a record's own.
RecordValues Edited(RecordValues v)
{
    v.identity = "NEW";
    v.classByte = 0;
    v.police = 1;
    v.serial = 513;
    // editHeader types 25 for this rating; the files must hold 20, the value the field itself
    // shows once the copy has run.
    v.ratings[0] = 20;
    v.ratings[3] = 0;
    return v;
}

} // namespace

// Each test gets its own harness and folder from init, writes its fixture files, opens one, edits
// the header on screen, runs the command through copyHeader and compares the files with bytes
// worked out beforehand. Expected bytes start from the original file and are patched only where
// the copy may write, so a stray change elsewhere fails the comparison too.
class TestCopyHeader : public QObject
{
    Q_OBJECT

    std::unique_ptr<MainFormHarness> h;

    // Edits every header field on page "Geral" as the user does; the serial is left out of range
    // while typed, so the copy must bring it in first.
    void editHeader()
    {
        h->type(h->edit(u"Identy"_s), u"NEW"_s);
        h->get<QRadioButton>(u"ClasseA"_s)->click();
        h->get<QCheckBox>(u"CopCar"_s)->click();
        h->type(h->spin(u"SerialNumber"_s), u"513"_s);
        // 25 lies over the field's range. Nothing here leads to a correction before the copy is
        // triggered, so the tests can see that the copy itself stores 20.
        h->type(h->spin(u"cpAccel"_s), u"25"_s);
        // Zero is a real rating and must be copied like any other; Edited expects it in
        // ratings[3].
        h->spin(u"cpBraking"_s)->setValue(0);
    }
    void copyHeader(bool answer)
    {
        // The answer has to be queued before the trigger, because the question is asked while the
        // command runs.
        h->dialogs->yesNoAnswers << answer;
        h->trigger("CopyHeaderItem");
        // value(0) gives an empty string when no question was asked, so that case fails as a plain
        // mismatch. A failed QCOMPARE leaves only this helper: the calling test runs on, though it
        // is already marked as failed.
        QCOMPARE(h->dialogs->yesNoQuestions.value(0), Question);
    }

  private Q_SLOTS:
    void init();
    void cleanup();
    void menuBarOrder();
    void toolsItems_data();
    void toolsItems();
    void copyHeaderEnabledWhileADocumentIsOpen();
    void archiveGetsTheHeaderInEveryLanguage_data();
    void archiveGetsTheHeaderInEveryLanguage();
    void archiveStoreFails();
    void recordFilesOfTheCar();
    void recordFileThatFailsIsNamed();
};

void TestCopyHeader::init()
{
    h = std::make_unique<MainFormHarness>();
}

void TestCopyHeader::cleanup()
{
    // Boxes a failed test left open are closed while the harness still exists, before anything is
    // checked or destroyed.
    CloseLeftoverModals();
    if (h)
        QVERIFY2(h->dialogs->unexpected.isEmpty(), qPrintable(h->dialogs->unexpected.join(u", "_s)));
    h.reset();
}

void TestCopyHeader::menuBarOrder()
{
    QStringList menus;
    for (QAction *a : h->form->menuBar()->actions())
        menus << a->text();
    QCOMPARE(menus, (QStringList{u"&File"_s, u"&Tools"_s, u"&Help"_s}));
    QStringList tools;
    // Object names are compared here, not captions, which toolsItems checks. The whole list must
    // match, so an added item, a separator or a changed order fails as well.
    for (QAction *a : h->get<QMenu>(u"ToolsMenu"_s)->actions())
        tools << a->objectName();
    QCOMPARE(tools, (QStringList{u"CheckFolderItem"_s, u"CopyHeaderItem"_s}));
}

void TestCopyHeader::toolsItems_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("caption");
    QTest::addColumn<QString>("hint");
    QTest::addColumn<bool>("enabledAtStart");
    QTest::newRow("check folder") << u"CheckFolderItem"_s << u"Check &Folder..."_s
                                  << u"Check the cars of a folder for serial and identity collisions"_s
                                  << true;
    // Disabled at start because no document is open then; toolsItems opens one before it looks for
    // the hint.
    QTest::newRow("copy header") << u"CopyHeaderItem"_s << u"Copy &Header to All Languages"_s
                                 << u"Give every language record of this car the header shown"_s << false;
}

void TestCopyHeader::toolsItems()
{
    QFETCH(QString, name);
    QFETCH(QString, caption);
    QFETCH(QString, hint);
    QFETCH(bool, enabledAtStart);
    QAction *item = h->action(name);
    QCOMPARE(item->text(), caption);
    QCOMPARE(item->statusTip(), hint);
    QVERIFY(item->shortcut().isEmpty());
    // Without NoRole, Qt may judge an item by its caption on macOS and move it to the application
    // menu.
    QCOMPARE(int(item->menuRole()), int(QAction::NoRole));
    QCOMPARE(item->isEnabled(), enabledAtStart);

    // The hint reaches the status line while the item is highlighted (a disabled one is not).
    h->open(RecordFile(h->path(u"car.eng"_s)), 0);
    QVERIFY(item->isEnabled());
    QMenu *tools = h->get<QMenu>(u"ToolsMenu"_s);
    QMenuBar *bar = h->form->menuBar();
    // A real click on the menu's title opens it as the user would, so the highlight and its status
    // tip travel through the normal events.
    QTest::mouseClick(bar, Qt::LeftButton, {}, bar->actionGeometry(tools->menuAction()).center());
    QVERIFY(QTest::qWaitFor([tools] { return tools->isVisible(); }));
    QVERIFY(QTest::qWaitForWindowExposed(tools));
    // The menu is a window of its own, so the item's rectangle within the menu can serve directly
    // as a position in that window. It must be exposed first, hence the wait above.
    QTest::mouseMove(tools->windowHandle(), tools->actionGeometry(item).center());
    QTRY_COMPARE(h->status(), hint);
    tools->hide();
    // Closing the menu has to take the hint away again and not leave it standing in the status
    // line.
    QTRY_COMPARE(h->status(), QString());
}

void TestCopyHeader::copyHeaderEnabledWhileADocumentIsOpen()
{
    QAction *copy = h->action(u"CopyHeaderItem"_s);
    const QString file = RecordFile(h->path(u"car.eng"_s));
    const QString viv = FixtureFile(h->path(u"car.viv"_s), TypicalArchive().bytes);

    h->open(file, 0);
    QVERIFY(copy->isEnabled());
    // A record file and an archive are closed by different items, so the enabled state is followed
    // through both ways of opening and closing.
    h->trigger("FileCloseItem");
    QVERIFY(!copy->isEnabled());
    h->openViv(viv);
    QVERIFY(copy->isEnabled());
    h->trigger("Closecarviv1");
    QVERIFY(!copy->isEnabled());
    QVERIFY(h->action(u"CheckFolderItem"_s)->isEnabled());
}

void TestCopyHeader::archiveGetsTheHeaderInEveryLanguage_data()
{
    // An index into the window's language selector, not into Languages: Spanish is 5 there but 3
    // in the list above.
    QTest::addColumn<int>("language");
    QTest::addColumn<bool>("answer");
    QTest::newRow("opened in English, Yes") << 0 << true;
    QTest::newRow("opened in Spanish, Yes") << 5 << true;
    QTest::newRow("No writes nothing") << 1 << false;
}

void TestCopyHeader::archiveGetsTheHeaderInEveryLanguage()
{
    QFETCH(int, language);
    QFETCH(bool, answer);
    const Archive archive = TypicalArchive(Languages);
    const QString viv = FixtureFile(h->path(u"car.viv"_s), archive.bytes);
    // Set before the open, because an archive opens for the language the selector shows and the
    // selector is disabled while one is open.
    h->language()->setCurrentIndex(language);
    h->openViv(viv);
    QCOMPARE(h->form->vivFileName(), viv);
    editHeader();

    copyHeader(answer);
    if (!answer) {
        // After No the disk is untouched and the edits are still pending, so the document must
        // stay modified.
        QCOMPARE(ReadFile(viv), archive.bytes);
        QVERIFY(h->form->vivModified());
        return;
    }
    // Every record's owned header bytes take the values shown (the acceleration brought into
    // range); its other header bytes and its texts stay, and so does everything else.
    QByteArray expected = archive.bytes;
    for (const QByteArray &code : Languages) {
        RecordValues v = Edited(TypicalRecord(code));
        // The record lies inside the archive, so patching starts at the data offset of its entry.
        // All other bytes of expected remain those of the original archive.
        PatchOwned(expected, archive.dataOffsets.at(archive.indexOf("fedata." + code)), v);
    }
    QCOMPARE(ReadFile(viv), expected);
    QCOMPARE(h->spin(u"cpAccel"_s)->value(), 20);
    // The copy also counts as a save: nothing is left pending, so the save item is disabled.
    QVERIFY(!h->form->vivModified());
    QVERIFY(!h->action(u"SaveVIV1"_s)->isEnabled());
    QCOMPARE(h->form->vivFileName(), viv);
    QVERIFY(h->dialogs->messages.isEmpty());
}

void TestCopyHeader::archiveStoreFails()
{
    const Archive archive = TypicalArchive(Languages);
    const QString viv = FixtureFile(h->path(u"car.viv"_s), archive.bytes);
    h->openViv(viv);
    editHeader();
    {
        // Half the archive's size guarantees that writing the whole archive fails partway. The
        // limit lives only in this block, so the checks below run after its end.
        const FileSizeLimit limit(archive.bytes.size() / 2);
        VELOCARD_SKIP_UNLESS_ACTIVE(limit);
        copyHeader(true);
    }
    QCOMPARE(ReadFile(viv), archive.bytes);
    // The folder may hold nothing but the archive: a failed store must leave no partial or
    // temporary file beside it.
    QCOMPARE(QDir(h->dir.path()).entryList(QDir::Files), QStringList{u"car.viv"_s});
    QCOMPARE(h->dialogs->messages, QStringList{u"Error while writing file contents."_s});
    QCOMPARE(h->status(), QDir::toNativeSeparators(viv) + u": File too large"_s);
    QCOMPARE(h->form->vivFileName(), viv);
    // The edits survive the failure and can still be saved, so the user loses nothing by trying
    // again.
    QVERIFY(h->form->vivModified());
    QVERIFY(h->action(u"SaveVIV1"_s)->isEnabled());
}

void TestCopyHeader::recordFilesOfTheCar()
{
    // The car: its English file open, German and French files beside it in other letter cases.
    // A file of another name, one of another name's case and one in a folder below stay as they are.
    QMap<QString, QByteArray> before;
    // The extension may differ in case, as in car.GER, but the name before it may not: CAR.ita
    // counts as another car.
    const QMap<QString, QByteArray> languageOf = {{u"car.eng"_s, "eng"}, {u"car.GER"_s, "ger"},
                                                  {u"car.Fre"_s, "fre"}, {u"other.spa"_s, "spa"},
                                                  {u"CAR.ita"_s, "ita"}, {u"sub/car.bri"_s, "bri"}};
    for (auto it = languageOf.cbegin(); it != languageOf.cend(); ++it) {
        RecordFile(h->path(it.key()), TypicalRecord(it.value()));
        // Read back from disk, so the later comparison is with what was really stored.
        before.insert(it.key(), ReadFile(h->path(it.key())));
    }
    h->open(h->path(u"car.eng"_s), 0);
    editHeader();
    // Model is a text, not a header value. It must reach car.eng, which is saved whole, and must
    // not reach the German and French files.
    h->type(h->edit(u"Model"_s), u"Vireo"_s);
    copyHeader(true);

    // The open file is saved whole, as Save writes it.
    RecordValues open = Edited(TypicalRecord("eng"));
    open.texts[1] = "Vireo";
    QCOMPARE(ReadFile(h->path(u"car.eng"_s)), Record(open));
    QVERIFY(!h->form->fileModified());
    // The car's other files take the header values only.
    for (const QString &name : {u"car.GER"_s, u"car.Fre"_s}) {
        QByteArray expected = before.value(name);
        // A record file holds the record from its first byte, so the offset is 0 where an archive
        // needs the entry's own.
        PatchOwned(expected, 0, Edited(TypicalRecord(languageOf.value(name))));
        QCOMPARE(ReadFile(h->path(name)), expected);
    }
    for (const QString &name : {u"other.spa"_s, u"CAR.ita"_s, u"sub/car.bri"_s})
        QCOMPARE(ReadFile(h->path(name)), before.value(name));
    QVERIFY(h->dialogs->errors.isEmpty());
}

void TestCopyHeader::recordFileThatFailsIsNamed()
{
    // The French file is too big for the limit that the others stay under.
    RecordFile(h->path(u"car.eng"_s), TypicalRecord("eng"));
    RecordFile(h->path(u"car.ger"_s), TypicalRecord("ger"));
    RecordValues big = TypicalRecord("fre");
    // This text alone is 65536 bytes, twice the limit of 32768 set below, so only the French file
    // can run into it.
    big.texts[39] = QByteArray(64 * 1024, 'x');
    RecordFile(h->path(u"car.fre"_s), big);
    const QByteArray german = ReadFile(h->path(u"car.ger"_s));
    const QByteArray french = ReadFile(h->path(u"car.fre"_s));

    h->open(h->path(u"car.eng"_s), 0);
    editHeader();
    {
        const FileSizeLimit limit(32 * 1024);
        VELOCARD_SKIP_UNLESS_ACTIVE(limit);
        copyHeader(true);
    }
    // One report for the whole run, naming only the files that failed.
    QCOMPARE(h->dialogs->errors.size(), 1);
    const QString report = h->dialogs->errors.first();
    QVERIFY2(report.startsWith(u"Error while writing file contents.\n"_s), qPrintable(report));
    QVERIFY2(report.contains(h->path(u"car.fre"_s)), qPrintable(report));
    QVERIFY2(!report.contains(h->path(u"car.ger"_s)), qPrintable(report));
    // The failed file keeps its old bytes in full and is not cut off at the limit.
    QCOMPARE(ReadFile(h->path(u"car.fre"_s)), french);
    QByteArray expected = german;
    PatchOwned(expected, 0, Edited(TypicalRecord("ger")));
    // One failure does not stop the rest: the German file has its new header and the open English
    // file is saved.
    QCOMPARE(ReadFile(h->path(u"car.ger"_s)), expected);
    QCOMPARE(ReadFile(h->path(u"car.eng"_s)), Record(Edited(TypicalRecord("eng"))));
}

QTEST_MAIN(TestCopyHeader)
#include "TestCopyHeader.moc"
