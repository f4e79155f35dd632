// The editor's own start-up, ended by the idle hook; see StartupBench.cpp.

#include "StartupProbe.h"

#include "app/common/Startup.h"

#include <QApplication>

int main(int argc, char *argv[])
{
    QApplication app(argc, argv);
    return velocard::RunEditor(app, [] { ReportMemoryAndExit(); });
}
