#pragma once

#include <QColor>
#include <QContextMenuEvent>
#include <QLabel>
#include <QMouseEvent>
#include <QString>
#include <QWidget>

class QAction;
class QCursor;
class QMenu;

namespace velocard {

// A label that opens its target through the desktop when clicked and copies its caption from a
// popup menu. The target is URL, or the caption when URL is blank.
class TUrlLabel : public QLabel
{
    Q_OBJECT
    Q_PROPERTY(QString URL READ URL WRITE setURL)
    Q_PROPERTY(QColor ActiveColor READ ActiveColor WRITE setActiveColor)

  public:
    explicit TUrlLabel(QWidget *owner = nullptr);

    QString URL() const { return m_url; }
    void setURL(const QString &url) { m_url = url; }
    // The text colour while the left button is held down on the label.
    QColor ActiveColor() const { return m_activeColor; }
    void setActiveColor(const QColor &color) { m_activeColor = color; }

    QColor fontColor() const;
    void setFontColor(const QColor &color);

    QMenu *popupMenu() const { return m_popupMenu; }

    // The 32 x 32 pointing hand, hot spot at the fingertip; every link label shares it.
    static const QCursor &handCursor();

  Q_SIGNALS:
    // The label's own click event, fired before the target is opened.
    void clicked();

  protected:
    virtual void click();
    void mousePressEvent(QMouseEvent *event) override;
    void mouseDoubleClickEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void contextMenuEvent(QContextMenuEvent *event) override;

  private:
    void pressLeft();
    void copyClick();

    QString m_url;
    QColor m_activeColor;
    QColor m_pressColor;
    bool m_leftDown = false;
    // Only a press that began with a single click ends in a click, as with a push button.
    bool m_clickArmed = false;
    QMenu *m_popupMenu = nullptr;
};

} // namespace velocard
