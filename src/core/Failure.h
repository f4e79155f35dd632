#pragma once

#include <QList>
#include <QString>
#include <exception>
#include <optional>
#include <utility>

namespace velocard {

// What failed and why: the one shape of a failure in the core. path is the file as the user named
// it (empty when no file is concerned); cause is the system's reason, "not enough memory", or which
// part of the file is wrong.
struct Failure
{
    // The step that failed: a read changes nothing, a failed store leaves the file as it was.
    enum class Step
    {
        Read,
        Store,
    };
    QString path;
    QString cause;
    Step step = Step::Read;
    friend bool operator==(const Failure &, const Failure &) = default;
};

using Failures = QList<Failure>;

// The cause carried by an exception that escaped a read or a store, said in one place: the message
// of a FileError, a SettingsError or a RegisterError, a failed allocation, a system error's own
// text. Nothing is guessed from a type: an exception of no known kind says only that it was
// unexpected, with its text where it has one.
QString CauseOf(const std::exception_ptr &error);

// Runs work; an exception that escapes it becomes the failure of path at that step.
template <class Work> std::optional<Failure> Attempt(const QString &path, Failure::Step step, Work &&work)
{
    try {
        std::forward<Work>(work)();
        return std::nullopt;
    } catch (...) {
        return Failure{path, CauseOf(std::current_exception()), step};
    }
}

// A failure found in bytes (which know no path), as the failure of the file at path.
inline std::optional<Failure> OfFile(std::optional<Failure> failure, const QString &path)
{
    if (failure)
        failure->path = path;
    return failure;
}

// "path: cause", the path with the platform's separators; the cause alone when no path is concerned.
QString FailureLine(const Failure &failure);

} // namespace velocard
