#pragma once

#include "cli/CliCommon.h"

#include <QList>

namespace velocard {

// The commands over many files: list, check, sync, register list and register import.
QList<CliCommand> FolderCommands();

} // namespace velocard
