#pragma once

// Runs the built velocard-cli as a user's shell would.

#include <QByteArray>
#include <QFile>
#include <QProcess>
#include <QStringList>
#include <QtGlobal>
#include <functional>

#ifdef Q_OS_UNIX
#include <grp.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

struct CliResult
{
    int exitCode = -1;
    QByteArray out;
    QByteArray err;
};

// A file-size limit set around the call (tests/fixtures/FileSizeLimit.h) holds for the program too.
// setup, when given, prepares the process before it starts (its folder, environment, output file,
// or a program that starts velocard-cli).
inline CliResult RunCli(const QStringList &arguments, const QByteArray &input = {},
                        const std::function<void(QProcess &)> &setup = {})
{
    QProcess process;
    if (setup)
        setup(process);
    if (process.program().isEmpty()) {
        process.setProgram(QStringLiteral(VELOCARD_CLI_PATH));
        process.setArguments(arguments);
    } else {
        // A program set up to start velocard-cli (as another user, say) gets the arguments after its own.
        process.setArguments(process.arguments() + arguments);
    }
    process.start();
    CliResult result;
    if (!process.waitForStarted()) {
        qWarning("velocard-cli did not start");
        return result;
    }
    process.write(input);
    process.closeWriteChannel();
    // A crash or a hang shows as exit code -1.
    if (!process.waitForFinished(30000) || process.exitStatus() != QProcess::NormalExit) {
        // What it said before it ended, and how it ended, to tell a crash from a hang.
        qWarning("velocard-cli did not finish normally (%s, signal or code %d): %s",
                 process.state() == QProcess::NotRunning ? "ended by a signal" : "still running after 30 s",
                 process.exitCode(), process.readAllStandardError().left(2000).constData());
        process.kill();
        process.waitForFinished();
        return result;
    }
    result.exitCode = process.exitCode();
    result.out = process.readAllStandardOutput();
    result.err = process.readAllStandardError();
    return result;
}

#ifdef Q_OS_UNIX
// Whether a process of that user may run the built velocard-cli: every folder on the way must let it
// in (a checkout below a folder made by mktemp, as a chroot's root is, does not).
inline bool CliReachableAs(uid_t user)
{
    const QByteArray name = QFile::encodeName(QStringLiteral(VELOCARD_CLI_PATH));
    const pid_t child = ::fork();
    if (child == 0) {
        const bool dropped = ::setgroups(0, nullptr) == 0 && ::setgid(user) == 0 && ::setuid(user) == 0;
        ::_exit(dropped && ::access(name.constData(), X_OK) == 0 ? 0 : 1);
    }
    int status = 0;
    return child > 0 && ::waitpid(child, &status, 0) == child && WIFEXITED(status) &&
           WEXITSTATUS(status) == 0;
}
#endif
