// The program's start-up and end, run as main() runs them: the windows start-up makes, the
// recent-file list loaded into the new main window, and stored only once the event loop is over.

#include "MainFormHarness.h"
#include "TinyFileSystem.h"
#include "app/about/About.h"
#include "app/common/Startup.h"
#include "app/register/Registered.h"

#include <QMenu>
#include <QScreen>
#include <QTabWidget>
#include <QTimer>

using namespace velocard;
using namespace velocard::fixtures;
using namespace velocard::test;
using namespace Qt::Literals::StringLiterals;

namespace {

TMainForm *TheMainWindow()
{
    for (QWidget *w : QApplication::topLevelWidgets()) {
        if (auto *form = qobject_cast<TMainForm *>(w))
            return form;
    }
    return nullptr;
}

// Runs command and returns the modal window it showed, closed again right after it appeared.
QWidget *ModalShownBy(const std::function<void()> &command)
{
    QPointer<QWidget> shown;
    QTimer poll;
    poll.setInterval(10);
    QObject::connect(&poll, &QTimer::timeout, &poll, [&] {
        if (QWidget *modal = QApplication::activeModalWidget()) {
            shown = modal;
            modal->close();
        }
    });
    poll.start();
    command();
    return shown;
}

// What the running program looked like, gathered inside the event loop and checked after it.
struct Seen
{
    bool found = false;
    bool visible = false;
    bool centred = false;
    QString applicationName;
    QStringList listedAtStart;
    QStringList menuAtStart;
    bool companionsHidden = false;
    bool aboutBeforeCars = false;
    bool aboutShowsTheBoxMadeAtStart = false;
    bool serialsShowTheWindowMadeAtStart = false;
    bool keptOpenByCancel = false;
    std::optional<QList<StoredValue>> storedWhileRunning;
};

} // namespace

class TestStartup : public QObject
{
    Q_OBJECT

    std::unique_ptr<TemporarySettings> m_settings;
    std::unique_ptr<ScriptedDialogs> m_dialogs;
    QTemporaryDir m_files;

    void storeRecent(const QList<StoredValue> &values)
    {
        const bool stored = fixtures::ChangeRawSettings(m_settings->file(), [&](QSettings &raw) {
            raw.beginGroup(QString::fromUtf16(RecentList::Subkey));
            for (const StoredValue &value : values)
                raw.setValue(value.first, value.second);
        });
        if (!stored)
            qFatal("cannot store the recent list");
    }
    QString recordFile(const QString &name) { return RecordFile(m_files.filePath(name)); }
    // Runs the editor; whileRunning acts in it once it is idle. Should the window still be open
    // afterwards, it is closed, so that a failed step cannot hold the suite.
    int run(const std::function<void(TMainForm &)> &whileRunning)
    {
        QTimer watchdog;
        watchdog.setSingleShot(true);
        connect(&watchdog, &QTimer::timeout, qApp, [] {
            CloseLeftoverModals();
            QApplication::quit();
        });
        watchdog.start(20000);
        auto &app = *static_cast<QApplication *>(QCoreApplication::instance());
        return RunEditor(app, [&] {
            TMainForm *form = TheMainWindow();
            if (form)
                whileRunning(*form);
            if (form && form->isVisible()) {
                m_dialogs->saveAnswers << SaveAnswer::No << SaveAnswer::No;
                form->close();
            }
        });
    }

  private Q_SLOTS:
    void init();
    void cleanup();
    void startUpAndEnd();
    void textPagesAfterStartUp();
    void aListThatCannotBeStoredAtTheEnd();
    void endWithOnePageFreeKeepsTheSettings();
};

void TestStartup::init()
{
    m_settings = std::make_unique<TemporarySettings>();
    m_dialogs = std::make_unique<ScriptedDialogs>();
}

void TestStartup::cleanup()
{
    m_dialogs.reset();
    m_settings.reset();
}

void TestStartup::startUpAndEnd()
{
    storeRecent({{u"F1"_s, u"/cars/second.viv"_s}, {u"F0"_s, u"/cars/first.eng"_s}});
    const QString file = recordFile(u"car.eng"_s);

    Seen seen;
    const int exitCode = run([&](TMainForm &form) {
        seen.found = true;
        seen.visible = form.isVisible();
        const QRect area = form.screen()->availableGeometry();
        const QPoint off = form.frameGeometry().center() - area.center();
        seen.centred = qAbs(off.x()) <= 1 && qAbs(off.y()) <= 1;
        seen.applicationName = QApplication::applicationName();
        seen.listedAtStart = form.recentList().entries();
        for (const QAction *a : form.fileMenu()->actions()) {
            if (a->objectName().startsWith(u"MRUFileList1Item"_s))
                seen.menuAtStart << a->objectName();
        }

        auto *about = form.findChild<TAboutForm *>(QString(), Qt::FindDirectChildrenOnly);
        auto *cars = form.findChild<Tcars *>(QString(), Qt::FindDirectChildrenOnly);
        if (!about || !cars)
            return;
        seen.companionsHidden = !about->isVisible() && !cars->isVisible();
        seen.aboutBeforeCars = form.children().indexOf(about) < form.children().indexOf(cars);
        seen.aboutShowsTheBoxMadeAtStart =
            ModalShownBy([&] { form.findChild<QAction *>(u"HelpAboutItem"_s)->trigger(); }) == about;
        seen.serialsShowTheWindowMadeAtStart =
            ModalShownBy([&] { form.findChild<QAction *>(u"SerialNumbers1"_s)->trigger(); }) == cars;

        // Cancel at exit keeps the program running, with nothing stored.
        if (!form.openDocument(DocumentKind::RecordFile, file))
            return;
        form.findChild<QLineEdit *>(u"Model"_s)->setText(u"edited"_s);
        m_dialogs->saveAnswers << SaveAnswer::Cancel;
        form.findChild<QAction *>(u"FileExitItem"_s)->trigger();
        seen.keptOpenByCancel = form.isVisible() && form.fileName() == file;
        seen.storedWhileRunning = RecentValuesOnDisk(m_settings->file());

        m_dialogs->saveAnswers << SaveAnswer::No;
        form.findChild<QAction *>(u"FileExitItem"_s)->trigger();
    });

    QCOMPARE(exitCode, 0);
    QVERIFY(seen.found);
    QVERIFY(seen.visible);
    QVERIFY(seen.centred);
    QCOMPARE(seen.applicationName, u"Velocard"_s);
    QCOMPARE(seen.listedAtStart, (QStringList{u"/cars/first.eng"_s, u"/cars/second.viv"_s}));
    QCOMPARE(seen.menuAtStart, (QStringList{u"MRUFileList1Item1"_s, u"MRUFileList1Item2"_s}));
    QVERIFY(seen.companionsHidden);
    QVERIFY(seen.aboutBeforeCars);
    QVERIFY(seen.aboutShowsTheBoxMadeAtStart);
    QVERIFY(seen.serialsShowTheWindowMadeAtStart);
    QVERIFY(seen.keptOpenByCancel);
    QCOMPARE(seen.storedWhileRunning.value_or(QList<StoredValue>()),
             (QList<StoredValue>{{u"F0"_s, u"/cars/first.eng"_s}, {u"F1"_s, u"/cars/second.viv"_s}}));
    // The close at exit handed the file to the list, which was stored once the loop was over.
    QCOMPARE(RecentValuesOnDisk(m_settings->file()).value_or(QList<StoredValue>()),
             (QList<StoredValue>{
                 {u"F0"_s, file}, {u"F1"_s, u"/cars/first.eng"_s}, {u"F2"_s, u"/cars/second.viv"_s}}));
    QCOMPARE(m_dialogs->errors, QStringList());
    QVERIFY(!TheMainWindow());
}

// The fields of the pages the first frame does not show are made when first needed: shown
// with their page, sized labels and all, and taking the record's texts and the user's edits.
void TestStartup::textPagesAfterStartUp()
{
    const QString file = recordFile(u"car.eng"_s);
    bool shownWithThePage = false;
    bool labelFitsItsText = false;
    QString modelRead;
    bool editMarks = false;
    const int exitCode = run([&](TMainForm &form) {
        auto *pages = form.findChild<QTabWidget *>(u"PageControl1"_s);
        pages->setCurrentIndex(1);
        QApplication::processEvents();
        auto *model = form.findChild<QLineEdit *>(u"Model"_s);
        auto *label = form.findChild<QLabel *>(u"ModelLabel"_s);
        if (!model || !label)
            return;
        shownWithThePage = model->isVisible() && label->isVisible();
        labelFitsItsText = label->width() >= label->sizeHint().width();
        if (!form.openDocument(DocumentKind::RecordFile, file))
            return;
        modelRead = model->text();
        model->setText(u"edited"_s);
        editMarks = form.fileModified();
    });
    QCOMPARE(exitCode, 0);
    QVERIFY(shownWithThePage);
    QVERIFY(labelFitsItsText);
    QCOMPARE(modelRead, u"eng text 2"_s);
    QVERIFY(editMarks);
}

void TestStartup::aListThatCannotBeStoredAtTheEnd()
{
    const QString file = recordFile(u"car.eng"_s);
    const QString blocked = m_files.filePath(u"blocked"_s);
    QVERIFY(WriteFile(blocked, "x"));
    const int exitCode = run([&](TMainForm &form) {
        if (!form.openDocument(DocumentKind::RecordFile, file))
            return;
        // The folder where the settings would go is a plain file by the time the program ends.
        SettingsStore::useFile(blocked + u"/Velocard.conf"_s);
        form.close();
    });
    QCOMPARE(exitCode, 0);
    QCOMPARE(m_dialogs->errors, QStringList{u"Failed to set data for 'F0'"_s});
    QVERIFY(!TheMainWindow());
}

void TestStartup::endWithOnePageFreeKeepsTheSettings()
{
    TinyFileSystem disk(64 * 1024);
    if (!disk.mounted())
        QSKIP(qPrintable(disk.whyNot()));
    const QString settingsFile = disk.filePath(u"Velocard.conf"_s);
    SettingsStore::useFile(settingsFile);
    // A register of a few pages and a recent list, on a disk that then fills to one page.
    {
        SettingsValues cars;
        for (int entry = 1; entry <= 300; ++entry)
            cars.append({QString::number(entry) + u'n', u"Car number %1 of the register"_s.arg(entry)});
        cars.append({u"mrureg"_s, u"301"_s});
        SettingsStore().write(cars);
        SettingsStore().replaceSubkey(QString::fromUtf16(RecentList::Subkey), {{u"F0"_s, u"/cars/a.eng"_s}});
    }
    const QByteArray before = ReadFile(settingsFile);
    QVERIFY(before.size() > 4096);
    QVERIFY(disk.leaveFree(4096));

    const QString file = recordFile(u"car.eng"_s);
    const int exitCode = run([&](TMainForm &form) {
        if (form.openDocument(DocumentKind::RecordFile, file))
            form.close();
    });
    QCOMPARE(exitCode, 0);
    QCOMPARE(m_dialogs->errors, QStringList{u"Failed to set data for 'F0'"_s});
    QCOMPARE(ReadFile(settingsFile), before);
    SettingsStore::useFile(m_settings->file());
}

QTEST_MAIN(TestStartup)
#include "TestStartup.moc"
