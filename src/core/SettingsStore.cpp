#include "core/SettingsStore.h"

#include <QDir>
#include <QFileInfo>
#include <QTemporaryFile>
#include <QVariant>
#include <algorithm>

namespace velocard {

using namespace Qt::Literals::StringLiterals;

namespace {

QString matchName(const QStringList &names, const QString &name)
{
    for (const QString &candidate : names) {
        if (candidate.compare(name, Qt::CaseInsensitive) == 0)
            return candidate;
    }
    return QString();
}

// Where the native format is Qt's own settings file, Qt 6.4 writes it through a buffered
// QSaveFile that replaces the file even when the buffer could not be written out: a full disk or
// a file size limit leaves a short settings file behind and no error. So before each write, a
// file as large as the settings file can then become is written beside it; when that fails, the
// store fails too and the file stays as it is.
void CheckRoomFor(const QSettings &settings, const QString &name, const QString &value)
{
#if defined(Q_OS_WIN) || defined(Q_OS_DARWIN)
    Q_UNUSED(settings);
    Q_UNUSED(name);
    Q_UNUSED(value);
#else
    const QFileInfo file(settings.fileName());
    if (!QDir().mkpath(file.absolutePath()))
        return; // the store itself reports a folder it cannot create
    // No character takes more than six bytes in the file, escaped or encoded.
    const qint64 growth = 6 * (qint64(name.size()) + value.size() + settings.group().size()) + 16;
    const qint64 room = file.size() + growth;
    QTemporaryFile probe(file.absoluteFilePath() + u".XXXXXX"_s);
    bool written = probe.open();
    static constexpr qint64 chunk = 64 * 1024;
    const QByteArray zeros(int(std::min(room, chunk)), '\0');
    for (qint64 left = room; written && left > 0; left -= zeros.size())
        written = probe.write(zeros.constData(), std::min(left, qint64(zeros.size()))) > 0;
    written = written && probe.flush() && QFileInfo(probe.fileName()).size() >= room;
    if (!written)
        throw SettingsError(u"Failed to set data for '%1'"_s.arg(name));
#endif
}

QString &UsedFile()
{
    static QString path;
    return path;
}

std::unique_ptr<QSettings> OpenSettings()
{
    if (!UsedFile().isEmpty())
        return std::make_unique<QSettings>(UsedFile(), QSettings::IniFormat);
    return std::make_unique<QSettings>(QSettings::NativeFormat, QSettings::UserScope, u"zurno"_s,
                                       u"Velocard"_s);
}

} // namespace

SettingsStore::SettingsStore(const QString &subkey) : m_owned(OpenSettings()), m_settings(*m_owned)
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
    // The exact name first: it is what this program writes, and it spares a scan of every name.
    if (m_settings.contains(name))
        return name;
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
    if (value.typeId() != QMetaType::QString && value.typeId() != QMetaType::QByteArray)
        throw SettingsError(u"Invalid data type for '%1'"_s.arg(name));
    return value.toString();
}

void SettingsStore::write(const QString &name, const QString &value)
{
    const QString existing = actualName(name);
    const QString key = existing.isEmpty() ? name : existing;
    const QVariant previous = existing.isEmpty() ? QVariant() : m_settings.value(key);
    CheckRoomFor(m_settings, key, value);
    m_settings.setValue(key, value);
    m_settings.sync();
    if (m_settings.status() == QSettings::NoError)
        return;
    // The settings file is cached for the whole process: a value left pending there would be read
    // as stored, and written by the next store that succeeds.
    if (existing.isEmpty())
        m_settings.remove(key);
    else
        m_settings.setValue(key, previous);
    throw SettingsError(u"Failed to set data for '%1'"_s.arg(name));
}

QStringList SettingsStore::names() const
{
    return m_settings.childKeys();
}

void SettingsStore::removeSubkey(const QString &subkey)
{
    const QString existing = matchName(m_settings.childGroups(), subkey);
    if (existing.isEmpty())
        return;
    m_settings.remove(existing);
    m_settings.sync();
    if (m_settings.status() != QSettings::NoError)
        throw SettingsError(u"Failed to delete key '%1'"_s.arg(subkey));
}

void SettingsStore::useFile(const QString &path)
{
    UsedFile() = path;
}

} // namespace velocard
