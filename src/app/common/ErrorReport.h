#pragma once

#include "core/Failure.h"

#include <QString>
#include <functional>
#include <optional>

class QWidget;

namespace velocard {

// The report's text: a full stop is appended when the last character sorts after ".".
QString ErrorReportText(const QString &text);

// Runs one command. An exception that escapes it ends the command and is shown once in the
// application's error report; exceptions never cross the event loop.
void RunGuarded(QWidget *parent, const std::function<void()> &command);

// Ends the command that is running when failure is set, as an exception escaping it would: its
// cause is shown in the error report.
void EndCommandOn(const std::optional<Failure> &failure);

} // namespace velocard
