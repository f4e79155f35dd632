#include "Startup.h"

#include "About.h"
#include "Main.h"
#include "Registered.h"
#include "WhenIdle.h"

#include <QApplication>

namespace velocard {

int RunEditor(QApplication &app, const std::function<void()> &whenIdle)
{
    QApplication::setApplicationName(QStringLiteral("Velocard"));
    TMainForm MainForm;
    TAboutForm AboutForm(&MainForm);
    Tcars cars(&MainForm);
    MainForm.setCompanions(&AboutForm, &cars);
    if (whenIdle)
        CallWhenShownAndIdle(MainForm, whenIdle);
    MainForm.showCentred();
    return app.exec();
}

} // namespace velocard
