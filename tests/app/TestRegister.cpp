/*
 * Drives the window of registered cars with mouse clicks and key presses and compares its grid
 * with the values in a settings file. The helpers at the top read and write that file past the
 * program's own store, so a mistake there cannot hide by appearing on both sides. Each test gets a
 * new folder and new scripted dialogs from init(). A showing of the window loads the stored list
 * and a close stores it, so a test that needs a certain list writes it before calling show().
 * Until the first showing the window holds its preloaded cars.
 */
#include "ScriptedDialogs.h"
#include "app/register/Registered.h"
#include "app/widgets/SpinField.h"
#include "core/settings/Register.h"
#include "core/settings/SettingsStore.h"

#include "FileSizeLimit.h"
#include "RawSettings.h"

#include <QAccessible>
#include <QApplication>
#include <QDir>
#include <QFile>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScreen>
#include <QSettings>
#include <QStyleOptionViewItem>
#include <QTableWidget>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <memory>
#include <tuple>

using namespace velocard;
using namespace Qt::Literals::StringLiterals;

namespace {

using Entries = QList<RegisterEntry>;
using Values = QMap<QString, QString>;

// Ends the whole program on failure. A QVERIFY would only return from this helper, and the test
// would go on with a store that lacks its values.
void StoreRaw(const QString &file, const Values &values)
{
    const bool stored = fixtures::ChangeRawSettings(file, [&](QSettings &settings) {
        for (auto it = values.cbegin(); it != values.cend(); ++it)
            settings.setValue(it.key(), it.value());
    });
    if (!stored)
        qFatal("cannot store the values in %s", qPrintable(file));
}

// Reads the values outside any group, with a missing file giving an empty map. The map is sorted
// by name, so comparisons do not depend on the order in the file.
Values StoredRaw(const QString &file)
{
    const fixtures::RawSettings settings(file);
    Values values;
    for (const QString &name : settings->childKeys())
        values.insert(name, settings->value(name).toString());
    return values;
}

// Builds the values that a stored list consists of: three for each car, numbered from 1, and a
// count that is one more than the number of cars. Two cars give the count "3" and seven values.
// The count is passed in and not worked out here, so a test can also store one that does not
// match.
Values StoredList(const Entries &entries, const QString &count)
{
    Values values{{u"mrureg"_s, count}};
    for (int i = 0; i < entries.size(); ++i) {
        values.insert(EntryValueName(i + 1, NameColumn), entries[i].name);
        values.insert(EntryValueName(i + 1, SerialColumn), entries[i].serial);
        values.insert(EntryValueName(i + 1, AuthorColumn), entries[i].author);
    }
    return values;
}

// Reads the grid row by row. A cell without an item reads as empty text, so a blank row becomes an
// entry of three empty texts.
Entries GridEntries(const Tcars &cars)
{
    const auto text = [&](int row, int column) {
        const QTableWidgetItem *item = cars.CarsGrid->item(row, column);
        return item ? item->text() : QString();
    };
    Entries entries;
    for (int row = 0; row < cars.CarsGrid->rowCount(); ++row)
        entries.append({text(row, NameColumn), text(row, SerialColumn), text(row, AuthorColumn)});
    return entries;
}

Entries TwoCars()
{
    return {{u"Alpha"_s, u"00100"_s, u"Ann"_s}, {u"Beta"_s, u"00200"_s, u"Bob"_s}};
}

// Asks the window for its focus widget, which works even when the window is not the active one. A
// box made of several widgets counts as focused when a widget inside it has the focus.
bool HasFocus(const QWidget *widget)
{
    const QWidget *focus = widget->window()->focusWidget();
    return focus && (focus == widget || widget->isAncestorOf(focus));
}

void TypeText(QLineEdit *box, const QString &text)
{
    // Selecting everything makes the first key replace the old text. With no text to type there is
    // no such key, so Delete has to clear the selection.
    box->selectAll();
    if (text.isEmpty())
        QTest::keyClick(box, Qt::Key_Delete);
    else
        QTest::keyClicks(box, text);
}

// The same steps as for a text box, but the keys go to the number box itself, so its handling of
// typed text takes part.
void TypeSerial(SpinField *box, const QString &text)
{
    box->selectAll();
    if (text.isEmpty())
        QTest::keyClick(box, Qt::Key_Delete);
    else
        QTest::keyClicks(box, text);
}

void Click(QWidget *widget)
{
    QTest::mouseClick(widget, Qt::LeftButton);
}

// Types a car into the three boxes and presses Add.
void AddCar(Tcars &cars, const QString &name, const QString &serial, const QString &author = QString())
{
    TypeText(cars.NameEdit, name);
    TypeSerial(cars.SerialEdit, serial);
    TypeText(cars.AutorEdit, author);
    // Add is pressed last because it is enabled only once a name and a usable serial are entered;
    // a click on a disabled button does nothing.
    Click(cars.AddBtn);
}

void ClickRow(Tcars &cars, int row, Qt::KeyboardModifiers modifiers = Qt::NoModifier)
{
    // The rectangle is in the viewport's coordinates, so the click goes to the viewport and not to
    // the grid. The row must be scrolled into view, or its centre lies outside.
    const QRect cell = cars.CarsGrid->visualRect(cars.CarsGrid->model()->index(row, NameColumn));
    QTest::mouseClick(cars.CarsGrid->viewport(), Qt::LeftButton, modifiers, cell.center());
}

// A plain file where a folder should be, so nothing can be created below it.
QString PlainFile(const QTemporaryDir &dir, const QString &name)
{
    const QString path = dir.filePath(name);
    QFile file(path);
    if (file.open(QIODevice::WriteOnly))
        file.write("x");
    return path;
}

} // namespace

// The window is made anew in each test, and most tests follow the same path: prepare the file,
// show, act, then compare the grid, the recorded dialogs and the file.
class TestRegister : public QObject
{
    Q_OBJECT

  private Q_SLOTS:
    void init();
    void cleanup();

    void layout();
    void geometry_data();
    void geometry();
    void tabOrder();
    void firstShowingOnFreshStore();
    void closeStoresList();
    void addRefusedAsDuplicate();
    void addAppendsAndKeepsAuthor();
    void addEnabled_data();
    void addEnabled();
    void typedSerialOutOfRangeIsBroughtIntoRange();
    void deleteOneOfTwoRows();
    void deleteRemovesTopmostSelectedRow();
    void deleteOnlyRowThenAdd();
    void storedBlankRow();
    void storedShortSerialIsOtherText();
    void storedCount_data();
    void storedCount();
    void storedCountNoNumber_data();
    void storedCountNoNumber();
    void valueNamesInOtherCase();
    void inUseLookupBeforeFirstShowing_data();
    void inUseLookupBeforeFirstShowing();
    void inUseLookupSharedSerial();
    void unusableStoreWhenShowing_data();
    void unusableStoreWhenShowing();
    void closeWithUnwritableStore();
    void closeThatCannotBeStoredChangesNothing();
    void closeBoxStores_data();
    void closeBoxStores();
    void closeBoxWithUnwritableStore_data();
    void closeBoxWithUnwritableStore();
    void showingKeepsBoxes();
    void restartThroughRealStore();
    void closeKeepsWhatAnotherProgramStoredMeanwhile();

  private:
    void show(Tcars &cars);
    QString settingsFile() const { return m_dir->filePath(u"settings/zurno/Velocard.conf"_s); }

    // Holds the files of the current test; deleting it deletes the folder with them.
    std::unique_ptr<QTemporaryDir> m_dir;
    std::unique_ptr<test::ScriptedDialogs> m_dialogs;
};

void TestRegister::init()
{
    m_dir = std::make_unique<QTemporaryDir>();
    QVERIFY(m_dir->isValid());
    // The store's file is one setting for the whole program, so it is set for each test before any
    // window is made.
    SettingsStore::useFile(settingsFile());
    // Stands in for the real dialogs and records their texts, so a message is checked afterwards
    // and does not wait for someone to press OK.
    m_dialogs = std::make_unique<test::ScriptedDialogs>();
}

void TestRegister::cleanup()
{
    QVERIFY2(m_dialogs->unexpected.isEmpty(), qPrintable(m_dialogs->unexpected.join(u", ")));
    m_dialogs.reset();
    m_dir.reset();
}

// Shown as the window system does it, so the showing runs as it does for the user.
void TestRegister::show(Tcars &cars)
{
    cars.show();
    cars.activateWindow();
    // Activation is left to the window system and can take a moment. Focus checks and typed keys
    // need it, so the helper waits here.
    QVERIFY(QTest::qWaitForWindowActive(&cars));
}

void TestRegister::layout()
{
    Tcars cars;
    QCOMPARE(cars.objectName(), u"cars"_s);
    QCOMPARE(cars.windowTitle(), u"Registered serial numbers"_s);
    // Equal smallest and largest sizes mean that the user cannot resize the window.
    QCOMPARE(cars.minimumSize(), cars.maximumSize());
    const Qt::WindowFlags flags = cars.windowFlags();
    QVERIFY(flags & Qt::WindowCloseButtonHint);
    QVERIFY(!(flags & (Qt::WindowMinimizeButtonHint | Qt::WindowMaximizeButtonHint |
                       Qt::WindowContextHelpButtonHint)));

    const QList<std::pair<QWidget *, const char *>> controls = {
        {cars.CarsGrid, "CarsGrid"},   {cars.NameEdit, "NameEdit"},     {cars.Label1, "Label1"},
        {cars.Label2, "Label2"},       {cars.SerialEdit, "SerialEdit"}, {cars.Bevel1, "Bevel1"},
        {cars.AddBtn, "AddBtn"},       {cars.Button2, "Button2"},       {cars.Button3, "Button3"},
        {cars.AutorEdit, "AutorEdit"}, {cars.Label3, "Label3"}};
    for (const auto &[widget, name] : controls)
        QCOMPARE(widget->objectName(), QString::fromLatin1(name));

    // Each label names its own box, for the eye and for a screen reader.
    const QList<std::tuple<QLabel *, QWidget *, QString>> labels = {
        {cars.Label1, cars.NameEdit, u"Car Name"_s},
        {cars.Label2, cars.SerialEdit, u"Serial"_s},
        {cars.Label3, cars.AutorEdit, u"Author"_s}};
    for (const auto &[label, box, text] : labels) {
        QCOMPARE(label->text(), text);
        QCOMPARE(label->buddy(), box);
        // The screen reader's name for a box comes from the label tied to it, so this fails if a
        // label is tied to the wrong box.
        QCOMPARE(QAccessible::queryAccessibleInterface(box)->text(QAccessible::Name), text);
    }
    QVERIFY(cars.NameEdit->text().isEmpty());
    QVERIFY(cars.AutorEdit->text().isEmpty());
    QCOMPARE(cars.SerialEdit->minimum(), 1);
    QCOMPARE(cars.SerialEdit->maximum(), 65535);
    QCOMPARE(cars.SerialEdit->value(), 1);
    QCOMPARE(cars.AddBtn->text(), u"&Add"_s);
    QCOMPARE(cars.Button2->text(), u"&Delete"_s);
    QCOMPARE(cars.Button3->text(), u"&Close"_s);
    // There is no name yet, so there is nothing to add, although the serial box already holds a
    // valid 1.
    QVERIFY(!cars.AddBtn->isEnabled());
    QVERIFY(cars.Button2->isEnabled());
    QVERIFY(cars.Button3->isEnabled());

    const QTableWidget *grid = cars.CarsGrid;
    QCOMPARE(grid->columnCount(), 3);
    const QStringList header = {u"Car Name"_s, u"Serial"_s, u"Author"_s};
    for (int column = 0; column < 3; ++column)
        QCOMPARE(grid->horizontalHeaderItem(column)->text(), header.at(column));
    // The window is not shown in this test, so isVisible() would be false in any case;
    // isVisibleTo() tells whether the header would appear with the window.
    QVERIFY(!grid->verticalHeader()->isVisibleTo(&cars));
    QCOMPARE(grid->selectionBehavior(), QAbstractItemView::SelectRows);
    QCOMPARE(grid->selectionMode(), QAbstractItemView::ExtendedSelection);
    QCOMPARE(grid->editTriggers(), QAbstractItemView::NoEditTriggers);
    QVERIFY(grid->showGrid());
    QVERIFY(!grid->isSortingEnabled());
    for (int row = 0; row < grid->rowCount(); ++row) {
        for (int column = 0; column < 3; ++column) {
            const QTableWidgetItem *item = grid->item(row, column);
            // The vertical part is masked out, so only left or right is compared. Serials stand on
            // the right, the other columns on the left.
            const Qt::Alignment horizontal = Qt::Alignment(item->textAlignment()) & Qt::AlignHorizontal_Mask;
            QCOMPARE(horizontal, column == SerialColumn ? Qt::AlignRight : Qt::AlignLeft);
        }
    }
}

void TestRegister::geometry_data()
{
    QTest::addColumn<QString>("control");
    QTest::addColumn<QRect>("design"); // an empty size: only the place is given

    QTest::newRow("CarsGrid") << u"CarsGrid"_s << QRect(3, 3, 327, 249);
    QTest::newRow("Label1") << u"Label1"_s << QRect(6, 255, 0, 0);
    QTest::newRow("Label2") << u"Label2"_s << QRect(155, 255, 0, 0);
    QTest::newRow("Label3") << u"Label3"_s << QRect(229, 255, 0, 0);
    QTest::newRow("NameEdit") << u"NameEdit"_s << QRect(6, 269, 140, 21);
    QTest::newRow("SerialEdit") << u"SerialEdit"_s << QRect(156, 269, 64, 22);
    QTest::newRow("AutorEdit") << u"AutorEdit"_s << QRect(229, 269, 98, 21);
    QTest::newRow("Bevel1") << u"Bevel1"_s << QRect(5, 297, 324, 2);
    QTest::newRow("AddBtn") << u"AddBtn"_s << QRect(87, 304, 75, 23);
    QTest::newRow("Button2") << u"Button2"_s << QRect(169, 304, 75, 23);
    QTest::newRow("Button3") << u"Button3"_s << QRect(253, 304, 75, 23);
}

void TestRegister::geometry()
{
    QFETCH(QString, control);
    QFETCH(QRect, design);

    Tcars cars;
    // One factor for the whole window: the client area is 333 x 330 in the design font.
    const double factor = cars.width() / 333.0;
    QVERIFY(factor >= 1.0);
    QVERIFY(qAbs(cars.height() - 330 * factor) <= 1.0);
    // One pixel either way is allowed, as scaled places and sizes are rounded to whole pixels.
    const auto near = [&](int actual, int designed) { return qAbs(actual - designed * factor) <= 1.0; };

    const QWidget *widget = cars.findChild<QWidget *>(control);
    QVERIFY(widget);
    const QRect at = widget->geometry();
    QVERIFY2(near(at.left(), design.left()) && near(at.top(), design.top()),
             qPrintable(u"placed at %1,%2"_s.arg(at.left()).arg(at.top())));
    // The labels have a design size of 0 x 0, so only their place is checked.
    if (!design.size().isEmpty()) {
        QVERIFY2(near(at.width(), design.width()) && near(at.height(), design.height()),
                 qPrintable(u"sized %1 x %2"_s.arg(at.width()).arg(at.height())));
    }
    if (control == u"CarsGrid") {
        const QTableWidget *grid = cars.CarsGrid;
        QVERIFY(near(grid->rowHeight(0), 18));
        // The three columns are rounded one by one, so their sum gets two pixels of tolerance.
        QVERIFY(qAbs(grid->columnWidth(0) + grid->columnWidth(1) + grid->columnWidth(2) - 304 * factor) <=
                2.0);
        QVERIFY(near(grid->columnWidth(2), 103));
        QVERIFY(grid->columnWidth(1) >= 34 * factor - 1.0);
        QVERIFY(grid->columnWidth(0) > 2 * grid->columnWidth(1));
        // Five digits are shown whole.
        QStyleOptionViewItem option;
        option.font = grid->font();
        option.fontMetrics = grid->fontMetrics();
        option.widget = grid;
        const QModelIndex serial = grid->model()->index(0, SerialColumn);
        // The width the grid's own delegate asks for the serial in row 0, in the grid's font; if
        // the column were narrower the number would be cut off.
        const int needed = grid->itemDelegate()->sizeHint(option, serial).width();
        QVERIFY2(needed <= grid->visualRect(serial).width(), qPrintable(QString::number(needed)));
    }
}

void TestRegister::tabOrder()
{
    Tcars cars;
    show(cars);
    TypeText(cars.NameEdit, u"Test"_s); // so that Add takes the focus too
    cars.CarsGrid->setFocus();
    QVERIFY(HasFocus(cars.CarsGrid));

    // The round starts from the grid, which therefore comes last and closes the circle. A
    // QTableWidget normally uses Tab to move between its cells, so the first step also shows that
    // Tab leaves the grid.
    const QList<QWidget *> order = {cars.NameEdit, cars.SerialEdit, cars.AutorEdit, cars.AddBtn,
                                    cars.Button2,  cars.Button3,    cars.CarsGrid};
    for (QWidget *next : order) {
        // Sent to the widget that really has the focus, which may be one inside a box.
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        QVERIFY2(HasFocus(next), qPrintable(next->objectName()));
    }
}

void TestRegister::firstShowingOnFreshStore()
{
    Tcars cars;
    QVERIFY(StoredRaw(settingsFile()).isEmpty());
    show(cars);

    // The first showing writes just the count 0, which stands for "keep the preloaded cars". The
    // cars themselves are stored only by a close.
    QCOMPARE(StoredRaw(settingsFile()), (Values{{u"mrureg"_s, u"0"_s}}));
    QCOMPARE(GridEntries(cars), PreloadedCars());
    QVERIFY(HasFocus(cars.NameEdit));
    QVERIFY(m_dialogs->errors.isEmpty());
    // Centred on the area left free by the desktop's bars. Two pixels of tolerance cover the
    // halves lost when odd sizes are divided.
    const QPoint centre = cars.screen()->availableGeometry().center();
    QVERIFY2((cars.frameGeometry().center() - centre).manhattanLength() <= 2,
             qPrintable(u"centred at %1,%2, not %3,%4"_s.arg(cars.frameGeometry().center().x())
                            .arg(cars.frameGeometry().center().y())
                            .arg(centre.x())
                            .arg(centre.y())));

    // Right after the showing an add appends; the last preloaded car stays.
    AddCar(cars, u"Test"_s, u"50"_s);
    // There are 23 preloaded cars, so the new one is the 24th row, and index 22 must still be the
    // last preloaded car.
    QCOMPARE(cars.CarsGrid->rowCount(), 24);
    QCOMPARE(GridEntries(cars).at(22), PreloadedCars().at(22));
}

void TestRegister::closeStoresList()
{
    Tcars cars;
    // Shown modally, as the main window shows it; Close ends the modal showing.
    QTimer::singleShot(0, &cars, [&] { Click(cars.Button3); });
    cars.exec();
    QVERIFY(!cars.isVisible());

    // The count is one more than the 23 cars.
    Values expected = StoredList(PreloadedCars(), u"24"_s);
    QCOMPARE(StoredRaw(settingsFile()), expected);
    QFile file(settingsFile());
    QVERIFY(file.open(QIODevice::ReadOnly));
    // Lines end in CR LF on Windows.
    const QByteArray text = file.readAll().replace("\r\n", "\n");
    // Looks at the text of the file itself, so a change in how values are written shows here even
    // if they still read back the same.
    QVERIFY(text.contains("\nmrureg=24\n"));
    QVERIFY(text.contains("\n23n=Pursuit El Nino\n"));
    QVERIFY(m_dialogs->errors.isEmpty());
}

void TestRegister::addRefusedAsDuplicate()
{
    Tcars cars;
    show(cars);
    // The serial 15 already belongs to a preloaded car. The car's name is new, so only the serial
    // can cause the refusal.
    AddCar(cars, u"Test"_s, u"15"_s, u"Me"_s);

    QCOMPARE(m_dialogs->messages, QStringList{u"Car already registered !"_s});
    QCOMPARE(GridEntries(cars), PreloadedCars());
    // A refused car stays in the boxes, so the user can change the serial without typing the rest
    // again.
    QCOMPARE(cars.NameEdit->text(), u"Test"_s);
    QCOMPARE(cars.SerialEdit->value(), 15);
    QCOMPARE(cars.AutorEdit->text(), u"Me"_s);
    QVERIFY(cars.AddBtn->isEnabled());
    QVERIFY(HasFocus(cars.NameEdit));
}

void TestRegister::addAppendsAndKeepsAuthor()
{
    Tcars cars;
    show(cars);
    AddCar(cars, u"Test"_s, u"50"_s, u"Me"_s);

    QVERIFY(m_dialogs->messages.isEmpty());
    Entries expected = PreloadedCars();
    // The typed 50 is listed as the five-digit text 00050, the form in which serials are compared.
    expected.append({u"Test"_s, u"00050"_s, u"Me"_s});
    QCOMPARE(GridEntries(cars), expected);
    // After an add the name and serial are reset, which disables Add again, while the author is
    // kept.
    QVERIFY(cars.NameEdit->text().isEmpty());
    QCOMPARE(cars.SerialEdit->value(), 1);
    QCOMPARE(cars.SerialEdit->text(), u"1"_s);
    QVERIFY(!cars.AddBtn->isEnabled());
    QCOMPARE(cars.AutorEdit->text(), u"Me"_s);
    QVERIFY(HasFocus(cars.NameEdit));

    // The next car of the same author needs only a name and a serial.
    TypeText(cars.NameEdit, u"Test 2"_s);
    TypeSerial(cars.SerialEdit, u"51"_s);
    Click(cars.AddBtn);
    expected.append({u"Test 2"_s, u"00051"_s, u"Me"_s});
    QCOMPARE(GridEntries(cars), expected);

    // A name that is listed already is no duplicate; only the serial is.
    AddCar(cars, u"Test"_s, u"52"_s, u"Me"_s);
    QCOMPARE(cars.CarsGrid->rowCount(), 26);
    QVERIFY(m_dialogs->messages.isEmpty());
}

void TestRegister::addEnabled_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("serial");
    QTest::addColumn<bool>("enabled");

    QTest::newRow("name and serial") << u"Test"_s << u"15"_s << true;
    QTest::newRow("no name") << QString() << u"15"_s << false;
    // The box accepts a typed 0 or -7 for the moment although its smallest value is 1, so Add has
    // to judge the value itself.
    QTest::newRow("serial 0 typed") << u"Test"_s << u"0"_s << false;
    QTest::newRow("negative serial typed") << u"Test"_s << u"-7"_s << false;
    // A serial that is too large does not disable Add; it is brought down to the largest allowed
    // value when the box loses the focus.
    QTest::newRow("serial above the range typed") << u"Test"_s << u"70000"_s << true;
    QTest::newRow("serial box emptied reads 1") << u"Test"_s << QString() << true;
}

void TestRegister::addEnabled()
{
    QFETCH(QString, name);
    QFETCH(QString, serial);
    QFETCH(bool, enabled);

    Tcars cars;
    show(cars);
    // Either order of typing gives the same state.
    TypeText(cars.NameEdit, name);
    TypeSerial(cars.SerialEdit, serial);
    QCOMPARE(cars.AddBtn->isEnabled(), enabled);
    // Without a name Add must be disabled whatever the serial is. Typing the name again, now after
    // the serial, covers the other order.
    TypeText(cars.NameEdit, QString());
    QVERIFY(!cars.AddBtn->isEnabled());
    TypeText(cars.NameEdit, name);
    QCOMPARE(cars.AddBtn->isEnabled(), enabled);
    // The author plays no part.
    TypeText(cars.AutorEdit, u"Me"_s);
    QCOMPARE(cars.AddBtn->isEnabled(), enabled);
}

void TestRegister::typedSerialOutOfRangeIsBroughtIntoRange()
{
    Tcars cars;
    show(cars);
    TypeText(cars.NameEdit, u"Test"_s);
    cars.SerialEdit->setFocus();
    TypeSerial(cars.SerialEdit, u"70000"_s);
    // While the box has the focus it still holds the number as typed, even beyond its range.
    QCOMPARE(cars.SerialEdit->value(), 70000);

    // Pressing Add takes the focus from the serial box, which keeps to its range.
    Click(cars.AddBtn);
    // The mouse press on Add moves the focus first, so 70000 has become 65535 by the time the car
    // is added.
    QCOMPARE(GridEntries(cars).constLast(), (RegisterEntry{u"Test"_s, u"65535"_s, {}}));
}

void TestRegister::deleteOneOfTwoRows()
{
    StoreRaw(settingsFile(), StoredList(TwoCars(), u"3"_s));
    Tcars cars;
    show(cars);
    QCOMPARE(GridEntries(cars), TwoCars());

    ClickRow(cars, 0);
    Click(cars.Button2);
    // The later rows move up, so Beta is now in the first row.
    QCOMPARE(GridEntries(cars), Entries{TwoCars().at(1)});

    // The next add appends after the remaining car.
    AddCar(cars, u"Gamma"_s, u"300"_s);
    QCOMPARE(GridEntries(cars), (Entries{TwoCars().at(1), {u"Gamma"_s, u"00300"_s, {}}}));
}

void TestRegister::deleteRemovesTopmostSelectedRow()
{
    Tcars cars;
    show(cars);
    // Row 4 is clicked first and row 1 added afterwards, so the topmost row is neither the first
    // nor the last one clicked.
    ClickRow(cars, 4);
    ClickRow(cars, 1, Qt::ControlModifier);
    ClickRow(cars, 6, Qt::ControlModifier);
    Click(cars.Button2);

    Entries expected = PreloadedCars();
    expected.removeAt(1);
    QCOMPARE(GridEntries(cars), expected);
    // The other selected rows stay, and stay selected.
    QList<int> selected;
    for (const QModelIndex &index : cars.CarsGrid->selectionModel()->selectedRows())
        selected << index.row();
    // selectedRows() promises no order, so the rows are sorted before they are compared. Rows 4
    // and 6 have become 3 and 5 because row 1 above them is gone.
    std::sort(selected.begin(), selected.end());
    QCOMPARE(selected, (QList<int>{3, 5}));

    // Delete asks nothing.
    QVERIFY(m_dialogs->messages.isEmpty());
}

void TestRegister::deleteOnlyRowThenAdd()
{
    StoreRaw(settingsFile(), StoredList({{u"Only"_s, u"00015"_s, u"Ann"_s}}, u"2"_s));
    Tcars cars;
    show(cars);
    // No row has been clicked here; Delete still takes the only car.
    Click(cars.Button2);
    // One entry of empty texts, not an empty list: the grid never drops below one row.
    QCOMPARE(GridEntries(cars), Entries{{}});

    // The blank row takes the next car; the grid keeps its one row.
    AddCar(cars, u"Again"_s, u"15"_s, u"Me"_s);
    // The serial 15 became free with the delete, so it is no duplicate.
    QCOMPARE(GridEntries(cars), (Entries{{u"Again"_s, u"00015"_s, u"Me"_s}}));
    QVERIFY(m_dialogs->messages.isEmpty());

    AddCar(cars, u"Next"_s, u"16"_s, u"Me"_s);
    QCOMPARE(GridEntries(cars),
             (Entries{{u"Again"_s, u"00015"_s, u"Me"_s}, {u"Next"_s, u"00016"_s, u"Me"_s}}));
}

void TestRegister::storedBlankRow()
{
    StoreRaw(settingsFile(), StoredList({{u"Only"_s, u"00015"_s, u"Ann"_s}}, u"2"_s));
    {
        Tcars cars;
        show(cars);
        Click(cars.Button2);
        Click(cars.Button3);
    }
    // A blank row is stored like a car, with three empty values and the count 2.
    QCOMPARE(StoredRaw(settingsFile()), StoredList(Entries{{}}, u"2"_s));

    Tcars cars;
    show(cars);
    // The row looks like the one a delete leaves behind, but it was loaded as an entry, so it is
    // not filled by the next add.
    QCOMPARE(GridEntries(cars), Entries{{}});
    // A loaded blank row is an entry: the next add appends after it.
    AddCar(cars, u"Test"_s, u"50"_s);
    QCOMPARE(GridEntries(cars), (Entries{{}, {u"Test"_s, u"00050"_s, {}}}));
}

// Serials are compared as text and not as numbers. A stored "2" is therefore different from
// "00002", and adding the serial 2, which becomes "00002", is accepted beside it.
void TestRegister::storedShortSerialIsOtherText()
{
    StoreRaw(settingsFile(), StoredList({{u"Old"_s, u"2"_s, {}}}, u"2"_s));
    Tcars cars;
    show(cars);
    QVERIFY(cars.IsRegistered(SerialColumn, u"2"_s));
    QVERIFY(!cars.IsRegistered(SerialColumn, u"00002"_s));
    QCOMPARE(cars.carNameWhere(SerialColumn, u"00002"_s), QString());

    AddCar(cars, u"New"_s, u"2"_s);
    QVERIFY(m_dialogs->messages.isEmpty());
    QCOMPARE(GridEntries(cars), (Entries{{u"Old"_s, u"2"_s, {}}, {u"New"_s, u"00002"_s, {}}}));
    QCOMPARE(cars.carNameWhere(SerialColumn, u"00002"_s), u"New"_s);
}

// The count is one more than the number of cars to show, whatever else is stored. The test stores
// three cars each time: a 3 shows two of them, a 1 shows none and leaves a blank row to fill, and
// 0 or less keeps the preloaded cars.
void TestRegister::storedCount_data()
{
    QTest::addColumn<QString>("count");
    QTest::addColumn<Entries>("shown");
    QTest::addColumn<Entries>("afterAdd");

    const RegisterEntry test{u"Test"_s, u"00050"_s, {}};
    QTest::newRow("3 shows entries 1 and 2") << u"3"_s << TwoCars() << Entries(TwoCars() << test);
    QTest::newRow("1 shows a blank row to fill") << u"1"_s << Entries{{}} << Entries{test};
    QTest::newRow("0 keeps the preloaded cars")
        << u"0"_s << Entries(PreloadedCars()) << Entries(Entries(PreloadedCars()) << test);
    QTest::newRow("-2 keeps the preloaded cars")
        << u"-2"_s << Entries(PreloadedCars()) << Entries(Entries(PreloadedCars()) << test);
    Entries three = TwoCars();
    three.append({u"Gamma"_s, u"00300"_s, {}});
    // The loading must stop at the last stored car. Making rows for the full count would use up
    // the memory.
    QTest::newRow("2000000000 shows the entries stored")
        << u"2000000000"_s << three << Entries(Entries(three) << test);
}

void TestRegister::storedCount()
{
    QFETCH(QString, count);
    QFETCH(Entries, shown);
    QFETCH(Entries, afterAdd);

    Entries three = TwoCars();
    three.append({u"Gamma"_s, u"00300"_s, {}});
    StoreRaw(settingsFile(), StoredList(three, count));
    Tcars cars;
    show(cars);
    QCOMPARE(GridEntries(cars), shown);
    AddCar(cars, u"Test"_s, u"50"_s);
    QCOMPARE(GridEntries(cars), afterAdd);
    QVERIFY(m_dialogs->errors.isEmpty());
}

void TestRegister::storedCountNoNumber_data()
{
    QTest::addColumn<QString>("count");
    QTest::addColumn<QString>("error");

    QTest::newRow("word") << u"abc"_s << u"'abc' is not a valid integer value."_s;
    QTest::newRow("fraction") << u"2.5"_s << u"'2.5' is not a valid integer value."_s;
    QTest::newRow("empty") << QString() << u"'' is not a valid integer value."_s;
    // The error quotes only the first 40 digits followed by dots, so that a huge value does not
    // fill the dialog.
    QTest::newRow("ten million digits")
        << QString(10'000'000, u'7') << u"'%1...' is not a valid integer value."_s.arg(QString(40, u'7'));
}

void TestRegister::storedCountNoNumber()
{
    QFETCH(QString, count);
    QFETCH(QString, error);

    StoreRaw(settingsFile(), StoredList(TwoCars(), count));
    Tcars cars;
    show(cars);
    QCOMPARE(m_dialogs->errors, QStringList{error});
    QVERIFY(cars.isVisible());
    // With an unusable count nothing is loaded, not even the two sound cars stored with it. The
    // window opens with the preloaded cars and can still be used.
    QCOMPARE(GridEntries(cars), PreloadedCars());
    AddCar(cars, u"Test"_s, u"50"_s);
    QCOMPARE(cars.CarsGrid->rowCount(), 24);
}

void TestRegister::valueNamesInOtherCase()
{
    // The names mix capitals and small letters, even within one car, and the count is in capitals
    // too.
    StoreRaw(settingsFile(), {{u"MRUREG"_s, u"3"_s},
                              {u"1N"_s, u"Alpha"_s},
                              {u"1S"_s, u"00100"_s},
                              {u"1A"_s, u"Ann"_s},
                              {u"2n"_s, u"Beta"_s},
                              {u"2S"_s, u"00200"_s},
                              {u"2a"_s, u"Bob"_s}});
    {
        Tcars cars;
        show(cars);
        QCOMPARE(GridEntries(cars), TwoCars());
        AddCar(cars, u"Gamma"_s, u"300"_s);
        Click(cars.Button3);
    }
    // The values keep their names; none appears a second time in another case.
    const Values stored = StoredRaw(settingsFile());
    // The count is updated under the name it already had; writing "mrureg" beside "MRUREG" would
    // leave two counts that contradict each other.
    QCOMPARE(stored.value(u"MRUREG"_s), u"4"_s);
    QCOMPARE(stored.value(u"1N"_s), u"Alpha"_s);
    QCOMPARE(stored.value(u"3n"_s), u"Gamma"_s);
    QStringList folded;
    for (const QString &name : stored.keys())
        folded << name.toLower();
    // Two names that differ only in case become equal when folded, so one would be removed and the
    // sizes would differ.
    folded.removeDuplicates();
    QCOMPARE(folded.size(), stored.size());
    // Seven values were stored and the new car adds three.
    QCOMPARE(stored.size(), 10);
}

void TestRegister::inUseLookupBeforeFirstShowing_data()
{
    QTest::addColumn<QString>("serial");
    QTest::addColumn<QString>("car");

    QTest::newRow("49") << u"00049"_s << u"Pursuit El Nino"_s;
    QTest::newRow("2") << u"00002"_s << u"Ferrari 355 F1"_s;
    QTest::newRow("1, not listed") << u"00001"_s << QString();
    // The column's title must not be found as if it were a car.
    QTest::newRow("header text") << u"Serial"_s << QString();
}

void TestRegister::inUseLookupBeforeFirstShowing()
{
    QFETCH(QString, serial);
    QFETCH(QString, car);

    // A stored list is loaded only by a showing: until then the preloaded cars count.
    StoreRaw(settingsFile(), StoredList({{u"Other"_s, u"00049"_s, {}}}, u"2"_s));
    // Never shown, so the stored car with the serial 00049 is not loaded, and the lookup must give
    // the preloaded car with that serial.
    const Tcars cars;
    QCOMPARE(cars.carNameWhere(SerialColumn, serial), car);
    QCOMPARE(cars.IsRegistered(SerialColumn, serial), !car.isEmpty());
}

void TestRegister::inUseLookupSharedSerial()
{
    StoreRaw(settingsFile(),
             StoredList({{u"Upper"_s, u"00100"_s, {}}, {u"Lower"_s, u"00100"_s, {}}}, u"3"_s));
    Tcars cars;
    show(cars);
    // When two rows share a serial the upper one is returned.
    QCOMPARE(cars.carNameWhere(SerialColumn, u"00100"_s), u"Upper"_s);
    QCOMPARE(cars.carNameWhere(NameColumn, u"Lower"_s), u"Lower"_s);
    QVERIFY(cars.IsRegistered(SerialColumn, u"00100"_s));
    // Names are compared with their letter case, so "upper" does not match "Upper".
    QVERIFY(!cars.IsRegistered(NameColumn, u"upper"_s));
}

// Two ways to fail: in the first the stored count cannot be written, in the second the settings
// cannot be opened at all. The second error goes on with text that differs from run to run, so
// only its beginning is compared.
void TestRegister::unusableStoreWhenShowing_data()
{
    QTest::addColumn<bool>("folderIsFile");
    QTest::addColumn<QString>("error");

    QTest::newRow("folder is a plain file") << true << u"Failed to set data for 'mrureg'"_s;
    QTest::newRow("settings file is a folder") << false << u"Cannot open the settings in "_s;
}

void TestRegister::unusableStoreWhenShowing()
{
    QFETCH(bool, folderIsFile);
    QFETCH(QString, error);

    if (folderIsFile)
        SettingsStore::useFile(PlainFile(*m_dir, u"blocked"_s) + u"/Velocard.conf"_s);
    else
        QVERIFY(QDir().mkpath(settingsFile()));
    Tcars cars;
    show(cars);
    QCOMPARE(m_dialogs->errors.size(), 1);
    QVERIFY2(m_dialogs->errors.first().startsWith(error), qPrintable(m_dialogs->errors.first()));
    // An error while loading is reported once and does not prevent the showing; the preloaded cars
    // stay in the grid.
    QVERIFY(cars.isVisible());
    QCOMPARE(GridEntries(cars), PreloadedCars());
}

void TestRegister::closeWithUnwritableStore()
{
    StoreRaw(settingsFile(), StoredList(TwoCars(), u"3"_s));
    const Values before = StoredRaw(settingsFile());
    Tcars cars;
    show(cars);
    AddCar(cars, u"Gamma"_s, u"300"_s);

    // The store is switched after the loading, so the showing works and only the close fails.
    SettingsStore::useFile(PlainFile(*m_dir, u"blocked"_s) + u"/Velocard.conf"_s);
    Click(cars.Button3);
    // The error names the first value of the first car, and no second error follows for the
    // others.
    QCOMPARE(m_dialogs->errors, QStringList{u"Failed to set data for '1n'"_s});
    QVERIFY(cars.isVisible());
    QCOMPARE(cars.CarsGrid->rowCount(), 3);

    SettingsStore::useFile(settingsFile());
    QCOMPARE(StoredRaw(settingsFile()), before);
    // Once the store can be written again, Close stores and closes.
    Click(cars.Button3);
    QVERIFY(!cars.isVisible());
    // Three cars are stored, so the count is 4. The same window can store its list on a second
    // try, without typing anything again.
    QCOMPARE(StoredRaw(settingsFile()).value(u"mrureg"_s), u"4"_s);
}

void TestRegister::closeThatCannotBeStoredChangesNothing()
{
    StoreRaw(settingsFile(),
             StoredList({{u"Car A"_s, u"00001"_s, {}}, {u"Car B"_s, u"00002"_s, {}}}, u"3"_s));
    const QString path = settingsFile();
    const qint64 size = QFileInfo(path).size();
    const Values before = StoredRaw(settingsFile());

    // Values of the same length fit into the file; a long new car name does not.
    {
        // The file may grow by 200 bytes only, so the name of 500 letters cannot fit, while the
        // changes to the other cars could. Values written one after another would thus leave a
        // half-changed list behind.
        const fixtures::FileSizeLimit cap(size + 200);
        // Skips the test where no such limit can be set, as the close would then succeed.
        VELOCARD_SKIP_UNLESS_ACTIVE(cap);
        Tcars cars;
        show(cars);
        cars.CarsGrid->selectRow(0);
        Click(cars.Button2);
        AddCar(cars, u"Car C"_s, u"3"_s);
        AddCar(cars, QString(500, u'D'), u"4"_s);
        Click(cars.Button3);
        QCOMPARE(m_dialogs->errors, QStringList{u"Failed to set data for '1n'"_s});
        QVERIFY(cars.isVisible());
    }

    // The list is written whole or not at all: the store is as it was.
    QCOMPARE(StoredRaw(settingsFile()), before);
}

void TestRegister::closeBoxStores_data()
{
    QTest::addColumn<bool>("escape");

    QTest::newRow("close box") << false;
    QTest::newRow("Escape") << true;
}

void TestRegister::closeBoxStores()
{
    QFETCH(bool, escape);

    Tcars cars;
    show(cars);
    AddCar(cars, u"Test"_s, u"50"_s, u"Me"_s);
    // Escape reaches the window through the focused box, as it does for a user, and must store the
    // list just as the close box does.
    if (escape)
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Escape);
    else
        QVERIFY(cars.close());
    QVERIFY(!cars.isVisible());

    Entries expected = PreloadedCars();
    expected.append({u"Test"_s, u"00050"_s, u"Me"_s});
    // The 23 preloaded cars and the new one make 24, so the count is 25.
    QCOMPARE(StoredRaw(settingsFile()), StoredList(expected, u"25"_s));

    // The next showing loads what was stored, so the addition is not lost.
    show(cars);
    QCOMPARE(GridEntries(cars), expected);
    QVERIFY(m_dialogs->errors.isEmpty());
}

void TestRegister::closeBoxWithUnwritableStore_data()
{
    QTest::addColumn<bool>("repaired");

    QTest::newRow("store stays unwritable") << false;
    QTest::newRow("store repaired") << true;
}

void TestRegister::closeBoxWithUnwritableStore()
{
    QFETCH(bool, repaired);

    Tcars cars;
    show(cars);
    AddCar(cars, u"Test"_s, u"50"_s);
    SettingsStore::useFile(PlainFile(*m_dir, u"blocked"_s) + u"/Velocard.conf"_s);

    // The user learns that the list was not stored, and sees it still.
    QVERIFY(!cars.close());
    QCOMPARE(m_dialogs->errors, QStringList{u"Failed to set data for '1n'"_s});
    QVERIFY(cars.isVisible());

    if (repaired)
        SettingsStore::useFile(settingsFile());
    // A second close while the store still fails is reported again and lets the user out.
    cars.close();
    QVERIFY(!cars.isVisible());
    // With a working store the second close adds no error. With a failing one it reports a second
    // error but closes all the same.
    QCOMPARE(m_dialogs->errors.size(), repaired ? 1 : 2);
    // The window keeps its 24 rows after it is closed, even when they could not be stored.
    QCOMPARE(cars.CarsGrid->rowCount(), 24);
    SettingsStore::useFile(settingsFile());
    // The file in its first place has the count 25 if the second close reached it. Otherwise it
    // still has the 0 written by the first showing.
    QCOMPARE(StoredRaw(settingsFile()).value(u"mrureg"_s), repaired ? u"25"_s : u"0"_s);

    // The next failure after a new showing keeps the window open again.
    SettingsStore::useFile(PlainFile(*m_dir, u"blocked"_s) + u"/Velocard.conf"_s);
    show(cars);
    // Showing the window with a blocked store can report an error of its own, so the list is
    // cleared to count only those of the close.
    m_dialogs->errors.clear();
    // A new showing makes the window insist again: its first failed close is refused even though
    // an earlier one was let through.
    QVERIFY(!cars.close());
    QVERIFY(cars.isVisible());
    QCOMPARE(m_dialogs->errors.size(), 1);
}

void TestRegister::showingKeepsBoxes()
{
    Tcars cars;
    show(cars);
    TypeText(cars.NameEdit, u"Half"_s);
    TypeSerial(cars.SerialEdit, u"77"_s);
    TypeText(cars.AutorEdit, u"Me"_s);
    // Close stores the grid only. The half-entered car is not added to it, as the last comparison
    // shows.
    Click(cars.Button3);

    show(cars);
    QCOMPARE(cars.NameEdit->text(), u"Half"_s);
    QCOMPARE(cars.SerialEdit->value(), 77);
    QCOMPARE(cars.AutorEdit->text(), u"Me"_s);
    // A showing that left the texts alone but did not set the button would fail here.
    QVERIFY(cars.AddBtn->isEnabled());
    QCOMPARE(GridEntries(cars), PreloadedCars());
}

void TestRegister::restartThroughRealStore()
{
    Entries expected = PreloadedCars();
    {
        Tcars cars;
        show(cars);
        ClickRow(cars, 0);
        Click(cars.Button2);
        AddCar(cars, u"Test"_s, u"50"_s, u"Me"_s);
        Click(cars.Button3);
        QVERIFY(!cars.isVisible());
    }
    expected.removeFirst();
    expected.append({u"Test"_s, u"00050"_s, u"Me"_s});

    // A new program reads the file from disk: a copy in another folder holds nothing in memory.
    const QString copy = m_dir->filePath(u"restarted/zurno"_s);
    QVERIFY(QDir().mkpath(copy));
    QVERIFY(QFile::copy(settingsFile(), copy + u"/Velocard.conf"_s));
    SettingsStore::useFile(copy + u"/Velocard.conf"_s);

    Tcars cars;
    // The new window has not been shown yet, so it answers from the preloaded cars: the deleted
    // car is found and the added one is not. After the showing it is the other way round.
    QCOMPARE(cars.carNameWhere(SerialColumn, u"00002"_s), u"Ferrari 355 F1"_s);
    QCOMPARE(cars.carNameWhere(SerialColumn, u"00050"_s), QString());
    show(cars);
    QCOMPARE(GridEntries(cars), expected);
    QCOMPARE(cars.carNameWhere(SerialColumn, u"00002"_s), QString());
    QCOMPARE(cars.carNameWhere(SerialColumn, u"00050"_s), u"Test"_s);
    QVERIFY(m_dialogs->errors.isEmpty());
}

void TestRegister::closeKeepsWhatAnotherProgramStoredMeanwhile()
{
    Tcars cars;
    show(cars);
    ClickRow(cars, 0);
    Click(cars.Button2);
    AddCar(cars, u"Test"_s, u"50"_s, u"Me"_s);

    // While the window is open, an import stores fifty cars more.
    Entries imported = PreloadedCars();
    for (int i = 0; i < 50; ++i)
        imported.append({u"Import %1"_s.arg(i), FormatSerial(100 + i), {}});
    const std::optional<Failure> failure =
        UpdateRegister([&](RegisterStore &store) { StoreRegister(RegisterEntryRows(imported), store); });
    QVERIFY(!failure);

    // The close stores the window's own delete and add into that list, and shows what is stored.
    Click(cars.Button3);
    QVERIFY(!cars.isVisible());
    // The imported list without its first car, which the window deleted, and with the added car at
    // its end. Writing the window's grid as it stands would lose the fifty imported cars.
    const Entries expected = imported.mid(1) + Entries{{u"Test"_s, u"00050"_s, u"Me"_s}};
    // 23 preloaded and 50 imported cars make 73; one is deleted and one added, so 73 remain and
    // the count is 74.
    QCOMPARE(StoredRaw(settingsFile()), StoredList(expected, u"74"_s));
    QCOMPARE(GridEntries(cars), expected);
    QVERIFY(m_dialogs->errors.isEmpty());
}

QTEST_MAIN(TestRegister)
#include "TestRegister.moc"
