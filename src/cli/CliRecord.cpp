/*
 * Shows a car record as text or JSON and changes single values in it. Input from KEY=VALUE
 * arguments or a JSON object is first turned into a list of checked edits, and only a complete
 * list is applied to a record, so a refused value leaves the file untouched. A key is handled as
 * its index in RecordKeys(), and the order of those indexes decides how a value is parsed, checked
 * and stored. The path decides between the archive and the record file functions. ApplyJsonEdits
 * and RecordToJson offer the same parsing and printing to callers outside the commands.
 */
#include "cli/CliRecord.h"

#include "cli/CliCommon.h"
#include "core/CodePage.h"
#include "core/Language.h"
#include "core/Paths.h"
#include "core/archive/Archive.h"
#include "core/folder/CarEdit.h"
#include "core/folder/FolderRows.h"
#include "core/io/MemoryImage.h"
#include "core/record/CarRecord.h"
#include "core/record/RecordCodec.h"
#include "core/record/RecordFile.h"

#include <QChar>
#include <QFile>
#include <QIODevice>
#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonParseError>
#include <QJsonValue>
#include <QLatin1StringView>
#include <QString>
#include <QStringList>
#include <QStringView>
#include <QTextStream>
#include <QtGlobal>
#include <algorithm>
#include <cmath>
#include <vector>

namespace velocard {

using namespace Qt::Literals::StringLiterals;

namespace {

// Far above any record's JSON or record file; an input without end (a device, say) stops here.
constexpr qint64 JsonInputLimit = qint64(16) << 20;
// 16 << 20 is 16777216 bytes. The error message shifts the limit back by 20 to print "16 MiB", so
// a limit that is not a whole number of MiB would be shown rounded down.
constexpr qint64 RecordInputLimit = qint64(16) << 20;

// One checked change of one field, ready to be stored.
struct FieldEdit
{
    // Index of the field in RecordKeys(). It also tells which of the two members below holds the
    // value.
    int key = 0;
    int number = 0;   // Classe index (-1 none), CopCar 0/1, serial number or rating
    QByteArray bytes; // Identy or a text, in the code page
};
using Edits = std::vector<FieldEdit>;

// Both ends are allowed values.
struct Range
{
    int minimum;
    int maximum;
};

// True for the serial and the ratings, which lie together from SerialKey up to, but not including,
// FirstTextKey. The parsers deal with Classe and CopCar before they ask this; Identy must fall
// outside the span, or it would be parsed as a number.
bool IsNumberKey(int key)
{
    return key >= SerialKey && key < FirstTextKey;
}

// Any key other than SerialKey gets the rating range, so the answer has a meaning only for keys
// that IsNumberKey accepts.
Range RangeOf(int key)
{
    return key == SerialKey ? Range{SerialMinimum, SerialMaximum} : Range{RatingMinimum, RatingMaximum};
}

QString Refusal(const QString &key, const QString &reason)
{
    return key + ": "_L1 + reason;
}

// Returns the message of a refusal, or nullopt on success, as the other parsing helpers here do.
// On success key holds the index of the name; for an unknown name it is left at -1.
std::optional<QString> FindKey(const QString &name, bool archive, int &key)
{
    key = int(RecordKeys().indexOf(name));
    if (key < 0)
        return u"Unknown key %1"_s.arg(CliQuoted(name));
    // Text keys start at FirstTextKey, so this one comparison tells them from the header keys.
    if (archive && key >= FirstTextKey)
        return Refusal(name, u"the texts of a record inside an archive are read-only"_s);
    return std::nullopt;
}

// Compares as double, before the caller converts to int: a JSON number such as 1e12 is refused
// here instead of overflowing in the cast.
std::optional<QString> CheckRange(const QString &name, int key, double value, const QString &shown)
{
    const Range range = RangeOf(key);
    if (value < range.minimum || value > range.maximum)
        return Refusal(name, u"%1 is outside %2..%3"_s.arg(shown).arg(range.minimum).arg(range.maximum));
    return std::nullopt;
}

// Turns text into the code page bytes a record stores. edit is changed only on success.
std::optional<QString> EncodeValue(const QString &name, int key, const QString &value, FieldEdit &edit)
{
    qsizetype bad = 0;
    const std::optional<QByteArray> bytes = EncodeText(value, &bad);
    if (!bytes) {
        const QChar c = value.at(bad);
        // Four upper-case hex digits at least: the unit 233 becomes "e9", then "E9", then "00E9".
        const QString code = QString::number(c.unicode(), 16).toUpper().rightJustified(4, u'0');
        // Half of a surrogate pair or a null character cannot be printed by itself, so for these
        // the message gives only the code.
        const QString shown = c.isSurrogate() || c.isNull() ? QString() : CliQuoted(QString(c)) + u' ';
        return Refusal(name, u"the character %1(U+%2) cannot be held by the code page"_s.arg(shown, code));
    }
    // The limit is held against the encoded bytes, since these are what the record stores; the
    // message quotes the value as it was typed.
    if (key == IdentyKey && bytes->size() > IdentyMaximumLength)
        return Refusal(name,
                       u"%1 is longer than %2 characters"_s.arg(CliQuoted(value)).arg(IdentyMaximumLength));
    edit.bytes = *bytes;
    return std::nullopt;
}

// Parses the value of a KEY=VALUE argument. EditFromJson also comes here for a Classe given as a
// string, so both inputs accept the same class names.
std::optional<QString> EditFromText(const QString &name, int key, const QString &value, FieldEdit &edit)
{
    edit.key = key;
    if (key == ClasseKey) {
        static const QStringList classes = {u"A"_s, u"B"_s, u"C"_s};
        // "none" has to be caught before the lookup: indexOf gives -1 for an unknown class as
        // well, and below that means a refusal. A, B and C become 0, 1 and 2; lower-case letters
        // are refused.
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
        // A lone sign or an empty value has no character after start, so digits begins as false
        // and the value is refused as not a whole number.
        bool digits = value.size() > start;
        for (qsizetype i = start; i < value.size() && digits; ++i)
            digits = value.at(i) >= u'0' && value.at(i) <= u'9';
        if (!digits)
            return Refusal(name, u"%1 is not a whole number"_s.arg(CliQuoted(value)));
        bool ok = false;
        const qlonglong number = value.toLongLong(&ok, 10);
        const Range range = RangeOf(key);
        // A row of digits too long for 64 bits clears ok and is reported as outside the range,
        // which is the fitting message, since its form was already checked.
        if (!ok || number < range.minimum || number > range.maximum)
            return Refusal(name, u"%1 is outside %2..%3"_s.arg(value).arg(range.minimum).arg(range.maximum));
        edit.number = int(number);
        return std::nullopt;
    }
    return EncodeValue(name, key, value, edit);
}

// Checks the JSON type first and refuses a wrong one instead of converting it: "5" in quotes is no
// number here, and 1 is no value for CopCar, although the argument form takes it.
std::optional<QString> EditFromJson(const QString &name, int key, const QJsonValue &value, FieldEdit &edit)
{
    edit.key = key;
    if (key == ClasseKey) {
        // null stands for no class, the same as the string "none".
        if (value.isNull()) {
            edit.number = -1;
            return std::nullopt;
        }
        if (!value.isString())
            return Refusal(name, u"expected \"A\", \"B\", \"C\", \"none\" or null, not %1"_s.arg(
                                     QString::fromUtf8(JsonText(value))));
        return EditFromText(name, key, value.toString(), edit);
    }
    if (key == CopCarKey) {
        if (!value.isBool())
            return Refusal(name, u"expected true or false, not %1"_s.arg(QString::fromUtf8(JsonText(value))));
        edit.number = value.toBool() ? 1 : 0;
        return std::nullopt;
    }
    if (IsNumberKey(key)) {
        const QString shown = QString::fromUtf8(JsonText(value));
        if (!value.isDouble())
            return Refusal(name, u"expected a whole number, not %1"_s.arg(shown));
        const double number = value.toDouble();
        // JSON has one number type, so wholeness is tested on the double: 7.0 passes as 7, while
        // 7.5 is refused.
        if (!std::isfinite(number) || number != std::trunc(number))
            return Refusal(name, u"%1 is not a whole number"_s.arg(shown));
        if (const std::optional<QString> error = CheckRange(name, key, number, shown))
            return error;
        // The cast loses nothing, as the number is whole and within the range by now.
        edit.number = int(number);
        return std::nullopt;
    }
    if (!value.isString())
        return Refusal(name, u"expected a string, not %1"_s.arg(QString::fromUtf8(JsonText(value))));
    return EncodeValue(name, key, value.toString(), edit);
}

// Adds one edit for a KEY=VALUE argument, or returns the message and adds none.
std::optional<QString> ParseAssignment(const QString &assignment, bool archive, Edits &edits)
{
    // Splits at the first equals sign, so a value may contain more of them: "K=a=b" is the key K
    // with the value "a=b". "K=" gives an empty value.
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

// headerOnly: only the header keys of the object are taken, the others are left aside.
std::optional<QString> ParseJsonEdits(const QByteArray &json, bool archive, Edits &edits,
                                      bool headerOnly = false)
{
    QJsonParseError parseError;
    const QJsonDocument document = QJsonDocument::fromJson(json, &parseError);
    if (parseError.error != QJsonParseError::NoError)
        return u"JSON input: %1 at offset %2"_s.arg(parseError.errorString()).arg(parseError.offset);
    // An array is valid JSON too, but it has no keys to match, so it is refused.
    if (!document.isObject())
        return u"JSON input: expected an object"_s;
    const QJsonObject object = document.object();
    // The first bad member ends the loop. Edits added before it stay in the list, so a caller has
    // to drop the list when a message comes back.
    for (auto it = object.begin(); it != object.end(); ++it) {
        // Leaves out the texts before FindKey can refuse them for an archive. Names that are not
        // known at all are skipped the same way, while without headerOnly they are an error.
        if (headerOnly) {
            const qsizetype key = RecordKeys().indexOf(it.key());
            if (key < 0 || key >= FirstTextKey)
                continue;
        }
        FieldEdit edit;
        if (const std::optional<QString> error = FindKey(it.key(), archive, edit.key))
            return error;
        if (const std::optional<QString> error = EditFromJson(it.key(), edit.key, it.value(), edit))
            return error;
        edits.push_back(edit);
    }
    return std::nullopt;
}

// Stores the edits in list order, so of two edits to the same key the later one wins. It checks
// nothing itself: ranges, lengths and encoding were dealt with when each edit was made.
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

// Only an archive needs the language to pick a record; for a record file it is ignored.
std::optional<Failure> ReadDocument(const QString &path, const QString &language, CarRecord &record)
{
    if (IsArchivePath(path))
        return ReadVivRecord(path, language, record);
    return LoadRecordFile(path, record);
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
        // Asks for up to 1 MiB at a time, but never for more than one byte past the limit. With a
        // limit of 16 MiB, 16 full chunks fill it exactly and the next read asks for 1 byte: if
        // that byte comes, the input is too large.
        const QByteArray chunk = input.read(std::min<qint64>(limit + 1 - bytes.size(), 1 << 20));
        if (chunk.isEmpty())
            break;
        bytes += chunk;
        if (bytes.size() > limit)
            return std::nullopt;
    }
    return bytes;
}

// Walks the keys in the same order as RecordToJson and takes the values from the same RecordValue,
// so both outputs hold the same fields.
QString RecordToText(const CarRecord &record)
{
    QString text;
    const QStringList &keys = RecordKeys();
    for (qsizetype key = 0; key < keys.size(); ++key)
        text += keys.at(key) + ": "_L1 + RecordValueText(RecordValue(record, int(key))) + u'\n';
    return text;
}

// "show -": a record file's bytes from standard input.
std::optional<Failure> ReadStandardInput(QIODevice *input, CarRecord &record)
{
    const QString name = u"standard input"_s;
    if (!input)
        return Failure{name, u"there is none"_s};
    std::optional<QByteArray> bytes;
    // A failure of the read itself is returned here. Past this point an empty bytes means that
    // ReadLimited refused the input for its size.
    if (std::optional<Failure> failure =
            Attempt(name, Failure::Step::Read, [&] { bytes = ReadLimited(*input, RecordInputLimit); }))
        return failure;
    if (!bytes)
        return Failure{name, u"the input is larger than %1 MiB"_s.arg(RecordInputLimit >> 20)};
    // The whole input is the record file, so the record is read from offset 0 of the image.
    MemoryImage image(*bytes);
    return OfFile(ReadRecordFrom(image, 0, record), name);
}

int RunShow(const CliArguments &arguments, CliStreams &streams)
{
    const std::optional<int> language = CliLanguage(arguments, u"lang"_s, streams);
    if (!language)
        return CliRefused;

    // The command's minimum of one argument makes sure this element exists.
    const QString path = arguments.positional().at(0);
    CarRecord record;
    if (const std::optional<Failure> failure =
            path == "-"_L1 ? ReadStandardInput(streams.input, record)
                           : ReadDocument(path, LanguageCodes[size_t(*language)], record)) {
        CliPrintFailure(streams, CliReadFailed, *failure);
        return CliFailure;
    }
    // A text of hundreds of MiB may be read yet not fit in memory a second time to be printed: then
    // the record could not be read after all, and nothing of it goes out.
    QString text;
    if (const std::optional<Failure> failure = Attempt(path, Failure::Step::Read, [&] {
            text =
                arguments.isSet(u"json"_s) ? QString::fromUtf8(RecordToJson(record)) : RecordToText(record);
        })) {
        CliPrintFailure(streams, CliReadFailed, *failure);
        return CliFailure;
    }
    // In pieces, so that the stream never needs a second copy of the whole text.
    constexpr qsizetype piece = qsizetype(1) << 16;
    // A text of 150000 UTF-16 units goes out as 65536, 65536 and 18928 units; mid cuts the last
    // piece at the end of the text.
    for (qsizetype at = 0; at < text.size(); at += piece)
        streams.out << QStringView(text).mid(at, piece);
    return CliSuccess;
}

// The edits of set's --json input; a status when they are refused (the message is printed).
std::optional<int> ReadJsonEdits(const QString &source, bool archive, bool headerOnly, CliStreams &streams,
                                 Edits &edits)
{
    // Declared out here because input may point to it: the file has to stay open until ReadLimited
    // is done. The standard input stream belongs to the caller.
    QFile file;
    QIODevice *input = nullptr;
    if (source == "-"_L1) {
        if (!streams.input) {
            CliError(streams, u"--json: no standard input"_s);
            return CliRefused;
        }
        input = streams.input;
    } else {
        file.setFileName(source);
        if (!file.open(QIODevice::ReadOnly)) {
            CliError(streams, u"--json: cannot read %1: %2"_s.arg(ShownText(source), file.errorString()));
            return CliRefused;
        }
        input = &file;
    }
    const std::optional<QByteArray> bytes = ReadLimited(*input, JsonInputLimit);
    if (!bytes) {
        CliError(streams, u"--json: the input is larger than %1 MiB"_s.arg(JsonInputLimit >> 20));
        return CliRefused;
    }
    if (const std::optional<QString> error = ParseJsonEdits(*bytes, archive, edits, headerOnly)) {
        CliError(streams, *error);
        return CliRefused;
    }
    return std::nullopt;
}

// The edits written to every language of the car path belongs to, each file in one atomic store.
int SetAllLanguages(const QString &path, const Edits &edits, CliStreams &streams)
{
    const CarOfPath read = ScanCarOf(path);
    // Any error while reading the car stops the command before the first write, so the edits are
    // not applied to only the part that could be read.
    if (!read.errors.isEmpty()) {
        CliPrintFailures(streams, CliReadFailed, read.errors);
        return CliFailure;
    }
    // The same edits go into each header, which is why the texts must have been refused before
    // this is called.
    const Failures failures =
        EditCarHeaders(read.car, [&](int, CarRecord &header) { ApplyEdits(edits, header); });
    CliPrintFailures(streams, CliWriteFailed, failures);
    return failures.isEmpty() ? CliSuccess : CliFailure;
}

// Collects and checks the edits, then hands them to one record or, with --all, to the whole car.
// The file is first opened by EditRecord or SetAllLanguages at the end.
int RunSet(const CliArguments &arguments, CliStreams &streams)
{
    const std::optional<int> language = CliLanguage(arguments, u"lang"_s, streams);
    if (!language)
        return CliRefused;
    const QStringList &positional = arguments.positional();
    const QString path = positional.at(0);
    if (path == "-"_L1) {
        return CliUsageError(streams,
                             u"set: \"-\" would be standard input, which cannot be stored; name the file"_s,
                             arguments.command());
    }
    const bool all = arguments.isSet(u"all"_s);
    // With --all the texts are refused below, by a message of their own.
    const bool archive = IsArchivePath(path) && !all;

    // Every value is checked before the file is touched.
    Edits edits;
    // JSON edits enter the list before the arguments, and ApplyEdits lets the later edit win. A
    // serial of 300 in the JSON and of 301 as an argument therefore ends as 301.
    if (arguments.isSet(u"json"_s)) {
        if (const std::optional<int> refused = ReadJsonEdits(
                arguments.value(u"json"_s), archive, arguments.isSet(u"header-only"_s), streams, edits))
            return *refused;
    } else if (arguments.isSet(u"header-only"_s)) {
        return CliUsageError(streams, u"set: --header-only goes with --json"_s, arguments.command());
    }
    // Starts at 1, as element 0 is the path.
    for (qsizetype i = 1; i < positional.size(); ++i) {
        if (const std::optional<QString> error = ParseAssignment(positional.at(i), archive, edits)) {
            CliError(streams, *error);
            return CliRefused;
        }
    }
    // Looks at the finished list, so a text is refused whether it came from the JSON or from an
    // argument. With --header-only the JSON texts never got into the list, which lets the full
    // output of show --json be used here.
    if (all) {
        for (const FieldEdit &edit : edits) {
            if (edit.key >= FirstTextKey)
                return CliUsageError(streams,
                                     Refusal(RecordKeys().at(edit.key), u"--all writes header keys only"_s),
                                     arguments.command());
        }
        return SetAllLanguages(path, edits, streams);
    }

    const std::optional<Failure> failure = EditRecord(path, LanguageCodes[size_t(*language)], edits);
    if (!failure)
        return CliSuccess;
    // The failure carries the step it happened in: only a failed read is reported as such, and any
    // other step counts as a failed write.
    CliPrintFailure(streams, failure->step == Failure::Step::Read ? CliReadFailed : CliWriteFailed, *failure);
    return CliFailure;
}

// Shared by show and set, so both take the same codes and the same default, eng. The help text is
// built from LanguageCodes and follows that table.
CliOption LanguageOption()
{
    QStringList codes;
    for (const QLatin1StringView code : LanguageCodes)
        codes.append(code);
    return {u"lang"_s, u"CODE"_s, u"The record's language inside an archive: %1."_s.arg(codes.join(u", "_s)),
            u"eng"_s};
}

} // namespace

QList<CliCommand> RecordCommands()
{
    CliCommand show;
    show.name = u"show"_s;
    show.synopsis = u"PATH [--lang CODE] [--json]"_s;
    show.description =
        u"Prints the record of a record file, of an archive (.viv), or of a record file on standard input "
        u"for \"-\", one \"Key: value\" line per key. A "
        u"control character in a text is printed as its code, \u27E8U+001B\u27E9; --json gives the text "
        u"itself."_s;
    show.options = {LanguageOption(), {u"json"_s, {}, u"Print one JSON object instead."_s, {}}};
    // Exactly one path: RunShow reads element 0 without a check and would ignore any further
    // argument.
    show.minimumArguments = 1;
    show.maximumArguments = 1;
    show.run = RunShow;

    CliCommand set;
    set.name = u"set"_s;
    set.synopsis = u"PATH [--lang CODE | --all] [--json FILE|- [--header-only]] [KEY=VALUE...]"_s;
    set.description =
        u"Replaces the given values and saves the record: a record file whole, an archive's record "
        u"header in place. Values from KEY=VALUE arguments override those of the JSON object."_s;
    set.options = {LanguageOption(),
                   {u"json"_s,
                    u"FILE|-"_s,
                    u"Read a JSON object with any subset of the keys from FILE, or from standard input for "
                    u"\"-\"."_s,
                    {}},
                   {u"all"_s,
                    {},
                    u"Write the header keys to every language of the car PATH belongs to (an archive, or the "
                    u"record files beside PATH that share its name), each file in one atomic store."_s,
                    {}},
                   {u"header-only"_s, {}, u"Take only the eight header keys of the JSON object."_s, {}}};
    // Only the path is required, and no maximum is set, because any number of KEY=VALUE arguments
    // may follow it.
    set.minimumArguments = 1;
    set.run = RunSet;
    return {show, set};
}

// Parses the whole object before it touches the record, so when a message is returned the record
// is unchanged. With archive set, a text key in the object is refused.
std::optional<QString> ApplyJsonEdits(const QByteArray &json, CarRecord &record, bool archive)
{
    Edits edits;
    if (std::optional<QString> error = ParseJsonEdits(json, archive, edits))
        return error;
    ApplyEdits(edits, record);
    return std::nullopt;
}

// Writes every key in the order of RecordKeys(), which OrderedJson is used for, and ends with a
// line break. The loop index doubles as the key number that RecordValue expects.
QByteArray RecordToJson(const CarRecord &record)
{
    OrderedJson object = OrderedJson::object();
    const QStringList &keys = RecordKeys();
    for (qsizetype key = 0; key < keys.size(); ++key)
        object.add(keys.at(key), RecordValue(record, int(key)));
    return object.text() + '\n';
}

} // namespace velocard
