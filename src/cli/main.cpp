#include "cli/Cli.h"
#include "core/FileStore.h"
#include "core/Version.h"

#include <QCoreApplication>
#include <QFile>
#include <QTextStream>
#include <cstdio>

using namespace Qt::Literals::StringLiterals;

int main(int argc, char **argv)
{
    velocard::IgnoreFileSizeSignal();
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(u"velocard-cli"_s);
    QCoreApplication::setApplicationVersion(velocard::ProjectVersion.toString());

    QTextStream out(stdout);
    QTextStream err(stderr);
    QFile input;
    if (!input.open(stdin, QIODevice::ReadOnly))
        return velocard::RunCli(QCoreApplication::arguments(), out, err, nullptr);
    return velocard::RunCli(QCoreApplication::arguments(), out, err, &input);
}
