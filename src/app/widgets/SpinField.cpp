/*
 * Keeps a whole number and the text of a line edit in step. Typing goes through textEdited, which
 * takes the number unclamped and leaves the text alone; setValue, also used for stepping and for
 * leaving the field, clamps and rewrites the text. Both end in updateValue, which emits
 * valueChanged only on a real change.
 */
#include "app/widgets/SpinField.h"

#include <QApplication>
#include <QChar>
#include <QFocusEvent>
#include <QFontMetrics>
#include <QKeyEvent>
#include <QLineEdit>
#include <QLocale>
#include <QSize>
#include <QString>
#include <QStyle>
#include <QStyleOptionSpinBox>
#include <QValidator>
#include <QWidget>
#include <algorithm>

namespace velocard {

namespace {

bool IsAcceptedCharacter(QChar c)
{
    return (c >= u'0' && c <= u'9') || c == u'+' || c == u'-' || c == QLocale().decimalPoint().front();
}

// Text such as "1.5", "-" or nothing at all passes the character test but is no whole number, so
// it gives the fallback.
int ParseWholeNumber(const QString &text, int fallback)
{
    bool ok = false;
    const int value = text.toInt(&ok, 10);
    return ok ? value : fallback;
}

} // namespace

SpinField::SpinField(QWidget *parent) : QAbstractSpinBox(parent)
{
    setButtonSymbols(QAbstractSpinBox::UpDownArrows);
    setCorrectionMode(QAbstractSpinBox::CorrectToNearestValue);
    setKeyboardTracking(true);
    lineEdit()->setText(QString::number(m_value));
    // QLineEdit emits textEdited for the user's edits only, so the setText in setValue does not
    // come back here.
    connect(lineEdit(), &QLineEdit::textEdited, this, &SpinField::textEdited);
}

void SpinField::setRange(int minimum, int maximum)
{
    m_minimum = minimum;
    // A maximum below the minimum is raised to it, since std::clamp needs ordered bounds: 5 and 3
    // become 5 to 5.
    m_maximum = std::max(minimum, maximum);
    setValue(m_value);
}

void SpinField::setValue(int value)
{
    const int clamped = std::clamp(value, m_minimum, m_maximum);
    const QString text = QString::number(clamped);
    // The text is compared apart from the value: "007" already counts as 7, so it is rewritten as
    // "7" without a signal. It changes before the signal, so listeners see both agree.
    if (lineEdit()->text() != text)
        lineEdit()->setText(text);
    updateValue(clamped);
}

void SpinField::clampToRange()
{
    // An empty field counts as the minimum, which is in range, so it stays empty.
    if (m_value < m_minimum || m_value > m_maximum)
        setValue(m_value);
}

void SpinField::updateValue(int value)
{
    if (value == m_value)
        return;
    m_value = value;
    update(); // the buttons' enabled look follows the value
    Q_EMIT valueChanged(m_value);
}

void SpinField::textEdited(const QString &text)
{
    updateValue(ParseWholeNumber(text, m_minimum));
}

void SpinField::stepBy(int steps)
{
    // The wider type keeps the sum from overflowing. If 250 was typed in a range of 0 to 99, a
    // step either way lands on 99.
    const qint64 target = qint64(m_value) + steps;
    setValue(int(std::clamp<qint64>(target, m_minimum, m_maximum)));
    lineEdit()->selectAll();
}

QAbstractSpinBox::StepEnabled SpinField::stepEnabled() const
{
    if (isReadOnly())
        return StepNone;
    // A value typed outside the range steps back into it from either side.
    StepEnabled enabled = StepNone;
    if (m_value != m_maximum)
        enabled |= StepUpEnabled;
    if (m_value != m_minimum)
        enabled |= StepDownEnabled;
    return enabled;
}

// Checks characters, not the number; empty text passes, so the field can be cleared.
QValidator::State SpinField::validate(QString &input, int &) const
{
    // Pasted text is held to the same characters as typed text.
    return std::all_of(input.cbegin(), input.cend(), IsAcceptedCharacter) ? QValidator::Acceptable
                                                                          : QValidator::Invalid;
}

void SpinField::keyPressEvent(QKeyEvent *event)
{
    const QString text = event->text();
    const bool control = (event->modifiers() & (Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier));
    const bool enter = event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter;
    // Accepting the event keeps Return from reaching the dialog. Shortcuts with Ctrl, Alt or Meta
    // and unprintable keys such as Backspace go on to the base class.
    if (enter ||
        (!control && text.size() == 1 && text.front().isPrint() && !IsAcceptedCharacter(text.front()))) {
        QApplication::beep();
        Q_EMIT refused();
        event->accept();
        return;
    }
    QAbstractSpinBox::keyPressEvent(event);
}

void SpinField::focusOutEvent(QFocusEvent *event)
{
    clampToRange();
    QAbstractSpinBox::focusOutEvent(event);
}

QSize SpinField::sizeHint() const
{
    ensurePolished();
    const QFontMetrics metrics(font());
    // Both ends are measured because a minus sign can make the minimum the wider one, as with -10
    // and 99.
    const int width = std::max(metrics.horizontalAdvance(QString::number(m_minimum)),
                               metrics.horizontalAdvance(QString::number(m_maximum)));
    QStyleOptionSpinBox option;
    initStyleOption(&option);
    const QSize content(width + 4, lineEdit()->sizeHint().height());
    return style()->sizeFromContents(QStyle::CT_SpinBox, &option, content, this);
}

QSize SpinField::minimumSizeHint() const
{
    return sizeHint();
}

} // namespace velocard
