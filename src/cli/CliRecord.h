#pragma once

#include "cli/CliCommon.h"

#include <QByteArray>
#include <QList>
#include <QString>
#include <optional>

namespace velocard {

class CarRecord;

// The commands over one record: show and set.
QList<CliCommand> RecordCommands();

// Applies a JSON object holding any subset of RecordKeys() to record, as "set --json" does.
// Values: Identy a string of at most 4 characters; Classe "A", "B", "C", "none" or null; CopCar
// true or false; SerialNumber a whole number in 1..65535; ratings whole numbers in 0..20; texts
// strings. Every character must be one the code page holds. archive: the record lies inside an
// archive, where the texts are read-only and every text key is refused.
// Either every key is applied or none: on refusal the record is unchanged and the result is a
// message naming the key (or saying why the input is no JSON object). nullopt on success.
std::optional<QString> ApplyJsonEdits(const QByteArray &json, CarRecord &record, bool archive);

// The record as show --json prints it: one object, keys in RecordKeys() order, texts decoded
// through the code page.
QByteArray RecordToJson(const CarRecord &record);

} // namespace velocard
