#pragma once

#include <QCloseEvent>
#include <QKeyEvent>
#include <QList>
#include <QModelIndex>
#include <QPointer>
#include <QShowEvent>
#include <QSize>
#include <QString>
#include <QWidget>
#include <atomic>
#include <functional>
#include <memory>
#include <optional>

class QCheckBox;
class QLabel;
class QLineEdit;
class QProgressBar;
class QPushButton;
class QTableView;
class QThread;

namespace velocard {

class CarTableModel;
struct RegisterEntry;
struct CarRow;
struct ScanProgress;
struct ScanOutcome;
struct ExportOutcome;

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
    bool isExporting() const { return m_exportThread != nullptr; }
    QString folder() const;
    void setFolder(const QString &folder);
    const CarTableModel &cars() const { return *m_model; }
    // The folder first offered for the open document: its own, or the folder above for an archive
    // alone in its car's folder (the game's folder, which holds the cars).
    static QString folderToOffer(const QString &documentPath);

    // The buttons' commands; each runs inside the error report.
    void browseClick();
    void scanClick();
    void cancelClick();
    void exportClick();
    void addClick();
    // The edits of the table: every selected car gets the next free serial (used by no car of the
    // scan, by no register row and by no other edit); every selected car's languages take its
    // first language's header values; the changed cars are written, each file in one atomic
    // store from what it holds under its lock, and read again; the edits are dropped.
    void assignFreeSerials();
    void syncLanguages();
    // True when every changed car was written.
    bool saveChanges();
    void revertChanges();

    // Tells whether a file is open in the editor with changes not saved: such a car is not written.
    void setUnsavedCheck(std::function<bool(const QStringList &files)> check)
    {
        m_unsaved = std::move(check);
    }

  Q_SIGNALS:
    // A row was chosen with a double-click or Enter: the file to open, and for an archive the
    // language of its first record.
    void carActivated(const QString &path, int language);
    void progressed(int carsRead, int carsFound);
    void scanFinished();
    // Export CSV's store has ended: done, cancelled or failed.
    void exportFinished();
    // Save Changes wrote these files.
    void filesWritten(const QStringList &files);

  protected:
    void closeEvent(QCloseEvent *event) override;
    void showEvent(QShowEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;

  private:
    void build();
    void loadSettings();
    QSize fittingSize() const;
    void storeSettings();
    void showProgress(const ScanProgress &progress);
    void finishScan(ScanOutcome &outcome);
    void finishExport(ExportOutcome &outcome);
    void updateButtons();
    void updateSummary();
    // Shows the rows the filter and the Problems only box keep; the rows selected stay selected.
    void applyFilter();
    // With edits not saved: asks whether to save them; false when the user cancels.
    bool settleChanges();
    void activate(const QModelIndex &index);
    // The rows in the order and filter shown, and those selected.
    QList<const CarRow *> shownRows() const;
    QList<const CarRow *> selectedRows() const;
    // The model's rows of the selection, in the model's order.
    QList<int> selectedModelRows() const;

    QLineEdit *m_folder = nullptr;
    QPushButton *m_browse = nullptr;
    QPushButton *m_scan = nullptr;
    QPushButton *m_cancel = nullptr;
    QProgressBar *m_progress = nullptr;
    QLineEdit *m_filter = nullptr;
    QCheckBox *m_problemsOnly = nullptr;
    QTableView *m_table = nullptr;
    QLabel *m_summary = nullptr;
    QLabel *m_note = nullptr;
    QPushButton *m_assign = nullptr;
    QPushButton *m_syncLanguages = nullptr;
    QPushButton *m_save = nullptr;
    QPushButton *m_revert = nullptr;
    QPushButton *m_export = nullptr;
    QPushButton *m_add = nullptr;
    QPushButton *m_close = nullptr;

    CarTableModel *m_model = nullptr;
    QString m_scannedFolder;
    QString m_scanSummary;
    std::optional<QList<RegisterEntry>> m_registerRows; // of the last scan, when it could be read
    std::function<bool(const QStringList &)> m_unsaved;

    QThread *m_thread = nullptr;       // the scan's
    QThread *m_exportThread = nullptr; // Export CSV's
    std::shared_ptr<std::atomic<bool>> m_cancelFlag;
};

} // namespace velocard
