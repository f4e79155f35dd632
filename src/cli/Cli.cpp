/*
 * Turns a command line into one run of one command and an exit status. The command table is built
 * once from three lists; dispatch picks a row by the first word, or by the first two for a command
 * of several actions, has the remaining words parsed against that row and calls its function. The
 * status that comes back passes through a last flush of the output, which can replace it with a
 * failure. Help that was asked for goes to the output stream, usage errors to the error stream.
 */
#include "cli/Cli.h"

#include "cli/CliCommon.h"
#include "cli/CliFolder.h"
#include "cli/CliFolderEdits.h"
#include "cli/CliRecord.h"
#include "core/Failure.h"
#include "core/folder/FolderRows.h"
#include "core/io/FileStore.h"

#include <QCoreApplication>
#include <QFile>
#include <QFileDevice>
#include <QLatin1StringView>
#include <QList>
#include <QScopeGuard>
#include <QString>
#include <QTextStream>
#include <algorithm>
#include <exception>
#include <new>
#include <utility>

namespace velocard {

using namespace Qt::Literals::StringLiterals;

namespace {

// Built on the first call and then kept unchanged, so the pointers that CommandsNamed hands out,
// and the one Dispatch runs, stay valid.
const QList<CliCommand> &Commands()
{
    // The actions of one command word stand together, in the order the words first come.
    static const QList<CliCommand> commands = [] {
        QList<CliCommand> all = RecordCommands() + FolderCommands() + FolderEditCommands();
        QStringList words;
        for (const CliCommand &command : std::as_const(all)) {
            if (!words.contains(command.name.section(u' ', 0, 0)))
                words.append(command.name.section(u' ', 0, 0));
        }
        // The sort has to be stable: rows of one word compare equal and keep the order the three
        // lists gave them. "register list", "check", "register import" become "register list",
        // "register import", "check", since words then holds register before check.
        std::stable_sort(all.begin(), all.end(), [&](const CliCommand &a, const CliCommand &b) {
            return words.indexOf(a.name.section(u' ', 0, 0)) < words.indexOf(b.name.section(u' ', 0, 0));
        });
        return all;
    }();
    return commands;
}

// A null word selects every command. An empty word that is not null is compared like another, so
// an empty argument ends in Dispatch as an unknown command and not as a missing one.
QList<const CliCommand *> CommandsNamed(const QString &word)
{
    QList<const CliCommand *> found;
    for (const CliCommand &command : Commands()) {
        if (word.isNull() || command.name.section(u' ', 0, 0) == word)
            found.append(&command);
    }
    return found;
}

// Every option once, each with the commands that take it.
QString OptionsTable()
{
    QList<std::pair<QString, QStringList>> rows;
    for (const CliCommand &command : Commands()) {
        for (const CliOption &option : command.options) {
            const QString shown = option.valueName.isEmpty()
                                      ? u"--"_s + option.name
                                      : u"--%1 %2"_s.arg(option.name, option.valueName);
            // Rows are matched on the text as shown, value name included, so one option name with
            // two different value names would take two rows.
            auto row =
                std::find_if(rows.begin(), rows.end(), [&](const auto &r) { return r.first == shown; });
            if (row == rows.end())
                rows.append({shown, {command.name}});
            else
                row->second.append(command.name);
        }
    }
    rows.append({u"-h, --help"_s, {u"every command: its own help"_s}});
    rows.append({u"--version"_s, {u"the program's version"_s}});
    qsizetype width = 0;
    for (const auto &row : std::as_const(rows))
        width = std::max(width, row.first.size());
    QString text;
    for (const auto &[shown, commands] : std::as_const(rows))
        text += u"  "_s + shown.leftJustified(width + 2) + commands.join(u", "_s) + u'\n';
    return text;
}

QString Help()
{
    // The command and option lists below come from the table, but the paragraphs name commands and
    // options in fixed text and have to be changed by hand with them.
    QString text = u"Usage: velocard-cli COMMAND ...\n\n"_s;
    text +=
        CliWrapped(u"Shows or edits a car record file, or the record of one language inside a car archive "
                   u"(a path ending in .viv); lists and checks folders of cars."_s);
    text += u"\nCommands:\n"_s;
    for (const CliCommand &command : Commands())
        text += u"  "_s + command.name + u' ' + command.synopsis + u'\n';
    text += u"\nOptions, with the commands that take them:\n"_s + OptionsTable() + u'\n';
    text += CliWrapped(
        u"A PATH of list, check, sync, renumber and register import is a record file, an archive or a "
        u"folder, walked recursively. \"velocard-cli COMMAND --help\" describes a command and "
        u"its options."_s);
    text += u'\n' + CliWrapped(u"Keys: "_s + RecordKeys().join(u", "_s) + u'.');
    text +=
        u'\n' + CliWrapped(u"Inside an archive the texts are read-only. The text form of show prints each "
                           u"control character of a text as its code, \u27E8U+000A\u27E9; set refuses such a "
                           u"value (the brackets are no character of the code page), so change such texts "
                           u"through --json."_s);
    text += u'\n' + CliWrapped(u"Exit status: 0 done, 1 a file could not be read or written (or the output "
                               u"could not be written), 2 a usage error or a refused value, 3 check found "
                               u"problems."_s);
    return text;
}

// The help of a command of several actions: each action's usage line and what it does.
QString GroupHelp(const QList<const CliCommand *> &actions)
{
    QString text;
    for (qsizetype i = 0; i < actions.size(); ++i)
        text += (i == 0 ? u"Usage: "_s : u"       "_s) + CliUsageLine(*actions.at(i)) + u'\n';
    for (const CliCommand *action : actions)
        text += u'\n' + CliWrapped(action->name + u": "_s + action->description);
    return text;
}

// Takes the word as typed: "--json=1" is cut to "json". Cutting two characters is right only
// behind two dashes, which is why the dashes are tested as well as the name.
bool IsOptionOfACommand(const QString &argument)
{
    const QString name = argument.section(u'=', 0, 0).mid(2);
    for (const CliCommand &command : Commands()) {
        for (const CliOption &option : command.options) {
            if (argument.startsWith("--"_L1) && option.name == name)
                return true;
        }
    }
    return false;
}

int Dispatch(const QStringList &arguments, CliStreams &streams)
{
    const QList<const CliCommand *> all = CommandsNamed(QString());
    // Past the end of the list value() gives a null string; that is how a missing word is told
    // from an empty one, here and for the action below.
    const QString word = arguments.value(1);
    if (word.isNull())
        return CliUsageError(streams, u"missing command"_s, all);
    if (word == "-h"_L1 || word == "--help"_L1) {
        streams.out << Help();
        return CliSuccess;
    }
    if (word == "-v"_L1 || word == "--version"_L1) {
        streams.out << CliName << ' ' << QCoreApplication::applicationVersion() << '\n';
        return CliSuccess;
    }
    if (word.startsWith(u'-') && word != "-"_L1) {
        if (IsOptionOfACommand(word)) {
            return CliUsageError(streams,
                                 u"%1 is an option of a command; give the command first"_s.arg(
                                     u'\'' + word.section(u'=', 0, 0) + u'\''),
                                 all);
        }
        return CliUsageError(streams, u"unknown option '%1'"_s.arg(word.section(u'=', 0, 0)), all);
    }
    const QList<const CliCommand *> named = CommandsNamed(word);
    if (named.isEmpty())
        return CliUsageError(streams, u"unknown command %1"_s.arg(CliQuoted(ShownText(word))), all);

    // Counts the words before the command's own arguments: the program's name and the command, and
    // a third when an action follows.
    qsizetype consumed = 2;
    const CliCommand *command = named.first();
    // The second test covers a word with a single action: its only row has a two-word name, and
    // the action must still be given.
    if (named.size() > 1 || command->name != word) {
        // A command of several actions: the action is the next word.
        const QString action = arguments.value(2);
        if (action == "-h"_L1 || action == "--help"_L1) {
            streams.out << GroupHelp(named);
            return CliSuccess;
        }
        const auto found = std::find_if(named.begin(), named.end(),
                                        [&](const CliCommand *c) { return c->name == word + u' ' + action; });
        if (found == named.end()) {
            QStringList actions;
            for (const CliCommand *c : named)
                actions.append(c->name.section(u' ', 1));
            // named is not empty here, so there is a last action to take. With list, import and
            // export the choices read "list, import or export".
            const QString last = actions.takeLast();
            const QString choices = actions.isEmpty() ? last : actions.join(u", "_s) + u" or "_s + last;
            const QString message = action.isNull()
                                        ? u"%1: missing %2"_s.arg(word, choices)
                                        : u"%1: unknown action %2"_s.arg(word, CliQuoted(ShownText(action)));
            return CliUsageError(streams, message, named);
        }
        command = *found;
        consumed = 3;
    }
    CliArguments parsed(*command);
    if (const std::optional<int> ended = ParseCommandLine(arguments.mid(consumed), streams, parsed))
        return *ended;
    return command->run(parsed, streams);
}

// A full disk or a closed pipe: a script must not go on with a short file, whatever the command.
int CheckOutput(int status, CliStreams &streams)
{
    // The text stream buffers, so a failed write may show only at this flush; the status means
    // something only after it.
    streams.out.flush();
    if (streams.out.status() == QTextStream::Ok)
        return status;
    // The cast gives null when the output is a string or a device that is no file; the general
    // wording then stands in for the file's own error.
    const QFile *device = qobject_cast<QFile *>(streams.out.device());
    const QString reason =
        device && device->error() != QFileDevice::NoError ? device->errorString() : u"write error"_s;
    CliError(streams, u"cannot write the output: %1"_s.arg(reason));
    return CliFailure;
}

} // namespace

int RunCli(const QStringList &arguments, QTextStream &out, QTextStream &err, QIODevice *input)
{
    CliStreams streams{out, err, input};
    // A file restored from the journal of an interrupted save is named on stderr, with what was done.
    SetRestoredNotice([&streams](const QString &path) {
        CliError(streams, ShownText(FailureLine({path, RestoredCause.toString()})));
    });
    // The notice holds a reference to the local streams, so it must be withdrawn on every way out.
    // The guard is declared after streams and therefore runs before streams goes away, and it
    // still leaves the notice active during the catch block.
    const auto noticeEnds = qScopeGuard([] { SetRestoredNotice({}); });
    try {
        // The output is checked inside the try block, because its flush can run out of memory too.
        return CheckOutput(Dispatch(arguments, streams), streams);
    } catch (const std::bad_alloc &) {
        // What was read did not fit in memory to be converted or printed: the read failed. The rest
        // of the output is dropped, so that its flush cannot run out of memory again.
        out.setStatus(QTextStream::WriteFailed);
        CliPrintFailure(streams, CliReadFailed, Failure{{}, CauseOf(std::current_exception())});
        return CliFailure;
    }
}

} // namespace velocard
