#include "cli/Cli.h"
#include "core/Version.h"
#include "core/io/FileStore.h"
#include "core/io/PathBytes.h"

#include <QCoreApplication>
#include <QFile>
#include <QIODevice>
#include <QTextStream>
#include <cstdio>

#ifdef Q_OS_WIN
#include <fcntl.h>
#include <io.h>
#endif

using namespace Qt::Literals::StringLiterals;

int main(int argc, char **argv)
{
    velocard::IgnoreFileSizeSignal();
#ifdef Q_OS_WIN
    // The same bytes as elsewhere: no CR before each LF written, none taken away from what is read.
    _setmode(_fileno(stdout), _O_BINARY);
    _setmode(_fileno(stderr), _O_BINARY);
    _setmode(_fileno(stdin), _O_BINARY);
#endif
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
