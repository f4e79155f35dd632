/*
 * Gives new serial numbers to cars whose serials clash, and writes the register's serials out for
 * exchange. Both commands begin with the register read through CliReadRegister, send results and
 * messages to the CliStreams they are handed, and return an exit status. Renumbering scans the
 * folders, finds the problems and plans all changes before it writes the first car, so the whole
 * plan rests on one scan. A car that fails is printed and remembered in the status, and the cars
 * after it are still handled.
 */
#include "cli/CliFolderEdits.h"

#include "core/folder/CarEdit.h"
#include "core/folder/FolderCheck.h"
#include "core/folder/FolderRows.h"
#include "core/folder/FolderScan.h"
#include "core/folder/RegisterExchange.h"
#include "core/folder/RegisterImport.h"
#include "core/folder/Renumber.h"
#include "core/io/FileStore.h"
#include "core/record/CarRecord.h"
#include "core/settings/Register.h"
#include "core/settings/SettingsStore.h"

#include <QHash>
#include <QString>
#include <QStringList>
#include <QTextStream>
#include <optional>

namespace velocard {

using namespace Qt::Literals::StringLiterals;

namespace {

// Joins the old serials of one car for the text output: 300 and 301 give "300/301", a single 300
// stays "300".
QString SerialsText(const QList<int> &serials)
{
    QStringList texts;
    for (const int serial : serials)
        texts.append(QString::number(serial));
    return texts.join(u'/');
}

int RunRenumber(const CliArguments &arguments, CliStreams &streams)
{
    // Stays empty without --first, which leaves the starting point to PlanRenumber. Once set, it
    // lies within SerialMinimum..SerialMaximum.
    std::optional<int> first;
    if (arguments.isSet(u"first"_s)) {
        bool ok = false;
        const int value = arguments.value(u"first"_s).toInt(&ok, 10);
        // toInt clears ok for text that is no decimal number and for one that overflows an int. It
        // then returns 0, so ok must be tested as well as the range.
        if (!ok || value < SerialMinimum || value > SerialMaximum)
            return CliUsageError(
                streams,
                u"renumber: --first takes a serial from %1 to %2, not %3"_s.arg(SerialMinimum)
                    .arg(SerialMaximum)
                    .arg(CliQuoted(arguments.value(u"first"_s))),
                arguments.command());
        first = value;
    }
    const bool dryRun = arguments.isSet(u"dry-run"_s);
    const bool json = arguments.isSet(u"json"_s);

    const std::optional<RegisterView> view = CliReadRegister(streams);
    // A register that cannot be read does not end the run, but it already settles the exit status
    // as a failure.
    bool failed = !view;
    const QList<RegisterEntry> rows = view ? view->rows : QList<RegisterEntry>();
    ScanOptions options;
    options.namesForSerials = RegisteredSerials(rows);
    const ScanResult scan = ScanFolder(arguments.positional(), options);
    CliPrintFailures(streams, CliReadFailed, scan.errors);
    failed = failed || !scan.errors.isEmpty();

    // Null is passed when the register was not read, which keeps that case apart from a register
    // without rows.
    const FolderProblems problems = FindProblems(scan.cars, view ? &rows : nullptr);
    const RenumberPlan plan = PlanRenumber(scan.cars, problems, options.namesForSerials, first);
    // Finds the scanned car for a name in the plan. The pointers lead into scan.cars, so that list
    // must stay alive and unchanged until the loop below is done.
    QHash<QString, const ScannedCar *> cars;
    for (const ScannedCar &car : scan.cars)
        cars.insert(car.name, &car);

    OrderedJson done = OrderedJson::array();
    for (const SerialChange &change : plan.changes) {
        if (!dryRun) {
            // Puts the same new serial into each header that EditCarHeaders hands over, whatever
            // the old ones were. The lookup is dereferenced at once, so change.car has to be a
            // name from this scan.
            const Failures failures = EditCarHeaders(
                *cars.value(change.car), [&](int, CarRecord &header) { header.setSerialNumber(change.to); });
            // A car that could not be written is left out of the printed changes in both formats,
            // and the loop goes on with the next car.
            if (!failures.isEmpty()) {
                CliPrintFailures(streams, CliWriteFailed, failures);
                failed = true;
                continue;
            }
        }
        if (json) {
            OrderedJson from = OrderedJson::array();
            for (const int serial : change.from)
                from.append(serial);
            done.append(OrderedJson::object()
                            .add(u"path"_s, change.car)
                            .add(u"from"_s, from)
                            .add(u"to"_s, change.to));
        } else {
            const QString line = u"%1: %2 -> %3"_s.arg(change.car, SerialsText(change.from)).arg(change.to);
            streams.out << ShownText(dryRun ? u"would renumber "_s + line : line) << '\n';
        }
    }
    // Printed once, after the last write, so a run with nothing to change still gives a complete
    // JSON array, an empty one.
    if (json)
        streams.out << QString::fromUtf8(done.text()) << '\n';
    // Cars left without a serial are reported in a dry run too, and they make its status a failure
    // just as in a real run.
    for (const QString &car : plan.unassigned) {
        CliPrintFailure(streams, CliWriteFailed, {car, u"no free serial is left"_s, Failure::Step::Store});
        failed = true;
    }
    return failed ? CliFailure : CliSuccess;
}

int RunRegisterExport(const CliArguments &arguments, CliStreams &streams)
{
    if (arguments.isSet(u"csv"_s) && arguments.isSet(u"json"_s))
        return CliUsageError(streams, u"register export: --csv and --json exclude each other"_s,
                             arguments.command());
    // There is nothing to export without the register, so here a failed read ends the command,
    // unlike in renumber.
    const std::optional<RegisterView> view = CliReadRegister(streams);
    if (!view)
        return CliFailure;
    const QList<SharedSerial> rows = SharedSerials(view->rows);
    // CSV is what comes out when neither option is given; --csv only states the default.
    const QByteArray bytes = arguments.isSet(u"json"_s) ? SharedSerialsJson(rows) : SharedSerialsCsv(rows);
    if (arguments.positional().isEmpty()) {
        streams.out << QString::fromUtf8(bytes);
        return CliSuccess;
    }
    // The bytes are complete before the file is touched, so a register that cannot be read leaves
    // an existing FILE as it was.
    const QString file = arguments.positional().first();
    if (const std::optional<Failure> failure =
            Attempt(file, Failure::Step::Store, [&] { StoreFile(file, bytes); })) {
        CliPrintFailure(streams, CliWriteFailed, *failure);
        return CliFailure;
    }
    return CliSuccess;
}

} // namespace

QList<CliCommand> FolderEditCommands()
{
    CliCommand renumber;
    renumber.name = u"renumber"_s;
    renumber.synopsis = u"PATH... [--first N] [--dry-run] [--json]"_s;
    renumber.description =
        u"For every serial that two or more cars share, the first car keeps it and each other car gets the "
        u"next free serial; so does a car whose serial the register lists under another car's name. Free: "
        u"used by no car in the PATHs and by no register row. Every language of a car is written: an archive "
        u"in one header-only atomic store, record files each atomically. Prints one line per car, "
        u"\"path: 300 -> 1045\"."_s;
    renumber.options = {{u"first"_s, u"N"_s, u"Give serials from N up (default: the lowest free)."_s, {}},
                        {u"dry-run"_s, {}, u"Print what would change and write nothing."_s, {}},
                        {u"json"_s, {}, u"Print a JSON array of {path, from, to}."_s, {}}};
    // RunRenumber does not check for an empty list of paths itself; this minimum asks for at least
    // one.
    renumber.minimumArguments = 1;
    renumber.run = RunRenumber;

    CliCommand registerExport;
    registerExport.name = u"register export"_s;
    registerExport.synopsis = u"[--csv | --json] [FILE]"_s;
    registerExport.description =
        u"Writes the register's serials and car names to FILE, or to standard output, for another "
        u"register's import --list."_s;
    registerExport.options = {{u"csv"_s,
                               {},
                               u"CSV with a \"serial,name\" header line (the default); a name that begins "
                               u"with =, +, -, @, a tab or a "
                               u"carriage return gets a leading ', as in list --csv."_s,
                               {}},
                              {u"json"_s, {}, u"A JSON array of {serial, name}."_s, {}}};
    // With no minimum set, FILE stays optional. RunRegisterExport looks at the first positional
    // argument only, which is why one is the most it takes.
    registerExport.maximumArguments = 1;
    registerExport.run = RunRegisterExport;

    return {renumber, registerExport};
}

} // namespace velocard
