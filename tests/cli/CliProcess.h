#pragma once

// Runs the built velocard-cli as a user's shell would.

#include <QByteArray>
#include <QProcess>
#include <QStringList>
#include <QtGlobal>
#include <functional>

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
