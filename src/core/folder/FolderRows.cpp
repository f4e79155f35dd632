#include "core/folder/FolderRows.h"
#include "core/ThreadBuffers.h"

#include "core/CodePage.h"
#include "core/Language.h"
#include "core/record/CarRecord.h"

#include <QByteArray>
#include <QChar>
#include <QJsonArray>
#include <QJsonDocument>
#include <QLatin1StringView>
#include <QStringEncoder>
#include <algorithm>
#include <array>
#include <cstring>
#include <vector>

namespace velocard {

using namespace Qt::Literals::StringLiterals;

namespace {

QJsonValue ClassValue(int index)
{
    return index < 0 ? QJsonValue(QJsonValue::Null) : QJsonValue(QString(QChar(u'A' + index)));
}

QString CsvQuoted(const QString &text)
{
    if (!text.contains(u',') && !text.contains(u'"') && !text.contains(u'\n') && !text.contains(u'\r'))
        return text;
    QString escaped = text;
    escaped.replace(u"\""_s, u"\"\""_s);
    return u'"' + escaped + u'"';
}

// How each byte of a record's text stands in a listing, as UTF-8: in a JSON string (escaped as
// QJsonDocument escapes), and in a CSV cell (a quote doubled).
struct ByteForm
{
    std::array<char, 7> bytes{};
    quint8 size = 0;
};
struct ByteForms
{
    std::array<ByteForm, 256> json;
    std::array<ByteForm, 256> csv;
    std::array<bool, 256> quotes{};    // the byte makes a CSV cell quoted
    std::array<bool, 256> plainJson{}; // the byte stands for itself in JSON
    std::array<bool, 256> plainCsv{};  // and in CSV
};

ByteForm FormOf(const QByteArray &bytes)
{
    ByteForm form;
    form.size = quint8(std::min<qsizetype>(bytes.size(), qsizetype(form.bytes.size())));
    std::memcpy(form.bytes.data(), bytes.constData(), form.size);
    return form;
}

const ByteForms &Forms()
{
    static const ByteForms forms = [] {
        ByteForms f;
        for (int b = 1; b < 256; ++b) {
            const QString text = DecodeText(QByteArray(1, char(b)));
            f.json[size_t(b)] = FormOf(JsonValueText(text).chopped(1).mid(1));
            f.csv[size_t(b)] = FormOf(b == '"' ? QByteArray("\"\"") : text.toUtf8());
            f.quotes[size_t(b)] = b == ',' || b == '"' || b == '\n' || b == '\r';
            const ByteForm &json = f.json[size_t(b)];
            const ByteForm &csv = f.csv[size_t(b)];
            f.plainJson[size_t(b)] = json.size == 1 && json.bytes[0] == char(b);
            f.plainCsv[size_t(b)] = csv.size == 1 && csv.bytes[0] == char(b);
        }
        return f;
    }();
    return forms;
}

// A listing's text of a QString field as the output's text stream encodes it.
QByteArray Encoded(const QString &text)
{
    QStringEncoder encoder(QStringEncoder::Utf8);
    return encoder.encode(text);
}

// Writes into room made beforehand: a record of a listing is a hundred small pieces.
class Cursor
{
  public:
    Cursor(QByteArray &out, qsizetype room) : m_out(out), m_start(out.size())
    {
        out.resize(m_start + room);
        m_at = out.data() + m_start;
    }
    ~Cursor() { m_out.truncate(m_at - m_out.constData()); }
    void put(const char *bytes, size_t count)
    {
        std::memcpy(m_at, bytes, count);
        m_at += count;
    }
    void put(QByteArrayView bytes) { put(bytes.data(), size_t(bytes.size())); }
    template <size_t N> void literal(const char (&text)[N]) { put(text, N - 1); }
    void put(char c) { *m_at++ = c; }
    void number(int value)
    {
        char digits[16];
        int n = 0;
        unsigned v = value < 0 ? 0u - unsigned(value) : unsigned(value);
        do {
            digits[n++] = char('0' + v % 10);
            v /= 10;
        } while (v != 0);
        if (value < 0)
            put('-');
        while (n > 0)
            put(digits[--n]);
    }
    // Bytes that stand for themselves are copied eight at a time, as they are checked; most of a
    // text is such bytes.
    void forms(QByteArrayView bytes, const std::array<ByteForm, 256> &forms,
               const std::array<bool, 256> &plain)
    {
        const char *at = bytes.data();
        const char *end = at + bytes.size();
        const auto is = [&plain](const char *p, int k) { return int(plain[quint8(p[k])]); };
        while (at < end) {
            while (end - at >= 8 && (is(at, 0) & is(at, 1) & is(at, 2) & is(at, 3) & is(at, 4) & is(at, 5) &
                                     is(at, 6) & is(at, 7))) {
                std::memcpy(m_at, at, 8);
                m_at += 8;
                at += 8;
            }
            if (at == end)
                break;
            const quint8 b = quint8(*at++);
            if (plain[b]) {
                *m_at++ = char(b);
                continue;
            }
            const ByteForm &form = forms[b];
            std::memcpy(m_at, form.bytes.data(), form.bytes.size());
            m_at += form.size;
        }
    }

  private:
    QByteArray &m_out;
    qsizetype m_start;
    char *m_at;
};

// The room a record's texts may take in their forms, the ends and a separator each, besides.
qsizetype TextsRoom(const RecordView &record, qsizetype each)
{
    qsizetype room = 0;
    for (const QByteArrayView text : record.texts)
        room += text.size() * qsizetype(sizeof(ByteForm::bytes)) + each;
    return room + record.identy.size() * qsizetype(sizeof(ByteForm::bytes)) + each;
}

void PutJsonText(Cursor &out, QByteArrayView bytes, const ByteForms &forms = Forms())
{
    out.put('"');
    out.forms(bytes, forms.json, forms.plainJson);
    out.put('"');
}

// CsvField(DecodeText(bytes)), encoded.
void PutCsvText(Cursor &out, QByteArrayView bytes, const ByteForms &forms = Forms())
{
    const bool formula = !bytes.isEmpty() && bytes.front() != 0 && std::strchr("=+-@\t\r", bytes.front());
    const bool quoted =
        std::any_of(bytes.cbegin(), bytes.cend(), [&](char b) { return forms.quotes[quint8(b)]; });
    if (quoted)
        out.put('"');
    if (formula)
        out.put('\'');
    out.forms(bytes, forms.csv, forms.plainCsv);
    if (quoted)
        out.put('"');
}

// Identy, Classe, CopCar, the serial and the ratings, a comma or ",\n" and a name before each.
void PutHeaderValues(Cursor &out, const RecordView &record, bool json, const std::vector<QByteArray> &names)
{
    for (int key = 0; key < FirstTextKey; ++key) {
        out.put(names[size_t(key)]);
        switch (key) {
        case IdentyKey:
            json ? PutJsonText(out, record.identy) : PutCsvText(out, record.identy);
            break;
        case ClasseKey:
            if (record.classe < 0) {
                out.put(json ? QByteArrayView("null") : QByteArrayView("none"));
            } else {
                if (json)
                    out.put('"');
                out.put(char('A' + record.classe));
                if (json)
                    out.put('"');
            }
            break;
        case CopCarKey:
            out.put(record.copCar ? (json ? QByteArrayView("true") : QByteArrayView("yes"))
                                  : (json ? QByteArrayView("false") : QByteArrayView("no")));
            break;
        case SerialKey:
            out.number(record.serialNumber);
            break;
        default:
            out.number(record.ratings[size_t(key - FirstRatingKey)]);
            break;
        }
    }
}

// What goes in front of each value: for JSON the line's start and the member's name, for CSV a comma.
const std::vector<QByteArray> &JsonNames()
{
    static const std::vector<QByteArray> names = [] {
        std::vector<QByteArray> list;
        for (const QString &key : RecordKeys())
            list.push_back(",\n        " + JsonValueText(key) + ": ");
        return list;
    }();
    return names;
}

const std::vector<QByteArray> &CsvCommas()
{
    static const std::vector<QByteArray> commas(size_t(RecordKeys().size()), QByteArray(","));
    return commas;
}

} // namespace

QByteArray JsonValueText(const QJsonValue &value)
{
    // QJsonDocument holds only arrays and objects; the brackets around the one element are cut off.
    const QByteArray array = QJsonDocument(QJsonArray{value}).toJson(QJsonDocument::Compact);
    return array.mid(1, array.size() - 2);
}

// A path's form for a listing: a path of printable ASCII without a quote, a backslash or a comma,
// and not beginning as a formula, stands for itself (in quotes in JSON), as nearly every path does;
// any other goes through the JSON writer or the CSV rule.
QByteArray MakePathForm(const QString &path, bool json)
{
    const bool plain = std::all_of(path.cbegin(), path.cend(), [](QChar c) {
        const char16_t u = c.unicode();
        return u >= 0x20 && u < 0x7F && u != u'"' && u != u'\\' && u != u',';
    });
    if (plain && json)
        return '"' + path.toLatin1() + '"';
    if (plain && (path.isEmpty() || !QStringView(u"=+-@").contains(path.front())))
        return path.toLatin1();
    return json ? JsonValueText(path) : Encoded(CsvField(path));
}

// A path's form for a listing, made once for the records of one file where the thread keeps it:
// an archive's seven share it.
QByteArray PathForm(const QString &path, bool json)
{
    ThreadBuffers *const kept = CurrentThreadBuffers();
    if (!kept)
        return MakePathForm(path, json);
    const int which = json ? 1 : 0;
    QString &last = kept->pathFormFor[which];
    QByteArray &form = kept->pathForm[which];
    if (last.isNull() || last != path) {
        last = path;
        form = MakePathForm(path, json);
    }
    return form;
}

void AppendListCsvRow(QByteArray &out, const RecordView &record)
{
    const ByteForms &forms = Forms();
    const QByteArray &path = PathForm(*record.path, false);
    Cursor cursor(out, path.size() + 4 + 64 + TextsRoom(record, 4) + 2);
    cursor.put(path);
    cursor.put(',');
    cursor.put(QByteArrayView(LanguageCodes[size_t(record.language)].data(), 3));
    PutHeaderValues(cursor, record, false, CsvCommas());
    for (const QByteArrayView text : record.texts) {
        cursor.put(',');
        PutCsvText(cursor, text, forms);
    }
    cursor.literal("\r\n");
}

void AppendListJsonObject(QByteArray &out, const RecordView &record)
{
    const ByteForms &forms = Forms();
    const std::vector<QByteArray> &names = JsonNames();
    static const qsizetype namesRoom = [&names] {
        qsizetype room = 0;
        for (const QByteArray &name : names)
            room += name.size();
        return room;
    }();
    const QByteArray &path = PathForm(*record.path, true);
    Cursor cursor(out, 64 + path.size() + namesRoom + 64 + TextsRoom(record, 2));
    cursor.literal("{\n        \"path\": ");
    cursor.put(path);
    cursor.literal(",\n        \"lang\": \"");
    cursor.put(QByteArrayView(LanguageCodes[size_t(record.language)].data(), 3));
    cursor.put('"');
    PutHeaderValues(cursor, record, true, names);
    for (int k = 0; k < TextCount; ++k) {
        cursor.put(names[size_t(FirstTextKey + k)]);
        PutJsonText(cursor, record.texts[size_t(k)], forms);
    }
    cursor.literal("\n    }");
}

void AppendListCsvRow(QByteArray &out, const FullRecord &record)
{
    std::array<QByteArray, TextCount> texts;
    QByteArray identy;
    AppendListCsvRow(out, ViewOf(record, texts, identy));
}

void AppendListJsonObject(QByteArray &out, const FullRecord &record)
{
    std::array<QByteArray, TextCount> texts;
    QByteArray identy;
    AppendListJsonObject(out, ViewOf(record, texts, identy));
}

// A terminal shows such a text as it is and acts on none of it. The brackets are no character of
// the code page, so set refuses such a value instead of storing it as the text it stands for.
QString ShownText(const QString &text)
{
    QString shown;
    shown.reserve(text.size());
    for (const QChar c : text) {
        const char16_t u = c.unicode();
        if (u < 0x20 || (u >= 0x7F && u <= 0x9F))
            shown += u"\u27E8U+%1\u27E9"_s.arg(QString::number(u, 16).toUpper().rightJustified(4, u'0'));
        else
            shown += c;
    }
    return shown;
}

const QStringList &RecordKeys()
{
    static const QStringList keys = [] {
        QStringList list = {u"Identy"_s, u"Classe"_s, u"CopCar"_s, u"SerialNumber"_s};
        for (const QLatin1StringView name : RatingFieldNames)
            list.append(name);
        for (const QLatin1StringView name : TextFieldNames)
            list.append(name);
        return list;
    }();
    return keys;
}

QJsonValue RecordValue(const CarRecord &record, int key)
{
    if (key == IdentyKey)
        return DecodeText(record.identy());
    if (key == ClasseKey)
        return ClassValue(record.classe());
    if (key == CopCarKey)
        return record.copCar();
    if (key == SerialKey)
        return record.serialNumber();
    if (key < FirstTextKey)
        return record.rating(Rating(key - FirstRatingKey));
    return DecodeText(record.text(key - FirstTextKey));
}

QString RecordValueText(const QJsonValue &value)
{
    if (value.isNull())
        return u"none"_s;
    if (value.isBool())
        return value.toBool() ? u"yes"_s : u"no"_s;
    if (value.isDouble())
        return QString::number(value.toInt());
    return ShownText(value.toString());
}

QJsonValue HeaderValueJson(int key, const QVariant &value)
{
    switch (key) {
    case IdentyKey:
        return DecodeText(value.toByteArray());
    case ClasseKey:
        return ClassValue(value.toInt());
    case CopCarKey:
        return value.toBool();
    default:
        return value.toInt();
    }
}

QString HeaderValueText(int key, const QVariant &value)
{
    if (key == IdentyKey)
        return u'"' + DecodeText(value.toByteArray()) + u'"';
    return RecordValueText(HeaderValueJson(key, value));
}

QString DisagreementText(const LanguageProblem &problem)
{
    QStringList keys;
    for (const KeyDisagreement &k : problem.keys) {
        QStringList values;
        for (const auto &[language, value] : k.values)
            values.append(LanguageCodes[size_t(language)] + u' ' + HeaderValueText(k.key, value));
        keys.append(HeaderKeys[size_t(k.key)] + u' ' + values.join(u", "_s));
    }
    return keys.join(u"; "_s);
}

QString CsvField(const QString &text)
{
    static const QString formula = u"=+-@\t\r"_s;
    if (!text.isEmpty() && formula.contains(text.front()))
        return CsvQuoted(u'\'' + text);
    return CsvQuoted(text);
}

QString ListCsvHeader()
{
    QStringList header = {u"path"_s, u"lang"_s};
    header += RecordKeys();
    return header.join(u',') + u"\r\n"_s;
}

QString ListCsvRow(const FullRecord &record)
{
    QStringList row = {CsvField(record.path), QString(LanguageCodes[size_t(record.language)])};
    for (int key = 0; key < RecordKeys().size(); ++key) {
        // Texts go in as they are: quoting keeps line breaks and every other character, so a
        // reader of the file gets the record's own text back.
        const QJsonValue value = RecordValue(record.record, key);
        row.append(value.isString() ? CsvField(value.toString()) : CsvQuoted(RecordValueText(value)));
    }
    return row.join(u',') + u"\r\n"_s;
}

} // namespace velocard
