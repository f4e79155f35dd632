#pragma once

#include "cli/CliCommon.h"

#include <QList>

namespace velocard {

// The commands that fix what check finds: renumber, and register export.
QList<CliCommand> FolderEditCommands();

} // namespace velocard
