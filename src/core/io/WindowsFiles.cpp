/*
 * Gives Windows file code its system names, error texts and file keys. Fail throws the text that
 * Reason makes of an error code, while KeyOfName opens the name SystemName builds and turns a
 * failure into an empty result.
 */
#include "core/io/WindowsFiles.h"

#include "core/io/FileError.h"

#include <QDir>
#include <QFileInfo>

namespace velocard::windowsfiles {

using namespace Qt::Literals::StringLiterals;

std::wstring SystemName(const QString &path)
{
    QString name = QDir::toNativeSeparators(QFileInfo(path).absoluteFilePath());
    constexpr qsizetype OldLimit = MAX_PATH - 12; // room for an 8.3 name, as the system counts
    if (name.size() >= OldLimit && !name.startsWith(u"\\\\?\\"_s)) {
        // The prefix turns off the system's own path parsing, so the name must already be absolute
        // with backslashes. A share's two leading backslashes give way to the UNC form.
        if (name.startsWith(u"\\\\"_s))
            name = u"\\\\?\\UNC\\"_s + name.mid(2);
        else
            name = u"\\\\?\\"_s + name;
    }
    return name.toStdWString();
}

QString Reason(DWORD error)
{
    wchar_t *buffer = nullptr;
    // The system allocates the buffer and stores its address through the cast pointer, so
    // LocalFree must release it. Inserts are ignored because no arguments are passed for them.
    const DWORD size = FormatMessageW(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM |
                                          FORMAT_MESSAGE_IGNORE_INSERTS,
                                      nullptr, error, 0, reinterpret_cast<wchar_t *>(&buffer), 0, nullptr);
    QString text = size ? QString::fromWCharArray(buffer, qsizetype(size)) : QString();
    if (buffer)
        LocalFree(buffer);
    text = text.trimmed();
    if (text.endsWith(u'.'))
        text.chop(1);
    if (text.isEmpty())
        text = u"System error %1"_s.arg(error);
    return text;
}

void Fail(DWORD error)
{
    throw FileError(Reason(error));
}

std::optional<FileKey> KeyOfName(const QString &path)
{
    // Backup semantics let a folder open too, and sharing everything keeps this handle from
    // blocking other programs' opens.
    const Handle handle(CreateFileW(SystemName(path).c_str(), FILE_READ_ATTRIBUTES,
                                    FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                    OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr));
    BY_HANDLE_FILE_INFORMATION info{};
    if (!handle.isValid() || !GetFileInformationByHandle(handle.get(), &info))
        return std::nullopt;
    return FileKey{info.dwVolumeSerialNumber, (quint64(info.nFileIndexHigh) << 32) | info.nFileIndexLow};
}

} // namespace velocard::windowsfiles
