#include "app/common/Startup.h"

#include "app/about/About.h"
#include "app/common/ErrorReport.h"
#include "app/common/WhenIdle.h"
#include "app/common/WindowIcon.h"
#include "app/main/Main.h"
#include "app/register/Registered.h"
#include "core/Version.h"
#include "core/io/FileStore.h"

#include <QApplication>
#include <QGuiApplication>
#include <QTimer>

namespace velocard {

int RunEditor(QApplication &app, const std::function<void()> &whenIdle, const EditorCommandLine &commandLine)
{
    // A save past the file-size limit fails with the store's message instead of ending the
    // program and losing the edits.
    IgnoreFileSizeSignal();
    QApplication::setApplicationName(QStringLiteral("Velocard"));
    // The desktop entry's name lets a Wayland desktop find the program's icon and menu entry.
    QGuiApplication::setDesktopFileName(ApplicationId.toString());
    QApplication::setWindowIcon(WindowIcon());
    // Creating the main window loads the recent-file list into its File menu.
    TMainForm MainForm(nullptr, TMainForm::TextPages::BuiltWhenFirstNeeded);
    // Their contents are made when they are first shown: the first frame needs neither.
    TAboutForm AboutForm(&MainForm, TAboutForm::Contents::BuiltWhenShown);
    Tcars cars(&MainForm, Tcars::Contents::BuiltWhenShown);
    MainForm.setCompanions(&AboutForm, &cars);
    if (whenIdle)
        CallWhenShownAndIdle(MainForm, whenIdle);
    MainForm.showCentred();
    if (!commandLine.file.isEmpty()) {
        QTimer::singleShot(0, &MainForm, [&MainForm, &commandLine] {
            RunGuarded(&MainForm, [&] { MainForm.openFile(commandLine.file, commandLine.language); });
        });
    }
    const int exitCode = app.exec();
    // The main window has closed, and its close has handed any open document to the list.
    MainForm.storeRecentList();
    return exitCode;
}

} // namespace velocard
