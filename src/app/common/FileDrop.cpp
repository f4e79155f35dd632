/*
 * Watches drag and drop events across the application, picks out those aimed at one window and
 * opens the single local file they carry. The filter first passes on other event types, other
 * windows and drags without local files; what remains it answers itself, so the widget under the
 * pointer does not see it. Enter, move and drop go through the same checks, and the drop alone
 * schedules the open.
 */
#include "app/common/FileDrop.h"

#include <QApplication>
#include <QDropEvent>
#include <QEvent>
#include <QFileInfo>
#include <QList>
#include <QMimeData>
#include <QTimer>
#include <QUrl>
#include <QWidget>
#include <algorithm>
#include <utility>

namespace velocard {

namespace {

bool CarriesLocalFiles(const QMimeData *data)
{
    if (!data || !data->hasUrls())
        return false;
    const QList<QUrl> urls = data->urls();
    return std::any_of(urls.cbegin(), urls.cend(), [](const QUrl &url) { return url.isLocalFile(); });
}

} // namespace

FileDrop::FileDrop(QWidget *window, std::function<void(const QString &path)> open)
    : QObject(window), m_window(window), m_open(std::move(open))
{
    window->setAcceptDrops(true);
    // Fields take drops of their own, those made later too; a file dropped on one opens like one
    // dropped beside it.
    qApp->installEventFilter(this);
}

QString FileDrop::droppableFile(const QMimeData *data)
{
    if (!data || !data->hasUrls())
        return QString();
    const QList<QUrl> urls = data->urls();
    // Two files, or one file and a web link, give a count of 2 and are refused as a whole.
    if (urls.size() != 1 || !urls.first().isLocalFile())
        return QString();
    const QString path = urls.first().toLocalFile();
    if (path.isEmpty() || QFileInfo(path).isDir())
        return QString();
    return path;
}

bool FileDrop::eventFilter(QObject *watched, QEvent *event)
{
    switch (event->type()) {
    case QEvent::DragEnter:
    case QEvent::DragMove:
    case QEvent::Drop:
        break;
    default:
        return QObject::eventFilter(watched, event);
    }
    // The filter sits on the application object, so events for its other windows and for objects
    // that are no widgets arrive here too.
    if (!watched->isWidgetType() || static_cast<QWidget *>(watched)->window() != m_window)
        return false;
    // Drag-enter and drag-move events derive from QDropEvent, so the cast holds for all three
    // types let through above.
    auto *drop = static_cast<QDropEvent *>(event);
    if (!CarriesLocalFiles(drop->mimeData()))
        return false;

    const QString path = droppableFile(drop->mimeData());
    // Returning true keeps the refused drag from a field that might insert the path as text.
    if (path.isEmpty()) {
        drop->ignore();
        return true;
    }
    // Never a move: the program the file came from would then remove it.
    if (drop->possibleActions() & Qt::CopyAction) {
        drop->setDropAction(Qt::CopyAction);
    } else if (drop->possibleActions() & Qt::LinkAction) {
        drop->setDropAction(Qt::LinkAction);
    } else {
        drop->ignore();
        return true;
    }
    drop->accept();
    // The lambda owns copies of the callback and path, as the event is gone when it runs. With
    // m_window as context, the call is dropped if the window is destroyed first.
    if (event->type() == QEvent::Drop)
        QTimer::singleShot(0, m_window, [open = m_open, path] { open(path); });
    return true;
}

} // namespace velocard
