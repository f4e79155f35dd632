#pragma once

#include "core/folder/FolderScan.h"
#include "core/settings/Register.h"

#include <QByteArray>
#include <QLatin1StringView>
#include <QList>
#include <QSet>
#include <QString>
#include <QStringList>
#include <QVariant>
#include <QtGlobal>
#include <array>
#include <optional>
#include <utility>

namespace velocard {

// The header keys the rules compare across a car's records, in record order.
extern const std::array<QLatin1StringView, 8> HeaderKeys;
// A header key's value in a record: Identy as bytes, Classe as the item index (-1 none), CopCar as
// a bool, the serial and the ratings as numbers.
QVariant HeaderValue(const RecordValues &record, int key);

// A serial used by records of two or more cars.
struct SerialProblem
{
    int serial = 0;
    QStringList cars;
};

// An identity (the bytes as read) used by two or more cars.
struct IdentityProblem
{
    QByteArray identy;
    QStringList cars;
};

// One key on which a car's records disagree: each record's language and value.
struct KeyDisagreement
{
    int key = 0; // into HeaderKeys
    QList<std::pair<int, QVariant>> values;
};

struct LanguageProblem
{
    QString car;
    QList<KeyDisagreement> keys;
};

// A serial of a car that the register lists under another car's name.
struct RegisterProblem
{
    int serial = 0;
    QString car;
    QString registeredAs;
    QString author;
};

struct FolderProblems
{
    QList<SerialProblem> serials;      // by serial
    QList<IdentityProblem> identities; // by identity bytes
    QList<LanguageProblem> languages;  // by car
    QList<RegisterProblem> registered; // by car, then serial
    std::optional<int> nextFreeSerial; // none when every serial is taken
    qsizetype count() const
    {
        return serials.size() + identities.size() + languages.size() + registered.size();
    }
};

// The serials the register holds as the editor matches them: a row whose serial text is the
// number in the format "00000".
QSet<int> RegisteredSerials(const QList<RegisterEntry> &rows);

// The register rule compares names without letter case, surrounding spaces trimmed.
bool SameCarName(const QString &a, const QString &b);

// Every problem of the cars. registerRows: the register as the editor shows it, or null to leave
// the register out (no register problems, and its serials do not count as used). Register
// problems need the names of the records whose serial the register holds (ScanOptions).
FolderProblems FindProblems(const QList<ScannedCar> &cars, const QList<RegisterEntry> *registerRows);

} // namespace velocard
