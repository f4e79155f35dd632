#include "app/main/StatusHints.h"

#include <QAction>
#include <QApplication>
#include <QEvent>
#include <QLabel>
#include <QMenu>
#include <QWidget>

namespace velocard {

StatusHints::StatusHints(QWidget *window, QLabel *panel) : QObject(window), m_window(window), m_panel(panel)
{
    qApp->installEventFilter(this);
}

StatusHints::~StatusHints()
{
    qApp->removeEventFilter(this);
}

void StatusHints::watchMenu(QMenu *menu)
{
    connect(menu, &QMenu::hovered, this, [this](QAction *action) { setHint(action->statusTip()); });
    connect(menu, &QMenu::aboutToHide, this, [this] { setHint(QString()); });
}

void StatusHints::ShowHint()
{
    m_panel->setText(m_hint);
}

void StatusHints::clear()
{
    m_hint.clear();
    ShowHint();
}

void StatusHints::showNote(const QString &text)
{
    m_panel->setText(text);
}

void StatusHints::setHint(const QString &hint)
{
    // Only a change of hint reaches the status line, so a note put there stays until the pointer
    // meets another hint.
    if (hint == m_hint)
        return;
    m_hint = hint;
    ShowHint();
}

QString StatusHints::hintAt(QWidget *widget) const
{
    for (QWidget *w = widget; w; w = w->parentWidget()) {
        if (!w->statusTip().isEmpty())
            return w->statusTip();
        if (w == m_window)
            break;
    }
    return QString();
}

bool StatusHints::eventFilter(QObject *watched, QEvent *event)
{
    switch (event->type()) {
    case QEvent::MouseMove:
    case QEvent::Enter:
        // Seen for disabled widgets too: the application's filters get every mouse move.
        if (watched->isWidgetType()) {
            auto *widget = static_cast<QWidget *>(watched);
            if (widget->window() == m_window)
                setHint(hintAt(widget));
        }
        break;
    case QEvent::Leave:
        if (watched == m_window)
            setHint(QString());
        break;
    case QEvent::ToolTip:
        if (watched->isWidgetType() && static_cast<QWidget *>(watched)->window() == m_window)
            return true;
        break;
    case QEvent::StatusTip:
        // The window would show it in its status bar over the panel.
        if (watched == m_window)
            return true;
        break;
    default:
        break;
    }
    return QObject::eventFilter(watched, event);
}

} // namespace velocard
