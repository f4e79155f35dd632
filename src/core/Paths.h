#pragma once

#include <QString>

namespace velocard {

// The extension starts at the last "." after the last folder separator ("/", "\" or a drive's ":").
// A dot in a folder name is never a cut point.
qsizetype ExtensionStart(const QString &path); // -1 when there is no extension
QString StripExtension(const QString &path);
QString ExtensionOf(const QString &path); // dot included; empty when none
// An archive is told by its extension, ".viv" in any letter case.
bool IsArchivePath(const QString &path);
// A record file's name for a language: the path without its extension, ".", the language code.
// Save As proposes it, follows a change of file type with it, and stores under it.
QString SaveAsName(const QString &path, const QString &languageCode);

} // namespace velocard
