// The main window with record files: its controls, the document states and their commands.

#include "AddressSpaceLimit.h"
#include "MainFormHarness.h"
#include "OtherPrograms.h"
#include "SpecialFiles.h"
#include "app/about/About.h"
#include "app/register/Registered.h"

#include <QAccessible>
#include <QClipboard>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QGroupBox>
#include <QHelpEvent>
#include <QMenu>
#include <QMessageBox>
#include <QPushButton>
#include <QScopeGuard>
#include <QScrollArea>
#include <QScrollBar>
#include <QSettings>
#include <QStatusBar>
#include <QTimer>
#include <QToolButton>
#include <QToolTip>

#if defined(Q_OS_UNIX)
#include <sys/stat.h>
#endif
#include <algorithm>
#include <cmath>

using namespace velocard;
using namespace velocard::fixtures;
using namespace velocard::test;
using namespace Qt::Literals::StringLiterals;

namespace {

// Runs check on the first modal window that appears while the command runs; check closes it.
void OnModal(const std::function<void(QWidget *)> &check)
{
    // The timer fires inside the event loop that the modal window starts, so check can act while
    // the command that opened the window is still waiting for it. Polling goes on until a modal
    // window shows up, so call this just before a command that opens one.
    auto *poll = new QTimer(qApp);
    poll->setInterval(20);
    QObject::connect(poll, &QTimer::timeout, poll, [poll, check] {
        if (QWidget *modal = QApplication::activeModalWidget()) {
            // Stopping first keeps a second tick from running check again when check spins an
            // event loop of its own. The timer goes through deleteLater because this lambda, and
            // the copy of check it holds, belong to the timer's connection and must last until the
            // call returns.
            poll->stop();
            poll->deleteLater();
            check(modal);
        }
    });
    poll->start();
}

} // namespace

// Drives a live main window through MainFormHarness. A test queues answers in h->dialogs, triggers
// a command, then compares the controls, the questions that were recorded and the bytes on disk,
// which are held against a whole file built by Record(). init() builds a fresh harness for every
// test function and data row, so no state passes between them, and cleanup() fails a test whose
// dialogs recorded something unexpected. The tests that need the real dialogs drop the scripted
// ones and answer through watch().
class TestMainForm : public QObject
{
    Q_OBJECT

    std::unique_ptr<MainFormHarness> h;
    // A modal window that a failed check left open must not hang the suite.
    QTimer m_watchdog;

    // Arms a check for the next modal window and restarts the ten-second watchdog, so each watched
    // window gets the full time. The checks capture test locals by reference; that holds because
    // the command under test does not return before its modal window has closed.
    void watch(const std::function<void(QWidget *)> &check)
    {
        m_watchdog.start();
        OnModal(check);
    }

    // Writes a record file into the harness's own folder and returns its path. Calling it again
    // with the same name puts the original content back, which the tests that save in a loop
    // depend on.
    QString recordFile(const QString &name, const RecordValues &values = TypicalRecord("eng"))
    {
        return RecordFile(h->path(name), values);
    }
    // An open record file with an edit in it.
    QString openChanged(const QString &name = u"car.eng"_s)
    {
        // The 0 passed to open() is the index of the picked type in the dialog's filter list, here
        // the English one. The edit goes to Model, which is text 2 of the record, so a test that
        // expects it on disk sets texts[1] to "edited".
        const QString file = recordFile(name);
        h->open(file, 0);
        h->edit(u"Model"_s)->setText(u"edited"_s);
        return file;
    }
    // The ways a record file's store fails here: its folder gone, or a folder where it was.
    static void storeFailureRows()
    {
        QTest::addColumn<QString>("how");
        QTest::newRow("folder gone") << u"folder gone"_s;
        QTest::newRow("folder where the file was") << u"folder at path"_s;
    }
    // A changed record file open whose next store fails as the row says.
    QString openChangedWithAFailingStore()
    {
        // Reads the "how" column of the running test's own data, so a test may call this only if
        // its _data function calls storeFailureRows().
        QFETCH(QString, how);
        // The file lives in a subfolder so that the "folder gone" row can delete its folder
        // without taking the harness's folder along.
        QDir(h->dir.path()).mkdir(u"sub"_s);
        const QString file = openChanged(u"sub/car.eng"_s);
        // The store is broken only after the file has been opened and edited, since the open
        // itself has to succeed. A setup step that fails ends the program through qFatal: QVERIFY
        // returns without a value and so cannot be used in a function that returns a string.
        if (how == u"folder gone"_s) {
            if (!QDir(h->path(u"sub"_s)).removeRecursively())
                qFatal("cannot remove the folder");
        } else if (!QFile::remove(file) || !QDir().mkdir(file)) {
            qFatal("cannot put a folder where the file was");
        }
        return file;
    }
    // The exact text of the store's error report, with the path in the platform's separators and a
    // closing full stop. Tests compare the whole string, so it has to change together with the
    // form's message.
    static QString cannotCreate(const QString &file)
    {
        return u"Cannot create file "_s + QDir::toNativeSeparators(file) + u'.';
    }

  private Q_SLOTS:
    void initTestCase();
    void init();
    void cleanup();
    void initialState();
    void menuAndToolbar_data();
    void menuAndToolbar();
    void menuOrder();
    void accessibleNames_data();
    void accessibleNames();
    void tabFollowsTheLayout_data();
    void tabFollowsTheLayout();
    void screenReadersHearTheLabelsBesideTheSerial();
    void warningAndHintsReadOnTheirBackground_data();
    void warningAndHintsReadOnTheirBackground();
    void stateTable_data();
    void stateTable();
    void openTakesTheLanguageFromTheType();
    void cancelAtTheQuestionKeepsTheFileAndShowsNoDialog();
    void cancelledDialogLeavesTheClosedFileClosed();
    void failedOpen_data();
    void failedOpen();
    void openWithoutMemoryForALongTextIsTheReadFailure();
    void openOfAFileAnInterruptedSaveLeftRestoresItFirst();
    void close_data();
    void close();
    void saveWritesTheWholeRecordKeepingForeignHeaderBytes();
    void everyByteSurvivesOpenAndSave();
    void failedSaveKeepsTheChanges_data();
    void failedSaveKeepsTheChanges();
    void failedSaveAtTheQuestionEndsTheCommand_data();
    void failedSaveAtTheQuestionEndsTheCommand();
    void failedSaveAtTheQuestionKeepsTheWindowOpen_data();
    void failedSaveAtTheQuestionKeepsTheWindowOpen();
    void saveAsProposal_data();
    void saveAsProposal();
    void saveAsWritesACopyWithTheTypesExtension();
    void saveAsStoreFailsAfterTheSelectorTookTheType();
    void typeChangeFollowsThePickedType();
    void replaceQuestionForAnUnconfirmedName_data();
    void replaceQuestionForAnUnconfirmedName();
    void spinFieldsComeIntoRangeBeforeASave_data();
    void spinFieldsComeIntoRangeBeforeASave();
    void closingTheWindow_data();
    void closingTheWindow();
    void closingTheWindowWithoutChangesAsksNothing();
    void hints();
    void identityTakesFourCharacters();
    void charactersOutsideTheCodePageAreRefused();
    void serialByteDisplay_data();
    void serialByteDisplay();
    void theSelectorAloneChangesNothing();
    void ratingsSitInsideTheirFrame();
    void colorsPageScrollsToTheFifthRow();
    void aboutIsModal_data();
    void aboutIsModal();
    void inUseReadsThePreloadedRegisterUntilItIsShown_data();
    void inUseReadsThePreloadedRegisterUntilItIsShown();
    void inUseChangesOnlyWithTheSerial();
    void realMessageBoxes();
    void realSaveDialog();
};

// Runs once, before the first test. The watchdog is single shot: it closes the windows left open
// when a check returned early, and the command that was waiting on them can then return and let
// the test fail normally.
void TestMainForm::initTestCase()
{
    m_watchdog.setSingleShot(true);
    m_watchdog.setInterval(10000);
    connect(&m_watchdog, &QTimer::timeout, this, [] { CloseLeftoverModals(); });
}

void TestMainForm::init()
{
    h = std::make_unique<MainFormHarness>();
}

// Runs after every test and data row, also after a failed one. Leftover windows are closed while
// the form still exists, and the watchdog is stopped so that it cannot fire into the next test.
// h->dialogs is null after the tests that use the real dialogs, hence the check before its list is
// read.
void TestMainForm::cleanup()
{
    CloseLeftoverModals();
    m_watchdog.stop();
    // The list is copied out because the reset below destroys the object that holds it, while the
    // verdict comes after the reset.
    const QStringList unexpected = h && h->dialogs ? h->dialogs->unexpected : QStringList();
    h.reset(); // before any check can return: the next test installs its own dialogs
    QVERIFY2(unexpected.isEmpty(), qPrintable(unexpected.join(u", "_s)));
}

// The window before anything has been opened. Commands that need a document are disabled and those
// that open one are enabled; the fields take no input, although the language selector does.
void TestMainForm::initialState()
{
    QCOMPARE(h->form->objectName(), u"MainForm"_s);
    QCOMPARE(h->form->windowTitle(), u"Velocard"_s);
    QCOMPARE(h->get<QTabWidget>(u"PageControl1"_s)->currentWidget()->objectName(), u"TabSheet1"_s);
    for (const char *name : {"FileSaveItem", "FileSaveAsItem", "FileCloseItem", "SaveVIV1", "Closecarviv1"})
        QVERIFY2(!h->action(QString::fromLatin1(name))->isEnabled(), name);
    for (const char *name : {"FileOpenItem", "OpenViv1", "SerialNumbers1", "FileExitItem", "HelpAboutItem"})
        QVERIFY2(h->action(QString::fromLatin1(name))->isEnabled(), name);
    QVERIFY(!h->get<QToolButton>(u"BtnSave"_s)->isEnabled());
    for (const char *name : {"BtnOpen", "SpeedButton2", "SpeedButton5", "ComboLang"})
        QVERIFY2(h->get<QWidget>(QString::fromLatin1(name))->isEnabled(), name);
    QCOMPARE(h->language()->currentText(), u"eng"_s);
    for (const char *field : {"Identy", "Manufacturer", "Engine", "Hist1", "Color1"})
        QVERIFY2(!h->pageTakesInput(QString::fromLatin1(field)), field);
    h->expectCleared();
    QCOMPARE(h->hexValue(), QString());
    QCOMPARE(h->get<QLabel>(u"InUse"_s)->text(), QString());
    QCOMPARE(h->status(), QString());
    // Equal minimum and maximum sizes are what makes the window fixed, so a size grip would offer
    // a resize that cannot happen.
    QVERIFY(!h->form->statusBar()->isSizeGripEnabled());
    // Fixed size, no minimise or maximise button.
    QCOMPARE(h->form->minimumSize(), h->form->maximumSize());
    QVERIFY(!(h->form->windowFlags() & (Qt::WindowMinimizeButtonHint | Qt::WindowMaximizeButtonHint)));
    QVERIFY(h->form->windowFlags() & Qt::WindowCloseButtonHint);
}

void TestMainForm::menuAndToolbar_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("caption");
    QTest::addColumn<QString>("hint");
    // Exit and About go where the platform keeps them (the application menu on macOS); no
    // other item is moved for its caption's sake.
    QTest::addColumn<int>("role");
    QTest::newRow("open") << u"FileOpenItem"_s << u"&Open..."_s << u"Open an existing file"_s
                          << int(QAction::NoRole);
    QTest::newRow("save") << u"FileSaveItem"_s << u"&Save"_s << u"Save current file"_s
                          << int(QAction::NoRole);
    QTest::newRow("save as") << u"FileSaveAsItem"_s << u"Save &As..."_s
                             << u"Save current file under a new name"_s << int(QAction::NoRole);
    QTest::newRow("close") << u"FileCloseItem"_s << u"&Close"_s << QString() << int(QAction::NoRole);
    QTest::newRow("open viv") << u"OpenViv1"_s << u"Open &VIV"_s << QString() << int(QAction::NoRole);
    QTest::newRow("save viv") << u"SaveVIV1"_s << u"Save V&IV"_s << QString() << int(QAction::NoRole);
    QTest::newRow("close viv") << u"Closecarviv1"_s << u"Clo&se VIV"_s << QString() << int(QAction::NoRole);
    QTest::newRow("serials") << u"SerialNumbers1"_s << u"Serial &Numbers"_s << u"Register your serials"_s
                             << int(QAction::NoRole);
    QTest::newRow("exit") << u"FileExitItem"_s << u"E&xit"_s << u"Exit this application"_s
                          << int(QAction::QuitRole);
    QTest::newRow("about") << u"HelpAboutItem"_s << u"&About..."_s << u"Show program information"_s
                           << int(QAction::AboutRole);
}

// Checks one menu item per row. An empty hint column means the item leaves the status line blank,
// which hints() later relies on for Close.
void TestMainForm::menuAndToolbar()
{
    QFETCH(QString, name);
    QFETCH(QString, caption);
    QFETCH(QString, hint);
    QFETCH(int, role);
    QAction *item = h->action(name);
    QCOMPARE(item->text(), caption);
    QCOMPARE(item->statusTip(), hint);
    QVERIFY(item->shortcut().isEmpty());
    QCOMPARE(int(item->menuRole()), role);
}

void TestMainForm::menuOrder()
{
    // The settings hold no recent files, so the list puts nothing before N2.
    QVERIFY(h->form->recentList().isEmpty());
    QStringList names;
    for (QAction *a : h->form->fileMenu()->actions())
        names << a->objectName();
    QCOMPARE(names, (QStringList{u"FileOpenItem"_s, u"FileSaveItem"_s, u"FileSaveAsItem"_s,
                                 u"FileCloseItem"_s, u"N3"_s, u"OpenViv1"_s, u"SaveVIV1"_s, u"Closecarviv1"_s,
                                 u"N1"_s, u"SerialNumbers1"_s, u"N2"_s, u"FileExitItem"_s}));
    QCOMPARE(h->form->recentSeparator()->objectName(), u"N2"_s);
    QStringList tabs;
    auto *pages = h->get<QTabWidget>(u"PageControl1"_s);
    // Object name and caption are joined because they do not follow the same order: TabSheet5
    // stands third, between TabSheet2 and TabSheet3. Other tests pick pages by index, so a
    // reordering shows up here first.
    for (int i = 0; i < pages->count(); ++i)
        tabs << pages->widget(i)->objectName() + u'=' + pages->tabText(i);
    QCOMPARE(tabs, (QStringList{u"TabSheet1=Geral"_s, u"TabSheet2=Car Data"_s, u"TabSheet5=Engine"_s,
                                u"TabSheet3=History"_s, u"TabSheet4=Colors"_s}));
    // Toolbar order, left to right.
    QStringList buttons;
    for (const char *name : {"BtnOpen", "BtnSave", "SpeedButton2", "SpeedButton5", "Label46", "ComboLang"})
        buttons << QString::fromLatin1(name);
    // Each control must start further right than the one before it. Beginning at -1 lets the first
    // one sit at x = 0.
    int x = -1;
    for (const QString &name : buttons) {
        auto *w = h->get<QWidget>(name);
        QVERIFY2(w->x() > x, qPrintable(name));
        x = w->x();
    }
    for (const char *name : {"BtnOpen", "BtnSave", "SpeedButton2", "SpeedButton5"}) {
        auto *button = h->get<QToolButton>(QString::fromLatin1(name));
        QVERIFY(button->autoRaise());
        QVERIFY2(!button->icon().isNull(), name);
    }
}

void TestMainForm::accessibleNames_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("label");
    const QStringList labels = {u"Manufacturer"_s,
                                u"Model"_s,
                                u"Car Name (Menu Name)"_s,
                                u"Price"_s,
                                u"Status"_s,
                                u"Weight"_s,
                                u"Weight Dist F/R"_s,
                                u"Length"_s,
                                u"Width"_s,
                                u"Height"_s,
                                u"Engine"_s,
                                u"Displacement"_s,
                                u"HP"_s,
                                u"Torque"_s,
                                u"Max Engine Speed"_s,
                                u"Brakes"_s,
                                u"Tires"_s,
                                u"Top Speed"_s,
                                u"0-60mph (s)"_s,
                                u"0-100mph (s)"_s,
                                u"Type Transmision"_s,
                                u"Gearbox"_s};
    for (int k = 0; k < AllTextFields.size(); ++k) {
        QString label = k < labels.size() ? labels.at(k)
                        : k < 30          ? u"History Line %1"_s.arg(k - 21)
                                          : u"Color name %1"_s.arg(k - 29);
        QTest::newRow(qPrintable(AllTextFields.at(k))) << AllTextFields.at(k) << label;
    }
    QTest::newRow("Identy") << u"Identy"_s << u"Identity"_s;
    QTest::newRow("CopCar") << u"CopCar"_s << u"Police car"_s;
    QTest::newRow("Classe") << u"Classe"_s << u"Class"_s;
    QTest::newRow("SerialNumber") << u"SerialNumber"_s << u"Unique car serial number"_s;
    QTest::newRow("cpAccel") << u"cpAccel"_s << u"Car Acceleration"_s;
    QTest::newRow("CpTopSpeed") << u"CpTopSpeed"_s << u"Car Top Speed"_s;
    QTest::newRow("cpHandling") << u"cpHandling"_s << u"Car Handling"_s;
    QTest::newRow("cpBraking") << u"cpBraking"_s << u"Car Braking"_s;
}

// Compares the name a screen reader gets with the caption the user sees, so that the two cannot
// drift apart. Which caption counts depends on the kind of widget, and the final comparison also
// fails when a field has no label or more than one.
void TestMainForm::accessibleNames()
{
    QFETCH(QString, name);
    QFETCH(QString, label);
    QWidget *field = h->get<QWidget>(name);
    QCOMPARE(field->accessibleName(), label);
    // What the user reads names this very field: the check box's caption, the frame's, or the one
    // label whose buddy it is (the label's access key then reaches it too).
    if (const auto *box = qobject_cast<QCheckBox *>(field)) {
        QCOMPARE(box->text(), label);
    } else if (const auto *frame = qobject_cast<QGroupBox *>(field)) {
        QCOMPARE(frame->title(), label);
    } else {
        QStringList own;
        for (const QLabel *l : h->form->findChildren<QLabel *>()) {
            if (l->buddy() == field)
                own << l->text();
        }
        QCOMPARE(own, QStringList{label});
    }
}

void TestMainForm::tabFollowsTheLayout_data()
{
    QTest::addColumn<int>("page");
    QTest::addColumn<QStringList>("order");
    QTest::newRow("Geral") << 0
                           << QStringList{u"Identy"_s,  u"ClasseA"_s,    u"CopCar"_s,     u"SerialNumber"_s,
                                          u"cpAccel"_s, u"CpTopSpeed"_s, u"cpHandling"_s, u"cpBraking"_s};
    QTest::newRow("Car Data") << 1 << QStringList{u"Manufacturer"_s, u"Model"_s,      u"CarName"_s,
                                                  u"Price"_s,        u"Status"_s,     u"Weight"_s,
                                                  u"WeightDist"_s,   u"LengthEdit"_s, u"WidthEdit"_s,
                                                  u"HeightEdit"_s};
    QTest::newRow("Engine") << 2 << QStringList{u"Engine"_s,   u"Displac"_s, u"HP"_s,          u"Torque"_s,
                                                u"MaxSpeed"_s, u"Brakes"_s,  u"Tires"_s,       u"TopSpeed"_s,
                                                u"Time60"_s,   u"Time100"_s, u"Transmision"_s, u"Gearbox"_s};
    QTest::newRow("History") << 3 << QStringList{u"Hist1"_s, u"Hist3"_s, u"Hist5"_s, u"Hist7"_s,
                                                 u"Hist2"_s, u"Hist4"_s, u"Hist6"_s, u"Hist8"_s};
    QTest::newRow("Colors") << 4
                            << QStringList{u"Color1"_s, u"Color3"_s, u"Color5"_s, u"Color7"_s, u"Color9"_s,
                                           u"Color2"_s, u"Color4"_s, u"Color6"_s, u"Color8"_s, u"Color10"_s};
}

void TestMainForm::tabFollowsTheLayout()
{
    QFETCH(int, page);
    QFETCH(QStringList, order);
    RecordValues values = TypicalRecord("eng");
    values.classByte = 0xFF; // no class: Tab stops at the first radio button
    // A record has to be open first, because the fields of a page without a document are disabled
    // and Tab would pass them by.
    h->open(recordFile(u"car.eng"_s, values), 0);
    h->form->activateWindow();
    // Keyboard focus exists only in an active window, so the key presses must wait for the
    // activation.
    QVERIFY(QTest::qWaitForWindowActive(h->form.get()));
    auto *pages = h->get<QTabWidget>(u"PageControl1"_s);
    pages->setCurrentIndex(page);
    QWidget *tabs = pages->tabBar();
    tabs->setFocus(Qt::TabFocusReason);
    QTRY_COMPARE(QApplication::focusWidget(), tabs);

    // Tab from the page's tab goes through its fields, then to the language selector above the
    // pages, and round to the tab again; every stop is named for a screen reader.
    QStringList seen;
    // The bound ends the walk when focus never comes back to the tab. The longest page, Engine,
    // needs 14 presses: 12 fields, the language selector and the step back to the tab.
    for (int presses = 0; presses < 20; ++presses) {
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        QWidget *now = QApplication::focusWidget();
        QVERIFY(now);
        if (now == tabs)
            break;
        seen << now->objectName();
        const QAccessibleInterface *named = QAccessible::queryAccessibleInterface(now);
        QVERIFY2(named && !named->text(QAccessible::Name).isEmpty(), qPrintable(now->objectName()));
    }
    QCOMPARE(seen, order + QStringList{u"ComboLang"_s});
}

// Checks what assistive software is told about things that are plain to the eye: the label beside
// the selector, the byte display and the in-use warning. The interfaces are fetched once and asked
// again after each edit, so the answers must follow the current state.
void TestMainForm::screenReadersHearTheLabelsBesideTheSerial()
{
    // The selector's name, and its visible label as the label relation a screen reader follows.
    QComboBox *selector = h->language();
    QCOMPARE(selector->accessibleName(), u"Language"_s);
    QStringList labels;
    for (const auto &[label, relation] :
         QAccessible::queryAccessibleInterface(selector)->relations(QAccessible::Label))
        labels << label->text(QAccessible::Name);
    QCOMPARE(labels, QStringList{u"Language:"_s});

    // The byte display: a name of its own, the bytes shown as its description.
    const QAccessibleInterface *bytes = QAccessible::queryAccessibleInterface(h->get<QLabel>(u"HexValue"_s));
    QCOMPARE(bytes->text(QAccessible::Name), u"Serial number bytes"_s);
    h->open(recordFile(u"car.eng"_s), 0);
    QCOMPARE(bytes->text(QAccessible::Description), u"52_18"_s);

    // The in-use warning is said with the serial field, and goes with it.
    SpinField *serial = h->spin(u"SerialNumber"_s);
    const QAccessibleInterface *field = QAccessible::queryAccessibleInterface(serial);
    QCOMPARE(field->text(QAccessible::Description), QString());
    // Serial 2 is listed in the register under this car's name, and 7 is not listed, so typing 7
    // must clear both the label and the description that repeats it.
    h->type(serial, u"2"_s);
    QCOMPARE(h->get<QLabel>(u"InUse"_s)->text(), u"Ferrari 355 F1"_s);
    QCOMPARE(field->text(QAccessible::Description), u"Already used by Ferrari 355 F1"_s);
    h->type(serial, u"7"_s);
    QCOMPARE(h->get<QLabel>(u"InUse"_s)->text(), QString());
    QCOMPARE(field->text(QAccessible::Description), QString());
}

// Each row sets a palette and says whether its window counts as light. The slate row copies the
// dark one and raises the window colour to a middle grey, which leaves less room for contrast than
// the near-black window does.
void TestMainForm::warningAndHintsReadOnTheirBackground_data()
{
    QTest::addColumn<QPalette>("palette");
    QTest::addColumn<bool>("light");
    QTest::newRow("the platform's") << QApplication::palette() << true;
    QPalette white = QApplication::palette();
    white.setColor(QPalette::Window, Qt::white);
    white.setColor(QPalette::WindowText, Qt::black);
    QTest::newRow("white") << white << true;
    QPalette dark = QApplication::palette();
    dark.setColor(QPalette::Window, QColor(0x20, 0x20, 0x20));
    dark.setColor(QPalette::WindowText, QColor(0xEE, 0xEE, 0xEE));
    dark.setColor(QPalette::Base, QColor(0x2A, 0x2A, 0x2A));
    dark.setColor(QPalette::Text, QColor(0xEE, 0xEE, 0xEE));
    QTest::newRow("dark") << dark << false;
    QPalette slate = dark;
    slate.setColor(QPalette::Window, QColor(0x45, 0x4A, 0x55));
    QTest::newRow("slate grey") << slate << false;
}

void TestMainForm::warningAndHintsReadOnTheirBackground()
{
    QFETCH(QPalette, palette);
    QFETCH(bool, light);
    // WCAG's relative luminance and contrast ratio, from the colours the widgets paint with.
    const auto luminance = [](const QColor &c) {
        const auto linear = [](double v) {
            return v <= 0.04045 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4);
        };
        return 0.2126 * linear(c.redF()) + 0.7152 * linear(c.greenF()) + 0.0722 * linear(c.blueF());
    };
    const auto contrast = [&](const QWidget *w) {
        const double a = luminance(w->palette().color(QPalette::WindowText));
        const double b = luminance(w->palette().color(QPalette::Window));
        return (std::max(a, b) + 0.05) / (std::min(a, b) + 0.05);
    };
    const QPalette before = QApplication::palette();
    QApplication::setPalette(palette);
    // The palette belongs to the whole application, so it is put back even when a check returns
    // early; otherwise the following tests would run in these colours.
    const auto restore = qScopeGuard([&] { QApplication::setPalette(before); });
    // The palette reaches the window's labels from the event loop, as a desktop's change does.
    const auto *inUse = h->get<QLabel>(u"InUse"_s);
    const auto *hints = h->get<QLabel>(u"StatusLinePanel"_s);
    // Both labels are awaited, since the colours read afterwards would be the old ones if the
    // change had reached only one of them.
    QTRY_COMPARE(inUse->palette().color(QPalette::Window), palette.color(QPalette::Window));
    QTRY_COMPARE(hints->palette().color(QPalette::Window), palette.color(QPalette::Window));
    const double warning = contrast(inUse);
    const double hint = contrast(hints);
    const QColor red = inUse->palette().color(QPalette::WindowText);
    const QColor hintColour = hints->palette().color(QPalette::WindowText);

    QVERIFY2(warning >= 4.5, qPrintable(u"in-use label %1:1"_s.arg(warning)));
    QVERIFY2(hint >= 4.5, qPrintable(u"hints %1:1"_s.arg(hint)));
    // Still a red: its red channel leads, and a darker one on a light window, a lighter one on a dark.
    QCOMPARE(red.hue(), 0);
    // Hue 0 with some green in it means red mixed with white, the lighter kind. A darkened red
    // keeps its green at 0 and its red channel below 255, so this expression is true just for the
    // dark palettes.
    QCOMPARE(red.red() == 255 && red.green() > 0, !light);
    // Black where black reads.
    QCOMPARE(hintColour == QColor(Qt::black), light);
}

// One row per document state, with the controls expected to be enabled. Save follows changes in a
// record file, while Save As and Close need only an open one. An archive enables its own pair of
// commands, leaves the first page as the one page that takes input, and locks the language
// selector.
void TestMainForm::stateTable_data()
{
    QTest::addColumn<QString>("state");
    QTest::addColumn<bool>("save");
    QTest::addColumn<bool>("saveAsAndClose");
    QTest::addColumn<bool>("saveViv");
    QTest::addColumn<bool>("closeViv");
    QTest::addColumn<bool>("geral");
    QTest::addColumn<bool>("otherPages");
    QTest::addColumn<bool>("selector");
    QTest::newRow("empty") << u"empty"_s << false << false << false << false << false << false << true;
    QTest::newRow("record unchanged")
        << u"record"_s << false << true << false << false << true << true << true;
    QTest::newRow("record changed") << u"record changed"_s << true << true << false << false << true << true
                                    << true;
    QTest::newRow("archive unchanged")
        << u"archive"_s << false << false << false << true << true << false << false;
    QTest::newRow("archive changed") << u"archive changed"_s << false << false << true << true << true
                                     << false << false;
    QTest::newRow("after failed open")
        << u"failed"_s << false << false << false << false << false << false << true;
    QTest::newRow("after close") << u"closed"_s << false << false << false << false << false << false << true;
    QTest::newRow("after save") << u"saved"_s << false << true << false << false << true << true << true;
}

void TestMainForm::stateTable()
{
    QFETCH(QString, state);
    // Brings the window into the row's state through the same commands a user would give. "empty"
    // matches no branch and stays as init() left it. "closed" and "saved" both start from a
    // changed record, so the close has to ask its question and the save has something to write.
    if (state.startsWith(u"record"_s) || state == u"closed"_s || state == u"saved"_s) {
        h->open(recordFile(u"car.eng"_s), 0);
        if (state != u"record"_s)
            h->edit(u"Price"_s)->setText(u"$1"_s);
        if (state == u"closed"_s) {
            h->dialogs->saveAnswers << SaveAnswer::No;
            h->trigger("FileCloseItem");
        }
        if (state == u"saved"_s)
            h->trigger("FileSaveItem");
    } else if (state.startsWith(u"archive"_s)) {
        const QString viv = h->path(u"car.viv"_s);
        QVERIFY(WriteFile(viv, TypicalArchive().bytes));
        h->openViv(viv);
        if (state == u"archive changed"_s)
            h->spin(u"cpBraking"_s)->setValue(19);
    } else if (state == u"failed"_s) {
        const QString file = h->path(u"short.eng"_s);
        // Ten bytes end inside the record's header, so the open fails and must leave the window in
        // the same state as before any open.
        QVERIFY(WriteFile(file, QByteArray(10, 'x')));
        h->open(file, 0);
    }
    QFETCH(bool, save);
    QFETCH(bool, saveAsAndClose);
    QFETCH(bool, saveViv);
    QFETCH(bool, closeViv);
    QFETCH(bool, geral);
    QFETCH(bool, otherPages);
    QFETCH(bool, selector);
    QCOMPARE(h->action(u"FileSaveItem"_s)->isEnabled(), save);
    QCOMPARE(h->get<QToolButton>(u"BtnSave"_s)->isEnabled(), save);
    QCOMPARE(h->action(u"FileSaveAsItem"_s)->isEnabled(), saveAsAndClose);
    QCOMPARE(h->action(u"FileCloseItem"_s)->isEnabled(), saveAsAndClose);
    QCOMPARE(h->action(u"SaveVIV1"_s)->isEnabled(), saveViv);
    QCOMPARE(h->action(u"Closecarviv1"_s)->isEnabled(), closeViv);
    // Identy and cpBraking sit on the same page, at its start and end, so the pair shows that the
    // page is switched as a whole.
    QCOMPARE(h->pageTakesInput(u"Identy"_s), geral);
    QCOMPARE(h->pageTakesInput(u"cpBraking"_s), geral);
    for (const char *field : {"Manufacturer", "Engine", "Transmision", "Hist8", "Color10"})
        QCOMPARE(h->pageTakesInput(QString::fromLatin1(field)), otherPages);
    QCOMPARE(h->language()->isEnabled(), selector);
    // Never touched by the state: the commands that open documents and the rest.
    for (const char *name : {"FileOpenItem", "OpenViv1", "SerialNumbers1", "FileExitItem", "HelpAboutItem"})
        QVERIFY(h->action(QString::fromLatin1(name))->isEnabled());
    // A disabled page's tab stays selectable.
    auto *pages = h->get<QTabWidget>(u"PageControl1"_s);
    for (int i = 0; i < pages->count(); ++i)
        QVERIFY(pages->isTabEnabled(i));
    // The closed state is the one that discards an edit by way of the question; setting up any
    // other state must not ask.
    QCOMPARE(h->dialogs->saveQuestions, state == u"closed"_s ? 1 : 0);
}

// The file is named x.eng but opened with the German type, so the selector showing "ger" proves
// that the picked type decides and not the extension.
void TestMainForm::openTakesTheLanguageFromTheType()
{
    RecordValues values = TypicalRecord("eng");
    values.texts[0] = "Ford";
    const QString file = recordFile(u"x.eng"_s, values);
    h->open(file, 1); // "German version"
    QCOMPARE(h->language()->currentText(), u"ger"_s);
    QCOMPARE(h->form->windowTitle(), u"Velocard - [ "_s + QDir::toNativeSeparators(file) + u" ]"_s);
    QCOMPARE(h->form->fileName(), file);
    QVERIFY(!h->form->fileModified());
    QCOMPARE(h->edit(u"Identy"_s)->text(), u"Veng"_s);
    QCOMPARE(h->classIndex(), 2);
    // 4660 is 0x1234. The display shows the low byte first, 0x34 = 52, then the high byte, 0x12 =
    // 18, each in decimal.
    QCOMPARE(h->spin(u"SerialNumber"_s)->value(), 4660);
    QCOMPARE(h->hexValue(), u"52_18"_s); // shown without any edit
    QCOMPARE(h->edit(u"Manufacturer"_s)->text(), u"Ford"_s);
    QCOMPARE(h->edit(u"Color10"_s)->text(), u"eng text 40"_s);
    QCOMPARE(h->edit(u"Transmision"_s)->text(), u"eng text 21"_s);
    QCOMPARE(h->dialogs->messages, QStringList());

    // The first request was made while the selector stood on "eng", hence filter 0. The second
    // one, further down, comes after the open moved the selector to index 1.
    const FileDialogRequest &request = h->dialogs->openRequests.first();
    QCOMPARE(request.filters, (QStringList{u"English version (*.eng)"_s, u"German version (*.ger)"_s,
                                           u"French version (*.fre)"_s, u"Swedish version (*.swe)"_s,
                                           u"Italian version (*.ita)"_s, u"Spanish version (*.spa)"_s,
                                           u"British version (*.bri)"_s}));
    QCOMPARE(request.selectedFilter, 0);
    QCOMPARE(request.defaultSuffix, u"eng"_s);

    // The next Open preselects the selector's type and starts with the file last chosen.
    h->dialogs->openAnswers << ScriptedDialogs::cancel();
    h->trigger("FileOpenItem");
    QCOMPARE(h->dialogs->openRequests.last().selectedFilter, 1);
    QCOMPARE(h->dialogs->openRequests.last().fileName, file);
}

// Open first closes the current document, and that asks about its changes. Cancel there has to
// stop the whole command, so the count of open requests stays at the one made by openChanged().
void TestMainForm::cancelAtTheQuestionKeepsTheFileAndShowsNoDialog()
{
    const QString file = openChanged();
    h->dialogs->saveAnswers << SaveAnswer::Cancel;
    h->trigger("FileOpenItem");
    QCOMPARE(h->dialogs->saveQuestions, 1);
    QCOMPARE(h->dialogs->openRequests.size(), 1);
    QCOMPARE(h->form->fileName(), file);
    QVERIFY(h->form->fileModified());
    QCOMPARE(h->edit(u"Model"_s)->text(), u"edited"_s);
    QCOMPARE(h->form->windowTitle(), u"Velocard - [ "_s + QDir::toNativeSeparators(file) + u" ]"_s);
}

// The document is closed before the file dialog appears. Cancelling the dialog therefore does not
// bring the document back: after No, the window is empty and the edit is gone.
void TestMainForm::cancelledDialogLeavesTheClosedFileClosed()
{
    const QString file = openChanged();
    h->dialogs->saveAnswers << SaveAnswer::No;
    h->dialogs->openAnswers << ScriptedDialogs::cancel();
    h->trigger("FileOpenItem");
    QCOMPARE(h->form->fileName(), QString());
    QCOMPARE(h->form->windowTitle(), u"Velocard"_s);
    h->expectCleared();
    QCOMPARE(ReadFile(file), Record(TypicalRecord("eng"))); // No saved nothing
}

// Rows are ordered by how far the read gets. The serial column shows it first: 1 is the cleared
// value, and 4660 means the serial had been reached before the failure.
void TestMainForm::failedOpen_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<int>("serial");
    QTest::addColumn<QString>("identity");
    QTest::addColumn<QString>("firstText");
    QTest::addColumn<QString>("ninthColor");
    QTest::addColumn<QString>("cause"); // in the status line once the box is closed
    // The broken files are all cut or patched from this complete record. Its offset table starts
    // at byte 47 with four bytes per text, so the offset of text n lies at 47 + 4 * (n - 1).
    const QByteArray whole = Record(TypicalRecord("eng"));
    // The fields keep what the read reached; the rest keep their cleared values.
    QTest::newRow("missing file") << QByteArray() << 1 << QString() << QString() << QString()
                                  << fixtures::NoSuchFile();
    QTest::newRow("a FIFO") << "<fifo>"_ba << 1 << QString() << QString() << QString()
                            << u"Not a regular file"_s;
    // The serial occupies bytes 24 and 25, so 30 bytes are enough to read it although the header
    // is incomplete. The identity stays empty here, unlike in the rows whose header is whole.
    QTest::newRow("too short for the header") << whole.left(30) << 4660 << QString() << QString() << QString()
                                              << u"the file ends inside the record's header"_s;
    // The offset of text 14 lies at 47 + 4 * 13 = 99 and needs bytes 99 to 102. With 100 bytes
    // just one of them is present, so the message names text 14, and no text has been read yet.
    QTest::newRow("too short for the texts")
        << whole.left(100) << 4660 << u"Veng"_s << QString() << QString()
        << u"the file ends inside the offset table, at the offset of text 14 of 40"_s;
    QByteArray outside = whole;
    PutLittleEndian(outside, 47 + 4, 100000, 4); // the second text lies outside
    QTest::newRow("text outside") << outside << 4660 << u"Veng"_s << u"eng text 1"_s << QString()
                                  << u"text 2 of 40 starts past the end of the file"_s;
    QByteArray negative = whole;
    // The entry holds 0xFFFFFFFF, which is -1 as a signed number. The expected cause shows that it
    // counts as lying before the start of the file, not as a huge offset past its end.
    PutLittleEndian(negative, 47 + 4 * 2, quint32(-1), 4);
    QTest::newRow("text before the start")
        << negative << 4660 << u"Veng"_s << u"eng text 1"_s << QString()
        << u"text 3 of 40 has an offset that points before the start of the file"_s;
    QByteArray unterminated = whole;
    // Cutting one byte removes the closing zero of the last text. The 39 texts before it are still
    // read, so Color9 is filled and Color10 stays empty.
    unterminated.chop(1);
    QTest::newRow("last text unterminated")
        << unterminated << 4660 << u"Veng"_s << u"eng text 1"_s << u"eng text 39"_s
        << u"text 40 of 40 has no closing zero byte before the end of the file"_s;
}

// A failed read reports one fixed message and leaves no document open, but the fields show what
// had been read by then. Since they belong to no file, they take no input.
void TestMainForm::failedOpen()
{
    QFETCH(QByteArray, bytes);
    QFETCH(QString, cause);
    const QString file = h->path(u"broken.eng"_s);
    // "<fifo>" is a marker for a named pipe, not file content, and an empty array means that no
    // file is created at all.
    if (bytes == "<fifo>") {
        if (!MakeFifo(file))
            QSKIP("no FIFOs here");
    } else if (!bytes.isEmpty()) {
        QVERIFY(WriteFile(file, bytes));
    }
    QString statusUnderTheBox;
    // The status line is sampled while the message is up, because after open() returns the cause
    // is already there and the order could no longer be seen.
    h->dialogs->whileMessageShows = [&] { statusUnderTheBox = h->status(); };
    // Type 3 is Swedish. The selector must still read "eng" afterwards, so an open that set the
    // type before reading would fail here.
    h->open(file, 3);
    QCOMPARE(h->dialogs->messages, QStringList{u"Error while reading file contents."_s});
    // The box keeps its text; the cause follows in the status line once it is closed.
    QVERIFY(!statusUnderTheBox.contains(cause));
    QCOMPARE(h->status(), QDir::toNativeSeparators(file) + u": "_s + cause);
    QCOMPARE(h->form->windowTitle(), u"Velocard"_s);
    QCOMPARE(h->form->fileName(), QString());
    QVERIFY(!h->form->fileModified());
    QCOMPARE(h->language()->currentText(), u"eng"_s); // the type counts only for a record read
    QVERIFY(!h->action(u"FileSaveItem"_s)->isEnabled());
    for (const char *field : {"Identy", "Manufacturer", "Engine", "Hist1", "Color1"})
        QVERIFY(!h->pageTakesInput(QString::fromLatin1(field)));
    QFETCH(int, serial);
    QFETCH(QString, identity);
    QFETCH(QString, firstText);
    QFETCH(QString, ninthColor);
    QCOMPARE(h->spin(u"SerialNumber"_s)->value(), serial);
    QCOMPARE(h->edit(u"Identy"_s)->text(), identity);
    QCOMPARE(h->edit(u"Manufacturer"_s)->text(), firstText);
    QCOMPARE(h->edit(u"Color9"_s)->text(), ninthColor);
    QCOMPARE(h->edit(u"Color10"_s)->text(), QString());
}

void TestMainForm::close_data()
{
    CloseRows();
}

// Runs the shared close rows against a record file. A negative answer means that no question is
// expected and none is queued; any other value is the SaveAnswer to give. The file on disk is
// compared in every case, so a close that writes without being told to is caught too.
void TestMainForm::close()
{
    QFETCH(bool, edit);
    QFETCH(int, answer);
    QFETCH(bool, closed);
    QFETCH(bool, saved);
    const QString file = recordFile(u"car.eng"_s);
    h->open(file, 0);
    if (edit)
        h->edit(u"Model"_s)->setText(u"edited"_s);
    if (answer >= 0)
        h->dialogs->saveAnswers << SaveAnswer(answer);
    h->trigger("FileCloseItem");
    QCOMPARE(h->dialogs->saveQuestions, answer >= 0 ? 1 : 0);
    QCOMPARE(h->form->fileName().isEmpty(), closed);
    QCOMPARE(h->form->windowTitle() == u"Velocard"_s, closed);
    if (closed) {
        h->expectCleared();
        QVERIFY(!h->form->fileModified());
        for (const char *name : {"FileSaveItem", "FileSaveAsItem", "FileCloseItem"})
            QVERIFY(!h->action(QString::fromLatin1(name))->isEnabled());
    } else {
        QCOMPARE(h->edit(u"Model"_s)->text(), u"edited"_s);
        QVERIFY(h->form->fileModified());
    }
    RecordValues expected = TypicalRecord("eng");
    if (saved)
        expected.texts[1] = "edited";
    QCOMPARE(ReadFile(file), Record(expected));
}

// Changes one field of every kind, saves, and compares the complete file. Everything that was not
// edited must come back byte for byte.
void TestMainForm::saveWritesTheWholeRecordKeepingForeignHeaderBytes()
{
    const QString file = recordFile(u"car.eng"_s);
    h->open(file, 0);
    h->type(h->edit(u"Identy"_s), u"XY"_s);
    h->get<QRadioButton>(u"ClasseA"_s)->click();
    h->get<QCheckBox>(u"CopCar"_s)->click();
    // 513 is 0x0201. Its two bytes differ, so writing them in the wrong order would show up in the
    // file; 0 and 20 below are the two ends of a rating's range.
    h->spin(u"SerialNumber"_s)->setValue(513);
    h->spin(u"cpAccel"_s)->setValue(0);
    h->spin(u"cpBraking"_s)->setValue(20);
    h->type(h->edit(u"Manufacturer"_s), u"Ford"_s);
    // One text shrinks to nothing and another grows to 300 characters, more than a one-byte length
    // could hold. Both move the texts stored behind them, so the offset table has to be rebuilt to
    // match.
    h->edit(u"Model"_s)->clear();
    h->type(h->edit(u"Transmision"_s), u"manual"_s);
    h->type(h->edit(u"Color9"_s), QString(300, u'z'));
    QVERIFY(h->action(u"FileSaveItem"_s)->isEnabled());
    h->trigger("FileSaveItem");
    QVERIFY(!h->form->fileModified());
    QVERIFY(!h->action(u"FileSaveItem"_s)->isEnabled());

    // The typical record's fixed bytes are not the constants: they must be the ones written.
    RecordValues expected = TypicalRecord("eng");
    expected.identity = "XY";
    expected.classByte = 0;
    expected.police = 1;
    expected.serial = 513;
    expected.ratings[0] = 0;
    expected.ratings[3] = 20;
    expected.texts[0] = "Ford";
    expected.texts[1] = "";
    expected.texts[20] = "manual";
    expected.texts[38] = QByteArray(300, 'z');
    QCOMPARE(ReadFile(file), Record(expected));
}

// Puts every byte value that a zero-terminated text can hold through the fields and back. Zero is
// left out because it ends a text.
void TestMainForm::everyByteSurvivesOpenAndSave()
{
    RecordValues values = TypicalRecord("eng");
    QByteArray all;
    for (int b = 1; b < 256; ++b)
        all += char(b);
    values.texts[0] = all;
    // Byte b stands at index b - 1, so mid(0x7F) starts at byte 0x80 and leaves the upper half
    // alone. The identity includes 0x81 and 0x8D, which Windows-1252 leaves undefined; they must
    // survive as characters too.
    values.texts[5] = all.mid(0x7F);
    values.identity = "\x80\x8D\xFF\x81";
    const QString file = recordFile(u"bytes.eng"_s, values);
    h->open(file, 0);
    QCOMPARE(h->edit(u"Identy"_s)->text().size(), 4);
    // Byte 0x80 appears as the euro sign, which is the Windows-1252 reading; Latin-1 would give
    // U+0080.
    QCOMPARE(h->edit(u"Manufacturer"_s)->text().at(0x80 - 1), QChar(0x20AC));
    // The edit and its reversal mark the file as changed, so that Save is available, while the
    // content ends up where it began.
    h->edit(u"Price"_s)->setText(u"x"_s);
    h->edit(u"Price"_s)->setText(QString::fromLatin1(values.texts[3]));
    h->trigger("FileSaveItem");
    QCOMPARE(ReadFile(file), Record(values));
}

void TestMainForm::failedSaveKeepsTheChanges_data()
{
    storeFailureRows();
}

// A Save that cannot be stored reports the error once and changes nothing else: the document stays
// open, still counts as modified, and can be saved again.
void TestMainForm::failedSaveKeepsTheChanges()
{
    const QString file = openChangedWithAFailingStore();
    h->trigger("FileSaveItem");
    QCOMPARE(h->dialogs->errors, QStringList{cannotCreate(file)});
    QCOMPARE(h->form->fileName(), file);
    QVERIFY(h->form->fileModified());
    QVERIFY(h->action(u"FileSaveItem"_s)->isEnabled());
    QCOMPARE(h->edit(u"Model"_s)->text(), u"edited"_s);
}

void TestMainForm::failedSaveAtTheQuestionEndsTheCommand_data()
{
    storeFailureRows();
}

void TestMainForm::failedSaveAtTheQuestionEndsTheCommand()
{
    // Yes to the question with a failing save ends the close and the command that asked for it.
    const QString file = openChangedWithAFailingStore();
    h->dialogs->saveAnswers << SaveAnswer::Yes;
    h->trigger("FileOpenItem");
    QCOMPARE(h->dialogs->errors, QStringList{cannotCreate(file)});
    QCOMPARE(h->dialogs->openRequests.size(), 1); // the first open's: no dialog after the failed close
    QCOMPARE(h->form->fileName(), file);
    QVERIFY(h->form->fileModified());
    QCOMPARE(h->edit(u"Model"_s)->text(), u"edited"_s);
}

void TestMainForm::failedSaveAtTheQuestionKeepsTheWindowOpen_data()
{
    storeFailureRows();
}

// close() returns false when the window refuses to close. Here the answer is Yes, but the save
// fails, and closing anyway would lose the edit.
void TestMainForm::failedSaveAtTheQuestionKeepsTheWindowOpen()
{
    const QString file = openChangedWithAFailingStore();
    h->dialogs->saveAnswers << SaveAnswer::Yes;
    QVERIFY(!h->form->close());
    QVERIFY(h->form->isVisible());
    QCOMPARE(h->dialogs->errors, QStringList{cannotCreate(file)});
    QCOMPARE(h->form->fileName(), file);
    QVERIFY(h->form->fileModified());
}

// The proposal takes the opened name and swaps its extension for the selector's type. The rows fix
// what counts as an extension: the part after the last dot of the file name. A dot in a folder's
// name does not count, and a name without one gets the extension appended.
void TestMainForm::saveAsProposal_data()
{
    QTest::addColumn<QString>("opened");
    QTest::addColumn<QString>("proposed");
    QTest::newRow("dot in a folder") << u"games.old/cars/fedata.eng"_s << u"games.old/cars/fedata.ger"_s;
    QTest::newRow("two dots") << u"cars/fedata.bak.eng"_s << u"cars/fedata.bak.ger"_s;
    QTest::newRow("no extension") << u"cars/car"_s << u"cars/car.ger"_s;
}

void TestMainForm::saveAsProposal()
{
    QFETCH(QString, opened);
    QFETCH(QString, proposed);
    // The opened file's folders must exist before it can be written; path() drops the file name,
    // so "games.old/cars/fedata.eng" creates "games.old/cars".
    QVERIFY(QDir(h->dir.path()).mkpath(QFileInfo(opened).path()));
    h->open(recordFile(opened), 0);
    // The selector is moved by hand and not by a pick in the dialog. The proposed name and the
    // filter follow it, but the default suffix checked below remains "eng".
    h->language()->setCurrentIndex(1);
    h->dialogs->saveFileAnswers << ScriptedDialogs::cancel();
    h->trigger("FileSaveAsItem");
    const FileDialogRequest &request = h->dialogs->saveRequests.first();
    QCOMPARE(request.fileName, h->path(proposed));
    QCOMPARE(request.directory, QFileInfo(h->path(opened)).path());
    QCOMPARE(request.selectedFilter, 1);
    QCOMPARE(request.filters.size(), 7);
    QCOMPARE(request.defaultSuffix, u"eng"_s);
    // The request has to carry the callback through which the dialog reports a change of type;
    // without it the name and the selector could not follow a pick.
    QVERIFY(request.typeChanged);
}

// Save As writes a copy and leaves the document where it was: the same file name, title and
// modified mark, with the opened file untouched. The typed extension gives way to the picked
// type's, so "copy.eng" with the French type is stored as "copy.fre".
void TestMainForm::saveAsWritesACopyWithTheTypesExtension()
{
    const QString file = openChanged(u"fedata.eng"_s);
    FileAnswer answer;
    answer.typePicks = {2}; // "French version"
    answer.typedName = h->path(u"copy.eng"_s);
    h->dialogs->saveFileAnswers << answer;
    h->trigger("FileSaveAsItem");

    RecordValues expected = TypicalRecord("eng");
    expected.texts[1] = "edited";
    QCOMPARE(ReadFile(h->path(u"copy.fre"_s)), Record(expected));
    QVERIFY(!QFileInfo::exists(h->path(u"copy.eng"_s)));
    QCOMPARE(h->language()->currentText(), u"fre"_s);
    QCOMPARE(h->form->fileName(), file);
    QCOMPARE(h->form->windowTitle(), u"Velocard - [ "_s + QDir::toNativeSeparators(file) + u" ]"_s);
    QVERIFY(h->form->fileModified());
    QCOMPARE(ReadFile(file), Record(TypicalRecord("eng")));

    // A later Save writes to the opened file, not to the copy.
    h->edit(u"Model"_s)->setText(u"again"_s);
    h->trigger("FileSaveItem");
    expected.texts[1] = "again";
    QCOMPARE(ReadFile(file), Record(expected));
    expected.texts[1] = "edited";
    QCOMPARE(ReadFile(h->path(u"copy.fre"_s)), Record(expected));
}

// The folder "missing" is not created, so the store fails after the dialog was accepted. The error
// names copy.fre although the answer said copy.eng, which shows that the extension is settled
// before the store is tried.
void TestMainForm::saveAsStoreFailsAfterTheSelectorTookTheType()
{
    const QString file = openChanged(u"fedata.eng"_s);
    FileAnswer answer;
    answer.typePicks = {2}; // "French version"
    answer.filterIndex = 2;
    answer.path = h->path(u"missing/copy.eng"_s);
    h->dialogs->saveFileAnswers << answer;
    h->trigger("FileSaveAsItem");

    // The selector takes the chosen type before the store, which then fails for the final name.
    QCOMPARE(h->dialogs->errors, QStringList{cannotCreate(h->path(u"missing/copy.fre"_s))});
    QCOMPARE(h->language()->currentText(), u"fre"_s);
    QVERIFY(!QFileInfo::exists(h->path(u"missing"_s)));
    // The open document is untouched: still the opened file, changed and unsaved.
    QCOMPARE(h->form->fileName(), file);
    QCOMPARE(h->form->windowTitle(), u"Velocard - [ "_s + QDir::toNativeSeparators(file) + u" ]"_s);
    QVERIFY(h->form->fileModified());
    QCOMPARE(ReadFile(file), Record(TypicalRecord("eng")));
    QCOMPARE(h->edit(u"Model"_s)->text(), u"edited"_s);
}

// Picks reach the selector while the dialog is still open, so cancelling does not undo them. The
// first round picks German, then Swedish, and stops; the second starts from Swedish, picks British
// and accepts.
void TestMainForm::typeChangeFollowsThePickedType()
{
    h->open(recordFile(u"fedata.eng"_s), 0);
    FileAnswer answer;
    answer.accept = false;
    answer.typePicks = {1, 3};
    h->dialogs->saveFileAnswers << answer;
    h->trigger("FileSaveAsItem");
    // The selector keeps the last type picked although the dialog was cancelled.
    QCOMPARE(h->language()->currentText(), u"swe"_s);
    QCOMPARE(h->dialogs->lastDialogSuffix, u"swe"_s);
    QVERIFY(!QFileInfo::exists(h->path(u"fedata.swe"_s)));

    // The proposed name follows each pick; the default extension stays with the last one.
    FileAnswer second;
    second.typePicks = {6};
    h->dialogs->saveFileAnswers << second;
    h->trigger("FileSaveAsItem");
    // The request records what the dialog started with, so its name still ends in "swe". The file
    // that exists afterwards ends in "bri", because the name followed the pick made after that.
    QCOMPARE(h->dialogs->saveRequests.last().defaultSuffix, u"swe"_s);
    QCOMPARE(h->dialogs->saveRequests.last().fileName, h->path(u"fedata.swe"_s));
    QVERIFY(QFileInfo::exists(h->path(u"fedata.bri"_s)));
    QCOMPARE(h->language()->currentText(), u"bri"_s);
}

// A file dialog asks about replacing the name the user typed. If the extension is changed
// afterwards, the final name is one that nobody confirmed, and the form must ask for itself.
// Typing "copy.eng" ends at the existing "copy.fre" and asks; typing "copy.fre" has been confirmed
// already and must not ask twice.
void TestMainForm::replaceQuestionForAnUnconfirmedName_data()
{
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QVariantList>("answers");
    QTest::addColumn<bool>("asked");
    QTest::addColumn<bool>("replaced");
    QTest::newRow("other extension, Yes") << u"copy.eng"_s << QVariantList{true} << true << true;
    QTest::newRow("other extension, No") << u"copy.eng"_s << QVariantList{false} << true << false;
    QTest::newRow("confirmed by the dialog") << u"copy.fre"_s << QVariantList{} << false << true;
}

void TestMainForm::replaceQuestionForAnUnconfirmedName()
{
    QFETCH(QString, typed);
    QFETCH(QVariantList, answers);
    QFETCH(bool, asked);
    QFETCH(bool, replaced);
    const QString old = h->path(u"copy.fre"_s);
    QVERIFY(WriteFile(old, "old copy"));
    h->open(recordFile(u"car.eng"_s), 0);
    for (const QVariant &a : answers)
        h->dialogs->replaceAnswers << a.toBool();
    FileAnswer answer;
    answer.typePicks = {2};
    answer.typedName = h->path(typed);
    h->dialogs->saveFileAnswers << answer;
    h->trigger("FileSaveAsItem");
    QCOMPARE(h->dialogs->replaceQuestions, asked ? QStringList{old} : QStringList());
    // The answer No leaves the old file's bytes as they were, and the refused save must not empty
    // the file either.
    QCOMPARE(ReadFile(old), replaced ? Record(TypicalRecord("eng")) : QByteArray("old copy"));
}

// The offset column is the field's place in the file: 24 for the two-byte serial, 40 and 43 for
// the first and last rating. The serial's range is 1 to 65535 and a rating's 0 to 20, so 65536 is
// stored as FF FF and a rating of 25 as 0x14.
void TestMainForm::spinFieldsComeIntoRangeBeforeASave_data()
{
    QTest::addColumn<QString>("field");
    QTest::addColumn<QString>("typed");
    QTest::addColumn<int>("offset");
    QTest::addColumn<QByteArray>("stored");
    QTest::addColumn<int>("shown");
    QTest::newRow("serial above") << u"SerialNumber"_s << u"65536"_s << 24 << QByteArray("\xFF\xFF", 2)
                                  << 65535;
    QTest::newRow("serial below") << u"SerialNumber"_s << u"-5"_s << 24 << QByteArray("\x01\x00", 2) << 1;
    QTest::newRow("serial no number") << u"SerialNumber"_s << u"-"_s << 24 << QByteArray("\x01\x00", 2) << 1;
    QTest::newRow("rating above") << u"cpAccel"_s << u"25"_s << 40 << QByteArray("\x14", 1) << 20;
    QTest::newRow("rating below") << u"cpBraking"_s << u"-3"_s << 43 << QByteArray("\x00", 1) << 0;
}

// The text is typed but the field is not left, so its value may still be out of range when the
// command starts. Both ways of saving must bring it into range before they write.
void TestMainForm::spinFieldsComeIntoRangeBeforeASave()
{
    QFETCH(QString, field);
    QFETCH(QString, typed);
    QFETCH(int, offset);
    QFETCH(QByteArray, stored);
    QFETCH(int, shown);
    for (const char *command : {"FileSaveItem", "FileSaveAsItem"}) {
        // Written again in each round, because the first round's Save changed it.
        const QString file = recordFile(u"car.eng"_s);
        h->open(file, 0);
        h->type(h->spin(field), typed);
        QString written = file;
        if (QByteArray(command) == "FileSaveAsItem") {
            written = h->path(u"copy.eng"_s);
            h->dialogs->saveFileAnswers << ScriptedDialogs::choose(written, 0);
        }
        h->trigger(command);
        QCOMPARE(ReadFile(written).mid(offset, stored.size()), stored);
        QCOMPARE(h->spin(field)->value(), shown);
        if (typed != u"-"_s) // text that is no number stays as typed, as leaving the field keeps it
            QCOMPARE(h->spin(field)->text(), QString::number(shown));
        // After Save the document counts as unchanged and closes silently. After Save As it is
        // still modified, since just a copy was written, so the close needs an answer.
        if (h->form->fileModified())
            h->dialogs->saveAnswers << SaveAnswer::No;
        h->trigger("FileCloseItem");
    }
}

void TestMainForm::closingTheWindow_data()
{
    WindowCloseRows();
}

// Exit goes through the same question as any other close. If the window closes, the document is
// gone with it; if not, the document is still open and modified.
void TestMainForm::closingTheWindow()
{
    QFETCH(int, answer);
    QFETCH(bool, closes);
    QFETCH(bool, saved);
    const QString file = openChanged();
    h->dialogs->saveAnswers << SaveAnswer(answer);
    h->trigger("FileExitItem");
    QCOMPARE(h->form->isVisible(), !closes);
    QCOMPARE(h->form->fileName().isEmpty(), closes);
    RecordValues expected = TypicalRecord("eng");
    if (saved)
        expected.texts[1] = "edited";
    QCOMPARE(ReadFile(file), Record(expected));
    if (!closes) {
        QVERIFY(h->form->fileModified());
        // The title bar's close button does the same.
        h->dialogs->saveAnswers << SaveAnswer::Cancel;
        QVERIFY(!h->form->close());
        QVERIFY(h->form->isVisible());
    }
}

void TestMainForm::closingTheWindowWithoutChangesAsksNothing()
{
    h->open(recordFile(u"car.eng"_s), 0);
    QVERIFY(h->form->close());
    QCOMPARE(h->dialogs->saveQuestions, 0);
}

// Moves the pointer over controls and menu items and follows the hint in the status line. Moving
// onto something without a hint must clear the line, so the stops alternate between controls with
// a hint and controls without one.
void TestMainForm::hints()
{
    QVERIFY(QTest::qWaitForWindowExposed(h->form.get()));
    QWindow *window = h->form->windowHandle();
    auto pointAt = [&](const QString &name) {
        QWidget *w = h->get<QWidget>(name);
        // The move is sent to the window, with the position translated into its coordinates, and
        // the window looks up the widget below the pointer. That way the disabled Save button is
        // found as it would be by a real pointer.
        QTest::mouseMove(window, w->mapTo(h->form.get(), w->rect().center()));
    };
    QVERIFY(!h->get<QToolButton>(u"BtnSave"_s)->isEnabled());
    pointAt(u"BtnSave"_s);
    QTRY_COMPARE(h->status(), u"Save current file"_s);
    pointAt(u"PageControl1"_s);
    QTRY_COMPARE(h->status(), QString());
    pointAt(u"SpeedButton2"_s);
    QTRY_COMPARE(h->status(), u"Register your serials"_s);
    pointAt(u"Identy"_s);
    QTRY_COMPARE(h->status(), QString());
    pointAt(u"SpeedButton5"_s);
    QTRY_COMPARE(h->status(), u"Show program information"_s);
    pointAt(u"BtnOpen"_s);
    QTRY_COMPARE(h->status(), u"Open an existing file"_s);
    // The one panel shows it, not the status bar's own message area.
    QCOMPARE(h->form->statusBar()->currentMessage(), QString());

    // No pop-up tips anywhere.
    QHelpEvent tip(QEvent::ToolTip, QPoint(2, 2), h->get<QWidget>(u"BtnOpen"_s)->mapToGlobal(QPoint(2, 2)));
    // The event is sent directly, so the test does not have to wait for the delay before a tip.
    QApplication::sendEvent(h->get<QWidget>(u"BtnOpen"_s), &tip);
    QVERIFY(!QToolTip::isVisible());
    for (QWidget *w : h->form->findChildren<QWidget *>())
        QVERIFY2(w->toolTip().isEmpty(), qPrintable(w->objectName()));

    // Menu items while highlighted, and nothing once the menu closes.
    h->open(recordFile(u"car.eng"_s), 0);
    QVERIFY(h->clickFileMenu());
    h->pointAtFileMenuItem(u"FileSaveAsItem"_s);
    QTRY_COMPARE(h->status(), u"Save current file under a new name"_s);
    h->pointAtFileMenuItem(u"FileCloseItem"_s);
    QTRY_COMPARE(h->status(), QString());
    h->pointAtFileMenuItem(u"FileExitItem"_s);
    QTRY_COMPARE(h->status(), u"Exit this application"_s);
    QCOMPARE(h->form->statusBar()->currentMessage(), QString());
    h->form->fileMenu()->hide();
    QTRY_COMPARE(h->status(), QString());
}

// The limit has to hold for typing and for pasting, which reach the field by different ways. Both
// keep the first four characters and drop the rest.
void TestMainForm::identityTakesFourCharacters()
{
    h->open(recordFile(u"car.eng"_s), 0);
    QLineEdit *identy = h->edit(u"Identy"_s);
    h->type(identy, u"ABCDE"_s);
    QCOMPARE(identy->text(), u"ABCD"_s);
    identy->clear();
    QGuiApplication::clipboard()->setText(u"WXYZQ"_s);
    identy->paste();
    QCOMPARE(identy->text(), u"WXYZ"_s);
}

// Typing and pasting differ: a typed character that the code page lacks is dropped and the rest
// goes in, while pasted text containing one is refused as a whole. In both cases the status line
// names the character.
void TestMainForm::charactersOutsideTheCodePageAreRefused()
{
    h->open(recordFile(u"car.eng"_s), 0);
    QLineEdit *field = h->edit(u"Manufacturer"_s);
    h->type(field, u"a\u2603b\u20AC"_s);
    QCOMPARE(field->text(), u"ab\u20AC"_s);
    QVERIFY2(h->status().contains(u"\u2603"_s), qPrintable(h->status()));

    QLineEdit *transmission = h->edit(u"Transmision"_s);
    transmission->clear();
    QGuiApplication::clipboard()->setText(u"auto\u0100"_s);
    transmission->paste();
    QCOMPARE(transmission->text(), QString());
    QVERIFY(h->status().contains(u"\u0100"_s));
    QGuiApplication::clipboard()->setText(u"auto\u00E9"_s);
    transmission->paste();
    QCOMPARE(transmission->text(), u"auto\u00E9"_s);

    h->trigger("FileSaveItem");
    const QByteArray bytes = ReadFile(h->form->fileName());
    // The explicit lengths include the closing zero, so the match covers the end of the text. The
    // euro sign is stored as byte 0x80 and é as 0xE9, one byte each.
    QVERIFY(bytes.contains(QByteArray("ab\x80\0", 4)));
    QVERIFY(bytes.contains(QByteArray("auto\xE9\0", 6)));
}

// The display follows the text while it is being typed, and the value after the field has been
// left and brought into range. For -1 it first shows 255_255, as all bits are set, and then 1_0
// for the minimum. 256 gives 0_1, low byte first.
void TestMainForm::serialByteDisplay_data()
{
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QString>("whileTyping");
    QTest::addColumn<QString>("afterLeaving");
    QTest::addColumn<int>("value");
    QTest::newRow("4660") << u"4660"_s << u"52_18"_s << u"52_18"_s << 4660;
    QTest::newRow("1") << u"1"_s << u"1_0"_s << u"1_0"_s << 1;
    QTest::newRow("256") << u"256"_s << u"0_1"_s << u"0_1"_s << 256;
    QTest::newRow("65535") << u"65535"_s << u"255_255"_s << u"255_255"_s << 65535;
    QTest::newRow("65536") << u"65536"_s << u"0_16"_s << u"255_255"_s << 65535;
    QTest::newRow("-1") << u"-1"_s << u"255_255"_s << u"1_0"_s << 1;
    QTest::newRow("no number") << u"+"_s << u"1_0"_s << u"1_0"_s << 1;
}

void TestMainForm::serialByteDisplay()
{
    QFETCH(QString, typed);
    QFETCH(QString, whileTyping);
    QFETCH(QString, afterLeaving);
    QFETCH(int, value);
    RecordValues values = TypicalRecord("eng");
    // 77 would be displayed as 77_0, which no row expects, so a display left over from opening the
    // file cannot pass.
    values.serial = 77;
    h->open(recordFile(u"car.eng"_s, values), 0);
    SpinField *serial = h->spin(u"SerialNumber"_s);
    h->type(serial, typed);
    QCOMPARE(h->hexValue(), whileTyping);
    QVERIFY(h->form->fileModified());
    h->leave(serial);
    QCOMPARE(h->hexValue(), afterLeaving);
    QCOMPARE(serial->value(), value);
}

void TestMainForm::theSelectorAloneChangesNothing()
{
    h->language()->setCurrentIndex(1);
    QCOMPARE(h->form->windowTitle(), u"Velocard"_s);
    QVERIFY(!h->form->fileModified());
    QVERIFY(!h->action(u"FileSaveItem"_s)->isEnabled());
    QVERIFY(!h->pageTakesInput(u"Identy"_s));
    h->expectCleared();
}

// The ratings must lie fully inside their frame, each below the one before, with its label at
// exactly the same top and bottom.
void TestMainForm::ratingsSitInsideTheirFrame()
{
    auto *frame = h->get<QGroupBox>(u"GroupBox1"_s);
    const QRect inside = frame->contentsRect();
    int lastTop = -1;
    for (const QString &name : RatingFields) {
        const QRect field = h->spin(name)->geometry();
        QVERIFY2(inside.contains(field), qPrintable(name));
        // Each label stands level with its field.
        const QRect label = h->get<QLabel>(name + u"Label"_s)->geometry();
        QCOMPARE(label.top(), field.top());
        QCOMPARE(label.bottom(), field.bottom());
        QVERIFY(field.top() > lastTop);
        lastTop = field.top();
    }
}

// The last row of colors lies below the visible part of the page. Scrolling has to work with no
// document open, when the fields on the page are disabled.
void TestMainForm::colorsPageScrollsToTheFifthRow()
{
    auto *pages = h->get<QTabWidget>(u"PageControl1"_s);
    pages->setCurrentIndex(4); // selectable while disabled
    QCOMPARE(pages->currentWidget()->objectName(), u"TabSheet4"_s);
    auto *area = h->get<QScrollArea>(u"ScrollBox1"_s);
    QWidget *last = h->edit(u"Color10"_s);
    // mapTo gives the field's lower edge in the coordinates of the scrolled content. It must lie
    // beyond the viewport's height, or there would be nothing to scroll and the rest would prove
    // nothing.
    QVERIFY(last->mapTo(area->widget(), QPoint(0, last->height())).y() > area->viewport()->height());
    QVERIFY(area->verticalScrollBar()->isEnabled());
    QTRY_VERIFY(area->verticalScrollBar()->maximum() > 0);
    area->ensureWidgetVisible(last);
    QVERIFY(area->verticalScrollBar()->value() > 0);
    const QPoint seen = last->mapTo(area->viewport(), QPoint(0, last->height()));
    QVERIFY(seen.y() <= area->viewport()->height());
    // Ten colors stand in two columns, so 9 and 10 share the fifth row.
    QCOMPARE(h->edit(u"Color9"_s)->y(), last->y());
}

void TestMainForm::aboutIsModal_data()
{
    QTest::addColumn<QString>("control");
    QTest::addColumn<bool>("given");
    QTest::newRow("menu item, the box start-up made") << u"HelpAboutItem"_s << true;
    QTest::newRow("toolbar button, the box start-up made") << u"SpeedButton5"_s << true;
    QTest::newRow("menu item, no box given") << u"HelpAboutItem"_s << false;
}

// Opens the box twice through the same control, to show that it is reused and not built anew. With
// no box given, the window has to supply its own, which must differ from the one created here.
void TestMainForm::aboutIsModal()
{
    QFETCH(QString, control);
    QFETCH(bool, given);
    auto about = std::make_unique<TAboutForm>(h->form.get());
    if (given)
        h->form->setCompanions(about.get(), nullptr);
    auto show = [&] {
        // The rows name either a menu action or a toolbar button, so the action is looked up first
        // and the button serves as the fallback.
        if (auto *item = h->form->findChild<QAction *>(control))
            item->trigger();
        else
            h->get<QToolButton>(control)->click();
    };
    QList<QWidget *> shown;
    for (int time = 0; time < 2; ++time) {
        watch([&](QWidget *modal) {
            if (modal->isModal())
                shown << modal;
            // The close is put off to the next turn of the box's event loop, so that the check has
            // returned before the window goes away.
            QTimer::singleShot(0, modal, [] {
                if (QWidget *active = QApplication::activeModalWidget())
                    active->close();
            });
        });
        show();
        QVERIFY(!QApplication::activeModalWidget());
    }
    QCOMPARE(shown.size(), 2);
    // The same box each time: the one start-up made, or one of the window's own.
    QCOMPARE(shown.at(0), shown.at(1));
    auto *box = qobject_cast<TAboutForm *>(shown.first());
    QVERIFY(box);
    QCOMPARE(box->objectName(), u"AboutForm"_s);
    QCOMPARE(box == about.get(), given);
    QVERIFY(!box->isVisible());
}

void TestMainForm::inUseReadsThePreloadedRegisterUntilItIsShown_data()
{
    QTest::addColumn<QString>("serial");
    QTest::addColumn<QString>("before");
    QTest::addColumn<QString>("after");
    // The store holds a register of its own: serial 49 is another car there, 2 is not listed.
    QTest::newRow("49") << u"49"_s << u"Pursuit El Nino"_s << u"Stored car"_s;
    QTest::newRow("1") << u"1"_s << QString() << QString();
    QTest::newRow("2") << u"2"_s << u"Ferrari 355 F1"_s << QString();
}

// The warning is looked up in the register loaded at start, and the store is read when the
// register window is first shown. Changing the store behind the form's back tells the two apart:
// for serial 49 the answer turns from the preloaded car into "Stored car".
void TestMainForm::inUseReadsThePreloadedRegisterUntilItIsShown()
{
    QFETCH(QString, serial);
    QFETCH(QString, before);
    QFETCH(QString, after);
    // init() has already built the form, so these values arrive after its start. The serial is
    // stored as text padded to five digits.
    QVERIFY(fixtures::ChangeRawSettings(h->settings->file(), [](QSettings &raw) {
        raw.setValue(u"mrureg"_s, u"2"_s);
        raw.setValue(u"1n"_s, u"Stored car"_s);
        raw.setValue(u"1s"_s, u"00049"_s);
        raw.setValue(u"1a"_s, QString());
    }));
    auto *inUse = h->get<QLabel>(u"InUse"_s);
    h->open(recordFile(u"car.eng"_s), 0);
    SpinField *field = h->spin(u"SerialNumber"_s);
    h->type(field, serial);
    QCOMPARE(field->value(), serial.toInt());
    QCOMPARE(inUse->text(), before);

    watch([](QWidget *modal) { QTimer::singleShot(0, modal, [modal] { modal->close(); }); });
    h->trigger("SerialNumbers1");
    // Seen again only when the serial changes.
    QCOMPARE(inUse->text(), before);
    // Going to 7 and back makes two changes of serial. Typing the same number over itself might
    // not count as one, and the label would then keep its old text.
    h->type(field, u"7"_s);
    h->type(field, serial);
    QCOMPARE(inUse->text(), after);
}

// Adding a car to the register does not touch the label, even when its serial is the one in the
// field. The new name appears once the serial has moved away, to 51, and come back to 50.
void TestMainForm::inUseChangesOnlyWithTheSerial()
{
    auto *inUse = h->get<QLabel>(u"InUse"_s);
    h->open(recordFile(u"car.eng"_s), 0);
    SpinField *field = h->spin(u"SerialNumber"_s);
    h->type(field, u"50"_s);
    QCOMPARE(inUse->text(), QString());

    // A car with serial 50 added in the register window, shown from the toolbar button.
    Tcars *shown = nullptr;
    watch([&](QWidget *modal) {
        shown = qobject_cast<Tcars *>(modal);
        // A window of the wrong type is closed so that the command can return; the failure is then
        // reported by QVERIFY(shown) in the test itself. The pointer stays usable after the window
        // closes, because the form keeps it for the next call.
        if (!shown) {
            modal->close();
            return;
        }
        shown->NameEdit->setText(u"Test"_s);
        shown->SerialEdit->setValue(50);
        shown->AddBtn->click();
        shown->Button3->click();
    });
    h->get<QToolButton>(u"SpeedButton2"_s)->click();
    QVERIFY(shown);
    QVERIFY(!shown->isVisible());
    QVERIFY(shown->IsRegistered(1, u"00050"_s));
    QCOMPARE(inUse->text(), QString());
    h->type(field, u"51"_s);
    QCOMPARE(inUse->text(), QString());
    h->type(field, u"50"_s);
    QCOMPARE(inUse->text(), u"Test"_s);

    // The menu item shows the same window, with the car still listed.
    Tcars *again = nullptr;
    watch([&](QWidget *modal) {
        again = qobject_cast<Tcars *>(modal);
        modal->close();
    });
    h->trigger("SerialNumbers1");
    QCOMPARE(again, shown);
    QVERIFY(again->IsRegistered(1, u"00050"_s));
}

// The seam's production side: the real message boxes, shown and answered.
void TestMainForm::realMessageBoxes()
{
    // With the scripted dialogs gone, the form falls back to the real ones. Documents are then
    // opened through openDocument(), as the Open command would bring up a real file dialog first.
    h->dialogs.reset();
    const QString file = recordFile(u"car.eng"_s);
    QVERIFY(h->form->openDocument(DocumentKind::RecordFile, file));
    h->edit(u"Model"_s)->setText(u"edited"_s);

    QString seen;
    watch([&](QWidget *modal) {
        auto *box = qobject_cast<QMessageBox *>(modal);
        if (!box)
            return;
        seen = box->windowTitle() + u'|' + box->text();
        // A comparison that fails inside this lambda returns from the lambda alone and leaves the
        // box open. The watchdog then closes it, so the test goes on to its end.
        QCOMPARE(box->icon(), QMessageBox::NoIcon);
        QCOMPARE(box->standardButtons(), QMessageBox::Yes | QMessageBox::No | QMessageBox::Cancel);
        QCOMPARE(box->defaultButton(), box->button(QMessageBox::Yes));
        box->button(QMessageBox::No)->click();
    });
    h->trigger("FileCloseItem");
    QCOMPARE(seen, u"Velocard|Save Changes ?"_s);
    QCOMPARE(h->form->fileName(), QString());
    QCOMPARE(ReadFile(file), Record(TypicalRecord("eng")));

    watch([&](QWidget *modal) {
        auto *box = qobject_cast<QMessageBox *>(modal);
        if (!box)
            return;
        seen = box->windowTitle() + u'|' + box->text() + u'|' + QString::number(box->icon());
        QCOMPARE(box->standardButtons(), QMessageBox::Ok);
        box->button(QMessageBox::Ok)->click();
    });
    QVERIFY(!h->form->openDocument(DocumentKind::RecordFile, h->path(u"missing.eng"_s)));
    QCOMPARE(seen, u"Velocard|Error while reading file contents.|"_s + QString::number(QMessageBox::NoIcon));

    // The error report: an error icon and the full stop.
    QVERIFY(h->form->openDocument(DocumentKind::RecordFile, file));
    h->edit(u"Model"_s)->setText(u"again"_s);
    // A folder in the file's place makes the next store fail, as in the scripted tests. It is
    // removed again below, because the copy that follows needs the path to be free.
    QVERIFY(QFile::remove(file));
    QVERIFY(QDir().mkdir(file));
    watch([&](QWidget *modal) {
        auto *box = qobject_cast<QMessageBox *>(modal);
        if (!box)
            return;
        seen = box->windowTitle() + u'|' + box->text() + u'|' + QString::number(box->icon());
        box->button(QMessageBox::Ok)->click();
    });
    h->trigger("FileSaveItem");
    QCOMPARE(seen, u"Velocard|Cannot create file "_s + QDir::toNativeSeparators(file) + u".|"_s +
                       QString::number(QMessageBox::Critical));
    QVERIFY(h->form->fileModified());
    QVERIFY(QDir().rmdir(file));

    // The Tools menu's question: Yes and No, Yes the default, Escape for No, no icon; No writes nothing.
    QVERIFY(QFile::copy(recordFile(u"other.eng"_s), file));
    watch([&](QWidget *modal) {
        auto *box = qobject_cast<QMessageBox *>(modal);
        if (!box)
            return;
        seen = box->windowTitle() + u'|' + box->text() + u'|' + QString::number(box->icon());
        QCOMPARE(box->standardButtons(), QMessageBox::Yes | QMessageBox::No);
        QCOMPARE(box->defaultButton(), box->button(QMessageBox::Yes));
        QCOMPARE(box->escapeButton(), box->button(QMessageBox::No));
        box->button(QMessageBox::No)->click();
    });
    h->trigger("CopyHeaderItem");
    QCOMPARE(seen, u"Velocard|Copy the header to all languages ?|"_s + QString::number(QMessageBox::NoIcon));
    // The document is still open and modified from the failed save, and answering No must leave
    // both the file and that state alone.
    QCOMPARE(ReadFile(file), Record(TypicalRecord("eng")));
    QVERIFY(h->form->fileModified());
}

// The seam's production side: Qt's own file dialog, a type change in it, then accept.
void TestMainForm::realSaveDialog()
{
    h->dialogs.reset();
    const QString file = recordFile(u"fedata.eng"_s);
    QVERIFY(h->form->openDocument(DocumentKind::RecordFile, file));

    QString nameAfterPick;
    // Starts as true so that the test fails if the check never reaches a file dialog.
    bool native = true;
    watch([&](QWidget *modal) {
        auto *dialog = qobject_cast<QFileDialog *>(modal);
        if (!dialog)
            return;
        native = !dialog->testOption(QFileDialog::DontUseNativeDialog);
        // These two object names belong to Qt's own dialog widgets, and a native dialog has no
        // such children. If they cannot be found, the dialog is rejected so that the command can
        // return.
        auto *types = dialog->findChild<QComboBox *>(u"fileTypeCombo"_s);
        auto *name = dialog->findChild<QLineEdit *>(u"fileNameEdit"_s);
        if (!types || !name) {
            dialog->reject();
            return;
        }
        types->setFocus();
        QTest::keyClick(types, Qt::Key_Down); // "German version"
        QTest::keyClick(types, Qt::Key_Down); // "French version"
        nameAfterPick = name->text();
        // QFileDialog declares accept() as protected while QDialog has it public, hence the cast.
        // The call is virtual, so the file dialog's own checks still run.
        static_cast<QDialog *>(dialog)->accept(); // the Save button's action
    });
    h->trigger("FileSaveAsItem");
    QVERIFY(!native);
    QCOMPARE(nameAfterPick, u"fedata.fre"_s);
    QCOMPARE(h->language()->currentText(), u"fre"_s);
    QCOMPARE(ReadFile(h->path(u"fedata.fre"_s)), Record(TypicalRecord("eng")));
    QCOMPARE(h->form->fileName(), file);
}

// Running out of memory while a text is put into its field must end like any other failed read:
// the same message and no open document, instead of a crash.
void TestMainForm::openWithoutMemoryForALongTextIsTheReadFailure()
{
    RecordValues values = TypicalRecord("eng");
    // 8 << 20 is 8,388,608 characters, one byte each in the file and two each once decoded, so
    // about 16 MiB as a QString.
    values.texts[1] = QByteArray(8 << 20, 'M');
    const QString file = recordFile(u"long.eng"_s, values);
    {
        // Room for the file and its decoded text, not for the field's layout of it.
        const AddressSpaceLimit limit(qint64(256) << 20);
        // Where no limit can be set, the open would simply succeed, so the test is skipped. The
        // limit ends with this block, which leaves the checks and the second open their normal
        // memory.
        if (!limit.active())
            QSKIP("the address space cannot be limited here");
        h->open(file, 0);
    }
    QCOMPARE(h->dialogs->messages, QStringList{u"Error while reading file contents."_s});
    QCOMPARE(h->form->fileName(), QString());

    // With the memory there, the same file opens whole.
    h->dialogs->messages.clear();
    h->open(file, 0);
    QVERIFY(h->dialogs->messages.isEmpty());
    QCOMPARE(h->form->fileName(), file);
    QCOMPARE(h->edit(u"Model"_s)->text().size(), 8 << 20);
}

void TestMainForm::openOfAFileAnInterruptedSaveLeftRestoresItFirst()
{
#if !defined(Q_OS_UNIX)
    QSKIP("the journal of a write in place is kept on Unix");
#else
    // As a kill in the middle of a write in place leaves it: the file half new, its old bytes in
    // its journal, which is named after its inode.
    const QString file = recordFile(u"car.eng"_s);
    const QByteArray original = ReadFile(file);
    struct stat st
    {
    };
    // The journal's name contains the file's inode number, so it can only be worked out once the
    // file exists. The file must keep that inode until the open, which is why it is changed in
    // place below and not written anew.
    QVERIFY(::stat(QFile::encodeName(file).constData(), &st) == 0);
    const QString journal = h->path(u".vcbak-%1"_s.arg(quint64(st.st_ino)));
    QVERIFY(WriteFile(journal, original));
    {
        QFile half(file);
        // ReadWrite does not truncate, so the file keeps its length and its second half stays old,
        // just as a write stopped halfway would leave it.
        QVERIFY(half.open(QIODevice::ReadWrite));
        QVERIFY(half.write(QByteArray(original.size() / 2, 'X')) == original.size() / 2);
    }
    h->open(file, 0);
    QVERIFY(h->dialogs->messages.isEmpty());
    QCOMPARE(h->form->fileName(), file);
    // The old content is back, the journal is gone so that it cannot be applied a second time, and
    // the user learns of the restore from the status line without a message box.
    QCOMPARE(ReadFile(file), original);
    QVERIFY(!QFileInfo::exists(journal));
    QCOMPARE(h->status(),
             QDir::toNativeSeparators(file) + u": restored as it was before a save that was interrupted"_s);
#endif
}

QTEST_MAIN(TestMainForm)
#include "TestMainForm.moc"
