/*
 * Runs a command and turns whatever it throws into one error report. EndCommandOn carries a
 * returned Failure into the same path by throwing its cause, so it must be called inside a command
 * run by RunGuarded.
 */
#include "app/common/ErrorReport.h"

#include "app/common/Dialogs.h"

#include <exception>
#include <new>
#include <stdexcept>

namespace velocard {

using namespace Qt::Literals::StringLiterals;

QString ErrorReportText(const QString &text)
{
    // "Not found" becomes "Not found.", while "Failed!" stays as it is because "!" sorts before
    // ".".
    if (!text.isEmpty() && text.back() > u'.')
        return text + u'.';
    return text;
}

void RunGuarded(QWidget *parent, const std::function<void()> &command)
{
    QString text;
    try {
        command();
        return;
    } catch (const std::bad_alloc &) {
        // Caught ahead of std::exception, its base class, which would otherwise take it and show
        // the library's wording.
        text = u"Out of memory"_s;
    } catch (const std::exception &error) {
        text = QString::fromUtf8(error.what());
    } catch (...) {
        text = u"Unknown error"_s;
    }
    Dialogs::current().errorReport(parent, ErrorReportText(text));
}

void EndCommandOn(const std::optional<Failure> &failure)
{
    if (failure)
        throw std::runtime_error(failure->cause.toStdString());
}

} // namespace velocard
