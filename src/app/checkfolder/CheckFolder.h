#pragma once

#include <QCloseEvent>
#include <QKeyEvent>
#include <QList>
#include <QModelIndex>
#include <QPointer>
#include <QString>
#include <QWidget>
#include <atomic>
#include <memory>

class QLabel;
class QLineEdit;
class QProgressBar;
class QPushButton;
class QSortFilterProxyModel;
class QTableView;
class QThread;

namespace velocard {

class CarTableModel;
struct CarRow;
struct ScanProgress;
struct ScanOutcome;

// The Tools menu's window over a folder of cars: every car in one table with what the folder rules
// find wrong with it. The scan runs on a thread of its own; the window only shows its progress
// and, at the end, its result. Its size and folder are kept in the settings.
class CheckFolderWindow : public QWidget
{
    Q_OBJECT

  public:
    explicit CheckFolderWindow(QWidget *parent = nullptr);
    ~CheckFolderWindow() override;

    bool isScanning() const { return m_thread != nullptr; }
    QString folder() const;
    void setFolder(const QString &folder);
    const CarTableModel &cars() const { return *m_model; }

    // The buttons' commands; each runs inside the error report.
    void BrowseClick();
    void ScanClick();
    void CancelClick();
    void ExportClick();
    void AddClick();

  Q_SIGNALS:
    // A row was chosen with a double-click or Enter: the file to open, and for an archive the
    // language of its first record.
    void carActivated(const QString &path, int language);
    void progressed(int carsRead, int carsFound);
    void scanFinished();

  protected:
    void closeEvent(QCloseEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;

  private:
    void build();
    void loadSettings();
    void storeSettings();
    void showProgress(const ScanProgress &progress);
    void finishScan(ScanOutcome &outcome);
    void updateButtons();
    void activate(const QModelIndex &index);
    // The rows in the order and filter shown, and those selected.
    QList<const CarRow *> shownRows() const;
    QList<const CarRow *> selectedRows() const;

    QLineEdit *m_folder = nullptr;
    QPushButton *m_browse = nullptr;
    QPushButton *m_scan = nullptr;
    QPushButton *m_cancel = nullptr;
    QProgressBar *m_progress = nullptr;
    QLineEdit *m_filter = nullptr;
    QTableView *m_table = nullptr;
    QLabel *m_summary = nullptr;
    QLabel *m_note = nullptr;
    QPushButton *m_export = nullptr;
    QPushButton *m_add = nullptr;
    QPushButton *m_close = nullptr;

    CarTableModel *m_model = nullptr;
    QSortFilterProxyModel *m_proxy = nullptr;
    QString m_scannedFolder;

    QThread *m_thread = nullptr;
    std::shared_ptr<std::atomic<bool>> m_cancelFlag;
};

} // namespace velocard
