#pragma once

namespace velocard {

// While the application object connects to the window system: where no display can be opened, Qt
// would print a page of plugin advice and abort. Instead the editor prints one line,
// "velocard: cannot open a display: " and the reason, and exits with status 1.
class DisplayCheck
{
  public:
    DisplayCheck();
    ~DisplayCheck();
    DisplayCheck(const DisplayCheck &) = delete;
    DisplayCheck &operator=(const DisplayCheck &) = delete;
};

} // namespace velocard
