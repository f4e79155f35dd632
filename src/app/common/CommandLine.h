#pragma once

#include <QString>
#include <QStringList>

class QTextStream;

namespace velocard {

// The editor's command line: velocard [--lang CODE] [FILE].
struct EditorCommandLine
{
    enum class Outcome
    {
        Run,     // start the editor, with FILE when one was given
        Help,    // print the help and end
        Version, // print the version and end
        Refused  // print why and the usage, and end
    };
    Outcome outcome = Outcome::Run;
    QString file;
    int language = 0; // the selector's index for an archive: CODE, or "eng"
    QString error;    // why it was refused
    // An option the parser does not know: it may be one of the window system's (-platform,
    // -display, ...), which only the application object takes out.
    bool unknownOption = false;
};

EditorCommandLine ParseEditorCommandLine(const QStringList &arguments);

// Prints what a command line that ends without a window asks for (help, version, or the reason
// it was refused and the usage) and returns the exit status: 0, or 2 for a refused one.
int AnswerEditorCommandLine(const EditorCommandLine &line, QTextStream &out, QTextStream &err);

} // namespace velocard
