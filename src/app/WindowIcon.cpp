#include "app/WindowIcon.h"

#include "core/Version.h"

#include <QDir>

namespace velocard {

using namespace Qt::Literals::StringLiterals;

QIcon WindowIcon()
{
    // The sizes are folders named like "48x48", as in the icon theme the PNGs were rendered for.
    QIcon icon;
    const QString name = u"/apps/"_s + ApplicationId.toString() + u".png"_s;
    const QDir sizes(u":/icons"_s);
    for (const QString &size : sizes.entryList(QDir::Dirs)) {
        const int side = size.section(u'x', 0, 0).toInt();
        if (side > 0)
            icon.addFile(sizes.filePath(size) + name, QSize(side, side));
    }
    return icon;
}

} // namespace velocard
