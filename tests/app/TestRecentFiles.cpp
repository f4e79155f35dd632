// The File menu's list of recently closed documents: what enters it, what choosing an entry
// opens, and how it is loaded at creation and stored at the end through the settings file.

#include "MainFormHarness.h"
#include "SpecialFiles.h"
#include "core/PathShortening.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QFontMetrics>
#include <QMenu>
#include <QSettings>
#include <QStatusBar>

using namespace velocard;
using namespace velocard::fixtures;
using namespace velocard::test;
using namespace Qt::Literals::StringLiterals;

namespace {

// The settings group that holds the values F0, F1 and so on, converted once to the QString that
// QSettings takes.
const QString Subkey = QString::fromUtf16(RecentList::Subkey);

} // namespace

// Each test starts with a new harness and window. Tests that need a second run of the program call
// restart(), which replaces the window and the settings file but leaves the harness, its dialogs
// and the test's documents in place.
class TestRecentFiles : public QObject
{
    Q_OBJECT

    std::unique_ptr<MainFormHarness> h;

    // The language decides the texts in the record, which lets a test tell whose data is on
    // screen: "eng" gives the Model text "eng text 2", and "fre" gives the Identy text "Vfre".
    QString recordFile(const QString &name, const QByteArray &language = "eng")
    {
        return RecordFile(h->path(name), TypicalRecord(language));
    }
    QString archiveFile(const QString &name) { return FixtureFile(h->path(name), TypicalArchive().bytes); }
    // Opens a record file through the Open dialog and closes it again.
    void openAndClose(const QString &file)
    {
        // A failed QCOMPARE here returns from this helper only; the calling test is marked as
        // failed but runs on.
        h->open(file, 0);
        QCOMPARE(h->form->fileName(), file);
        h->trigger("FileCloseItem");
        QCOMPARE(h->form->fileName(), QString());
    }
    // Chooses entry number n (counted from 1) in the File menu.
    void choose(int number) { h->action(u"MRUFileList1Item"_s + QString::number(number))->trigger(); }
    QStringList listed() const { return h->form->recentList().entries(); }

    // The names of the File menu's items from "Serial &Numbers" to the end.
    QStringList menuTail() const
    {
        QStringList names;
        bool seen = false;
        for (const QAction *a : h->form->fileMenu()->actions()) {
            // Once the first name is found the flag stays true, so later items are taken whatever
            // they are called, separators included.
            seen = seen || a->objectName() == u"SerialNumbers1"_s;
            if (seen)
                names << a->objectName();
        }
        return names;
    }
    // Builds the expected names for a list of the given length. An empty list has no separators
    // and no Clear item, so three names remain; otherwise there are six fixed names plus the
    // entries, for example eight for two entries.
    static QStringList menuTailFor(qsizetype entries)
    {
        if (entries == 0)
            return {u"SerialNumbers1"_s, u"N2"_s, u"FileExitItem"_s};
        QStringList names{u"SerialNumbers1"_s, u"MRUFileList1Separator1"_s};
        for (qsizetype n = 1; n <= entries; ++n)
            names << u"MRUFileList1Item"_s + QString::number(n);
        names << u"MRUFileList1Separator2"_s << u"MRUFileList1Clear"_s << u"N2"_s << u"FileExitItem"_s;
        return names;
    }

    // The settings file the store now uses.
    QString settingsFile() const { return m_settingsFolder + u"/zurno/Velocard.conf"_s; }
    // Writes the values past the program's own code, as another program would. They come as a list
    // and not a map so that a test can choose the order in which they are written.
    void storeRaw(const QList<StoredValue> &values, const QString &subkey = Subkey)
    {
        QVERIFY(fixtures::ChangeRawSettings(settingsFile(), [&](QSettings &raw) {
            raw.beginGroup(subkey);
            for (const StoredValue &value : values)
                raw.setValue(value.first, value.second);
            raw.endGroup();
        }));
    }
    // Points the store at a new, empty folder.
    void freshSettings()
    {
        m_runs.push_back(std::make_unique<QTemporaryDir>());
        // The folder must be set before useFile() is called, because settingsFile() builds its
        // path from it.
        m_settingsFolder = m_runs.back()->filePath(u"settings"_s);
        SettingsStore::useFile(settingsFile());
    }
    // A new run of the program: the window of the last run is gone and a new one reads the
    // settings file from disk (a copy in another folder, so nothing is served from memory).
    void restart()
    {
        // The old window goes first, so it cannot touch the store of the next run. Nothing here
        // stores its list: a test that expects the list to survive calls storeRecentList()
        // beforehand.
        h->form.reset();
        const QString last = settingsFile();
        freshSettings();
        // QFile::copy() does not create folders, so the target's folder has to be there before the
        // copy.
        QVERIFY(QDir().mkpath(QFileInfo(settingsFile()).path()));
        // A last run without a settings file is allowed; the new one then starts with an empty
        // store.
        if (QFileInfo::exists(last))
            QVERIFY(QFile::copy(last, settingsFile()));
        h->form = std::make_unique<TMainForm>();
        h->form->show();
    }

    // Deleting a QTemporaryDir deletes its folder, so every run's folder is kept until cleanup().
    // They are held through pointers, so growing the vector does not move the objects.
    std::vector<std::unique_ptr<QTemporaryDir>> m_runs;
    // The settings folder of the current run: the harness's own at first, then one below the
    // newest entry of m_runs.
    QString m_settingsFolder;

  private Q_SLOTS:
    void init();
    void cleanup();
    void openingAddsNothingClosingAddsAtTheTop();
    void menuEntries();
    void highlightedEntryEmptiesTheStatusLine();
    void aSixthDocumentPushesOutTheOldest();
    void aListedPathInOtherLetterCaseMovesUp();
    void choosingTheOpenDocumentsOwnEntry();
    void cancelWhileChoosingKeepsTheDocumentAndDropsTheEntry();
    void choosingClosesAnOpenArchive();
    void openedByItsExtension_data();
    void openedByItsExtension();
    void aChosenFileThatIsGone_data();
    void aChosenFileThatIsGone();
    void clearThenExit();
    void exitWithADocumentOpenAndTheNextStart();
    void storingReplacesWhatWasStored();
    void loading_data();
    void loading();
    void aLongStoredListIsCutToFiveOnLoad();
    void unreadableSettingsGiveAnEmptyList_data();
    void unreadableSettingsGiveAnEmptyList();
    void aListThatCannotBeStored();
    void windowsNamesAreShownAsWindowsWritesThem();
};

void TestRecentFiles::init()
{
    h = std::make_unique<MainFormHarness>();
    m_settingsFolder = h->settings->folder();
}

void TestRecentFiles::cleanup()
{
    CloseLeftoverModals();
    // Copied out because the dialogs belong to the harness, which is destroyed before the list is
    // checked.
    const QStringList unexpected = h->dialogs->unexpected;
    h.reset(); // before any check can return: the next test installs its own dialogs
    // The folders go only after the window that used them.
    m_runs.clear();
    QVERIFY2(unexpected.isEmpty(), qPrintable(unexpected.join(u", "_s)));
}

void TestRecentFiles::openingAddsNothingClosingAddsAtTheTop()
{
    const QString record = recordFile(u"car.eng"_s);
    const QString viv = archiveFile(u"car.viv"_s);
    QCOMPARE(menuTail(), menuTailFor(0));

    h->open(record, 0);
    QCOMPARE(listed(), QStringList());
    QCOMPARE(menuTail(), menuTailFor(0));
    h->trigger("FileCloseItem");
    QCOMPARE(listed(), QStringList{record});

    h->openViv(viv);
    QCOMPARE(h->form->vivFileName(), viv);
    QCOMPARE(listed(), QStringList{record});
    h->trigger("Closecarviv1");
    QCOMPARE(listed(), (QStringList{viv, record}));
    QCOMPARE(menuTail(), menuTailFor(2));

    // A failed open closed nothing and adds nothing.
    h->open(h->path(u"missing.eng"_s), 0);
    // The message shows that the open was really tried, so the unchanged list below is the result
    // of a failure and not of an open that never ran.
    QCOMPARE(h->dialogs->messages, QStringList{u"Error while reading file contents."_s});
    QCOMPARE(listed(), (QStringList{viv, record}));
}

void TestRecentFiles::menuEntries()
{
    // Two long folder names make the path too wide for the menu, while the file name itself still
    // fits.
    const QString deep = u"a folder with a long name/another folder with a long name"_s;
    const QString shortPath = recordFile(u"x.eng"_s);
    const QString longPath = recordFile(deep + u"/car & co.eng"_s);
    openAndClose(shortPath);
    openAndClose(longPath);

    QCOMPARE(menuTail(), menuTailFor(2));
    // The expected captions are measured in the font of the real File menu, as the shortening
    // depends on it. The long path was closed last and therefore has number 1.
    const QFontMetrics menuFont(h->form->fileMenu()->font());
    const TextWidth width = [&](const QString &text) { return menuFont.horizontalAdvance(text); };
    QCOMPARE(h->action(u"MRUFileList1Item1"_s)->text(),
             RecentEntryCaption(1, QDir::toNativeSeparators(longPath), width));
    QCOMPARE(h->action(u"MRUFileList1Item2"_s)->text(),
             RecentEntryCaption(2, QDir::toNativeSeparators(shortPath), width));
    // The long one is shortened in front of its file name, whose "&" the menu shows as it is.
    QVERIFY(
        h->action(u"MRUFileList1Item1"_s)->text().endsWith(QDir::toNativeSeparators(u"/car && co.eng"_s)));
    QVERIFY(h->action(u"MRUFileList1Item1"_s)->text().contains(u"..."_s));
    QCOMPARE(h->action(u"MRUFileList1Clear"_s)->text(), u"&Clear recent List"_s);
    for (const QString &name : {u"MRUFileList1Separator1"_s, u"MRUFileList1Separator2"_s})
        QVERIFY(h->action(name)->isSeparator());
    // Covers the separators and the Clear item as well as the entries, since their names share the
    // same beginning.
    for (const QString &name : menuTail()) {
        if (name.startsWith(u"MRUFileList1"_s))
            QCOMPARE(h->action(name)->statusTip(), QString());
    }
}

void TestRecentFiles::highlightedEntryEmptiesTheStatusLine()
{
    openAndClose(recordFile(u"car.eng"_s));
    QVERIFY(QTest::qWaitForWindowExposed(h->form.get()));
    QVERIFY(h->clickFileMenu());
    // An item with a hint is highlighted first. Without it the status line would be empty from the
    // start, and the check on the entry would prove nothing.
    h->pointAtFileMenuItem(u"FileExitItem"_s);
    QTRY_COMPARE(h->status(), u"Exit this application"_s);
    h->pointAtFileMenuItem(u"MRUFileList1Item1"_s);
    // The status text may change only after the mouse events are processed, hence the retrying
    // comparison.
    QTRY_COMPARE(h->status(), QString());
    h->pointAtFileMenuItem(u"SerialNumbers1"_s);
    QTRY_COMPARE(h->status(), u"Register your serials"_s);
    h->pointAtFileMenuItem(u"MRUFileList1Clear"_s);
    QTRY_COMPARE(h->status(), QString());
    h->form->fileMenu()->hide();
}

void TestRecentFiles::aSixthDocumentPushesOutTheOldest()
{
    QStringList closed;
    for (int i = 1; i <= 6; ++i) {
        // Prepending keeps the newest first, the order the list should have. After six rounds it
        // runs from car6 to car1, and the first five leave out car1.
        closed.prepend(recordFile(u"car%1.eng"_s.arg(i)));
        openAndClose(closed.first());
    }
    QCOMPARE(listed(), closed.mid(0, 5));
    QCOMPARE(menuTail(), menuTailFor(5));
}

// Paths that differ only in letter case count as one entry. Before the last close the list is
// other, lower; closing the capital spelling moves the entry to the top but keeps the spelling
// listed first, giving lower, other.
void TestRecentFiles::aListedPathInOtherLetterCaseMovesUp()
{
    const QString lower = recordFile(u"cars/fedata.eng"_s);
    const QString other = recordFile(u"other.eng"_s);
    const QString upper = recordFile(u"CARS/FEDATA.ENG"_s);
    openAndClose(lower);
    openAndClose(other);
    openAndClose(upper);
    QCOMPARE(listed(), (QStringList{lower, other}));
}

// The chosen entry leaves the list, and closing the same document puts it back, so exactly one
// entry is left at the end.
void TestRecentFiles::choosingTheOpenDocumentsOwnEntry()
{
    const QString file = recordFile(u"car.eng"_s);
    openAndClose(file);
    h->open(file, 0);
    h->edit(u"Model"_s)->setText(u"edited"_s);

    // The answer is queued before the choice because the save question comes up while the menu
    // action is still running.
    h->dialogs->saveAnswers << SaveAnswer::No;
    choose(1);
    QCOMPARE(h->dialogs->saveQuestions, 1);
    QCOMPARE(h->form->fileName(), file);
    QVERIFY(!h->form->fileModified());
    QCOMPARE(h->edit(u"Model"_s)->text(), u"eng text 2"_s); // read again from disk
    QCOMPARE(h->form->windowTitle(), u"Velocard - [ "_s + QDir::toNativeSeparators(file) + u" ]"_s);
    QCOMPARE(listed(), QStringList{file});
    QCOMPARE(menuTail(), menuTailFor(1));
}

// The list is second, first when entry 2 is chosen, so first is dropped even though Cancel stops
// the opening. The open document is not added, as it was never closed.
void TestRecentFiles::cancelWhileChoosingKeepsTheDocumentAndDropsTheEntry()
{
    const QString first = recordFile(u"first.eng"_s);
    const QString second = recordFile(u"second.eng"_s);
    const QString open = recordFile(u"open.eng"_s);
    openAndClose(first);
    openAndClose(second);
    h->open(open, 0);
    h->edit(u"Model"_s)->setText(u"edited"_s);

    h->dialogs->saveAnswers << SaveAnswer::Cancel;
    choose(2);
    QCOMPARE(h->form->fileName(), open);
    QVERIFY(h->form->fileModified());
    QCOMPARE(h->edit(u"Model"_s)->text(), u"edited"_s);
    QCOMPARE(h->form->windowTitle(), u"Velocard - [ "_s + QDir::toNativeSeparators(open) + u" ]"_s);
    QCOMPARE(listed(), QStringList{second});
    QCOMPARE(menuTail(), menuTailFor(1));
}

void TestRecentFiles::choosingClosesAnOpenArchive()
{
    const QString viv = archiveFile(u"car.viv"_s);
    const QString file = recordFile(u"car.eng"_s);
    openAndClose(file);
    h->openViv(viv);
    choose(1);
    QCOMPARE(h->form->vivFileName(), QString());
    QCOMPARE(h->form->fileName(), file);
    // An open archive locks the language selector, so an enabled selector shows that the archive
    // was fully closed.
    QVERIFY(h->language()->isEnabled());
    // The record's entry left the list when it was chosen, and the archive entered it when it was
    // closed to make room.
    QCOMPARE(listed(), QStringList{viv});
}

// Only the last extension of the file name decides, in any letter case. A "viv" earlier in the
// name or in a folder's name leaves the file a record file.
void TestRecentFiles::openedByItsExtension_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<bool>("archive");
    QTest::newRow("viv") << u"car.viv"_s << true;
    QTest::newRow("VIV in capitals") << u"CAR.VIV"_s << true;
    QTest::newRow("Viv") << u"car.Viv"_s << true;
    QTest::newRow("record file of another language") << u"car.fre"_s << false;
    QTest::newRow("viv before the extension") << u"car.viv.eng"_s << false;
    QTest::newRow("viv in a folder name") << u"cars.viv/fedata"_s << false;
    QTest::newRow("no extension") << u"fedata"_s << false;
}

void TestRecentFiles::openedByItsExtension()
{
    QFETCH(QString, name);
    QFETCH(bool, archive);
    QDir().mkpath(QFileInfo(h->path(name)).path());
    const QString file = archive ? archiveFile(name) : recordFile(name, "fre");
    // Handed to the list by a close, as the user's own open and close would.
    QVERIFY(h->form->openDocument(archive ? DocumentKind::Archive : DocumentKind::RecordFile, file));
    h->trigger(archive ? "Closecarviv1" : "FileCloseItem");
    QCOMPARE(listed(), QStringList{file});

    // The selector is set to a language other than the record file's "fre", so the two cases show
    // different texts: an archive gives "Vger" by the selector, a record file its own "Vfre".
    h->language()->setCurrentText(u"ger"_s);
    choose(1);
    QCOMPARE(h->dialogs->messages, QStringList());
    QCOMPARE(h->form->windowTitle(), u"Velocard - [ "_s + QDir::toNativeSeparators(file) + u" ]"_s);
    // A chosen entry stays out of the list while its document is open and returns only on closing.
    QCOMPARE(listed(), QStringList());
    QCOMPARE(h->language()->currentText(), u"ger"_s);
    if (archive) {
        QCOMPARE(h->form->vivFileName(), file);
        QCOMPARE(h->form->fileName(), QString());
        // The archive's record for the selector's language, and the selector locked.
        QCOMPARE(h->edit(u"Identy"_s)->text(), u"Vger"_s);
        QVERIFY(!h->language()->isEnabled());
        // With an archive open the Identy page takes input and the Manufacturer page does not;
        // with a record file the latter does too.
        QVERIFY(h->pageTakesInput(u"Identy"_s));
        QVERIFY(!h->pageTakesInput(u"Manufacturer"_s));
        h->trigger("Closecarviv1");
        QVERIFY(h->language()->isEnabled());
    } else {
        QCOMPARE(h->form->fileName(), file);
        QCOMPARE(h->form->vivFileName(), QString());
        QCOMPARE(h->edit(u"Identy"_s)->text(), u"Vfre"_s);
        QVERIFY(h->language()->isEnabled());
        QVERIFY(h->pageTakesInput(u"Manufacturer"_s));
    }
}

// Opening a FIFO for reading normally waits until some program writes to it, so those rows would
// hang if a chosen entry were opened without a look at what it is.
void TestRecentFiles::aChosenFileThatIsGone_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<bool>("fifo"); // a FIFO stands in its place
    QTest::newRow("record file") << u"car.eng"_s << false;
    QTest::newRow("archive") << u"car.viv"_s << false;
    QTest::newRow("record file become a FIFO") << u"car.eng"_s << true;
    QTest::newRow("archive become a FIFO") << u"car.viv"_s << true;
}

void TestRecentFiles::aChosenFileThatIsGone()
{
    QFETCH(QString, name);
    QFETCH(bool, fifo);
    const QString kept = recordFile(u"kept.eng"_s);
    const QString gone = name.endsWith(u".viv"_s) ? archiveFile(name) : recordFile(name);
    openAndClose(kept);
    // The file must exist for this first opening and is removed only after the close, which is
    // what puts it in the list.
    QVERIFY(h->form->openDocument(gone.endsWith(u".viv"_s) ? DocumentKind::Archive : DocumentKind::RecordFile,
                                  gone));
    h->trigger(gone.endsWith(u".viv"_s) ? "Closecarviv1" : "FileCloseItem");
    QVERIFY(QFile::remove(gone));
    if (fifo && !MakeFifo(gone))
        QSKIP("no FIFOs here");

    choose(1);
    QCOMPARE(h->dialogs->messages, QStringList{u"Error while reading file contents."_s});
    QCOMPARE(h->form->fileName(), QString());
    QCOMPARE(h->form->vivFileName(), QString());
    QCOMPARE(h->form->windowTitle(), u"Velocard"_s);
    QVERIFY(h->language()->isEnabled());
    // The entry is dropped although its file could not be opened: the list was gone, kept before
    // the choice.
    QCOMPARE(listed(), QStringList{kept});
}

void TestRecentFiles::clearThenExit()
{
    storeRaw({{u"F0"_s, u"/cars/a.eng"_s}, {u"F1"_s, u"/cars/b.viv"_s}});
    restart();
    QCOMPARE(listed(), (QStringList{u"/cars/a.eng"_s, u"/cars/b.viv"_s}));
    QCOMPARE(menuTail(), menuTailFor(2));

    h->trigger("MRUFileList1Clear");
    QCOMPARE(listed(), QStringList());
    QCOMPARE(menuTail(), menuTailFor(0));
    // The store is left alone until the end.
    QCOMPARE(RecentValuesOnDisk(settingsFile()).value_or(QList<StoredValue>()).size(), 2);
    QVERIFY(h->form->close());
    // Stored after close(), because closing the window can still add the open document to the
    // list.
    h->form->storeRecentList();
    QCOMPARE(h->dialogs->errors, QStringList());
    // No value at all is expected here, not an empty list: storing an empty list leaves nothing
    // behind for the next start.
    QVERIFY(!RecentValuesOnDisk(settingsFile()));

    restart();
    QCOMPARE(listed(), QStringList());
    QCOMPARE(menuTail(), menuTailFor(0));
}

void TestRecentFiles::exitWithADocumentOpenAndTheNextStart()
{
    const QString older = recordFile(u"older.eng"_s);
    const QString file = recordFile(u"car.eng"_s);
    openAndClose(older);
    h->open(file, 0);
    h->edit(u"Model"_s)->setText(u"edited"_s);

    // Kept open by Cancel: the program goes on, and nothing is stored yet.
    h->dialogs->saveAnswers << SaveAnswer::Cancel;
    h->trigger("FileExitItem");
    QVERIFY(h->form->isVisible());
    // The exit was called off, so the document that stayed open has not entered the list.
    QCOMPARE(listed(), QStringList{older});

    h->dialogs->saveAnswers << SaveAnswer::No;
    h->trigger("FileExitItem");
    QVERIFY(!h->form->isVisible());
    // Leaving the program counts as closing, so the open document goes to the top even though its
    // changes were discarded.
    QCOMPARE(listed(), (QStringList{file, older}));
    h->form->storeRecentList();
    QCOMPARE(h->dialogs->errors, QStringList());
    QCOMPARE(RecentValuesOnDisk(settingsFile()).value_or(QList<StoredValue>()),
             (QList<StoredValue>{{u"F0"_s, file}, {u"F1"_s, older}}));

    restart();
    QCOMPARE(listed(), (QStringList{file, older}));
    QCOMPARE(menuTail(), menuTailFor(2));
    choose(1);
    QCOMPARE(h->form->fileName(), file);
    // The answer was No, so the file still has its first text and not "edited".
    QCOMPARE(h->edit(u"Model"_s)->text(), u"eng text 2"_s);
}

void TestRecentFiles::storingReplacesWhatWasStored()
{
    // Values of an earlier, longer list go; only the entries now listed stay.
    QList<StoredValue> before;
    // Seven values are stored and five are loaded, 0 to 4. Closing the new file puts it on top and
    // pushes out 4, so F0 to F4 hold the new file and 0 to 3, and the old F5 and F6 must be gone.
    for (int i = 0; i < 7; ++i)
        before.append({u"F%1"_s.arg(i), u"/old/%1.eng"_s.arg(i)});
    storeRaw(before);
    // A value in another group shows that storing replaces only the list's own group.
    storeRaw({{u"Other"_s, u"kept"_s}}, u"Elsewhere"_s);
    restart();
    QCOMPARE(listed().size(), 5);
    const QString file = recordFile(u"car.eng"_s);
    openAndClose(file);
    QCOMPARE(listed().size(), 5);

    h->form->storeRecentList();
    QCOMPARE(RecentValuesOnDisk(settingsFile()).value_or(QList<StoredValue>()),
             (QList<StoredValue>{{u"F0"_s, file},
                                 {u"F1"_s, u"/old/0.eng"_s},
                                 {u"F2"_s, u"/old/1.eng"_s},
                                 {u"F3"_s, u"/old/2.eng"_s},
                                 {u"F4"_s, u"/old/3.eng"_s}}));
    QCOMPARE(fixtures::RawSettings(settingsFile())->value(u"Elsewhere/Other"_s).toString(), u"kept"_s);
}

void TestRecentFiles::loading_data()
{
    QTest::addColumn<QString>("subkey");
    QTest::addColumn<QList<StoredValue>>("stored"); // in the order written
    QTest::addColumn<QStringList>("expected");

    QTest::newRow("written out of order")
        << Subkey
        << QList<StoredValue>{{u"F2"_s, u"/c.eng"_s}, {u"F0"_s, u"/a.eng"_s}, {u"F1"_s, u"/b.eng"_s}}
        << QStringList{u"/a.eng"_s, u"/b.eng"_s, u"/c.eng"_s};
    QList<StoredValue> twelve;
    QStringList inOrder;
    // Written from 11 down to 0, so the order in the file is the wrong one. Sorting the names as
    // text would be wrong as well: it gives F0, F1, F10, F11, F2, where F0 to F4 are expected.
    for (int i = 11; i >= 0; --i)
        twelve.append({u"F%1"_s.arg(i), u"/cars/%1.eng"_s.arg(i)});
    for (int i = 0; i < 12; ++i)
        inOrder << u"/cars/%1.eng"_s.arg(i);
    QTest::newRow("ten and more: the five newest, F10 after F9") << Subkey << twelve << inOrder.mid(0, 5);
    // A gap does not end the list: the entry after the empty value moves up into second place.
    QTest::newRow("empty values skipped")
        << Subkey << QList<StoredValue>{{u"F0"_s, u"/a.eng"_s}, {u"F1"_s, QString()}, {u"F2"_s, u"/c.eng"_s}}
        << QStringList{u"/a.eng"_s, u"/c.eng"_s};
    // Group and value names are found in any letter case, also where QSettings itself tells cases
    // apart.
    QTest::newRow("subkey in other letter case")
        << u"mru items"_s << QList<StoredValue>{{u"f1"_s, u"/b.eng"_s}, {u"f0"_s, u"/a.eng"_s}}
        << QStringList{u"/a.eng"_s, u"/b.eng"_s};
    QTest::newRow("no subkey") << u"Elsewhere"_s << QList<StoredValue>{{u"F0"_s, u"/a.eng"_s}}
                               << QStringList();
}

void TestRecentFiles::loading()
{
    QFETCH(QString, subkey);
    QFETCH(QList<StoredValue>, stored);
    QFETCH(QStringList, expected);
    storeRaw(stored, subkey);
    restart();
    QCOMPARE(listed(), expected);
    QCOMPARE(menuTail(), menuTailFor(expected.size()));
    QCOMPARE(h->dialogs->errors, QStringList());
}

void TestRecentFiles::aLongStoredListIsCutToFiveOnLoad()
{
    // A store that grew by other hands: the menu shows five, and the end stores five.
    QList<StoredValue> many;
    // Far more values than the menu has room for; the lowest numbers are the newest, so 0 to 4
    // remain.
    for (int i = 0; i < 10000; ++i)
        many.append({u"F%1"_s.arg(i), u"/cars/%1.eng"_s.arg(i)});
    storeRaw(many);
    restart();
    const QStringList newest{u"/cars/0.eng"_s, u"/cars/1.eng"_s, u"/cars/2.eng"_s, u"/cars/3.eng"_s,
                             u"/cars/4.eng"_s};
    QCOMPARE(listed(), newest);
    QCOMPARE(menuTail(), menuTailFor(5));

    QVERIFY(h->form->close());
    h->form->storeRecentList();
    QCOMPARE(h->dialogs->errors, QStringList());
    QList<StoredValue> five;
    for (qsizetype i = 0; i < newest.size(); ++i)
        five.append({u"F%1"_s.arg(i), newest.at(i)});
    // The other 9995 values are removed from the file and not merely ignored.
    QCOMPARE(RecentValuesOnDisk(settingsFile()).value_or(QList<StoredValue>()), five);
}

void TestRecentFiles::unreadableSettingsGiveAnEmptyList_data()
{
    QTest::addColumn<bool>("fileIsFolder");
    QTest::newRow("settings file is a folder") << true;
    QTest::newRow("a value that is no text") << false;
}

void TestRecentFiles::unreadableSettingsGiveAnEmptyList()
{
    QFETCH(bool, fileIsFolder);
    // The window reads the list when it is created, so the old one is removed and the settings are
    // prepared before the new one is made.
    h->form.reset();
    freshSettings();
    if (fileIsFolder) {
        // Creates a folder with the settings file's own name, so that no file can be opened there.
        QVERIFY(QDir().mkpath(settingsFile()));
    } else {
        QVERIFY(fixtures::ChangeRawSettings(settingsFile(), [](QSettings &raw) {
            raw.setValue(Subkey + u"/F0"_s, u"/a.eng"_s);
            // A list of two texts cannot be read as one path. F0 beside it is sound, yet the whole
            // list is expected to be empty, not cut down to the readable part.
            raw.setValue(Subkey + u"/F1"_s, QStringList{u"/b.eng"_s, u"/c.eng"_s});
        }));
    }
    h->form = std::make_unique<TMainForm>();
    QCOMPARE(listed(), QStringList());
    QCOMPARE(menuTail(), menuTailFor(0));
    QCOMPARE(h->dialogs->errors, QStringList()); // nothing is shown at start
}

void TestRecentFiles::aListThatCannotBeStored()
{
    openAndClose(recordFile(u"car.eng"_s));
    // The window is closed while the settings still work; only the storing that follows meets the
    // blocked path.
    QVERIFY(h->form->close());
    // A plain file where the settings folder should be.
    const QString blocked = h->path(u"blocked"_s);
    QVERIFY(WriteFile(blocked, "x"));
    SettingsStore::useFile(blocked + u"/Velocard.conf"_s);
    h->form->storeRecentList();
    // The error names F0, the value for the newest and here the only entry.
    QCOMPARE(h->dialogs->errors, QStringList{u"Failed to set data for 'F0'"_s});
}

// Drive letters, UNC paths and backslashes: whichever way a name came (the command line, a drop,
// an older program's list), the menu and the caption name the file as Windows does.
void TestRecentFiles::windowsNamesAreShownAsWindowsWritesThem()
{
#ifndef Q_OS_WIN
    QSKIP("drive letters, UNC paths and backslashes are Windows' names");
#else
    // Stored with forward slashes, so the backslashes expected below must come from the program.
    storeRaw({{u"F0"_s, u"C:/cars/fedata.ger"_s}, {u"F1"_s, u"//server/share/cars/car.viv"_s}});
    restart();
    QCOMPARE(h->action(u"MRUFileList1Item1"_s)->text(), u"&1 C:\\cars\\fedata.ger"_s);
    QCOMPARE(h->action(u"MRUFileList1Item2"_s)->text(), u"&2 \\\\server\\share\\cars\\car.viv"_s);

    const QString file = recordFile(u"car.eng"_s);
    // Makes sure that the name handed over has forward slashes; otherwise the title check would
    // pass without any conversion.
    QVERIFY(file.contains(u'/'));
    QVERIFY(h->form->openFile(file));
    QCOMPARE(h->form->windowTitle(), u"Velocard - [ "_s + QString(file).replace(u'/', u'\\') + u" ]"_s);
#endif
}

QTEST_MAIN(TestRecentFiles)
#include "TestRecentFiles.moc"
