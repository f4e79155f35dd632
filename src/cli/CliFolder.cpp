#include "cli/CliFolder.h"

#include "cli/Cli.h"
#include "core/CodePage.h"
#include "core/Language.h"
#include "core/folder/FolderCheck.h"
#include "core/folder/FolderRows.h"
#include "core/folder/FolderScan.h"
#include "core/folder/FolderSync.h"
#include "core/folder/RegisterImport.h"
#include "core/settings/Register.h"
#include "core/settings/SettingsStore.h"

#include <QByteArray>
#include <QCommandLineOption>
#include <QCommandLineParser>
#include <QJsonValue>
#include <QLatin1StringView>
#include <QList>
#include <QString>
#include <QStringList>
#include <QTextStream>
#include <QVariant>
#include <QtGlobal>
#include <algorithm>
#include <exception>
#include <optional>
#include <utility>
#include <variant>

namespace velocard {

using namespace Qt::Literals::StringLiterals;

namespace {

// JSON with its members in the order given (QJsonObject would sort them), printed as show --json
// prints an object: four spaces a level.
struct Json
{
    enum Kind
    {
        Value,
        Array,
        Object
    };
    Kind kind = Value;
    QJsonValue value;
    QList<Json> items;
    QList<std::pair<QString, Json>> members;

    static Json array() { return {Array, {}, {}, {}}; }
    static Json object() { return {Object, {}, {}, {}}; }
    static Json array(const QStringList &texts)
    {
        Json list = array();
        for (const QString &text : texts)
            list.append(text);
        return list;
    }
    Json() = default;
    Json(Kind k, QJsonValue v, QList<Json> i, QList<std::pair<QString, Json>> m)
        : kind(k), value(std::move(v)), items(std::move(i)), members(std::move(m))
    {}
    Json(const QJsonValue &v) : value(v) {}
    Json(const QString &s) : value(s) {}
    Json(int n) : value(n) {}

    Json &add(const QString &name, const Json &member)
    {
        members.append({name, member});
        return *this;
    }
    Json &append(const Json &item)
    {
        items.append(item);
        return *this;
    }

    QByteArray text(int level = 0) const
    {
        const QByteArray inner(4 * (level + 1), ' ');
        const QByteArray outer(4 * level, ' ');
        if (kind == Value)
            return JsonText(value);
        const qsizetype count = kind == Array ? items.size() : members.size();
        if (count == 0)
            return kind == Array ? "[]" : "{}";
        QByteArray out = kind == Array ? "[\n" : "{\n";
        for (qsizetype i = 0; i < count; ++i) {
            out += inner;
            if (kind == Array)
                out += items[i].text(level + 1);
            else
                out += JsonText(members[i].first) + ": " + members[i].second.text(level + 1);
            out += i + 1 < count ? ",\n" : "\n";
        }
        return out + outer + (kind == Array ? "]" : "}");
    }
};

QString CodeOf(int language)
{
    return LanguageCodes[size_t(language)];
}

void ReportErrors(QTextStream &err, const QString &message, const Failures &errors)
{
    for (const Failure &e : errors)
        err << message << '\n' << ShownText(e.path) << ": " << ShownText(e.cause) << '\n';
}

QStringList LanguageCodeList()
{
    QStringList codes;
    for (QLatin1StringView code : LanguageCodes)
        codes.append(code);
    return codes;
}

std::optional<int> CheckCode(const QString &option, const QString &code, QTextStream &err)
{
    const int index = LanguageIndex(code);
    if (index < 0) {
        CliUsageError(err, u"--%1: unknown language %2; expected one of %3"_s.arg(
                               option, CliQuoted(code), LanguageCodeList().join(u", "_s)));
        return std::nullopt;
    }
    return index;
}

// The command's name and the paths it works on, as its help lists them.
// "register list" is two words, one line each in the help, so that the help's table cuts no name.
void AddCommandArguments(QCommandLineParser &parser, const QString &command)
{
    const QStringList words = command.split(u' ');
    parser.addPositionalArgument(words.first(), u"The command."_s);
    for (qsizetype i = 1; i < words.size(); ++i)
        parser.addPositionalArgument(words.at(i), u"The action."_s);
}

void AddPathArguments(QCommandLineParser &parser, const QString &command)
{
    AddCommandArguments(parser, command);
    parser.addPositionalArgument(u"PATH"_s, u"Record files, archives (.viv) or folders."_s, u"PATH..."_s);
}

// Parses a command's options. A status when the command ends here (help, usage error).
std::optional<int> Parse(QCommandLineParser &parser, const QStringList &arguments, int skipped,
                         bool needsPath, QTextStream &out, QTextStream &err, QStringList &paths)
{
    const QCommandLineOption help = parser.addHelpOption();
    if (!parser.parse(arguments))
        return CliUsageError(err, parser.errorText());
    if (parser.isSet(help)) {
        out << CliHelp(parser);
        return CliSuccess;
    }
    paths = parser.positionalArguments().mid(skipped);
    const QString command = parser.positionalArguments().mid(0, skipped).join(u' ');
    if (needsPath && paths.isEmpty())
        return CliUsageError(err, command + u": missing PATH"_s);
    if (!needsPath && !paths.isEmpty())
        return CliUsageError(err, u"%1: unexpected argument %2"_s.arg(command, CliQuoted(paths.first())));
    return std::nullopt;
}

// The register as the editor shows it, or nothing when it cannot be read (the error is printed).
std::optional<RegisterView> ReadRegister(QTextStream &err)
{
    try {
        SettingsStore settings;
        const SettingsRegisterStore store(settings);
        return ReadRegisterView(store);
    } catch (const std::exception &e) {
        err << CliReadFailed << '\n' << u"register: "_s << QString::fromUtf8(e.what()) << '\n';
        return std::nullopt;
    }
}

const QStringList TableColumns = {u"path"_s,       u"lang"_s,         u"Identy"_s,  u"Classe"_s,
                                  u"CopCar"_s,     u"SerialNumber"_s, u"cpAccel"_s, u"CpTopSpeed"_s,
                                  u"cpHandling"_s, u"cpBraking"_s,    u"CarName"_s};
constexpr int CarNameKey = FirstTextKey + 2; // the texts begin Manufacturer, Model, CarName

} // namespace

int RunList(const QStringList &arguments, QTextStream &out, QTextStream &err)
{
    QCommandLineParser parser;
    parser.setApplicationDescription(
        u"Prints one row per record of the record files and archives found in the PATHs, by path, "
        u"then by language."_s);
    const QCommandLineOption language(u"lang"_s, u"Keep the records of one language only."_s, u"CODE"_s);
    const QCommandLineOption json(u"json"_s, u"Print one JSON array of objects."_s);
    const QCommandLineOption csv(u"csv"_s, u"Print CSV (RFC 4180) with a header line."_s);
    parser.addOptions({language, json, csv});
    AddPathArguments(parser, u"list"_s);
    QStringList paths;
    if (const std::optional<int> ended = Parse(parser, arguments, 1, true, out, err, paths))
        return *ended;
    if (parser.isSet(json) && parser.isSet(csv))
        return CliUsageError(err, u"list: --json and --csv exclude each other"_s);
    std::optional<int> only;
    if (parser.isSet(language)) {
        only = CheckCode(u"lang"_s, parser.value(language), err);
        if (!only)
            return CliRefused;
    }

    const WalkResult walk = WalkFolders(paths);
    Failures errors = walk.errors;
    const QStringList &keys = RecordKeys();
    QList<QStringList> table;
    qsizetype printed = 0;
    if (parser.isSet(csv)) {
        out << ListCsvHeader();
    } else if (parser.isSet(json)) {
        out << "[";
    } else {
        table.append(TableColumns);
    }
    for (const CarFiles &car : walk.cars) {
        CarRead read = ReadCar(car);
        errors += read.errors;
        for (const FullRecord &r : std::as_const(read.records)) {
            if (only && r.language != *only)
                continue;
            if (parser.isSet(csv)) {
                out << ListCsvRow(r);
            } else if (parser.isSet(json)) {
                Json object = Json::object();
                object.add(u"path"_s, r.path).add(u"lang"_s, CodeOf(r.language));
                for (int key = 0; key < keys.size(); ++key)
                    object.add(keys.at(key), RecordValue(r.record, key));
                out << (printed ? ",\n    " : "\n    ") << QString::fromUtf8(object.text(1));
            } else {
                QStringList row = {ShownText(r.path), CodeOf(r.language)};
                for (int key = 0; key < 8; ++key)
                    row.append(RecordValueText(RecordValue(r.record, key)));
                row.append(RecordValueText(RecordValue(r.record, CarNameKey)));
                table.append(row);
            }
            ++printed;
        }
    }
    if (parser.isSet(json)) {
        out << (printed ? "\n]\n" : "]\n");
    } else if (!parser.isSet(csv)) {
        QList<qsizetype> widths(TableColumns.size(), 0);
        for (const QStringList &row : std::as_const(table)) {
            for (qsizetype c = 0; c < row.size(); ++c)
                widths[c] = std::max(widths[c], row[c].size());
        }
        for (const QStringList &row : std::as_const(table)) {
            QString line;
            for (qsizetype c = 0; c < row.size(); ++c) {
                const bool last = c + 1 == row.size();
                const bool number = c >= 5 && c <= 9; // the serial and the ratings
                if (c > 0)
                    line += u"  "_s;
                line += number ? row[c].rightJustified(widths[c])
                        : last ? row[c]
                               : row[c].leftJustified(widths[c]);
            }
            out << line << '\n';
        }
    }
    std::stable_sort(errors.begin(), errors.end(),
                     [](const Failure &a, const Failure &b) { return PathLess(a.path, b.path); });
    ReportErrors(err, CliReadFailed, errors);
    return errors.isEmpty() ? CliSuccess : CliFailure;
}

int RunCheck(const QStringList &arguments, QTextStream &out, QTextStream &err)
{
    QCommandLineParser parser;
    parser.setApplicationDescription(
        u"Reports serials and identities shared by cars, cars whose languages disagree, serials the "
        u"register lists under another name, and the next free serial."_s);
    const QCommandLineOption json(u"json"_s, u"Print one JSON object."_s);
    const QCommandLineOption noRegister(u"no-register"_s, u"Leave the editor's register out."_s);
    parser.addOptions({json, noRegister});
    AddPathArguments(parser, u"check"_s);
    QStringList paths;
    if (const std::optional<int> ended = Parse(parser, arguments, 1, true, out, err, paths))
        return *ended;

    bool failed = false;
    std::optional<RegisterView> registerView;
    if (!parser.isSet(noRegister)) {
        registerView = ReadRegister(err);
        failed = !registerView;
    }
    ScanOptions options;
    if (registerView)
        options.namesForSerials = RegisteredSerials(registerView->rows);
    const ScanResult scan = ScanFolder(paths, options);
    const FolderProblems problems = FindProblems(scan.cars, registerView ? &registerView->rows : nullptr);
    failed = failed || !scan.errors.isEmpty();

    if (parser.isSet(json)) {
        Json list = Json::array();
        for (const SerialProblem &p : problems.serials) {
            list.append(Json::object()
                            .add(u"kind"_s, u"serial"_s)
                            .add(u"serial"_s, p.serial)
                            .add(u"cars"_s, Json::array(p.cars)));
        }
        for (const IdentityProblem &p : problems.identities) {
            list.append(Json::object()
                            .add(u"kind"_s, u"identity"_s)
                            .add(u"identy"_s, DecodeText(p.identy))
                            .add(u"cars"_s, Json::array(p.cars)));
        }
        for (const LanguageProblem &p : problems.languages) {
            Json keys = Json::object();
            for (const KeyDisagreement &k : p.keys) {
                Json values = Json::object();
                for (const auto &[language, value] : k.values)
                    values.add(CodeOf(language), HeaderValueJson(k.key, value));
                keys.add(HeaderKeys[size_t(k.key)], values);
            }
            list.append(
                Json::object().add(u"kind"_s, u"languages"_s).add(u"car"_s, p.car).add(u"keys"_s, keys));
        }
        for (const RegisterProblem &p : problems.registered) {
            list.append(Json::object()
                            .add(u"kind"_s, u"register"_s)
                            .add(u"serial"_s, p.serial)
                            .add(u"car"_s, p.car)
                            .add(u"registeredAs"_s, p.registeredAs)
                            .add(u"author"_s, p.author));
        }
        Json errors = Json::array();
        for (const Failure &e : scan.errors)
            errors.append(Json::object().add(u"path"_s, e.path).add(u"message"_s, e.cause));
        Json result = Json::object();
        result.add(u"cars"_s, int(scan.cars.size()))
            .add(u"records"_s, scan.recordCount())
            .add(u"problems"_s, list)
            .add(u"nextFreeSerial"_s, problems.nextFreeSerial ? Json(*problems.nextFreeSerial)
                                                              : Json(QJsonValue(QJsonValue::Null)))
            .add(u"errors"_s, errors);
        out << QString::fromUtf8(result.text()) << '\n';
    } else {
        for (const SerialProblem &p : problems.serials)
            out << ShownText(u"serial %1: %2"_s.arg(p.serial).arg(p.cars.join(u", "_s))) << '\n';
        for (const IdentityProblem &p : problems.identities)
            out << ShownText(u"identity %1: %2"_s.arg(CliQuoted(DecodeText(p.identy)), p.cars.join(u", "_s)))
                << '\n';
        for (const LanguageProblem &p : problems.languages)
            out << ShownText(u"languages %1: %2"_s.arg(p.car, DisagreementText(p))) << '\n';
        for (const RegisterProblem &p : problems.registered) {
            QString line = u"register %1: %2 is registered as %3"_s.arg(FormatSerial(p.serial), p.car,
                                                                        CliQuoted(p.registeredAs));
            if (!p.author.isEmpty())
                line += u" by "_s + p.author;
            out << ShownText(line) << '\n';
        }
        out << u"%1 cars, %2 records, %3 problems; next free serial %4"_s.arg(scan.cars.size())
                   .arg(scan.recordCount())
                   .arg(problems.count())
                   .arg(problems.nextFreeSerial ? QString::number(*problems.nextFreeSerial) : u"none"_s);
        if (!scan.errors.isEmpty())
            out << u"; %1 unreadable"_s.arg(scan.errors.size());
        out << '\n';
    }
    ReportErrors(err, CliReadFailed, scan.errors);
    if (failed)
        return CliFailure;
    return problems.count() > 0 ? CliProblemsFound : CliSuccess;
}

int RunSync(const QStringList &arguments, QTextStream &out, QTextStream &err)
{
    QCommandLineParser parser;
    parser.setApplicationDescription(
        u"Gives every other record of each car the header values of its CODE record (Identy, Classe, "
        u"CopCar, SerialNumber, the four ratings): only those header bytes are written, each file in one "
        u"atomic store; texts stay as they are."_s);
    const QCommandLineOption from(u"from"_s, u"The language whose header values the others take."_s,
                                  u"CODE"_s);
    const QCommandLineOption dryRun(u"dry-run"_s, u"Print what would change and write nothing."_s);
    parser.addOptions({from, dryRun});
    AddPathArguments(parser, u"sync"_s);
    QStringList paths;
    if (const std::optional<int> ended = Parse(parser, arguments, 1, true, out, err, paths))
        return *ended;
    if (!parser.isSet(from))
        return CliUsageError(err, u"sync: missing --from CODE"_s);
    const std::optional<int> source = CheckCode(u"from"_s, parser.value(from), err);
    if (!source)
        return CliRefused;

    const ScanResult scan = ScanFolder(paths);
    ReportErrors(err, CliReadFailed, scan.errors);
    bool failed = !scan.errors.isEmpty();
    for (const ScannedCar &car : scan.cars) {
        const CarSync sync = PlanSync(car, *source);
        if (sync.error) {
            ReportErrors(err, CliReadFailed, {{car.name, *sync.error}});
            failed = true;
            continue;
        }
        if (sync.changes.isEmpty())
            continue;
        QStringList languages;
        QList<int> keys;
        for (const SyncChange &change : sync.changes) {
            languages.append(CodeOf(change.language));
            for (int key : change.keys) {
                if (!keys.contains(key))
                    keys.append(key);
            }
        }
        std::sort(keys.begin(), keys.end());
        QStringList keyNames;
        for (int key : std::as_const(keys))
            keyNames.append(HeaderKeys[size_t(key)]);
        out << u"%1: %2 %3 %4 from %5"_s.arg(ShownText(car.name), languages.join(u", "_s),
                                             languages.size() > 1 ? u"take"_s : u"takes"_s,
                                             keyNames.join(u", "_s), CodeOf(*source))
            << '\n';
        if (parser.isSet(dryRun))
            continue;
        const Failures errors = ApplySync(sync);
        ReportErrors(err, CliWriteFailed, errors);
        failed = failed || !errors.isEmpty();
    }
    return failed ? CliFailure : CliSuccess;
}

int RunRegister(const QStringList &arguments, QTextStream &out, QTextStream &err)
{
    QCommandLineParser first;
    first.addHelpOption();
    first.addOption(QCommandLineOption(u"json"_s));
    first.addOption(QCommandLineOption(u"dry-run"_s));
    first.parse(arguments);
    const QString action = first.positionalArguments().value(1);

    QCommandLineParser parser;
    QStringList paths;
    if (action == "list"_L1) {
        parser.setApplicationDescription(
            u"Prints the editor's register of car serials as its window shows it."_s);
        const QCommandLineOption json(u"json"_s, u"Print a JSON array of {name, serial, author}."_s);
        parser.addOption(json);
        AddCommandArguments(parser, u"register list"_s);
        if (const std::optional<int> ended = Parse(parser, arguments, 2, false, out, err, paths))
            return *ended;
        const std::optional<RegisterView> view = ReadRegister(err);
        if (!view)
            return CliFailure;
        if (parser.isSet(json)) {
            Json list = Json::array();
            for (const RegisterEntry &e : view->rows)
                list.append(Json::object()
                                .add(u"name"_s, e.name)
                                .add(u"serial"_s, e.serial)
                                .add(u"author"_s, e.author));
            out << QString::fromUtf8(list.text()) << '\n';
            return CliSuccess;
        }
        QList<QStringList> table = {{u"Car Name"_s, u"Serial"_s, u"Author"_s}};
        for (const RegisterEntry &e : view->rows)
            table.append({ShownText(e.name), ShownText(e.serial), ShownText(e.author)});
        qsizetype nameWidth = 0;
        qsizetype serialWidth = 0;
        for (const QStringList &row : std::as_const(table)) {
            nameWidth = std::max(nameWidth, row[0].size());
            serialWidth = std::max(serialWidth, row[1].size());
        }
        for (const QStringList &row : std::as_const(table)) {
            QString line = row[0].leftJustified(nameWidth) + u"  "_s + row[1].rightJustified(serialWidth);
            if (!row[2].isEmpty())
                line += u"  "_s + row[2];
            out << line << '\n';
        }
        return CliSuccess;
    }
    if (action == "import"_L1) {
        parser.setApplicationDescription(
            u"Adds each car found in the PATHs whose serial the register does not hold, named by its "
            u"CarName, in one write of the editor's settings."_s);
        const QCommandLineOption dryRun(u"dry-run"_s, u"Print what would be added and write nothing."_s);
        parser.addOption(dryRun);
        AddPathArguments(parser, u"register import"_s);
        if (const std::optional<int> ended = Parse(parser, arguments, 2, true, out, err, paths))
            return *ended;
        const std::optional<RegisterView> view = ReadRegister(err);
        if (!view)
            return CliFailure;
        ScanOptions options;
        options.allNames = true;
        const ScanResult scan = ScanFolder(paths, options);
        ReportErrors(err, CliReadFailed, scan.errors);
        const RegisterImport plan = PlanRegisterImport(*view, scan.cars);
        bool added = false;
        for (const ImportedCar &car : plan.cars) {
            if (car.added) {
                added = true;
                out << ShownText(
                           u"added %1 %2 (%3)"_s.arg(FormatSerial(car.serial), CliQuoted(car.name), car.car))
                    << '\n';
            } else if (!car.registeredAs.isNull()) {
                out << ShownText(u"skipped %1: %2 is registered as %3"_s.arg(
                           car.car, FormatSerial(car.serial), CliQuoted(car.registeredAs)))
                    << '\n';
            } else {
                out << ShownText(u"skipped %1: no CarName"_s.arg(car.car)) << '\n';
            }
        }
        bool failed = !scan.errors.isEmpty();
        if (added && !parser.isSet(dryRun)) {
            try {
                SettingsStore settings;
                SettingsRegisterStore store(settings);
                StoreRegisterRows(plan.after.rows, store);
            } catch (const std::exception &e) {
                err << CliWriteFailed << '\n' << u"register: "_s << QString::fromUtf8(e.what()) << '\n';
                failed = true;
            }
        }
        return failed ? CliFailure : CliSuccess;
    }
    if (first.isSet(u"help"_s)) {
        parser.setApplicationDescription(u"The editor's register of car serials: list or import."_s);
        parser.addHelpOption();
        parser.addPositionalArgument(u"register"_s, u"list or import."_s, u"register list|import"_s);
        out << CliHelp(parser);
        return CliSuccess;
    }
    return CliUsageError(err, action.isEmpty() ? u"register: missing list or import"_s
                                               : u"register: unknown action %1"_s.arg(CliQuoted(action)));
}

} // namespace velocard
