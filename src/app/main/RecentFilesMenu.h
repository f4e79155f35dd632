#pragma once

#include "core/settings/RecentList.h"

#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QtGlobal>

class QAction;
class QMenu;
class QWidget;

namespace velocard {

// The File menu's recently closed documents: the list, its entries in the menu (a separator, one
// numbered entry per path, a separator, "&Clear recent List", all right before a given item) and
// its place in the settings. Choosing an entry takes it out of the list and then signals its path.
class TMRUFileList : public QObject
{
    Q_OBJECT

  public:
    // The entries go into menu right before the item before; window shows the error reports.
    TMRUFileList(QMenu *menu, QAction *before, QWidget *window);

    const RecentList &list() const { return m_list; }

    // Replaces the list with what the settings hold. Settings that cannot be read leave it empty.
    void load();
    // Replaces what the settings hold with the list. Throws SettingsError when that fails.
    void store();

    void AddRecent(const QString &path);
    void clear();

  Q_SIGNALS:
    // An entry was chosen; it has already left the list.
    void itemChosen(const QString &path);

  private:
    void rebuildMenu();
    void entryChosen(qsizetype index);

    RecentList m_list;
    QMenu *m_menu;
    QAction *m_before;
    QWidget *m_window;
    // What the list put into the menu: separators, entries and the clear entry.
    QList<QPointer<QAction>> m_actions;
};

} // namespace velocard
