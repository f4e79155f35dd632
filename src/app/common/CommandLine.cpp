/*
 * Turns the editor's argument list into a plain result and writes the text answer for results that
 * need one. Parsing neither prints nor exits; it returns an outcome with a file and language, or
 * an error text. The answering step sends help and version to one stream with status 0, and a
 * refusal to the other with status 2. Both steps build their own parser from the same definition,
 * so the help text matches the options accepted.
 */
#include "app/common/CommandLine.h"

#include "core/Language.h"
#include "core/Version.h"

#include <QCommandLineOption>
#include <QCommandLineParser>
#include <QLatin1StringView>
#include <QTextStream>
#include <QtGlobal>

namespace velocard {

using namespace Qt::Literals::StringLiterals;

namespace {

// Member order matters: `version` is initialised by calling into `parser`, so `parser` must be
// declared before it.
struct Parser
{
    QCommandLineParser parser;
    // Not the parser's own help option: its --help-all would need the window system's options.
    QCommandLineOption help{{u"h"_s, u"help"_s}, u"Displays help on commandline options."_s};
    QCommandLineOption version = parser.addVersionOption();
    QCommandLineOption language{u"lang"_s,
                                u"The language whose record FILE opens when it is an archive: "_s + codes() +
                                    u" (default eng)."_s,
                                u"CODE"_s, u"eng"_s};

    Parser()
    {
        parser.setApplicationDescription(
            u"Edits a car record file, or the record of one language inside a car archive (.viv)."_s);
        parser.addOption(help);
        parser.addOption(language);
        // The brackets only shape the usage text; the parser does not limit the number of files,
        // so the caller counts them.
        parser.addPositionalArgument(
            u"FILE"_s,
            u"A record file (.eng, .ger, .fre, .swe, .ita, .spa, .bri), opened as its "
            u"extension's type, or a car archive (.viv)."_s,
            u"[FILE]"_s);
    }

    static QString codes()
    {
        QStringList list;
        for (const QLatin1StringView code : LanguageCodes)
            list.append(code);
        return list.join(u", "_s);
    }
};

const QString Usage = u"Usage: velocard [--lang CODE] [FILE]"_s;

} // namespace

EditorCommandLine ParseEditorCommandLine(const QStringList &arguments)
{
    Parser p;
    EditorCommandLine line;
    // `parse` reports failure through its return value, whereas `process` would print and end the
    // program itself.
    const bool parsed = p.parser.parse(arguments);
    // Help and version win over anything else given with them.
    if (p.parser.isSet(p.help)) {
        line.outcome = EditorCommandLine::Outcome::Help;
        return line;
    }
    if (p.parser.isSet(p.version)) {
        line.outcome = EditorCommandLine::Outcome::Version;
        return line;
    }
    // From here each early return is a refusal; only passing every check changes the outcome to
    // Run.
    line.outcome = EditorCommandLine::Outcome::Refused;
    if (!parsed) {
        line.error = p.parser.errorText();
        // Tells an unknown option name from other failures: `--lang` without a value fails too,
        // but leaves this false.
        line.unknownOption = !p.parser.unknownOptionNames().isEmpty();
        return line;
    }
    // Without `--lang` this yields the option's default, `eng`.
    const QString code = p.parser.value(p.language);
    line.language = LanguageIndex(code);
    if (line.language < 0) {
        line.error = u"Unknown language \"%1\"; expected one of %2"_s.arg(code, Parser::codes());
        return line;
    }
    const QStringList files = p.parser.positionalArguments();
    if (files.size() > 1) {
        line.error = u"One file at most"_s;
        return line;
    }
    line.outcome = EditorCommandLine::Outcome::Run;
    // With no file given, `value(0)` returns an empty string instead of reading out of range.
    line.file = files.value(0);
    return line;
}

int AnswerEditorCommandLine(const EditorCommandLine &line, QTextStream &out, QTextStream &err)
{
    switch (line.outcome) {
    case EditorCommandLine::Outcome::Help: {
        Parser p;
        QString text = p.parser.helpText();
        // The parser names the program by the path it was started with.
        const qsizetype options = text.indexOf(u" [options]"_s);
        // Replaces everything before " [options]": "Usage: /opt/velocard [options] [FILE]" becomes
        // "Usage: velocard [options] [FILE]". If either marker is missing, as in translated text,
        // the help stays as it is.
        if (text.startsWith(u"Usage: "_s) && options > 0)
            text.replace(0, options, u"Usage: velocard"_s);
        out << text;
        out.flush();
        return 0;
    }
    case EditorCommandLine::Outcome::Version:
        out << "velocard " << ProjectVersion.toString() << '\n';
        out.flush();
        return 0;
    case EditorCommandLine::Outcome::Refused:
    case EditorCommandLine::Outcome::Run:
        break;
    }
    err << line.error << '\n' << Usage << '\n' << "Run \"velocard --help\" for more.\n";
    err.flush();
    return 2;
}

} // namespace velocard
