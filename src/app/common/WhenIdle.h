#pragma once

#include <functional>

class QWidget;

namespace velocard {

// Calls whenIdle once, from the event loop: after the window has been shown and had its first
// paint, and the events waiting at that moment have been handled. Call it before showing the
// window, as a platform may paint it during show(). Kept free of the editor's classes so that
// a bare Qt program can use it as well and be timed against the editor the same way.
void CallWhenShownAndIdle(QWidget &window, std::function<void()> whenIdle);

} // namespace velocard
