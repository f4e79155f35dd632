#pragma once

#include "core/folder/FolderCheck.h"
#include "core/folder/FolderScan.h"
#include "core/record/FieldSink.h"

#include <QJsonValue>
#include <QString>
#include <QStringList>
#include <QVariant>

namespace velocard {

class CarRecord;

// The record's keys in the order every listing gives them: Identy, Classe, CopCar, SerialNumber,
// the four ratings, then the forty texts in table order.
const QStringList &RecordKeys();
// Places in RecordKeys(); the header keys (HeaderKeys) have the same places.
inline constexpr int IdentyKey = 0;
inline constexpr int ClasseKey = 1;
inline constexpr int CopCarKey = 2;
inline constexpr int SerialKey = 3;
inline constexpr int FirstRatingKey = 4;
inline constexpr int FirstTextKey = FirstRatingKey + RatingCount;

// One key's value (an index into RecordKeys()) as JSON gives it: Identy and the texts decoded
// through the code page, Classe "A", "B", "C" or null, CopCar a bool, the numbers as numbers.
QJsonValue RecordValue(const CarRecord &record, int key);
// Such a value as the listings print it: null "none", a bool "yes" or "no", a number in decimal,
// a text with each control character shown as "⟨U+001B⟩".
QString RecordValueText(const QJsonValue &value);
// A text for a terminal: each control character shown as "⟨U+001B⟩", everything else as it is.
// Names from the disk and the settings go through it too, wherever the text forms print them.
QString ShownText(const QString &text);

// A header key's value as HeaderValue gives it (an index into HeaderKeys), as RecordValue gives
// the same key's value in JSON.
QJsonValue HeaderValueJson(int key, const QVariant &value);
// A header key's value as HeaderValue gives it (an index into HeaderKeys), as text: Identy quoted,
// Classe a letter or "none", CopCar "yes" or "no", the numbers in decimal.
QString HeaderValueText(int key, const QVariant &value);

// The keys on which a car's records disagree, as the listings print them: each key with every
// record's language code and value (HeaderValueText), keys apart by "; ".
QString DisagreementText(const LanguageProblem &problem);

// A text cell of RFC 4180: quoted when it holds a comma, a quote or a line break. A text that
// begins with "=", "+", "-", "@", a tab or a carriage return gets a leading "'", the usual rule by
// which a spreadsheet takes the cell as text and never as a formula to run.
QString CsvField(const QString &text);
// The CSV listing of records: a header line, "path,lang," and the keys, then one row per record;
// the texts as they are, but for the leading "'" of CsvField (a line break stays inside its quoted
// field), the numbers as numbers. Each row ends in CR LF.
QString ListCsvHeader();
QString ListCsvRow(const FullRecord &record);

// The listings' forms of one record appended to out as UTF-8, fast enough for a folder of a hundred
// thousand cars: a table per byte of the code page instead of a text and a JSON value made per
// value, byte for byte what the forms above give (and JsonText for the JSON).
// ListCsvRow(record), encoded as the output encodes it.
void AppendListCsvRow(QByteArray &out, const FullRecord &record);
void AppendListCsvRow(QByteArray &out, const RecordView &record);
// The record as one object of list --json's array, one level in: "{", then each member on a line of
// its own at eight spaces ("path", "lang" and the keys of RecordKeys()), then "    }".
void AppendListJsonObject(QByteArray &out, const FullRecord &record);
void AppendListJsonObject(QByteArray &out, const RecordView &record);
// A value for JSON: the text of the value, strings in quotes and escaped, as QJsonDocument writes it.
QByteArray JsonValueText(const QJsonValue &value);

} // namespace velocard
