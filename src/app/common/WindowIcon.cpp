#include "app/common/WindowIcon.h"

#include "core/Version.h"

#include <QDir>
#include <QHash>
#include <QIconEngine>
#include <QList>
#include <QMap>
#include <QPainter>
#include <QPixmap>
#include <QRect>
#include <QSize>
#include <QString>

namespace velocard {

using namespace Qt::Literals::StringLiterals;

namespace {

// One picture per square size, each read from its file when that size is first asked for. A
// QIcon's own addFile decodes every file at once, which start-up would pay for pictures that
// an offscreen or undecorated window never draws.
class SizedFilesEngine : public QIconEngine
{
  public:
    void addSize(int side, const QString &path) { m_files.insert(side, path); }

    QPixmap pixmap(const QSize &size, QIcon::Mode, QIcon::State) override
    {
        if (m_files.isEmpty() || size.isEmpty())
            return QPixmap();
        const int side = sideFor(size);
        auto loaded = m_loaded.find(side);
        if (loaded == m_loaded.end())
            loaded = m_loaded.insert(side, QPixmap(m_files.value(side)));
        const QPixmap &picture = *loaded;
        if (picture.isNull() || picture.size() == size)
            return picture;
        return picture.scaled(size, Qt::KeepAspectRatio, Qt::SmoothTransformation);
    }

    void paint(QPainter *painter, const QRect &rect, QIcon::Mode mode, QIcon::State state) override
    {
        const qreal ratio = painter->device() ? painter->device()->devicePixelRatioF() : 1.0;
        QPixmap picture = pixmap(rect.size() * ratio, mode, state);
        picture.setDevicePixelRatio(ratio);
        painter->drawPixmap(rect, picture);
    }

    QSize actualSize(const QSize &size, QIcon::Mode, QIcon::State) override
    {
        if (m_files.isEmpty())
            return QSize();
        const int side = std::min(sideFor(size), std::min(size.width(), size.height()));
        return QSize(side, side);
    }

    QList<QSize> availableSizes(QIcon::Mode, QIcon::State) override
    {
        QList<QSize> sizes;
        for (const int side : m_files.keys())
            sizes << QSize(side, side);
        return sizes;
    }

    QIconEngine *clone() const override { return new SizedFilesEngine(*this); }
    QString key() const override { return u"SizedFilesEngine"_s; }
    bool isNull() override { return m_files.isEmpty(); }

  private:
    // The smallest picture at least as large as asked for, else the largest.
    int sideFor(const QSize &size) const
    {
        const int wanted = std::max(size.width(), size.height());
        const auto fit = m_files.lowerBound(wanted);
        return fit != m_files.end() ? fit.key() : m_files.lastKey();
    }

    QMap<int, QString> m_files;
    QHash<int, QPixmap> m_loaded;
};

} // namespace

QIcon WindowIcon()
{
    // The sizes are folders named like "48x48", as in the icon theme the PNGs were rendered for.
    auto *engine = new SizedFilesEngine;
    const QString name = u"/apps/"_s + ApplicationId.toString() + u".png"_s;
    const QDir sizes(u":/icons"_s);
    for (const QString &size : sizes.entryList(QDir::Dirs)) {
        const int side = size.section(u'x', 0, 0).toInt();
        if (side > 0)
            engine->addSize(side, sizes.filePath(size) + name);
    }
    return QIcon(engine);
}

} // namespace velocard
