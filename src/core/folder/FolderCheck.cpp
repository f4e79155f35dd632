#include "core/folder/FolderCheck.h"

#include "core/folder/FolderRows.h"

#include <QByteArray>
#include <QLatin1StringView>
#include <QMap>
#include <QSet>
#include <algorithm>
#include <array>
#include <utility>
#include <vector>

namespace velocard {

using namespace Qt::Literals::StringLiterals;

const std::array<QLatin1StringView, 8> HeaderKeys = {"Identy"_L1,       "Classe"_L1,   "CopCar"_L1,
                                                     "SerialNumber"_L1, "cpAccel"_L1,  "CpTopSpeed"_L1,
                                                     "cpHandling"_L1,   "cpBraking"_L1};

QVariant HeaderValue(const RecordValues &record, int key)
{
    switch (key) {
    case IdentyKey:
        return record.identy();
    case ClasseKey:
        return int(record.classe);
    case CopCarKey:
        return record.copCar;
    case SerialKey:
        return int(record.serialNumber);
    default:
        return int(record.ratings.at(size_t(key - FirstRatingKey)));
    }
}

QSet<int> RegisteredSerials(const QList<RegisterEntry> &rows)
{
    QSet<int> serials;
    for (const RegisterEntry &row : rows) {
        bool ok = false;
        const int value = row.serial.toInt(&ok, 10);
        if (ok && value >= SerialMinimum && value <= SerialMaximum && FormatSerial(value) == row.serial)
            serials.insert(value);
    }
    return serials;
}

bool SameCarName(const QString &a, const QString &b)
{
    return a.trimmed().compare(b.trimmed(), Qt::CaseInsensitive) == 0;
}

FolderProblems FindProblems(const QList<ScannedCar> &cars, const QList<RegisterEntry> *registerRows)
{
    FolderProblems problems;
    std::vector<bool> used(size_t(SerialMaximum) + 1, false);
    QMap<int, QStringList> bySerial;
    QMap<QByteArray, QStringList> byIdenty;

    for (const ScannedCar &car : cars) {
        QList<int> serials;
        QList<QByteArray> identies;
        for (const RecordValues &r : car.records) {
            used[size_t(r.serialNumber)] = true;
            if (!serials.contains(r.serialNumber))
                serials.append(r.serialNumber);
            if (!identies.contains(r.identy()))
                identies.append(r.identy());
        }
        for (int serial : std::as_const(serials))
            bySerial[serial].append(car.name);
        for (const QByteArray &identy : std::as_const(identies))
            byIdenty[identy].append(car.name);

        LanguageProblem disagreement{car.name, {}};
        for (int key = 0; key < int(HeaderKeys.size()); ++key) {
            const QVariant first = car.records.isEmpty() ? QVariant() : HeaderValue(car.records.first(), key);
            bool differs = false;
            KeyDisagreement values{key, {}};
            for (const RecordValues &r : car.records) {
                const QVariant value = HeaderValue(r, key);
                differs = differs || value != first;
                values.values.append({r.language, value});
            }
            if (differs)
                disagreement.keys.append(values);
        }
        if (!disagreement.keys.isEmpty())
            problems.languages.append(disagreement);
    }
    for (auto it = bySerial.cbegin(); it != bySerial.cend(); ++it) {
        if (it.value().size() > 1)
            problems.serials.append({it.key(), it.value()});
    }
    for (auto it = byIdenty.cbegin(); it != byIdenty.cend(); ++it) {
        if (it.value().size() > 1)
            problems.identities.append({it.key(), it.value()});
    }

    if (registerRows) {
        for (const RegisterEntry &row : *registerRows) {
            bool ok = false;
            const int value = row.serial.trimmed().toInt(&ok, 10);
            if (ok && value >= SerialMinimum && value <= SerialMaximum)
                used[size_t(value)] = true;
        }
        for (const ScannedCar &car : cars) {
            QList<int> done;
            for (const RecordValues &r : car.records) {
                if (done.contains(r.serialNumber))
                    continue;
                done.append(r.serialNumber);
                // The row the editor's in-use label names for this serial.
                const QString serialText = FormatSerial(r.serialNumber);
                const auto row = std::find_if(registerRows->cbegin(), registerRows->cend(),
                                              [&](const RegisterEntry &e) { return e.serial == serialText; });
                if (row == registerRows->cend())
                    continue;
                const bool named =
                    std::any_of(car.records.cbegin(), car.records.cend(), [&](const RecordValues &o) {
                        return o.hasNames && (SameCarName(row->name, o.carName) ||
                                              SameCarName(row->name, o.manufacturerModel));
                    });
                if (!named)
                    problems.registered.append({r.serialNumber, car.name, row->name, row->author});
            }
        }
        std::stable_sort(problems.registered.begin(), problems.registered.end(),
                         [](const RegisterProblem &a, const RegisterProblem &b) {
                             return a.car != b.car ? PathLess(a.car, b.car) : a.serial < b.serial;
                         });
    }

    for (int serial = SerialMinimum; serial <= SerialMaximum; ++serial) {
        if (!used[size_t(serial)]) {
            problems.nextFreeSerial = serial;
            break;
        }
    }
    return problems;
}

} // namespace velocard
