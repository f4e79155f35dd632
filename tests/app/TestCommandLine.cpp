// The editor's command line: what it is parsed into, what it prints and ends with before any window,
// and the file it names, opened by the running program once its window is shown.

#include "MainFormHarness.h"
#include "app/common/CommandLine.h"
#include "app/common/Startup.h"
#include "core/Language.h"
#include "core/Version.h"
#include "core/settings/RecentList.h"
#include "core/settings/SettingsStore.h"

#include <QAction>
#include <QDir>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QProcess>
#include <QProcessEnvironment>
#include <QRegularExpression>
#include <QTextStream>
#include <QTimer>

#if defined(Q_OS_UNIX)
#include <csignal>
#include <sys/resource.h>
#endif

using namespace velocard;
using namespace velocard::fixtures;
using namespace velocard::test;
using namespace Qt::Literals::StringLiterals;

using Outcome = EditorCommandLine::Outcome;
// Makes the enum known to Qt's meta-type system, through which Qt Test stores the values of a data
// column and QFETCH gets them back.
Q_DECLARE_METATYPE(Outcome)

namespace {

// Remembers whether the window a message belonged to was on screen when the message came.
class WatchingDialogs : public ScriptedDialogs
{
  public:
    // One entry for each message, in the order they came. A message without a parent counts as
    // false.
    QList<bool> messageOverShownWindow;
    void message(QWidget *parent, const QString &text) override
    {
        // Noted before the base class handles the message, so it tells how things stood when the
        // message was raised. window() climbs to the top-level widget, so a child given as parent
        // is judged by the window around it.
        messageOverShownWindow << (parent && parent->window()->isVisible());
        ScriptedDialogs::message(parent, text);
    }
};

// RunEditor makes the window itself and hands out no pointer, so tests look for it among the
// top-level widgets. Null means there is no main window, which theFileGiven also uses to check
// that a run leaves none behind.
TMainForm *TheMainWindow()
{
    for (QWidget *w : QApplication::topLevelWidgets()) {
        if (auto *form = qobject_cast<TMainForm *>(w))
            return form;
    }
    return nullptr;
}

// What the running program showed once it was idle.
struct Seen
{
    // Stays false when the idle call found no main window, and the other fields then keep their
    // defaults; tests check it first. All fields are copies, because the window no longer exists
    // when they are compared.
    bool found = false;
    QString caption;
    QString fileName;
    QString vivFileName;
    QString language;
    bool languageEnabled = false;
    QString identy;
    bool textPagesTakeInput = false;
    QList<QSize> iconSizes;
    QString desktopFileName;
    QString status;
};

} // namespace

// The command line is tested at three depths. Parsing and the help text are checked by direct
// calls, exit status and output streams by starting the built editor as a process of its own, and
// the opened window by run(), which calls RunEditor inside this program. Settings, dialogs and the
// folder for files are made anew for each test and each data row.
class TestCommandLine : public QObject
{
    Q_OBJECT

    std::unique_ptr<TemporarySettings> m_settings;
    std::unique_ptr<WatchingDialogs> m_dialogs;
    std::unique_ptr<QTemporaryDir> m_files;

    QString path(const QString &name) const { return m_files->filePath(name); }

    // Runs the editor with the command line given; what it shows is gathered once it is idle,
    // then the window is closed.
    Seen run(const QStringList &arguments)
    {
        // The parser expects the program's name first, as in argv, so it is put in front of the
        // test's arguments.
        const EditorCommandLine line = ParseEditorCommandLine(QStringList{u"velocard"_s} + arguments);
        if (line.outcome != Outcome::Run)
            qFatal("the command line does not start the editor");
        // If a modal dialog blocks the editor or the window never closes, this ends the event loop
        // after 20 seconds, so the test fails on its checks instead of hanging. The timer is local
        // and cannot fire into a later test.
        QTimer watchdog;
        watchdog.setSingleShot(true);
        connect(&watchdog, &QTimer::timeout, qApp, [] {
            CloseLeftoverModals();
            QApplication::quit();
        });
        watchdog.start(20000);
        Seen seen;
        auto &app = *static_cast<QApplication *>(QCoreApplication::instance());
        // Blocks until the editor's event loop ends. The first function passed is called once the
        // program is idle and is the only place where the live window can be looked at.
        RunEditor(
            app,
            [&] {
                TMainForm *form = TheMainWindow();
                // found stays false here, and the watchdog ends the loop since nothing closes a
                // window.
                if (!form)
                    return;
                seen.found = true;
                seen.caption = form->windowTitle();
                seen.fileName = form->fileName();
                seen.vivFileName = form->vivFileName();
                auto *language = form->findChild<QComboBox *>(u"ComboLang"_s);
                seen.language = language->currentText();
                seen.languageEnabled = language->isEnabled();
                seen.identy = form->findChild<QLineEdit *>(u"Identy"_s)->text();
                // The page, not its field: the fields of a page not shown yet are made when first needed.
                seen.textPagesTakeInput = form->findChild<QWidget *>(u"TabSheet2Content"_s)->isEnabled();
                seen.iconSizes = form->windowIcon().availableSizes();
                seen.desktopFileName = QGuiApplication::desktopFileName();
                seen.status = form->findChild<QLabel *>(u"StatusLinePanel"_s)->text();
                // Queued before close, which may ask about unsaved changes from within the call.
                m_dialogs->saveAnswers << SaveAnswer::No << SaveAnswer::No;
                // Closing the window is what lets RunEditor return.
                form->close();
            },
            line);
        return seen;
    }

  private Q_SLOTS:
    void init();
    void cleanup();
    void parsing_data();
    void parsing();
    void answeredWithoutAWindow_data();
    void answeredWithoutAWindow();
    void helpNamesTheProgramAndItsOption();
    void noDisplayIsOneLineAndStatusOne_data();
    void noDisplayIsOneLineAndStatusOne();
    void noFile();
    void theFileGiven_data();
    void theFileGiven();
    void fileGivenRelativeIsOpenedByItsWholePath_data();
    void fileGivenRelativeIsOpenedByItsWholePath();
    void saveAboveAFileSizeLimitIsReported();
    void saveAboveAFileSizeLimitInAChild();
};

void TestCommandLine::init()
{
    m_settings = std::make_unique<TemporarySettings>();
    m_dialogs = std::make_unique<WatchingDialogs>();
    m_files = std::make_unique<QTemporaryDir>();
}

void TestCommandLine::cleanup()
{
    CloseLeftoverModals();
    // Copied out before the dialogs object is destroyed.
    const QStringList unexpected = m_dialogs->unexpected;
    m_dialogs.reset();
    m_settings.reset();
    m_files.reset();
    // Comes last because QVERIFY2 leaves the function when it fails; placed earlier, it would skip
    // the resets and let state run into the next test.
    QVERIFY2(unexpected.isEmpty(), qPrintable(unexpected.join(u", "_s)));
}

void TestCommandLine::parsing_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<Outcome>("outcome");
    QTest::addColumn<QString>("file");
    // The position of the code in the list eng, ger, fre, swe, ita, spa, bri, counted from 0: spa
    // is 5 and bri is 6. Without --lang it is 0, eng.
    QTest::addColumn<int>("language");
    QTest::addColumn<QString>("error");

    QTest::newRow("nothing") << QStringList() << Outcome::Run << QString() << 0 << QString();
    QTest::newRow("a file") << QStringList{u"/cars/f40.ger"_s} << Outcome::Run << u"/cars/f40.ger"_s << 0
                            << QString();
    QTest::newRow("--lang before an archive")
        << QStringList{u"--lang"_s, u"spa"_s, u"car.viv"_s} << Outcome::Run << u"car.viv"_s << 5 << QString();
    QTest::newRow("--lang=CODE after it")
        << QStringList{u"car.viv"_s, u"--lang=bri"_s} << Outcome::Run << u"car.viv"_s << 6 << QString();
    // After -- everything is a file name, even with leading dashes.
    QTest::newRow("a file named like an option, after --")
        << QStringList{u"--"_s, u"--odd.eng"_s} << Outcome::Run << u"--odd.eng"_s << 0 << QString();
    QTest::newRow("--help") << QStringList{u"--help"_s} << Outcome::Help << QString() << 0 << QString();
    // Help wins over a file, and the file is not kept in the result.
    QTest::newRow("-h with a file") << QStringList{u"car.eng"_s, u"-h"_s} << Outcome::Help << QString() << 0
                                    << QString();
    QTest::newRow("--version") << QStringList{u"--version"_s} << Outcome::Version << QString() << 0
                               << QString();
    // Asking for the version is answered before the language is judged, so the bad code causes no
    // refusal.
    QTest::newRow("-v despite a bad language")
        << QStringList{u"-v"_s, u"--lang"_s, u"xx"_s} << Outcome::Version << QString() << 0 << QString();
    QTest::newRow("an unknown language")
        << QStringList{u"--lang"_s, u"xx"_s, u"car.viv"_s} << Outcome::Refused << QString() << 0
        << u"Unknown language \"xx\"; expected one of eng, ger, fre, swe, ita, spa, bri"_s;
    // Codes after --lang must be in small letters, unlike a file's extension, which theFileGiven
    // also accepts in capitals.
    QTest::newRow("a code in capitals")
        << QStringList{u"--lang"_s, u"GER"_s} << Outcome::Refused << QString() << 0
        << u"Unknown language \"GER\"; expected one of eng, ger, fre, swe, ita, spa, bri"_s;
    QTest::newRow("--lang without its code") << QStringList{u"--lang"_s} << Outcome::Refused << QString() << 0
                                             << u"Missing value after '--lang'."_s;
    QTest::newRow("two files") << QStringList{u"a.eng"_s, u"b.eng"_s} << Outcome::Refused << QString() << 0
                               << u"One file at most"_s;
    QTest::newRow("an unknown option") << QStringList{u"--frobnicate"_s} << Outcome::Refused << QString() << 0
                                       << u"Unknown option 'frobnicate'."_s;
}

void TestCommandLine::parsing()
{
    QFETCH(QStringList, arguments);
    QFETCH(Outcome, outcome);
    QFETCH(QString, file);
    QFETCH(int, language);
    QFETCH(QString, error);

    const EditorCommandLine line = ParseEditorCommandLine(QStringList{u"velocard"_s} + arguments);
    QCOMPARE(line.outcome, outcome);
    QCOMPARE(line.file, file);
    // The language has a meaning only when the editor is to run; the 0 in the other rows just
    // fills the column.
    if (outcome == Outcome::Run)
        QCOMPARE(line.language, language);
    QCOMPARE(line.error, error);
    // Expected true for the one row with an unknown option and false for the other refusals, so it
    // is worked out here instead of taking a column.
    QCOMPARE(line.unknownOption, arguments == QStringList{u"--frobnicate"_s});
}

// Run as installed, with no window system to reach: anything that tried would fail to start.
void TestCommandLine::answeredWithoutAWindow_data()
{
    QTest::addColumn<QStringList>("arguments");
    // 0 when the question was answered, 2 when the command line was refused. The missing display
    // tested further down ends with 1.
    QTest::addColumn<int>("exitCode");
    QTest::addColumn<QString>("out");
    // Fragments that must appear on standard error, in any order. An empty list means that nothing
    // at all may be printed there.
    QTest::addColumn<QStringList>("errMentions");

    QTest::newRow("--version") << QStringList{u"--version"_s} << 0
                               << u"velocard "_s + ProjectVersion.toString() + u"\n"_s << QStringList();
    QTest::newRow("an unknown language")
        << QStringList{u"--lang"_s, u"xx"_s, u"car.viv"_s} << 2 << QString()
        << QStringList{u"Unknown language \"xx\""_s, u"Usage: velocard [--lang CODE] [FILE]"_s};
    QTest::newRow("two files") << QStringList{u"a.eng"_s, u"b.eng"_s} << 2 << QString()
                               << QStringList{u"One file at most"_s, u"velocard --help"_s};
}

void TestCommandLine::answeredWithoutAWindow()
{
    QFETCH(QStringList, arguments);
    QFETCH(int, exitCode);
    QFETCH(QString, out);
    QFETCH(QStringList, errMentions);

    QProcess editor;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.remove(u"DISPLAY"_s);
    environment.remove(u"WAYLAND_DISPLAY"_s);
    // Set outright, because the tests' own environment may name a platform that needs no display,
    // and the editor would then start where it is meant to fail.
    environment.insert(u"QT_QPA_PLATFORM"_s, u"xcb"_s);
    editor.setProcessEnvironment(environment);
    editor.start(QStringLiteral(VELOCARD_EDITOR_PATH), arguments);
    // Also false when the program could not be started.
    QVERIFY(editor.waitForFinished(20000));
    const QString err = QString::fromLocal8Bit(editor.readAllStandardError());
    // Checked before the exit code, which means nothing after a crash.
    QCOMPARE(editor.exitStatus(), QProcess::NormalExit);
    QVERIFY2(editor.exitCode() == exitCode, qPrintable(err));
    QCOMPARE(QString::fromLocal8Bit(editor.readAllStandardOutput()), out);
    for (const QString &mention : errMentions)
        QVERIFY2(err.contains(mention), qPrintable(err));
    if (errMentions.isEmpty())
        QCOMPARE(err, QString());
}

void TestCommandLine::noDisplayIsOneLineAndStatusOne_data()
{
    QTest::addColumn<QStringList>("environment"); // NAME=VALUE set, NAME removed
    QTest::addColumn<QString>("line");            // a pattern of the one line on standard error

    // Each row starts by removing these three variables, whatever the tests were started with.
    // Entries are applied in order, so DISPLAY=:77 further along the list sets again what DISPLAY
    // removed.
    const QStringList none = {u"DISPLAY"_s, u"WAYLAND_DISPLAY"_s, u"QT_QPA_PLATFORM"_s};
    QTest::newRow("no display named")
        << none << u"velocard: cannot open a display: neither DISPLAY nor WAYLAND_DISPLAY is set"_s;
    // The reason's wording is left open; the pattern asks only that it is not blank.
    QTest::newRow("a display that does not answer")
        << none + QStringList{u"DISPLAY=:77"_s, u"QT_QPA_PLATFORM=xcb"_s}
        << u"velocard: cannot open a display: .*\\S.*"_s;
    QTest::newRow("no such platform") << none + QStringList{u"QT_QPA_PLATFORM=none-such"_s}
                                      << u"velocard: cannot open a display: .*\"none-such\".*"_s;
}

// Where no window can be opened (a server, a script over ssh) the editor says so in one line
// instead of Qt's advice and an abort.
void TestCommandLine::noDisplayIsOneLineAndStatusOne()
{
    QFETCH(QStringList, environment);
    QFETCH(QString, line);
#ifdef Q_OS_WIN
    // The other rows rest on DISPLAY and WAYLAND_DISPLAY, which do not decide anything on Windows;
    // a platform name that does not exist fails there as well.
    if (!environment.contains(u"QT_QPA_PLATFORM=none-such"_s))
        QSKIP("Windows always has its desktop to open a window on");
#endif

    QProcessEnvironment variables = QProcessEnvironment::systemEnvironment();
    for (const QString &variable : std::as_const(environment)) {
        // "QT_QPA_PLATFORM=xcb" splits into the name and "xcb". The value is everything after the
        // first equals sign, so it may contain more of them.
        if (variable.contains(u'='))
            variables.insert(variable.section(u'=', 0, 0), variable.section(u'=', 1));
        else
            variables.remove(variable);
    }
    QProcess editor;
    editor.setProcessEnvironment(variables);
    // The file is never created. The display has to fail first, since a word about the missing
    // file would not fit the expected line.
    editor.start(QStringLiteral(VELOCARD_EDITOR_PATH), {path(u"car.eng"_s)});
    QVERIFY(editor.waitForFinished(20000));
    const QString err = QString::fromLocal8Bit(editor.readAllStandardError());
    QCOMPARE(editor.exitStatus(), QProcess::NormalExit);
    QVERIFY2(editor.exitCode() == 1, qPrintable(err));
    QCOMPARE(editor.readAllStandardOutput(), QByteArray());
    // Anchored at both ends, and a dot does not match a line break, so a second line of output
    // makes the match fail.
    const QRegularExpression expected(QRegularExpression::anchoredPattern(line + u"\n"_s));
    QVERIFY2(expected.match(err).hasMatch(), qPrintable(err));
}

void TestCommandLine::helpNamesTheProgramAndItsOption()
{
    QString out;
    QString err;
    QTextStream outStream(&out);
    QTextStream errStream(&err);
    // A full path is given as the program's name, yet the usage line must show plain velocard.
    const EditorCommandLine line = ParseEditorCommandLine({u"/usr/bin/velocard"_s, u"--help"_s});
    QCOMPARE(AnswerEditorCommandLine(line, outStream, errStream), 0);
    QVERIFY2(out.startsWith(u"Usage: velocard [options] [FILE]\n"_s), qPrintable(out));
    QVERIFY(out.contains(u"--lang <CODE>"_s));
    QVERIFY(out.contains(u"--version"_s));
    QCOMPARE(err, QString());
}

// Without a file the window starts empty, with the program's icon, under the name its desktop
// entry has.
void TestCommandLine::noFile()
{
    const Seen seen = run({});
    QVERIFY(seen.found);
    QCOMPARE(seen.caption, u"Velocard"_s);
    QCOMPARE(seen.fileName, QString());
    QCOMPARE(seen.vivFileName, QString());
    QCOMPARE(m_dialogs->messages, QStringList());
    // Each size must be in the icon itself; an icon with a single large picture would fail.
    for (const int side : {16, 32, 48, 128})
        QVERIFY2(seen.iconSizes.contains(QSize(side, side)), qPrintable(QString::number(side)));
    QCOMPARE(seen.desktopFileName, u"org.example.velocard"_s);
}

void TestCommandLine::theFileGiven_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QStringList>("options");
    // False means the file must be refused with a message and the window left empty.
    QTest::addColumn<bool>("read");
    QTest::addColumn<QString>("language");
    // Tells which record was really read: "Vger" comes from the German one, even where an archive
    // holds several.
    QTest::addColumn<QString>("identy");

    QTest::newRow("record file") << u"car.eng"_s << QStringList() << true << u"eng"_s << u"Veng"_s;
    // The extension's type sets the selector, as the type chosen in Open would.
    QTest::newRow("record file of another language")
        << u"car.fre"_s << QStringList() << true << u"fre"_s << u"Vfre"_s;
    QTest::newRow("extension in capitals") << u"CAR.SPA"_s << QStringList() << true << u"spa"_s << u"Vspa"_s;
    // The option speaks for archives only; for a record file the extension decides, so ita is
    // ignored here.
    QTest::newRow("--lang leaves a record file's type alone")
        << u"car.ger"_s << QStringList{u"--lang"_s, u"ita"_s} << true << u"ger"_s << u"Vger"_s;
    QTest::newRow("archive, eng by default")
        << u"car.viv"_s << QStringList() << true << u"eng"_s << u"Veng"_s;
    QTest::newRow("archive with --lang")
        << u"car.viv"_s << QStringList{u"--lang"_s, u"ger"_s} << true << u"ger"_s << u"Vger"_s;
    QTest::newRow("archive in capitals")
        << u"CAR.VIV"_s << QStringList{u"--lang=fre"_s} << true << u"fre"_s << u"Vfre"_s;
    // The archive made for these rows holds eng, ger and fre, so bri cannot be read. The selector
    // still shows the language asked for.
    QTest::newRow("archive without the language's record")
        << u"car.viv"_s << QStringList{u"--lang"_s, u"bri"_s} << false << u"bri"_s << QString();
    // The test writes a proper English record under this name, so the extension alone is the
    // reason for the refusal.
    QTest::newRow("an extension that is no language")
        << u"car.txt"_s << QStringList() << false << u"eng"_s << QString();
    QTest::newRow("no extension") << u"fedata"_s << QStringList() << false << u"eng"_s << QString();
    QTest::newRow("missing record file") << u"gone.eng"_s << QStringList() << false << u"eng"_s << QString();
    QTest::newRow("missing archive") << u"gone.viv"_s << QStringList() << false << u"eng"_s << QString();
}

void TestCommandLine::theFileGiven()
{
    QFETCH(QString, name);
    QFETCH(QStringList, options);
    QFETCH(bool, read);
    QFETCH(QString, language);
    QFETCH(QString, identy);

    const QString file = path(name);
    const bool archive = name.endsWith(u".viv"_s, Qt::CaseInsensitive);
    // Names starting with "gone" are the missing files and are not created.
    if (!name.startsWith(u"gone"_s)) {
        // A record file gets the language of its last three letters in small letters, so CAR.SPA
        // holds a spa record. A .txt name or one without a dot gets eng.
        if (archive)
            FixtureFile(file, TypicalArchive({"eng", "ger", "fre"}).bytes);
        else
            RecordFile(file, TypicalRecord(name.endsWith(u".txt"_s) || !name.contains(u'.')
                                               ? QByteArray("eng")
                                               : name.right(3).toLower().toLatin1()));
    }

    const Seen seen = run(options + QStringList{file});
    QVERIFY(seen.found);
    QCOMPARE(seen.language, language);
    QCOMPARE(seen.identy, identy);
    QCOMPARE(m_dialogs->errors, QStringList());
    if (read) {
        QCOMPARE(m_dialogs->messages, QStringList());
        QCOMPARE(seen.caption, u"Velocard - [ "_s + QDir::toNativeSeparators(file) + u" ]"_s);
        // The two names exclude each other: an archive fills vivFileName and leaves fileName
        // empty, a record file the other way round.
        QCOMPARE(seen.fileName, archive ? QString() : file);
        QCOMPARE(seen.vivFileName, archive ? file : QString());
        // An archive locks the selector and takes input on page Geral alone.
        QCOMPARE(seen.languageEnabled, !archive);
        QCOMPARE(seen.textPagesTakeInput, !archive);
    } else {
        // The message is the same for every failure; the reason is left to the status line checked
        // below.
        QCOMPARE(m_dialogs->messages, QStringList{u"Error while reading file contents."_s});
        // The message came once the window was on screen, and the window stayed empty.
        QCOMPARE(m_dialogs->messageOverShownWindow, QList<bool>{true});
        QCOMPARE(seen.caption, u"Velocard"_s);
        QCOMPARE(seen.fileName, QString());
        QCOMPARE(seen.vivFileName, QString());
        // The status line names the file and why it was not read.
        QVERIFY2(seen.status.startsWith(QDir::toNativeSeparators(file) + u": "_s), qPrintable(seen.status));
        // For car.txt the index of "txt" is negative, and so is that of the empty extension of
        // fedata. gone.eng names a language, so only the start of its line is checked above.
        if (!archive && LanguageIndex(QFileInfo(file).suffix().toLower()) < 0)
            QVERIFY2(
                seen.status.endsWith(u": the extension names no language; a record file ends in .eng, .ger, "
                                     u".fre, .swe, .ita, .spa, .bri or, for an archive, .viv"_s),
                qPrintable(seen.status));
        QVERIFY(seen.languageEnabled);
        QVERIFY(!seen.textPagesTakeInput);
    }
    // run() has closed the window, and RunEditor must have destroyed it as well.
    QVERIFY(!TheMainWindow());
}

void TestCommandLine::fileGivenRelativeIsOpenedByItsWholePath_data()
{
    QTest::addColumn<QString>("name");
    QTest::newRow("record file") << u"cars/car.ger"_s;
    QTest::newRow("archive") << u"cars/car.viv"_s;
}

// A path typed in a shell is relative to its working folder; the document, and the recent list of
// the next run, must name the file wherever that run starts.
void TestCommandLine::fileGivenRelativeIsOpenedByItsWholePath()
{
    QFETCH(QString, name);
    const QString file = path(name);
    const bool archive = name.endsWith(u".viv"_s);
    QVERIFY(QDir().mkpath(QFileInfo(file).path()));
    if (archive)
        FixtureFile(file, TypicalArchive({"eng", "ger"}).bytes);
    else
        RecordFile(file, TypicalRecord("ger"));

    const QString before = QDir::currentPath();
    // The working folder belongs to the whole process, so it is changed for the run alone.
    QVERIFY(QDir::setCurrent(m_files->path()));
    const Seen seen = run({name});
    // Put back before the results are checked: a failing check leaves the function and would keep
    // later tests in a folder that cleanup deletes. It also means that a path left relative would
    // no longer lead to the file.
    QVERIFY(QDir::setCurrent(before));
    QVERIFY(seen.found);
    QCOMPARE(m_dialogs->messages, QStringList());
    const QString opened = archive ? seen.vivFileName : seen.fileName;
    QVERIFY2(QFileInfo(opened).isAbsolute(), qPrintable(opened));
    // Compared as files, not as text, because a temporary folder reached through a link can be
    // spelled in two ways.
    QCOMPARE(QFileInfo(opened), QFileInfo(file));
    QCOMPARE(seen.caption, u"Velocard - [ "_s + QDir::toNativeSeparators(opened) + u" ]"_s);
    // Read from the settings the run has written, where the next run would look. They were fresh
    // for this test, so the first entry is this file.
    const QString recent = SettingsStore(QString::fromUtf16(RecentList::Subkey)).read(u"F0"_s);
    QCOMPARE(recent, opened);
}

// A shell starts the editor with SIGXFSZ at its default, which ends the program when a write goes
// past the file-size limit: the edits would be lost without a word. The editor runs in a child,
// started as the shell would, and must report the failed save and carry on with the edits.
void TestCommandLine::saveAboveAFileSizeLimitIsReported()
{
#if !defined(Q_OS_UNIX)
    QSKIP("only Unix limits file sizes");
#else
    const QString file = path(u"car.eng"_s);
    RecordFile(file, TypicalRecord("eng"));
    const QByteArray before = ReadFile(file);

    QProcess child;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    // Hands the child its file and also switches its test on; without the variable that test skips
    // itself.
    environment.insert(u"VELOCARD_SAVE_UNDER_LIMIT"_s, file);
    child.setProcessEnvironment(environment);
    child.setProcessChannelMode(QProcess::MergedChannels);
    // Starts this same test program again with one function name, so nothing else runs in the
    // child.
    child.start(QCoreApplication::applicationFilePath(), {u"saveAboveAFileSizeLimitInAChild"_s});
    // On a timeout the test leaves here, and the QProcess destructor kills the child.
    QVERIFY(child.waitForFinished(60000));
    const QByteArray output = child.readAll();
    QVERIFY2(child.exitStatus() == QProcess::NormalExit, output.constData()); // not ended by a signal
    QVERIFY2(child.exitCode() == 0, output.constData());
    // A skipped test ends with status 0 too, so the PASS line is needed to show that the save was
    // really tried.
    QVERIFY2(output.contains("PASS   : TestCommandLine::saveAboveAFileSizeLimitInAChild()"),
             output.constData());
    // The failed save must leave the old record whole, not cut off at the limit.
    QCOMPARE(ReadFile(file), before);
#endif
}

void TestCommandLine::saveAboveAFileSizeLimitInAChild()
{
    const QString file = qEnvironmentVariable("VELOCARD_SAVE_UNDER_LIMIT");
    // In an ordinary run of all tests the variable is not set, and the function has nothing to do.
    if (file.isEmpty())
        QSKIP("the child of saveAboveAFileSizeLimitIsReported");
#if defined(Q_OS_UNIX)
    // An ignored signal stays ignored in a started program, so the child could have inherited that
    // from its parent. Setting the default before RunEditor gives the editor the state a shell
    // would.
    std::signal(SIGXFSZ, SIG_DFL);
    rlimit old{};
    QVERIFY(getrlimit(RLIMIT_FSIZE, &old) == 0);
    rlimit lower = old;
    // Only the soft limit is lowered. The hard one stays, so the old value can be put back without
    // special rights.
    lower.rlim_cur = 64; // far below a record
    const EditorCommandLine line = ParseEditorCommandLine({u"velocard"_s, file});
    // Filled inside the function given to RunEditor and checked after it returns, since a failing
    // QVERIFY in there would leave only that function and not the test.
    QStringList errors;
    bool saved = false;
    bool editsKept = false;
    auto &app = *static_cast<QApplication *>(QCoreApplication::instance());
    RunEditor(
        app,
        [&] {
            TMainForm *form = TheMainWindow();
            auto *identy = form ? form->findChild<QLineEdit *>(u"Identy"_s) : nullptr;
            auto *save = form ? form->findChild<QAction *>(u"FileSaveItem"_s) : nullptr;
            // Without the right file open there is nothing to save. Quitting ends the event loop,
            // and saved stays false for the check below to report.
            if (!identy || !save || form->fileName() != file) {
                QApplication::quit();
                return;
            }
            identy->setFocus();
            // Lets the typed text replace the old one; the check on the kept edit expects exactly
            // "Lim".
            identy->selectAll();
            QTest::keyClicks(identy, u"Lim"_s);
            if (setrlimit(RLIMIT_FSIZE, &lower) == 0) {
                save->trigger();
                // Says that the save was tried under the limit, not that it succeeded.
                saved = true;
                // Raised again at once, because the limit holds for every file the process writes,
                // such as settings or the test's own output, and not just for the record.
                setrlimit(RLIMIT_FSIZE, &old);
            }
            // Both lists are joined, so the check asks for one report in all, by whichever dialog
            // it came.
            errors = m_dialogs->errors + m_dialogs->messages;
            // The text alone is not enough: if the document counted as unmodified, closing would
            // drop the edit without asking.
            editsKept = form->fileModified() && identy->text() == u"Lim"_s;
            // The document is still modified, so close will ask; No keeps it from trying to save
            // again.
            m_dialogs->saveAnswers << SaveAnswer::No;
            form->close();
        },
        line);
    QVERIFY2(saved, "the editor did not open the file, or no limit could be set");
    // The store's reason, as any failed save of a record file reports it.
    QCOMPARE(errors.size(), 1);
    // The system's own words for a write past the limit, matched without regard to capitals.
    QVERIFY2(errors.first().contains(u"too large"_s, Qt::CaseInsensitive), qPrintable(errors.first()));
    QVERIFY(editsKept);
#endif
}

// The main made here accepts names of test functions as arguments, which
// saveAboveAFileSizeLimitIsReported relies on to run a single one in its child.
QTEST_MAIN(TestCommandLine)
#include "TestCommandLine.moc"
