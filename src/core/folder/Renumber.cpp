/*
 * Plans new serials in one pass over the cars and changes none of them. One table marks the
 * serials that cannot be given out, another those that earlier cars hold for good. Cars are judged
 * in list order, so that order decides who keeps a shared serial.
 */
#include "core/folder/Renumber.h"

#include "core/record/CarRecord.h"

#include <algorithm>
#include <vector>

namespace velocard {

RenumberPlan PlanRenumber(const QList<ScannedCar> &cars, const FolderProblems &problems,
                          const QSet<int> &registered, std::optional<int> first)
{
    std::vector<bool> taken(size_t(SerialMaximum) + 1, false);
    for (const int serial : registered) {
        if (serial >= SerialMinimum && serial <= SerialMaximum)
            taken[size_t(serial)] = true;
    }
    for (const ScannedCar &car : cars) {
        for (const RecordValues &record : car.records)
            taken[size_t(record.serialNumber)] = true;
    }
    QSet<QString> registeredElsewhere;
    for (const RegisterProblem &problem : problems.registered)
        registeredElsewhere.insert(problem.car);

    RenumberPlan plan;
    std::vector<bool> kept(size_t(SerialMaximum) + 1, false); // by a car earlier in the order
    // A first above the range becomes SerialMaximum + 1, so each car in need of a serial ends up
    // unassigned.
    int next = std::clamp(first.value_or(SerialMinimum), SerialMinimum, SerialMaximum + 1);
    for (const ScannedCar &car : cars) {
        QList<int> serials;
        for (const RecordValues &record : car.records) {
            if (!serials.contains(record.serialNumber))
                serials.append(record.serialNumber);
        }
        std::sort(serials.begin(), serials.end());
        const bool shared =
            std::any_of(serials.cbegin(), serials.cend(), [&](int s) { return kept[size_t(s)]; });
        // Only a car left as it is claims its old serials: if a car with 5 and 7 must change
        // because of 5, a later car with 7 may still keep it.
        if (!shared && !registeredElsewhere.contains(car.name)) {
            for (const int s : serials)
                kept[size_t(s)] = true;
            continue;
        }
        // Taken serials are never freed, so next only moves forward: with 5 and 6 taken, a search
        // from 5 gives 7.
        while (next <= SerialMaximum && taken[size_t(next)])
            ++next;
        if (next > SerialMaximum) {
            plan.unassigned.append(car.name);
            continue;
        }
        taken[size_t(next)] = true;
        kept[size_t(next)] = true;
        plan.changes.append({car.name, serials, next});
    }
    return plan;
}

} // namespace velocard
