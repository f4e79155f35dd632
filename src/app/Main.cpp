/*
 * Builds the editor's main window and serves as the record that the core reads into and writes
 * from: the load and save functions are handed the form itself and use its setters and getters.
 * One document is open at a time, a record file or an archive, and m_document holds its name and
 * whether it was modified. Field signals run through IdentyChange into m_document, also when a
 * load fills the fields, so a load ends with markUnmodified. After m_document changes,
 * UpdateControls must run to bring menus, buttons and pages into line. Commands that open a
 * document first close the current one and give up if it stays open.
 */
#include "app/Main.h"

#include "app/About.h"
#include "app/CodePageValidator.h"
#include "app/DesignScale.h"
#include "app/Dialogs.h"
#include "app/ErrorReport.h"
#include "app/FileDrop.h"
#include "app/RecentFilesMenu.h"
#include "app/Registered.h"
#include "app/SpinField.h"
#include "app/StatusHints.h"
#include "app/ToolbarPictures.h"
#include "core/CodePage.h"
#include "core/Language.h"
#include "core/Paths.h"
#include "core/Register.h"
#include "core/archive/Archive.h"
#include "core/record/CarRecord.h"
#include "core/record/RecordFile.h"

#include <QApplication>
#include <QButtonGroup>
#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QFileInfo>
#include <QFontMetrics>
#include <QFrame>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLayout>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QRadioButton>
#include <QScreen>
#include <QScrollArea>
#include <QStatusBar>
#include <QStyle>
#include <QTabWidget>
#include <QToolButton>
#include <QVBoxLayout>
#include <QWindow>
#include <limits>
#include <stdexcept>

namespace velocard {

using namespace Qt::Literals::StringLiterals;

namespace {

const QString ReadErrorText = u"Error while reading file contents."_s;
const QString WriteErrorText = u"Error while writing file contents."_s;

constexpr int FieldHeight = 21;
constexpr int LabelHeight = 13;

// A label stands directly above its field.
int LabelTop(int fieldTop)
{
    // Fields at 59 have their label 16 units higher, at 43; for the others the distance is 15, so
    // a field at 18 has its label at 3 and one at 100 at 85.
    return fieldTop == 59 ? 43 : fieldTop - 15;
}

// Where one text field goes, in design units that addTextField scales. The name becomes the
// widget's object name and must be one of TextFieldNames, or TextIndex throws while the window is
// being built.
struct TextPlace
{
    QLatin1StringView name;
    QLatin1StringView label;
    int left;
    int top;
    int width;
};

// Each page's text fields in their tab order.
const TextPlace CarDataFields[] = {
    {"Manufacturer"_L1, "Manufacturer"_L1, 5, 18, 170},
    {"Model"_L1, "Model"_L1, 189, 18, 181},
    {"CarName"_L1, "Car Name (Menu Name)"_L1, 5, 59, 143},
    {"Price"_L1, "Price"_L1, 162, 59, 80},
    {"Status"_L1, "Status"_L1, 254, 59, 115},
    {"Weight"_L1, "Weight"_L1, 5, 100, 110},
    {"WeightDist"_L1, "Weight Dist F/R"_L1, 131, 100, 110},
    {"WidthEdit"_L1, "Width"_L1, 4, 140, 121},
    {"LengthEdit"_L1, "Length"_L1, 254, 100, 115},
    {"HeightEdit"_L1, "Height"_L1, 137, 140, 121},
};

// Widgets are created in the order of the rows, and that gives the tab order, so moving a row
// changes how the keyboard walks the page. The name Transmision is special: addTextField makes a
// combo box for it.
const TextPlace EngineFields[] = {
    {"Engine"_L1, "Engine"_L1, 5, 18, 228},
    {"Displac"_L1, "Displacement"_L1, 250, 18, 120},
    {"HP"_L1, "HP"_L1, 5, 59, 143},
    {"Torque"_L1, "Torque"_L1, 162, 59, 110},
    {"MaxSpeed"_L1, "Max Engine Speed"_L1, 280, 59, 90},
    {"Brakes"_L1, "Brakes"_L1, 5, 100, 110},
    {"Tires"_L1, "Tires"_L1, 131, 100, 142},
    {"TopSpeed"_L1, "Top Speed"_L1, 285, 100, 84},
    {"Time60"_L1, "0-60mph (s)"_L1, 4, 140, 62},
    {"Time100"_L1, "0-100mph (s)"_L1, 80, 140, 80},
    {"Transmision"_L1, "Type Transmision"_L1, 172, 140, 104},
    {"Gearbox"_L1, "Gearbox"_L1, 288, 140, 80},
};

// The tab order runs down the left column with the odd lines, then down the right one with the
// even lines. TextIndex finds the record's index by name, so this order has no effect on what is
// saved.
const TextPlace HistoryFields[] = {
    {"Hist1"_L1, "History Line 1"_L1, 5, 18, 170},    {"Hist3"_L1, "History Line 3"_L1, 5, 59, 170},
    {"Hist5"_L1, "History Line 5"_L1, 5, 101, 170},   {"Hist7"_L1, "History Line 7"_L1, 5, 140, 170},
    {"Hist2"_L1, "History Line 2"_L1, 187, 18, 181},  {"Hist4"_L1, "History Line 4"_L1, 187, 59, 181},
    {"Hist6"_L1, "History Line 6"_L1, 187, 100, 181}, {"Hist8"_L1, "History Line 8"_L1, 187, 140, 181},
};

// Here the tab order goes down the left column, 1 to 7, up the right one, 8 to 2, and ends with 10
// and 9 in the bottom row.
const TextPlace ColorFields[] = {
    {"Color1"_L1, "Color name 1"_L1, 4, 18, 170},      {"Color3"_L1, "Color name 3"_L1, 4, 59, 170},
    {"Color5"_L1, "Color name 5"_L1, 4, 100, 170},     {"Color7"_L1, "Color name 7"_L1, 4, 140, 170},
    {"Color8"_L1, "Color name 8"_L1, 187, 140, 166},   {"Color6"_L1, "Color name 6"_L1, 187, 100, 166},
    {"Color4"_L1, "Color name 4"_L1, 187, 59, 166},    {"Color2"_L1, "Color name 2"_L1, 187, 18, 166},
    {"Color10"_L1, "Color name 10"_L1, 187, 179, 166}, {"Color9"_L1, "Color name 9"_L1, 5, 179, 170},
};

struct RatingPlace
{
    QLatin1StringView label;
    int top;
};

// The row number is the Rating value: buildGeral pairs row i with RatingFieldNames[i] and
// m_ratings[i], and setRating and rating index m_ratings by the enum. Rows must therefore stay in
// the enum's order.
const RatingPlace RatingPlaces[RatingCount] = {
    {"Car Acceleration"_L1, 16},
    {"Car Top Speed"_L1, 51},
    {"Car Handling"_L1, 85},
    {"Car Braking"_L1, 120},
};

// Turns a field name into its index in the record, which differs from its place on a page. An
// unknown name is a mistake in the tables above, so it throws instead of returning an index that
// would hit another field.
int TextIndex(QLatin1StringView name)
{
    for (int k = 0; k < TextCount; ++k) {
        if (TextFieldNames[size_t(k)] == name)
            return k;
    }
    throw std::logic_error("unknown text field");
}

// One filter per language, in the order of LanguageCodes. A filter index from a dialog can
// therefore be used directly as the index of ComboLang and for LanguageCode.
QStringList RecordFileFilters()
{
    QStringList filters;
    for (int i = 0; i < LanguageCount; ++i)
        filters << u"%1 (*.%2)"_s.arg(LanguageTypeNames[size_t(i)], LanguageCodes[size_t(i)]);
    return filters;
}

// The index is not checked here; pass one that IsLanguageIndex accepts.
QString LanguageCode(int index)
{
    return QString(LanguageCodes[size_t(index)]);
}

// Filter indexes from dialogs and the result of LanguageIndex go through this test before they
// select a language, since either may lie outside 0 to LanguageCount - 1.
bool IsLanguageIndex(int index)
{
    return index >= 0 && index < LanguageCount;
}

QFrame *Bar(QWidget *parent, QFrame::Shadow shadow, const QRect &geometry)
{
    auto *bar = new QFrame(parent);
    bar->setFrameShape(QFrame::Panel);
    bar->setFrameShadow(shadow);
    bar->setLineWidth(1);
    bar->setGeometry(geometry);
    return bar;
}

} // namespace

// The order of the steps matters. The build methods need m_scale, the hints and the recent files
// list need the menus, connectFields needs the finished widgets, and FormCreate needs ComboLang
// and m_hints. Building before connecting also means that the fields' starting values are not
// taken for changes by the user.
TMainForm::TMainForm(QWidget *parent) : QMainWindow(parent)
{
    setObjectName(u"MainForm"_s);
    setWindowTitle(m_document.caption());
    // With CustomizeWindowHint the window gets just the title bar parts named here, so it has no
    // minimize or maximize button.
    setWindowFlags(Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                   Qt::WindowContextHelpButtonHint | Qt::WindowCloseButtonHint);

    m_scale = DesignScale(font(), DesignScale::AcrossAndDown);

    buildMenu();

    auto *central = new QWidget(this);
    central->setObjectName(u"ClientArea"_s);
    setCentralWidget(central);
    buildToolbar(central);
    buildPages(central);

    StatusLine = new QStatusBar(this);
    StatusLine->setObjectName(u"StatusLine"_s);
    StatusLine->setSizeGripEnabled(false);
    m_statusPanel = new QLabel(StatusLine);
    m_statusPanel->setObjectName(u"StatusLinePanel"_s);
    QPalette black = m_statusPanel->palette();
    black.setColor(QPalette::WindowText, Qt::black);
    m_statusPanel->setPalette(black);
    StatusLine->addWidget(m_statusPanel, 1);
    m_hints = new StatusHints(this, m_statusPanel);
    m_hints->watchMenu(FileMenu);
    m_hints->watchMenu(HelpMenu);
    // The larger of the design height and what the label needs, plus 4 pixels, so that a tall font
    // is not cut off.
    StatusLine->setFixedHeight(std::max(m_scale.y(18), m_statusPanel->sizeHint().height() + 4));
    setStatusBar(StatusLine);

    connectFields();
    // Ties the window to its size hint, so the user cannot resize it; buildPages gives the central
    // widget the fixed size this rests on.
    layout()->setSizeConstraint(QLayout::SetFixedSize);
    // A dropped file takes the same way as OpenFile without a language, so an archive is looked up
    // in the language the selector shows.
    new FileDrop(this, [this](const QString &path) { RunGuarded(this, [this, path] { OpenFile(path); }); });

    // The recent files go into the File menu next to the separator N2, so both must exist by now.
    MRUFileList1 = new TMRUFileList(FileMenu, N2, this);
    connect(MRUFileList1, &TMRUFileList::MRUItemClick, this, [this](const QString &path) {
        RunGuarded(this, [this, &path] { MRUFileList1MRUItemClick(path); });
    });
    MRUFileList1->load();
    FormCreate();
}

TMainForm::~TMainForm()
{
    // No hint may reach the status line while the widgets go.
    delete m_hints;
}

// A null argument leaves that window as it is. One this form created for itself is deleted before
// another takes its place; one passed in is only pointed to and not deleted here.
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

// Created on first use, unless setCompanions has supplied one. The form is its parent, so it goes
// with the form.
TAboutForm &TMainForm::aboutForm()
{
    if (!AboutForm) {
        m_ownAboutForm = new TAboutForm(this);
        AboutForm = m_ownAboutForm;
    }
    return *AboutForm;
}

// Like aboutForm, but the first use may come long before the register is shown: SerialNumberChange
// looks up the serial through this window, so the first change of the serial number can already
// create it.
Tcars &TMainForm::carsForm()
{
    if (!cars) {
        m_ownCars = new Tcars(this);
        cars = m_ownCars;
    }
    return *cars;
}

// Centres the window together with its frame. The size must be settled first, and the native
// window must exist before its frame margins can be asked for, which is why create() comes before
// show().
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
    // For a top-level window, move() places the frame and not the client area, so the frame's
    // corner is the right one to pass. A frame 400 wide on an available width of 1920 starts at
    // 760.
    move(frame.topLeft());
    show();
}

void TMainForm::buildMenu()
{
    // The hint is stored as the action's status tip. The archive commands and Close pass an empty
    // one.
    auto item = [](QMenu *menu, const QString &name, const QString &caption, const QString &hint) {
        QAction *action = menu->addAction(caption);
        action->setObjectName(name);
        action->setStatusTip(hint);
        return action;
    };
    auto separator = [](QMenu *menu, const QString &name) {
        QAction *action = menu->addSeparator();
        action->setObjectName(name);
        return action;
    };

    FileMenu = menuBar()->addMenu(u"&File"_s);
    FileMenu->setObjectName(u"FileMenu"_s);
    FileOpenItem = item(FileMenu, u"FileOpenItem"_s, u"&Open..."_s, u"Open an existing file"_s);
    FileSaveItem = item(FileMenu, u"FileSaveItem"_s, u"&Save"_s, u"Save current file"_s);
    FileSaveAsItem =
        item(FileMenu, u"FileSaveAsItem"_s, u"Save &As..."_s, u"Save current file under a new name"_s);
    FileCloseItem = item(FileMenu, u"FileCloseItem"_s, u"&Close"_s, QString());
    N3 = separator(FileMenu, u"N3"_s);
    OpenViv1 = item(FileMenu, u"OpenViv1"_s, u"Open &VIV"_s, QString());
    SaveVIV1 = item(FileMenu, u"SaveVIV1"_s, u"Save V&IV"_s, QString());
    Closecarviv1 = item(FileMenu, u"Closecarviv1"_s, u"Clo&se VIV"_s, QString());
    N1 = separator(FileMenu, u"N1"_s);
    SerialNumbers1 = item(FileMenu, u"SerialNumbers1"_s, u"Serial &Numbers"_s, u"Register your serials"_s);
    N2 = separator(FileMenu, u"N2"_s);
    FileExitItem = item(FileMenu, u"FileExitItem"_s, u"E&xit"_s, u"Exit this application"_s);

    HelpMenu = menuBar()->addMenu(u"&Help"_s);
    HelpMenu->setObjectName(u"HelpMenu"_s);
    HelpAboutItem = item(HelpMenu, u"HelpAboutItem"_s, u"&About..."_s, u"Show program information"_s);

    // Nothing is open at the start, so there is nothing to save or close. Later on UpdateControls
    // decides these states from m_document.
    FileSaveItem->setEnabled(false);
    FileSaveAsItem->setEnabled(false);
    FileCloseItem->setEnabled(false);
    SaveVIV1->setEnabled(false);
    Closecarviv1->setEnabled(false);
}

void TMainForm::buildToolbar(QWidget *central)
{
    auto *strip = new QFrame(central);
    strip->setObjectName(u"ToolbarStrip"_s);
    strip->setFrameShape(QFrame::Panel);
    strip->setFrameShadow(QFrame::Raised);
    // The width is provisional: buildPages finds the strip by its object name and stretches it
    // once the final width is known.
    strip->setGeometry(0, 0, m_scale.x(386), m_scale.y(29));

    const int barTop = m_scale.y(3);
    const int barHeight = m_scale.y(23);
    // Positions and heights are scaled, but the widths of 3 and 2 pixels are not, so the bars stay
    // thin lines at any scale.
    Bar(strip, QFrame::Raised, QRect(m_scale.x(5), barTop, 3, barHeight));
    Bar(strip, QFrame::Raised, QRect(m_scale.x(9), barTop, 3, barHeight));
    Bar(strip, QFrame::Sunken, QRect(m_scale.x(69), barTop, 2, barHeight));

    auto button = [&](const QString &name, int left, const QPixmap &picture, const QString &hint) {
        auto *b = new QToolButton(strip);
        b->setObjectName(name);
        b->setAutoRaise(true);
        // A click leaves the keyboard focus in the field being edited, and the buttons are left
        // out of the tab order.
        b->setFocusPolicy(Qt::NoFocus);
        b->setIcon(QIcon(picture));
        b->setIconSize(picture.size());
        b->setStatusTip(hint);
        // The button shows only a picture, so the hint is also the name a screen reader can speak.
        b->setAccessibleName(hint);
        b->setGeometry(m_scale.x(left), m_scale.y(2), m_scale.x(25), m_scale.y(25));
        return b;
    };
    BtnOpen = button(u"BtnOpen"_s, 16, OpenFilePicture(), u"Open an existing file"_s);
    BtnSave = button(u"BtnSave"_s, 41, SaveFilePicture(), u"Save current file"_s);
    SpeedButton2 = button(u"SpeedButton2"_s, 74, CarFrontPicture(), u"Register your serials"_s);
    SpeedButton5 = button(u"SpeedButton5"_s, 99, LightBulbPicture(), u"Show program information"_s);
    BtnSave->setEnabled(false);

    ComboLang = new QComboBox(strip);
    ComboLang->setObjectName(u"ComboLang"_s);
    // Filled in the order of LanguageCodes: the item's index is the language index, and
    // currentText() is the code that LoadViv, SaveViv and SaveAsName receive.
    for (const QLatin1StringView code : LanguageCodes)
        ComboLang->addItem(QString(code));
    ComboLang->setAccessibleName(u"Language:"_s);
    const int comboHeight = std::max(m_scale.y(FieldHeight), ComboLang->sizeHint().height());
    // Centres the box in the strip. With a strip of 29 and a box of 21 the top is 4; a box of 33
    // would give -2, which becomes 0 so that its upper edge is not cut off.
    const int comboTop = std::max(0, (strip->height() - comboHeight) / 2);
    ComboLang->setGeometry(m_scale.x(298), comboTop, m_scale.x(82), comboHeight);

    auto *language = new QLabel(u"Language:"_s, strip);
    language->setObjectName(u"Label46"_s);
    language->setBuddy(ComboLang);
    language->adjustSize();
    language->move(m_scale.x(246), comboTop + (comboHeight - language->height()) / 2);
}

// Takes unscaled design units and sizes the label to its text. The page owns the label; it is
// returned so that the caller can name it.
QLabel *TMainForm::addLabel(QWidget *page, const QString &text, int left, int top)
{
    auto *label = new QLabel(text, page);
    label->adjustSize();
    label->move(m_scale.x(left), m_scale.y(top));
    return label;
}

// Creates a caption and its field, and files the field in m_texts under its record index.
// Transmision becomes an editable combo box, but what is stored is the line edit inside it, so
// validation, change signals, setText and text treat it like the other text fields.
QLineEdit *TMainForm::addTextField(QWidget *page, QLatin1StringView name, QLatin1StringView label, int left,
                                   int top, int width)
{
    QLabel *caption = addLabel(page, QString(label), left, LabelTop(top));
    caption->setObjectName(QString(name) + u"Label"_s);
    const QRect geometry(m_scale.x(left), m_scale.y(top), m_scale.x(width), m_scale.y(FieldHeight));

    QLineEdit *edit = nullptr;
    if (name == "Transmision"_L1) {
        Transmision = new QComboBox(page);
        Transmision->setObjectName(QString(name));
        Transmision->setEditable(true);
        // Text typed by the user stays in the edit line and is not added to the list.
        Transmision->setInsertPolicy(QComboBox::NoInsert);
        Transmision->addItems({u"automatic"_s, u"manual"_s});
        // Adding items to an empty combo box selects the first one. Without these two lines the
        // field would start with "automatic" instead of empty.
        Transmision->setCurrentIndex(-1);
        Transmision->setEditText(QString());
        Transmision->setAccessibleName(QString(label));
        Transmision->setGeometry(geometry);
        // A combo box has a line edit only while it is editable, so this must come after
        // setEditable(true).
        edit = Transmision->lineEdit();
        caption->setBuddy(Transmision);
    } else {
        edit = new QLineEdit(page);
        edit->setObjectName(QString(name));
        edit->setGeometry(geometry);
        caption->setBuddy(edit);
    }
    edit->setAccessibleName(QString(label));
    // Texts of any length: the record puts no limit on them.
    edit->setMaxLength(std::numeric_limits<int>::max());
    m_texts[size_t(TextIndex(name))] = edit;
    return edit;
}

void TMainForm::buildGeral(QWidget *page)
{
    auto rect = [this](int l, int t, int w, int h) { return m_scale.rect(l, t, w, h); };

    addLabel(page, u"Identity"_s, 7, 4)->setObjectName(u"IdentyLabel"_s);
    Identy = new QLineEdit(page);
    Identy->setObjectName(u"Identy"_s);
    Identy->setAccessibleName(u"Identity"_s);
    Identy->setMaxLength(IdentyMaximumLength);
    Identy->setGeometry(rect(7, 19, 46, FieldHeight));
    page->findChild<QLabel *>(u"IdentyLabel"_s)->setBuddy(Identy);

    CopCar = new QCheckBox(u"Police car"_s, page);
    CopCar->setObjectName(u"CopCar"_s);
    CopCar->setAccessibleName(u"Police car"_s);
    CopCar->setGeometry(rect(53, 54, 74, 17));

    Classe = new QGroupBox(u"Class"_s, page);
    Classe->setObjectName(u"Classe"_s);
    Classe->setAccessibleName(u"Class"_s);
    Classe->setGeometry(rect(62, 1, 100, 40));
    auto *row = new QHBoxLayout(Classe);
    row->setContentsMargins(m_scale.x(8), 0, m_scale.x(4), m_scale.y(2));
    m_classButtons = new QButtonGroup(Classe);
    const QString classNames[] = {u"A"_s, u"B"_s, u"C"_s};
    for (int i = 0; i < 3; ++i) {
        auto *radio = new QRadioButton(classNames[i], Classe);
        radio->setObjectName(u"Classe"_s + classNames[i]);
        radio->setAccessibleName(classNames[i]);
        row->addWidget(radio);
        // The button's id is the class index, 0 for A, 1 for B and 2 for C. classe() returns this
        // id and setClasse looks the button up by it, so a change of the ids would change what is
        // saved.
        m_classButtons->addButton(radio, i);
    }

    addLabel(page, u"Unique car serial number"_s, 28, 82)->setObjectName(u"SerialNumberLabel"_s);
    SerialNumber = new SpinField(page);
    SerialNumber->setObjectName(u"SerialNumber"_s);
    SerialNumber->setAccessibleName(u"Unique car serial number"_s);
    SerialNumber->setRange(SerialMinimum, SerialMaximum);
    SerialNumber->setValue(SerialMinimum);
    SerialNumber->setGeometry(rect(28, 97, 66, FieldHeight));
    page->findChild<QLabel *>(u"SerialNumberLabel"_s)->setBuddy(SerialNumber);

    HexValue = new QLabel(page);
    HexValue->setObjectName(u"HexValue"_s);
    // No size is given here, as the label is still empty; SerialNumberChange fits it to each new
    // text.
    HexValue->move(m_scale.x(101), m_scale.y(102));

    InUse = new QLabel(page);
    InUse->setObjectName(u"InUse"_s);
    InUse->setAlignment(Qt::AlignCenter);
    QPalette red = InUse->palette();
    red.setColor(QPalette::WindowText, Qt::red);
    InUse->setPalette(red);
    InUse->setGeometry(rect(17, 129, 137, LabelHeight));

    auto *compare = new QGroupBox(u"Compare data"_s, page);
    compare->setObjectName(u"GroupBox1"_s);
    compare->setGeometry(rect(169, 6, 201, 152));
    // A style that draws the caption above the frame rather than on its top line puts the line
    // where the first field was drawn; the fields then move down together, inside the frame.
    const int nudge = std::max(0, compare->contentsRect().top() + 2 - m_scale.y(RatingPlaces[0].top));
    for (int i = 0; i < RatingCount; ++i) {
        const RatingPlace &place = RatingPlaces[i];
        auto *field = new SpinField(compare);
        field->setObjectName(QString(RatingFieldNames[size_t(i)]));
        field->setAccessibleName(QString(place.label));
        field->setRange(RatingMinimum, RatingMaximum);
        field->setValue(RatingMinimum);
        field->setGeometry(rect(91, place.top, 100, FieldHeight).translated(0, nudge));
        // The labels end at one right edge, 6 pixels left of the fields.
        auto *label = new QLabel(QString(place.label), compare);
        label->setObjectName(QString(RatingFieldNames[size_t(i)]) + u"Label"_s);
        label->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
        // The label takes its top and bottom from the field, so its vertically centred text lines
        // up with the field after the nudge too. A QRect made from two points includes both, hence
        // the - 1 at the right edge.
        label->setGeometry(
            QRect(QPoint(m_scale.x(2), field->y()), QPoint(m_scale.x(85) - 1, field->geometry().bottom())));
        label->setBuddy(field);
        m_ratings[size_t(i)] = field;
    }
    // The frame grows as far as the moved fields need.
    const int lastBottom = m_ratings.back()->geometry().bottom();
    // One pixel is kept free above the lower edge. If the last field ends at 150 and the limit is
    // 147, the box grows by 3.
    const int frameBottom = compare->contentsRect().bottom() - 1;
    if (lastBottom > frameBottom)
        compare->resize(compare->width(), compare->height() + lastBottom - frameBottom);
}

// Creates the pages in the order of their tabs and then derives the sizes of the tab widget, the
// central widget and the toolbar strip from what the style needs.
void TMainForm::buildPages(QWidget *central)
{
    PageControl1 = new QTabWidget(central);
    PageControl1->setObjectName(u"PageControl1"_s);

    const QSize pageSize(m_scale.x(374), m_scale.y(166));
    auto addPage = [&](const QString &name, const QString &caption) {
        auto *page = new QWidget(PageControl1);
        page->setObjectName(name);
        page->setMinimumSize(pageSize);
        PageControl1->addTab(page, caption);
        return page;
    };
    // Puts one widget inside the page that fills it and carries the fields. Enabling and disabling
    // is done on this inner widget, so the page that the tab widget manages is left alone.
    auto contentOf = [](QWidget *page) {
        auto *content = new QWidget(page);
        content->setObjectName(page->objectName() + u"Content"_s);
        auto *fill = new QVBoxLayout(page);
        fill->setContentsMargins(0, 0, 0, 0);
        fill->addWidget(content);
        return content;
    };
    // The tables differ in length. Taking them by reference to auto keeps the array type, which
    // the loop needs to know where the table ends.
    auto addFields = [&](QWidget *content, const auto &places) {
        for (const TextPlace &place : places)
            addTextField(content, place.name, place.label, place.left, place.top, place.width);
    };

    QWidget *geral = contentOf(addPage(u"TabSheet1"_s, u"Geral"_s));
    buildGeral(geral);
    QWidget *carData = contentOf(addPage(u"TabSheet2"_s, u"Car Data"_s));
    addFields(carData, CarDataFields);
    QWidget *engine = contentOf(addPage(u"TabSheet5"_s, u"Engine"_s));
    addFields(engine, EngineFields);
    QWidget *history = contentOf(addPage(u"TabSheet3"_s, u"History"_s));
    addFields(history, HistoryFields);

    QWidget *colors = addPage(u"TabSheet4"_s, u"Colors"_s);
    ScrollBox1 = new QScrollArea(colors);
    ScrollBox1->setObjectName(u"ScrollBox1"_s);
    ScrollBox1->setFrameShape(QFrame::NoFrame);
    ScrollBox1->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    ScrollBox1->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    ScrollBox1->setGeometry(m_scale.x(1), 0, m_scale.x(371), m_scale.y(165));
    // The scrolling area stays usable on a disabled page; only its fields are disabled.
    auto *colorFields = new QWidget(ScrollBox1);
    colorFields->setObjectName(u"ScrollBox1Content"_s);
    // The vertical bar is always shown and the horizontal one never, so the content must be
    // narrower by the bar's width or its right edge could not be reached.
    const int scrollBarWidth =
        ScrollBox1->style()->pixelMetric(QStyle::PM_ScrollBarExtent, nullptr, ScrollBox1);
    // The last row starts at 179 and is 21 high; with 4 to spare that makes 204 units, more than
    // the 165 of the visible area, so that row is reached by scrolling.
    colorFields->setFixedSize(ScrollBox1->width() - scrollBarWidth, m_scale.y(179 + FieldHeight + 4));
    addFields(colorFields, ColorFields);
    ScrollBox1->setWidget(colorFields);

    // The order counts: UpdateControls treats entry 0 as the header page and the rest as text
    // pages. For the colours the entry is the content of the scroll area.
    m_pageContents = {geral, carData, engine, history, colorFields};
    for (QWidget *content : m_pageContents)
        content->setEnabled(false);

    // The design size is the lower limit; a style with taller tabs or wider frames gets the room
    // it asks for.
    const QSize wanted = QSize(m_scale.x(382), m_scale.y(194)).expandedTo(PageControl1->minimumSizeHint());
    PageControl1->setGeometry(QRect(QPoint(m_scale.x(2), m_scale.y(32)), wanted));
    // QRect::right() and bottom() name the last pixel inside, hence the + 1. At scale 1 with the
    // design size, the tab widget covers 2 to 383, and 383 + 1 + 2 gives the width of 386.
    central->setFixedSize(std::max(m_scale.x(386), PageControl1->geometry().right() + 1 + m_scale.x(2)),
                          PageControl1->geometry().bottom() + 1 + m_scale.y(1));
    if (auto *strip = central->findChild<QFrame *>(u"ToolbarStrip"_s))
        strip->resize(central->width(), strip->height());
    PageControl1->setCurrentIndex(0);
}

void TMainForm::connectFields()
{
    // Wraps a handler so that it runs inside RunGuarded. The returned lambda takes no argument, so
    // the checked flag that triggered and clicked carry is dropped, and it holds the member
    // pointer by value because it outlives this method.
    auto command = [this](void (TMainForm::*handler)()) {
        return [this, handler] { RunGuarded(this, [this, handler] { (this->*handler)(); }); };
    };
    connect(FileOpenItem, &QAction::triggered, this, command(&TMainForm::FileOpen1));
    connect(BtnOpen, &QToolButton::clicked, this, command(&TMainForm::FileOpen1));
    connect(FileSaveItem, &QAction::triggered, this, command(&TMainForm::FileSave));
    connect(BtnSave, &QToolButton::clicked, this, command(&TMainForm::FileSave));
    connect(FileSaveAsItem, &QAction::triggered, this, command(&TMainForm::FileSaveAs));
    connect(FileCloseItem, &QAction::triggered, this, command(&TMainForm::FileCloseItemClick));
    connect(OpenViv1, &QAction::triggered, this, command(&TMainForm::OpenViv1Click));
    connect(SaveVIV1, &QAction::triggered, this, command(&TMainForm::SaveVIV1Click));
    connect(Closecarviv1, &QAction::triggered, this, command(&TMainForm::Closecarviv1Click));
    connect(SerialNumbers1, &QAction::triggered, this, command(&TMainForm::SerialNumbers1Click));
    connect(SpeedButton2, &QToolButton::clicked, this, command(&TMainForm::SerialNumbers1Click));
    connect(FileExitItem, &QAction::triggered, this, command(&TMainForm::FileExit));
    connect(HelpAboutItem, &QAction::triggered, this, command(&TMainForm::HelpAbout));
    connect(SpeedButton5, &QToolButton::clicked, this, command(&TMainForm::HelpAbout));

    // textChanged also fires when the program sets a text, unlike textEdited. That is why the
    // loaders must call markUnmodified after filling the fields.
    connect(Identy, &QLineEdit::textChanged, this, &TMainForm::IdentyChange);
    connect(CopCar, &QCheckBox::toggled, this, &TMainForm::IdentyChange);
    // Choosing another class toggles two buttons, so the signal goes through ClasseChange, which
    // reports one change.
    connect(m_classButtons, &QButtonGroup::idToggled, this, &TMainForm::ClasseChange);
    for (SpinField *field : m_ratings)
        connect(field, &SpinField::valueChanged, this, &TMainForm::IdentyChange);
    for (QLineEdit *field : m_texts)
        connect(field, &QLineEdit::textChanged, this, &TMainForm::IdentyChange);
    connect(SerialNumber, &SpinField::valueChanged, this, &TMainForm::SerialNumberChange);

    // One validator serves all the fields, so a single connection shows the note for each of them.
    // Setting a validator does not hand over ownership; the form owns it as its parent.
    auto *validator = new CodePageValidator(this);
    connect(validator, &CodePageValidator::refused, this, [this](QChar c) {
        m_hints->showNote(u"Refused: a car record cannot hold the character \"%1\""_s.arg(c));
    });
    Identy->setValidator(validator);
    for (QLineEdit *field : m_texts)
        field->setValidator(validator);
}

// Puts the window into its starting state: no document, the first language selected and that
// language's code as the suffix for the first Save As.
void TMainForm::FormCreate()
{
    m_document = DocumentState();
    ComboLang->setCurrentIndex(0);
    m_saveDialogSuffix = LanguageCode(0);
    m_hints->clear();
}

// Nothing calls this by itself when m_document changes, so whoever opens, closes, saves or marks
// the document must call it afterwards.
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
    m_pageContents[0]->setEnabled(enabled.headerPage);
    for (size_t i = 1; i < m_pageContents.size(); ++i)
        m_pageContents[i]->setEnabled(enabled.textPages);
}

// Shared by the inputs for every kind of value. The controls are refreshed only if fieldChanged
// says that this change calls for it.
void TMainForm::IdentyChange()
{
    if (m_document.fieldChanged())
        UpdateControls();
}

void TMainForm::ClasseChange()
{
    // A new selection unchecks the old one first; report the change once.
    const int now = m_classButtons->checkedId();
    // Going from A to B toggles both buttons. The signal that first sees id 1 stores it and
    // reports the change; the other finds m_classe already at 1 and stops here.
    if (now == m_classe)
        return;
    m_classe = now;
    IdentyChange();
}

// Runs for typed and for loaded numbers alike, so the two labels beside the field follow it in
// either case. The register lookup takes text, so the number goes through FormatSerial first.
void TMainForm::SerialNumberChange()
{
    IdentyChange();
    const int value = SerialNumber->value();
    InUse->setText(FindCarBySerial(1, FormatSerial(value)));
    HexValue->setText(SerialBytesText(value));
    HexValue->adjustSize();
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

// The save commands call this before the getters are read, so that what is written and what is
// shown agree.
void TMainForm::bringSpinFieldsIntoRange()
{
    // A value still being typed outside its range is saved as the field will show it.
    SerialNumber->clampToRange();
    for (SpinField *field : m_ratings)
        field->clampToRange();
}

// Empties the fields through the same setters a load uses, so the change signals fire and the
// document may count as modified. The callers close the document right afterwards, which is why
// the clearing comes first. The kept header goes too, so the next document cannot inherit it.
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
    if (m_document.isArchiveOpen())
        Closecarviv1Click();
    if (m_document.isRecordFileOpen())
        FileCloseItemClick();
    // The close methods return nothing. If the user cancels or a save of the archive fails, the
    // document is still open, and this test is how the command learns of it and stops.
    if (m_document.isOpen())
        return;

    FileDialogRequest request;
    request.filters = RecordFileFilters();
    request.selectedFilter = ComboLang->currentIndex();
    request.defaultSuffix = LanguageCode(0);
    request.fileName = m_openDialogFile;
    const FileDialogResult chosen = Dialogs::current().openFile(this, request);
    if (!chosen.accepted)
        return;
    // Remembered before the read, so the next Open dialog starts from this file even if reading it
    // fails.
    m_openDialogFile = chosen.path;
    // The type chosen in the dialog decides the language, not the file's extension.
    if (LoadRecordFile(chosen.path) && IsLanguageIndex(chosen.filterIndex))
        ComboLang->setCurrentIndex(chosen.filterIndex);
}

// Opens a record file and returns whether it could be read. On failure the user gets a message and
// the document is closed again, so title and controls are refreshed on both paths.
bool TMainForm::LoadRecordFile(const QString &path)
{
    // Open before the read, so the fields it fills count as changes of this file until it is done.
    m_document.openRecordFile(path);
    m_headerAsRead.reset();
    // The qualifier is needed: without it the name would find this member function instead of the
    // core function. The form itself is the record that gets filled.
    const bool read = velocard::LoadRecordFile(path, *this);
    if (read) {
        m_document.markUnmodified();
    } else {
        Dialogs::current().message(this, ReadErrorText);
        m_document.close();
    }
    setWindowTitle(m_document.caption());
    UpdateControls();
    return read;
}

// StoreRecordFile reports failure by an exception, so the next line is reached only after a
// successful write. A failed save leaves the document modified, and FileCloseItemClick relies on
// that.
void TMainForm::FileSave()
{
    bringSpinFieldsIntoRange();
    StoreRecordFile(m_document.fileName(), *this);
    m_document.markUnmodified();
    UpdateControls();
}

// Writes the fields under a name chosen in the dialog. m_document is not touched here, so it keeps
// its file name and its modified state.
void TMainForm::FileSaveAs()
{
    FileDialogRequest request;
    request.filters = RecordFileFilters();
    request.selectedFilter = ComboLang->currentIndex();
    request.defaultSuffix = m_saveDialogSuffix;
    request.directory = QFileInfo(m_document.fileName()).path();
    request.fileName = SaveAsName(m_document.fileName(), ComboLang->currentText());
    // Called while the dialog is still open, each time another type is chosen, so that the
    // suggested name follows the type.
    request.typeChanged = [this](int filterIndex, FileDialogControl &dialog) {
        SaveDialogTypeChange(filterIndex, dialog);
    };
    const FileDialogResult chosen = Dialogs::current().saveFile(this, request);
    if (!chosen.accepted)
        return;

    bringSpinFieldsIntoRange();
    if (IsLanguageIndex(chosen.filterIndex))
        ComboLang->setCurrentIndex(chosen.filterIndex);
    // The selector was set just above, so the name is formed with the language finally chosen. It
    // may differ from the path the dialog returned.
    const QString finalName = SaveAsName(chosen.path, ComboLang->currentText());
    // The dialog confirmed only the name it returned; another existing file is asked about here.
    if (QFileInfo::exists(finalName) && QFileInfo(finalName) != QFileInfo(chosen.path) &&
        !Dialogs::current().askReplace(this, finalName))
        return;
    StoreRecordFile(finalName, *this);
}

// Takes effect at once and is not undone by a cancelled dialog: the selector keeps the new
// language, and m_saveDialogSuffix is used for the next Save As.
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

// Offers to save changes, then empties the window. On Cancel it returns with the document still
// open, so callers must check m_document before they go on.
void TMainForm::FileCloseItemClick()
{
    if (m_document.fileModified()) {
        switch (Dialogs::current().askSaveChanges(this)) {
        case SaveAnswer::Yes:
            FileSave(); // a failed save ends the close here, by its exception
            break;
        case SaveAnswer::No:
            break;
        case SaveAnswer::Cancel:
            return;
        }
    }
    clearFields();
    // The name is read before close() resets the document.
    AddRecent(m_document.fileName());
    m_document.close();
    setWindowTitle(m_document.caption());
    UpdateControls();
}

// Goes through closeEvent, so leaving by the menu asks the same question about changes as closing
// the window does.
void TMainForm::FileExit()
{
    close();
}

void TMainForm::FormClose()
{
    if (m_document.isRecordFileOpen())
        FileCloseItemClick();
    if (m_document.isArchiveOpen())
        Closecarviv1Click();
}

void TMainForm::closeEvent(QCloseEvent *event)
{
    // A failed save leaves FormClose by an exception. It has to end here, so that the test below
    // still runs and finds the document open.
    RunGuarded(this, [this] { FormClose(); });
    // A document the user kept open (Cancel, or a save that failed) keeps the program running.
    if (m_document.isOpen())
        event->ignore();
    else
        event->accept();
}

void TMainForm::HelpAbout()
{
    aboutForm().exec();
}

void TMainForm::OpenViv1Click()
{
    if (m_document.isRecordFileOpen())
        FileCloseItemClick();
    if (m_document.isArchiveOpen())
        Closecarviv1Click();
    if (m_document.isOpen())
        return;

    FileDialogRequest request;
    request.filters = QStringList{u"VIV files (*.viv)"_s};
    request.selectedFilter = 0;
    request.defaultSuffix = u"VIV"_s;
    const FileDialogResult chosen = Dialogs::current().openFile(this, request);
    if (chosen.accepted) {
        // The archive is read in the language the selector shows now, so the user has to choose it
        // before this command.
        LoadArchive(chosen.path);
        return;
    }
    UpdateControls();
}

// Like LoadRecordFile: the document is opened before the read, so that the fields being filled
// count as its changes, which markUnmodified then clears. The selector's language decides which
// record of the archive is read.
bool TMainForm::LoadArchive(const QString &path)
{
    m_document.openArchive(path);
    m_headerAsRead.reset();
    const bool read = LoadViv(path, ComboLang->currentText(), *this);
    if (read) {
        m_document.markUnmodified();
        // Sets the selector's lock for the open archive. SaveVIV1Click passes the selector's
        // language to SaveViv again, and with another language it would look for a different
        // record than the one shown.
        ComboLang->setEnabled(m_document.enabledControls().languageSelector);
    } else {
        Dialogs::current().message(this, ReadErrorText);
        m_document.close();
    }
    setWindowTitle(m_document.caption());
    UpdateControls();
    return read;
}

// A write that SaveViv reports as failed gives a message and leaves the document modified.
// Closecarviv1Click checks just that to learn whether the save worked.
void TMainForm::SaveVIV1Click()
{
    bringSpinFieldsIntoRange();
    if (SaveViv(m_document.vivFileName(), ComboLang->currentText(), *this))
        m_document.markUnmodified();
    else
        Dialogs::current().message(this, WriteErrorText);
    UpdateControls();
}

// The counterpart of FileCloseItemClick for archives, with the same rule for callers: the archive
// is still open after Cancel or a failed save.
void TMainForm::Closecarviv1Click()
{
    if (m_document.vivModified()) {
        switch (Dialogs::current().askSaveChanges(this)) {
        case SaveAnswer::Yes:
            SaveVIV1Click();
            // A save that failed keeps the archive open with its changes.
            if (m_document.vivModified())
                return;
            break;
        case SaveAnswer::No:
            break;
        case SaveAnswer::Cancel:
            return;
        }
    }
    clearFields();
    AddRecent(m_document.vivFileName());
    m_document.close();
    // Must follow close(), since the lock is worked out from the document's state and would
    // otherwise still be that of an open archive.
    ComboLang->setEnabled(m_document.enabledControls().languageSelector);
    setWindowTitle(m_document.caption());
    UpdateControls();
}

void TMainForm::StoreRecentList()
{
    RunGuarded(this, [this] { MRUFileList1->store(); });
}

// A reference to the list's own data, not a copy; it must not be used after the window is gone.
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
    if (m_document.isArchiveOpen())
        Closecarviv1Click();
    if (m_document.isRecordFileOpen())
        FileCloseItemClick();
    if (m_document.isOpen())
        return;
    // The selector keeps its language: an archive is looked up for it, a record file ignores it.
    if (IsArchivePath(path))
        LoadArchive(path);
    else
        LoadRecordFile(path);
}

// Opens a path without a dialog, used for dropped files, and returns whether the file was loaded.
// The language matters for archives only; for a record file the extension decides. False also
// means that the user kept the current document open.
bool TMainForm::OpenFile(const QString &path, std::optional<int> language)
{
    if (m_document.isArchiveOpen())
        Closecarviv1Click();
    if (m_document.isRecordFileOpen())
        FileCloseItemClick();
    if (m_document.isOpen())
        return false;
    if (IsArchivePath(path)) {
        // Must come before LoadArchive, which reads the selector. A missing or invalid language
        // leaves the selector as it is.
        if (language && IsLanguageIndex(*language))
            ComboLang->setCurrentIndex(*language);
        return LoadArchive(path);
    }
    // A record file is read as the type its extension names, as if that type were chosen in Open.
    const int type = LanguageIndex(ExtensionOf(path).mid(1).toLower());
    // An extension such as .ENG is lowered to eng before the lookup. If it names no language, the
    // file is refused without being read; the previous document is closed by then.
    if (!IsLanguageIndex(type)) {
        Dialogs::current().message(this, ReadErrorText);
        return false;
    }
    if (!LoadRecordFile(path))
        return false;
    // Set only after a successful read, so a file that fails does not change the language.
    ComboLang->setCurrentIndex(type);
    return true;
}

void TMainForm::setSerialNumber(int value)
{
    SerialNumber->setValue(value);
}

void TMainForm::setIdenty(const QByteArray &bytes)
{
    Identy->setText(DecodeText(bytes.left(IdentyMaximumLength)));
}

// A negative result of ClampClassIndex stands for no class and leaves all three buttons unchecked;
// clearFields uses this with -1.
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
        // Switched back at once, or the user could check several classes at the same time.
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

// The index is the record's own, as filed by addTextField, not the position on a page.
void TMainForm::setText(int index, const QByteArray &bytes)
{
    m_texts.at(size_t(index))->setText(DecodeText(bytes));
}

// Keeps the header bytes exactly as they were read, so that headerAsRead can hand them back to the
// code that writes the record. Opening or clearing a document drops them.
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

// Gives -1 when no button is checked, the same value that setClasse takes for no class.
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
    return EncodeField(m_texts.at(size_t(index)));
}

// Empty if no header has been handed over since the last load began or the fields were cleared.
std::optional<QByteArray> TMainForm::headerAsRead() const
{
    return m_headerAsRead;
}

} // namespace velocard
