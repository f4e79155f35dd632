#include "core/io/FileStore.h"
#include "core/io/FileStoreLayer.h"
#include "core/io/RegularFile.h"

#include <QFileInfo>
#include <QIODevice>
#include <QSaveFile>

#include <algorithm>

namespace velocard {

using namespace Qt::Literals::StringLiterals;
using namespace storelayer;

namespace {

constexpr qint64 CopyChunk = 1 << 20;

// The output of a store: the file QSaveFile writes beside the target.
class SaveFileOutput final : public Output
{
  public:
    explicit SaveFileOutput(QSaveFile &file) : m_file(file) {}
    void writeAt(qint64 offset, const char *data, qint64 count) override
    {
        if (!m_file.seek(offset) || m_file.write(data, count) != count)
            throw FileError(m_file.errorString());
    }
    void copyFrom(const RegularFile &from, qint64 size) override
    {
        for (qint64 done = 0; done < size;) {
            const QByteArray chunk = from.readAt(done, std::min(CopyChunk, size - done));
            writeAt(done, chunk.constData(), chunk.size());
            done += chunk.size();
        }
    }

  private:
    QSaveFile &m_file;
};

} // namespace

QString storelayer::Target(const QString &path)
{
    const QFileInfo info(path);
    if (!info.isSymLink())
        return path;
    const QString resolved = info.canonicalFilePath();
    return resolved.isEmpty() ? info.symLinkTarget() : resolved;
}

std::unique_ptr<RegularFile> storelayer::OpenLocked(const QString &path, const QString &, bool mayBeNew)
{
    if (mayBeNew && !QFileInfo::exists(path) && !QFileInfo(path).isSymLink())
        return nullptr;
    return std::make_unique<RegularFile>(path);
}

bool storelayer::Replace(const QString &path, const QString &shownPath, const RegularFile *old,
                         const Writer &write)
{
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Unbuffered))
        throw FileError(CannotCreate(shownPath));
    try {
        SaveFileOutput output(file);
        write(output);
    } catch (...) {
        file.cancelWriting();
        throw;
    }
    if (old && old->currentIdentity() != old->identity()) {
        file.cancelWriting();
        throw FileError(ChangedMeanwhile());
    }
    if (!file.commit())
        throw FileError(file.errorString());
    return true;
}

void storelayer::WriteInPlace(const QString &path, const RegularFile &, qint64, const Writer &)
{
    // Replace keeps every file here, so nothing is ever written in place.
    throw FileError(CannotCreate(path));
}

} // namespace velocard
