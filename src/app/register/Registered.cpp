/*
 * Shows the register in a grid, lets the user add and delete entries, and stores the result when
 * the window closes. Showing the window runs showEvent and then FormShow, which loads the stored
 * list into the grid and keeps a copy in m_loaded. Both ways of closing go through storeList,
 * which compares the grid with m_loaded and merges the difference into the list stored by then.
 * Rows are counted with the header as row 0, so an entry's row is its list index plus one, and
 * NextRow is the row just past the last entry.
 */
#include "app/register/Registered.h"

#include "app/common/DesignScale.h"
#include "app/common/Dialogs.h"
#include "app/common/ErrorReport.h"
#include "app/widgets/SpinField.h"
#include "core/Failure.h"
#include "core/record/CarRecord.h"
#include "core/settings/Register.h"
#include "core/settings/SettingsStore.h"

#include <QAbstractItemView>
#include <QFrame>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QList>
#include <QMargins>
#include <QModelIndexList>
#include <QPoint>
#include <QPushButton>
#include <QScreen>
#include <QShowEvent>
#include <QSize>
#include <QStringList>
#include <QStyleOptionViewItem>
#include <QTableWidget>
#include <QTableWidgetItem>
#include <QWidget>
#include <QWindow>
#include <QtGlobal>
#include <algorithm>
#include <optional>
#include <utility>

namespace velocard {

using namespace Qt::Literals::StringLiterals;

namespace {

// Shared by the titles and the cells, so that a title lines up with its column.
Qt::Alignment ColumnAlignment(int column)
{
    return (column == SerialColumn ? Qt::AlignRight : Qt::AlignLeft) | Qt::AlignVCenter;
}

// The grid with the header as row 0, as the register's rules count its rows.
class GridRows : public RegisterRows
{
  public:
    // A thin view that does not own the grid; it keeps no state of its own, so one can be made
    // wherever it is needed.
    explicit GridRows(QTableWidget *grid) : m_grid(grid) {}

    int rowCount() const override { return m_grid->rowCount() + 1; }
    // The count includes the header: 1 empties the grid, 4 leaves three entries.
    void setRowCount(int count) override { m_grid->setRowCount(count - 1); }
    QString cell(int row, int column) const override
    {
        // A grid cell that was never set has no item and reads as empty text.
        const QTableWidgetItem *item =
            row == 0 ? m_grid->horizontalHeaderItem(column) : m_grid->item(row - 1, column);
        return item ? item->text() : QString();
    }
    void setCell(int row, int column, const QString &text) override
    {
        QTableWidgetItem *item = m_grid->item(row - 1, column);
        // Rows added by setRowCount come without items, so the first write makes one. Its flags
        // leave out editing, and the grid owns it from setItem on.
        if (!item) {
            item = new QTableWidgetItem;
            item->setFlags(Qt::ItemIsSelectable | Qt::ItemIsEnabled);
            item->setTextAlignment(ColumnAlignment(column));
            m_grid->setItem(row - 1, column, item);
        }
        item->setText(text);
    }
    void removeRow(int row) override { m_grid->removeRow(row - 1); }

  private:
    QTableWidget *m_grid;
};

} // namespace

// With CustomizeWindowHint the title bar gets only the parts listed here. With BuiltWhenShown the
// control pointers stay null until the first showing.
Tcars::Tcars(QWidget *parent, Contents contents)
    : QDialog(parent, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                          Qt::WindowCloseButtonHint)
{
    setObjectName(u"cars"_s);
    setWindowTitle(u"Registered serial numbers"_s);
    if (contents == Contents::BuiltNow)
        buildContents();
}

void Tcars::setVisible(bool visible)
{
    // The contents must exist before the base class shows the window, because the show event leads
    // to FormShow, which uses the grid. The null test keeps them from being built twice.
    if (visible && !CarsGrid)
        buildContents();
    QDialog::setVisible(visible);
}

void Tcars::buildContents()
{
    const DesignScale scale(font(), DesignScale::KeepProportions);
    setFixedSize(scale.size(333, 330));

    CarsGrid = new QTableWidget(0, RegisterColumnCount, this);
    NameEdit = new QLineEdit(this);
    Label1 = new QLabel(u"Car Name"_s, this);
    Label2 = new QLabel(u"Serial"_s, this);
    SerialEdit = new SpinField(this);
    Bevel1 = new QFrame(this);
    AddBtn = new QPushButton(u"&Add"_s, this);
    Button2 = new QPushButton(u"&Delete"_s, this);
    Button3 = new QPushButton(u"&Close"_s, this);
    AutorEdit = new QLineEdit(this);
    Label3 = new QLabel(u"Author"_s, this);

    CarsGrid->setObjectName(u"CarsGrid"_s);
    NameEdit->setObjectName(u"NameEdit"_s);
    Label1->setObjectName(u"Label1"_s);
    Label2->setObjectName(u"Label2"_s);
    SerialEdit->setObjectName(u"SerialEdit"_s);
    Bevel1->setObjectName(u"Bevel1"_s);
    AddBtn->setObjectName(u"AddBtn"_s);
    Button2->setObjectName(u"Button2"_s);
    Button3->setObjectName(u"Button3"_s);
    AutorEdit->setObjectName(u"AutorEdit"_s);
    Label3->setObjectName(u"Label3"_s);

    CarsGrid->setGeometry(scale.rect(3, 3, 327, 249));
    CarsGrid->verticalHeader()->hide();
    CarsGrid->setShowGrid(true);
    CarsGrid->setWordWrap(false);
    CarsGrid->setSelectionBehavior(QAbstractItemView::SelectRows);
    CarsGrid->setSelectionMode(QAbstractItemView::ExtendedSelection);
    CarsGrid->setEditTriggers(QAbstractItemView::NoEditTriggers);
    CarsGrid->setTabKeyNavigation(false); // Tab leaves the grid for the next control
    QHeaderView *header = CarsGrid->horizontalHeader();
    header->setSectionResizeMode(QHeaderView::Fixed);
    header->setSectionsClickable(false);
    header->setHighlightSections(false);
    header->setMinimumSectionSize(1);
    header->setFixedHeight(scale.y(18));
    QHeaderView *rows = CarsGrid->verticalHeader();
    rows->setSectionResizeMode(QHeaderView::Fixed);
    rows->setMinimumSectionSize(1);
    rows->setDefaultSectionSize(scale.y(18));
    const QStringList titles = {u"Car Name"_s, u"Serial"_s, u"Author"_s};
    for (int column = 0; column < RegisterColumnCount; ++column) {
        auto *title = new QTableWidgetItem(titles.at(column));
        title->setTextAlignment(ColumnAlignment(column));
        CarsGrid->setHorizontalHeaderItem(column, title);
    }
    // The preloaded list fills the grid first, so lookups have rows to search before a showing
    // loads the stored list.
    GridRows grid(CarsGrid);
    const QList<RegisterEntry> &cars = PreloadedCars();
    grid.setRowCount(int(cars.size()) + 1);
    for (int row = 1; row < grid.rowCount(); ++row) {
        const RegisterEntry &car = cars.at(row - 1);
        grid.setCell(row, NameColumn, car.name);
        grid.setCell(row, SerialColumn, car.serial);
        grid.setCell(row, AuthorColumn, car.author);
    }
    CarsGrid->setCurrentCell(0, 0);
    m_loaded = cars;

    int widths[RegisterColumnCount] = {scale.x(167), scale.x(34), scale.x(103)};
    // Five digits must stay readable in the platform font; the serial column takes what more it
    // needs (a preloaded serial and the grid line) from the car names, which have room to spare.
    QStyleOptionViewItem cell;
    cell.initFrom(CarsGrid);
    cell.widget = CarsGrid;
    // Measured on the first entry's serial, so the rows have to be in the grid by now.
    const int serialNeeds =
        CarsGrid->itemDelegate()->sizeHint(cell, CarsGrid->model()->index(0, SerialColumn)).width() + 1;
    if (serialNeeds > widths[SerialColumn]) {
        // The total width stays the same: if the serial needs 42 and has 34, the names go from 167
        // to 159.
        widths[NameColumn] -= serialNeeds - widths[SerialColumn];
        widths[SerialColumn] = serialNeeds;
    }
    for (int column = 0; column < RegisterColumnCount; ++column)
        CarsGrid->setColumnWidth(column, widths[column]);
    NextRow = grid.rowCount();

    // The label's text also becomes the field's accessible name, so a title given an & shortcut
    // would put that character into the name.
    const auto placeLabel = [&](QLabel *label, int left, int top, QWidget *field) {
        label->adjustSize();
        label->move(scale.point(left, top));
        label->setBuddy(field);
        field->setAccessibleName(label->text());
    };
    placeLabel(Label1, 6, 255, NameEdit);
    placeLabel(Label2, 155, 255, SerialEdit);
    placeLabel(Label3, 229, 255, AutorEdit);
    NameEdit->setGeometry(scale.rect(6, 269, 140, 21));
    SerialEdit->setGeometry(scale.rect(156, 269, 64, 22));
    // The range has to come before the value, since setValue clamps to the range in force.
    SerialEdit->setRange(SerialMinimum, SerialMaximum);
    SerialEdit->setValue(1);
    AutorEdit->setGeometry(scale.rect(229, 269, 98, 21));

    Bevel1->setFrameShape(QFrame::HLine);
    Bevel1->setFrameShadow(QFrame::Sunken);
    Bevel1->setGeometry(scale.rect(5, 297, 324, 2));

    const auto placeButton = [&](QPushButton *button, int left) {
        button->setGeometry(scale.rect(left, 304, 75, 23));
        // No default button: Return in a box adds or closes nothing.
        button->setAutoDefault(false);
    };
    placeButton(AddBtn, 87);
    placeButton(Button2, 169);
    placeButton(Button3, 253);
    AddBtn->setEnabled(false);

    // Each call places its second control right after its first, so the pairs must stay in this
    // order to form one chain.
    setTabOrder(CarsGrid, NameEdit);
    setTabOrder(NameEdit, SerialEdit);
    setTabOrder(SerialEdit, AutorEdit);
    setTabOrder(AutorEdit, AddBtn);
    setTabOrder(AddBtn, Button2);
    setTabOrder(Button2, Button3);

    // Connected after the starting values are set, so those do not reach NameEditChange; this is
    // why the Add button is disabled by hand above.
    connect(NameEdit, &QLineEdit::textChanged, this, &Tcars::NameEditChange);
    connect(SerialEdit, &SpinField::valueChanged, this, &Tcars::NameEditChange);
    connect(AddBtn, &QPushButton::clicked, this, &Tcars::AddBtnClick);
    connect(Button2, &QPushButton::clicked, this, &Tcars::Button2Click);
    connect(Button3, &QPushButton::clicked, this, &Tcars::Button3Click);
}

// Gives the row counted with the header as 0, from the grid if it is built and otherwise from the
// preloaded list. There index 0 becomes row 1, so both sources number entries alike; -1 means no
// match.
int Tcars::firstMatchingRow(int column, const QString &text) const
{
    if (CarsGrid)
        return FindRegisteredRow(GridRows(CarsGrid), column, text);
    const QList<RegisterEntry> &cars = PreloadedCars();
    for (qsizetype i = 0; i < cars.size(); ++i) {
        const RegisterEntry &car = cars.at(i);
        const QString &cell = column == NameColumn     ? car.name
                              : column == SerialColumn ? car.serial
                                                       : car.author;
        if (cell == text)
            return int(i) + 1;
    }
    return -1;
}

bool Tcars::IsRegistered(int column, const QString &text) const
{
    // Row 0 is the header, so neither it nor -1 counts as an entry.
    return firstMatchingRow(column, text) > 0;
}

QString Tcars::carNameWhere(int column, const QString &text) const
{
    const int row = firstMatchingRow(column, text);
    if (row <= 0)
        return QString();
    // The list has no header: row 3 of the register is index 2 here.
    return CarsGrid ? GridRows(CarsGrid).cell(row, NameColumn) : PreloadedCars().at(row - 1).name;
}

void Tcars::showEvent(QShowEvent *event)
{
    QDialog::showEvent(event);
    // A window restored by the window system is no new showing.
    if (event->spontaneous())
        return;
    if (const QScreen *where = screen()) {
        // The frame as far as the window system has told it by now.
        const QMargins frame = windowHandle() ? windowHandle()->frameMargins() : QMargins();
        const QSize outer = size().grownBy(frame);
        // move() places the frame's corner, so the frame counts in the centring. A 333 x 330
        // window with margins of 8 left, right and below and 31 above is 349 x 369 outside, and
        // its corner goes 174 left of and 184 above the centre of the free screen area.
        move(where->availableGeometry().center() - QPoint(outer.width() / 2, outer.height() / 2));
    }
    FormShow();
}

// Copies the entries below the header in grid order; a grid with only the header gives an empty
// list. The contents must be built.
QList<RegisterEntry> Tcars::gridEntries() const
{
    const GridRows grid(CarsGrid);
    QList<RegisterEntry> entries;
    entries.reserve(grid.rowCount() - 1);
    for (int row = 1; row < grid.rowCount(); ++row)
        entries.append(
            {grid.cell(row, NameColumn), grid.cell(row, SerialColumn), grid.cell(row, AuthorColumn)});
    return entries;
}

void Tcars::FormShow()
{
    // Set from the grid first, so that NextRow still fits the rows if the load throws before it
    // returns a new value.
    NextRow = GridRows(CarsGrid).rowCount();
    NameEdit->setFocus();
    // Each showing starts afresh: a failed store in an earlier one does not let the first close
    // box through.
    m_closeStoreFailed = false;
    RunGuarded(this, [this] {
        SettingsStore settings;
        SettingsRegisterStore store(settings);
        GridRows grid(CarsGrid);
        NextRow = LoadRegister(store, grid);
    });
    // Taken from the grid and not from the store, so the later comparison starts from exactly what
    // the user was shown.
    m_loaded = gridEntries();
}

// Runs on changes of the name and of the serial, including those AddBtnClick makes when it resets
// the boxes, so the Add button follows them without further calls.
void Tcars::NameEditChange()
{
    AddBtn->setEnabled(CanAddEntry(NameEdit->text(), SerialEdit->value()));
}

void Tcars::AddBtnClick()
{
    RunGuarded(this, [this] {
        GridRows grid(CarsGrid);
        const RegisterEntry entry{NameEdit->text(), FormatSerial(SerialEdit->value()), AutorEdit->text()};
        // A duplicate leaves the boxes as they are for correction. After any other outcome the
        // name and serial are reset, while the author stays for the next entry.
        if (AddEntry(grid, NextRow, entry) == AddOutcome::Duplicate) {
            Dialogs::current().message(this, u"Car already registered !"_s);
        } else {
            NameEdit->clear();
            SerialEdit->setValue(1);
        }
        NameEdit->setFocus();
    });
}

void Tcars::Button2Click()
{
    RunGuarded(this, [this] {
        // The selection lists single cells in no promised order, so the topmost row has to be
        // searched for.
        const QModelIndexList selected = CarsGrid->selectionModel()->selectedIndexes();
        int top = CarsGrid->currentRow();
        if (!selected.isEmpty()) {
            top = std::min_element(selected.cbegin(), selected.cend(), [](const auto &a, const auto &b) {
                      return a.row() < b.row();
                  })->row();
        }
        GridRows grid(CarsGrid);
        // One row is passed on, counted with the header: with grid rows 4, 2 and 3 selected, top
        // is 2 and the register row is 3. With nothing selected and no current cell, top is -1 and
        // row 1 is passed.
        DeleteEntry(grid, NextRow, std::max(top, 0) + 1);
    });
}

// Merges this window's changes into the stored list and writes it, then brings the grid, NextRow
// and m_loaded into line. On failure it reports the error and leaves those three alone, so another
// try starts from the same comparison.
bool Tcars::storeList()
{
    NameEdit->setFocus();
    const QList<RegisterEntry> shown = gridEntries();
    QList<RegisterEntry> merged;
    // Only this window's own adds and deletes go into the list as stored now: what another
    // program (an import, a second editor) stored while the window was open stays.
    const std::optional<Failure> failure = UpdateRegister([&](RegisterStore &store) {
        QList<RegisterEntry> stored = m_loaded;
        try {
            stored = ReadRegisterView(store, m_loaded).rows;
        } catch (const RegisterError &) {
            // A count that is no number holds no list to keep: the window's list replaces it, as the
            // showing that failed on it left the window's rows in place.
        }
        // For example, with A and B loaded, A and C shown, and A, B and D stored by now, B was
        // deleted and C added here, so the merged list holds A, C and D.
        merged = MergeRegisterChanges(m_loaded, shown, stored);
        StoreRegister(RegisterEntryRows(merged), store);
    });
    m_closeStoreFailed = failure.has_value();
    if (failure) {
        Dialogs::current().errorReport(this, ErrorReportText(failure->cause));
        return false;
    }
    // The grid goes on serving lookups after the window closes, so entries that came from another
    // program have to appear in it too.
    if (merged != shown) {
        GridRows grid(CarsGrid);
        grid.setRowCount(int(merged.size()) + 1);
        for (int row = 1; row < grid.rowCount(); ++row) {
            const RegisterEntry &entry = merged.at(row - 1);
            grid.setCell(row, NameColumn, entry.name);
            grid.setCell(row, SerialColumn, entry.serial);
            grid.setCell(row, AuthorColumn, entry.author);
        }
        NextRow = grid.rowCount();
    }
    // The stored list is the new base; with the old one, changes already written would count as
    // new again.
    m_loaded = merged;
    return true;
}

// A failed store keeps the window open however often this button is pressed, but it sets
// m_closeStoreFailed, so the close box then gets through.
void Tcars::Button3Click()
{
    if (storeList())
        accept();
}

void Tcars::reject()
{
    // Read before storeList overwrites it. Storing is tried every time: if it fails on the first
    // close the window stays, and if it fails on the second the window closes all the same.
    const bool failedBefore = m_closeStoreFailed;
    if (storeList() || failedBefore)
        QDialog::reject();
}

} // namespace velocard
