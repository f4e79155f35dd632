#pragma once

#include <QString>
#include <functional>

class QWidget;

namespace velocard {

// The report's text: a full stop is appended when the last character sorts after ".".
QString ErrorReportText(const QString &text);

// Runs one command. An exception that escapes it ends the command and is shown once in the
// application's error report; exceptions never cross the event loop.
void RunGuarded(QWidget *parent, const std::function<void()> &command);

} // namespace velocard
