#pragma once

// What the Check Folder window's suites share: the main window with the folder window opened from its
// Tools menu, over a small game folder, and ways to reach the window's controls.

#include "FolderFixtures.h"
#include "MainFormHarness.h"
#include "app/checkfolder/CheckFolder.h"

#include <QObject>
#include <QPushButton>
#include <QSignalSpy>
#include <QTableView>
#include <QTest>
#include <memory>

namespace velocard::test {

class CheckFolderSuite : public QObject
{
    Q_OBJECT

  protected:
    std::unique_ptr<MainFormHarness> h;
    fixtures::FolderTree m_tree;

    // A fresh main window and game folder, before each test.
    void start()
    {
        h = std::make_unique<MainFormHarness>();
        m_tree = fixtures::BuildFolderTree(h->path(QStringLiteral("game")));
    }
    // After each test: leftover modals closed, and no question the test did not script.
    void finish()
    {
        CloseLeftoverModals();
        if (h)
            QVERIFY2(h->dialogs->unexpected.isEmpty(),
                     qPrintable(h->dialogs->unexpected.join(QStringLiteral(", "))));
        h.reset();
    }

    CheckFolderWindow *window()
    {
        if (!h->form->checkFolderWindow())
            h->trigger("CheckFolderItem");
        return h->form->checkFolderWindow();
    }
    template <typename T> T *child(const QString &name)
    {
        T *found = window()->findChild<T *>(name);
        if (!found)
            qFatal("no control named %s", qPrintable(name));
        return found;
    }
    QTableView *table() { return child<QTableView>(QStringLiteral("CarsTable")); }
    // Scans the folder with the Scan button and waits for the end.
    bool scan(const QString &folder)
    {
        window()->setFolder(folder);
        QSignalSpy finished(window(), &CheckFolderWindow::scanFinished);
        child<QPushButton>(QStringLiteral("ScanButton"))->click();
        return finished.wait(60000);
    }
};

} // namespace velocard::test
