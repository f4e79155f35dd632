#pragma once

#include <QIcon>

namespace velocard {

// The program's icon in every size built into it. Each size is decoded only when it is first drawn.
QIcon WindowIcon();

} // namespace velocard
