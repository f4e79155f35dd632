#pragma once

#include "app/common/CommandLine.h"

#include <functional>

class QApplication;

namespace velocard {

// The editor's start-up: titles the application, creates the main window, shows it centred and
// runs the event loop until it has closed; returns the loop's exit code. whenIdle, when given,
// runs once the window is shown and the event queue is idle (the start-up benchmark's probe).
// The command line's file, if any, is opened once the window is shown.
int RunEditor(QApplication &app, const std::function<void()> &whenIdle = {},
              const EditorCommandLine &commandLine = {});

} // namespace velocard
