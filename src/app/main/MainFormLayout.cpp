// The main window's layout: its menus, toolbar, pages and status line, built from the tables
// below. Positions are design pixels of the 8-point font, scaled by m_scale.

#include "app/main/Main.h"

#include "app/common/Contrast.h"
#include "app/common/ErrorReport.h"
#include "app/main/StatusHints.h"
#include "app/main/ToolbarPictures.h"
#include "app/widgets/SpinField.h"
#include "core/Language.h"
#include "core/record/CarRecord.h"

#include <QAction>
#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QEvent>
#include <QFrame>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QIcon>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QObject>
#include <QPalette>
#include <QPixmap>
#include <QPoint>
#include <QRadioButton>
#include <QRect>
#include <QScrollArea>
#include <QSize>
#include <QStatusBar>
#include <QString>
#include <QStyle>
#include <QTabWidget>
#include <QToolButton>
#include <QVBoxLayout>
#include <QWidget>
#include <limits>
#include <span>
#include <stdexcept>

namespace velocard {

using namespace Qt::Literals::StringLiterals;

namespace {

using Command = void (TMainForm::*)();

// A command as the menus and buttons run it: inside the error report.
auto Guarded(TMainForm *form, Command command)
{
    return [form, command] { RunGuarded(form, [form, command] { (form->*command)(); }); };
}

constexpr int FieldHeight = 21;
constexpr int LabelHeight = 13;

// A label stands directly above its field.
int LabelTop(int fieldTop)
{
    return fieldTop == 59 ? 43 : fieldTop - 15;
}

struct MenuItemPlace
{
    QAction *TMainForm::*action;
    QLatin1StringView name;
    QLatin1StringView caption; // none: a separator
    QLatin1StringView hint;
    Command command;
    bool enabledAtStart;
    // Exit and About go where the platform keeps them (macOS: the application menu, as "Quit
    // Velocard" and "About Velocard"); nothing else moves for its caption's sake.
    QAction::MenuRole role = QAction::NoRole;
};

constexpr QLatin1StringView NoHint;

struct MenuPlace
{
    QMenu *TMainForm::*menu;
    QLatin1StringView name;
    QLatin1StringView caption;
    std::span<const MenuItemPlace> items;
};

struct ButtonPlace
{
    QToolButton *TMainForm::*button;
    QLatin1StringView name;
    int left;
    QPixmap (*picture)();
    QLatin1StringView hint;
    Command command;
    bool enabledAtStart;
};

enum class FieldKind
{
    Line,  // a single-line text field
    Combo, // a text field with a drop-down list of choices; any text may be typed
};

struct TextPlace
{
    QLatin1StringView name;
    QLatin1StringView label;
    int left;
    int top;
    int width;
    FieldKind kind = FieldKind::Line;
    std::span<const QLatin1StringView> choices = {};
};

const QLatin1StringView TransmissionChoices[] = {"automatic"_L1, "manual"_L1};

// Each page's text fields in their tab order.
const TextPlace CarDataFields[] = {
    {"Manufacturer"_L1, "Manufacturer"_L1, 5, 18, 170},
    {"Model"_L1, "Model"_L1, 189, 18, 181},
    {"CarName"_L1, "Car Name (Menu Name)"_L1, 5, 59, 143},
    {"Price"_L1, "Price"_L1, 162, 59, 80},
    {"Status"_L1, "Status"_L1, 254, 59, 115},
    {"Weight"_L1, "Weight"_L1, 5, 100, 110},
    {"WeightDist"_L1, "Weight Dist F/R"_L1, 131, 100, 110},
    {"LengthEdit"_L1, "Length"_L1, 254, 100, 115},
    {"WidthEdit"_L1, "Width"_L1, 4, 140, 121},
    {"HeightEdit"_L1, "Height"_L1, 137, 140, 121},
};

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
    {"Transmision"_L1, "Type Transmision"_L1, 172, 140, 104, FieldKind::Combo, TransmissionChoices},
    {"Gearbox"_L1, "Gearbox"_L1, 288, 140, 80},
};

const TextPlace HistoryFields[] = {
    {"Hist1"_L1, "History Line 1"_L1, 5, 18, 170},    {"Hist3"_L1, "History Line 3"_L1, 5, 59, 170},
    {"Hist5"_L1, "History Line 5"_L1, 5, 101, 170},   {"Hist7"_L1, "History Line 7"_L1, 5, 140, 170},
    {"Hist2"_L1, "History Line 2"_L1, 187, 18, 181},  {"Hist4"_L1, "History Line 4"_L1, 187, 59, 181},
    {"Hist6"_L1, "History Line 6"_L1, 187, 100, 181}, {"Hist8"_L1, "History Line 8"_L1, 187, 140, 181},
};

// Down the left column, then down the right, as on page "History".
const TextPlace ColorFields[] = {
    {"Color1"_L1, "Color name 1"_L1, 4, 18, 170},    {"Color3"_L1, "Color name 3"_L1, 4, 59, 170},
    {"Color5"_L1, "Color name 5"_L1, 4, 100, 170},   {"Color7"_L1, "Color name 7"_L1, 4, 140, 170},
    {"Color9"_L1, "Color name 9"_L1, 5, 179, 170},   {"Color2"_L1, "Color name 2"_L1, 187, 18, 166},
    {"Color4"_L1, "Color name 4"_L1, 187, 59, 166},  {"Color6"_L1, "Color name 6"_L1, 187, 100, 166},
    {"Color8"_L1, "Color name 8"_L1, 187, 140, 166}, {"Color10"_L1, "Color name 10"_L1, 187, 179, 166},
};

// The pages in their order. Page "Geral" holds the header's values and is built on its own; the
// others hold text fields, and a scrolling page reaches rows below its visible part.
struct PagePlace
{
    QLatin1StringView name;
    QLatin1StringView caption;
    std::span<const TextPlace> fields;
    bool scrolls;
};

const PagePlace Pages[] = {
    {"TabSheet1"_L1, "Geral"_L1, {}, false},
    {"TabSheet2"_L1, "Car Data"_L1, CarDataFields, false},
    {"TabSheet5"_L1, "Engine"_L1, EngineFields, false},
    {"TabSheet3"_L1, "History"_L1, HistoryFields, false},
    {"TabSheet4"_L1, "Colors"_L1, ColorFields, true},
};

struct RatingPlace
{
    QLatin1StringView label;
    int top;
};

const RatingPlace RatingPlaces[RatingCount] = {
    {"Car Acceleration"_L1, 16},
    {"Car Top Speed"_L1, 51},
    {"Car Handling"_L1, 85},
    {"Car Braking"_L1, 120},
};

int TextIndex(QLatin1StringView name)
{
    for (int k = 0; k < TextCount; ++k) {
        if (TextFieldNames[size_t(k)] == name)
            return k;
    }
    throw std::logic_error("unknown text field");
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

QLabel *AddLabel(QWidget *page, const DesignScale &scale, const QString &text, int left, int top)
{
    auto *label = new QLabel(text, page);
    label->adjustSize();
    label->move(scale.point(left, top));
    return label;
}

// Sizes the labels of a page to their texts when the page is first shown: measuring a text
// lays it out, which the first frame need not wait for on the pages it does not show.
class SizeLabelsWhenShown : public QObject
{
  public:
    explicit SizeLabelsWhenShown(QWidget *page) : QObject(page) { page->installEventFilter(this); }
    void add(QLabel *label) { m_labels << label; }

    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() == QEvent::Show) {
            watched->removeEventFilter(this);
            for (QLabel *label : std::as_const(m_labels))
                label->adjustSize();
            deleteLater();
        }
        return false;
    }

  private:
    QList<QLabel *> m_labels;
};

// The field and its label; the line edit is the one the record's text goes through. The label
// is sized by sizing when given, else at once.
QLineEdit *AddTextField(QWidget *page, const DesignScale &scale, const TextPlace &place,
                        SizeLabelsWhenShown *sizing)
{
    auto *caption = new QLabel(QString(place.label), page);
    if (sizing)
        sizing->add(caption);
    else
        caption->adjustSize();
    caption->move(scale.point(place.left, LabelTop(place.top)));
    caption->setObjectName(QString(place.name) + u"Label"_s);
    const QRect geometry = scale.rect(place.left, place.top, place.width, FieldHeight);

    QLineEdit *edit = nullptr;
    switch (place.kind) {
    case FieldKind::Line:
        edit = new QLineEdit(page);
        edit->setObjectName(QString(place.name));
        edit->setGeometry(geometry);
        caption->setBuddy(edit);
        break;
    case FieldKind::Combo: {
        auto *combo = new QComboBox(page);
        combo->setObjectName(QString(place.name));
        combo->setEditable(true);
        combo->setInsertPolicy(QComboBox::NoInsert);
        for (const QLatin1StringView choice : place.choices)
            combo->addItem(QString(choice));
        combo->setCurrentIndex(-1);
        combo->setEditText(QString());
        combo->setAccessibleName(QString(place.label));
        combo->setGeometry(geometry);
        edit = combo->lineEdit();
        caption->setBuddy(combo);
        break;
    }
    }
    edit->setAccessibleName(QString(place.label));
    // Texts of any length: the record puts no limit on them.
    edit->setMaxLength(std::numeric_limits<int>::max());
    return edit;
}

} // namespace

void TMainForm::buildLayout()
{
    buildMenu();
    auto *central = new QWidget(this);
    central->setObjectName(u"ClientArea"_s);
    setCentralWidget(central);
    buildToolbar(central);
    buildPages(central);
    buildStatusLine();
}

void TMainForm::buildMenu()
{
    const MenuItemPlace fileItems[] = {
        {&TMainForm::FileOpenItem, "FileOpenItem"_L1, "&Open..."_L1, "Open an existing file"_L1,
         &TMainForm::FileOpen1, true},
        {&TMainForm::FileSaveItem, "FileSaveItem"_L1, "&Save"_L1, "Save current file"_L1,
         &TMainForm::FileSave, false},
        {&TMainForm::FileSaveAsItem, "FileSaveAsItem"_L1, "Save &As..."_L1,
         "Save current file under a new name"_L1, &TMainForm::FileSaveAs, false},
        {&TMainForm::FileCloseItem, "FileCloseItem"_L1, "&Close"_L1, NoHint, &TMainForm::FileCloseItemClick,
         false},
        {&TMainForm::N3, "N3"_L1, NoHint, NoHint, nullptr, true},
        {&TMainForm::OpenViv1, "OpenViv1"_L1, "Open &VIV"_L1, NoHint, &TMainForm::OpenViv1Click, true},
        {&TMainForm::SaveVIV1, "SaveVIV1"_L1, "Save V&IV"_L1, NoHint, &TMainForm::SaveVIV1Click, false},
        {&TMainForm::Closecarviv1, "Closecarviv1"_L1, "Clo&se VIV"_L1, NoHint, &TMainForm::Closecarviv1Click,
         false},
        {&TMainForm::N1, "N1"_L1, NoHint, NoHint, nullptr, true},
        {&TMainForm::SerialNumbers1, "SerialNumbers1"_L1, "Serial &Numbers"_L1, "Register your serials"_L1,
         &TMainForm::SerialNumbers1Click, true},
        // The recent-file entries go right before this separator.
        {&TMainForm::N2, "N2"_L1, NoHint, NoHint, nullptr, true},
        {&TMainForm::FileExitItem, "FileExitItem"_L1, "E&xit"_L1, "Exit this application"_L1,
         &TMainForm::FileExit, true, QAction::QuitRole},
    };
    const MenuItemPlace helpItems[] = {
        {&TMainForm::HelpAboutItem, "HelpAboutItem"_L1, "&About..."_L1, "Show program information"_L1,
         &TMainForm::HelpAbout, true, QAction::AboutRole},
    };
    const MenuItemPlace toolsItems[] = {
        {&TMainForm::m_checkFolderItem, "CheckFolderItem"_L1, "Check &Folder..."_L1,
         "Check the cars of a folder for serial and identity collisions"_L1, &TMainForm::checkFolderItemClick,
         true},
        {&TMainForm::m_copyHeaderItem, "CopyHeaderItem"_L1, "Copy &Header to All Languages"_L1,
         "Give every language record of this car the header shown"_L1, &TMainForm::copyHeaderItemClick,
         false},
    };
    const MenuPlace menus[] = {
        {&TMainForm::FileMenu, "FileMenu"_L1, "&File"_L1, fileItems},
        {&TMainForm::m_toolsMenu, "ToolsMenu"_L1, "&Tools"_L1, toolsItems},
        {&TMainForm::HelpMenu, "HelpMenu"_L1, "&Help"_L1, helpItems},
    };

    for (const MenuPlace &place : menus) {
        QMenu *menu = menuBar()->addMenu(QString(place.caption));
        menu->setObjectName(QString(place.name));
        this->*place.menu = menu;
        for (const MenuItemPlace &item : place.items) {
            QAction *action =
                item.caption.isEmpty() ? menu->addSeparator() : menu->addAction(QString(item.caption));
            action->setObjectName(QString(item.name));
            if (!item.caption.isEmpty())
                action->setStatusTip(QString(item.hint));
            action->setEnabled(item.enabledAtStart);
            action->setMenuRole(item.role);
            if (item.command)
                connect(action, &QAction::triggered, this, Guarded(this, item.command));
            this->*item.action = action;
        }
    }
}

void TMainForm::buildToolbar(QWidget *central)
{
    auto *strip = new QFrame(central);
    strip->setObjectName(u"ToolbarStrip"_s);
    strip->setFrameShape(QFrame::Panel);
    strip->setFrameShadow(QFrame::Raised);
    strip->setGeometry(0, 0, m_scale.x(386), m_scale.y(29));

    const int barTop = m_scale.y(3);
    const int barHeight = m_scale.y(23);
    Bar(strip, QFrame::Raised, QRect(m_scale.x(5), barTop, 3, barHeight));
    Bar(strip, QFrame::Raised, QRect(m_scale.x(9), barTop, 3, barHeight));
    Bar(strip, QFrame::Sunken, QRect(m_scale.x(69), barTop, 2, barHeight));

    const ButtonPlace buttons[] = {
        {&TMainForm::BtnOpen, "BtnOpen"_L1, 16, OpenFilePicture, "Open an existing file"_L1,
         &TMainForm::FileOpen1, true},
        {&TMainForm::BtnSave, "BtnSave"_L1, 41, SaveFilePicture, "Save current file"_L1, &TMainForm::FileSave,
         false},
        {&TMainForm::SpeedButton2, "SpeedButton2"_L1, 74, CarFrontPicture, "Register your serials"_L1,
         &TMainForm::SerialNumbers1Click, true},
        {&TMainForm::SpeedButton5, "SpeedButton5"_L1, 99, LightBulbPicture, "Show program information"_L1,
         &TMainForm::HelpAbout, true},
    };
    for (const ButtonPlace &place : buttons) {
        auto *b = new QToolButton(strip);
        b->setObjectName(QString(place.name));
        b->setAutoRaise(true);
        b->setFocusPolicy(Qt::NoFocus);
        const QPixmap picture = place.picture();
        b->setIcon(QIcon(picture));
        b->setIconSize(picture.size());
        b->setStatusTip(QString(place.hint));
        b->setAccessibleName(QString(place.hint));
        b->setGeometry(m_scale.rect(place.left, 2, 25, 25));
        b->setEnabled(place.enabledAtStart);
        connect(b, &QToolButton::clicked, this, Guarded(this, place.command));
        this->*place.button = b;
    }

    ComboLang = new QComboBox(strip);
    ComboLang->setObjectName(u"ComboLang"_s);
    for (const QLatin1StringView code : LanguageCodes)
        ComboLang->addItem(QString(code));
    ComboLang->setAccessibleName(u"Language"_s);
    const int comboHeight = std::max(m_scale.y(FieldHeight), ComboLang->sizeHint().height());
    const int comboTop = std::max(0, (strip->height() - comboHeight) / 2);
    ComboLang->setGeometry(m_scale.x(298), comboTop, m_scale.x(82), comboHeight);

    auto *language = new QLabel(u"Language:"_s, strip);
    language->setObjectName(u"Label46"_s);
    language->setBuddy(ComboLang);
    language->adjustSize();
    language->move(m_scale.x(246), comboTop + (comboHeight - language->height()) / 2);
}

void TMainForm::buildGeral(QWidget *page)
{
    auto rect = [this](int l, int t, int w, int h) { return m_scale.rect(l, t, w, h); };

    QLabel *identyLabel = AddLabel(page, m_scale, u"Identity"_s, 7, 4);
    identyLabel->setObjectName(u"IdentyLabel"_s);
    Identy = new QLineEdit(page);
    Identy->setObjectName(u"Identy"_s);
    Identy->setAccessibleName(u"Identity"_s);
    Identy->setMaxLength(IdentyMaximumLength);
    Identy->setGeometry(rect(7, 19, 46, FieldHeight));
    identyLabel->setBuddy(Identy);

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
        m_classButtons->addButton(radio, i);
    }

    // Made after the class, so Tab reaches the fields in their reading order.
    CopCar = new QCheckBox(u"Police car"_s, page);
    CopCar->setObjectName(u"CopCar"_s);
    CopCar->setAccessibleName(u"Police car"_s);
    CopCar->setGeometry(rect(53, 54, 74, 17));

    QLabel *serialLabel = AddLabel(page, m_scale, u"Unique car serial number"_s, 28, 82);
    serialLabel->setObjectName(u"SerialNumberLabel"_s);
    SerialNumber = new SpinField(page);
    SerialNumber->setObjectName(u"SerialNumber"_s);
    SerialNumber->setAccessibleName(u"Unique car serial number"_s);
    SerialNumber->setRange(SerialMinimum, SerialMaximum);
    SerialNumber->setValue(SerialMinimum);
    SerialNumber->setGeometry(rect(28, 97, 66, FieldHeight));
    serialLabel->setBuddy(SerialNumber);

    HexValue = new QLabel(page);
    HexValue->setObjectName(u"HexValue"_s);
    // Its text is the bytes; a screen reader gets them as the description of this name.
    HexValue->setAccessibleName(u"Serial number bytes"_s);
    HexValue->move(m_scale.point(101, 102));

    InUse = new QLabel(page);
    InUse->setObjectName(u"InUse"_s);
    InUse->setAlignment(Qt::AlignCenter);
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
        label->setGeometry(
            QRect(QPoint(m_scale.x(2), field->y()), QPoint(m_scale.x(85) - 1, field->geometry().bottom())));
        label->setBuddy(field);
        m_ratings[size_t(i)] = field;
    }
    // The frame grows as far as the moved fields need.
    const int lastBottom = m_ratings.back()->geometry().bottom();
    const int frameBottom = compare->contentsRect().bottom() - 1;
    if (lastBottom > frameBottom)
        compare->resize(compare->width(), compare->height() + lastBottom - frameBottom);
}

void TMainForm::buildPages(QWidget *central)
{
    PageControl1 = new QTabWidget(central);
    PageControl1->setObjectName(u"PageControl1"_s);

    const QSize pageSize = m_scale.size(374, 166);
    for (size_t p = 0; p < std::size(Pages); ++p) {
        const PagePlace &place = Pages[p];
        auto *page = new QWidget(PageControl1);
        page->setObjectName(QString(place.name));
        page->setMinimumSize(pageSize);
        PageControl1->addTab(page, QString(place.caption));

        // What the page's enabled state applies to: the tab stays selectable, and a scrolling
        // area stays usable on a disabled page.
        QWidget *content = nullptr;
        if (place.scrolls) {
            ScrollBox1 = new QScrollArea(page);
            ScrollBox1->setObjectName(u"ScrollBox1"_s);
            ScrollBox1->setFrameShape(QFrame::NoFrame);
            // No stop of its own for Tab: it has no name and no focus mark; the fields in it have.
            ScrollBox1->setFocusPolicy(Qt::NoFocus);
            ScrollBox1->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
            ScrollBox1->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
            ScrollBox1->setGeometry(m_scale.x(1), 0, m_scale.x(371), m_scale.y(165));
            content = new QWidget(ScrollBox1);
            content->setObjectName(u"ScrollBox1Content"_s);
            const int scrollBarWidth =
                ScrollBox1->style()->pixelMetric(QStyle::PM_ScrollBarExtent, nullptr, ScrollBox1);
            int lowest = 0;
            for (const TextPlace &field : place.fields)
                lowest = std::max(lowest, field.top);
            content->setFixedSize(ScrollBox1->width() - scrollBarWidth, m_scale.y(lowest + FieldHeight + 4));
        } else {
            content = new QWidget(page);
            content->setObjectName(page->objectName() + u"Content"_s);
            auto *fill = new QVBoxLayout(page);
            fill->setContentsMargins(0, 0, 0, 0);
            fill->addWidget(content);
        }

        if (p == 0)
            buildGeral(content);
        if (place.scrolls)
            ScrollBox1->setWidget(content);
        content->setEnabled(false);
        m_pageContents[p] = content;
    }

    const QSize wanted = m_scale.size(382, 194).expandedTo(PageControl1->minimumSizeHint());
    PageControl1->setGeometry(QRect(m_scale.point(2, 32), wanted));
    central->setFixedSize(std::max(m_scale.x(386), PageControl1->geometry().right() + 1 + m_scale.x(2)),
                          PageControl1->geometry().bottom() + 1 + m_scale.y(1));
    if (auto *strip = central->findChild<QFrame *>(u"ToolbarStrip"_s))
        strip->resize(central->width(), strip->height());
    PageControl1->setCurrentIndex(0);
}

void TMainForm::buildTextFields()
{
    for (size_t p = 0; p < std::size(Pages); ++p) {
        if (Pages[p].fields.empty())
            continue;
        QWidget *page = PageControl1->widget(int(p));
        QWidget *content = m_pageContents[p];
        // Made on a page that is already shown, the fields are shown and sized at once.
        const bool shown = content->isVisible();
        SizeLabelsWhenShown *sizing = shown ? nullptr : new SizeLabelsWhenShown(page);
        for (const TextPlace &field : Pages[p].fields) {
            QLineEdit *edit = AddTextField(content, m_scale, field, sizing);
            m_texts[size_t(TextIndex(field.name))] = edit;
        }
        if (shown) {
            for (QWidget *child : content->findChildren<QWidget *>(Qt::FindDirectChildrenOnly))
                child->show();
        }
    }
}

void TMainForm::buildStatusLine()
{
    StatusLine = new QStatusBar(this);
    StatusLine->setObjectName(u"StatusLine"_s);
    StatusLine->setSizeGripEnabled(false);
    m_statusPanel = new QLabel(StatusLine);
    m_statusPanel->setObjectName(u"StatusLinePanel"_s);
    // A file's name is shown as it is, never taken for markup.
    m_statusPanel->setTextFormat(Qt::PlainText);
    StatusLine->addWidget(m_statusPanel, 1);
    m_hints = new StatusHints(this, m_statusPanel);
    m_hints->watchMenu(FileMenu);
    m_hints->watchMenu(m_toolsMenu);
    m_hints->watchMenu(HelpMenu);
    StatusLine->setFixedHeight(std::max(m_scale.y(18), m_statusPanel->sizeHint().height() + 4));
    setStatusBar(StatusLine);
    applyTextColours();
}

void TMainForm::applyTextColours()
{
    // Against the window colour of the palette in use, light or dark: the in-use warning in a red
    // that reads on it, the hints in black where black reads, else in the palette's text colour.
    // The labels paint on the window's colour; theirs follows the window's only after this runs.
    const QPalette palette = this->palette();
    const QColor window = palette.color(QPalette::Window);
    QPalette red = InUse->palette();
    red.setColor(QPalette::WindowText, ReadableRed(window));
    InUse->setPalette(red);
    QPalette hints = m_statusPanel->palette();
    hints.setColor(QPalette::WindowText,
                   ReadableText(Qt::black, palette.color(QPalette::WindowText), window));
    m_statusPanel->setPalette(hints);
}

} // namespace velocard
