// The spin field on its own: typing, refusal, clamping, stepping, values set by the program.

#include "app/widgets/SpinField.h"

#include <QApplication>
#include <QFocusEvent>
#include <QLineEdit>
#include <QSignalSpy>
#include <QStyle>
#include <QStyleOptionSpinBox>
#include <QTest>

using namespace velocard;
using namespace Qt::Literals::StringLiterals;

namespace {

// Selects the old text first, so the first accepted key replaces it instead of adding to it. A
// refused first key leaves the selection in place for the next one. Keys go to the field itself,
// as a user's would, so its own key handling is exercised. The cast to char narrows each
// character, so keep the test text to plain ASCII.
void Type(SpinField &field, const QString &text)
{
    field.findChild<QLineEdit *>()->selectAll();
    for (const QChar c : text)
        QTest::keyClick(&field, char(c.unicode()));
}

// Delivers the focus loss directly and synchronously, so the result can be checked on the next
// line and no second widget or active window is needed. sendEvent does not take ownership, hence
// the event on the stack.
void Leave(SpinField &field)
{
    QFocusEvent out(QEvent::FocusOut, Qt::TabFocusReason);
    QApplication::sendEvent(&field, &out);
}

// Flattens the recorded signals into their first argument, in order of emission, so one comparison
// checks the values, their order and their number.
QList<int> Emitted(const QSignalSpy &spy)
{
    QList<int> values;
    for (const QList<QVariant> &call : spy)
        values << call.at(0).toInt();
    return values;
}

} // namespace

// Qt Test runs the private slots as tests. A slot with a matching _data slot runs once per row of
// that table, while the static helpers stay outside the slots section and are not run.
class TestSpinField : public QObject
{
    Q_OBJECT

    // The serial field's range unless a row says otherwise.
    static void addRangeColumns()
    {
        // Call this before adding the test's own columns: rows fill columns in order, so each row
        // starts with minimum, maximum and start. The names must match the QFETCH names in
        // makeField().
        QTest::addColumn<int>("minimum");
        QTest::addColumn<int>("maximum");
        QTest::addColumn<int>("start");
    }
    // Works only inside a test whose table was begun with addRangeColumns(). The range is set
    // before the value because setValue() clamps to it. Tests attach their spies afterwards, so
    // signals from this setup are not counted.
    static std::unique_ptr<SpinField> makeField()
    {
        QFETCH(int, minimum);
        QFETCH(int, maximum);
        QFETCH(int, start);
        auto field = std::make_unique<SpinField>();
        field->setRange(minimum, maximum);
        field->setValue(start);
        field->show();
        return field;
    }

  private Q_SLOTS:
    void typing_data();
    void typing();
    void enterIsRefused();
    void pasteIsHeldToTheSameCharacters();
    void leavingBringsTheValueIntoRange_data();
    void leavingBringsTheValueIntoRange();
    void clampToRangeActsAsLeaving();
    void stepping_data();
    void stepping();
    void buttonsStepInsideTheRange();
    void programSetClamps_data();
    void programSetClamps();
    void settingOverTypedTextShowsTheValue();
};

void TestSpinField::typing_data()
{
    addRangeColumns();
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("value");
    QTest::addColumn<QList<int>>("changes");
    QTest::addColumn<int>("refusals");
    // Each key that changes the value raises its own signal: 4, 46, 466, 4660.
    QTest::newRow("digits") << 1 << 65535 << 1 << u"4660"_s << u"4660"_s << 4660
                            << QList<int>{4, 46, 466, 4660} << 0;
    // Typing is not clamped, since a number may pass through values outside the range on its way
    // to a valid one.
    QTest::newRow("above the range while typing")
        << 1 << 65535 << 1 << u"65536"_s << u"65536"_s << 65536 << QList<int>{6, 65, 655, 6553, 65536} << 0;
    // The lone minus is no number yet and counts as the minimum, so the value goes from 5 to 0 and
    // then to -3.
    QTest::newRow("below the range while typing")
        << 0 << 20 << 5 << u"-3"_s << u"-3"_s << -3 << QList<int>{0, -3} << 0;
    QTest::newRow("no number counts as the minimum, text stays")
        << 1 << 65535 << 77 << u"-"_s << u"-"_s << 1 << QList<int>{1} << 0;
    // The plus alone also reads as the minimum, 0, but that equals the start value, so only the 7
    // is signalled.
    QTest::newRow("plus sign") << 0 << 20 << 0 << u"+7"_s << u"+7"_s << 7 << QList<int>{7} << 0;
    // "1" gives 1, "1." is no whole number and falls back to the minimum 0, and "1.5" is still 0,
    // so no third signal follows.
    QTest::newRow("decimal separator is accepted, no whole number")
        << 0 << 20 << 9 << u"1.5"_s << u"1.5"_s << 0 << QList<int>{1, 0} << 0;
    // The two letters raise one refusal each and leave the digits around them to join up as 12.
    QTest::newRow("letters refused") << 0 << 20 << 0 << u"a1b2"_s << u"12"_s << 12 << QList<int>{1, 12} << 2;
    QTest::newRow("space and symbols refused")
        << 0 << 20 << 0 << u" 3*#"_s << u"3"_s << 3 << QList<int>{3} << 3;
    QTest::newRow("same value raises nothing")
        << 1 << 65535 << 1 << u"1"_s << u"1"_s << 1 << QList<int>{} << 0;
}

void TestSpinField::typing()
{
    auto field = makeField();
    QFETCH(QString, typed);
    QFETCH(QString, text);
    QFETCH(int, value);
    QFETCH(QList<int>, changes);
    QFETCH(int, refusals);
    QSignalSpy changed(field.get(), &SpinField::valueChanged);
    QSignalSpy refused(field.get(), &SpinField::refused);
    Type(*field, typed);
    QCOMPARE(field->text(), text);
    QCOMPARE(field->value(), value);
    QCOMPARE(Emitted(changed), changes);
    QCOMPARE(refused.count(), refusals);
}

void TestSpinField::enterIsRefused()
{
    SpinField field;
    field.setRange(0, 20);
    field.setValue(4);
    QSignalSpy refused(&field, &SpinField::refused);
    QSignalSpy changed(&field, &SpinField::valueChanged);
    // Return and the keypad's Enter are separate key codes, so both are pressed.
    QTest::keyClick(&field, Qt::Key_Return);
    QTest::keyClick(&field, Qt::Key_Enter);
    QCOMPARE(refused.count(), 2);
    QCOMPARE(changed.count(), 0);
    QCOMPARE(field.text(), u"4"_s);
    // Editing keys still work.
    field.findChild<QLineEdit *>()->end(false);
    // With the cursor at the end, this deletes the 4. Empty text then counts as the minimum, 0,
    // and the key is not reported as refused.
    QTest::keyClick(&field, Qt::Key_Backspace);
    QCOMPARE(field.text(), QString());
    QCOMPARE(field.value(), 0);
    QCOMPARE(refused.count(), 2);
}

void TestSpinField::pasteIsHeldToTheSameCharacters()
{
    SpinField field;
    field.setRange(0, 20);
    auto *edit = field.findChild<QLineEdit *>();
    edit->selectAll();
    // Inserting into the line edit bypasses the field's key handling. One bad character rejects
    // the whole insertion: the text stays 0 and does not become 1.
    edit->insert(u"1x"_s);
    QCOMPARE(field.text(), u"0"_s);
    edit->selectAll();
    edit->insert(u"-12"_s);
    QCOMPARE(field.value(), -12);
}

void TestSpinField::leavingBringsTheValueIntoRange_data()
{
    addRangeColumns();
    QTest::addColumn<QString>("typed");
    QTest::addColumn<int>("value");
    QTest::addColumn<QString>("text");
    QTest::newRow("above") << 1 << 65535 << 1 << u"65536"_s << 65535 << u"65535"_s;
    // This number does not fit an int, so it is treated as no number: the value is the minimum,
    // not 20, and the text stays as typed.
    QTest::newRow("far above") << 0 << 20 << 0 << u"99999999999"_s << 0 << u"99999999999"_s;
    QTest::newRow("below") << 1 << 65535 << 9 << u"-1"_s << 1 << u"1"_s;
    QTest::newRow("zero into the serial range") << 1 << 65535 << 9 << u"0"_s << 1 << u"1"_s;
    QTest::newRow("inside stays") << 0 << 20 << 3 << u"17"_s << 17 << u"17"_s;
    QTest::newRow("no number stays as typed") << 1 << 65535 << 9 << u"-"_s << 1 << u"-"_s;
}

void TestSpinField::leavingBringsTheValueIntoRange()
{
    auto field = makeField();
    QFETCH(QString, typed);
    QFETCH(int, value);
    QFETCH(QString, text);
    Type(*field, typed);
    Leave(*field);
    QCOMPARE(field->value(), value);
    QCOMPARE(field->text(), text);
}

void TestSpinField::clampToRangeActsAsLeaving()
{
    SpinField field;
    field.setRange(0, 20);
    Type(field, u"25"_s);
    // Attached after typing, so the signals for 2 and 25 are left out and only the clamp to 20 is
    // recorded. The second clamp finds the value in range and must stay silent.
    QSignalSpy changed(&field, &SpinField::valueChanged);
    field.clampToRange();
    QCOMPARE(field.value(), 20);
    QCOMPARE(field.text(), u"20"_s);
    QCOMPARE(Emitted(changed), QList<int>{20});
    field.clampToRange();
    QCOMPARE(changed.count(), 1);
}

void TestSpinField::stepping_data()
{
    addRangeColumns();
    QTest::addColumn<QString>("typed"); // empty: the start value as set
    // Keys are stored as int to match the column type and cast back in stepping().
    QTest::addColumn<int>("key");
    QTest::addColumn<int>("value");
    QTest::newRow("up") << 0 << 20 << 5 << QString() << int(Qt::Key_Up) << 6;
    QTest::newRow("down") << 0 << 20 << 5 << QString() << int(Qt::Key_Down) << 4;
    QTest::newRow("up at the maximum") << 0 << 20 << 20 << QString() << int(Qt::Key_Up) << 20;
    QTest::newRow("down at the minimum") << 1 << 65535 << 1 << QString() << int(Qt::Key_Down) << 1;
    // A step from outside the range lands on the nearest limit, here 65535 and not 70001.
    QTest::newRow("up from above the range") << 1 << 65535 << 1 << u"70000"_s << int(Qt::Key_Up) << 65535;
    QTest::newRow("down from below the range") << 0 << 20 << 3 << u"-8"_s << int(Qt::Key_Down) << 0;
    // The lone minus counts as the minimum 1, so the step gives 2; the earlier value 9 plays no
    // part.
    QTest::newRow("up from no number") << 1 << 65535 << 9 << u"-"_s << int(Qt::Key_Up) << 2;
}

void TestSpinField::stepping()
{
    auto field = makeField();
    QFETCH(QString, typed);
    QFETCH(int, key);
    QFETCH(int, value);
    if (!typed.isEmpty())
        Type(*field, typed);
    QTest::keyClick(field.get(), Qt::Key(key));
    QCOMPARE(field->value(), value);
    QCOMPARE(field->text(), QString::number(value));
}

void TestSpinField::buttonsStepInsideTheRange()
{
    SpinField field;
    field.setRange(0, 2);
    field.setValue(1);
    field.resize(80, 24);
    field.show();
    QVERIFY(QTest::qWaitForWindowExposed(&field));
    // The option mirrors the field's size, buttons and frame so that the style returns the same
    // button rectangles the field uses. If they differed, the clicks could miss.
    QStyleOptionSpinBox option;
    option.initFrom(&field);
    option.rect = field.rect();
    option.subControls = QStyle::SC_All;
    option.buttonSymbols = field.buttonSymbols();
    option.frame = field.hasFrame();
    auto click = [&](QStyle::SubControl button) {
        const QRect r = field.style()->subControlRect(QStyle::CC_SpinBox, &option, button, &field);
        QTest::mouseClick(&field, Qt::LeftButton, {}, r.center());
    };
    click(QStyle::SC_SpinBoxUp);
    QCOMPARE(field.value(), 2);
    click(QStyle::SC_SpinBoxUp);
    QCOMPARE(field.value(), 2);
    click(QStyle::SC_SpinBoxDown);
    click(QStyle::SC_SpinBoxDown);
    // One click more than needed: from 2 the value goes to 1, 0 and stays at 0.
    click(QStyle::SC_SpinBoxDown);
    QCOMPARE(field.value(), 0);
    QCOMPARE(field.text(), u"0"_s);
}

void TestSpinField::programSetClamps_data()
{
    addRangeColumns();
    QTest::addColumn<int>("set");
    QTest::addColumn<int>("value");
    QTest::addColumn<QList<int>>("changes");
    // 0 is clamped to 1, which is already the value, so no signal is raised.
    QTest::newRow("zero into the serial") << 1 << 65535 << 1 << 0 << 1 << QList<int>{};
    // One signal with the clamped value; 70000 itself is never announced.
    QTest::newRow("above the serial") << 1 << 65535 << 1 << 70000 << 65535 << QList<int>{65535};
    QTest::newRow("rating above") << 0 << 20 << 4 << 255 << 20 << QList<int>{20};
    QTest::newRow("negative rating") << 0 << 20 << 4 << -1 << 0 << QList<int>{0};
    QTest::newRow("inside") << 0 << 20 << 4 << 13 << 13 << QList<int>{13};
    QTest::newRow("the same value") << 0 << 20 << 4 << 4 << 4 << QList<int>{};
}

void TestSpinField::programSetClamps()
{
    auto field = makeField();
    QFETCH(int, set);
    QFETCH(int, value);
    QFETCH(QList<int>, changes);
    QSignalSpy changed(field.get(), &SpinField::valueChanged);
    field->setValue(set);
    QCOMPARE(field->value(), value);
    QCOMPARE(field->text(), QString::number(value));
    QCOMPARE(Emitted(changed), changes);
}

void TestSpinField::settingOverTypedTextShowsTheValue()
{
    // A program set while the text is no number replaces the text even when the value is the same.
    SpinField field;
    field.setRange(1, 65535);
    Type(field, u"-"_s);
    QCOMPARE(field.value(), 1);
    // The value is already 1 here, so a setValue() that returned early on an equal value would
    // leave the minus on screen.
    field.setValue(1);
    QCOMPARE(field.text(), u"1"_s);
}

// Supplies main() with a QApplication, which widgets need. The moc include after it is required
// because the Q_OBJECT class is defined in a source file.
QTEST_MAIN(TestSpinField)
#include "TestSpinField.moc"
