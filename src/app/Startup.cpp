#include "Startup.h"

#include "Main.h"
#include "WhenIdle.h"

#include <QApplication>

namespace velocard {

int RunEditor(QApplication &app, const std::function<void()> &whenIdle)
{
    QApplication::setApplicationName(QStringLiteral("Velocard"));
    TMainForm mainForm;
    if (whenIdle)
        CallWhenShownAndIdle(mainForm, whenIdle);
    mainForm.showCentred();
    return app.exec();
}

} // namespace velocard
