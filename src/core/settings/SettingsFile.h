#pragma once

#include <QByteArray>
#include <QMetaType>
#include <QSettings>
#include <QString>

class QIODevice;

namespace velocard {

// A value of the settings file that is no single string (a list, or one of the "@Type(...)"
// forms other programs or hand edits leave): kept as the text it had in the file, so that a
// rewrite gives it back unchanged.
struct UnparsedSetting
{
    QByteArray text;

    friend bool operator==(const UnparsedSetting &, const UnparsedSetting &) = default;
};

// The settings file in the INI layout that Qt's own INI format reads and writes: sections,
// escaped keys, quoted and escaped strings. Strings are written byte for byte as Qt writes them.
//
// Qt's own writer hands its text to a buffered save file that is committed even when the buffer
// could not be written out, so a full disk or a file-size limit leaves a short or empty settings
// file behind and no error. This writer checks every write and the final flush and fails the
// store instead, and Qt then commits nothing.
bool ReadSettingsFile(QIODevice &device, QSettings::SettingsMap &map);
bool WriteSettingsFile(QIODevice &device, const QSettings::SettingsMap &map);

// The format above, registered with QSettings under the extension "conf".
QSettings::Format SettingsFileFormat();

// Whether the file failed to read and has not changed since. QSettings keeps what it read of a
// file for the whole process and writes the file again whenever a value changes, even after a
// read that failed: such a file is never written over.
bool IsUnreadableSettingsFile(const QString &path);

} // namespace velocard

Q_DECLARE_METATYPE(velocard::UnparsedSetting)
