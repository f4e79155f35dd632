#include "app/main/Main.h"

#include "app/about/About.h"
#include "app/checkfolder/CheckFolder.h"
#include "app/common/Dialogs.h"
#include "app/common/ErrorReport.h"
#include "app/common/FileDrop.h"
#include "app/main/RecentFilesMenu.h"
#include "app/main/StatusHints.h"
#include "app/register/Registered.h"
#include "app/widgets/CodePageValidator.h"
#include "app/widgets/SpinField.h"
#include "core/CodePage.h"
#include "core/Failure.h"
#include "core/Language.h"
#include "core/Paths.h"
#include "core/archive/Archive.h"
#include "core/folder/CopyHeader.h"
#include "core/folder/FolderRows.h"
#include "core/io/FileStore.h"
#include "core/record/CarRecord.h"
#include "core/record/RecordCodec.h"
#include "core/record/RecordFile.h"
#include "core/settings/Register.h"

#include <QAbstractButton>
#include <QButtonGroup>
#include <QByteArray>
#include <QChar>
#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QFileInfo>
#include <QLabel>
#include <QLayout>
#include <QLineEdit>
#include <QMargins>
#include <QMetaObject>
#include <QRect>
#include <QScreen>
#include <QString>
#include <QStringList>
#include <QTabWidget>
#include <QToolButton>
#include <QWidget>
#include <QWindow>
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <limits>
#include <new>
#include <optional>
#include <stdexcept>

namespace velocard {

using namespace Qt::Literals::StringLiterals;

namespace {

// Whether one of the files is the document at path.
bool OpensDocument(const QStringList &files, const QString &path)
{
    return std::any_of(files.cbegin(), files.cend(),
                       [&](const QString &f) { return QFileInfo(f) == QFileInfo(path); });
}

const QString ReadErrorText = u"Error while reading file contents."_s;
constexpr std::chrono::milliseconds EditorLockWait{250};
const QString WriteErrorText = u"Error while writing file contents."_s;

// A line field lays out its whole text, about forty bytes for each character, and Qt's layout does
// not survive an allocation that fails on the way. So a text that long is first given room it will
// need: where the memory is not there, the text is refused as a read that ran out of memory.
void EnsureRoomToLayOut(qsizetype bytes)
{
    constexpr qsizetype checkedFrom = qsizetype(1) << 20;
    constexpr qsizetype bytesPerCharacter = 64;
    if (bytes < checkedFrom)
        return;
    if (bytes > std::numeric_limits<qsizetype>::max() / bytesPerCharacter)
        throw std::bad_alloc();
    void *room = std::malloc(size_t(bytes * bytesPerCharacter));
    if (!room)
        throw std::bad_alloc();
    // Handed where the compiler must assume it is seen, so the allocation is really made.
    static std::atomic<void *> shown{nullptr};
    shown.store(room, std::memory_order_relaxed);
    std::free(shown.exchange(nullptr, std::memory_order_relaxed));
}

QStringList RecordFileFilters()
{
    QStringList filters;
    for (int i = 0; i < LanguageCount; ++i)
        filters << u"%1 (*.%2)"_s.arg(LanguageTypeNames[size_t(i)], LanguageCodes[size_t(i)]);
    return filters;
}

QString LanguageCode(int index)
{
    return QString(LanguageCodes[size_t(index)]);
}

bool IsLanguageIndex(int index)
{
    return index >= 0 && index < LanguageCount;
}

} // namespace

TMainForm::TMainForm(QWidget *parent, TextPages textPages) : QMainWindow(parent)
{
    setObjectName(u"MainForm"_s);
    setWindowTitle(m_document.caption());
    setWindowFlags(Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                   Qt::WindowContextHelpButtonHint | Qt::WindowCloseButtonHint);

    m_scale = DesignScale(font(), DesignScale::AcrossAndDown);
    buildLayout();
    connectFields();
    if (textPages == TextPages::BuiltNow)
        ensureTextFields();
    else
        connect(PageControl1, &QTabWidget::currentChanged, this, [this](int index) {
            if (index > 0)
                ensureTextFields();
        });
    layout()->setSizeConstraint(QLayout::SetFixedSize);
    new FileDrop(this, [this](const QString &path) { RunGuarded(this, [this, path] { openFile(path); }); });

    MRUFileList1 = new TMRUFileList(FileMenu, N2, this);
    connect(MRUFileList1, &TMRUFileList::itemChosen, this, [this](const QString &path) {
        RunGuarded(this, [this, &path] { MRUFileList1MRUItemClick(path); });
    });
    MRUFileList1->load();

    // A lock another program holds on a file fails the save after a moment: the window never
    // waits on it. A file restored from the journal of an interrupted save says so where the
    // editor puts its notes.
    SetLockWait(EditorLockWait);
    SetRestoredNotice([this](const QString &path) {
        QMetaObject::invokeMethod(this, [this, path] {
            m_hints->showNote(ShownText(FailureLine({path, RestoredCause.toString()})));
        });
    });
    FormCreate();
}

TMainForm::~TMainForm()
{
    SetRestoredNotice({});
    // No hint may reach the status line while the widgets go.
    delete m_hints;
}

void TMainForm::setCompanions(TAboutForm *about, Tcars *registerWindow)
{
    if (about) {
        if (m_ownAboutForm != about)
            delete m_ownAboutForm;
        AboutForm = about;
    }
    if (registerWindow) {
        if (m_ownCars != registerWindow)
            delete m_ownCars;
        cars = registerWindow;
    }
}

TAboutForm &TMainForm::aboutForm()
{
    if (!AboutForm) {
        m_ownAboutForm = new TAboutForm(this, TAboutForm::Contents::BuiltWhenShown);
        AboutForm = m_ownAboutForm;
    }
    return *AboutForm;
}

Tcars &TMainForm::carsForm()
{
    if (!cars) {
        m_ownCars = new Tcars(this, Tcars::Contents::BuiltWhenShown);
        cars = m_ownCars;
    }
    return *cars;
}

void TMainForm::showCentred()
{
    adjustSize();
    // The window frame counts as far as the window system tells it before the first showing.
    if (!windowHandle())
        create();
    const QMargins margins = windowHandle() ? windowHandle()->frameMargins() : QMargins();
    QRect frame = geometry().marginsAdded(margins);
    if (const QScreen *where = screen())
        frame.moveCenter(where->availableGeometry().center());
    move(frame.topLeft());
    show();
}

void TMainForm::connectFields()
{
    connect(Identy, &QLineEdit::textChanged, this, &TMainForm::IdentyChange);
    connect(CopCar, &QCheckBox::toggled, this, &TMainForm::IdentyChange);
    connect(m_classButtons, &QButtonGroup::idToggled, this, &TMainForm::classeChange);
    for (SpinField *field : m_ratings)
        connect(field, &SpinField::valueChanged, this, &TMainForm::IdentyChange);
    connect(SerialNumber, &SpinField::valueChanged, this, &TMainForm::SerialNumberChange);

    m_validator = new CodePageValidator(this);
    connect(m_validator, &CodePageValidator::refused, this, [this](QChar c) {
        m_hints->showNote(u"Refused: a car record cannot hold the character \"%1\""_s.arg(c));
    });
    Identy->setValidator(m_validator);
}

void TMainForm::ensureTextFields()
{
    if (m_textFieldsBuilt)
        return;
    buildTextFields();
    m_textFieldsBuilt = true;
    for (QLineEdit *field : m_texts) {
        connect(field, &QLineEdit::textChanged, this, &TMainForm::IdentyChange);
        field->setValidator(m_validator);
    }
}

void TMainForm::FormCreate()
{
    m_document = DocumentState();
    ComboLang->setCurrentIndex(0);
    m_saveDialogSuffix = LanguageCode(0);
    m_hints->clear();
}

void TMainForm::UpdateControls()
{
    // The language selector's lock is set by the archive commands themselves.
    const EnabledControls enabled = m_document.enabledControls();
    BtnSave->setEnabled(enabled.save);
    FileSaveItem->setEnabled(enabled.save);
    FileSaveAsItem->setEnabled(enabled.saveAs);
    FileCloseItem->setEnabled(enabled.close);
    SaveVIV1->setEnabled(enabled.saveViv);
    Closecarviv1->setEnabled(enabled.closeViv);
    m_copyHeaderItem->setEnabled(enabled.copyHeader);
    m_pageContents[0]->setEnabled(enabled.headerPage);
    for (size_t i = 1; i < m_pageContents.size(); ++i)
        m_pageContents[i]->setEnabled(enabled.textPages);
}

void TMainForm::IdentyChange()
{
    if (m_document.fieldChanged())
        UpdateControls();
}

void TMainForm::classeChange()
{
    // A new selection unchecks the old one first; report the change once.
    const int now = m_classButtons->checkedId();
    if (now == m_classe)
        return;
    m_classe = now;
    IdentyChange();
}

void TMainForm::SerialNumberChange()
{
    IdentyChange();
    const int value = SerialNumber->value();
    const QString inUse = FindCarBySerial(SerialColumn, FormatSerial(value));
    InUse->setText(inUse);
    HexValue->setText(SerialBytesText(value));
    HexValue->adjustSize();
    // What the eye takes from the labels beside the field, a screen reader says with it.
    SerialNumber->setAccessibleDescription(inUse.isEmpty() ? QString() : u"Already used by %1"_s.arg(inUse));
    HexValue->setAccessibleDescription(HexValue->text());
}

QString TMainForm::FindCarBySerial(int column, const QString &text)
{
    // The grid as it is now: the preloaded list until the register window is first shown.
    return carsForm().carNameWhere(column, text);
}

void TMainForm::SerialNumbers1Click()
{
    carsForm().exec();
}

void TMainForm::checkFolderItemClick()
{
    if (!m_checkFolder) {
        m_checkFolder = new CheckFolderWindow(this);
        connect(m_checkFolder, &CheckFolderWindow::carActivated, this,
                [this](const QString &path, int language) {
                    RunGuarded(this, [&] { openFile(path, language); });
                    raise();
                    activateWindow();
                });
        // The folder window does not write a car that is open here with changes; one open here
        // without them is read again once written.
        m_checkFolder->setUnsavedCheck([this](const QStringList &files) {
            return m_document.hasChanges() && OpensDocument(files, m_document.path());
        });
        connect(m_checkFolder, &CheckFolderWindow::filesWritten, this, [this](const QStringList &files) {
            if (!m_document.isOpen() || m_document.hasChanges() || !OpensDocument(files, m_document.path()))
                return;
            const DocumentKind kind =
                m_document.isArchiveOpen() ? DocumentKind::Archive : DocumentKind::RecordFile;
            const QString path = m_document.path();
            RunGuarded(this, [&] { openDocument(kind, path, ComboLang->currentIndex()); });
        });
    }
    // A window with no folder yet starts at the open document's.
    if (m_checkFolder->folder().isEmpty() && m_document.isOpen())
        m_checkFolder->setFolder(CheckFolderWindow::folderToOffer(m_document.path()));
    // Shown again from the menu, a minimized window comes back as it was before.
    m_checkFolder->setWindowState(m_checkFolder->windowState() & ~Qt::WindowMinimized);
    m_checkFolder->show();
    m_checkFolder->raise();
    m_checkFolder->activateWindow();
}

CheckFolderWindow *TMainForm::checkFolderWindow() const
{
    return m_checkFolder;
}

void TMainForm::copyHeaderItemClick()
{
    if (!m_document.isOpen() || !Dialogs::current().askYesNo(this, u"Copy the header to all languages ?"_s))
        return;
    const bool archive = m_document.isArchiveOpen();
    bringSpinFieldsIntoRange();
    // A record file is saved whole first, as Save saves it; a failed save ends the command here.
    if (!archive)
        FileSave();
    const Failures failures = CopyHeaderToCar(m_document.path(), *this);
    if (archive) {
        // The archive's own record is among those written: the copy saved it.
        if (failures.isEmpty())
            m_document.markUnmodified();
        else
            reportFailure(WriteErrorText, failures.first());
        UpdateControls();
        return;
    }
    if (failures.isEmpty())
        return;
    QStringList lines{WriteErrorText};
    for (const Failure &failure : failures)
        lines << FailureLine(failure);
    throw std::runtime_error(lines.join(u'\n').toStdString());
}

void TMainForm::bringSpinFieldsIntoRange()
{
    // A value still being typed outside its range is saved as the field will show it.
    SerialNumber->clampToRange();
    for (SpinField *field : m_ratings)
        field->clampToRange();
}

void TMainForm::clearFields()
{
    m_headerAsRead.reset();
    setIdenty(QByteArray());
    setClasse(-1);
    setCopCar(false);
    setSerialNumber(0);
    for (int i = 0; i < RatingCount; ++i)
        setRating(Rating(i), 0);
    for (int k = 0; k < TextCount; ++k)
        setText(k, QByteArray());
}

void TMainForm::FileOpen1()
{
    if (!closeDocument())
        return;

    FileDialogRequest request;
    request.filters = RecordFileFilters();
    request.selectedFilter = ComboLang->currentIndex();
    request.defaultSuffix = LanguageCode(0);
    request.fileName = m_openDialogFile;
    const FileDialogResult chosen = Dialogs::current().openFile(this, request);
    if (!chosen.accepted)
        return;
    m_openDialogFile = chosen.path;
    // The type chosen in the dialog decides the language, not the file's extension.
    openDocument(DocumentKind::RecordFile, chosen.path, chosen.filterIndex);
}

void TMainForm::FileSave()
{
    saveDocument();
}

void TMainForm::saveDocument()
{
    const std::optional<WriteMode> mode = m_document.writeMode();
    if (!mode)
        return;
    bringSpinFieldsIntoRange();
    switch (*mode) {
    case WriteMode::WholeRecord:
        // A failed store ends the command here.
        EndCommandOn(StoreRecordFile(m_document.fileName(), *this));
        m_document.markUnmodified();
        break;
    case WriteMode::HeaderOnly:
        if (const std::optional<Failure> failure =
                SaveVivHeaders(m_document.vivFileName(), {{ComboLang->currentText(), this}}))
            reportFailure(WriteErrorText, *failure);
        else
            m_document.markUnmodified();
        break;
    }
    UpdateControls();
}

void TMainForm::reportFailure(const QString &message, const Failure &failure)
{
    Dialogs::current().message(this, message);
    m_hints->showNote(ShownText(FailureLine(failure)));
}

void TMainForm::FileSaveAs()
{
    FileDialogRequest request;
    request.filters = RecordFileFilters();
    request.selectedFilter = ComboLang->currentIndex();
    request.defaultSuffix = m_saveDialogSuffix;
    request.directory = QFileInfo(m_document.fileName()).path();
    request.fileName = SaveAsName(m_document.fileName(), ComboLang->currentText());
    request.typeChanged = [this](int filterIndex, FileDialogControl &dialog) {
        SaveDialogTypeChange(filterIndex, dialog);
    };
    const FileDialogResult chosen = Dialogs::current().saveFile(this, request);
    if (!chosen.accepted)
        return;

    bringSpinFieldsIntoRange();
    if (IsLanguageIndex(chosen.filterIndex))
        ComboLang->setCurrentIndex(chosen.filterIndex);
    const QString finalName = SaveAsName(chosen.path, ComboLang->currentText());
    // The dialog confirmed only the name it returned; another existing file is asked about here.
    if (QFileInfo::exists(finalName) && QFileInfo(finalName) != QFileInfo(chosen.path) &&
        !Dialogs::current().askReplace(this, finalName))
        return;
    EndCommandOn(StoreRecordFile(finalName, *this));
}

void TMainForm::SaveDialogTypeChange(int filterIndex, FileDialogControl &dialog)
{
    if (!IsLanguageIndex(filterIndex))
        return;
    ComboLang->setCurrentIndex(filterIndex);
    const QString code = LanguageCode(filterIndex);
    m_saveDialogSuffix = code;
    dialog.setDefaultSuffix(code);
    dialog.setCurrentFileName(SaveAsName(dialog.currentFileName(), code));
}

void TMainForm::FileCloseItemClick()
{
    if (m_document.isRecordFileOpen())
        closeDocument();
}

bool TMainForm::closeDocument()
{
    if (!m_document.isOpen())
        return true;
    if (m_document.hasChanges()) {
        switch (Dialogs::current().askSaveChanges(this)) {
        case SaveAnswer::Yes:
            // A record file's failed save ends the close here, by its exception; an archive's is
            // reported by the save and keeps the archive open with its changes.
            saveDocument();
            if (m_document.hasChanges())
                return false;
            break;
        case SaveAnswer::No:
            break;
        case SaveAnswer::Cancel:
            return false;
        }
    }
    clearFields();
    AddRecent(m_document.path());
    m_document.close();
    ComboLang->setEnabled(m_document.enabledControls().languageSelector);
    setWindowTitle(m_document.caption());
    UpdateControls();
    return true;
}

bool TMainForm::openDocument(DocumentKind kind, const QString &path, std::optional<int> language)
{
    const bool archive = kind == DocumentKind::Archive;
    const bool setsLanguage = language && IsLanguageIndex(*language);
    // An archive's record is looked up for the selector's language, so that is set first.
    if (archive && setsLanguage)
        ComboLang->setCurrentIndex(*language);
    // Open before the read, so the fields it fills count as changes of this document until it is done.
    m_document.open(kind, path);
    m_headerAsRead.reset();
    const std::optional<Failure> failure =
        archive ? ReadVivRecord(path, ComboLang->currentText(), *this) : LoadRecordFile(path, *this);
    if (!failure) {
        m_document.markUnmodified();
        // A record file's language is the type it was read as.
        if (!archive && setsLanguage)
            ComboLang->setCurrentIndex(*language);
    } else {
        reportFailure(ReadErrorText, *failure);
        m_document.close();
    }
    ComboLang->setEnabled(m_document.enabledControls().languageSelector);
    setWindowTitle(m_document.caption());
    UpdateControls();
    return !failure;
}

void TMainForm::FileExit()
{
    close();
}

void TMainForm::FormClose()
{
    closeDocument();
}

void TMainForm::closeEvent(QCloseEvent *event)
{
    RunGuarded(this, [this] { FormClose(); });
    // A document the user kept open (Cancel, or a save that failed) keeps the program running.
    if (m_document.isOpen()) {
        event->ignore();
        return;
    }
    // The folder window keeps its size and folder as it does when closed itself.
    if (m_checkFolder && m_checkFolder->isVisible())
        m_checkFolder->close();
    event->accept();
}

void TMainForm::changeEvent(QEvent *event)
{
    QMainWindow::changeEvent(event);
    // A palette of the desktop's changed to dark, or back: the colours that read change with it.
    if (event->type() == QEvent::PaletteChange && InUse)
        applyTextColours();
}

void TMainForm::HelpAbout()
{
    aboutForm().exec();
}

void TMainForm::OpenViv1Click()
{
    if (!closeDocument())
        return;

    FileDialogRequest request;
    request.filters = QStringList{u"VIV files (*.viv)"_s};
    request.selectedFilter = 0;
    request.defaultSuffix = u"VIV"_s;
    const FileDialogResult chosen = Dialogs::current().openFile(this, request);
    if (chosen.accepted) {
        openDocument(DocumentKind::Archive, chosen.path);
        return;
    }
    UpdateControls();
}

void TMainForm::SaveVIV1Click()
{
    saveDocument();
}

void TMainForm::Closecarviv1Click()
{
    if (m_document.isArchiveOpen())
        closeDocument();
}

void TMainForm::storeRecentList()
{
    RunGuarded(this, [this] { MRUFileList1->store(); });
}

const RecentList &TMainForm::recentList() const
{
    return MRUFileList1->list();
}

void TMainForm::AddRecent(const QString &path)
{
    MRUFileList1->AddRecent(path);
}

void TMainForm::MRUFileList1MRUItemClick(const QString &path)
{
    if (!closeDocument())
        return;
    // The selector keeps its language: an archive is looked up for it, a record file ignores it.
    openDocument(IsArchivePath(path) ? DocumentKind::Archive : DocumentKind::RecordFile, path);
}

bool TMainForm::openFile(const QString &given, std::optional<int> language)
{
    // A path relative to the working folder would name another file, or none, once that folder
    // changes: in the recent list of the next run, for one.
    const QString path = given.isEmpty() ? given : QFileInfo(given).absoluteFilePath();
    if (!closeDocument())
        return false;
    if (IsArchivePath(path))
        return openDocument(DocumentKind::Archive, path, language);
    // A record file is read as the type its extension names, as if that type were chosen in Open.
    const int type = LanguageIndex(ExtensionOf(path).mid(1).toLower());
    if (!IsLanguageIndex(type)) {
        reportFailure(ReadErrorText,
                      {path, u"the extension names no language; a record file ends in .eng, .ger, .fre, "
                             u".swe, .ita, .spa, .bri or, for an archive, .viv"_s});
        return false;
    }
    return openDocument(DocumentKind::RecordFile, path, type);
}

void TMainForm::setSerialNumber(int value)
{
    SerialNumber->setValue(value);
}

void TMainForm::setIdenty(const QByteArray &bytes)
{
    Identy->setText(DecodeText(bytes.left(IdentyMaximumLength)));
}

void TMainForm::setClasse(int index)
{
    const int wanted = ClampClassIndex(index);
    if (wanted >= 0) {
        m_classButtons->button(wanted)->setChecked(true);
        return;
    }
    if (QAbstractButton *checked = m_classButtons->checkedButton()) {
        // An exclusive group never unchecks its last button.
        m_classButtons->setExclusive(false);
        checked->setChecked(false);
        m_classButtons->setExclusive(true);
    }
}

void TMainForm::setCopCar(bool checked)
{
    CopCar->setChecked(checked);
}

void TMainForm::setRating(Rating rating, int value)
{
    m_ratings.at(size_t(rating))->setValue(value);
}

void TMainForm::setText(int index, const QByteArray &bytes)
{
    // An empty text changes nothing in a field that was never made.
    if (bytes.isEmpty() && !m_textFieldsBuilt)
        return;
    ensureTextFields();
    EnsureRoomToLayOut(bytes.size());
    m_texts.at(size_t(index))->setText(DecodeText(bytes));
}

void TMainForm::setHeaderAsRead(const QByteArray &header)
{
    m_headerAsRead = header;
}

int TMainForm::serialNumber() const
{
    return SerialNumber->value();
}

namespace {

QByteArray EncodeField(const QLineEdit *field)
{
    // The fields refuse what the code page cannot hold, so this holds unless a bug lets one in.
    if (const std::optional<QByteArray> bytes = EncodeText(field->text()))
        return *bytes;
    throw std::runtime_error(
        u"The field %1 holds a character a car record cannot hold"_s.arg(field->accessibleName())
            .toStdString());
}

} // namespace

QByteArray TMainForm::identy() const
{
    return EncodeField(Identy);
}

int TMainForm::classe() const
{
    return m_classButtons->checkedId();
}

bool TMainForm::copCar() const
{
    return CopCar->isChecked();
}

int TMainForm::rating(Rating rating) const
{
    return m_ratings.at(size_t(rating))->value();
}

QByteArray TMainForm::text(int index) const
{
    return m_textFieldsBuilt ? EncodeField(m_texts.at(size_t(index))) : QByteArray();
}

std::optional<QByteArray> TMainForm::headerAsRead() const
{
    return m_headerAsRead;
}

} // namespace velocard
