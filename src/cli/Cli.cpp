#include "cli/Cli.h"

#include "cli/CliFolder.h"

#include "core/CodePage.h"
#include "core/Language.h"
#include "core/Paths.h"
#include "core/archive/Archive.h"
#include "core/io/FileStore.h"
#include "core/record/CarRecord.h"
#include "core/record/RecordFile.h"

#include <QChar>
#include <QCommandLineOption>
#include <QCommandLineParser>
#include <QCoreApplication>
#include <QFile>
#include <QFileDevice>
#include <QFileInfo>
#include <QIODevice>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonParseError>
#include <QJsonValue>
#include <QLatin1StringView>
#include <QTextStream>
#include <QtGlobal>
#include <algorithm>
#include <cmath>
#include <vector>

namespace velocard {

using namespace Qt::Literals::StringLiterals;

const QString CliReadFailed = u"Error while reading file contents."_s;
const QString CliWriteFailed = u"Error while writing file contents."_s;

QString CliQuoted(const QString &text)
{
    return u'"' + text + u'"';
}

namespace {

// Far above any record's JSON; an input without end (a device, say) stops here.
constexpr qint64 JsonInputLimit = qint64(16) << 20;

// One checked change of one field, ready to be stored.
struct FieldEdit
{
    int key = 0;
    int number = 0;   // Classe index (-1 none), CopCar 0/1, serial number or rating
    QByteArray bytes; // Identy or a text, in the code page
};
using Edits = std::vector<FieldEdit>;

struct Range
{
    int minimum;
    int maximum;
};

bool IsNumberKey(int key)
{
    return key >= SerialKey && key < FirstTextKey;
}

Range RangeOf(int key)
{
    return key == SerialKey ? Range{SerialMinimum, SerialMaximum} : Range{RatingMinimum, RatingMaximum};
}

QString Refusal(const QString &key, const QString &reason)
{
    return key + ": "_L1 + reason;
}

QByteArray JsonFragment(const QJsonValue &value)
{
    // QJsonDocument holds only arrays and objects; the brackets around the one element are cut off.
    const QByteArray array = QJsonDocument(QJsonArray{value}).toJson(QJsonDocument::Compact);
    return array.mid(1, array.size() - 2);
}

std::optional<QString> FindKey(const QString &name, bool archive, int &key)
{
    key = int(RecordKeys().indexOf(name));
    if (key < 0)
        return u"Unknown key %1"_s.arg(CliQuoted(name));
    if (archive && key >= FirstTextKey)
        return Refusal(name, u"the texts of a record inside an archive are read-only"_s);
    return std::nullopt;
}

std::optional<QString> CheckRange(const QString &name, int key, double value, const QString &shown)
{
    const Range range = RangeOf(key);
    if (value < range.minimum || value > range.maximum)
        return Refusal(name, u"%1 is outside %2..%3"_s.arg(shown).arg(range.minimum).arg(range.maximum));
    return std::nullopt;
}

std::optional<QString> EncodeValue(const QString &name, int key, const QString &value, FieldEdit &edit)
{
    qsizetype bad = 0;
    const std::optional<QByteArray> bytes = EncodeText(value, &bad);
    if (!bytes) {
        const QChar c = value.at(bad);
        const QString code = QString::number(c.unicode(), 16).toUpper().rightJustified(4, u'0');
        const QString shown = c.isSurrogate() || c.isNull() ? QString() : CliQuoted(QString(c)) + u' ';
        return Refusal(name, u"the character %1(U+%2) cannot be held by the code page"_s.arg(shown, code));
    }
    if (key == IdentyKey && bytes->size() > IdentyMaximumLength)
        return Refusal(name,
                       u"%1 is longer than %2 characters"_s.arg(CliQuoted(value)).arg(IdentyMaximumLength));
    edit.bytes = *bytes;
    return std::nullopt;
}

std::optional<QString> EditFromText(const QString &name, int key, const QString &value, FieldEdit &edit)
{
    edit.key = key;
    if (key == ClasseKey) {
        static const QStringList classes = {u"A"_s, u"B"_s, u"C"_s};
        if (value == "none"_L1) {
            edit.number = -1;
            return std::nullopt;
        }
        edit.number = int(classes.indexOf(value));
        if (edit.number < 0)
            return Refusal(name, u"%1 is not A, B, C or none"_s.arg(CliQuoted(value)));
        return std::nullopt;
    }
    if (key == CopCarKey) {
        if (value == "yes"_L1 || value == "true"_L1 || value == "1"_L1)
            edit.number = 1;
        else if (value == "no"_L1 || value == "false"_L1 || value == "0"_L1)
            edit.number = 0;
        else
            return Refusal(name, u"%1 is not yes, no, true, false, 1 or 0"_s.arg(CliQuoted(value)));
        return std::nullopt;
    }
    if (IsNumberKey(key)) {
        // Digits with an optional sign; toLongLong alone would also take surrounding blanks.
        const qsizetype start = value.startsWith(u'-') || value.startsWith(u'+') ? 1 : 0;
        bool digits = value.size() > start;
        for (qsizetype i = start; i < value.size() && digits; ++i)
            digits = value.at(i) >= u'0' && value.at(i) <= u'9';
        if (!digits)
            return Refusal(name, u"%1 is not a whole number"_s.arg(CliQuoted(value)));
        bool ok = false;
        const qlonglong number = value.toLongLong(&ok, 10);
        const Range range = RangeOf(key);
        if (!ok || number < range.minimum || number > range.maximum)
            return Refusal(name, u"%1 is outside %2..%3"_s.arg(value).arg(range.minimum).arg(range.maximum));
        edit.number = int(number);
        return std::nullopt;
    }
    return EncodeValue(name, key, value, edit);
}

std::optional<QString> EditFromJson(const QString &name, int key, const QJsonValue &value, FieldEdit &edit)
{
    edit.key = key;
    if (key == ClasseKey) {
        if (value.isNull()) {
            edit.number = -1;
            return std::nullopt;
        }
        if (!value.isString())
            return Refusal(name, u"expected \"A\", \"B\", \"C\", \"none\" or null, not %1"_s.arg(
                                     QString::fromUtf8(JsonFragment(value))));
        return EditFromText(name, key, value.toString(), edit);
    }
    if (key == CopCarKey) {
        if (!value.isBool())
            return Refusal(name,
                           u"expected true or false, not %1"_s.arg(QString::fromUtf8(JsonFragment(value))));
        edit.number = value.toBool() ? 1 : 0;
        return std::nullopt;
    }
    if (IsNumberKey(key)) {
        const QString shown = QString::fromUtf8(JsonFragment(value));
        if (!value.isDouble())
            return Refusal(name, u"expected a whole number, not %1"_s.arg(shown));
        const double number = value.toDouble();
        if (!std::isfinite(number) || number != std::trunc(number))
            return Refusal(name, u"%1 is not a whole number"_s.arg(shown));
        if (const std::optional<QString> error = CheckRange(name, key, number, shown))
            return error;
        edit.number = int(number);
        return std::nullopt;
    }
    if (!value.isString())
        return Refusal(name, u"expected a string, not %1"_s.arg(QString::fromUtf8(JsonFragment(value))));
    return EncodeValue(name, key, value.toString(), edit);
}

std::optional<QString> ParseAssignment(const QString &assignment, bool archive, Edits &edits)
{
    const qsizetype equals = assignment.indexOf(u'=');
    if (equals < 0)
        return u"%1 is not KEY=VALUE"_s.arg(CliQuoted(assignment));
    const QString name = assignment.left(equals);
    FieldEdit edit;
    if (const std::optional<QString> error = FindKey(name, archive, edit.key))
        return error;
    if (const std::optional<QString> error = EditFromText(name, edit.key, assignment.mid(equals + 1), edit))
        return error;
    edits.push_back(edit);
    return std::nullopt;
}

std::optional<QString> ParseJsonEdits(const QByteArray &json, bool archive, Edits &edits)
{
    QJsonParseError parseError;
    const QJsonDocument document = QJsonDocument::fromJson(json, &parseError);
    if (parseError.error != QJsonParseError::NoError)
        return u"JSON input: %1 at offset %2"_s.arg(parseError.errorString()).arg(parseError.offset);
    if (!document.isObject())
        return u"JSON input: expected an object"_s;
    const QJsonObject object = document.object();
    for (auto it = object.begin(); it != object.end(); ++it) {
        FieldEdit edit;
        if (const std::optional<QString> error = FindKey(it.key(), archive, edit.key))
            return error;
        if (const std::optional<QString> error = EditFromJson(it.key(), edit.key, it.value(), edit))
            return error;
        edits.push_back(edit);
    }
    return std::nullopt;
}

void ApplyEdits(const Edits &edits, CarRecord &record)
{
    for (const FieldEdit &edit : edits) {
        if (edit.key == IdentyKey)
            record.setIdenty(edit.bytes);
        else if (edit.key == ClasseKey)
            record.setClasse(edit.number);
        else if (edit.key == CopCarKey)
            record.setCopCar(edit.number != 0);
        else if (edit.key == SerialKey)
            record.setSerialNumber(edit.number);
        else if (edit.key < FirstTextKey)
            record.setRating(Rating(edit.key - FirstRatingKey), edit.number);
        else
            record.setText(edit.key - FirstTextKey, edit.bytes);
    }
}

bool ReadDocument(const QString &path, const QString &language, CarRecord &record)
{
    if (IsArchivePath(path))
        return LoadViv(path, language, record);
    return !LoadRecordFile(path, record);
}

// Reads the record, applies the edits and stores it, all on one read under the file's lock.
std::optional<Failure> EditRecord(const QString &path, const QString &language, const Edits &edits)
{
    const auto change = [&](CarRecord &record) { ApplyEdits(edits, record); };
    if (IsArchivePath(path))
        return UpdateViv(path, language, change);
    return UpdateRecordFile(path, change);
}

// Reads at most limit bytes; nullopt when the input holds more or cannot be read.
std::optional<QByteArray> ReadLimited(QIODevice &input, qint64 limit)
{
    QByteArray bytes;
    for (;;) {
        const QByteArray chunk = input.read(std::min<qint64>(limit + 1 - bytes.size(), 1 << 20));
        if (chunk.isEmpty())
            break;
        bytes += chunk;
        if (bytes.size() > limit)
            return std::nullopt;
    }
    return bytes;
}

QString Description()
{
    QString text = u"Shows or edits a car record file, or the record of one language inside a car archive "
                   u"(a path ending in .viv).\n\n"
                   u"Commands:\n"
                   u"  show PATH [--lang CODE] [--json]\n"
                   u"  set  PATH [--lang CODE] [--json FILE|-] [KEY=VALUE ...]\n"
                   u"  list     PATH... [--lang CODE] [--json | --csv]\n"
                   u"  check    PATH... [--json] [--no-register]\n"
                   u"  sync     PATH... --from CODE [--dry-run]\n"
                   u"  register list [--json]\n"
                   u"  register import PATH... [--dry-run]\n\n"
                   u"A PATH of list, check, sync and register import is a record file, an archive or a "
                   u"folder, walked recursively.\n\n"
                   u"Keys: "_s;
    text += RecordKeys().join(u", "_s);
    text +=
        u"\nInside an archive the texts are read-only. The text form of show prints each control "
        u"character of a text as its code, \u27E8U+000A\u27E9; set refuses such a value (the brackets are "
        u"no character of the code page), so change such texts through --json.\n"
        u"Exit status: 0 done, 1 a file could not be read or written (or the output could not be "
        u"written), 2 usage error or refused value, 3 check found problems."_s;
    return text;
}

QCommandLineOption LanguageOption()
{
    QStringList codes;
    for (const QLatin1StringView code : LanguageCodes)
        codes.append(code);
    return QCommandLineOption(
        u"lang"_s, u"The record's language inside an archive: %1 (default eng)."_s.arg(codes.join(u", "_s)),
        u"CODE"_s, u"eng"_s);
}

std::optional<QString> CheckLanguage(const QCommandLineParser &parser, QString &language)
{
    language = parser.value(u"lang"_s);
    if (LanguageIndex(language) < 0)
        return u"Unknown language %1; expected one of eng, ger, fre, swe, ita, spa, bri"_s.arg(
            CliQuoted(language));
    return std::nullopt;
}

const QString Usage = u"Usage: velocard-cli show PATH [--lang CODE] [--json]\n"
                      u"       velocard-cli set  PATH [--lang CODE] [--json FILE|-] [KEY=VALUE ...]\n"
                      u"       velocard-cli list|check|sync|register ... (see --help)\n"
                      u"Run \"velocard-cli --help\" for more."_s;

int UsageError(QTextStream &err, const QString &message)
{
    err << message << '\n' << Usage << '\n';
    return CliRefused;
}

// The parser names the program by the path it was started with; the help shows its name alone.
QString HelpOf(const QCommandLineParser &parser)
{
    QString text = parser.helpText();
    const QString started = QCoreApplication::arguments().value(0);
    const QString prefix = u"Usage: "_s + started;
    if (!started.isEmpty() && text.startsWith(prefix))
        text.replace(0, prefix.size(), u"Usage: "_s + QFileInfo(started).fileName());
    return text;
}

// Parses one command's arguments. An exit status when the command ends here: a usage error, the
// help asked for, or no PATH; nothing when it goes on.
std::optional<int> ParseCommand(QCommandLineParser &parser, const QCommandLineOption &help,
                                const QStringList &arguments, const QString &command, QTextStream &out,
                                QTextStream &err)
{
    if (!parser.parse(arguments))
        return UsageError(err, parser.errorText());
    if (parser.isSet(help)) {
        out << HelpOf(parser);
        return CliSuccess;
    }
    if (parser.positionalArguments().size() < 2)
        return UsageError(err, command + u": missing PATH"_s);
    return std::nullopt;
}

int RunShow(const QStringList &arguments, QTextStream &out, QTextStream &err)
{
    QCommandLineParser parser;
    parser.setApplicationDescription(
        u"Prints the record's values, one \"Key: value\" line per key. A control character in a text is "
        u"printed as its code, \u27E8U+001B\u27E9; --json gives the text itself."_s);
    const QCommandLineOption help = parser.addHelpOption();
    parser.addOption(LanguageOption());
    const QCommandLineOption json(u"json"_s, u"Print one JSON object instead."_s);
    parser.addOption(json);
    parser.addPositionalArgument(u"show"_s, u"The command."_s);
    parser.addPositionalArgument(u"PATH"_s, u"A record file, or an archive (.viv)."_s);
    if (const std::optional<int> ended = ParseCommand(parser, help, arguments, u"show"_s, out, err))
        return *ended;
    const QStringList positional = parser.positionalArguments();
    if (positional.size() > 2)
        return UsageError(err, u"show: unexpected argument %1"_s.arg(CliQuoted(positional.at(2))));
    QString language;
    if (const std::optional<QString> error = CheckLanguage(parser, language))
        return UsageError(err, *error);

    CarRecord record;
    if (!ReadDocument(positional.at(1), language, record)) {
        err << CliReadFailed << '\n';
        return CliFailure;
    }
    if (parser.isSet(json))
        out << QString::fromUtf8(RecordToJson(record));
    else
        out << RecordToText(record);
    return CliSuccess;
}

int RunSet(const QStringList &arguments, QTextStream &out, QTextStream &err, QIODevice *input)
{
    QCommandLineParser parser;
    parser.setApplicationDescription(
        u"Replaces the given values and saves the record: a record file whole, an archive's record "
        u"header in place. Values from KEY=VALUE arguments override those of the JSON object."_s);
    const QCommandLineOption help = parser.addHelpOption();
    parser.addOption(LanguageOption());
    const QCommandLineOption json(
        u"json"_s,
        u"Read a JSON object with any subset of the keys from FILE, or from standard input for \"-\"."_s,
        u"FILE"_s);
    parser.addOption(json);
    parser.addPositionalArgument(u"set"_s, u"The command."_s);
    parser.addPositionalArgument(u"PATH"_s, u"A record file, or an archive (.viv)."_s);
    parser.addPositionalArgument(u"KEY=VALUE"_s, u"A value to store."_s, u"[KEY=VALUE...]"_s);
    if (const std::optional<int> ended = ParseCommand(parser, help, arguments, u"set"_s, out, err))
        return *ended;
    const QStringList positional = parser.positionalArguments();
    QString language;
    if (const std::optional<QString> error = CheckLanguage(parser, language))
        return UsageError(err, *error);
    const QString path = positional.at(1);
    const bool archive = IsArchivePath(path);

    // Every value is checked before the file is touched.
    Edits edits;
    if (parser.isSet(json)) {
        const QString source = parser.value(json);
        QByteArray bytes;
        QFile file;
        QIODevice *jsonInput = nullptr;
        if (source == "-"_L1) {
            if (!input) {
                err << "--json: no standard input\n"_L1;
                return CliRefused;
            }
            jsonInput = input;
        } else {
            file.setFileName(source);
            if (!file.open(QIODevice::ReadOnly)) {
                err << u"--json: cannot read %1: %2"_s.arg(source, file.errorString()) << '\n';
                return CliRefused;
            }
            jsonInput = &file;
        }
        const std::optional<QByteArray> read = ReadLimited(*jsonInput, JsonInputLimit);
        if (!read) {
            err << u"--json: the input is larger than %1 MiB"_s.arg(JsonInputLimit >> 20) << '\n';
            return CliRefused;
        }
        bytes = *read;
        if (const std::optional<QString> error = ParseJsonEdits(bytes, archive, edits)) {
            err << *error << '\n';
            return CliRefused;
        }
    }
    for (qsizetype i = 2; i < positional.size(); ++i) {
        if (const std::optional<QString> error = ParseAssignment(positional.at(i), archive, edits)) {
            err << *error << '\n';
            return CliRefused;
        }
    }

    const std::optional<Failure> failure = EditRecord(path, language, edits);
    if (!failure)
        return CliSuccess;
    err << (failure->step == Failure::Step::Read ? CliReadFailed : CliWriteFailed) << '\n';
    return CliFailure;
}

} // namespace

std::optional<QString> ApplyJsonEdits(const QByteArray &json, CarRecord &record, bool archive)
{
    Edits edits;
    if (std::optional<QString> error = ParseJsonEdits(json, archive, edits))
        return error;
    ApplyEdits(edits, record);
    return std::nullopt;
}

std::optional<QString> ApplyAssignment(const QString &assignment, CarRecord &record, bool archive)
{
    Edits edits;
    if (std::optional<QString> error = ParseAssignment(assignment, archive, edits))
        return error;
    ApplyEdits(edits, record);
    return std::nullopt;
}

QByteArray RecordToJson(const CarRecord &record)
{
    // Built piece by piece because QJsonObject would sort the keys.
    QByteArray json = "{\n";
    const QStringList &keys = RecordKeys();
    for (qsizetype key = 0; key < keys.size(); ++key) {
        json += "    " + JsonFragment(keys.at(key)) + ": " + JsonFragment(RecordValue(record, int(key)));
        json += key + 1 < keys.size() ? ",\n" : "\n";
    }
    json += "}\n";
    return json;
}

QString RecordToText(const CarRecord &record)
{
    QString text;
    const QStringList &keys = RecordKeys();
    for (qsizetype key = 0; key < keys.size(); ++key) {
        text += keys.at(key) + ": "_L1 + RecordValueText(RecordValue(record, int(key))) + u'\n';
    }
    return text;
}

QByteArray JsonText(const QJsonValue &value)
{
    return JsonFragment(value);
}

int CliUsageError(QTextStream &err, const QString &message)
{
    return UsageError(err, message);
}

QString CliHelp(const QCommandLineParser &parser)
{
    return HelpOf(parser);
}

namespace {

// A full disk or a closed pipe: a script must not go on with a short file, whatever the command.
int CheckOutput(int status, QTextStream &out, QTextStream &err)
{
    out.flush();
    if (out.status() == QTextStream::Ok)
        return status;
    const QFile *device = qobject_cast<QFile *>(out.device());
    const QString reason =
        device && device->error() != QFileDevice::NoError ? device->errorString() : u"write error"_s;
    err << u"Cannot write the output: %1"_s.arg(reason) << '\n';
    return CliFailure;
}

int RunCommand(const QStringList &arguments, QTextStream &out, QTextStream &err, QIODevice *input)
{
    // A first pass finds the command; each command then parses the arguments with its own options.
    QCommandLineParser parser;
    parser.setApplicationDescription(Description());
    const QCommandLineOption help = parser.addHelpOption();
    const QCommandLineOption version = parser.addVersionOption();
    parser.addOption(LanguageOption());
    parser.addOption(
        QCommandLineOption(u"json"_s, u"show: print JSON; set: read JSON from FILE or - (stdin)."_s));
    parser.addPositionalArgument(u"command"_s, u"show, set, list, check, sync or register."_s,
                                 u"show|set|list|check|sync|register"_s);
    parser.addPositionalArgument(u"PATH"_s, u"A record file, or an archive (.viv)."_s);
    parser.parse(arguments); // its errors are reported by the command's own pass
    const QString command = parser.positionalArguments().value(0);

    if (command == "show"_L1)
        return RunShow(arguments, out, err);
    if (command == "set"_L1)
        return RunSet(arguments, out, err, input);
    if (command == "list"_L1)
        return RunList(arguments, out, err);
    if (command == "check"_L1)
        return RunCheck(arguments, out, err);
    if (command == "sync"_L1)
        return RunSync(arguments, out, err);
    if (command == "register"_L1)
        return RunRegister(arguments, out, err);
    if (parser.isSet(help)) {
        out << HelpOf(parser);
        return CliSuccess;
    }
    if (parser.isSet(version)) {
        out << QCoreApplication::applicationName() << ' ' << QCoreApplication::applicationVersion() << '\n';
        return CliSuccess;
    }
    if (command.isEmpty())
        return UsageError(err, u"Missing command"_s);
    return UsageError(err, u"Unknown command %1"_s.arg(CliQuoted(command)));
}

} // namespace

int RunCli(const QStringList &arguments, QTextStream &out, QTextStream &err, QIODevice *input)
{
    return CheckOutput(RunCommand(arguments, out, err, input), out, err);
}

} // namespace velocard
