#pragma once

// Runs the built velocard-cli as a user's shell would.

#include <QByteArray>
#include <QProcess>
#include <QStringList>
#include <QtGlobal>

#include <csignal>
#include <sys/resource.h>

struct CliResult
{
    int exitCode = -1;
    QByteArray out;
    QByteArray err;
};

// fileSizeLimit, when set, caps every file the program writes (RLIMIT_FSIZE); with SIGXFSZ ignored a
// write past it fails with an error instead of killing the program.
inline CliResult runCli(const QStringList &arguments, const QByteArray &input = {}, rlim_t fileSizeLimit = 0)
{
    QProcess process;
    if (fileSizeLimit > 0) {
        process.setChildProcessModifier([fileSizeLimit] {
            const rlimit limit{fileSizeLimit, fileSizeLimit};
            setrlimit(RLIMIT_FSIZE, &limit);
            signal(SIGXFSZ, SIG_IGN);
        });
    }
    process.start(QStringLiteral(VELOCARD_CLI_PATH), arguments);
    CliResult result;
    if (!process.waitForStarted()) {
        qWarning("velocard-cli did not start");
        return result;
    }
    process.write(input);
    process.closeWriteChannel();
    // A crash or a hang shows as exit code -1.
    if (!process.waitForFinished(30000) || process.exitStatus() != QProcess::NormalExit) {
        qWarning("velocard-cli did not finish normally");
        process.kill();
        process.waitForFinished();
        return result;
    }
    result.exitCode = process.exitCode();
    result.out = process.readAllStandardOutput();
    result.err = process.readAllStandardError();
    return result;
}
