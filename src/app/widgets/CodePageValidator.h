#pragma once

#include <QChar>
#include <QObject>
#include <QString>
#include <QValidator>

namespace velocard {

// Holds a text field to the characters a car record can store (the code page of CodePage.h):
// typed or pasted text with any other character is refused as a whole.
class CodePageValidator : public QValidator
{
    Q_OBJECT

  public:
    explicit CodePageValidator(QObject *parent = nullptr);

    State validate(QString &input, int &pos) const override;

  Q_SIGNALS:
    // The first character of a refused input that the code page cannot hold.
    void refused(QChar character) const;
};

} // namespace velocard
