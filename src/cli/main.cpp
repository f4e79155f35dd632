#include "cli/Cli.h"
#include "core/Version.h"
#include "core/io/FileStore.h"
#include "core/io/PathBytes.h"

#include <QCoreApplication>
#include <QFile>
#include <QIODevice>
#include <QTextStream>
#include <cstdio>

using namespace Qt::Literals::StringLiterals;

int main(int argc, char **argv)
{
    velocard::IgnoreFileSizeSignal();
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(u"velocard-cli"_s);
    QCoreApplication::setApplicationVersion(velocard::ProjectVersion.toString());

    // Paths pass through byte for byte, also those that are no UTF-8.
    QStringList arguments;
#ifdef Q_OS_UNIX
    for (int i = 0; i < argc; ++i)
        arguments.append(velocard::DecodePath(argv[i]));
#else
    arguments = QCoreApplication::arguments();
#endif

    QTextStream out(stdout);
    QTextStream err(stderr);
    QFile input;
    if (!input.open(stdin, QIODevice::ReadOnly))
        return velocard::RunCli(arguments, out, err, nullptr);
    return velocard::RunCli(arguments, out, err, &input);
}
