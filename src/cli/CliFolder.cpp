/*
 * Carries out the list, check, sync and register commands over folders of cars and describes them
 * in the table at the end, which ties each function to its options. Listing streams its rows: cars
 * are read and formatted on several threads and the bytes go out in the cars' order. The other
 * folder commands finish a scan first; sync and import then make a plan, print it and store it
 * unless it is a dry run. Ready UTF-8 bytes bypass the text stream, so its buffer has to go out
 * before them, and a failed write is recorded on the stream for the program's last output check.
 */
#include "cli/CliFolder.h"

#include "cli/CliCommon.h"
#include "core/CodePage.h"
#include "core/Language.h"
#include "core/folder/FolderCheck.h"
#include "core/folder/FolderRows.h"
#include "core/folder/FolderScan.h"
#include "core/folder/FolderSync.h"
#include "core/folder/RegisterExchange.h"
#include "core/folder/RegisterImport.h"
#include "core/folder/WorkThreads.h"
#include "core/io/RegularFile.h"
#include "core/settings/Register.h"
#include "core/settings/SettingsStore.h"

#include <QByteArray>
#include <QFileDevice>
#include <QIODevice>
#include <QJsonValue>
#include <QLatin1StringView>
#include <QList>
#include <QString>
#include <QStringEncoder>
#include <QStringList>
#include <QTextStream>
#include <QVariant>
#include <QtGlobal>
#include <algorithm>
#include <atomic>
#include <exception>
#include <optional>
#include <utility>
#include <variant>
#include <vector>

namespace velocard {

using namespace Qt::Literals::StringLiterals;

namespace {

// The index must be a valid one, as CliLanguage or a scanned record gives it; nothing is checked
// here.
QString CodeOf(int language)
{
    return LanguageCodes[size_t(language)];
}

// The order is shared with the cells that RunList makes: path, language, the eight header values,
// CarName. RunList also picks the right-aligned columns by their position here, so a column added
// or moved must be changed in all three places.
const QStringList TableColumns = {u"path"_s,       u"lang"_s,         u"Identy"_s,  u"Classe"_s,
                                  u"CopCar"_s,     u"SerialNumber"_s, u"cpAccel"_s, u"CpTopSpeed"_s,
                                  u"cpHandling"_s, u"cpBraking"_s,    u"CarName"_s};
constexpr int CarNameKey = FirstTextKey + 2; // the texts begin Manufacturer, Model, CarName

// Bytes that are UTF-8 already, straight to the output's device behind what the text stream holds.
// A write that fails leaves the stream failed, as its own writes would.
void WriteBytes(QTextStream &out, const QByteArray &bytes)
{
    // Once a write has failed nothing more is written, so the output breaks off at one point and
    // has no gap in the middle.
    if (bytes.isEmpty() || out.status() != QTextStream::Ok)
        return;
    QIODevice *device = out.device();
    // A text stream over a string has no device; the bytes are then decoded and go through the
    // stream itself.
    if (!device) {
        out << QString::fromUtf8(bytes);
        return;
    }
    // Text still in the stream's buffer was written earlier and must reach the device first, or
    // the bytes would overtake it.
    out.flush();
    if (device->write(bytes) != bytes.size())
        out.setStatus(QTextStream::WriteFailed);
}

// What the device holds back goes out, so a failure shows now: the text stream flushes a file only
// after writing something of its own.
void FlushBytes(QTextStream &out)
{
    auto *file = qobject_cast<QFileDevice *>(out.device());
    if (file && out.status() == QTextStream::Ok && !file->flush())
        out.setStatus(QTextStream::WriteFailed);
}

// Bytes gathered into large writes: a car's rows are some kilobytes, and a write for each would
// be a system call for each car.
class GatheredBytes
{
  public:
    // Nothing is written on destruction: whoever adds bytes must call flush() after the last of
    // them, or the remainder under the threshold is lost.
    explicit GatheredBytes(QTextStream &out) : m_out(out) {}
    void add(const QByteArray &bytes)
    {
        m_pending += bytes;
        if (m_pending.size() >= Gathered)
            flush();
    }
    void flush()
    {
        WriteBytes(m_out, m_pending);
        // resize(0) keeps the allocated buffer for the next round, where clear() would give it up.
        m_pending.resize(0);
    }

  private:
    static constexpr qsizetype Gathered = 1 << 20;
    QTextStream &m_out;
    QByteArray m_pending;
};

// A line for each problem, made on several threads a window of them at a time and written in
// order: a large folder's check may print tens of thousands of lines. Each line is ShownText of
// what line gives, encoded as the text stream encodes it.
template <class Problem, class Line>
void WriteProblemLines(QTextStream &out, const QList<Problem> &problems, const Line &line)
{
    // A window is 256 * 64 = 16384 lines, which bounds the text held in memory at one time.
    constexpr qsizetype perPiece = 256;
    constexpr qsizetype piecesAtOnce = 64;
    for (qsizetype from = 0; from < problems.size(); from += perPiece * piecesAtOnce) {
        const qsizetype to = std::min(problems.size(), from + perPiece * piecesAtOnce);
        // Rounds up: 600 problems give (600 + 255) / 256 = 3 pieces, the last with 88 lines.
        std::vector<QByteArray> pieces(size_t((to - from + perPiece - 1) / perPiece));
        // Each call writes only its own element of pieces, so no lock is needed. The line function
        // runs on several threads at once and must not change anything shared.
        ForEachOnThreads(
            qsizetype(pieces.size()),
            [&](qsizetype k) {
                QString text;
                const qsizetype first = from + k * perPiece;
                for (qsizetype i = first; i < std::min(to, first + perPiece); ++i) {
                    text += ShownText(line(problems.at(i)));
                    text += u'\n';
                }
                QStringEncoder encoder(QStringEncoder::Utf8);
                pieces[size_t(k)] = encoder.encode(text);
            },
            2, 1);
        // Written only after the whole window is made and by index, so the lines keep the order of
        // the problems whichever thread was done first.
        for (const QByteArray &piece : pieces)
            WriteBytes(out, piece);
    }
}

// JSON and CSV are made from record views in one pass; the table needs whole records and two
// passes, since its column widths depend on every row. A file that cannot be read does not stop
// the listing: the other rows are printed, the errors follow, and the status is a failure.
int RunList(const CliArguments &arguments, CliStreams &streams)
{
    QTextStream &out = streams.out;
    const bool json = arguments.isSet(u"json"_s);
    const bool csv = arguments.isSet(u"csv"_s);
    if (json && csv)
        return CliUsageError(streams, u"list: --json and --csv exclude each other"_s, arguments.command());
    // Empty means the records of all languages; a code that is not known has ended the command
    // before anything is read.
    std::optional<int> only;
    if (arguments.isSet(u"lang"_s)) {
        only = CliLanguage(arguments, u"lang"_s, streams);
        if (!only)
            return CliRefused;
    }
    const QStringList &paths = arguments.positional();

    // Every car is read on several threads and its rows made there; the rows go out in the cars'
    // order while later cars are still read, so memory stays the same whatever the folder's size.
    const FolderWalk walk = WalkCars(paths);
    // Errors of the walk come first and those of reading are added car by car. errors, rows and
    // gathered are changed without a lock, which relies on the callback that receives finished
    // cars running for one car at a time.
    Failures errors = walk.errors;
    const auto printed = [&only](const FullRecord &r) { return !only || r.language == *only; };
    const auto take = [&errors](CarOutput &output) {
        errors += output.errors;
        return true;
    };
    const ScanOptions options;
    GatheredBytes gathered(out);
    if (json || csv) {
        qsizetype rows = 0;
        // No line break follows the bracket, because each object brings ",\n" before itself. The
        // first one loses its comma and keeps the break, and an empty list closes directly as
        // "[]".
        gathered.add(csv ? ListCsvHeader().toUtf8() : QByteArray("["));
        ReadCarsInOrder(
            walk.cars, options,
            [&](qsizetype, const CarFiles &files, CarOutput &output) {
                output.bytes.reserve(16 * 1024); // an archive's seven records, commonly
                output.errors = ReadCarViews(files, [&](const RecordView &r) {
                    if (only && r.language != *only)
                        return;
                    if (csv) {
                        AppendListCsvRow(output.bytes, r);
                    } else {
                        output.bytes += ",\n    ";
                        AppendListJsonObject(output.bytes, r);
                    }
                });
            },
            [&](CarOutput &output) {
                // The first object of the array follows the bracket without a comma.
                if (json && rows == 0 && !output.bytes.isEmpty())
                    output.bytes.remove(0, 1);
                // Counts cars that gave output, not records. It is only compared with zero, to
                // find the first object and to choose the closing bracket. A car whose records
                // were all filtered out leaves it alone, so the comma is still removed from the
                // next one.
                rows += output.bytes.isEmpty() ? 0 : 1;
                gathered.add(output.bytes);
                return take(output);
            });
        if (json)
            gathered.add(rows ? "\n]\n" : "]\n");
        gathered.flush();
    } else {
        // The table in two passes: the first finds the columns' widths and keeps nothing else, the
        // second prints the rows.
        const auto cells = [](const FullRecord &r) {
            // The path is converted before it is measured, so the widths are those of the text
            // that is printed.
            QStringList row = {ShownText(r.path), CodeOf(r.language)};
            for (int key = 0; key < 8; ++key)
                row.append(RecordValueText(RecordValue(r.record, key)));
            row.append(RecordValueText(RecordValue(r.record, CarNameKey)));
            return row;
        };
        std::vector<std::atomic<qsizetype>> widths(size_t(TableColumns.size()));
        // The widths start from the column titles, so a title longer than all its values still
        // fits.
        for (qsizetype c = 0; c < TableColumns.size(); ++c)
            widths[size_t(c)] = TableColumns[c].size();
        ScanOptions names; // the table shows only the header and CarName of the texts
        names.allNames = true;
        // Failures of this pass are ignored because the second pass reads every car again and
        // reports them; taking both would print them twice. A file that grows longer values in
        // between only sticks out of its column, since padding does not cut text.
        ReadCars(walk.cars, names, [&](qsizetype, const CarFiles &files) {
            for (const FullRecord &r : ReadCar(files, &names).records) {
                if (!printed(r))
                    continue;
                const QStringList row = cells(r);
                for (qsizetype c = 0; c < row.size(); ++c) {
                    std::atomic<qsizetype> &width = widths[size_t(c)];
                    qsizetype seen = width.load();
                    // Raises the width to the largest size seen by any thread. When another thread
                    // was quicker the exchange fails and reloads seen, and the test is made again:
                    // with 9 against a width just raised from 4 to 7 it stores 9, with 7 against 9
                    // it stops.
                    while (row[c].size() > seen && !width.compare_exchange_weak(seen, row[c].size())) {
                    }
                }
            }
        });
        const auto line = [&widths](const QStringList &row) {
            QString text;
            for (qsizetype c = 0; c < row.size(); ++c) {
                const bool last = c + 1 == row.size();
                const bool number = c >= 5 && c <= 9; // the serial and the ratings
                const qsizetype width = widths[size_t(c)].load();
                if (c > 0)
                    text += u"  "_s;
                // The last column is not padded, so lines do not end in blanks.
                text += number ? row[c].rightJustified(width) : last ? row[c] : row[c].leftJustified(width);
            }
            return text + u'\n';
        };
        // Written directly while gathered is still empty, so the titles come before the rows.
        WriteBytes(out, line(TableColumns).toUtf8());
        ReadCarsInOrder(
            walk.cars, names,
            [&](qsizetype, const CarFiles &files, CarOutput &output) {
                CarRead read = ReadCar(files, &names);
                QString text;
                for (const FullRecord &r : std::as_const(read.records)) {
                    if (printed(r))
                        text += line(cells(r));
                }
                QStringEncoder encoder(QStringEncoder::Utf8);
                output.bytes = encoder.encode(text);
                output.errors = std::move(read.errors);
            },
            [&](CarOutput &output) {
                gathered.add(output.bytes);
                return take(output);
            });
        gathered.flush();
    }
    // The status returned below depends on read errors alone. A failed write stays on the stream,
    // where CheckOutput turns it into a failure.
    FlushBytes(out);
    // Errors of the walk and of reading were collected one after the other; sorting brings them
    // into path order, and being stable it keeps several errors of one path as they came.
    std::stable_sort(errors.begin(), errors.end(),
                     [](const Failure &a, const Failure &b) { return PathLess(a.path, b.path); });
    CliPrintFailures(streams, CliReadFailed, errors);
    return errors.isEmpty() ? CliSuccess : CliFailure;
}

// Compares the cars with one another and, unless told not to, with the register. A register that
// cannot be read does not end the check: the cars are still compared, but the status will be a
// failure.
int RunCheck(const CliArguments &arguments, CliStreams &streams)
{
    QTextStream &out = streams.out;
    const QStringList &paths = arguments.positional();

    bool failed = false;
    std::optional<RegisterView> registerView;
    if (!arguments.isSet(u"no-register"_s)) {
        registerView = CliReadRegister(streams);
        failed = !registerView;
    }
    ScanOptions options;
    if (registerView)
        options.namesForSerials = RegisteredSerials(registerView->rows);
    // Without a register the check receives a null pointer. The rows are passed by address, so
    // registerView has to live through this call.
    const FolderCheck scan = CheckFolder(paths, options, registerView ? &registerView->rows : nullptr);
    const FolderProblems &problems = scan.problems;
    failed = failed || !scan.errors.isEmpty();

    if (arguments.isSet(u"json"_s)) {
        // All four sorts of problem go into one array and are told apart by "kind"; the other
        // members differ from kind to kind.
        OrderedJson list = OrderedJson::array();
        for (const SerialProblem &p : problems.serials) {
            list.append(OrderedJson::object()
                            .add(u"kind"_s, u"serial"_s)
                            .add(u"serial"_s, p.serial)
                            .add(u"cars"_s, OrderedJson::array(p.cars)));
        }
        for (const IdentityProblem &p : problems.identities) {
            list.append(OrderedJson::object()
                            .add(u"kind"_s, u"identity"_s)
                            .add(u"identy"_s, DecodeText(p.identy))
                            .add(u"cars"_s, OrderedJson::array(p.cars)));
        }
        for (const LanguageProblem &p : problems.languages) {
            // Two levels: each disagreeing header key holds an object that gives the value for
            // each language code.
            OrderedJson keys = OrderedJson::object();
            for (const KeyDisagreement &k : p.keys) {
                OrderedJson values = OrderedJson::object();
                for (const auto &[language, value] : k.values)
                    values.add(CodeOf(language), HeaderValueJson(k.key, value));
                keys.add(HeaderKeys[size_t(k.key)], values);
            }
            list.append(OrderedJson::object()
                            .add(u"kind"_s, u"languages"_s)
                            .add(u"car"_s, p.car)
                            .add(u"keys"_s, keys));
        }
        for (const RegisterProblem &p : problems.registered) {
            list.append(OrderedJson::object()
                            .add(u"kind"_s, u"register"_s)
                            .add(u"serial"_s, p.serial)
                            .add(u"car"_s, p.car)
                            .add(u"registeredAs"_s, p.registeredAs)
                            .add(u"author"_s, p.author));
        }
        OrderedJson errors = OrderedJson::array();
        // The path and cause go in as they are, since JSON escapes control characters itself; the
        // text form needs ShownText for that.
        for (const Failure &e : scan.errors)
            errors.append(OrderedJson::object().add(u"path"_s, e.path).add(u"message"_s, e.cause));
        OrderedJson result = OrderedJson::object();
        // nextFreeSerial is always present and is null when there is none, so a reader need not
        // test for the member.
        result.add(u"cars"_s, scan.cars)
            .add(u"records"_s, scan.records)
            .add(u"problems"_s, list)
            .add(u"nextFreeSerial"_s, problems.nextFreeSerial ? OrderedJson(*problems.nextFreeSerial)
                                                              : OrderedJson(QJsonValue(QJsonValue::Null)))
            .add(u"errors"_s, errors);
        out << QString::fromUtf8(result.text()) << '\n';
    } else {
        // Serial and identity lines go past the text stream, the later ones through it. The order
        // holds because WriteBytes empties the stream first and both end in the same device.
        WriteProblemLines(out, problems.serials, [](const SerialProblem &p) {
            // The serial is put in first and the paths last, so a percent sign in a path is not
            // taken for a placeholder.
            return u"serial %1: %2"_s.arg(p.serial).arg(p.cars.join(u", "_s));
        });
        WriteProblemLines(out, problems.identities, [](const IdentityProblem &p) {
            return u"identity %1: %2"_s.arg(CliQuoted(DecodeText(p.identy)), p.cars.join(u", "_s));
        });
        for (const LanguageProblem &p : problems.languages)
            out << ShownText(u"languages %1: %2"_s.arg(p.car, DisagreementText(p))) << '\n';
        for (const RegisterProblem &p : problems.registered) {
            QString line = u"register %1: %2 is registered as %3"_s.arg(FormatSerial(p.serial), p.car,
                                                                        CliQuoted(p.registeredAs));
            if (!p.author.isEmpty())
                line += u" by "_s + p.author;
            out << ShownText(line) << '\n';
        }
        // The summary reads, for example, "3 cars, 21 records, 1 problem; next free serial 12",
        // followed by "; 2 unreadable" only when files failed.
        out << u"%1, %2, %3; next free serial %4"_s.arg(
            CliCount(scan.cars, u"car"_s, u"cars"_s), CliCount(scan.records, u"record"_s, u"records"_s),
            CliCount(problems.count(), u"problem"_s, u"problems"_s),
            problems.nextFreeSerial ? QString::number(*problems.nextFreeSerial) : u"none"_s);
        if (!scan.errors.isEmpty())
            out << u"; %1 unreadable"_s.arg(scan.errors.size());
        out << '\n';
    }
    CliPrintFailures(streams, CliReadFailed, scan.errors);
    // A failure outranks problems, so status 3 also tells a script that everything was read.
    if (failed)
        return CliFailure;
    return problems.count() > 0 ? CliProblemsFound : CliSuccess;
}

int RunSync(const CliArguments &arguments, CliStreams &streams)
{
    QTextStream &out = streams.out;
    // The parser counts plain arguments but knows no required options, so the absence of --from is
    // caught here.
    if (!arguments.isSet(u"from"_s))
        return CliUsageError(streams, u"sync: missing --from CODE"_s, arguments.command());
    const std::optional<int> source = CliLanguage(arguments, u"from"_s, streams);
    if (!source)
        return CliRefused;
    const QStringList &paths = arguments.positional();

    // The whole scan is finished before the first write. Files that could not be read are reported
    // and the other cars are still synchronised.
    const ScanResult scan = ScanFolder(paths);
    CliPrintFailures(streams, CliReadFailed, scan.errors);
    bool failed = !scan.errors.isEmpty();
    for (const ScannedCar &car : scan.cars) {
        const CarSync sync = PlanSync(car, *source);
        // A car that cannot be planned is left out as a whole and the loop goes on; the status
        // remembers it.
        if (sync.error) {
            CliPrintFailure(streams, CliReadFailed, {car.name, *sync.error});
            failed = true;
            continue;
        }
        if (sync.changes.isEmpty())
            continue;
        QStringList languages;
        // Languages may take different keys; the line names the union once, in header order. If
        // one language takes keys 3 and 5 and another 0 and 3, it shows those of 0, 3 and 5.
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
        const bool dryRun = arguments.isSet(u"dry-run"_s);
        const QString verb = dryRun ? u"would take"_s : languages.size() > 1 ? u"take"_s : u"takes"_s;
        // Printed before the store, so a write error on the error stream follows the line of the
        // car it belongs to. All texts are put in by one arg call, which leaves a "%2" inside a
        // path alone.
        out << u"%1: %2 %3 %4 from %5"_s.arg(ShownText(car.name), languages.join(u", "_s), verb,
                                             keyNames.join(u", "_s), CodeOf(*source))
            << '\n';
        if (dryRun)
            continue;
        const Failures errors = ApplySync(sync);
        CliPrintFailures(streams, CliWriteFailed, errors);
        failed = failed || !errors.isEmpty();
    }
    return failed ? CliFailure : CliSuccess;
}

int RunRegisterList(const CliArguments &arguments, CliStreams &streams)
{
    QTextStream &out = streams.out;
    const std::optional<RegisterView> view = CliReadRegister(streams);
    if (!view)
        return CliFailure;
    if (arguments.isSet(u"json"_s)) {
        OrderedJson list = OrderedJson::array();
        for (const RegisterEntry &e : view->rows)
            list.append(OrderedJson::object()
                            .add(u"name"_s, e.name)
                            .add(u"serial"_s, e.serial)
                            .add(u"author"_s, e.author));
        out << QString::fromUtf8(list.text()) << '\n';
        return CliSuccess;
    }
    // The titles are a row like the others, so the widths below take them into account.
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
        // Without an author the line ends at the serial and not in blanks.
        if (!row[2].isEmpty())
            line += u"  "_s + row[2];
        out << line << '\n';
    }
    return CliSuccess;
}

// register import --list FILE: the rows of a file that register export wrote, or one like it.
int RunRegisterImportList(const CliArguments &arguments, CliStreams &streams)
{
    const QString file = arguments.value(u"list"_s);
    QByteArray bytes;
    if (const std::optional<Failure> failure =
            Attempt(file, Failure::Step::Read, [&] { bytes = RegularFile(file).readAll(); })) {
        CliPrintFailure(streams, CliReadFailed, *failure);
        return CliFailure;
    }
    // The file is read as a whole before the register is touched, so one that cannot be understood
    // adds no rows.
    const SharedSerialsRead read = ReadSharedSerials(bytes);
    if (read.failure) {
        CliPrintFailure(streams, CliReadFailed, {file, read.failure->cause});
        return CliFailure;
    }
    const bool dryRun = arguments.isSet(u"dry-run"_s);
    // The second argument decides whether the plan is stored; a dry run gets the same plan without
    // the write.
    StoredSharedImport stored = ImportSharedIntoRegister(read.rows, !dryRun);
    // Without a plan there is nothing to list. A failure that comes with a plan is a failed write
    // and is dealt with after the rows are printed.
    if (!stored.planned) {
        CliPrintFailure(streams, CliReadFailed,
                        {u"register"_s, stored.failure ? stored.failure->cause : QString()});
        return CliFailure;
    }
    const SharedImport &plan = stored.plan;
    for (const SharedSerial &row : plan.added)
        streams.out << ShownText(u"%1 %2 %3"_s.arg(dryRun ? u"would add"_s : u"added"_s,
                                                   FormatSerial(row.serial), CliQuoted(row.name)))
                    << '\n';
    for (const SharedSerial &row : plan.skipped)
        streams.out << ShownText(u"skipped %1 %2: registered already"_s.arg(FormatSerial(row.serial),
                                                                            CliQuoted(row.name)))
                    << '\n';
    for (const SharedImport::Conflict &conflict : plan.conflicts)
        streams.out << ShownText(u"conflict %1 %2: registered as %3"_s.arg(FormatSerial(conflict.row.serial),
                                                                           CliQuoted(conflict.row.name),
                                                                           CliQuoted(conflict.registeredAs)))
                    << '\n';
    if (stored.failure) {
        CliPrintFailure(streams, CliWriteFailed, {u"register"_s, stored.failure->cause});
        return CliFailure;
    }
    // Conflicts give status 3 in a dry run too; rows that were skipped because they are registered
    // already do not count.
    return plan.conflicts.isEmpty() ? CliSuccess : CliProblemsFound;
}

// Works in two ways, from cars or from a list file. The command's minimum of arguments is left at
// 0 because --list takes no PATH, so both the missing PATH and the mixture are refused here.
int RunRegisterImport(const CliArguments &arguments, CliStreams &streams)
{
    QTextStream &out = streams.out;
    const QStringList &paths = arguments.positional();
    if (arguments.isSet(u"list"_s)) {
        if (!paths.isEmpty())
            return CliUsageError(streams, u"register import: PATHs or --list FILE, not both"_s,
                                 arguments.command());
        return RunRegisterImportList(arguments, streams);
    }
    if (paths.isEmpty())
        return CliUsageError(streams, u"register import: missing PATH"_s, arguments.command());
    // Read before the scan, so an unreadable register ends the command before the folders are
    // walked. Only a dry run plans against this view.
    const std::optional<RegisterView> view = CliReadRegister(streams);
    if (!view)
        return CliFailure;
    ScanOptions options;
    // The names are what the register stores, so the scan has to read CarName for every car.
    options.allNames = true;
    const ScanResult scan = ScanFolder(paths, options);
    CliPrintFailures(streams, CliReadFailed, scan.errors);
    bool failed = !scan.errors.isEmpty();
    // The plan that is stored is made under the register's lock, against what is stored then.
    RegisterImport plan;
    if (arguments.isSet(u"dry-run"_s)) {
        plan = PlanRegisterImport(*view, scan.cars);
    } else {
        StoredImport stored = ImportIntoRegister(scan.cars);
        plan = stored.plan;
        if (stored.failure) {
            stored.failure->path = u"register"_s;
            // Whether a plan exists tells the two failures apart: without one the register could
            // not be read and the command ends, with one the write failed and the plan is still
            // printed.
            CliPrintFailure(streams, stored.planned ? CliWriteFailed : CliReadFailed, *stored.failure);
            if (!stored.planned)
                return CliFailure;
            failed = true;
        }
    }
    const QString add = arguments.isSet(u"dry-run"_s) ? u"would add"_s : u"added"_s;
    for (const ImportedCar &car : plan.cars) {
        if (car.added) {
            out << ShownText(
                       u"%1 %2 %3 (%4)"_s.arg(add, FormatSerial(car.serial), CliQuoted(car.name), car.car))
                << '\n';
        } else if (!car.registeredAs.isNull()) {
            out << ShownText(u"skipped %1: %2 is registered as %3"_s.arg(car.car, FormatSerial(car.serial),
                                                                         CliQuoted(car.registeredAs)))
                << '\n';
        } else {
            out << ShownText(u"skipped %1: no CarName"_s.arg(car.car)) << '\n';
        }
    }
    // Skipped cars do not change the status; only a failed read or write does.
    return failed ? CliFailure : CliSuccess;
}

} // namespace

// The functions ask for options by the names entered here, and isSet is simply false for a name
// that does not match, so both have to be changed together. A two-word name makes its second word
// an action for the dispatcher.
QList<CliCommand> FolderCommands()
{
    CliCommand list;
    list.name = u"list"_s;
    list.synopsis = u"PATH... [--lang CODE] [--json | --csv]"_s;
    list.description = u"Prints one row per record of the record files and archives found in the PATHs, by "
                       u"path, then by language."_s;
    // An entry without a value name is a plain switch. The parser does not know that json and csv
    // exclude each other; RunList refuses the pair.
    list.options = {
        {u"lang"_s, u"CODE"_s, u"Keep the records of one language only."_s, {}},
        {u"json"_s, {}, u"Print one JSON array of objects."_s, {}},
        {u"csv"_s,
         {},
         u"Print CSV (RFC 4180) with a header line. A text that begins with =, +, -, @, a tab or a "
         u"carriage return gets a leading ' so that a spreadsheet takes it as text; numbers stay "
         u"numbers."_s,
         {}}};
    list.minimumArguments = 1;
    list.run = RunList;

    CliCommand check;
    check.name = u"check"_s;
    check.synopsis = u"PATH... [--json] [--no-register]"_s;
    check.description = u"Reports serials and identities shared by cars, cars whose languages disagree, "
                        u"serials the register lists under another name, and the next free serial."_s;
    check.options = {{u"json"_s, {}, u"Print one JSON object."_s, {}},
                     {u"no-register"_s, {}, u"Leave the editor's register out."_s, {}}};
    check.minimumArguments = 1;
    check.run = RunCheck;

    CliCommand sync;
    sync.name = u"sync"_s;
    sync.synopsis = u"PATH... --from CODE [--dry-run]"_s;
    sync.description =
        u"Gives every other record of each car the header values of its CODE record (Identy, Classe, "
        u"CopCar, SerialNumber, the four ratings): only those header bytes are written, each file in one "
        u"atomic store; texts stay as they are."_s;
    sync.options = {{u"from"_s, u"CODE"_s, u"The language whose header values the others take."_s, {}},
                    {u"dry-run"_s, {}, u"Print what would change and write nothing."_s, {}}};
    sync.minimumArguments = 1;
    sync.run = RunSync;

    CliCommand registerList;
    registerList.name = u"register list"_s;
    registerList.synopsis = u"[--json]"_s;
    registerList.description = u"Prints the editor's register of car serials as its window shows it."_s;
    registerList.options = {{u"json"_s, {}, u"Print a JSON array of {name, serial, author}."_s, {}}};
    // Zero refuses every plain argument; left at its default of -1 it would allow any number.
    registerList.maximumArguments = 0;
    registerList.run = RunRegisterList;

    CliCommand registerImport;
    registerImport.name = u"register import"_s;
    registerImport.synopsis = u"PATH... | --list FILE [--dry-run]"_s;
    registerImport.description =
        u"Adds each car found in the PATHs whose serial the register does not hold, named by its CarName, "
        u"in one write of the editor's settings."_s;
    registerImport.options = {
        {u"list"_s,
         u"FILE"_s,
         u"Add the rows of a register export (CSV or JSON) instead: a serial registered under the same name "
         u"is skipped, under another name it is a conflict and not added (exit status 3)."_s,
         {}},
        {u"dry-run"_s, {}, u"Print what would be added and write nothing."_s, {}}};
    registerImport.run = RunRegisterImport;

    return {list, check, sync, registerList, registerImport};
}

} // namespace velocard
