#pragma once

#include <QString>
#include <QUrl>

namespace velocard {

// What the shell opens for a link label's target: a bare e-mail address becomes a mailto: address
// (a desktop opens no such URL otherwise), anything else is read as a user would type it.
QUrl LinkUrl(const QString &target);

} // namespace velocard
