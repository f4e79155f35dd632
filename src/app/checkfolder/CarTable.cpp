/*
 * Turns scanned cars into compact table rows, adds the texts of their problems and serves them to
 * a view that can sort, filter and edit them. The rows stay in the scan's order in m_rows;
 * m_sorted lists their numbers in sort order, m_shown is the part of that list the filter lets
 * through, and m_placeOf leads from a row number back to its place in the view. Since refilter
 * reads m_sorted, order has to run first whenever the rows or the sorting change. Edits are kept
 * beside the scanned records as pending changes and do not alter them.
 */
#include "app/checkfolder/CarTable.h"

#include "core/CodePage.h"
#include "core/Language.h"
#include "core/folder/FolderRows.h"
#include "core/folder/WorkThreads.h"
#include "core/settings/Register.h"

#include <QFont>
#include <QHash>
#include <QLatin1StringView>
#include <QModelIndex>
#include <QObject>
#include <QStringMatcher>
#include <QStringView>
#include <QVariant>
#include <QtGlobal>
#include <algorithm>
#include <array>
#include <atomic>
#include <bit>
#include <exception>
#include <initializer_list>
#include <mutex>
#include <numeric>
#include <utility>
#include <vector>

namespace velocard {

using namespace Qt::Literals::StringLiterals;

namespace {

// Indexed by the column number, so the titles must stand in the order of the model's columns. The
// empty one belongs to the warning column, which headerData names for screen readers.
const QLatin1StringView ColumnTitles[CarTableModel::ColumnCount] = {
    ""_L1,      "Path"_L1,      "Languages"_L1, "Identity"_L1, "Class"_L1,    "Police"_L1,   "Serial"_L1,
    "Accel"_L1, "Top Speed"_L1, "Handling"_L1,  "Braking"_L1,  "Car Name"_L1, "Problems"_L1,
};

// A number that is not negative, in decimal, written into the end of buffer.
QStringView Digits(qsizetype number, std::array<char16_t, 24> &buffer)
{
    // Filled from the back, as the lowest digit comes first: 42 writes 2, then 4 in front of it.
    // The loop body runs at least once, so 0 gives "0". The view points into buffer, which must
    // outlive it; 24 places are enough for the 19 digits of the largest 64-bit number.
    char16_t *const end = buffer.data() + buffer.size();
    char16_t *at = end;
    do {
        *--at = char16_t(u'0' + number % 10);
        number /= 10;
    } while (number > 0);
    return QStringView(at, end - at);
}

QString Quoted(const QString &text)
{
    return u'"' + text + u'"';
}

// Where name goes on below folder/, 0 when it lies elsewhere.
qsizetype ShownFrom(QStringView name, QStringView folder)
{
    // A folder that ends in a slash, such as the root, already includes the separator; otherwise
    // the slash after it is needed too. With the folder "cars/a", "cars/a/x" goes on at 7, while
    // "cars/ab/x" gives 0 because the character at 6 is b. That one character is compared first,
    // as it is cheaper than the whole prefix.
    if (folder.endsWith(u'/'))
        return name.startsWith(folder) ? folder.size() : 0;
    return name.size() > folder.size() && name.at(folder.size()) == u'/' && name.startsWith(folder)
               ? folder.size() + 1
               : 0;
}

} // namespace

QString ShownPathOf(const QString &path, const QString &folder)
{
    return path.mid(ShownFrom(path, folder));
}

const HeaderChanges &CarRow::changes() const
{
    // A row without changes holds no HeaderChanges object, so one empty object stands in for all
    // such rows and a reference can still be returned. A reference to a row's own changes lasts
    // only until setChanges drops them.
    static const HeaderChanges none;
    return m_changes ? *m_changes : none;
}

void CarRow::setChanges(const HeaderChanges &changes)
{
    // Empty changes are stored as a null pointer, which keeps the many untouched rows small.
    if (changes.isEmpty())
        m_changes.reset();
    else if (m_changes)
        *m_changes = changes;
    else
        m_changes = std::make_unique<HeaderChanges>(changes);
}

namespace {

RowRecord RowRecordOf(const RecordValues &r)
{
    return {r.language, r.classe, r.copCar, r.identyLength, r.serialNumber, r.ratings, r.identyBytes};
}

} // namespace

// Stores the car in one of two forms. If its records all lie at the car's own path and differ only
// in language, one RowRecord and a list of languages are enough; otherwise, or when a record's
// serial is in registered, a whole ScannedCar is kept. record() and car() hide the difference from
// their callers.
CarRow::CarRow(const ScannedCar &car, const QString &folder, const QSet<int> &registered)
    : name(car.name), shownFrom(qint32(ShownFrom(car.name, folder))), archive(car.archive)
{
    // Names only where they are needed after the scan: the first record's CarName for the table and
    // the register's Add, and every name of a car with a serial the register holds, for its rule.
    const bool registeredCar =
        std::any_of(car.records.cbegin(), car.records.cend(),
                    [&](const RecordValues &r) { return registered.contains(r.serialNumber); });
    if (!car.records.isEmpty() && car.records.first().names)
        carName = car.records.first().names->carName;
    const RowRecord first = car.records.isEmpty() ? RowRecord() : RowRecordOf(car.records.first());
    const auto inPlace = [&](const RecordValues &r) {
        // The language is made equal before the comparison, so it alone may differ. A record with
        // another serial, rating or path sends the car to the whole form.
        RowRecord values = RowRecordOf(r);
        values.language = first.language;
        return r.path == car.name && values == first;
    };
    if (!registeredCar && car.records.size() <= LanguageCount &&
        std::all_of(car.records.cbegin(), car.records.cend(), inPlace)) {
        m_count = quint8(car.records.size());
        m_first = first;
        for (qsizetype i = 0; i < car.records.size(); ++i)
            m_languages[size_t(i)] = car.records.at(i).language;
        // Remembers whether the first record had names at all, so that car() can tell a record
        // without names from one whose CarName is empty.
        m_firstNamed = !car.records.isEmpty() && car.records.first().names;
        return;
    }
    // Held by a shared pointer, so copies of the row share one ScannedCar. The names are trimmed
    // on this copy, before it is stored; the caller's car stays as it was.
    auto whole = std::make_shared<ScannedCar>(car);
    if (!registeredCar) {
        for (qsizetype i = 0; i < whole->records.size(); ++i) {
            RecordValues &r = whole->records[i];
            if (i == 0 && r.names)
                r.setNames(r.names->carName, QString());
            else
                r.names.reset();
        }
    }
    m_whole = std::move(whole);
}

// Written out because the pending changes belong to one row alone: the copy gets its own
// HeaderChanges, while m_whole is shared. A field added to the row must be added here too, or
// copies will lack it.
CarRow::CarRow(const CarRow &other)
    : name(other.name), carName(other.carName), problems(other.problems), shownFrom(other.shownFrom),
      archive(other.archive), m_count(other.m_count), m_firstNamed(other.m_firstNamed),
      m_first(other.m_first), m_languages(other.m_languages), m_whole(other.m_whole)
{
    setChanges(other.changes());
}

CarRow &CarRow::operator=(const CarRow &other)
{
    // The temporary goes to the move assignment, which must stay available, or this line would
    // call itself. The copy is complete before this row is touched, so an exception while copying
    // leaves the row as it was.
    if (this != &other)
        *this = CarRow(other);
    return *this;
}

// Gives the car back as it was scanned, less the names the constructor dropped. Pending changes
// are not worked in; a caller that wants them has to take them from changes().
ScannedCar CarRow::car() const
{
    if (m_whole)
        return *m_whole;
    ScannedCar car{name, archive, {}};
    car.records.reserve(m_count);
    for (size_t i = 0; i < m_count; ++i) {
        const RowRecord r = record(qsizetype(i));
        RecordValues values;
        values.language = r.language;
        values.classe = r.classe;
        values.copCar = r.copCar;
        values.serialNumber = r.serialNumber;
        values.ratings = r.ratings;
        values.identyBytes = r.identyBytes;
        values.identyLength = r.identyLength;
        // The compact form is chosen only when each record's path equals the car's name, so the
        // name can serve as the path here.
        values.path = name;
        if (i == 0 && m_firstNamed)
            values.setNames(carName, QString());
        car.records.append(std::move(values));
    }
    return car;
}

// i must be below recordCount(). In the compact form the shared values are copied and only the
// language is looked up by i.
RowRecord CarRow::record(qsizetype i) const
{
    if (m_whole)
        return RowRecordOf(m_whole->records.at(i));
    RowRecord r = m_first;
    r.language = m_languages.at(size_t(i));
    return r;
}

QString CarRow::languages() const
{
    QString codes;
    for (qsizetype i = 0; i < recordCount(); ++i) {
        if (!codes.isEmpty())
            codes += u", "_s;
        codes += LanguageCodes[size_t(record(i).language)];
    }
    return codes;
}

// This and the next two read the first record as scanned. data() puts a pending change in their
// place for display, but sorting by these columns still goes by the scanned values.
QString CarRow::identity() const
{
    return DecodeText(first().identy());
}

QString CarRow::classe() const
{
    return HeaderValueText(ClasseKey, int(first().classe));
}

QString CarRow::police() const
{
    return HeaderValueText(CopCarKey, first().copCar);
}

// Row i is made from car i, so the order of the rows is the scan's order, which the path column
// sorts by.
QList<CarRow> CarRows(const QList<ScannedCar> &cars, const QString &folder, const QSet<int> &registered)
{
    QList<CarRow> rows;
    rows.reserve(cars.size());
    for (const ScannedCar &car : cars)
        rows.append(CarRow(car, folder, registered));
    return rows;
}

void NameProblems(QList<CarRow> &rows, const FolderProblems &problems, const QString &folder)
{
    // The texts are appended to what the rows hold already, so a second call with the same
    // problems would list them twice.
    if (problems.count() == 0)
        return;
    // Each car's row by its name: a table of the rows by the hashes of their names, the hashes
    // made on several threads.
    CarRow *const data = rows.data();
    // The pointer is taken once, before the threads start, so that they share one array and none
    // of them makes the list detach. The list must not grow or shrink while data is in use.
    const qsizetype rowCount = rows.size();
    std::vector<size_t> hashes(static_cast<size_t>(rowCount));
    ForEachOnThreads(
        rowCount, [&](qsizetype i) { hashes[size_t(i)] = qHash(QStringView(data[i].name)); }, 1, 4096);
    // At least twice as many places as rows, rounded up to a power of two so that the mask can
    // replace a division: 5 rows give 16 places and the mask 15. With half the places or more left
    // empty, a search always meets a -1 and ends; no rows still give one empty place.
    const size_t mask = std::bit_ceil(size_t(rowCount) * 2) - 1;
    std::vector<qint32> table(mask + 1, -1);
    for (qsizetype i = 0; i < rowCount; ++i) {
        // A taken place sends the row on to the next one, wrapping round at the end. Rows go in by
        // number, so of two rows with the same name the lookup finds the earlier.
        size_t at = hashes[size_t(i)] & mask;
        while (table[at] >= 0)
            at = (at + 1) & mask;
        table[at] = qint32(i);
    }
    // Swapping with an empty vector gives the memory back at once, which clear() need not do.
    std::vector<size_t>().swap(hashes);
    const auto rowOf = [&](const QString &name) -> qsizetype {
        // The name must be hashed exactly as above, as a QStringView with the default seed, or the
        // search would start at the wrong place and miss the row.
        for (size_t at = qHash(QStringView(name)) & mask; table[at] >= 0; at = (at + 1) & mask) {
            if (data[table[at]].name == name)
                return table[at];
        }
        return -1;
    };

    // Every problem of every car it names, in the order a row lists its problems: serials,
    // identities, languages, the register.
    enum Kind : quint8
    {
        SerialKind,
        IdentityKind,
        LanguageKind,
        RegisterKind
    };
    // One line of text for one car. A serial shared by three cars becomes three pieces, each with
    // another car left out of its list of others.
    struct Piece
    {
        Kind kind;
        qsizetype problem;
        qsizetype car; // in the problem's cars
    };
    std::vector<Piece> pieces;
    for (qsizetype p = 0; p < problems.serials.size(); ++p) {
        for (qsizetype c = 0; c < problems.serials.at(p).cars.size(); ++c)
            pieces.push_back({SerialKind, p, c});
    }
    for (qsizetype p = 0; p < problems.identities.size(); ++p) {
        for (qsizetype c = 0; c < problems.identities.at(p).cars.size(); ++c)
            pieces.push_back({IdentityKind, p, c});
    }
    // Such a problem concerns a single car, so the index into the cars is not used and stays 0.
    for (qsizetype p = 0; p < problems.languages.size(); ++p)
        pieces.push_back({LanguageKind, p, 0});
    for (qsizetype p = 0; p < problems.registered.size(); ++p)
        pieces.push_back({RegisterKind, p, 0});

    // A few of the other cars by name: a serial that hundreds of cars share names no row's worth.
    // The head, then up to five of the other cars by name and how many more, in one piece of its
    // own size: most rows keep the text for as long as they are shown.
    const auto withOthers = [&folder](std::initializer_list<QStringView> head, const QStringList &cars,
                                      qsizetype car) {
        constexpr qsizetype named = 5;
        // Room for the longest text: 3 parts of head, 5 names with 4 commas between them and 3
        // parts for the rest make 15 of the 18 places. A longer head or a higher limit has to fit
        // in here.
        std::array<QStringView, 2 * named + 8> parts;
        size_t n = 0;
        for (const QStringView part : head)
            parts[n++] = part;
        qsizetype count = 0;
        for (qsizetype i = 0; i < cars.size() && count < named; ++i) {
            const QString &other = cars.at(i);
            // The car itself is passed over by its place, and also by its name in case the list
            // holds it twice.
            if (i == car || other == cars.at(car))
                continue;
            if (count++ > 0)
                parts[n++] = u", ";
            parts[n++] = QStringView(other).mid(ShownFrom(other, folder));
        }
        // Declared outside the if because parts keeps a view into it until the text is copied
        // together below.
        std::array<char16_t, 24> digits;
        // The car itself is taken off before counting. With 8 cars, 5 are named and 8 - 1 - 5 = 2
        // gives " and 2 more"; with 6 cars nothing remains and the ending is left out.
        if (const qsizetype rest = cars.size() - 1 - count; rest > 0) {
            parts[n++] = u" and ";
            parts[n++] = Digits(rest, digits);
            parts[n++] = u" more";
        }
        qsizetype size = 0;
        for (size_t i = 0; i < n; ++i)
            size += parts[i].size();
        // The characters can stay uninitialized, as the same parts that were summed up for the
        // size then fill the text to its end.
        QString text(size, Qt::Uninitialized);
        QChar *at = text.data();
        for (size_t i = 0; i < n; ++i)
            at = std::copy(parts[i].begin(), parts[i].end(), at);
        return text;
    };
    // Writes the piece's text and returns the name of the car it belongs to. The name is a
    // reference into problems, so looking up the row needs no copy.
    const auto make = [&](const Piece &piece, QString &text) -> const QString & {
        switch (piece.kind) {
        case SerialKind: {
            const SerialProblem &p = problems.serials.at(piece.problem);
            std::array<char16_t, 24> serial;
            text = withOthers({u"serial ", Digits(p.serial, serial), u" also used by "}, p.cars, piece.car);
            return p.cars.at(piece.car);
        }
        case IdentityKind: {
            const IdentityProblem &p = problems.identities.at(piece.problem);
            const QString identity = Quoted(DecodeText(p.identy));
            text = withOthers({u"identity ", identity, u" also used by "}, p.cars, piece.car);
            return p.cars.at(piece.car);
        }
        case LanguageKind: {
            const LanguageProblem &p = problems.languages.at(piece.problem);
            text = u"languages disagree: "_s + DisagreementText(p);
            return p.car;
        }
        case RegisterKind:
            break;
        }
        const RegisterProblem &p = problems.registered.at(piece.problem);
        text = u"serial "_s + FormatSerial(p.serial) + u" is registered as "_s + Quoted(p.registeredAs);
        if (!p.author.isEmpty())
            text += u" by "_s + p.author;
        return p.car;
    };

    // The texts are made on several threads, each in its place; then each thread gives the rows of
    // a part of the table theirs, in the pieces' order.
    std::vector<QString> texts(pieces.size());
    // A car without a row keeps -1, which lies below the first row of each part, so its text is
    // handed to no one.
    std::vector<qsizetype> rowOfPiece(pieces.size(), -1);
    ForEachOnThreads(
        qsizetype(pieces.size()),
        [&](qsizetype i) { rowOfPiece[size_t(i)] = rowOf(make(pieces[size_t(i)], texts[size_t(i)])); }, 1,
        1024);
    const qsizetype parts = 16;
    ForEachOnThreads(
        parts,
        [&](qsizetype part) {
            // The parts cover the rows without gap or overlap: 100 rows give 0 to 5, then 6 to 11,
            // and 93 to 99 for the last part. Each row thus belongs to one part and its list is
            // appended to without a lock. Each part goes through the pieces from the start, which
            // keeps a row's problems in order.
            const qsizetype from = rowCount * part / parts;
            const qsizetype to = rowCount * (part + 1) / parts;
            for (size_t i = 0; i < pieces.size(); ++i) {
                if (rowOfPiece[i] >= from && rowOfPiece[i] < to)
                    data[rowOfPiece[i]].problems.append(std::move(texts[i]));
            }
        },
        1, 1);
}

CarTableModel::CarTableModel(QObject *parent) : QAbstractTableModel(parent) {}

void CarTableModel::setRows(QList<CarRow> rows)
{
    // The order of the calls matters: refilter copies from m_sorted, which order must first fit to
    // the new rows. It is told false because m_shown still holds numbers of the old rows.
    beginResetModel();
    m_rows = std::move(rows);
    order();
    refilter(false);
    endResetModel();
}

QList<CarRow> CarTableModel::takeRows()
{
    beginResetModel();
    // The rows are moved out and the model is left empty but usable. The sort column and the
    // filter stay set and apply again to the next setRows.
    QList<CarRow> rows = std::exchange(m_rows, {});
    order();
    refilter(false);
    endResetModel();
    return rows;
}

void CarTableModel::setWarning(const QIcon &icon, const QColor &background)
{
    m_warningIcon = icon;
    m_warningBackground = background;
    // Icon and colour may touch any shown cell, so the whole table is announced. An empty table
    // has no last row to name and needs no signal.
    if (!m_shown.empty())
        Q_EMIT dataChanged(index(0, 0), index(int(m_shown.size()) - 1, ColumnCount - 1));
}

int CarTableModel::rowCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : int(m_shown.size());
}

int CarTableModel::columnCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : ColumnCount;
}

// The way back from rowAt: from a number in m_rows to the row of the view, or -1 if the filter
// hides it or the number is out of range.
int CarTableModel::shownAt(int row) const
{
    return row >= 0 && size_t(row) < m_placeOf.size() ? m_placeOf[size_t(row)] : -1;
}

// A row passes if the text occurs in its shown path, identity, serial, car name or one of its
// problems. Scanned values are searched, not pending changes, so an edit does not change which
// rows the filter accepts. Several threads call this at once, so it must not write to the model.
bool CarTableModel::accepts(const CarRow &row) const
{
    if (m_problemsOnly && row.problems.isEmpty())
        return false;
    if (m_filterText.isEmpty())
        return true;
    // Matched where the texts lie, without a text made per row.
    const auto holds = [this](QStringView text) { return m_matcher.indexIn(text) >= 0; };
    const RowRecord first = row.first();
    char16_t identity[IdentyMaximumLength];
    // Only the bytes 0x80 to 0x9F are sent through DecodeText; the others are taken as the
    // character of the same number, so 0x41 becomes A with no string made.
    for (int i = 0; i < first.identyLength; ++i) {
        const quint8 b = quint8(first.identyBytes[size_t(i)]);
        identity[i] =
            b >= 0x80 && b < 0xA0 ? DecodeText(QByteArray(1, char(b))).at(0).unicode() : char16_t(b);
    }
    char16_t digits[8];
    // The digits come out lowest first and are then turned round: 120 is stored as 0, 2, 1.
    // Testing for length 0 lets a serial of 0 give one digit. The buffer holds 8 digits.
    qsizetype length = 0;
    for (int n = first.serialNumber; length == 0 || n > 0; n /= 10)
        digits[length++] = char16_t(u'0' + n % 10);
    std::reverse(digits, digits + length);
    if (holds(QStringView(row.name).mid(row.shownFrom)) || holds(QStringView(identity, first.identyLength)) ||
        holds(QStringView(digits, length)) || (!row.carName.isNull() && holds(row.carName)))
        return true;
    return std::any_of(row.problems.cbegin(), row.problems.cend(), holds);
}

// Rebuilds m_shown and m_placeOf, and must run between the signals of a reset or a layout change.
// narrower may be true only if the new filter can accept no row that the last one hid, since
// hidden rows are then not looked at again.
void CarTableModel::refilter(bool narrower)
{
    if (!isFiltered()) {
        m_shown = m_sorted;
    } else {
        // A filter that narrows the last one looks only at the rows that one showed.
        // The rows are looked at on several threads: a hundred thousand of them within a keystroke.
        const std::vector<int> &from = narrower ? m_shown : m_sorted;
        // Bytes rather than vector<bool>: the threads write neighbouring entries, and packed bits
        // would make them write to the same memory.
        std::vector<char> kept(from.size());
        const qsizetype chunk = 4096;
        std::atomic<qsizetype> next{0};
        RunOnThreads(ThreadsFor(0, qsizetype(from.size()) / chunk + 1), [&] {
            // Each thread fetches the start of its next chunk from the shared counter until none
            // is left. 10000 rows are handed out from 0, 4096 and 8192, with the last chunk cut
            // off at 10000.
            for (qsizetype start = next.fetch_add(chunk); start < qsizetype(from.size());
                 start = next.fetch_add(chunk)) {
                const qsizetype end = std::min(qsizetype(from.size()), start + chunk);
                for (qsizetype i = start; i < end; ++i)
                    kept[size_t(i)] = accepts(m_rows.at(from[size_t(i)]));
            }
        });
        // Gathered in a list of its own, since from may be m_shown itself, and by one thread in
        // sequence, so the sort order carries over.
        std::vector<int> shown;
        shown.reserve(from.size());
        for (size_t i = 0; i < from.size(); ++i) {
            if (kept[i])
                shown.push_back(from[i]);
        }
        m_shown = std::move(shown);
    }
    // Sized by all rows, not just the shown ones, so that a hidden row is found and answers -1.
    m_placeOf.assign(size_t(m_rows.size()), -1);
    for (size_t i = 0; i < m_shown.size(); ++i)
        m_placeOf[size_t(m_shown[i])] = int(i);
}

void CarTableModel::setFilter(const QString &text, bool problemsOnly)
{
    if (text == m_filterText && problemsOnly == m_problemsOnly)
        return;
    // Worked out before the old filter is overwritten. Going from "por" to "pors" narrows, as
    // whatever holds the longer text holds the shorter; going back does not, nor does switching
    // off the limit to problems.
    const bool narrower =
        text.contains(m_filterText, Qt::CaseInsensitive) && (problemsOnly || !m_problemsOnly);
    m_filterText = text;
    m_matcher = QStringMatcher(text, Qt::CaseInsensitive);
    m_problemsOnly = problemsOnly;
    // One reset: a table of a hundred thousand rows takes that at once, where rows removed range by
    // range would keep the view busy for each range.
    beginResetModel();
    refilter(narrower);
    endResetModel();
}

// Every row in the order of the sort column: keys made once per row, then sorted by them. Rows whose
// keys are equal keep the order they had.
void CarTableModel::order()
{
    const qsizetype count = m_rows.size();
    // With an unchanged count the present order is the starting point, so sorting by serial and
    // then by class leaves the serials sorted within each class. Another count starts again from
    // the scan's order.
    if (qsizetype(m_sorted.size()) != count) {
        m_sorted.resize(size_t(count));
        std::iota(m_sorted.begin(), m_sorted.end(), 0);
    }
    const bool ascending = m_sortOrder == Qt::AscendingOrder;
    const auto sortBy = [&](const auto &keys) {
        // For descending order the operands are swapped instead of the result being reversed, as
        // reversing would also turn round rows with equal keys.
        std::stable_sort(m_sorted.begin(), m_sorted.end(), [&](int a, int b) {
            return ascending ? keys[size_t(a)] < keys[size_t(b)] : keys[size_t(b)] < keys[size_t(a)];
        });
    };
    const auto textKeys = [&](auto text) {
        // Folded once per row; the keys are compared behind what they all begin with, by four
        // characters at once first.
        std::vector<QString> keys(static_cast<size_t>(count));
        std::atomic<qsizetype> next{0};
        RunOnThreads(ThreadsFor(0, count / 4096 + 1), [&] {
            for (qsizetype start = next.fetch_add(4096); start < count; start = next.fetch_add(4096)) {
                for (qsizetype i = start; i < std::min(count, start + 4096); ++i)
                    keys[size_t(i)] = text(m_rows.at(i)).toCaseFolded();
            }
        });
        // Finds the length of the beginning common to all keys, starting from the whole first key
        // and shrinking. "cars/alfa" and "cars/audi" share 6 characters, so only "lfa" and "udi"
        // are compared. Long common folders would otherwise use up the four characters of the
        // head.
        qsizetype shared = keys.empty() ? 0 : keys.front().size();
        for (const QString &key : keys) {
            qsizetype same = 0;
            const qsizetype most = std::min(shared, key.size());
            while (same < most && key.at(same) == keys.front().at(same))
                ++same;
            shared = same;
        }
        // Compares the head as one number and looks at the rest only on a tie. rest is a view into
        // keys, which therefore has to live until the sort is done.
        struct Key
        {
            quint64 head = 0;
            QStringView rest;
            bool operator<(const Key &o) const { return head != o.head ? head < o.head : rest < o.rest; }
        };
        std::vector<Key> heads(static_cast<size_t>(count));
        for (size_t i = 0; i < keys.size(); ++i) {
            const QStringView key = QStringView(keys[i]).mid(shared);
            // The first character goes into the top 16 bits, so that comparing the numbers
            // compares the characters in order. A short key is filled up with zeros: "ab" becomes
            // 0x0061006200000000 and sorts before "abc".
            quint64 head = 0;
            for (qsizetype c = 0; c < 4; ++c)
                head = (head << 16) | (c < key.size() ? key.at(c).unicode() : 0u);
            heads[i] = {head, key.size() > 4 ? key.mid(4) : QStringView()};
        }
        sortBy(heads);
    };
    const auto numberKeys = [&](auto number) {
        std::vector<int> keys(static_cast<size_t>(count));
        for (qsizetype i = 0; i < count; ++i)
            keys[size_t(i)] = number(m_rows.at(i));
        sortBy(keys);
    };
    switch (m_sortColumn) {
    case WarningColumn:
        // Rows with problems get the smaller key and so come first in ascending order.
        return numberKeys([](const CarRow &r) { return r.problems.isEmpty() ? 1 : 0; });
    case PathColumn: // the scan's order
        // The place in the list is worked out from the row's address, which works because the row
        // is passed by reference and not copied.
        return numberKeys([this](const CarRow &r) { return int(&r - m_rows.constData()); });
    case LanguagesColumn:
        return textKeys([](const CarRow &r) { return r.languages(); });
    case IdentityColumn:
        return textKeys([](const CarRow &r) { return r.identity(); });
    case ClassColumn:
        return textKeys([](const CarRow &r) { return r.classe(); });
    case PoliceColumn:
        return textKeys([](const CarRow &r) { return r.police(); });
    case SerialColumn:
        return numberKeys([](const CarRow &r) { return r.serial(); });
    case AccelColumn:
    case TopSpeedColumn:
    case HandlingColumn:
    case BrakingColumn: {
        // The rating columns stand side by side in the order of the ratings, so the distance from
        // the first is the index: top speed is 1.
        const int at = m_sortColumn - AccelColumn;
        return numberKeys([at](const CarRow &r) { return r.rating(at); });
    }
    case CarNameColumn:
        return textKeys([](const CarRow &r) { return r.carName; });
    default:
        return textKeys([](const CarRow &r) { return r.problems.join(u"; "_s); });
    }
}

void CarTableModel::sort(int column, Qt::SortOrder order)
{
    if (column < 0 || column >= ColumnCount)
        return;
    // Qt wants this signal before the persistent indexes are read, and layoutChanged only after
    // they have been replaced; otherwise the view would keep its selection on the wrong rows.
    Q_EMIT layoutAboutToBeChanged({}, QAbstractItemModel::VerticalSortHint);
    // What the view holds on to (the selection, the current row) follows its rows.
    const QModelIndexList before = persistentIndexList();
    QList<std::pair<int, int>> rows; // each one's row and column
    rows.reserve(before.size());
    // Noted by the number in m_rows, which sorting leaves alone, because the place in the view is
    // about to change.
    for (const QModelIndex &index : before)
        rows.append({rowAt(index.row()), index.column()});
    m_sortColumn = column;
    m_sortOrder = order;
    this->order();
    refilter(false);
    QModelIndexList after;
    after.reserve(before.size());
    for (const auto &[row, col] : std::as_const(rows)) {
        const int shown = shownAt(row);
        // A row that is no longer shown gets an invalid index, which drops it from what the view
        // holds on to.
        after.append(shown < 0 ? QModelIndex() : index(shown, col));
    }
    changePersistentIndexList(before, after);
    Q_EMIT layoutChanged({}, QAbstractItemModel::VerticalSortHint);
}

namespace {

// Whether column's change is set in changes.
bool Changes(const HeaderChanges &changes, int column)
{
    switch (column) {
    case CarTableModel::IdentityColumn:
        return changes.identy.has_value();
    case CarTableModel::ClassColumn:
        return changes.classe.has_value();
    case CarTableModel::PoliceColumn:
        return changes.copCar.has_value();
    case CarTableModel::SerialColumn:
        return changes.serialNumber.has_value();
    default:
        // The check of the column comes first: for a column such as the path the subtraction would
        // go below zero and index outside the ratings.
        return CarTableModel::isHeaderColumn(column) &&
               changes.ratings.at(size_t(column - CarTableModel::AccelColumn)).has_value();
    }
}

// What a cell shows for a change.
QVariant ChangedValue(const HeaderChanges &changes, int column)
{
    // Reads the optional without testing it, so it may be called only after Changes has returned
    // true for the same column.
    switch (column) {
    case CarTableModel::IdentityColumn:
        return DecodeText(*changes.identy);
    case CarTableModel::ClassColumn:
        return HeaderValueText(ClasseKey, *changes.classe);
    case CarTableModel::PoliceColumn:
        return HeaderValueText(CopCarKey, *changes.copCar);
    case CarTableModel::SerialColumn:
        return *changes.serialNumber;
    default:
        return *changes.ratings.at(size_t(column - CarTableModel::AccelColumn));
    }
}

// The change is what every record of the car holds already.
bool HeldByEveryRecord(const CarRow &row, const HeaderChanges &changes)
{
    // Only the keys set in changes are compared. The records may disagree among themselves, so a
    // value that matches the first record alone still counts as a change. A car without records
    // gives true.
    for (qsizetype k = 0; k < row.recordCount(); ++k) {
        const RowRecord r = row.record(k);
        if ((changes.identy && r.identy() != *changes.identy) ||
            (changes.classe && r.classe != *changes.classe) ||
            (changes.copCar && r.copCar != *changes.copCar) ||
            (changes.serialNumber && r.serialNumber != *changes.serialNumber))
            return false;
        for (int i = 0; i < RatingCount; ++i) {
            if (changes.ratings[size_t(i)] && r.ratings[size_t(i)] != *changes.ratings[size_t(i)])
                return false;
        }
    }
    return true;
}

} // namespace

Qt::ItemFlags CarTableModel::flags(const QModelIndex &index) const
{
    Qt::ItemFlags flags = QAbstractTableModel::flags(index);
    if (index.isValid() && isHeaderColumn(index.column()))
        flags |= Qt::ItemIsEditable;
    return flags;
}

bool CarTableModel::setData(const QModelIndex &index, const QVariant &value, int role)
{
    if (role != Qt::EditRole || !index.isValid() || index.row() >= m_rows.size() ||
        !isHeaderColumn(index.column()))
        return false;
    HeaderChanges changes;
    bool number = false;
    // Converted once for the number columns below; number stays false when the value is no number,
    // which makes them refuse it.
    const int n = value.toInt(&number);
    switch (index.column()) {
    case IdentityColumn: {
        // Refused when the text cannot be encoded, and the limit is checked on the encoded bytes,
        // as those are what the change stores.
        const std::optional<QByteArray> bytes = EncodeText(value.toString());
        if (!bytes || bytes->size() > IdentyMaximumLength)
            return false;
        changes.identy = *bytes;
        break;
    }
    case ClassColumn:
        if (!number || n < -1 || n > 2)
            return false;
        changes.classe = n;
        break;
    case PoliceColumn:
        changes.copCar = value.toBool();
        break;
    case SerialColumn:
        if (!number || n < SerialMinimum || n > SerialMaximum)
            return false;
        changes.serialNumber = n;
        break;
    // The header columns not handled above are the four ratings.
    default:
        if (!number || n < RatingMinimum || n > RatingMaximum)
            return false;
        changes.ratings[size_t(index.column() - AccelColumn)] = n;
        break;
    }
    // The index counts the rows of the view, change() those of m_rows. Returning true means the
    // value was acceptable, even if it equals what the records hold and leaves no change behind.
    change(rowAt(index.row()), changes);
    return true;
}

// row is a number in m_rows, so a row the filter hides can be changed too. New values are laid
// over the pending ones, and the keys not set in changes keep what was pending before.
void CarTableModel::change(int row, const HeaderChanges &changes)
{
    CarRow &r = m_rows[row];
    HeaderChanges merged = r.changes();
    // Key by key: a value every record holds already is no change any more.
    const auto merge = [&](auto &into, const auto &from, auto only) {
        if (!from)
            return;
        // Holds this key alone, so that the others do not affect the comparison; only picks the
        // same field in it. If the records hold serial 120, a change to 130 is kept, and a later
        // change to 120 removes it again.
        HeaderChanges one;
        only(one) = from;
        if (HeldByEveryRecord(r, one))
            into.reset();
        else
            into = from;
    };
    merge(
        merged.identy, changes.identy, [](HeaderChanges & c) -> auto & { return c.identy; });
    merge(
        merged.classe, changes.classe, [](HeaderChanges & c) -> auto & { return c.classe; });
    merge(
        merged.copCar, changes.copCar, [](HeaderChanges & c) -> auto & { return c.copCar; });
    merge(
        merged.serialNumber, changes.serialNumber,
        [](HeaderChanges & c) -> auto & { return c.serialNumber; });
    for (size_t i = 0; i < size_t(RatingCount); ++i)
        merge(
            merged.ratings[i], changes.ratings[i], [i](HeaderChanges & c) -> auto & { return c.ratings[i]; });
    r.setChanges(merged);
    // The whole row is announced, not just the edited cell, because the problems column shows
    // "changed" as well. A hidden row has no cells to announce, but changesChanged is still sent.
    if (const int shown = shownAt(row); shown >= 0)
        Q_EMIT dataChanged(index(shown, 0), index(shown, ColumnCount - 1));
    Q_EMIT changesChanged();
}

void CarTableModel::revertChanges()
{
    // Goes through m_rows, so changes in rows the filter hides are dropped too.
    for (CarRow &row : m_rows)
        row.setChanges({});
    if (!m_shown.empty())
        Q_EMIT dataChanged(index(0, 0), index(int(m_shown.size()) - 1, ColumnCount - 1));
    Q_EMIT changesChanged();
}

int CarTableModel::changedCount() const
{
    // Counts hidden rows as well, since the changes there are pending just the same.
    return int(std::count_if(m_rows.cbegin(), m_rows.cend(), [](const CarRow &r) { return r.changed(); }));
}

QVariant CarTableModel::data(const QModelIndex &index, int role) const
{
    if (!index.isValid() || size_t(index.row()) >= m_shown.size())
        return {};
    const CarRow &row = m_rows.at(rowAt(index.row()));
    const int column = index.column();
    const bool troubled = !row.problems.isEmpty();
    // Bold marks the changed cell itself, not its row. An unchanged cell falls through to the end
    // and gets no font.
    if (role == Qt::FontRole && Changes(row.changes(), column)) {
        QFont bold;
        bold.setBold(true);
        return bold;
    }
    if (role == Qt::EditRole && isHeaderColumn(column)) {
        const RowRecord first = row.first();
        // Class and police are left out because ChangedValue would give their display text, while
        // the editor's box looks for the plain value.
        if (Changes(row.changes(), column) && column != ClassColumn && column != PoliceColumn)
            return ChangedValue(row.changes(), column);
        switch (column) {
        case IdentityColumn:
            return DecodeText(first.identy());
        case ClassColumn:
            return row.changes().classe.value_or(first.classe);
        case PoliceColumn:
            return row.changes().copCar.value_or(first.copCar);
        case SerialColumn:
            return int(first.serialNumber);
        default:
            return int(first.ratings.at(size_t(column - AccelColumn)));
        }
    }
    // Pending changes must be answered before the switch below, which knows only the scanned
    // values.
    if (role == Qt::DisplayRole && Changes(row.changes(), column))
        return ChangedValue(row.changes(), column);
    // A row with a change and one problem shows "changed; " followed by the problem. The word is
    // added only here, so it does not count as a problem for the filter, the icon or the sorting.
    if (role == Qt::DisplayRole && column == ProblemsColumn && row.changed())
        return (QStringList{u"changed"_s} + row.problems).join(u"; "_s);
    switch (role) {
    case Qt::DisplayRole:
        switch (column) {
        case PathColumn:
            return row.shownPath();
        case LanguagesColumn:
            return row.languages();
        case IdentityColumn:
            return row.identity();
        case ClassColumn:
            return row.classe();
        case PoliceColumn:
            return row.police();
        case SerialColumn:
            return row.serial();
        case AccelColumn:
        case TopSpeedColumn:
        case HandlingColumn:
        case BrakingColumn:
            return row.rating(column - AccelColumn);
        case CarNameColumn:
            return row.carName;
        case ProblemsColumn:
            return row.problems.join(u"; "_s);
        default:
            return {};
        }
    case Qt::ToolTipRole:
        // Given for any column of the row, with one problem to a line.
        return troubled ? QVariant(row.problems.join(u'\n')) : QVariant();
    case Qt::DecorationRole:
        // The icon appears in the warning column only, while the background below colours the
        // whole row.
        return troubled && column == WarningColumn && !m_warningIcon.isNull() ? QVariant(m_warningIcon)
                                                                              : QVariant();
    case Qt::BackgroundRole:
        return troubled && m_warningBackground.isValid() ? QVariant(m_warningBackground) : QVariant();
    case Qt::TextAlignmentRole:
        // Relies on the serial and the four ratings being neighbouring columns.
        if (column >= SerialColumn && column <= BrakingColumn)
            return QVariant(Qt::AlignRight | Qt::AlignVCenter);
        return {};
    default:
        return {};
    }
}

QVariant CarTableModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    // The vertical header and sections out of range go to the base class, so ColumnTitles is
    // indexed only with a valid column.
    if (orientation != Qt::Horizontal || section < 0 || section >= ColumnCount)
        return QAbstractTableModel::headerData(section, orientation, role);
    // The warning's column has no title to show; a screen reader names it.
    if (section == WarningColumn && (role == Qt::AccessibleTextRole || role == Qt::ToolTipRole))
        return u"Warning"_s;
    if (role != Qt::DisplayRole)
        return QAbstractTableModel::headerData(section, orientation, role);
    return QString(ColumnTitles[section]);
}

} // namespace velocard
