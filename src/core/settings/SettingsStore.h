#pragma once

#include <QList>
#include <QSettings>
#include <QString>
#include <QStringList>
#include <memory>
#include <stdexcept>
#include <utility>

namespace velocard {

// A value that cannot be read or written, or a store that cannot be opened.
class SettingsError : public std::runtime_error
{
  public:
    explicit SettingsError(const QString &message) : std::runtime_error(message.toStdString()) {}
};

// Values to write: each name with its content.
using SettingsValues = QList<std::pair<QString, QString>>;

// The user's settings under organisation "zurno", application "Velocard", in the native format
// (the registry key Software\zurno\Velocard on Windows, the preferences on macOS, an INI file in
// the configuration folder elsewhere). Value and subkey names match without regard to letter case
// on every platform. Open one inside the handler that needs it; it is released when it goes out
// of scope.
//
// Every change is committed at once and whole: a write that fails reports it and leaves the
// stored values, and the file that holds them, as they were.
class SettingsStore
{
  public:
    // Opens the key, or one of its subkeys, creating it when missing. A store that cannot be
    // read throws here, before anything could be written over it.
    explicit SettingsStore(const QString &subkey = QString());

    bool exists(const QString &name) const;
    // A missing value reads as an empty text; a value that is no string throws.
    QString read(const QString &name) const;
    void write(const QString &name, const QString &value);
    // All of the values or none of them, with one commit.
    void write(const SettingsValues &values);
    // The value names in this key, in the store's order.
    QStringList names() const;
    // Deletes a subkey with all its values.
    void removeSubkey(const QString &subkey);
    // Deletes a subkey with all its values and writes these into it instead, with one commit.
    void replaceSubkey(const QString &subkey, const SettingsValues &values);

    // Keeps the settings in this INI file instead of the user's store, on every platform (tests
    // name a file of their own); an empty path returns to the user's store. Without one, the
    // environment variable VELOCARD_SETTINGS_FILE names such a file for a whole program.
    static void useFile(const QString &path);

    // The file every program of the user locks for one read-change-write of values that belong
    // together (the register): beside the settings file, or in the user's configuration folder
    // where the settings are no file.
    static QString updateLockPath();

  private:
    class Change;

    QString actualName(const QString &name) const;
    void check(const char *what) const;

    // QSettings cannot be moved, and which constructor builds it is decided at run time.
    std::unique_ptr<QSettings> m_owned;
    QSettings &m_settings;
};

} // namespace velocard
