#include "core/folder/FolderRows.h"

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
struct ByteForms
{
    std::array<QByteArray, 256> json;
    std::array<QByteArray, 256> csv;
    std::array<bool, 256> quotes{}; // the byte makes a CSV cell quoted
};

const ByteForms &Forms()
{
    static const ByteForms forms = [] {
        ByteForms f;
        for (int b = 1; b < 256; ++b) {
            const QString text = DecodeText(QByteArray(1, char(b)));
            f.json[size_t(b)] = JsonValueText(text).chopped(1).mid(1);
            f.csv[size_t(b)] = b == '"' ? QByteArray("\"\"") : text.toUtf8();
            f.quotes[size_t(b)] = b == ',' || b == '"' || b == '\n' || b == '\r';
        }
        return f;
    }();
    return forms;
}

void AppendJsonText(QByteArray &out, const QByteArray &bytes)
{
    const ByteForms &forms = Forms();
    out += '"';
    for (const char b : bytes)
        out += forms.json[quint8(b)];
    out += '"';
}

// CsvField(DecodeText(bytes)), encoded.
void AppendCsvText(QByteArray &out, const QByteArray &bytes)
{
    const ByteForms &forms = Forms();
    const bool formula = !bytes.isEmpty() && std::strchr("=+-@\t\r", bytes.front()) && bytes.front() != 0;
    const bool quoted =
        std::any_of(bytes.cbegin(), bytes.cend(), [&](char b) { return forms.quotes[quint8(b)]; });
    if (quoted)
        out += '"';
    if (formula)
        out += '\'';
    for (const char b : bytes)
        out += forms.csv[quint8(b)];
    if (quoted)
        out += '"';
}

// A listing's text of a QString field as the output's text stream encodes it.
QByteArray Encoded(const QString &text)
{
    QStringEncoder encoder(QStringEncoder::Utf8);
    return encoder.encode(text);
}

void AppendHeaderValue(QByteArray &out, const CarRecord &record, int key, bool json)
{
    switch (key) {
    case IdentyKey:
        return json ? AppendJsonText(out, record.identy()) : AppendCsvText(out, record.identy());
    case ClasseKey:
        if (record.classe() < 0) {
            out += json ? "null" : "none";
        } else {
            if (json)
                out += '"';
            out += char('A' + record.classe());
            if (json)
                out += '"';
        }
        return;
    case CopCarKey:
        out += record.copCar() ? (json ? "true" : "yes") : (json ? "false" : "no");
        return;
    case SerialKey:
        out += QByteArray::number(record.serialNumber());
        return;
    default:
        out += QByteArray::number(record.rating(Rating(key - FirstRatingKey)));
        return;
    }
}

} // namespace

QByteArray JsonValueText(const QJsonValue &value)
{
    // QJsonDocument holds only arrays and objects; the brackets around the one element are cut off.
    const QByteArray array = QJsonDocument(QJsonArray{value}).toJson(QJsonDocument::Compact);
    return array.mid(1, array.size() - 2);
}

void AppendListCsvRow(QByteArray &out, const FullRecord &record)
{
    out += Encoded(CsvField(record.path));
    out += ',';
    const QLatin1StringView code = LanguageCodes[size_t(record.language)];
    out.append(code.data(), code.size());
    for (int key = 0; key < FirstTextKey; ++key) {
        out += ',';
        AppendHeaderValue(out, record.record, key, false);
    }
    for (int k = 0; k < TextCount; ++k) {
        out += ',';
        AppendCsvText(out, record.record.text(k));
    }
    out += "\r\n";
}

void AppendListJsonObject(QByteArray &out, const FullRecord &record)
{
    static const std::vector<QByteArray> names = [] {
        std::vector<QByteArray> list;
        for (const QString &key : RecordKeys())
            list.push_back("        " + JsonValueText(key) + ": ");
        return list;
    }();
    out += "{\n        \"path\": ";
    out += JsonValueText(record.path);
    out += ",\n        \"lang\": \"";
    const QLatin1StringView code = LanguageCodes[size_t(record.language)];
    out.append(code.data(), code.size());
    out += '"';
    for (int key = 0; key < FirstTextKey; ++key) {
        out += ",\n";
        out += names[size_t(key)];
        AppendHeaderValue(out, record.record, key, true);
    }
    for (int k = 0; k < TextCount; ++k) {
        out += ",\n";
        out += names[size_t(FirstTextKey + k)];
        AppendJsonText(out, record.record.text(k));
    }
    out += "\n    }";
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
