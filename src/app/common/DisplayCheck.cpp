#include "app/common/DisplayCheck.h"

#include <QByteArray>
#include <QString>
#include <QtGlobal>
#include <cstdio>
#include <cstdlib>

namespace velocard {

using namespace Qt::Literals::StringLiterals;

namespace {

QtMessageHandler previousHandler = nullptr;
// What the platform plugins said before giving up: the first of it names the cause.
QString platformSays;

QString Reason(const QString &fatal)
{
#if defined(Q_OS_UNIX) && !defined(Q_OS_DARWIN)
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM") && qEnvironmentVariableIsEmpty("DISPLAY") &&
        qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY"))
        return u"neither DISPLAY nor WAYLAND_DISPLAY is set"_s;
#endif
    if (!platformSays.isEmpty())
        return platformSays;
    return fatal.section(u'\n', 0, 0).trimmed();
}

void Handler(QtMsgType type, const QMessageLogContext &context, const QString &message)
{
    const bool platform = context.category && QByteArray(context.category).startsWith("qt.qpa");
    if (type == QtFatalMsg) {
        const QByteArray line = u"velocard: cannot open a display: %1\n"_s.arg(Reason(message)).toLocal8Bit();
        std::fputs(line.constData(), stderr);
        std::fflush(stderr);
        std::_Exit(1);
    }
    if (platform && type >= QtWarningMsg) {
        if (platformSays.isEmpty())
            platformSays = message.section(u'\n', 0, 0).trimmed();
        return;
    }
    if (previousHandler)
        previousHandler(type, context, message);
}

} // namespace

DisplayCheck::DisplayCheck()
{
    previousHandler = qInstallMessageHandler(Handler);
}

DisplayCheck::~DisplayCheck()
{
    qInstallMessageHandler(previousHandler);
    // Once the window system is reached, its warnings are shown again as they come.
    platformSays.clear();
}

} // namespace velocard
