#include "core/PathShortening.h"

#include <QChar>
#include <QList>
#include <QStringList>

namespace velocard {

using namespace Qt::Literals::StringLiterals;

namespace {

bool IsSeparator(QChar c)
{
    return c == u'\\' || c == u'/';
}

// The drive is what stands before the first folder, its separator included:
// "C:\" for C:\games\x.ger, "\\server\share\" for a network path, "C:" for the drive-relative
// C:x.ger, and "/" for /home/u/x.ger, where the empty root before the first "/" takes the
// drive's place. A relative path such as cars/x.ger has no drive.
qsizetype DriveLength(const QString &path)
{
    const qsizetype n = path.size();
    if (n >= 2 && IsSeparator(path.at(0)) && IsSeparator(path.at(1))) {
        qsizetype i = 2;
        for (int part = 0; part < 2 && i < n; ++part) {
            while (i < n && !IsSeparator(path.at(i)))
                ++i;
            if (i < n)
                ++i;
        }
        return i;
    }
    if (n >= 2 && path.at(1) == u':' && path.at(0).isLetter())
        return (n >= 3 && IsSeparator(path.at(2))) ? 3 : 2;
    if (n >= 1 && IsSeparator(path.at(0)))
        return 1;
    return 0;
}

// The path in every form the shortening passes through, whole first and file name last.
QStringList ShorteningSteps(const QString &path)
{
    const qsizetype drive = DriveLength(path);
    const QString prefix = path.left(drive);
    const QString rest = path.mid(drive);

    // Positions in rest of the separators that end each folder.
    QList<qsizetype> folderEnds;
    for (qsizetype i = 0; i < rest.size(); ++i) {
        if (IsSeparator(rest.at(i)))
            folderEnds << i;
    }
    const qsizetype fileStart = folderEnds.isEmpty() ? 0 : folderEnds.last() + 1;
    const QString fileName = rest.mid(fileStart);

    QStringList steps{path};
    const auto add = [&steps](const QString &step) {
        if (steps.last() != step)
            steps << step;
    };
    // "..." takes the place of the first k folders; what follows keeps its own separators.
    for (qsizetype k = 1; k <= folderEnds.size(); ++k)
        add(prefix + u"..."_s + rest.mid(folderEnds.at(k - 1)));

    // With the folders gone the drive goes, then the "...". A path without folders has no "..."
    // to keep, so its name stands alone at once.
    if (!folderEnds.isEmpty())
        add(u"..."_s + rest.mid(folderEnds.last()));
    add(fileName);
    return steps;
}

} // namespace

QString ShortenPath(const QString &path, const TextWidth &width, int maxWidth)
{
    const QStringList steps = ShorteningSteps(path);
    for (const QString &step : steps) {
        if (width(step) <= maxWidth)
            return step;
    }
    return steps.last();
}

QString RecentEntryCaption(int number, const QString &path, const TextWidth &width, int maxWidth)
{
    QString shown = ShortenPath(path, width, maxWidth);
    shown.replace(u'&', u"&&"_s);
    return u'&' + QString::number(number) + u' ' + shown;
}

} // namespace velocard
