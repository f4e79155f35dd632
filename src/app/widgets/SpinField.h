#pragma once

#include <QAbstractSpinBox>
#include <QFocusEvent>
#include <QKeyEvent>
#include <QSize>
#include <QString>
#include <QValidator>
#include <QWidget>

namespace velocard {

// A whole-number field with up and down buttons. While the user types, its value is the number
// typed, even outside the range; text that is no whole number counts as the minimum and stays as
// typed. Leaving the field, stepping and a value set by the program keep to the range.
class SpinField : public QAbstractSpinBox
{
    Q_OBJECT

  public:
    explicit SpinField(QWidget *parent = nullptr);

    int minimum() const { return m_minimum; }
    int maximum() const { return m_maximum; }
    void setRange(int minimum, int maximum);

    // The number the text shows, unclamped, or the minimum when the text is no whole number.
    int value() const { return m_value; }
    // Brings the value into range, as leaving the field does.
    void clampToRange();

    void stepBy(int steps) override;
    QValidator::State validate(QString &input, int &pos) const override;
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

  public Q_SLOTS:
    void setValue(int value);

  Q_SIGNALS:
    void valueChanged(int value);
    // A typed character was refused, with a beep.
    void refused();

  protected:
    StepEnabled stepEnabled() const override;
    void keyPressEvent(QKeyEvent *event) override;
    void focusOutEvent(QFocusEvent *event) override;

  private:
    void textEdited(const QString &text);
    void updateValue(int value);

    int m_minimum = 0;
    int m_maximum = 99;
    int m_value = 0;
};

} // namespace velocard
