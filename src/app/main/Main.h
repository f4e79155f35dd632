#pragma once

#include "app/common/DesignScale.h"
#include "core/Failure.h"
#include "core/document/DocumentState.h"
#include "core/record/FieldSink.h"
#include "core/record/RecordCodec.h"
#include "core/settings/RecentList.h"

#include <QByteArray>
#include <QCloseEvent>
#include <QEvent>
#include <QList>
#include <QMainWindow>
#include <QPointer>
#include <QString>
#include <QWidget>
#include <array>
#include <optional>

class QAction;
class QButtonGroup;
class QCheckBox;
class QComboBox;
class QGroupBox;
class QLabel;
class QLineEdit;
class QMenu;
class QScrollArea;
class QStatusBar;
class QTabWidget;
class QToolButton;

namespace velocard {

class CheckFolderWindow;
class CodePageValidator;
class FileDialogControl;
class SpinField;
class StatusHints;
class TAboutForm;
class Tcars;
class TMRUFileList;

// The main window. Its fields are the record: ReadRecord stores into them through FieldSink and
// WriteRecord takes their values through FieldSource.
class TMainForm : public QMainWindow, public FieldSink, public FieldSource
{
    Q_OBJECT

  public:
    enum class TextPages
    {
        BuiltNow,
        // The fields of the pages "Car Data" to "Colors" are made when first needed: when one of
        // those pages is first shown or a text is first set. Until then every text is empty, as
        // those fields would hold.
        BuiltWhenFirstNeeded,
    };

    explicit TMainForm(QWidget *parent = nullptr, TextPages textPages = TextPages::BuiltNow);
    ~TMainForm() override;

    // Shows the window at the centre of its screen.
    void showCentred();

    // The About box and the register window that start-up creates after this window; they are
    // not owned. A window that was not given is made on first use, as a child of this one.
    void setCompanions(TAboutForm *about, Tcars *registerWindow);
    // The end of the program: the recent-file list replaces what the settings hold of it. A store
    // that fails is shown in the error report.
    void storeRecentList();
    const RecentList &recentList() const;

    // The document's steps, as every command that opens or closes one takes them; for start-up,
    // the tests and the screenshot tool too. They may throw (a save that fails inside a close): run
    // them inside RunGuarded, as every command is.
    // Closes the open document as "&Close" and "Clo&se VIV" do: the save question when it has
    // changes, then the fields cleared and its path handed to the recent-file list. False when it
    // stays open (Cancel, or an archive whose save failed); true when none was open.
    bool closeDocument();
    // Reads the record file or archive at path into the fields and makes it the open document, or
    // shows the read error and leaves no document open; the open document is replaced, not
    // closed. A language given (a selector index) sets the selector: before an archive's read, as
    // its record is looked up for that language, and after a record file's read, as the type it
    // was read as; without one the selector keeps its language. An archive locks the selector.
    // True when the record was read.
    bool openDocument(DocumentKind kind, const QString &path, std::optional<int> language = std::nullopt);
    // A file named on the command line or dropped on the window, opened as a recent-file entry is,
    // after the open document's close: an archive (".viv" in any letter case) with the selector
    // set to language when one is given, any other file as a record file of the type its
    // extension names. A file whose extension names no type is refused. A relative path is taken
    // from the working folder and kept whole. True when it was read.
    bool openFile(const QString &path, std::optional<int> language = std::nullopt);
    void UpdateControls();
    QMenu *fileMenu() const { return FileMenu; }
    // The Tools menu's folder window, made when first shown; null until then.
    CheckFolderWindow *checkFolderWindow() const;
    // The separator before "E&xit"; the recent entries go right before it.
    QAction *recentSeparator() const { return N2; }

    const DocumentState &document() const { return m_document; }
    const QString &fileName() const { return m_document.fileName(); }
    const QString &vivFileName() const { return m_document.vivFileName(); }
    bool fileModified() const { return m_document.fileModified(); }
    bool vivModified() const { return m_document.vivModified(); }

    // FieldSink
    void setSerialNumber(int value) override;
    void setIdenty(const QByteArray &bytes) override;
    void setClasse(int index) override;
    void setCopCar(bool checked) override;
    void setRating(Rating rating, int value) override;
    void setText(int index, const QByteArray &bytes) override;
    void setHeaderAsRead(const QByteArray &header) override;

    // FieldSource
    int serialNumber() const override;
    QByteArray identy() const override;
    int classe() const override;
    bool copCar() const override;
    int rating(Rating rating) const override;
    QByteArray text(int index) const override;
    std::optional<QByteArray> headerAsRead() const override;

  protected:
    void closeEvent(QCloseEvent *event) override;
    void changeEvent(QEvent *event) override;

  private:
    // MainFormLayout.cpp: the menus, toolbar, pages and status line, from their tables.
    void buildLayout();
    void buildMenu();
    void buildToolbar(QWidget *central);
    void buildPages(QWidget *central);
    void buildGeral(QWidget *page);
    void buildStatusLine();
    // The in-use warning and the hints in colours that read on the palette in use.
    void applyTextColours();
    void buildTextFields();
    // The text fields made, their changes and the code page's guard connected.
    void ensureTextFields();
    // Each field's change to its handler, and the code page's guard on the text fields.
    void connectFields();

    void FormCreate();
    void FormClose();
    void IdentyChange();
    void SerialNumberChange();
    void classeChange();
    void FileOpen1();
    void FileSave();
    void FileSaveAs();
    void FileCloseItemClick();
    void SaveDialogTypeChange(int filterIndex, FileDialogControl &dialog);
    void FileExit();
    void HelpAbout();
    void OpenViv1Click();
    void SaveVIV1Click();
    void Closecarviv1Click();
    void SerialNumbers1Click();
    void checkFolderItemClick();
    void copyHeaderItemClick();
    QString FindCarBySerial(int column, const QString &text);
    void AddRecent(const QString &path);
    void MRUFileList1MRUItemClick(const QString &path);

    TAboutForm &aboutForm();
    Tcars &carsForm();

    void clearFields();
    void bringSpinFieldsIntoRange();
    // The one save step of Save and Save VIV: the open document written as its state's write mode
    // asks, by the store of that mode. A record file's failed store throws; an archive's is
    // reported here and keeps its changes.
    void saveDocument();
    // Shows the message box, then the file and the cause in the status line, where the editor puts
    // its hints, so the box keeps its own text.
    void reportFailure(const QString &message, const Failure &failure);

    DocumentState m_document;

    std::optional<QByteArray> m_headerAsRead;
    QString m_openDialogFile;   // the Open dialog starts with the file last chosen in it
    QString m_saveDialogSuffix; // the Save As dialog's default extension
    int m_classe = -1;          // the selection classeChange last reported
    DesignScale m_scale{1.0, 1.0};

    QMenu *FileMenu = nullptr;
    QMenu *m_toolsMenu = nullptr;
    QMenu *HelpMenu = nullptr;
    QAction *FileOpenItem = nullptr;
    QAction *FileSaveItem = nullptr;
    QAction *FileSaveAsItem = nullptr;
    QAction *FileCloseItem = nullptr;
    QAction *N3 = nullptr;
    QAction *OpenViv1 = nullptr;
    QAction *SaveVIV1 = nullptr;
    QAction *Closecarviv1 = nullptr;
    QAction *N1 = nullptr;
    QAction *SerialNumbers1 = nullptr;
    QAction *N2 = nullptr;
    QAction *FileExitItem = nullptr;
    QAction *m_checkFolderItem = nullptr;
    QAction *m_copyHeaderItem = nullptr;
    QAction *HelpAboutItem = nullptr;

    QToolButton *BtnOpen = nullptr;
    QToolButton *BtnSave = nullptr;
    QToolButton *SpeedButton2 = nullptr;
    QToolButton *SpeedButton5 = nullptr;
    QComboBox *ComboLang = nullptr;

    QTabWidget *PageControl1 = nullptr;
    // What each page's enabled state applies to; the tabs themselves stay selectable.
    std::array<QWidget *, 5> m_pageContents{};
    QScrollArea *ScrollBox1 = nullptr;

    QLineEdit *Identy = nullptr;
    QCheckBox *CopCar = nullptr;
    QGroupBox *Classe = nullptr;
    QButtonGroup *m_classButtons = nullptr;
    SpinField *SerialNumber = nullptr;
    std::array<SpinField *, RatingCount> m_ratings{};
    QLabel *HexValue = nullptr;
    QLabel *InUse = nullptr;
    // The forty text fields in record table order (Transmision's line edit among them).
    std::array<QLineEdit *, TextCount> m_texts{};
    bool m_textFieldsBuilt = false;
    CodePageValidator *m_validator = nullptr;

    QStatusBar *StatusLine = nullptr;
    QLabel *m_statusPanel = nullptr;
    StatusHints *m_hints = nullptr;

    TMRUFileList *MRUFileList1 = nullptr;

    QPointer<TAboutForm> AboutForm;
    QPointer<Tcars> cars;
    // Made here because none was given; deleted when one is given after all.
    QPointer<TAboutForm> m_ownAboutForm;
    QPointer<Tcars> m_ownCars;
    QPointer<CheckFolderWindow> m_checkFolder;
};

} // namespace velocard
