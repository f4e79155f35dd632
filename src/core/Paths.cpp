/*
 * Finds a path's extension by scanning backwards and cuts the path there; the other functions
 * build on that one index.
 */
#include "core/Paths.h"

#include <QChar>

namespace velocard {

qsizetype ExtensionStart(const QString &path)
{
    // Whichever character comes first from the end decides: in "a.b/car" the "/" at index 3 ends
    // the scan before the dot is reached.
    for (qsizetype i = path.size() - 1; i >= 0; --i) {
        const QChar c = path.at(i);
        if (c == u'.')
            return i;
        if (c == u'/' || c == u'\\' || c == u':')
            return -1;
    }
    return -1;
}

QString StripExtension(const QString &path)
{
    const qsizetype start = ExtensionStart(path);
    return start < 0 ? path : path.left(start);
}

QString ExtensionOf(const QString &path)
{
    const qsizetype start = ExtensionStart(path);
    return start < 0 ? QString() : path.mid(start);
}

bool IsArchivePath(const QString &path)
{
    return ExtensionOf(path).compare(u".viv", Qt::CaseInsensitive) == 0;
}

QString SaveAsName(const QString &path, const QString &languageCode)
{
    return StripExtension(path) + u'.' + languageCode;
}

} // namespace velocard
