// The baseline of the start-up benchmark: a bare main window with a menu bar and a page control
// of five pages, shown and ended by the same idle hook as the editor's probe.

#include "StartupProbe.h"

#include "app/common/WhenIdle.h"

#include <QApplication>
#include <QMainWindow>
#include <QMenu>
#include <QMenuBar>
#include <QTabWidget>

int main(int argc, char *argv[])
{
    QApplication app(argc, argv);
    QMainWindow window;
    QMenu *file = window.menuBar()->addMenu(QStringLiteral("&File"));
    file->addAction(QStringLiteral("&Open..."));
    file->addAction(QStringLiteral("E&xit"));
    auto *pages = new QTabWidget(&window);
    for (int i = 1; i <= 5; ++i)
        pages->addTab(new QWidget(pages), QStringLiteral("Page %1").arg(i));
    window.setCentralWidget(pages);
    velocard::CallWhenShownAndIdle(window, [] { ReportMemoryAndExit(); });
    window.show();
    return app.exec();
}
