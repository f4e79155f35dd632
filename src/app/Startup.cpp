#include "app/Startup.h"

#include "app/About.h"
#include "app/Main.h"
#include "app/Registered.h"
#include "app/WhenIdle.h"

#include <QApplication>

namespace velocard {

int RunEditor(QApplication &app, const std::function<void()> &whenIdle)
{
    QApplication::setApplicationName(QStringLiteral("Velocard"));
    // Creating the main window loads the recent-file list into its File menu.
    TMainForm MainForm;
    TAboutForm AboutForm(&MainForm);
    Tcars cars(&MainForm);
    MainForm.setCompanions(&AboutForm, &cars);
    if (whenIdle)
        CallWhenShownAndIdle(MainForm, whenIdle);
    MainForm.showCentred();
    const int exitCode = app.exec();
    // The main window has closed, and its close has handed any open document to the list.
    MainForm.StoreRecentList();
    return exitCode;
}

} // namespace velocard
