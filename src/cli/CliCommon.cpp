/*
 * Holds what the commands share: parsing of words against a command's option table, help and
 * message texts, and a JSON printer that keeps the order of members. Parsing fills a CliArguments
 * made for one command, and a later lookup falls back on that same command's table. Parser, usage
 * line and help read one CliCommand, so an option entered there is both accepted and shown.
 * Messages go to the error stream behind the program's name, and callers pass on the returned
 * status or turn an empty result into one.
 */
#include "cli/CliCommon.h"

#include "core/Language.h"
#include "core/folder/FolderRows.h"
#include "core/settings/SettingsStore.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QLatin1StringView>
#include <QTextStream>
#include <algorithm>

namespace velocard {

using namespace Qt::Literals::StringLiterals;

const QString CliName = u"velocard-cli"_s;
const QString CliReadFailed = u"Error while reading file contents."_s;
const QString CliWriteFailed = u"Error while writing file contents."_s;

namespace {

constexpr qsizetype HelpWidth = 80;

// Returns null for a name the command does not have. The pointer leads into command.options and is
// valid only as long as the command is.
const CliOption *FindOption(const CliCommand &command, const QString &name)
{
    for (const CliOption &option : command.options) {
        if (option.name == name)
            return &option;
    }
    return nullptr;
}

QString Quoted(const QString &option)
{
    return u'\'' + option + u'\'';
}

// What the usage line calls the first argument, "PATH" for "PATH... [--dry-run]".
QString FirstArgumentName(const CliCommand &command)
{
    // Asked for when arguments are missing, so a command that requires some must begin its
    // synopsis with the argument and not with an option.
    QString name = command.synopsis.section(u' ', 0, 0);
    while (name.endsWith(u'.'))
        name.chop(1);
    return name.isEmpty() ? u"argument"_s : name;
}

// text broken into lines of at most HelpWidth, each after indent; a word longer than a line
// stands alone.
QString Wrapped(const QString &text, qsizetype indent)
{
    QString result;
    QString line(indent, u' ');
    qsizetype lineStart = line.size();
    for (const QString &word : text.split(u' ', Qt::SkipEmptyParts)) {
        // The first test asks whether the line holds a word yet; without it an overlong word would
        // push out a blank line before itself. The 1 is the joining space: after 75 characters a
        // word of 4 still fits, a word of 5 starts a new line.
        if (line.size() > lineStart && line.size() + 1 + word.size() > HelpWidth) {
            result += line + u'\n';
            line = QString(indent, u' ');
            lineStart = indent;
        }
        if (line.size() > lineStart)
            line += u' ';
        line += word;
    }
    return result + line + u'\n';
}

QString OptionShown(const CliOption &option)
{
    return option.valueName.isEmpty() ? u"--"_s + option.name
                                      : u"--%1 %2"_s.arg(option.name, option.valueName);
}

} // namespace

// An option without a value is stored with a null string, so only isSet tells whether it was
// given. A name the command does not know gives a null string too.
QString CliArguments::value(const QString &option) const
{
    if (const auto it = m_values.constFind(option); it != m_values.constEnd())
        return *it;
    const CliOption *known = FindOption(*m_command, option);
    return known ? known->fallback : QString();
}

std::optional<int> ParseCommandLine(const QStringList &arguments, CliStreams &streams, CliArguments &parsed)
{
    const CliCommand &command = parsed.command();
    bool help = false;
    bool optionsEnded = false;
    for (qsizetype i = 0; i < arguments.size(); ++i) {
        const QString &argument = arguments.at(i);
        // After "--" even "--json" is a plain argument. Before it a word such as "-5" is taken as
        // an option and refused.
        if (optionsEnded || argument == "-"_L1 || !argument.startsWith(u'-')) {
            parsed.m_positional.append(argument);
            continue;
        }
        if (argument == "--"_L1) {
            optionsEnded = true;
            continue;
        }
        // Only noted here: the remaining words are still checked, so an unknown option wins over
        // help. Help is answered before the arguments are counted, so it needs no PATH.
        if (argument == "-h"_L1 || argument == "--help"_L1) {
            help = true;
            continue;
        }
        // Only the first equals sign splits, so "--list=a=b" gives list the value "a=b".
        const qsizetype equals = argument.indexOf(u'=');
        const QString given = equals < 0 ? argument : argument.left(equals);
        const CliOption *option = given.startsWith("--"_L1) ? FindOption(command, given.mid(2)) : nullptr;
        if (!option)
            return CliUsageError(streams, u"unknown option %1"_s.arg(Quoted(given)), command);
        if (option->valueName.isEmpty()) {
            if (equals >= 0)
                return CliUsageError(streams, u"option %1 takes no value"_s.arg(Quoted(given)), command);
            parsed.m_values.insert(option->name, QString());
        } else if (equals >= 0) {
            parsed.m_values.insert(option->name, argument.mid(equals + 1));
        } else if (i + 1 < arguments.size()) {
            // The next word is the value whatever it looks like: "--from --dry-run" sets from to
            // "--dry-run". Stepping i keeps that word from being read again as an option.
            parsed.m_values.insert(option->name, arguments.at(++i));
        } else {
            return CliUsageError(
                streams, u"option %1 needs a value: %2"_s.arg(Quoted(given), option->valueName), command);
        }
    }
    if (help) {
        streams.out << CliHelp(command);
        return CliSuccess;
    }
    const qsizetype count = parsed.m_positional.size();
    if (count < command.minimumArguments)
        return CliUsageError(streams, u"%1: missing %2"_s.arg(command.name, FirstArgumentName(command)),
                             command);
    // A negative maximum means no limit. Otherwise the index maximumArguments is that of the first
    // surplus argument: with a maximum of 0 it is the first one given.
    if (command.maximumArguments >= 0 && count > command.maximumArguments) {
        return CliUsageError(streams,
                             u"%1: unexpected argument %2"_s.arg(
                                 command.name, CliQuoted(parsed.m_positional.at(command.maximumArguments))),
                             command);
    }
    return std::nullopt;
}

QString CliWrapped(const QString &text, qsizetype indent)
{
    return Wrapped(text, indent);
}

QString CliUsageLine(const CliCommand &command)
{
    // Trimming removes the space left behind by an empty synopsis.
    return u"%1 %2 %3"_s.arg(CliName, command.name, command.synopsis).trimmed();
}

QString CliHelp(const CliCommand &command)
{
    QString text = u"Usage: "_s + CliUsageLine(command) + u"\n\n"_s + Wrapped(command.description, 0);
    QList<std::pair<QString, QString>> rows;
    for (const CliOption &option : command.options) {
        QString description = option.description;
        if (!option.fallback.isEmpty())
            description += u" Default: %1."_s.arg(option.fallback);
        rows.append({OptionShown(option), description});
    }
    rows.append({u"-h, --help"_s, u"Show this help."_s});
    qsizetype width = 0;
    for (const auto &[shown, description] : std::as_const(rows))
        width = std::max(width, shown.size());
    text += u"\nOptions:\n"_s;
    for (const auto &[shown, description] : std::as_const(rows)) {
        const QString start = u"  "_s + shown.leftJustified(width + 2);
        // The description is wrapped behind blanks as wide as the option column, then the first
        // line's blanks are replaced by the option's text of the same length. With "-h, --help" as
        // the longest entry that is 2 + 10 + 2 = 14 characters.
        text += Wrapped(description, start.size()).replace(0, start.size(), start);
    }
    return text;
}

int CliUsageError(CliStreams &streams, const QString &message, const QList<const CliCommand *> &commands)
{
    CliError(streams, message);
    for (qsizetype i = 0; i < commands.size(); ++i)
        streams.err << (i == 0 ? "Usage: "_L1 : "       "_L1) << CliUsageLine(*commands.at(i)) << '\n';
    return CliRefused;
}

int CliUsageError(CliStreams &streams, const QString &message, const CliCommand &command)
{
    return CliUsageError(streams, message, QList<const CliCommand *>{&command});
}

void CliError(CliStreams &streams, const QString &message)
{
    streams.err << CliName << ": "_L1 << message << '\n';
}

std::optional<int> CliLanguage(const CliArguments &arguments, const QString &option, CliStreams &streams)
{
    const QString code = arguments.value(option);
    const int index = LanguageIndex(code);
    if (index >= 0)
        return index;
    QStringList codes;
    for (const QLatin1StringView known : LanguageCodes)
        codes.append(known);
    // The returned status is dropped, so the caller has to return CliRefused itself when it
    // receives nothing.
    CliUsageError(
        streams,
        u"--%1: unknown language %2; expected one of %3"_s.arg(option, CliQuoted(code), codes.join(u", "_s)),
        arguments.command());
    return std::nullopt;
}

void CliPrintFailure(CliStreams &streams, const QString &message, const Failure &failure)
{
    CliError(streams, message);
    CliError(streams, ShownText(FailureLine(failure)));
}

void CliPrintFailures(CliStreams &streams, const QString &message, const Failures &failures)
{
    for (const Failure &failure : failures)
        CliPrintFailure(streams, message, failure);
}

QString CliCount(qsizetype count, const QString &one, const QString &many)
{
    return u"%1 %2"_s.arg(count).arg(count == 1 ? one : many);
}

QString CliQuoted(const QString &text)
{
    return u'"' + text + u'"';
}

QByteArray JsonText(const QJsonValue &value)
{
    // QJsonDocument holds only arrays and objects; the brackets around the one element are cut off.
    const QByteArray array = QJsonDocument(QJsonArray{value}).toJson(QJsonDocument::Compact);
    return array.mid(1, array.size() - 2);
}

OrderedJson OrderedJson::array(const QStringList &texts)
{
    OrderedJson list = array();
    for (const QString &text : texts)
        list.append(text);
    return list;
}

OrderedJson &OrderedJson::add(const QString &name, const OrderedJson &member)
{
    m_members.append({name, member});
    return *this;
}

OrderedJson &OrderedJson::append(const OrderedJson &item)
{
    m_members.append({QString(), item});
    return *this;
}

// The first line is not indented, because the caller has already written the indent or the
// member's name before it. An object inside a top-level array is printed at level 1: its members
// stand at 8 spaces and its closing brace at 4.
QByteArray OrderedJson::text(int level) const
{
    if (m_kind == Value)
        return JsonText(m_value);
    if (m_members.isEmpty())
        return m_kind == Array ? "[]" : "{}";
    const QByteArray inner(4 * (level + 1), ' ');
    QByteArray out = m_kind == Array ? "[\n" : "{\n";
    for (qsizetype i = 0; i < m_members.size(); ++i) {
        out += inner;
        if (m_kind == Object)
            out += JsonText(m_members.at(i).first) + ": ";
        out += m_members.at(i).second.text(level + 1);
        out += i + 1 < m_members.size() ? ",\n" : "\n";
    }
    return out + QByteArray(4 * level, ' ') + (m_kind == Array ? "]" : "}");
}

std::optional<RegisterView> CliReadRegister(CliStreams &streams)
{
    std::optional<RegisterView> view;
    const std::optional<Failure> failure = Attempt(u"register"_s, Failure::Step::Read, [&] {
        SettingsStore settings;
        const SettingsRegisterStore store(settings);
        // The view is set by the callback's last step, so a failure before it leaves the result
        // empty.
        view = ReadRegisterView(store);
    });
    if (failure)
        CliPrintFailure(streams, CliReadFailed, *failure);
    return view;
}

} // namespace velocard
