#pragma once

#include <QStringList>

class QTextStream;

namespace velocard {

// The commands over many files: list, check, sync and register. Each takes the whole argument
// list (program name first) and returns the exit status: 0 done and nothing found, 1 some file
// could not be read or written (the rest was done), 2 a usage error, 3 check found problems.
int RunList(const QStringList &arguments, QTextStream &out, QTextStream &err);
int RunCheck(const QStringList &arguments, QTextStream &out, QTextStream &err);
int RunSync(const QStringList &arguments, QTextStream &out, QTextStream &err);
int RunRegister(const QStringList &arguments, QTextStream &out, QTextStream &err);

inline constexpr int CliProblemsFound = 3;

} // namespace velocard
