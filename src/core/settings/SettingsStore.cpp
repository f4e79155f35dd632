#include "core/settings/SettingsStore.h"

#include "core/settings/SettingsFile.h"

#include <QFileInfo>
#include <QHash>
#include <QLatin1String>
#include <QMap>
#include <QMetaType>
#include <QStandardPaths>
#include <QVariant>
#include <QtGlobal>
#include <optional>

namespace velocard {

using namespace Qt::Literals::StringLiterals;

namespace {

QString MatchName(const QStringList &names, const QString &name)
{
    for (const QString &candidate : names) {
        if (candidate.compare(name, Qt::CaseInsensitive) == 0)
            return candidate;
    }
    return QString();
}

QString &UsedFile()
{
    static QString path;
    return path;
}

// QSettings reads its file when it is made, with a blocking open: a FIFO in the file's place would
// hang the program there, and a device would be read without end. (A folder fails to open.)
void RefuseUnlessRegular(const QString &path)
{
    const QFileInfo info(path);
    if (info.exists() && !info.isFile() && !info.isDir())
        throw SettingsError(u"The settings in %1 cannot be read"_s.arg(path));
}

std::unique_ptr<QSettings> OpenFile(const QString &path)
{
    RefuseUnlessRegular(path);
    return std::make_unique<QSettings>(path, SettingsFileFormat());
}

// The file named for this program instead of the user's store; empty when there is none.
QString NamedFile()
{
    if (!UsedFile().isEmpty())
        return UsedFile();
    // How a program started by a test, or by a user's script, is given a file of its own.
    return qEnvironmentVariable("VELOCARD_SETTINGS_FILE");
}

std::unique_ptr<QSettings> OpenSettings()
{
    const QString named = NamedFile();
    if (!named.isEmpty())
        return OpenFile(named);
#if defined(Q_OS_WIN) || defined(Q_OS_DARWIN)
    return std::make_unique<QSettings>(QSettings::NativeFormat, QSettings::UserScope, u"zurno"_s,
                                       u"Velocard"_s);
#else
    // The native format here is an INI file, zurno/Velocard.conf in the configuration folder:
    // the same file, written by a writer that never commits a short one.
    RefuseUnlessRegular(QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation) +
                        u"/zurno/Velocard.conf"_s);
    return std::make_unique<QSettings>(SettingsFileFormat(), QSettings::UserScope, u"zurno"_s, u"Velocard"_s);
#endif
}

} // namespace

// Changes to the settings, committed with one sync. QSettings keeps the values of a file for the
// whole process and keeps a change whose sync failed pending for the next one: a failed commit
// puts back every value it touched, so nothing of it is read as stored or written later.
class SettingsStore::Change
{
  public:
    explicit Change(QSettings &settings) : m_settings(settings) {}

    void set(const QString &key, const QString &value)
    {
        remember(key);
        m_settings.setValue(key, value);
    }
    void removeGroup(const QString &group)
    {
        m_settings.beginGroup(group);
        const QStringList keys = m_settings.allKeys();
        m_settings.endGroup();
        for (const QString &key : keys)
            remember(group + u'/' + key);
        m_settings.remove(group);
    }
    bool commit()
    {
        m_settings.sync();
        if (m_settings.status() == QSettings::NoError)
            return true;
        for (auto it = m_before.cbegin(); it != m_before.cend(); ++it) {
            if (it.value())
                m_settings.setValue(it.key(), *it.value());
            else
                m_settings.remove(it.key());
        }
        return false;
    }

  private:
    void remember(const QString &key)
    {
        if (m_before.contains(key))
            return;
        m_before.insert(key, m_settings.contains(key) ? std::optional(m_settings.value(key)) : std::nullopt);
    }

    QSettings &m_settings;
    QMap<QString, std::optional<QVariant>> m_before;
};

SettingsStore::SettingsStore(const QString &subkey) : m_owned(OpenSettings()), m_settings(*m_owned)
{
    check("open");
    // A file read before, by another store of this process, is not read again while unchanged.
    if (m_settings.format() == SettingsFileFormat() && IsUnreadableSettingsFile(m_settings.fileName()))
        throw SettingsError(u"The settings in %1 cannot be read"_s.arg(m_settings.fileName()));
    if (!subkey.isEmpty()) {
        const QString existing = MatchName(m_settings.childGroups(), subkey);
        m_settings.beginGroup(existing.isEmpty() ? subkey : existing);
    }
}

void SettingsStore::check(const char *what) const
{
    switch (m_settings.status()) {
    case QSettings::NoError:
        return;
    case QSettings::AccessError:
        throw SettingsError(
            u"Cannot %1 the settings in %2"_s.arg(QLatin1StringView(what), m_settings.fileName()));
    case QSettings::FormatError:
        throw SettingsError(u"The settings in %1 cannot be read"_s.arg(m_settings.fileName()));
    }
}

QString SettingsStore::actualName(const QString &name) const
{
    // The exact name first: it is what this program writes, and it spares a scan of every name.
    if (m_settings.contains(name))
        return name;
    return MatchName(m_settings.childKeys(), name);
}

bool SettingsStore::exists(const QString &name) const
{
    return !actualName(name).isEmpty();
}

QString SettingsStore::read(const QString &name) const
{
    const QString actual = actualName(name);
    if (actual.isEmpty())
        return QString();
    const QVariant value = m_settings.value(actual);
    if (value.typeId() != QMetaType::QString && value.typeId() != QMetaType::QByteArray)
        throw SettingsError(u"Invalid data type for '%1'"_s.arg(name));
    return value.toString();
}

void SettingsStore::write(const QString &name, const QString &value)
{
    write(SettingsValues{{name, value}});
}

void SettingsStore::write(const SettingsValues &values)
{
    if (values.isEmpty())
        return;
    // Each name is matched once against the names stored, not once per value written.
    QHash<QString, QString> stored;
    const auto keep = [&stored](const QString &name, const QString &actual) {
        const QString folded = name.toCaseFolded();
        if (!stored.contains(folded))
            stored.insert(folded, actual);
    };
    for (const QString &actual : m_settings.childKeys())
        keep(actual, actual);
    Change change(m_settings);
    for (const auto &[name, value] : values) {
        const QString key = m_settings.contains(name) ? name : stored.value(name.toCaseFolded(), name);
        keep(name, key);
        change.set(key, value);
    }
    if (!change.commit())
        throw SettingsError(u"Failed to set data for '%1'"_s.arg(values.first().first));
}

QStringList SettingsStore::names() const
{
    return m_settings.childKeys();
}

void SettingsStore::removeSubkey(const QString &subkey)
{
    const QString existing = MatchName(m_settings.childGroups(), subkey);
    if (existing.isEmpty())
        return;
    Change change(m_settings);
    change.removeGroup(existing);
    if (!change.commit())
        throw SettingsError(u"Failed to delete key '%1'"_s.arg(subkey));
}

void SettingsStore::replaceSubkey(const QString &subkey, const SettingsValues &values)
{
    const QString existing = MatchName(m_settings.childGroups(), subkey);
    Change change(m_settings);
    if (!existing.isEmpty())
        change.removeGroup(existing);
    for (const auto &[name, value] : values)
        change.set(subkey + u'/' + name, value);
    if (change.commit())
        return;
    if (values.isEmpty())
        throw SettingsError(u"Failed to delete key '%1'"_s.arg(subkey));
    throw SettingsError(u"Failed to set data for '%1'"_s.arg(values.first().first));
}

void SettingsStore::useFile(const QString &path)
{
    UsedFile() = path;
}

QString SettingsStore::updateLockPath()
{
    // Not the settings file's own ".lock": QSettings takes that one inside every commit.
    const QString named = NamedFile();
    if (!named.isEmpty())
        return named + u".update-lock"_s;
    const QString folder =
        QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation) + u"/zurno/"_s;
#if defined(Q_OS_WIN) || defined(Q_OS_DARWIN)
    return folder + u"Velocard.update-lock"_s;
#else
    return folder + u"Velocard.conf.update-lock"_s;
#endif
}

} // namespace velocard
