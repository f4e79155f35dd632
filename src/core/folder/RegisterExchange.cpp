/*
 * Turns register rows into CSV or JSON text, reads such text back, and merges what was read into
 * the stored register. Reading picks the parser by the first character that is no blank; both
 * parsers stop at the first bad row and say where it is. Merging first works out a plan in memory,
 * from the register's rows and the rows read. The plan's rows are then written only when the
 * caller asks for it and at least one row is new. Reading the register, planning and writing
 * happen in one callback, so the plan matches the register that callback was given.
 */
#include "core/folder/RegisterExchange.h"

#include "core/folder/FolderCheck.h"
#include "core/folder/FolderRows.h"
#include "core/folder/RegisterImport.h"
#include "core/record/CarRecord.h"
#include "core/settings/SettingsStore.h"

#include <QHash>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonParseError>
#include <QStringList>

namespace velocard {

using namespace Qt::Literals::StringLiterals;

namespace {

// A serial as a file gives it: digits only, from 1 to 65535 ("00300" and "300" alike).
std::optional<int> SerialOf(const QString &text)
{
    const QString digits = text.trimmed();
    // Ten digits can exceed an int; toInt then gives 0, which the range check below refuses, so
    // 9999999999 fails just as 0 does.
    if (digits.isEmpty() || digits.size() > 10)
        return std::nullopt;
    for (const QChar c : digits) {
        if (c < u'0' || c > u'9')
            return std::nullopt;
    }
    const int value = digits.toInt();
    if (value < SerialMinimum || value > SerialMaximum)
        return std::nullopt;
    return value;
}

// The CSV rule of the listings writes a leading ' before a cell a spreadsheet would run; it is not
// part of the name.
QString NameOf(const QString &cell)
{
    static const QString guarded = u"=+-@\t\r"_s;
    // The quote goes only when a guarded character follows: '=A1 becomes =A1, while 'Tis keeps its
    // quote as part of the name.
    if (cell.size() >= 2 && cell.front() == u'\'' && guarded.contains(cell.at(1)))
        return cell.mid(1);
    return cell;
}

Failure Wrong(const QString &where, const QString &what)
{
    return Failure{{}, where + u": "_s + what};
}

// The records of a CSV text (RFC 4180: quoted cells may hold commas, quotes and line breaks), each
// with the line it starts on. False at a quote that is never closed.
bool SplitCsv(const QString &text, QList<std::pair<int, QStringList>> &records, int &badLine)
{
    QStringList cells;
    QString cell;
    bool quoted = false;
    // Set once the current record has a comma, a quote or a character. It tells a blank line,
    // which is dropped, from a line holding just "", which is a record with one empty cell.
    bool any = false;
    int line = 1;
    int recordLine = 1;
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text.at(i);
        if (quoted) {
            // A doubled quote inside a quoted cell stands for one, so "a""b" reads as a"b. This
            // has to be tested before the closing quote, or the cell would end at the first of the
            // pair.
            if (c == u'"' && i + 1 < text.size() && text.at(i + 1) == u'"') {
                cell += u'"';
                ++i;
            } else if (c == u'"') {
                quoted = false;
            } else {
                if (c == u'\n')
                    ++line;
                cell += c;
            }
            continue;
        }
        // A quote opens a quoted cell only while the cell is empty; further on it is an ordinary
        // character, so 5"x stays as written.
        if (c == u'"' && cell.isEmpty()) {
            quoted = true;
            any = true;
        } else if (c == u',') {
            cells.append(cell);
            cell.clear();
            any = true;
        } else if (c == u'\n' || c == u'\r') {
            // CR LF is taken as one line end, which keeps the line numbers in failures right; a
            // lone CR or LF ends a record too.
            if (c == u'\r' && i + 1 < text.size() && text.at(i + 1) == u'\n')
                ++i;
            if (any || !cell.isEmpty()) {
                cells.append(cell);
                records.append({recordLine, cells});
            }
            cells.clear();
            cell.clear();
            any = false;
            recordLine = ++line;
        } else {
            cell += c;
            any = true;
        }
    }
    if (quoted) {
        badLine = recordLine;
        return false;
    }
    // The last record may lack a line end; text that ends with one leaves nothing here to add.
    if (any || !cell.isEmpty()) {
        cells.append(cell);
        records.append({recordLine, cells});
    }
    return true;
}

// Cells after the second are ignored. On a failure the rows read before it stay in the result, so
// a caller has to look at failure before using rows.
SharedSerialsRead ReadCsv(const QString &text)
{
    SharedSerialsRead read;
    QList<std::pair<int, QStringList>> records;
    int badLine = 0;
    if (!SplitCsv(text, records, badLine)) {
        read.failure = Wrong(u"line %1"_s.arg(badLine), u"a quoted cell is never closed"_s);
        return read;
    }
    for (qsizetype i = 0; i < records.size(); ++i) {
        const auto &[line, cells] = records.at(i);
        const QString where = u"line %1"_s.arg(line);
        // Only the first record can be the header. Blank lines above it do no harm, since SplitCsv
        // has dropped them already.
        if (i == 0 && !cells.isEmpty() &&
            cells.at(0).trimmed().compare(u"serial"_s, Qt::CaseInsensitive) == 0)
            continue;
        if (cells.size() < 2) {
            read.failure = Wrong(where, u"a row needs a serial and a name"_s);
            return read;
        }
        const std::optional<int> serial = SerialOf(cells.at(0));
        if (!serial) {
            read.failure = Wrong(where, u"the serial is no number from 1 to 65535"_s);
            return read;
        }
        const QString name = NameOf(cells.at(1));
        if (name.trimmed().isEmpty()) {
            read.failure = Wrong(where, u"the row names no car"_s);
            return read;
        }
        read.rows.append({*serial, name});
    }
    return read;
}

SharedSerialsRead ReadJson(const QByteArray &bytes)
{
    SharedSerialsRead read;
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(bytes, &error);
    if (error.error != QJsonParseError::NoError) {
        read.failure = Wrong(u"offset %1"_s.arg(error.offset), error.errorString());
        return read;
    }
    if (!document.isArray()) {
        read.failure = Wrong(u"the file"_s, u"it holds no array of rows"_s);
        return read;
    }
    const QJsonArray array = document.array();
    for (qsizetype i = 0; i < array.size(); ++i) {
        const QString where = u"row %1"_s.arg(i + 1);
        // An element that is no object becomes an empty one, so it fails below for its missing
        // serial.
        const QJsonObject row = array.at(i).toObject();
        const QJsonValue serialValue = row.value(u"serial"_s);
        std::optional<int> serial;
        if (serialValue.isDouble()) {
            const double value = serialValue.toDouble();
            // Comparing with the value cut to an int refuses fractions: 300.0 passes, 300.5 does
            // not.
            if (value == double(int(value)) && value >= SerialMinimum && value <= SerialMaximum)
                serial = int(value);
        } else if (serialValue.isString()) {
            serial = SerialOf(serialValue.toString());
        }
        if (!serial) {
            read.failure = Wrong(where, u"the serial is no number from 1 to 65535"_s);
            return read;
        }
        // Names are taken as they stand, without NameOf: the leading quote belongs to the CSV form
        // only.
        const QString name = row.value(u"name"_s).toString();
        if (name.trimmed().isEmpty()) {
            read.failure = Wrong(where, u"the row names no car"_s);
            return read;
        }
        read.rows.append({*serial, name});
    }
    return read;
}

} // namespace

QList<SharedSerial> SharedSerials(const QList<RegisterEntry> &rows)
{
    QList<SharedSerial> shared;
    for (const RegisterEntry &row : rows) {
        const std::optional<int> serial = SerialOf(row.serial);
        // Formatting the number again must give the same text, so a row stored as "300" is left
        // out because its format is "00300".
        if (serial && FormatSerial(*serial) == row.serial && !row.name.trimmed().isEmpty())
            shared.append({*serial, row.name});
    }
    return shared;
}

QByteArray SharedSerialsCsv(const QList<SharedSerial> &rows)
{
    QString text = u"serial,name\r\n"_s;
    for (const SharedSerial &row : rows)
        text += QString::number(row.serial) + u',' + CsvField(row.name) + u"\r\n"_s;
    return text.toUtf8();
}

QByteArray SharedSerialsJson(const QList<SharedSerial> &rows)
{
    QJsonArray array;
    for (const SharedSerial &row : rows)
        array.append(QJsonObject{{u"serial"_s, row.serial}, {u"name"_s, row.name}});
    return QJsonDocument(array).toJson(QJsonDocument::Indented);
}

SharedSerialsRead ReadSharedSerials(const QByteArray &bytes)
{
    QByteArray body = bytes;
    if (body.startsWith("\xEF\xBB\xBF"))
        body.remove(0, 3); // a byte-order mark that spreadsheets write
    // Only this peek is trimmed. The body goes on with its leading blanks, so reported lines and
    // offsets count them. An object's brace also leads to the JSON reader, which then reports that
    // there is no array. Empty input reaches the CSV reader and gives no rows and no failure.
    const QByteArray start = body.trimmed().left(1);
    if (start == "[" || start == "{")
        return ReadJson(body);
    return ReadCsv(QString::fromUtf8(body));
}

SharedImport PlanSharedImport(const QList<RegisterEntry> &rows, const QList<SharedSerial> &shared)
{
    SharedImport plan;
    plan.after = rows;
    QHash<int, QString> held; // serial -> the name the register holds it under
    for (const RegisterEntry &row : rows) {
        const std::optional<int> serial = SerialOf(row.serial);
        // Of several rows with one serial the first counts. A serial in another format is not
        // entered, so it does not keep a shared row from being added.
        if (serial && FormatSerial(*serial) == row.serial && !held.contains(*serial))
            held.insert(*serial, row.name);
    }
    for (const SharedSerial &row : shared) {
        const auto it = held.constFind(row.serial);
        if (it == held.cend()) {
            plan.added.append(row);
            plan.after.append({row.name, FormatSerial(row.serial), QString()});
            // Makes later rows of the same file meet this one: with 300 Alpha and then 300 Beta,
            // the first is added and the second is a conflict registered as Alpha.
            held.insert(row.serial, row.name);
        } else if (SameCarName(*it, row.name)) {
            plan.skipped.append(row);
        } else {
            plan.conflicts.append({row, *it});
        }
    }
    return plan;
}

StoredSharedImport ImportSharedIntoRegister(const QList<SharedSerial> &shared, bool store)
{
    StoredSharedImport result;
    const auto import = [&](RegisterStore &stored) {
        result.plan = PlanSharedImport(ReadRegisterView(stored).rows, shared);
        // Set before storing, so when the write fails the caller still has the plan.
        result.planned = true;
        if (store && !result.plan.added.isEmpty())
            StoreRegisterRows(result.plan.after, stored);
    };
    if (store) {
        result.failure = UpdateRegister(import);
    } else {
        // Planning alone reads the settings directly and leaves UpdateRegister out, as nothing
        // will be written.
        result.failure = Attempt(QString(), Failure::Step::Read, [&] {
            SettingsStore settings;
            SettingsRegisterStore stored(settings);
            import(stored);
        });
    }
    return result;
}

} // namespace velocard
