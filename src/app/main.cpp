#include "app/common/CommandLine.h"
#include "app/common/DisplayCheck.h"
#include "app/common/Startup.h"

#include <QApplication>
#include <QTextStream>
#include <cstdio>
#include <optional>

#ifdef Q_OS_WIN
#include <fcntl.h>
#include <io.h>
#endif

int main(int argc, char *argv[])
{
    using velocard::EditorCommandLine;
#ifdef Q_OS_WIN
    // Help and version in the same bytes as elsewhere: lines end in LF.
    _setmode(_fileno(stdout), _O_BINARY);
    _setmode(_fileno(stderr), _O_BINARY);
#endif
    QTextStream out(stdout);
    QTextStream err(stderr);

    // Help, version and a refused command line are answered before the window system is reached.
    QStringList given;
    for (int i = 0; i < argc; ++i)
        given << QString::fromLocal8Bit(argv[i]);
    const EditorCommandLine early = velocard::ParseEditorCommandLine(given);
    if (early.outcome != EditorCommandLine::Outcome::Run && !early.unknownOption)
        return velocard::AnswerEditorCommandLine(early, out, err);

    std::optional<velocard::DisplayCheck> displayCheck(std::in_place);
    QApplication app(argc, argv);
    displayCheck.reset();
    const EditorCommandLine line = velocard::ParseEditorCommandLine(QApplication::arguments());
    if (line.outcome != EditorCommandLine::Outcome::Run)
        return velocard::AnswerEditorCommandLine(line, out, err);
    return velocard::RunEditor(app, {}, line);
}
