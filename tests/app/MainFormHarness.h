#pragma once

// The real main window under scripted dialogs, with helpers to reach its controls by their names
// and to drive its commands the way the user does, and the record files and archives it opens.

#include "RawSettings.h"
#include "RecordFixtures.h"
#include "ScriptedDialogs.h"
#include "app/main/Main.h"
#include "app/widgets/SpinField.h"
#include "core/settings/SettingsStore.h"

#include <QAction>
#include <QApplication>
#include <QByteArray>
#include <QChar>
#include <QCheckBox>
#include <QComboBox>
#include <QCoreApplication>
#include <QDialog>
#include <QDir>
#include <QEvent>
#include <QFile>
#include <QFileInfo>
#include <QFocusEvent>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QList>
#include <QMenu>
#include <QMenuBar>
#include <QRadioButton>
#include <QSettings>
#include <QString>
#include <QStringList>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QTest>
#include <QWidget>
#include <memory>
#include <optional>

namespace velocard::test {

// The record of one language in the window tests' files: its texts carry the code ("eng text 1"),
// its serial number differs from the other languages', its fixed bytes are not the constants.
inline fixtures::RecordValues TypicalRecord(const QByteArray &language)
{
    fixtures::RecordValues v;
    v.identity = "V" + language.left(3);
    v.serial = quint16(language == "eng" ? 4660 : 100 + language.at(0));
    v.ratings = {quint8(language.at(1) % 20), 3, 4, 9};
    v.classByte = 2;
    v.police = 0;
    v.foreignSeed = fixtures::ForeignSeed;
    v.texts = fixtures::SampleTexts(language, " text ");
    return v;
}

// Other files around the records of several languages.
inline fixtures::Archive TypicalArchive(const QList<QByteArray> &languages = {"eng", "ger", "fre", "spa"})
{
    return fixtures::BuildArchive(fixtures::TypicalEntries(languages, [](const QByteArray &language, int) {
        return fixtures::Record(TypicalRecord(language));
    }));
}

// Writes a record file, its folder made as needed, and returns its path; a failure ends the run.
inline QString RecordFile(const QString &path, const fixtures::RecordValues &values = TypicalRecord("eng"))
{
    QDir().mkpath(QFileInfo(path).path());
    return fixtures::FixtureFile(path, fixtures::Record(values));
}

// The forty text fields in table order, and the four rating fields.
inline const QStringList AllTextFields = {
    QStringLiteral("Manufacturer"), QStringLiteral("Model"),      QStringLiteral("CarName"),
    QStringLiteral("Price"),        QStringLiteral("Status"),     QStringLiteral("Weight"),
    QStringLiteral("WeightDist"),   QStringLiteral("LengthEdit"), QStringLiteral("WidthEdit"),
    QStringLiteral("HeightEdit"),   QStringLiteral("Engine"),     QStringLiteral("Displac"),
    QStringLiteral("HP"),           QStringLiteral("Torque"),     QStringLiteral("MaxSpeed"),
    QStringLiteral("Brakes"),       QStringLiteral("Tires"),      QStringLiteral("TopSpeed"),
    QStringLiteral("Time60"),       QStringLiteral("Time100"),    QStringLiteral("Transmision"),
    QStringLiteral("Gearbox"),      QStringLiteral("Hist1"),      QStringLiteral("Hist2"),
    QStringLiteral("Hist3"),        QStringLiteral("Hist4"),      QStringLiteral("Hist5"),
    QStringLiteral("Hist6"),        QStringLiteral("Hist7"),      QStringLiteral("Hist8"),
    QStringLiteral("Color1"),       QStringLiteral("Color2"),     QStringLiteral("Color3"),
    QStringLiteral("Color4"),       QStringLiteral("Color5"),     QStringLiteral("Color6"),
    QStringLiteral("Color7"),       QStringLiteral("Color8"),     QStringLiteral("Color9"),
    QStringLiteral("Color10"),
};
inline const QStringList RatingFields = {QStringLiteral("cpAccel"), QStringLiteral("CpTopSpeed"),
                                         QStringLiteral("cpHandling"), QStringLiteral("cpBraking")};

// Points the settings store at a file of its own, in a folder that is empty unless a test fills it.
class TemporarySettings
{
  public:
    TemporarySettings() { SettingsStore::useFile(file()); }
    QString folder() const { return m_dir.filePath(QStringLiteral("settings")); }
    // The file the store keeps its values in.
    QString file() const { return folder() + QStringLiteral("/zurno/Velocard.conf"); }

  private:
    QTemporaryDir m_dir;
};

// The recent-file values as the settings file holds them on disk, read by a store that has
// cached nothing of it; nullopt when there is no recent-file subkey.
inline std::optional<QList<StoredValue>> RecentValuesOnDisk(const QString &settingsFile)
{
    if (!QFileInfo::exists(settingsFile))
        return std::nullopt;
    QTemporaryDir copyDir;
    const QString copy = copyDir.filePath(QStringLiteral("copy.conf"));
    if (!QFile::copy(settingsFile, copy))
        qFatal("cannot copy %s", qPrintable(settingsFile));
    QSettings raw(copy, QSettings::IniFormat);
    const QString subkey = QString::fromUtf16(RecentList::Subkey);
    if (!raw.childGroups().contains(subkey))
        return std::nullopt;
    raw.beginGroup(subkey);
    QList<StoredValue> values;
    for (const QString &name : raw.childKeys())
        values.append({name, raw.value(name).toString()});
    return values;
}

class MainFormHarness
{
  public:
    // The window is created as start-up creates it: after the settings it loads from exist.
    MainFormHarness()
        : settings(std::make_unique<TemporarySettings>()), dialogs(std::make_unique<ScriptedDialogs>()),
          form(std::make_unique<TMainForm>())
    {
        form->show();
    }
    ~MainFormHarness()
    {
        form.reset();
        dialogs.reset();
    }

    std::unique_ptr<TemporarySettings> settings;
    std::unique_ptr<ScriptedDialogs> dialogs;
    std::unique_ptr<TMainForm> form;
    QTemporaryDir dir;

    QString path(const QString &name) const { return dir.filePath(name); }

    template <typename T> T *get(const QString &name) const
    {
        T *found = form->findChild<T *>(name);
        if (!found)
            qFatal("no control named %s", qPrintable(name));
        return found;
    }
    QAction *action(const QString &name) const { return get<QAction>(name); }
    QLineEdit *edit(const QString &name) const
    {
        if (name == QLatin1StringView("Transmision"))
            return get<QComboBox>(name)->lineEdit();
        return get<QLineEdit>(name);
    }
    SpinField *spin(const QString &name) const { return get<SpinField>(name); }
    QComboBox *language() const { return get<QComboBox>(QStringLiteral("ComboLang")); }
    QString status() const { return get<QLabel>(QStringLiteral("StatusLinePanel"))->text(); }
    QString hexValue() const { return get<QLabel>(QStringLiteral("HexValue"))->text(); }
    int classIndex() const
    {
        const char *names[] = {"ClasseA", "ClasseB", "ClasseC"};
        for (int i = 0; i < 3; ++i) {
            if (get<QRadioButton>(QString::fromLatin1(names[i]))->isChecked())
                return i;
        }
        return -1;
    }
    // The enabled state of a page's fields; the tab itself always stays selectable.
    bool pageTakesInput(const QString &fieldOnPage) const { return get<QWidget>(fieldOnPage)->isEnabled(); }

    // File > Open with a scripted answer; filterIndex is the file type counted from 0.
    void open(const QString &file, int filterIndex)
    {
        dialogs->openAnswers << ScriptedDialogs::choose(file, filterIndex);
        action(QStringLiteral("FileOpenItem"))->trigger();
    }
    void openViv(const QString &file)
    {
        dialogs->openAnswers << ScriptedDialogs::choose(file);
        action(QStringLiteral("OpenViv1"))->trigger();
    }
    void trigger(const char *name) { action(QString::fromLatin1(name))->trigger(); }

    // Types into a field as the user does: the old text selected and replaced.
    static void type(QWidget *field, const QString &text)
    {
        if (auto *line = qobject_cast<QLineEdit *>(field))
            line->selectAll();
        else if (auto *inner = field->findChild<QLineEdit *>())
            inner->selectAll();
        for (const QChar c : text) {
            if (c.unicode() < 0x80) {
                QTest::keyClick(field, char(c.unicode()));
                continue;
            }
            // A character no key of the test keyboard produces, as an input method delivers it.
            QKeyEvent press(QEvent::KeyPress, Qt::Key_unknown, Qt::NoModifier, QString(c));
            QApplication::sendEvent(field, &press);
            QKeyEvent release(QEvent::KeyRelease, Qt::Key_unknown, Qt::NoModifier, QString(c));
            QApplication::sendEvent(field, &release);
        }
    }
    static void leave(QWidget *field)
    {
        QFocusEvent out(QEvent::FocusOut, Qt::TabFocusReason);
        QApplication::sendEvent(field, &out);
    }

    // Opens the File menu with a click on its title, as the user does; true once it is shown.
    bool clickFileMenu() const
    {
        QMenu *menu = form->fileMenu();
        QMenuBar *bar = form->menuBar();
        QTest::mouseClick(bar, Qt::LeftButton, {}, bar->actionGeometry(menu->menuAction()).center());
        return QTest::qWaitFor([menu] { return menu->isVisible(); }) && QTest::qWaitForWindowExposed(menu);
    }
    // Moves the mouse onto an item of the open File menu, which highlights it.
    void pointAtFileMenuItem(const QString &name) const
    {
        QMenu *menu = form->fileMenu();
        QTest::mouseMove(menu->windowHandle(), menu->actionGeometry(action(name)).center());
    }

    // Every field as a new document or a close leaves it.
    void expectCleared() const
    {
        QCOMPARE(edit(QStringLiteral("Identy"))->text(), QString());
        QCOMPARE(classIndex(), -1);
        QCOMPARE(get<QCheckBox>(QStringLiteral("CopCar"))->isChecked(), false);
        QCOMPARE(spin(QStringLiteral("SerialNumber"))->value(), 1);
        for (const QString &name : RatingFields)
            QCOMPARE(spin(name)->value(), 0);
        for (const QString &name : AllTextFields)
            QCOMPARE(edit(name)->text(), QString());
    }
};

// The rows of a close of the open document: whether it was changed, the answer to the save
// question (-1: no question expected), and whether the document is closed and saved.
inline void CloseRows()
{
    QTest::addColumn<bool>("edit");
    QTest::addColumn<int>("answer");
    QTest::addColumn<bool>("closed");
    QTest::addColumn<bool>("saved");
    QTest::newRow("unchanged asks nothing") << false << -1 << true << false;
    QTest::newRow("changed, Yes") << true << int(SaveAnswer::Yes) << true << true;
    QTest::newRow("changed, No") << true << int(SaveAnswer::No) << true << false;
    QTest::newRow("changed, Cancel") << true << int(SaveAnswer::Cancel) << false << false;
}

// The rows of closing the window over a changed document: the answer to the save question, and
// whether the program ends and the document is saved.
inline void WindowCloseRows()
{
    QTest::addColumn<int>("answer");
    QTest::addColumn<bool>("closes");
    QTest::addColumn<bool>("saved");
    QTest::newRow("Cancel keeps the program running") << int(SaveAnswer::Cancel) << false << false;
    QTest::newRow("Yes saves, then ends") << int(SaveAnswer::Yes) << true << true;
    QTest::newRow("No ends without saving") << int(SaveAnswer::No) << true << false;
}

// Closes whatever modal window a failed test left behind.
inline void CloseLeftoverModals()
{
    for (int tries = 0; tries < 10; ++tries) {
        QWidget *modal = QApplication::activeModalWidget();
        if (!modal)
            return;
        if (auto *dialog = qobject_cast<QDialog *>(modal))
            dialog->reject();
        else
            modal->close();
        QCoreApplication::processEvents();
    }
}

} // namespace velocard::test
