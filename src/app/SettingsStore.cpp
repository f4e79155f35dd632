/*
 * Keeps text values in the user's native settings, optionally inside one group, and finds group
 * and key names without regard to case. Each lookup first resolves the name to its stored
 * spelling, so writing "Path" where "path" exists updates that entry instead of adding a second.
 * Failures are thrown as SettingsError. The folder override must be set before a store is
 * constructed, because QSettings::setPath does not affect existing objects.
 */
#include "SettingsStore.h"

#include <QVariant>

namespace velocard {

using namespace Qt::Literals::StringLiterals;

namespace {

// Returns the stored spelling rather than the one asked for; a null string means no match.
QString matchName(const QStringList &names, const QString &name)
{
    for (const QString &candidate : names) {
        if (candidate.compare(name, Qt::CaseInsensitive) == 0)
            return candidate;
    }
    return QString();
}

} // namespace

SettingsStore::SettingsStore(const QString &subkey)
    : m_settings(QSettings::NativeFormat, QSettings::UserScope, u"zurno"_s, u"Velocard"_s)
{
    check("open");
    if (!subkey.isEmpty()) {
        const QString existing = matchName(m_settings.childGroups(), subkey);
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
    return matchName(m_settings.childKeys(), name);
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
    // Text is not coaxed out of other types: a number stored under the name throws instead of
    // being converted.
    if (value.typeId() != QMetaType::QString && value.typeId() != QMetaType::QByteArray)
        throw SettingsError(u"Invalid data type for '%1'"_s.arg(name));
    return value.toString();
}

void SettingsStore::write(const QString &name, const QString &value)
{
    const QString actual = actualName(name);
    m_settings.setValue(actual.isEmpty() ? name : actual, value);
    // setValue alone may only cache the change. Syncing here lets status() report a failed write
    // to this caller.
    m_settings.sync();
    if (m_settings.status() != QSettings::NoError)
        throw SettingsError(u"Failed to set data for '%1'"_s.arg(name));
}

QStringList SettingsStore::names() const
{
    return m_settings.childKeys();
}

void SettingsStore::removeSubkey(const QString &subkey)
{
    const QString existing = matchName(m_settings.childGroups(), subkey);
    // A group that is not there counts as already removed.
    if (existing.isEmpty())
        return;
    m_settings.remove(existing);
    m_settings.sync();
    if (m_settings.status() != QSettings::NoError)
        throw SettingsError(u"Failed to delete key '%1'"_s.arg(subkey));
}

void SettingsStore::useFolder(const QString &folder)
{
    QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, folder);
    QSettings::setPath(QSettings::IniFormat, QSettings::UserScope, folder);
}

} // namespace velocard
