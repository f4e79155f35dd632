// Open VIV, Save VIV and Close VIV over archives laid out like the game's, checked on disk.

#include "FileSizeLimit.h"
#include "MainFormHarness.h"
#include "OtherPrograms.h"
#include "SpecialFiles.h"

#include <QDir>
#include <QFileInfo>
#include <QRadioButton>
#include <QToolButton>

#if defined(Q_OS_UNIX)
#include <csignal>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

using namespace velocard;
using namespace velocard::fixtures;
using namespace velocard::test;
using namespace Qt::Literals::StringLiterals;

namespace {

// The records of the typical archive. "ita" is missing here, and failedOpen() selects it to get an
// archive without the wanted entry.
const QList<QByteArray> Languages = {"eng", "ger", "fre", "spa"};

} // namespace

// Each test starts with a new main form and a new archive on disk. It works the form through the
// harness h, with the answers to dialogs queued beforehand, and then compares the file byte for
// byte with m_archive or with the image from withEditedHeader(). The expect functions check the
// two states a command can leave behind: no archive, or one open with unsaved changes.
class TestArchiveCommands : public QObject
{
    Q_OBJECT

    std::unique_ptr<MainFormHarness> h;
    // What init() wrote to m_viv. The tests leave this copy alone, so it serves as the reference
    // for what the file must hold.
    Archive m_archive;
    QString m_viv;

    // The offset of a language's record in the typical archive.
    qint32 offsetOf(const QByteArray &language) const
    {
        // Entries are named "fedata." plus the language. The language must be one that the archive
        // holds.
        return m_archive.dataOffsets.at(m_archive.indexOf("fedata." + language));
    }

    // Edits every header field on page "Geral" the way the user does; returns what a save writes.
    void editHeader()
    {
        // A value changed here must be changed in withEditedHeader() too, as the tests compare the
        // saved file with what that function builds.
        h->type(h->edit(u"Identy"_s), u"NEW"_s);
        h->get<QRadioButton>(u"ClasseA"_s)->click();
        h->get<QCheckBox>(u"CopCar"_s)->click();
        // 513 is 2 * 256 + 1, so its two bytes differ and a save with swapped bytes would be
        // noticed.
        h->type(h->spin(u"SerialNumber"_s), u"513"_s);
        // 20 is the highest rating: spinFieldsComeIntoRangeBeforeSaveViv() types 21 and gets 20.
        h->spin(u"cpAccel"_s)->setValue(20);
        h->spin(u"cpBraking"_s)->setValue(0);
    }
    QByteArray withEditedHeader(const QByteArray &language) const
    {
        // Mirrors editHeader() field by field: ClasseA is class byte 0, cpAccel is rating 0 and
        // cpBraking is rating 3.
        RecordValues edited = TypicalRecord(language);
        edited.identity = "NEW";
        edited.classByte = 0;
        edited.police = 1;
        edited.serial = 513;
        edited.ratings[0] = 20;
        edited.ratings[3] = 0;
        // Starts from the whole archive and patches one record in it, so comparing a saved file
        // with the result also shows that the other entries kept their bytes.
        QByteArray bytes = m_archive.bytes;
        PatchOwned(bytes, offsetOf(language), edited);
        return bytes;
    }
    void expectNoArchive()
    {
        QCOMPARE(h->form->vivFileName(), QString());
        QVERIFY(!h->form->vivModified());
        QCOMPARE(h->form->windowTitle(), u"Velocard"_s);
        // The language chooses which record an open reads, so the selector is free just while no
        // archive is open.
        QVERIFY(h->language()->isEnabled());
        QVERIFY(!h->action(u"SaveVIV1"_s)->isEnabled());
        QVERIFY(!h->action(u"Closecarviv1"_s)->isEnabled());
        QVERIFY(!h->pageTakesInput(u"Identy"_s));
    }
    void expectOpenChanged(const QString &path)
    {
        // The state after a failed save or a cancelled close: the archive is still open, its
        // changes still count as unsaved and Save VIV can be tried again.
        QCOMPARE(h->form->vivFileName(), path);
        QVERIFY(h->form->vivModified());
        QVERIFY(h->action(u"SaveVIV1"_s)->isEnabled());
        QVERIFY(!h->language()->isEnabled());
        QCOMPARE(h->form->windowTitle(), u"Velocard - [ "_s + QDir::toNativeSeparators(path) + u" ]"_s);
    }
    // An archive open and changed, ready for a close.
    void openChanged()
    {
        // This open is already recorded in the harness, so tests that count open requests or set
        // up more of them start from 1.
        h->openViv(m_viv);
        editHeader();
        QVERIFY(h->form->vivModified());
    }

  private Q_SLOTS:
    void init();
    void cleanup();
    void openReadsTheSelectedLanguage_data();
    void openReadsTheSelectedLanguage();
    void failedOpen_data();
    void failedOpen();
    void saveWritesOnlyTheHeader();
    void spinFieldsComeIntoRangeBeforeSaveViv();
    void failedSave_data();
    void failedSave();
    void closeViv_data();
    void closeViv();
    void yesWithAFailingSaveKeepsTheArchiveOpen_data();
    void yesWithAFailingSaveKeepsTheArchiveOpen();
    void openVivWhileAChangedRecordFileIsOpen_data();
    void openVivWhileAChangedRecordFileIsOpen();
    void openVivWhileAChangedArchiveIsOpen_data();
    void openVivWhileAChangedArchiveIsOpen();
    void openVivAfterAnUnchangedRecordFileThenCancel();
    void fileOpenClosesTheArchiveFirst();
    void closingTheWindow_data();
    void closingTheWindow();
};

void TestArchiveCommands::init()
{
    // The harness comes first because path() gives a name in the folder that belongs to it.
    h = std::make_unique<MainFormHarness>();
    m_archive = TypicalArchive(Languages);
    m_viv = h->path(u"car.viv"_s);
    QVERIFY(WriteFile(m_viv, m_archive.bytes));
}

void TestArchiveCommands::cleanup()
{
    // Copied before the reset, since the dialogs object and its list go away with the harness.
    const QStringList unexpected = h->dialogs->unexpected;
    h.reset(); // before any check can return: the next test installs its own dialogs
    QVERIFY2(unexpected.isEmpty(), qPrintable(unexpected.join(u", "_s)));
}

void TestArchiveCommands::openReadsTheSelectedLanguage_data()
{
    QTest::addColumn<QByteArray>("language");
    for (const QByteArray &language : Languages)
        QTest::newRow(language.constData()) << language;
}

void TestArchiveCommands::openReadsTheSelectedLanguage()
{
    QFETCH(QByteArray, language);
    // Has to come before the open: the choice decides which record is read, and the selector is
    // locked afterwards.
    h->language()->setCurrentText(QString::fromLatin1(language));
    h->openViv(m_viv);
    const RecordValues v = TypicalRecord(language);
    QCOMPARE(h->edit(u"Identy"_s)->text(), QString::fromLatin1(v.identity));
    QCOMPARE(h->spin(u"SerialNumber"_s)->value(), int(v.serial));
    QCOMPARE(h->spin(u"cpAccel"_s)->value(), int(v.ratings[0]));
    QCOMPARE(h->classIndex(), 2);
    QCOMPARE(h->edit(u"Manufacturer"_s)->text(), QString::fromLatin1(language + " text 1"));
    // The first and the last of the record's 40 texts, each starting with its language, so a text
    // taken from another record would show.
    QCOMPARE(h->edit(u"Color10"_s)->text(), QString::fromLatin1(language + " text 40"));

    QCOMPARE(h->dialogs->messages, QStringList());
    QCOMPARE(h->form->windowTitle(), u"Velocard - [ "_s + QDir::toNativeSeparators(m_viv) + u" ]"_s);
    QCOMPARE(h->form->vivFileName(), m_viv);
    QVERIFY(!h->form->vivModified()); // the changes made by loading do not count
    QVERIFY(!h->action(u"SaveVIV1"_s)->isEnabled());
    QVERIFY(h->action(u"Closecarviv1"_s)->isEnabled());
    QVERIFY(!h->language()->isEnabled());
    // Save As belongs to record files and is not offered for an archive.
    QVERIFY(!h->action(u"FileSaveAsItem"_s)->isEnabled());
    // Only "Geral" takes input; the other pages show the record's texts.
    QVERIFY(h->pageTakesInput(u"Identy"_s));
    QVERIFY(h->pageTakesInput(u"cpHandling"_s));
    for (const char *field : {"Manufacturer", "Engine", "Transmision", "Hist1", "Color9"})
        QVERIFY2(!h->pageTakesInput(QString::fromLatin1(field)), field);

    const FileDialogRequest &request = h->dialogs->openRequests.first();
    QCOMPARE(request.filters, QStringList{u"VIV files (*.viv)"_s});
    QCOMPARE(request.defaultSuffix, u"VIV"_s);
    // Opening alone must not change a byte of the archive.
    QCOMPARE(ReadFile(m_viv), m_archive.bytes);
}

void TestArchiveCommands::failedOpen_data()
{
    // Names the kind of broken file that the test prepares; the serial tells how far the reading
    // got.
    QTest::addColumn<QString>("how");
    QTest::addColumn<int>("serial");    // what the fields hold afterwards
    QTest::addColumn<QString>("cause"); // in the status line once the box is closed
    QTest::newRow("no entry for the selected language")
        << u"absent"_s << 1 << u"no record \"fedata.ita\" in the archive"_s;
    // Entry names are matched with regard to case, so "FEDATA.ENG" does not serve for
    // "fedata.eng".
    QTest::newRow("entry name in upper case")
        << u"upper"_s << 1 << u"no record \"fedata.eng\" in the archive"_s;
    QTest::newRow("missing file") << u"missing"_s << 1 << fixtures::NoSuchFile();
    // The first 120 bytes hold the header and the offsets of 18 texts. Reading stops at the 19th,
    // when the header has already reached the fields, so the serial is the record's 4660 and not
    // 1.
    QTest::newRow("record cut short")
        << u"cut"_s << 4660 << u"the file ends inside the offset table, at the offset of text 19 of 40"_s;
    // Opened without waiting and refused, where a blocking open would freeze the window.
    QTest::newRow("a FIFO") << u"fifo"_s << 1 << u"Not a regular file"_s;
}

void TestArchiveCommands::failedOpen()
{
    QFETCH(QString, how);
    QFETCH(int, serial);
    QString file = m_viv;
    if (how == u"absent"_s) {
        h->language()->setCurrentText(u"ita"_s);
    } else if (how == u"upper"_s) {
        // Apart from the case of the name this is a good archive with a full record, so nothing
        // else can make the open fail.
        QVERIFY(WriteFile(
            file, BuildArchive({{"body.mesh", Filler(100, 3)}, {"FEDATA.ENG", Record(TypicalRecord("eng"))}})
                      .bytes));
    } else if (how == u"missing"_s) {
        file = h->path(u"gone.viv"_s);
    } else if (how == u"locked"_s) {
#if defined(Q_OS_UNIX)
        // A program that may only read the archive holds a lock on it: the save gives up at once
        // instead of freezing the window until that program ends.
        int ready[2];
        QVERIFY(pipe(ready) == 0);
        const pid_t holder = fork();
        QVERIFY(holder >= 0);
        if (holder == 0) {
            const int fd = ::open(QFile::encodeName(m_viv).constData(), O_RDONLY);
            if (fd < 0 || flock(fd, LOCK_EX) != 0 || ::write(ready[1], "l", 1) != 1)
                _exit(1);
            pause();
            _exit(0);
        }
        char c = 0;
        QVERIFY(::read(ready[0], &c, 1) == 1);
        h->trigger("SaveVIV1");
        ::kill(holder, SIGKILL);
        waitpid(holder, nullptr, 0);
        ::close(ready[0]);
        ::close(ready[1]);
        QCOMPARE(ReadFile(m_viv), m_archive.bytes);
#else
        QSKIP("the lock of another program is taken with flock");
#endif
    } else if (how == u"fifo"_s) {
        file = h->path(u"pipe.viv"_s);
        if (!MakeFifo(file))
            QSKIP("no FIFOs here");
    } else {
        // The archive itself is well formed and its entry is found; just the record inside is too
        // short.
        const QByteArray record = Record(TypicalRecord("eng"));
        QVERIFY(WriteFile(
            file, BuildArchive({{"body.mesh", Filler(100, 3)}, {"fedata.eng", record.left(120)}}).bytes));
    }
    h->openViv(file);
    // The box shows the same general text for each kind of failure. The cause and the path are in
    // the status line.
    QCOMPARE(h->dialogs->messages, QStringList{u"Error while reading file contents."_s});
    QFETCH(QString, cause);
    QCOMPARE(h->status(), QDir::toNativeSeparators(file) + u": "_s + cause);
    // A failed open must leave the form as if no archive had been chosen, even where the fields
    // were partly filled.
    expectNoArchive();
    QCOMPARE(h->spin(u"SerialNumber"_s)->value(), serial);
    // The selector can be changed again.
    h->language()->setCurrentIndex(5);
    QCOMPARE(h->language()->currentText(), u"spa"_s);
}

void TestArchiveCommands::saveWritesOnlyTheHeader()
{
    // Not the first language of the archive, so a save that wrote to the first record would be
    // caught.
    h->language()->setCurrentText(u"ger"_s);
    h->openViv(m_viv);
    editHeader();
    // Texts set into the fields are not the archive's to change: Save VIV never writes them.
    h->form->setText(0, "not written");
    QVERIFY(h->action(u"SaveVIV1"_s)->isEnabled());
    h->trigger("SaveVIV1");
    QCOMPARE(h->dialogs->messages, QStringList());
    QVERIFY(!h->form->vivModified());
    QVERIFY(!h->action(u"SaveVIV1"_s)->isEnabled());
    const QByteArray saved = ReadFile(m_viv);
    // The lengths are compared first, since a save that moved data would otherwise show up just as
    // a long difference in bytes.
    QCOMPARE(saved.size(), m_archive.bytes.size());
    QCOMPARE(saved, withEditedHeader("ger"));

    // Save VIV, then Close VIV: no question.
    h->trigger("Closecarviv1");
    QCOMPARE(h->dialogs->saveQuestions, 0);
    expectNoArchive();
}

void TestArchiveCommands::spinFieldsComeIntoRangeBeforeSaveViv()
{
    h->openViv(m_viv);
    // Both values are out of range and still uncommitted when Save VIV is triggered, so the
    // command itself has to bring the fields into range before it writes.
    h->type(h->spin(u"SerialNumber"_s), u"70000"_s);
    h->type(h->spin(u"CpTopSpeed"_s), u"21"_s);
    h->trigger("SaveVIV1");
    const QByteArray saved = ReadFile(m_viv);
    // The serial takes bytes 24 and 25 of the record. 70000 becomes 65535, which is FF FF; merely
    // cutting it to 16 bits would have given 4464.
    QCOMPARE(saved.mid(offsetOf("eng") + 24, 2), QByteArray("\xFF\xFF", 2));
    // Byte 41 of the record is the top speed rating, where 21 came down to 20.
    QCOMPARE(saved.at(offsetOf("eng") + 41), char(20));
    // The field shows the corrected number too, so screen and file agree.
    QCOMPARE(h->spin(u"SerialNumber"_s)->value(), 65535);
    QVERIFY(!h->form->vivModified());
}

void TestArchiveCommands::failedSave_data()
{
    // The rows name what happens to the archive between the open and the save.
    QTest::addColumn<QString>("how");
    QTest::addColumn<QString>("cause"); // in the status line once the box is closed
    QTest::newRow("archive deleted") << u"deleted"_s << fixtures::NoSuchFile();
    QTest::newRow("replaced by one without the entry")
        << u"replaced"_s << u"no record \"fedata.eng\" in the archive"_s;
    QTest::newRow("store cannot write") << u"store"_s << u"File too large"_s;
    QTest::newRow("replaced by a FIFO") << u"fifo"_s << u"Not a regular file"_s;
    QTest::newRow("locked by another program") << u"locked"_s << u"The file is locked by another program"_s;
}

void TestArchiveCommands::failedSave()
{
    QFETCH(QString, how);
    // The open and the edits are done while the archive is still good, so that the save is the
    // first thing to fail.
    h->openViv(m_viv);
    editHeader();
    // A valid archive that has a German record but not the English one that was opened.
    const QByteArray replacement =
        BuildArchive({{"body.mesh", Filler(500, 4)}, {"fedata.ger", Record({})}}).bytes;
    if (how == u"deleted"_s) {
        QVERIFY(QFile::remove(m_viv));
        h->trigger("SaveVIV1");
        // The save must not create a new file where the archive used to be.
        QVERIFY(!QFileInfo::exists(m_viv));
    } else if (how == u"replaced"_s) {
        QVERIFY(WriteFile(m_viv, replacement));
        h->trigger("SaveVIV1");
        // The save looks the entry up again in the file on disk. Writing at the offset known from
        // the open would have damaged the other archive.
        QCOMPARE(ReadFile(m_viv), replacement);
    } else if (how == u"locked"_s) {
#if defined(Q_OS_UNIX)
        // A program that may only read the archive holds a lock on it: the save gives up at once
        // instead of freezing the window until that program ends.
        int ready[2];
        // The pipe is how the child reports that it holds the lock; without that signal the save
        // might run before the lock is taken.
        QVERIFY(pipe(ready) == 0);
        const pid_t holder = fork();
        QVERIFY(holder >= 0);
        if (holder == 0) {
            const int fd = ::open(QFile::encodeName(m_viv).constData(), O_RDONLY);
            // The conditions run from left to right, so the byte is sent only after the lock has
            // been taken. flock() grants an exclusive lock on a descriptor opened for reading too.
            if (fd < 0 || flock(fd, LOCK_EX) != 0 || ::write(ready[1], "l", 1) != 1)
                _exit(1);
            // Sleeps with the file open, because the lock lasts as long as the open file it was
            // taken on.
            pause();
            // _exit() and not exit(): the child is a copy of the test program and must not run the
            // exit handlers or flush the buffers it shares with the parent.
            _exit(0);
        }
        char c = 0;
        // Blocks until the child's byte arrives, so from here on the lock is known to be held.
        QVERIFY(::read(ready[0], &c, 1) == 1);
        h->trigger("SaveVIV1");
        ::kill(holder, SIGKILL);
        // Once the child has been waited for, its lock is gone and the second save at the end of
        // the test can succeed.
        waitpid(holder, nullptr, 0);
        ::close(ready[0]);
        ::close(ready[1]);
        QCOMPARE(ReadFile(m_viv), m_archive.bytes);
#else
        QSKIP("the lock of another program is taken with flock");
#endif
    } else if (how == u"fifo"_s) {
        // A FIFO cannot be made under a name that is already taken, so the archive goes first.
        QVERIFY(QFile::remove(m_viv));
        if (!MakeFifo(m_viv))
            QSKIP("no FIFOs here");
        h->trigger("SaveVIV1");
        // A save that writes a new file and renames it over the old one would have turned the FIFO
        // into a regular file.
        QVERIFY2(IsFifo(m_viv), "the FIFO was replaced");
        // Opening a FIFO for writing blocks until there is a reader, so it is removed before the
        // archive is written again below.
        QVERIFY(QFile::remove(m_viv));
    } else {
        {
            // Half the archive's size is too little for the file, so the write breaks off partway.
            // The inner block ends the limit's life before the checks and the second save.
            const FileSizeLimit limit(m_archive.bytes.size() / 2);
            VELOCARD_SKIP_UNLESS_ACTIVE(limit);
            h->trigger("SaveVIV1");
        }
        QCOMPARE(ReadFile(m_viv), m_archive.bytes);
        // The archive is the one file in the folder: the broken-off save left no partial copy
        // behind.
        QCOMPARE(QDir(h->dir.path()).entryList(QDir::Files), QStringList{u"car.viv"_s});
    }
    QCOMPARE(h->dialogs->messages, QStringList{u"Error while writing file contents."_s});
    QFETCH(QString, cause);
    QCOMPARE(h->status(), QDir::toNativeSeparators(m_viv) + u": "_s + cause);
    // After the failure the edits are still in the form and still count as unsaved.
    expectOpenChanged(m_viv);

    // The user can try again once the archive is back.
    QVERIFY(WriteFile(m_viv, m_archive.bytes));
    h->trigger("SaveVIV1");
    // Still the one message from the first try, so the second save reported nothing.
    QCOMPARE(h->dialogs->messages.size(), 1);
    QVERIFY(!h->form->vivModified());
    // The edits that survived the failed save are what the second one wrote.
    QCOMPARE(ReadFile(m_viv), withEditedHeader("eng"));
}

void TestArchiveCommands::closeViv_data()
{
    // Supplies the columns edit, answer, closed and saved that closeViv() fetches.
    CloseRows();
}

void TestArchiveCommands::closeViv()
{
    QFETCH(bool, edit);
    QFETCH(int, answer);
    QFETCH(bool, closed);
    QFETCH(bool, saved);
    h->openViv(m_viv);
    if (edit)
        editHeader();
    // A negative answer stands for a row in which no question may come up, so none is queued and
    // the count below must be 0.
    if (answer >= 0)
        h->dialogs->saveAnswers << SaveAnswer(answer);
    h->trigger("Closecarviv1");
    QCOMPARE(h->dialogs->saveQuestions, answer >= 0 ? 1 : 0);
    if (closed) {
        expectNoArchive();
        h->expectCleared();
    } else {
        // The close was called off: the archive stays open and the typed identity is still in its
        // field.
        expectOpenChanged(m_viv);
        QCOMPARE(h->edit(u"Identy"_s)->text(), u"NEW"_s);
    }
    QCOMPARE(ReadFile(m_viv), saved ? withEditedHeader("eng") : m_archive.bytes);
}

// A Yes whose save fails ends the close, and the command that asked for it.
void TestArchiveCommands::yesWithAFailingSaveKeepsTheArchiveOpen_data()
{
    // Holds the name of the action to trigger; "window" is no action and stands for closing the
    // main form.
    QTest::addColumn<QString>("command");
    QTest::newRow("Close VIV") << u"Closecarviv1"_s;
    QTest::newRow("Open VIV") << u"OpenViv1"_s;
    QTest::newRow("File > Open") << u"FileOpenItem"_s;
    QTest::newRow("closing the window") << u"window"_s;
}

void TestArchiveCommands::yesWithAFailingSaveKeepsTheArchiveOpen()
{
    QFETCH(QString, command);
    openChanged();
    // With the file gone, the save that follows the Yes is bound to fail.
    QVERIFY(QFile::remove(m_viv));
    h->dialogs->saveAnswers << SaveAnswer::Yes;
    // close() returns false when the form refuses the close event.
    if (command == u"window"_s)
        QVERIFY(!h->form->close());
    else
        h->action(command)->trigger();
    QCOMPARE(h->dialogs->messages, QStringList{u"Error while writing file contents."_s});
    // The two open commands stop before they ask for a file, so no second request appears.
    QCOMPARE(h->dialogs->openRequests.size(), 1); // only the first open's
    expectOpenChanged(m_viv);
    QVERIFY(h->form->isVisible());
    QCOMPARE(h->edit(u"Identy"_s)->text(), u"NEW"_s);
}

void TestArchiveCommands::openVivWhileAChangedRecordFileIsOpen_data()
{
    QTest::addColumn<int>("answer");
    QTest::addColumn<bool>("opens");
    QTest::addColumn<bool>("recordSaved");
    QTest::newRow("Yes") << int(SaveAnswer::Yes) << true << true;
    QTest::newRow("No") << int(SaveAnswer::No) << true << false;
    QTest::newRow("Cancel") << int(SaveAnswer::Cancel) << false << false;
}

void TestArchiveCommands::openVivWhileAChangedRecordFileIsOpen()
{
    QFETCH(int, answer);
    QFETCH(bool, opens);
    QFETCH(bool, recordSaved);
    const QString record = h->path(u"car.eng"_s);
    // The file is named .eng but holds the French record, so the text shown later tells whether it
    // came from this file or from the archive's English record.
    QVERIFY(WriteFile(record, Record(TypicalRecord("fre"))));
    h->open(record, 0);
    h->edit(u"Hist2"_s)->setText(u"edited"_s);
    h->dialogs->saveAnswers << SaveAnswer(answer);
    // After Cancel no file dialog may appear, so an answer is queued only for the rows that go on
    // to open.
    if (opens)
        h->dialogs->openAnswers << ScriptedDialogs::choose(m_viv);
    h->trigger("OpenViv1");
    QCOMPARE(h->dialogs->saveQuestions, 1);
    // One request comes from opening the record file and a second from Open VIV, if it gets that
    // far.
    QCOMPARE(h->dialogs->openRequests.size(), opens ? 2 : 1);
    RecordValues expected = TypicalRecord("fre");
    // Hist2 is text 24 of the record, at index 23 when counted from 0.
    if (recordSaved)
        expected.texts[23] = "edited";
    QCOMPARE(ReadFile(record), Record(expected));
    if (opens) {
        // The form holds a record file or an archive, not both, so opening the archive has closed
        // the record file.
        QCOMPARE(h->form->fileName(), QString());
        QCOMPARE(h->form->vivFileName(), m_viv);
        QVERIFY(!h->form->vivModified());
        QCOMPARE(h->edit(u"Hist2"_s)->text(), u"eng text 24"_s);
    } else {
        QCOMPARE(h->form->fileName(), record);
        // Cancel keeps the record file open with its edit still unsaved.
        QVERIFY(h->form->fileModified());
        QCOMPARE(h->form->vivFileName(), QString());
        QCOMPARE(h->edit(u"Hist2"_s)->text(), u"edited"_s);
    }
}

void TestArchiveCommands::openVivWhileAChangedArchiveIsOpen_data()
{
    QTest::addColumn<int>("answer");
    QTest::addColumn<bool>("opens");
    QTest::addColumn<bool>("saved");
    QTest::newRow("Yes saves its header and closes it") << int(SaveAnswer::Yes) << true << true;
    QTest::newRow("No closes it without saving") << int(SaveAnswer::No) << true << false;
    QTest::newRow("Cancel keeps it open") << int(SaveAnswer::Cancel) << false << false;
}

void TestArchiveCommands::openVivWhileAChangedArchiveIsOpen()
{
    QFETCH(int, answer);
    QFETCH(bool, opens);
    QFETCH(bool, saved);
    const QString second = h->path(u"other.viv"_s);
    // The second archive has an English record as well, so the same language opens in both.
    const Archive other = TypicalArchive({"ger", "eng"});
    QVERIFY(WriteFile(second, other.bytes));
    openChanged();
    h->dialogs->saveAnswers << SaveAnswer(answer);
    if (opens)
        h->dialogs->openAnswers << ScriptedDialogs::choose(second);
    h->trigger("OpenViv1");
    QCOMPARE(h->dialogs->saveQuestions, 1);
    QCOMPARE(ReadFile(m_viv), saved ? withEditedHeader("eng") : m_archive.bytes);
    // The answer concerns the first archive; the second is merely read and keeps its bytes in each
    // row.
    QCOMPARE(ReadFile(second), other.bytes);
    if (opens) {
        QCOMPARE(h->form->vivFileName(), second);
        QVERIFY(!h->form->vivModified());
        // The identity from the second archive's record has replaced the typed "NEW".
        QCOMPARE(h->edit(u"Identy"_s)->text(), u"Veng"_s);
        QVERIFY(!h->language()->isEnabled());
    } else {
        // The one request is the first archive's: Cancel ended the command before it asked for
        // another file.
        QCOMPARE(h->dialogs->openRequests.size(), 1);
        expectOpenChanged(m_viv);
    }
}

// Open VIV closes the record file before it shows the file dialog. Cancelling that dialog
// therefore does not bring the file back: the form ends up empty, and as nothing had been changed
// no question is asked.
void TestArchiveCommands::openVivAfterAnUnchangedRecordFileThenCancel()
{
    const QString record = h->path(u"car.eng"_s);
    QVERIFY(WriteFile(record, Record(TypicalRecord("eng"))));
    h->open(record, 0);
    h->dialogs->openAnswers << ScriptedDialogs::cancel();
    h->trigger("OpenViv1");
    QCOMPARE(h->dialogs->saveQuestions, 0);
    QCOMPARE(h->form->fileName(), QString());
    expectNoArchive();
    h->expectCleared();
    QVERIFY(!h->action(u"FileCloseItem"_s)->isEnabled());
}

// The same order holds from the other side: File > Open saves and closes the archive before it
// asks for a record file, so the cancelled dialog leaves nothing open.
void TestArchiveCommands::fileOpenClosesTheArchiveFirst()
{
    openChanged();
    h->dialogs->saveAnswers << SaveAnswer::Yes;
    h->dialogs->openAnswers << ScriptedDialogs::cancel();
    h->trigger("FileOpenItem");
    QCOMPARE(h->dialogs->saveQuestions, 1);
    // The request made by openChanged() and the one that is cancelled here.
    QCOMPARE(h->dialogs->openRequests.size(), 2);
    QCOMPARE(ReadFile(m_viv), withEditedHeader("eng"));
    expectNoArchive();
    h->expectCleared();
}

void TestArchiveCommands::closingTheWindow_data()
{
    // Supplies the columns answer, closes and saved.
    WindowCloseRows();
}

void TestArchiveCommands::closingTheWindow()
{
    QFETCH(int, answer);
    QFETCH(bool, closes);
    QFETCH(bool, saved);
    openChanged();
    h->dialogs->saveAnswers << SaveAnswer(answer);
    // close() returns whether the form accepted the close event, so a Cancel shows up both here
    // and in the window staying visible.
    QCOMPARE(h->form->close(), closes);
    QCOMPARE(h->form->isVisible(), !closes);
    // The file changes just in the rows where the question led to a save; otherwise it keeps the
    // bytes init() wrote.
    QCOMPARE(ReadFile(m_viv), saved ? withEditedHeader("eng") : m_archive.bytes);
    if (!closes)
        expectOpenChanged(m_viv);
}

QTEST_MAIN(TestArchiveCommands)
#include "TestArchiveCommands.moc"
