#pragma once

#include "core/folder/FolderRows.h"

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <optional>

class QCommandLineParser;
class QIODevice;
class QJsonValue;
class QTextStream;

namespace velocard {

class CarRecord;

inline constexpr int CliSuccess = 0;
inline constexpr int CliFailure = 1; // the file or its record could not be read or stored
inline constexpr int CliRefused = 2; // a usage error or a refused edit; nothing was written

// Runs velocard-cli. arguments are as QCoreApplication::arguments() gives them, program name first.
// Results go to out, messages to err; "set --json -" reads input (which may be null). Returns the
// exit status: CliSuccess, CliFailure or CliRefused.
int RunCli(const QStringList &arguments, QTextStream &out, QTextStream &err, QIODevice *input);

// Applies a JSON object holding any subset of RecordKeys() to record, as "set --json" does.
// Values: Identy a string of at most 4 characters; Classe "A", "B", "C", "none" or null; CopCar
// true or false; SerialNumber a whole number in 1..65535; ratings whole numbers in 0..20; texts
// strings. Every character must be one the code page holds. archive: the record lies inside an
// archive, where the texts are read-only and every text key is refused.
// Either every key is applied or none: on refusal the record is unchanged and the result is a
// message naming the key (or saying why the input is no JSON object). nullopt on success.
std::optional<QString> ApplyJsonEdits(const QByteArray &json, CarRecord &record, bool archive);

// Applies one KEY=VALUE argument, split at its first "=", with the same rules as applyJsonEdits;
// Classe takes A, B, C or none, CopCar yes, no, true, false, 1 or 0.
std::optional<QString> ApplyAssignment(const QString &assignment, CarRecord &record, bool archive);

// The record as show --json prints it: one object, keys in RecordKeys() order, texts decoded
// through the code page.
QByteArray RecordToJson(const CarRecord &record);
// The record as show prints it: one "Key: value" line per key.
QString RecordToText(const CarRecord &record);

// A JSON value as text, strings escaped.
QByteArray JsonText(const QJsonValue &value);

// The first line of a command's message about a file it could not read, or could not write.
extern const QString CliReadFailed;
extern const QString CliWriteFailed;
// A text in double quotes, as the messages name a value.
QString CliQuoted(const QString &text);

// What every command shares: a usage error (status 2) and the help text.
int CliUsageError(QTextStream &err, const QString &message);
QString CliHelp(const QCommandLineParser &parser);

} // namespace velocard
