/*
 * Runs a window that scans a folder of cars into a table, lets header values be edited there, and
 * saves, exports or registers the cars. A scan or an export works on a QThread of its own and
 * fills a shared outcome, which finishScan or finishExport takes up on the window's thread. The
 * window counts as idle while m_thread and m_exportThread are both null. Both jobs stop by
 * m_cancelFlag, which is replaced at each start. Rows enter the model by setRows and leave it by
 * takeRows; m_scannedFolder, m_registerRows and m_scanSummary belong to the rows of the last scan.
 */
#include "app/checkfolder/CheckFolder.h"

#include "app/checkfolder/CarCellEditor.h"
#include "app/checkfolder/CarTable.h"
#include "app/common/Dialogs.h"
#include "app/common/ErrorReport.h"
#include "core/Failure.h"
#include "core/Paths.h"
#include "core/folder/CarEdit.h"
#include "core/folder/FolderCheck.h"
#include "core/folder/FolderRows.h"
#include "core/folder/FolderScan.h"
#include "core/folder/RegisterImport.h"
#include "core/folder/WorkThreads.h"
#include "core/io/FileStore.h"
#include "core/settings/Register.h"
#include "core/settings/SettingsStore.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QCheckBox>
#include <QCloseEvent>
#include <QColor>
#include <QDir>
#include <QFileInfo>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QHash>
#include <QHeaderView>
#include <QIcon>
#include <QImage>
#include <QItemSelection>
#include <QItemSelectionModel>
#include <QKeyEvent>
#include <QKeySequence>
#include <QLabel>
#include <QLineEdit>
#include <QList>
#include <QMetaObject>
#include <QModelIndex>
#include <QPalette>
#include <QProgressBar>
#include <QPushButton>
#include <QScreen>
#include <QSet>
#include <QShowEvent>
#include <QSize>
#include <QString>
#include <QStringList>
#include <QStyle>
#include <QTableView>
#include <QThread>
#include <QVBoxLayout>
#include <QtGlobal>
#include <algorithm>
#include <atomic>
#ifdef __GLIBC__
#include <malloc.h>
#endif
#include <exception>
#include <initializer_list>
#include <iterator>
#include <memory>
#include <mutex>
#include <new>
#include <optional>
#include <stdexcept>
#include <system_error>
#include <thread>
#include <utility>
#include <vector>

namespace velocard {

using namespace Qt::Literals::StringLiterals;

// What the exporting thread hands back: the files that could not be read, why the store failed.
struct ExportOutcome
{
    Failures errors;
    // Set when an exception other than the cancel ended the writing; finishExport looks at
    // cancelled first, then at this, then at errors.
    std::optional<QString> failure;
    bool cancelled = false;
};

// What the scanning thread hands back: the scan, how many problems it found and the rows to show.
struct ScanOutcome
{
    // The scanning thread fills these fields and the window reads them after the thread has
    // finished, so they need no lock.
    Failures errors;
    bool cancelled = false;
    int cars = 0;
    int records = 0;
    qsizetype problems = 0;
    // Without a value the summary says "none".
    std::optional<int> nextFreeSerial;
    // In the walk's order and with their problems named; finishScan moves them into the model.
    QList<CarRow> rows;
};

namespace {

// Where the window's values are stored: storeSettings writes them at closing, loadSettings reads
// them at construction.
const QString SettingsKey = u"Check Folder"_s;
const QString FolderValue = u"Folder"_s;
const QString WidthValue = u"Width"_s;
const QString HeightValue = u"Height"_s;
const QString ReadErrorText = u"Error while reading file contents."_s;
const QString WriteErrorText = u"Error while writing file contents."_s;

// The style's warning colour: that of its warning icon's coloured pixels.
QColor WarningColour(const QIcon &icon)
{
    // One known format with an alpha channel, whatever the style's pixmap uses.
    const QImage image = icon.pixmap(32).toImage().convertToFormat(QImage::Format_ARGB32);
    double red = 0, green = 0, blue = 0;
    int count = 0;
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            const QColor c = image.pixelColor(x, y);
            // Both scales run from 0 to 255, so a half transparent edge pixel (alpha 128) and a
            // grey one (saturation 0) stay out of the average and do not dull it.
            if (c.alpha() < 200 || c.hsvSaturation() < 100)
                continue;
            red += c.red();
            green += c.green();
            blue += c.blue();
            ++count;
        }
    }
    // No pixel qualified, as with an empty or a grey icon: a fixed amber is used, and the division
    // below is spared a count of zero.
    if (count == 0)
        return QColor(255, 191, 0);
    return QColor(int(red / count), int(green / count), int(blue / count));
}

// The warning colour laid lightly over the table's background, so the text stays readable.
QColor Tinted(const QColor &base, const QColor &warning)
{
    // Each channel goes 30% of the way from base to warning: a base of 1.0 and a warning of 0.0
    // give 0.7.
    constexpr double share = 0.3;
    return QColor::fromRgbF(float(base.redF() * (1 - share) + warning.redF() * share),
                            float(base.greenF() * (1 - share) + warning.greenF() * share),
                            float(base.blueF() * (1 - share) + warning.blueF() * share));
}

// Turns a row's records back into files, one entry for each different path in the order of the
// records; three records in one archive give one entry. It works from the row alone and reads
// nothing from disk.
CarFiles FilesOf(const CarRow &car)
{
    CarFiles files;
    files.name = car.name;
    files.archive = car.archive;
    QStringList seen;
    for (qsizetype i = 0; i < car.recordCount(); ++i) {
        const QString &path = car.pathOf(i);
        if (seen.contains(path))
            continue;
        seen << path;
        // An archive may hold several languages, so it is entered with -1; a file of its own is
        // entered with the language of the first record found in it.
        files.files.append({path, car.archive, car.archive ? -1 : int(car.record(i).language), false});
    }
    return files;
}

// Names the paths in full, for the error dialogs, which stand apart from the table and its folder.
QString ErrorLines(const Failures &errors)
{
    QStringList lines;
    for (const Failure &e : errors)
        lines << FailureLine(e);
    return lines.join(u'\n');
}

// The files named as the table names them: from the folder scanned down.
QString ShownErrorLines(const Failures &errors, const QString &folder)
{
    QStringList lines;
    for (const Failure &e : errors)
        lines << FailureLine({ShownPathOf(e.path, folder), e.cause});
    return lines.join(u'\n');
}

QString ScanSummary(qsizetype cars, int records, qsizetype problems, std::optional<int> nextFreeSerial)
{
    // Each arg() fills the lowest marker left, so the order of the calls is the order in the text.
    // The values put in are numbers or "none" and bring no marker of their own.
    return u"%1 cars, %2 records, %3 problems; next free serial: %4"_s.arg(cars)
        .arg(records)
        .arg(problems)
        .arg(nextFreeSerial ? QString::number(*nextFreeSerial) : u"none"_s);
}

QPushButton *Button(const QString &text, const QString &name, QWidget *parent)
{
    auto *button = new QPushButton(text, parent);
    button->setObjectName(name);
    // The ampersand marks the shortcut key in the label and does not belong in a spoken name:
    // "&Scan" is announced as "Scan".
    button->setAccessibleName(QString(text).remove(u'&'));
    button->setAutoDefault(false);
    return button;
}

} // namespace

// Qt::Window makes this a window of its own even with a parent; the parent then owns it and gives
// showEvent its place on the screen.
CheckFolderWindow::CheckFolderWindow(QWidget *parent) : QWidget(parent, Qt::Window)
{
    setObjectName(u"CheckFolder"_s);
    setWindowTitle(u"Check Folder"_s);
    // Must come first: loadSettings measures the table's columns and fills the folder field, and
    // updateButtons asks the model and the selection.
    build();
    RunGuarded(this, [this] { loadSettings(); });
    // Called here as well because an empty stored folder leaves the field unchanged, and
    // textChanged is then not emitted.
    updateButtons();
}

CheckFolderWindow::~CheckFolderWindow()
{
    // The jobs hold a plain pointer to this window, so it waits for them before its members go.
    // The flag shortens the wait. A finish call still queued is dropped with the window, which is
    // why the thread object is deleted here.
    for (QThread *thread : std::initializer_list<QThread *>{m_thread, m_exportThread}) {
        if (thread) {
            m_cancelFlag->store(true);
            thread->wait();
            delete thread;
        }
    }
}

void CheckFolderWindow::build()
{
    auto *folderLabel = new QLabel(u"Folder"_s, this);
    m_folder = new QLineEdit(this);
    m_folder->setObjectName(u"FolderEdit"_s);
    m_folder->setAccessibleName(u"Folder"_s);
    folderLabel->setBuddy(m_folder);
    m_browse = Button(u"&Browse..."_s, u"BrowseButton"_s, this);
    m_scan = Button(u"&Scan"_s, u"ScanButton"_s, this);
    m_cancel = Button(u"&Cancel"_s, u"CancelButton"_s, this);
    m_cancel->hide();

    m_progress = new QProgressBar(this);
    m_progress->setObjectName(u"ScanProgress"_s);
    // %v and %m are the bar's value and maximum, which showProgress sets to the cars read and the
    // cars found.
    m_progress->setFormat(u"%v of %m cars"_s);
    m_progress->hide();

    auto *filterLabel = new QLabel(u"Filter"_s, this);
    m_filter = new QLineEdit(this);
    m_filter->setObjectName(u"FilterEdit"_s);
    m_filter->setAccessibleName(u"Filter"_s);
    m_filter->setClearButtonEnabled(true);
    filterLabel->setBuddy(m_filter);
    m_problemsOnly = new QCheckBox(u"&Problems only"_s, this);
    m_problemsOnly->setObjectName(u"ProblemsOnlyBox"_s);
    m_problemsOnly->setAccessibleName(u"Problems only"_s);

    m_model = new CarTableModel(this);
    const QIcon warning = style()->standardIcon(QStyle::SP_MessageBoxWarning, nullptr, this);

    m_table = new QTableView(this);
    m_table->setObjectName(u"CarsTable"_s);
    m_table->setAccessibleName(u"Cars"_s);
    m_table->setModel(m_model);
    // Tab leaves the table for the next control, as everywhere else; the arrows move within it.
    m_table->setTabKeyNavigation(false);
    m_model->setWarning(warning, Tinted(m_table->palette().color(QPalette::Base), WarningColour(warning)));
    m_table->setSortingEnabled(true);
    // Enabling sorting sorts at once by the header's present indicator; this call puts it on the
    // path.
    m_table->sortByColumn(CarTableModel::PathColumn, Qt::AscendingOrder);
    m_table->setSelectionBehavior(QAbstractItemView::SelectRows);
    m_table->setSelectionMode(QAbstractItemView::ExtendedSelection);
    // F2 edits a header cell; a double-click and Enter open the car in the editor.
    m_table->setEditTriggers(QAbstractItemView::EditKeyPressed);
    // A view does not own its delegate, so the table is given as its parent to free it.
    m_table->setItemDelegate(new CarCellEditor(m_table));
    m_table->setWordWrap(false);
    m_table->verticalHeader()->hide();
    // Rows of one height: a table of thousands of cars lays out at once.
    m_table->verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    m_table->verticalHeader()->setDefaultSectionSize(fontMetrics().height() + 6);
    m_table->horizontalHeader()->setStretchLastSection(true);
    m_table->horizontalHeader()->setHighlightSections(false);
    // Widths are measured in the window's font, so they grow with it; the numbers added leave room
    // around the text.
    const int digits = fontMetrics().horizontalAdvance(u"00000"_s) + 24;
    const int icon = style()->pixelMetric(QStyle::PM_SmallIconSize, nullptr, this) + 8;
    // One width for each column, in the order of CarTableModel::Column. A column added there needs
    // its width at the same place here; a list left too short is filled up with zeros, which makes
    // the last columns vanish.
    const int widths[CarTableModel::ColumnCount] = {
        icon,
        fontMetrics().horizontalAdvance(u"cars/ferrari/f40/car.viv"_s),
        // Every language a car may have fits.
        fontMetrics().horizontalAdvance(u"eng, ger, fre, swe, ita, spa, bri"_s) + 12,
        digits + 10,
        digits,
        digits,
        digits + 10,
        digits,
        digits + 20,
        digits + 10,
        digits + 10,
        fontMetrics().horizontalAdvance(u"Lamborghini Diablo SV"_s),
        fontMetrics().horizontalAdvance(u"serial 40 also used by cars/f40/car.viv"_s),
    };
    for (int c = 0; c < CarTableModel::ColumnCount; ++c)
        m_table->setColumnWidth(c, widths[c]);
    m_table->horizontalHeader()->setSectionResizeMode(CarTableModel::WarningColumn, QHeaderView::Fixed);

    m_summary = new QLabel(this);
    m_summary->setObjectName(u"Summary"_s);
    m_summary->setTextInteractionFlags(Qt::TextSelectableByMouse);
    m_note = new QLabel(this);
    m_note->setObjectName(u"ScanNote"_s);
    m_note->setWordWrap(true);
    m_note->setTextInteractionFlags(Qt::TextSelectableByMouse);
    m_note->hide();

    m_assign = Button(u"Assign &Free Serials"_s, u"AssignButton"_s, this);
    m_assign->setToolTip(u"Give each selected car the next free serial"_s);
    m_syncLanguages = Button(u"Sync &Languages"_s, u"SyncLanguagesButton"_s, this);
    m_syncLanguages->setToolTip(u"Give every language of each selected car its first language's header"_s);
    m_save = Button(u"Sa&ve Changes"_s, u"SaveChangesButton"_s, this);
    m_save->setToolTip(u"Write the changed cars, every language of each"_s);
    m_revert = Button(u"&Revert"_s, u"RevertButton"_s, this);
    m_revert->setToolTip(u"Drop the changes not saved"_s);
    m_export = Button(u"&Export CSV..."_s, u"ExportButton"_s, this);
    m_add = Button(u"&Add to Register"_s, u"AddButton"_s, this);
    m_close = Button(u"&Close"_s, u"CloseButton"_s, this);

    auto *top = new QGridLayout;
    top->addWidget(folderLabel, 0, 0);
    top->addWidget(m_folder, 0, 1);
    top->addWidget(m_browse, 0, 2);
    top->addWidget(m_scan, 0, 3);
    // Scan and Cancel share one cell. One is hidden while the other shows, so the row keeps its
    // layout when a job starts.
    top->addWidget(m_cancel, 0, 3);
    top->addWidget(filterLabel, 1, 0);
    top->addWidget(m_filter, 1, 1);
    top->addWidget(m_problemsOnly, 1, 2, 1, 2);
    top->setColumnStretch(1, 1);

    auto *edits = new QHBoxLayout;
    edits->addWidget(m_assign);
    edits->addWidget(m_syncLanguages);
    edits->addStretch(1);
    edits->addWidget(m_save);
    edits->addWidget(m_revert);

    auto *buttons = new QHBoxLayout;
    buttons->addWidget(m_export);
    buttons->addWidget(m_add);
    buttons->addStretch(1);
    buttons->addWidget(m_close);

    auto *layout = new QVBoxLayout(this);
    layout->addLayout(top);
    layout->addWidget(m_progress);
    layout->addWidget(m_table, 1);
    layout->addWidget(m_summary);
    layout->addWidget(m_note);
    layout->addLayout(edits);
    layout->addLayout(buttons);
    QWidget *const order[] = {m_folder, m_browse,        m_scan, m_cancel, m_filter, m_problemsOnly, m_table,
                              m_assign, m_syncLanguages, m_save, m_revert, m_export, m_add,          m_close};
    // setTabOrder links two widgets at a time, so the pairs are chained from the front: A to B,
    // then B to C.
    for (size_t i = 1; i < std::size(order); ++i)
        setTabOrder(order[i - 1], order[i]);

    // Makes a slot that runs a command inside RunGuarded, so that what the command throws, as
    // scanClick does for an unreadable register, ends there and not in Qt's signal code.
    const auto guarded = [this](void (CheckFolderWindow::*command)()) {
        return [this, command] { RunGuarded(this, [this, command] { (this->*command)(); }); };
    };
    connect(m_browse, &QPushButton::clicked, this, guarded(&CheckFolderWindow::browseClick));
    connect(m_scan, &QPushButton::clicked, this, guarded(&CheckFolderWindow::scanClick));
    connect(m_cancel, &QPushButton::clicked, this, guarded(&CheckFolderWindow::cancelClick));
    connect(m_export, &QPushButton::clicked, this, guarded(&CheckFolderWindow::exportClick));
    connect(m_add, &QPushButton::clicked, this, guarded(&CheckFolderWindow::addClick));
    connect(m_assign, &QPushButton::clicked, this, guarded(&CheckFolderWindow::assignFreeSerials));
    connect(m_syncLanguages, &QPushButton::clicked, this, guarded(&CheckFolderWindow::syncLanguages));
    // saveChanges returns a bool and does not fit guarded's pointer type, so it has a lambda of
    // its own.
    connect(m_save, &QPushButton::clicked, this, [this] { RunGuarded(this, [this] { saveChanges(); }); });
    connect(m_revert, &QPushButton::clicked, this, guarded(&CheckFolderWindow::revertChanges));
    // The commands that change or revert rows refresh neither the summary nor the buttons
    // themselves; they rely on this signal.
    connect(m_model, &CarTableModel::changesChanged, this, [this] {
        updateSummary();
        updateButtons();
    });
    // Goes through closeEvent, so changes not saved are asked about here too.
    connect(m_close, &QPushButton::clicked, this, &QWidget::close);
    // Return in the field does not pass through the Scan button, whose disabled state therefore
    // does not stop it; scanClick tests for an empty folder itself.
    connect(m_folder, &QLineEdit::returnPressed, this, guarded(&CheckFolderWindow::scanClick));
    connect(m_folder, &QLineEdit::textChanged, this, &CheckFolderWindow::updateButtons);
    connect(m_filter, &QLineEdit::textChanged, this, &CheckFolderWindow::applyFilter);
    connect(m_problemsOnly, &QCheckBox::toggled, this, &CheckFolderWindow::applyFilter);
    connect(m_table, &QTableView::activated, this, &CheckFolderWindow::activate);
    // This selection model was made by setModel above. Giving the table another model makes a new
    // one, and the connection would have to be made again.
    connect(m_table->selectionModel(), &QItemSelectionModel::selectionChanged, this,
            &CheckFolderWindow::updateButtons);
}

QString CheckFolderWindow::folder() const
{
    return m_folder->text();
}

void CheckFolderWindow::setFolder(const QString &folder)
{
    m_folder->setText(folder);
}

QString CheckFolderWindow::folderToOffer(const QString &documentPath)
{
    // For an archive cars/f40/car.viv with no other archive or record file beside it, cars is
    // offered; with a second archive in f40, cars/f40 is. A document that is no archive offers its
    // own folder.
    const QFileInfo document(documentPath);
    const QString folder = document.path();
    if (!IsArchivePath(documentPath))
        return folder;
    // A game keeps each car's archive in a folder of its own: the folder above holds the cars.
    const QDir dir(folder);
    // Hidden and system files are listed too, so a car's file that a file manager does not show
    // still counts as a neighbour.
    const QStringList names = dir.entryList(QDir::Files | QDir::Hidden | QDir::System);
    const bool alone = std::none_of(names.cbegin(), names.cend(), [&](const QString &name) {
        return name != document.fileName() && (IsArchivePath(name) || RecordFileLanguage(name) >= 0);
    });
    const QString above = QFileInfo(folder).path();
    // At the root the path above is the folder itself, which is then kept.
    return alone && above != folder ? above : folder;
}

// Wide enough for every column without a scroll bar, where the screen allows.
QSize CheckFolderWindow::fittingSize() const
{
    int columns = 0;
    for (int c = 0; c < CarTableModel::ColumnCount; ++c)
        columns += m_table->columnWidth(c);
    // The table's border on both sides and room for a vertical scroll bar, which would otherwise
    // cover part of the last column.
    const int frame =
        2 * m_table->frameWidth() + style()->pixelMetric(QStyle::PM_ScrollBarExtent, nullptr, this);
    const QMargins margins = layout()->contentsMargins();
    QSize size(columns + frame + margins.left() + margins.right() + 8, 560);
    if (const QScreen *screen = this->screen()) {
        // The frame's size less the window's own is the title bar and borders. It may still be
        // zero before the first showing; showEvent then corrects the size.
        const QSize room = screen->availableGeometry().size() - (frameGeometry().size() - this->size());
        size = size.boundedTo(room);
    }
    // The minimum is applied last and wins over the screen's limit, so the controls keep the room
    // they need even on a very small screen.
    return size.expandedTo(minimumSizeHint());
}

void CheckFolderWindow::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    // A spontaneous event comes from the window system, as when a minimized window is restored;
    // the window then stays where the user left it.
    if (event->spontaneous())
        return;
    // Opened over the main window, and kept on its screen.
    const QWidget *main = parentWidget() ? parentWidget()->window() : nullptr;
    if (!main || !main->isVisible())
        return;
    if (const QScreen *screen = main->screen()) {
        // The frame is known once the window is on screen: the whole of it fits the screen.
        const QSize room = screen->availableGeometry().size();
        // A frame of 1300 by 700 in a room of 1280 by 720 gives 20 by -20: the width shrinks by 20
        // and the height stays, as the negative excess counts as 0.
        const QSize over = frameGeometry().size() - room;
        if (over.width() > 0 || over.height() > 0)
            resize(QSize(width() - std::max(0, over.width()), height() - std::max(0, over.height()))
                       .expandedTo(minimumSizeHint()));
    }
    // Asked again after the resize above, since centring needs the final size.
    QRect frame = frameGeometry();
    frame.moveCenter(main->frameGeometry().center());
    if (const QScreen *screen = main->screen()) {
        const QRect room = screen->availableGeometry();
        // QRect's right() is left + width - 1, hence the + 1: a room from 0 to 1919 lets a frame
        // 800 wide start at 1120 at most. The max is outermost, so a frame wider than the room
        // starts at its left edge; the same holds for the top below.
        frame.moveLeft(std::max(room.left(), std::min(frame.left(), room.right() - frame.width() + 1)));
        frame.moveTop(std::max(room.top(), std::min(frame.top(), room.bottom() - frame.height() + 1)));
    }
    move(frame.topLeft());
}

void CheckFolderWindow::loadSettings()
{
    // Set first, so it remains when no usable size is stored.
    resize(fittingSize());
    const SettingsStore settings(SettingsKey);
    m_folder->setText(settings.read(FolderValue));
    bool wide = false;
    bool high = false;
    const int width = settings.read(WidthValue).toInt(&wide);
    const int height = settings.read(HeightValue).toInt(&high);
    // The stored size is taken whole or not at all: if one number is missing, malformed or not
    // positive, the fitting size stays for both.
    if (wide && high && width > 0 && height > 0)
        resize(QSize(width, height).expandedTo(minimumSizeHint()));
}

void CheckFolderWindow::storeSettings()
{
    SettingsStore settings(SettingsKey);
    // The folder is stored as the field has it, whether or not it was scanned.
    settings.write({{FolderValue, m_folder->text()},
                    {WidthValue, QString::number(width())},
                    {HeightValue, QString::number(height())}});
}

void CheckFolderWindow::closeEvent(QCloseEvent *event)
{
    // Stays false when the user cancels, when a save has something to report and when
    // settleChanges throws; the window then stays open.
    bool settled = false;
    RunGuarded(this, [&] { settled = settleChanges(); });
    if (!settled) {
        event->ignore();
        return;
    }
    // What was read so far stays in the table for the next showing; an export stops, writing nothing.
    if (m_thread || m_exportThread)
        m_cancelFlag->store(true);
    RunGuarded(this, [this] { storeSettings(); });
    event->accept();
}

void CheckFolderWindow::keyPressEvent(QKeyEvent *event)
{
    // Escape as in a dialog: it stops a running scan or export, and closes the window when none runs.
    if (event->matches(QKeySequence::Cancel)) {
        // With a job running, Escape sets the cancel flag and the window stays; otherwise close()
        // goes through closeEvent, which may refuse.
        if (m_thread || m_exportThread)
            cancelClick();
        else
            close();
        event->accept();
        return;
    }
    QWidget::keyPressEvent(event);
}

void CheckFolderWindow::browseClick()
{
    const QString chosen = Dialogs::current().chooseFolder(this, m_folder->text());
    // An empty answer means the dialog was dismissed, and the folder in the field stays. A chosen
    // folder is put there but not scanned yet.
    if (!chosen.isEmpty())
        m_folder->setText(chosen);
}

void CheckFolderWindow::scanClick()
{
    // settleChanges stands last, so nobody is asked about changes when no scan would start. It has
    // to be asked at all because the scan replaces the rows, and their changes with them.
    if (m_thread || m_folder->text().isEmpty() || !settleChanges())
        return;
    const QString folder = m_folder->text();

    // The register as velocard-cli check reads it; one that cannot be read is reported and left out.
    std::optional<QList<RegisterEntry>> registerRows;
    // Held back until the scan is under way and thrown at the end of this method.
    QString registerError;
    try {
        SettingsStore settings;
        const SettingsRegisterStore store(settings);
        registerRows = ReadRegisterView(store).rows;
    } catch (const std::exception &e) {
        registerError = QString::fromUtf8(e.what());
    }
    // Kept for later work on these rows: assignFreeSerials and saveChanges go by the register as
    // it was at this scan. No value means no register to check against, which is different from an
    // empty one.
    m_registerRows = registerRows;

    // The last scan's rows go with the new scan's thread: thousands of cars are freed there.
    auto previous = std::make_shared<QList<CarRow>>(m_model->takeRows());
    // Kept apart from the field, which the user may edit while these rows are shown; shown paths
    // are cut relative to this folder.
    m_scannedFolder = folder;
    m_summary->clear();
    m_note->hide();
    // A range of 0 to 0 shows a busy bar until showProgress brings the first numbers.
    m_progress->setRange(0, 0);
    m_progress->show();
    m_scan->hide();
    m_cancel->show();
    // A new flag for each job, as the last one may still be set. The job holds its own share, so
    // replacing the member later does not touch it.
    m_cancelFlag = std::make_shared<std::atomic<bool>>(false);
    auto outcome = std::make_shared<ScanOutcome>();
    const std::shared_ptr<std::atomic<bool>> cancel = m_cancelFlag;
    // Everything is captured by value, so the job works on its own copies; the window's pointer
    // serves to queue progress calls. The lambda is also run directly, further down, when no
    // thread starts.
    const auto scan = [this, outcome, cancel, folder, registerRows, previous] {
        // Nothing may escape the scan's thread: memory that runs out is the folder's read failure.
        try {
            // The last scan's rows are let go beside the reads, on a thread of their own where one
            // starts.
            struct Joined
            {
                std::thread thread;
                // Destroying a std::thread that is still joinable ends the program. Joining in the
                // destructor covers the path on which the scan throws, and the test covers the
                // case in which no thread started.
                ~Joined()
                {
                    if (thread.joinable())
                        thread.join();
                }
            } freeing;
            try {
                freeing.thread = std::thread([previous] { previous->clear(); });
            } catch (const std::system_error &) {
                // Without a second thread the rows are freed here, before the reads begin.
                previous->clear();
            }
            ScanOptions options;
            // The names the rows keep (CarRow), and those the register's rule looks at.
            if (registerRows)
                options.namesForSerials = RegisteredSerials(*registerRows);
            options.wholeCarNames = true;
            options.firstCarName = true;
            // A plain pointer is enough: the lambda's own share keeps the flag alive for the whole
            // scan.
            options.cancel = cancel.get();
            // Called off the window's thread, so the numbers are copied and queued to it. A call
            // that arrives after the job has ended is dropped by showProgress.
            options.progress = [this](const ScanProgress &p) {
                QMetaObject::invokeMethod(
                    this, [this, p] { showProgress(p); }, Qt::QueuedConnection);
            };
            // Each car's row is made on the thread that read it, as soon as its folder is walked, and
            // put in the place of the number the check gave the car.
            constexpr qint64 chunk = 4096;
            std::mutex mutex;
            // Blocks of 4096 rows that stay where they are: when this vector grows, the pointers
            // to the blocks move but the rows do not, so an address from slot stays good. Car 5000
            // lies in block 1 at place 904.
            std::vector<std::unique_ptr<CarRow[]>> made;
            const auto slot = [&](qint64 number) {
                // The lock covers the growth of made and the lookup in it. The row is written
                // after the lock is released, which is sound because each car has a number of its
                // own.
                std::lock_guard lock(mutex);
                while (qint64(made.size()) * chunk <= number)
                    made.push_back(std::make_unique<CarRow[]>(size_t(chunk)));
                return &made[size_t(number / chunk)][size_t(number % chunk)];
            };
            FolderCheck result = CheckFolder({folder}, options, registerRows ? &*registerRows : nullptr,
                                             [&](qint64 number, const ScannedCar &car) {
                                                 // Made before slot is called, so that the longer
                                                 // work is done outside the lock.
                                                 CarRow row(car, folder, options.namesForSerials);
                                                 *slot(number) = std::move(row);
                                             });
            // The rows in the walk's order, moved there on several threads.
            const qsizetype count = qsizetype(result.order.size());
            // The list gets its full size, and data() its own storage, before the threads start.
            // They then write separate elements through a plain pointer and leave the list itself
            // alone.
            outcome->rows.resize(count);
            CarRow *const rows = outcome->rows.data();
            std::atomic<qsizetype> next{0};
            // The threads draw blocks of places from next until it reaches count. For 10000 rows
            // three blocks start at 0, 4096 and 8192, the last one cut off at 10000; a further
            // draw gives 12288 and ends the loop.
            RunOnThreads(FirstThreadsFor(0, count / chunk + 1), [&] {
                for (qsizetype start = next.fetch_add(chunk); start < count; start = next.fetch_add(chunk)) {
                    for (qsizetype i = start; i < std::min(count, start + chunk); ++i) {
                        // order gives, for each place of the walk, the number under which the
                        // car's row was put away.
                        const qint64 number = result.order[size_t(i)];
                        rows[i] = std::move(made[size_t(number / chunk)][size_t(number % chunk)]);
                    }
                }
            });
            made.clear();
            // A problem may concern two cars, such as a serial used twice, so the rows get theirs
            // after the whole folder has been checked.
            NameProblems(outcome->rows, result.problems, folder);
            outcome->problems = result.problems.count();
            outcome->nextFreeSerial = result.problems.nextFreeSerial;
            outcome->errors = std::move(result.errors);
            outcome->cancelled = result.cancelled;
            outcome->cars = result.cars;
            outcome->records = result.records;
        } catch (const std::bad_alloc &) {
            *outcome = ScanOutcome{};
            // The half-filled outcome was dropped first, which frees its rows. finishScan then
            // shows this failure as it shows a file that could not be read.
            outcome->errors = {Failure{folder, CauseOf(std::current_exception())}};
        }
#ifdef __GLIBC__
        // A scan of a hundred thousand cars frees about as much as it keeps, spread over its threads'
        // heaps: the free pages go back to the system.
        malloc_trim(0);
#endif
    };
    m_thread = QThread::create(scan);
    // Connected before the start, so the signal cannot be missed. With this window as the context,
    // the slot runs on the window's thread.
    connect(m_thread, &QThread::finished, this, [this, outcome] { finishScan(*outcome); });
    // m_thread is set by now, so this call disables the commands for the time of the scan.
    updateButtons();
    m_thread->start();
    // A thread that did start is either running or already finished at this point; neither means
    // that the start failed.
    if (!m_thread->isRunning() && !m_thread->isFinished()) {
        // The system could start no thread (a process limit, no address space left): the scan
        // runs on this one instead, the window waiting for it.
        scan();
        // A thread that did not start emits no finished signal, so the end is called by hand.
        finishScan(*outcome);
    }
    if (!registerError.isEmpty())
        throw std::runtime_error(
            (u"The register cannot be read; the scan leaves it out: "_s + registerError).toStdString());
}

void CheckFolderWindow::cancelClick()
{
    if (m_thread || m_exportThread)
        m_cancelFlag->store(true);
    // The job stops when it next looks at the flag. Until finishScan or finishExport enables the
    // button again, a second press would do nothing.
    m_cancel->setEnabled(false);
}

void CheckFolderWindow::showProgress(const ScanProgress &progress)
{
    // Calls queued by a job can arrive after its finish method has cleared the pointer, and must
    // not touch the bar or report progress any more.
    if (!m_thread && !m_exportThread)
        return;
    // The count of cars found can rise while the folder is walked. The range is set before the
    // value because the bar ignores a value outside its range.
    m_progress->setRange(0, progress.carsFound);
    m_progress->setValue(progress.carsRead);
    Q_EMIT progressed(progress.carsRead, progress.carsFound);
}

void CheckFolderWindow::finishScan(ScanOutcome &outcome)
{
    // This runs in answer to the thread object's own signal, so its deletion is left to the event
    // loop. The pointer is cleared at once, as updateButtons below takes null to mean idle.
    m_thread->deleteLater();
    m_thread = nullptr;
    // Moved, not copied, which is why the outcome is taken by a reference that is not const; the
    // counts read below are untouched.
    m_model->setRows(std::move(outcome.rows));
    m_scanSummary = ScanSummary(outcome.cars, outcome.records, outcome.problems, outcome.nextFreeSerial);
    updateSummary();

    QStringList notes;
    if (outcome.cancelled)
        notes << u"The scan was cancelled; the table holds the cars read before."_s;
    if (!outcome.errors.isEmpty()) {
        const qsizetype unread = outcome.errors.size();
        notes << (unread == 1 ? u"1 file could not be read:"_s
                              : u"%1 files could not be read:"_s.arg(unread));
        // The note lists up to five files and the tooltip all of them: with seven failures the
        // note ends in "and 2 more".
        notes << ShownErrorLines(outcome.errors.mid(0, 5), m_scannedFolder);
        if (outcome.errors.size() > 5)
            notes << u"and %1 more"_s.arg(outcome.errors.size() - 5);
    }
    m_note->setText(notes.join(u'\n'));
    m_note->setToolTip(ShownErrorLines(outcome.errors, m_scannedFolder));
    m_note->setVisible(!notes.isEmpty());

    m_progress->hide();
    m_cancel->hide();
    // cancelClick may have disabled it; the next job needs it enabled.
    m_cancel->setEnabled(true);
    m_scan->show();
    updateButtons();
    // Emitted last, so a listener finds the table, the note and the buttons in their final state.
    Q_EMIT scanFinished();
}

// Works everything out afresh from the threads, the folder field, the model and the selection, so
// it must run after any of these changes. The Cancel button is left to cancelClick and the two
// finish methods.
void CheckFolderWindow::updateButtons()
{
    const bool idle = !m_thread && !m_exportThread;
    m_scan->setEnabled(idle && !m_folder->text().isEmpty());
    m_browse->setEnabled(idle);
    // rowCount counts the rows shown, so a filter that hides every car disables the export as
    // well.
    m_export->setEnabled(idle && m_model->rowCount() > 0);
    m_add->setEnabled(idle && m_table->selectionModel()->hasSelection());
    m_assign->setEnabled(idle && m_table->selectionModel()->hasSelection());
    m_syncLanguages->setEnabled(idle && m_table->selectionModel()->hasSelection());
    const bool changed = m_model->changedCount() > 0;
    m_save->setEnabled(idle && changed);
    m_revert->setEnabled(idle && changed);
}

void CheckFolderWindow::updateSummary()
{
    const int changed = m_model->changedCount();
    // Starts from the scan's line each time, so additions do not pile up. Two changed cars under a
    // filter add "; 2 cars changed; 10 of 50 shown".
    QString text = m_scanSummary;
    if (changed > 0)
        text += changed == 1 ? u"; 1 car changed"_s : u"; %1 cars changed"_s.arg(changed);
    if (m_model->isFiltered() && !m_scanSummary.isEmpty())
        text += u"; %1 of %2 shown"_s.arg(m_model->rowCount()).arg(m_model->rows().size());
    m_summary->setText(text);
}

void CheckFolderWindow::applyFilter()
{
    // The selection and the current row follow their rows through the model's reset.
    const QList<int> selected = selectedModelRows();
    const QModelIndex current = m_table->currentIndex();
    // A place in the table means something under one filter only. The current cell and the
    // selection are therefore turned into rows of the model before setFilter and back into places
    // after it.
    const int currentRow = current.isValid() ? m_model->rowAt(current.row()) : -1;
    m_model->setFilter(m_filter->text(), m_problemsOnly->isChecked());
    std::vector<int> places;
    for (const int row : selected) {
        // A row the new filter hides has the place -1 and drops out of the selection.
        if (const int place = m_model->shownAt(row); place >= 0)
            places.push_back(place);
    }
    std::sort(places.begin(), places.end());
    // Neighbouring places are joined into one range, which spares the selection thousands of
    // single rows: places 2, 3, 4 and 7 become 2 to 4 and 7. This needs the places sorted.
    QItemSelection selection;
    for (size_t i = 0; i < places.size();) {
        size_t end = i + 1;
        while (end < places.size() && places[end] == places[end - 1] + 1)
            ++end;
        selection.select(m_model->index(places[i], 0),
                         m_model->index(places[end - 1], CarTableModel::ColumnCount - 1));
        i = end;
    }
    if (!selection.isEmpty())
        m_table->selectionModel()->select(selection, QItemSelectionModel::ClearAndSelect);
    // NoUpdate moves the current cell and leaves the selection made above as it is.
    if (const int place = m_model->shownAt(currentRow); place >= 0)
        m_table->selectionModel()->setCurrentIndex(m_model->index(place, current.column()),
                                                   QItemSelectionModel::NoUpdate);
    updateSummary();
    updateButtons();
}

// True tells the caller, a new scan or the closing window, that it may go on; false that it must
// stop.
bool CheckFolderWindow::settleChanges()
{
    if (m_model->changedCount() == 0)
        return true;
    switch (Dialogs::current().askSaveChanges(this)) {
    case SaveAnswer::Yes:
        // A save that reports a failure or a refused car gives false and so stops the caller just
        // as Cancel does.
        return saveChanges();
    case SaveAnswer::No:
        m_model->revertChanges();
        return true;
    case SaveAnswer::Cancel:
        break;
    }
    return false;
}

QList<int> CheckFolderWindow::selectedModelRows() const
{
    QList<int> rows;
    for (const QModelIndex &index : m_table->selectionModel()->selectedRows())
        rows << m_model->rowAt(index.row());
    // Sorted into the scan's order, so that results such as the serials handed out do not depend
    // on how the table is sorted or on the order of clicking.
    std::sort(rows.begin(), rows.end());
    return rows;
}

void CheckFolderWindow::assignFreeSerials()
{
    if (m_thread)
        return;
    // Gathers the registered serials, those of every record and those not saved yet, hidden rows
    // included. The selected cars' own serials are among them, so each selected car gets a
    // different one.
    QSet<int> taken;
    if (m_registerRows)
        taken = RegisteredSerials(*m_registerRows);
    for (const CarRow &row : m_model->rows()) {
        for (qsizetype i = 0; i < row.recordCount(); ++i)
            taken.insert(row.record(i).serialNumber);
        // A changed car takes up two serials until it is saved: the one still in its files and the
        // new one.
        if (row.changes().serialNumber)
            taken.insert(*row.changes().serialNumber);
    }
    // The search goes on behind the last serial given, as nothing before it is free. With 10, 11
    // and 13 taken and the search at 10, two cars get 12 and 14.
    int from = SerialMinimum;
    for (const int row : selectedModelRows()) {
        // When none is left, the cars served before this one keep their new serials as changes not
        // saved.
        const std::optional<int> serial = NextFreeSerial(taken, from);
        if (!serial)
            throw std::runtime_error("No free serial is left.");
        taken.insert(*serial);
        from = *serial + 1;
        // Holds the serial alone, so merging it leaves the row's other changes as they are.
        HeaderChanges changes;
        changes.serialNumber = *serial;
        m_model->change(row, changes);
    }
}

void CheckFolderWindow::syncLanguages()
{
    if (m_thread)
        return;
    for (const int row : selectedModelRows()) {
        // A reference into the model's list, as is own below; neither is used after change(),
        // which alters that list's row.
        const CarRow &car = m_model->rows().at(row);
        // The first language's values, with what the user changed over them.
        HeaderChanges changes = HeaderChanges::allOf(car.car().records.first());
        // What the user set wins, and the first record fills in the rest. With serials 12 and 15
        // in two languages, both get 12; with an unsaved 20 on the row, both get 20.
        const HeaderChanges &own = car.changes();
        if (own.identy)
            changes.identy = own.identy;
        if (own.classe)
            changes.classe = own.classe;
        if (own.copCar)
            changes.copCar = own.copCar;
        if (own.serialNumber)
            changes.serialNumber = own.serialNumber;
        for (size_t i = 0; i < own.ratings.size(); ++i) {
            if (own.ratings[i])
                changes.ratings[i] = own.ratings[i];
        }
        // A car whose languages agree already gains no change from this, as the model drops values
        // that every record holds.
        m_model->change(row, changes);
    }
}

void CheckFolderWindow::revertChanges()
{
    m_model->revertChanges();
}

bool CheckFolderWindow::saveChanges()
{
    if (m_thread)
        return false;
    // The rows are worked on outside the model, and setRows gives it a new list further down. A
    // return added in between would leave the table empty.
    QList<CarRow> rows = m_model->takeRows();
    QStringList refused;
    QStringList written;
    Failures failures;
    // Cars whose writing was tried, failed ones included, since a failed one may have been written
    // in part; their files are read again below.
    QSet<QString> attempted;
    for (CarRow &row : rows) {
        if (!row.changed())
            continue;
        // Each file once, as several records can lie in one archive.
        QStringList files;
        for (qsizetype i = 0; i < row.recordCount(); ++i) {
            if (!files.contains(row.pathOf(i)))
                files << row.pathOf(i);
        }
        // What the editor holds unsaved is not written behind its back.
        if (m_unsaved && m_unsaved(files)) {
            // The car is left out of attempted and keeps its changes for a later save.
            refused << row.shownPath();
            continue;
        }
        attempted.insert(row.name);
        const Failures failed =
            EditCarHeaders(row.car(), [&](int, CarRecord &header) { row.changes().applyTo(header); });
        // The changes go when the whole car went through. After a failure they stay, and the row
        // still counts as changed.
        if (failed.isEmpty()) {
            row.setChanges({});
            written += files;
        }
        failures += failed;
    }

    // The cars written are read again, on the scan's threads, and every row's problems found anew.
    QStringList again;
    for (const CarRow &row : std::as_const(rows)) {
        if (!attempted.contains(row.name))
            continue;
        for (qsizetype i = 0; i < row.recordCount(); ++i) {
            if (!again.contains(row.pathOf(i)))
                again << row.pathOf(i);
        }
    }
    ScanOptions options;
    options.allNames = true;
    ScanResult read = again.isEmpty() ? ScanResult() : ScanFolder(again, options);
    // What fails in reading again joins the write failures in one report.
    failures += read.errors;
    // Pointers into read.cars, good as long as that list is left alone; the new records are moved
    // out through them.
    QHash<QString, ScannedCar *> reread;
    for (ScannedCar &car : read.cars)
        reread.insert(car.name, &car);
    QList<ScannedCar> cars;
    // The rows are built anew below and start without changes, so those of refused and failed cars
    // wait here under the car's name.
    QHash<QString, HeaderChanges> kept;
    for (CarRow &row : rows) {
        if (row.changed())
            kept.insert(row.name, row.changes());
        ScannedCar car = row.car();
        // value() gives null for a car that was not read again, which then keeps the records its
        // old row had.
        if (ScannedCar *fresh = reread.value(row.name))
            car.records = std::move(fresh->records);
        cars.append(std::move(car));
    }
    // Frees the old rows before the new ones are made, so the two lists do not stand in memory
    // together.
    rows.clear();
    QList<CarRow> fresh =
        CarRows(cars, m_scannedFolder, m_registerRows ? RegisteredSerials(*m_registerRows) : QSet<int>());
    // Over all cars and not just those written: a new serial can end or cause a clash with a car
    // that was not touched.
    const FolderProblems problems = FindProblems(cars, m_registerRows ? &*m_registerRows : nullptr);
    NameProblems(fresh, problems, m_scannedFolder);
    int records = 0;
    for (const ScannedCar &car : cars)
        records += int(car.records.size());
    m_scanSummary = ScanSummary(cars.size(), records, problems.count(), problems.nextFreeSerial);
    // A name without an entry yields empty changes, and its row counts as unchanged.
    for (CarRow &row : fresh)
        row.setChanges(kept.value(row.name));
    m_model->setRows(std::move(fresh));
    updateSummary();
    updateButtons();
    // Emitted once the model has its rows back, so a listener may look at the table.
    if (!written.isEmpty())
        Q_EMIT filesWritten(written);

    QStringList report;
    if (!failures.isEmpty())
        report << WriteErrorText << ErrorLines(failures);
    if (!refused.isEmpty())
        report << u"Open in the editor with changes not saved, so not written: "_s + refused.join(u", "_s);
    if (!report.isEmpty())
        Dialogs::current().errorReport(this, ErrorReportText(report.join(u'\n')));
    // False for failures and for refused cars alike, which keeps settleChanges from letting a scan
    // or a closing throw their changes away.
    return report.isEmpty();
}

QList<const CarRow *> CheckFolderWindow::shownRows() const
{
    // Pointers into the model's list, in the order the table shows; they hold until the rows are
    // changed or replaced.
    QList<const CarRow *> rows;
    for (int r = 0; r < m_model->rowCount(); ++r)
        rows << &m_model->rows().at(m_model->rowAt(r));
    return rows;
}

QList<const CarRow *> CheckFolderWindow::selectedRows() const
{
    QList<const CarRow *> rows;
    for (const QModelIndex &index : m_table->selectionModel()->selectedRows())
        rows << &m_model->rows().at(m_model->rowAt(index.row()));
    // All of them point into one list, so sorting by address gives the scan's order.
    std::sort(rows.begin(), rows.end());
    return rows;
}

void CheckFolderWindow::activate(const QModelIndex &index)
{
    if (!index.isValid())
        return;
    // index counts places shown, so rowAt must translate it. The car is announced by its first
    // record: that record's file and language.
    const CarRow &row = m_model->rows().at(m_model->rowAt(index.row()));
    Q_EMIT carActivated(row.pathOf(0), row.first().language);
}

void CheckFolderWindow::exportClick()
{
    if (m_thread || m_exportThread)
        return;
    FileDialogRequest request;
    request.filters = QStringList{u"CSV files (*.csv)"_s};
    request.defaultSuffix = u"csv"_s;
    request.directory = m_scannedFolder;
    request.fileName = u"cars.csv"_s;
    const FileDialogResult chosen = Dialogs::current().saveFile(this, request);
    if (!chosen.accepted)
        return;

    // Every value of every record shown, read again as the listing reads them, on threads of their
    // own: the rows go to the store piece by piece while the window goes on.
    // The rows are shared with the export, not copied: an edit meanwhile makes the table a copy of
    // its own. The files of each car are found on the export's threads.
    const auto rows = std::make_shared<const QList<CarRow>>(m_model->rows());
    // The rows shown and their order at this moment; sorting or filtering during the export does
    // not alter what is written.
    auto shown = std::make_shared<std::vector<int>>(size_t(m_model->rowCount()));
    for (int r = 0; r < m_model->rowCount(); ++r)
        (*shown)[size_t(r)] = m_model->rowAt(r);
    auto outcome = std::make_shared<ExportOutcome>();
    m_cancelFlag = std::make_shared<std::atomic<bool>>(false);
    const std::shared_ptr<std::atomic<bool>> cancel = m_cancelFlag;
    const QString path = chosen.path;
    const auto write = [this, rows, shown, outcome, cancel, path] {
        // Stopped, the store writes nothing: the old file stays as it was.
        struct Stopped
        {
        };
        try {
            ScanOptions options;
            options.cancel = cancel.get();
            options.progress = [this](const ScanProgress &p) {
                QMetaObject::invokeMethod(
                    this, [this, p] { showProgress(p); }, Qt::QueuedConnection);
            };
            StoreFileStreamed(path, [&](const FileUpdate::ByteSink &sink) {
                // Starts from nothing whenever the store calls this writer, so no file is listed
                // twice.
                outcome->errors.clear();
                // The rows go to the store a megabyte at a time: a write for each car would be a
                // system call for each car.
                QByteArray gathered = ListCsvHeader().toUtf8();
                // Hands over the text gathered so far; resize(0) keeps the memory for the next
                // megabyte.
                const auto pass = [&] {
                    sink(gathered.constData(), gathered.size());
                    gathered.resize(0);
                };
                const bool whole = ReadCarsInOrder(
                    qsizetype(shown->size()),
                    [&](qsizetype i) { return FilesOf(rows->at((*shown)[size_t(i)])); }, options,
                    [](qsizetype, const CarFiles &files, CarOutput &output) {
                        // The CSV text is made where the car is read. The surrounding lambda
                        // captures nothing and writes to its own output alone, so several can run
                        // side by side.
                        output.errors = ReadCarViews(
                            files, [&](const RecordView &record) { AppendListCsvRow(output.bytes, record); });
                    },
                    [&](CarOutput &output) {
                        // gathered and outcome have no lock here: this step relies on the cars
                        // being handed over one at a time, in order.
                        gathered += output.bytes;
                        // 1 << 20 is 1048576 bytes; the text may pass that by the rows of the last
                        // car before it goes out.
                        if (gathered.size() >= qsizetype(1) << 20)
                            pass();
                        outcome->errors += output.errors;
                        return true;
                    });
                // Reading stopped early. A plain return would let the store complete a file
                // holding only part of the rows, so the writer is left by an exception.
                if (!whole)
                    throw Stopped();
                // The remainder under a megabyte, which includes the header line of a short list.
                pass();
            });
        } catch (const Stopped &) {
            outcome->cancelled = true;
        } catch (...) {
            // No exception may leave the thread, so the cause travels as text and is shown by
            // finishExport.
            outcome->failure = CauseOf(std::current_exception());
        }
    };
    m_exportThread = QThread::create(write);
    connect(m_exportThread, &QThread::finished, this, [this, outcome] { finishExport(*outcome); });
    m_note->hide();
    // Unlike a scan, an export knows its number of cars beforehand, so the bar starts with a real
    // range.
    m_progress->setRange(0, int(shown->size()));
    m_progress->setValue(0);
    m_progress->show();
    m_scan->hide();
    m_cancel->show();
    updateButtons();
    m_exportThread->start();
    if (!m_exportThread->isRunning() && !m_exportThread->isFinished()) {
        // No thread could start: the export runs on this one, the window waiting for it.
        write();
        finishExport(*outcome);
    }
}

void CheckFolderWindow::finishExport(ExportOutcome &outcome)
{
    m_exportThread->deleteLater();
    m_exportThread = nullptr;
    m_progress->hide();
    m_cancel->hide();
    m_cancel->setEnabled(true);
    m_scan->show();
    updateButtons();
    // One message at most. In the last case the file was written, and the dialog names what could
    // not be read for it.
    if (outcome.cancelled) {
        m_note->setText(u"The export was cancelled; no file was written."_s);
        // Clears the list of unread files that finishScan may have left there.
        m_note->setToolTip(QString());
        m_note->show();
    } else if (outcome.failure) {
        Dialogs::current().errorReport(this, ErrorReportText(*outcome.failure));
    } else if (!outcome.errors.isEmpty()) {
        Dialogs::current().errorReport(this,
                                       ErrorReportText(ReadErrorText + u'\n' + ErrorLines(outcome.errors)));
    }
    Q_EMIT exportFinished();
}

void CheckFolderWindow::addClick()
{
    QList<ScannedCar> cars;
    for (const CarRow *row : selectedRows())
        cars << row->car();
    if (cars.isEmpty())
        return;
    // One call for all the cars: a failure gives one message, and the lists of added and skipped
    // cars are then not shown.
    const StoredImport stored = ImportIntoRegister(cars);
    if (stored.failure) {
        Dialogs::current().errorReport(this, ErrorReportText(stored.failure->cause));
        return;
    }
    const RegisterImport &plan = stored.plan;
    QStringList added;
    QStringList skipped;
    // A car is added, or its serial is registered already, or it has no name to register.
    // registeredAs is tested with isNull, so a registered car with an empty name still counts as
    // registered.
    for (const ImportedCar &car : plan.cars) {
        if (car.added)
            added << u"%1 %2"_s.arg(FormatSerial(car.serial), car.name);
        else if (!car.registeredAs.isNull())
            skipped << u"%1 (serial %2 is registered as \"%3\")"_s.arg(
                car.name.isEmpty() ? car.car : car.name, FormatSerial(car.serial), car.registeredAs);
        else
            skipped << u"%1 (no car name)"_s.arg(car.car);
    }
    QStringList notes;
    if (!added.isEmpty())
        notes << u"Added to the register: "_s + added.join(u", "_s);
    if (!skipped.isEmpty())
        notes << u"Not added: "_s + skipped.join(u", "_s);
    m_note->setText(notes.join(u'\n'));
    // The note now speaks of the register, so the last scan's list of files must not remain behind
    // it.
    m_note->setToolTip(QString());
    m_note->setVisible(!notes.isEmpty());
}

} // namespace velocard
