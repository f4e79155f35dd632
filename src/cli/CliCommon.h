#pragma once

#include "core/Failure.h"
#include "core/settings/Register.h"

#include <QByteArray>
#include <QJsonValue>
#include <QList>
#include <QMap>
#include <QString>
#include <QStringList>
#include <optional>
#include <utility>

class QIODevice;
class QTextStream;

namespace velocard {

inline constexpr int CliSuccess = 0;
inline constexpr int CliFailure = 1;       // a file or its record could not be read or stored
inline constexpr int CliRefused = 2;       // a usage error or a refused edit; nothing was written
inline constexpr int CliProblemsFound = 3; // check found problems

// Where a command writes and reads: results to out, messages to err, "-" from input (may be null).
struct CliStreams
{
    QTextStream &out;
    QTextStream &err;
    QIODevice *input = nullptr;
};

// One option of a command, as "--name" or "--name=VALUE".
struct CliOption
{
    QString name;        // without the dashes
    QString valueName;   // as the help shows the value; empty for an option that takes none
    QString description; // one sentence of the command's help
    QString fallback;    // the value when the option is not given
};

class CliArguments;

// A command: what its usage line and help show, and what runs it once its arguments are parsed.
struct CliCommand
{
    QString name;     // "show", or two words for an action: "register import"
    QString synopsis; // what follows the name on the usage line: "PATH [--lang CODE] [--json]"
    QString description;
    QList<CliOption> options;
    qsizetype minimumArguments = 0;  // arguments after the name that are no option
    qsizetype maximumArguments = -1; // -1: any number
    int (*run)(const CliArguments &arguments, CliStreams &streams) = nullptr;
};

// A command's arguments as parsed: its options and the other arguments after its name.
class CliArguments
{
  public:
    explicit CliArguments(const CliCommand &command) : m_command(&command) {}

    const CliCommand &command() const { return *m_command; }
    bool isSet(const QString &option) const { return m_values.contains(option); }
    // The last value given, or the option's fallback.
    QString value(const QString &option) const;
    const QStringList &positional() const { return m_positional; }

  private:
    friend std::optional<int> ParseCommandLine(const QStringList &, CliStreams &, CliArguments &);

    const CliCommand *m_command;
    QMap<QString, QString> m_values;
    QStringList m_positional;
};

// The program's name at the start of every message line.
extern const QString CliName;

// Parses the arguments that follow the command's name into parsed. A status when the command ends
// here: its help printed (CliSuccess) or a usage error (CliRefused). "--" ends the options, "-" alone
// is an argument, and a word with one dash is one unknown option, never a set of letters.
std::optional<int> ParseCommandLine(const QStringList &arguments, CliStreams &streams, CliArguments &parsed);

// "velocard-cli show PATH [--lang CODE] [--json]".
QString CliUsageLine(const CliCommand &command);
// A command's help: its usage line, what it does, its options with -h, --help.
QString CliHelp(const CliCommand &command);
// text in lines of at most 80 characters, each after indent spaces.
QString CliWrapped(const QString &text, qsizetype indent = 0);
// A usage error: the message, then the usage lines of the commands concerned. Returns CliRefused.
int CliUsageError(CliStreams &streams, const QString &message, const QList<const CliCommand *> &commands);
int CliUsageError(CliStreams &streams, const QString &message, const CliCommand &command);
// An error of one line that is no usage error (the input of --json, say).
void CliError(CliStreams &streams, const QString &message);

// The language an option names (its index in LanguageCodes), or nothing after a usage error that
// names the option and the codes it takes.
std::optional<int> CliLanguage(const CliArguments &arguments, const QString &option, CliStreams &streams);

// The first line of a command's message about a file it could not read, or could not write.
extern const QString CliReadFailed;
extern const QString CliWriteFailed;
// That line, then "path: cause" on the next, both as a terminal may show them.
void CliPrintFailure(CliStreams &streams, const QString &message, const Failure &failure);
void CliPrintFailures(CliStreams &streams, const QString &message, const Failures &failures);

// "1 car", "2 cars": a count with its noun in the number that agrees.
QString CliCount(qsizetype count, const QString &one, const QString &many);

// The register as the editor shows it, or nothing when it cannot be read (the error is printed).
std::optional<RegisterView> CliReadRegister(CliStreams &streams);

// A text in double quotes, as the messages name a value.
QString CliQuoted(const QString &text);

// A JSON value as text, strings escaped.
QByteArray JsonText(const QJsonValue &value);

// JSON whose members keep the order they were added in (QJsonObject would sort them), printed with
// four spaces a level.
class OrderedJson
{
  public:
    static OrderedJson array() { return OrderedJson(Array); }
    static OrderedJson object() { return OrderedJson(Object); }
    static OrderedJson array(const QStringList &texts);

    OrderedJson(const QJsonValue &value) : m_value(value) {}
    OrderedJson(const QString &text) : m_value(text) {}
    OrderedJson(int number) : m_value(number) {}

    OrderedJson &add(const QString &name, const OrderedJson &member);
    OrderedJson &append(const OrderedJson &item);

    // The text at a nesting level: members at four spaces more, the closing bracket at the level's.
    QByteArray text(int level = 0) const;

  private:
    enum Kind
    {
        Value,
        Array,
        Object
    };
    explicit OrderedJson(Kind kind) : m_kind(kind) {}

    Kind m_kind = Value;
    QJsonValue m_value;
    QList<std::pair<QString, OrderedJson>> m_members; // names are empty in an array
};

} // namespace velocard
