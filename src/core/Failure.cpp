/*
 * Turns a caught exception into the text of a failure, and a failure into one line for display.
 */
#include "core/Failure.h"

#include "core/io/FileError.h"
#include "core/io/MemoryImage.h"
#include "core/settings/Register.h"
#include "core/settings/SettingsStore.h"

#include <QDir>
#include <new>
#include <system_error>

namespace velocard {

using namespace Qt::Literals::StringLiterals;

QString CauseOf(const std::exception_ptr &error)
{
    // Rethrowing lets the catch clauses sort by type, so error must not be null. The first match
    // wins: bad_alloc and system_error have to stand before std::exception, their base.
    try {
        std::rethrow_exception(error);
    } catch (const FileError &e) {
        return e.message();
    } catch (const SettingsError &e) {
        return QString::fromUtf8(e.what());
    } catch (const ImageReadError &e) {
        return QString::fromUtf8(e.what());
    } catch (const RegisterError &e) {
        return QString::fromUtf8(e.what());
    } catch (const std::bad_alloc &) {
        return u"not enough memory"_s;
    } catch (const std::system_error &e) {
        // The code's own message leaves out any context that what() would add.
        return QString::fromLocal8Bit(e.code().message());
    } catch (const std::exception &e) {
        return u"unexpected error: %1"_s.arg(QString::fromLocal8Bit(e.what()));
    } catch (...) {
        return u"unexpected error"_s;
    }
}

QString FailureLine(const Failure &failure)
{
    if (failure.path.isEmpty())
        return failure.cause;
    return QDir::toNativeSeparators(failure.path) + u": "_s + failure.cause;
}

} // namespace velocard
