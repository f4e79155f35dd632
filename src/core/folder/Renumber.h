#pragma once

#include "core/folder/FolderCheck.h"
#include "core/folder/FolderScan.h"

#include <QList>
#include <QSet>
#include <QString>
#include <QStringList>
#include <optional>

namespace velocard {

// A car that gets a serial of its own: every language of it is given to.
struct SerialChange
{
    QString car;
    QList<int> from; // the serials its records held, ascending (more than one where they disagree)
    int to = 0;
    friend bool operator==(const SerialChange &, const SerialChange &) = default;
};

struct RenumberPlan
{
    QList<SerialChange> changes; // in the cars' order
    QStringList unassigned;      // cars that needed a serial when none was free any more
};

// For every serial that two or more cars share, the first car in the cars' order keeps it and each
// later car gets the next free serial; so does a car whose serial the register lists under another
// car's name (problems.registered). Free: held by no record of the cars and in registered (the
// register's serials), ascending from first (the lowest free when not given). A serial given out
// is taken from then on.
RenumberPlan PlanRenumber(const QList<ScannedCar> &cars, const FolderProblems &problems,
                          const QSet<int> &registered, std::optional<int> first = std::nullopt);

} // namespace velocard
