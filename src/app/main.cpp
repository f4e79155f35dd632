#include "Main.h"

#include <QApplication>

int main(int argc, char *argv[])
{
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Velocard"));
    velocard::TMainForm mainForm;
    mainForm.showCentred();
    return app.exec();
}
