#pragma once

#include <QEvent>
#include <QObject>
#include <QString>

class QLabel;
class QMenu;
class QWidget;

namespace velocard {

// The application's hint, shown in a window's status line: the hint of the control under the
// pointer (or of its nearest enclosing control that has one), or of the highlighted item while one
// of the watched menus is open; empty over anything without one. Hints appear nowhere else, so
// the window's tooltips and Qt's own status tips are held back.
class StatusHints : public QObject
{
    Q_OBJECT

  public:
    StatusHints(QWidget *window, QLabel *panel);
    ~StatusHints() override;

    void watchMenu(QMenu *menu);
    const QString &hint() const { return m_hint; }
    // Puts the hint into the panel.
    void ShowHint();
    // Forgets the hint and empties the panel.
    void clear();
    // Shows a word of the program's own in the panel; it stays until the pointer meets another hint.
    void showNote(const QString &text);

  protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

  private:
    void setHint(const QString &hint);
    QString hintAt(QWidget *widget) const;

    QWidget *m_window;
    QLabel *m_panel;
    QString m_hint;
};

} // namespace velocard
