/*
 * Keeps a list of recent paths and mirrors it in a menu. Loading, adding, clearing and choosing an
 * entry each change m_list first and then call rebuildMenu, which drops the actions it inserted
 * earlier and builds a new set. Only store writes to the settings, so a change to the list does
 * not reach them until it is called.
 */
#include "app/main/RecentFilesMenu.h"

#include "app/common/ErrorReport.h"
#include "core/PathShortening.h"
#include "core/settings/SettingsStore.h"

#include <QAction>
#include <QDir>
#include <QFontMetrics>
#include <QMenu>
#include <QString>
#include <QStringList>
#include <QWidget>
#include <QtGlobal>
#include <exception>
#include <utility>

namespace velocard {

using namespace Qt::Literals::StringLiterals;

TMRUFileList::TMRUFileList(QMenu *menu, QAction *before, QWidget *window)
    : QObject(menu), m_menu(menu), m_before(before), m_window(window)
{}

void TMRUFileList::load()
{
    m_list.clear();
    try {
        const SettingsStore key(QString::fromUtf16(RecentList::Subkey));
        QList<StoredValue> values;
        for (const QString &name : key.names())
            values.append({name, key.read(name)});
        m_list.load(values);
    } catch (const std::exception &) {
        // Needed if m_list.load itself throws after taking in some of the values.
        m_list.clear();
    }
    rebuildMenu();
}

void TMRUFileList::store()
{
    SettingsStore key;
    key.replaceSubkey(QString::fromUtf16(RecentList::Subkey), m_list.storedValues());
}

void TMRUFileList::AddRecent(const QString &path)
{
    m_list.AddRecent(path);
    rebuildMenu();
}

void TMRUFileList::clear()
{
    m_list.clear();
    rebuildMenu();
}

void TMRUFileList::rebuildMenu()
{
    for (QAction *action : std::as_const(m_actions)) {
        if (!action)
            continue;
        // Removal only detaches the action; it stays a child of the menu until deleted, so its
        // name is cleared to keep a lookup from finding it beside its replacement.
        m_menu->removeAction(action);
        // The chosen entry is still being triggered: it goes once that is over.
        action->setObjectName(QString());
        action->deleteLater();
    }
    m_actions.clear();
    if (m_list.isEmpty())
        return;

    auto place = [this](QAction *action, const QString &name) {
        action->setObjectName(name);
        // Each insertion lands right before the same item, so the menu order is the order of these
        // calls.
        m_menu->insertAction(m_before, action);
        m_actions << action;
    };
    auto separator = [this, &place](const QString &name) {
        auto *action = new QAction(m_menu);
        action->setSeparator(true);
        place(action, name);
    };

    separator(u"MRUFileList1Separator1"_s);
    const QFontMetrics menuFont(m_menu->font());
    const TextWidth width = [&menuFont](const QString &text) { return menuFont.horizontalAdvance(text); };
    const QStringList &paths = m_list.entries();
    for (qsizetype i = 0; i < paths.size(); ++i) {
        const int number = int(i) + 1;
        auto *entry =
            new QAction(RecentEntryCaption(number, QDir::toNativeSeparators(paths.at(i)), width), m_menu);
        place(entry, u"MRUFileList1Item"_s + QString::number(number));
        // The captured position is zero-based (entry 1 holds 0) and stays valid because every
        // change to the list rebuilds the entries.
        connect(entry, &QAction::triggered, this, [this, i] { entryChosen(i); });
    }
    separator(u"MRUFileList1Separator2"_s);
    auto *clearEntry = new QAction(u"&Clear recent List"_s, m_menu);
    place(clearEntry, u"MRUFileList1Clear"_s);
    connect(clearEntry, &QAction::triggered, this, [this] { RunGuarded(m_window, [this] { clear(); }); });
}

void TMRUFileList::entryChosen(qsizetype index)
{
    QString path;
    RunGuarded(m_window, [this, index, &path] {
        path = m_list.take(index);
        rebuildMenu();
    });
    // Signalled after the rebuild, so a receiver may call AddRecent; path stays empty if taking
    // the entry failed.
    if (!path.isEmpty())
        Q_EMIT itemChosen(path);
}

} // namespace velocard
