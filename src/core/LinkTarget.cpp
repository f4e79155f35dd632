/*
 * Turns the text of a link target into a URL, trimmed first.
 */
#include "core/LinkTarget.h"

#include <QRegularExpression>

namespace velocard {

using namespace Qt::Literals::StringLiterals;

QUrl LinkUrl(const QString &target)
{
    const QString trimmed = target.trimmed();
    // Excluding the colon keeps a target that already starts with mailto: from getting the prefix
    // twice.
    static const QRegularExpression bareMail(u"^[^\\s:/@]+@[^\\s:/@]+$"_s);
    if (bareMail.match(trimmed).hasMatch())
        return QUrl(u"mailto:"_s + trimmed);
    return QUrl::fromUserInput(trimmed);
}

} // namespace velocard
