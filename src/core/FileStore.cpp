#include "core/FileStore.h"

#include "core/RegularFile.h"

#include <QDir>
#include <QFile>
#include <QSaveFile>

namespace velocard {

using namespace Qt::Literals::StringLiterals;

QByteArray LoadFile(const QString &path)
{
    return RegularFile(path).readAll();
}

void StoreFile(const QString &path, const QByteArray &bytes)
{
    QSaveFile file(path);
    // Unbuffered: a write that fails in a buffer flushed only at commit() goes unnoticed by
    // QSaveFile (Qt 6.4), which would then replace the file with a short one.
    if (!file.open(QIODevice::WriteOnly | QIODevice::Unbuffered))
        throw FileError(u"Cannot create file %1"_s.arg(QDir::toNativeSeparators(path)));
    if (file.write(bytes) != bytes.size()) {
        const QString reason = file.errorString();
        file.cancelWriting();
        throw FileError(reason);
    }
    if (!file.commit())
        throw FileError(file.errorString());
}

} // namespace velocard
