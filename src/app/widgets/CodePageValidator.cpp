/*
 * Accepts input only if EncodeText can encode all of it; otherwise it emits refused with the
 * character at the reported index and returns Invalid.
 */
#include "app/widgets/CodePageValidator.h"

#include "core/CodePage.h"

#include <QObject>
#include <QString>
#include <QtGlobal>

namespace velocard {

CodePageValidator::CodePageValidator(QObject *parent) : QValidator(parent) {}

QValidator::State CodePageValidator::validate(QString &input, int &) const
{
    qsizetype bad = -1;
    if (EncodeText(input, &bad))
        return Acceptable;
    Q_EMIT refused(input.at(bad));
    return Invalid;
}

} // namespace velocard
