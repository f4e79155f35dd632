// Input: a settings file. Reads it as the settings store does; what was read must be written again
// and read back as the same values, and a file that fails to read must not crash anything.

#include "FuzzCheck.h"

#include "core/settings/SettingsFile.h"

#include <QBuffer>
#include <QByteArray>
#include <QString>
#include <QVariant>

#include <cstddef>
#include <cstdint>

using namespace velocard;

namespace {

QSettings::SettingsMap Read(QByteArray bytes, bool &ok)
{
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::ReadOnly);
    QSettings::SettingsMap map;
    ok = ReadSettingsFile(buffer, map);
    return map;
}

// Lone surrogates cannot be written as UTF-8; Qt's own writer turns them into replacement
// characters too.
bool HasLoneSurrogate(const QString &text)
{
    for (qsizetype i = 0; i < text.size(); ++i) {
        if (text[i].isHighSurrogate() && i + 1 < text.size() && text[i + 1].isLowSurrogate())
            ++i;
        else if (text[i].isSurrogate())
            return true;
    }
    return false;
}

QByteArray Written(const QSettings::SettingsMap &map)
{
    QByteArray bytes;
    QBuffer out(&bytes);
    out.open(QIODevice::WriteOnly);
    VELOCARD_FUZZ_CHECK(WriteSettingsFile(out, map));
    return bytes;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    bool ok = false;
    const QSettings::SettingsMap read =
        Read(QByteArray(reinterpret_cast<const char *>(data), qsizetype(size)), ok);
    if (!ok)
        return 0;
    for (auto it = read.cbegin(); it != read.cend(); ++it) {
        if (HasLoneSurrogate(it.key()) ||
            (it.value().typeId() == QMetaType::QString && HasLoneSurrogate(it.value().toString())))
            return 0;
    }

    // Strings come back as they were; a value that is no string comes back as no string, and its
    // text, once written, stays as it is.
    const QByteArray written = Written(read);
    bool again = false;
    const QSettings::SettingsMap reread = Read(written, again);
    VELOCARD_FUZZ_CHECK(again);
    VELOCARD_FUZZ_CHECK(reread.keys() == read.keys());
    for (auto it = read.cbegin(); it != read.cend(); ++it) {
        const QVariant &before = it.value();
        const QVariant &after = reread.value(it.key());
        VELOCARD_FUZZ_CHECK(before.metaType() == after.metaType());
        if (before.typeId() == QMetaType::QString)
            VELOCARD_FUZZ_CHECK(before.toString() == after.toString());
    }
    VELOCARD_FUZZ_CHECK(Written(reread) == written);
    return 0;
}
