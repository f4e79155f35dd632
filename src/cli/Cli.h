#pragma once

#include <QStringList>

class QIODevice;
class QTextStream;

namespace velocard {

// Runs velocard-cli. arguments are as QCoreApplication::arguments() gives them, program name first.
// Results go to out, messages to err; "-" inputs are read from input (which may be null). Returns
// the exit status: 0 done, 1 a file could not be read or written, 2 a usage error or a refused
// value, 3 check found problems.
int RunCli(const QStringList &arguments, QTextStream &out, QTextStream &err, QIODevice *input);

} // namespace velocard
