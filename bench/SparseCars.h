#pragma once

// The folders the folder benchmarks read: sparse archives of 1 MiB with seven records each, the
// model file a hole, a hundred archives to a subfolder. Every archive has an identity of its own and,
// as far as sixteen bits go, a serial of its own.

#include "RecordFixtures.h"

#include "core/Language.h"

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QList>
#include <QString>

#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <string>
#include <unistd.h>
#include <vector>

namespace velocard::bench {

using namespace Qt::Literals::StringLiterals;

inline constexpr qint64 MiB = 1024 * 1024;
inline constexpr int FolderSize = 100;

// Archive i's identity, four letters or digits of its own.
inline QByteArray Identity(int i)
{
    static const char digits[] = "0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz";
    QByteArray identity(4, '0');
    for (int k = 3; k >= 0; --k, i /= 62)
        identity[k] = digits[i % 62];
    return identity;
}

// The record of one language of archive i; a folder of more than 65,535 cars shares serials.
inline QByteArray LanguageRecord(int i, int language)
{
    fixtures::HeaderValues v;
    v.identity = Identity(i);
    v.serial = quint16(1 + i % 65535);
    v.foreignSeed = quint8(language);
    QList<QByteArray> texts =
        fixtures::SampleTexts(QByteArray(LanguageCodes[size_t(language)].data(), 3) + " car");
    texts[2] = "Bench car " + QByteArray::number(i);
    return fixtures::Record(fixtures::Header(v), texts);
}

// A car archive of exactly size bytes whose model file is a hole: the directory, a big model, the
// seven records and a texture; the file is sparse where the model lies.
inline bool WriteSparseArchive(const QString &path, int i, qint64 size)
{
    QList<fixtures::Entry> entries;
    entries.append(fixtures::Entry{"body.mesh", QByteArray()});
    for (int l = 0; l < LanguageCount; ++l)
        entries.append(fixtures::Entry{"fedata." + QByteArray(LanguageCodes[size_t(l)].data(), 3),
                                       LanguageRecord(i, l)});
    entries.append(fixtures::Entry{"paint.pic", fixtures::Filler(2048, quint32(i + 1))});
    qint64 rest = 0;
    for (const fixtures::Entry &e : entries)
        rest += e.data.size();
    const qint64 directory = fixtures::BuildArchive(entries).directoryEnd;
    const qint64 model = size - directory - rest;
    // Built with a placeholder model, then moved behind the hole.
    entries[0].data = QByteArray(16, '\0');
    fixtures::Archive a = fixtures::BuildArchive(entries);
    const qint64 shift = model - 16;
    for (int e = 1; e < entries.size(); ++e)
        fixtures::PutBigEndian(a.bytes, a.nameIndexes[e] - 8, quint32(a.dataOffsets[e] + shift));
    fixtures::PutBigEndian(a.bytes, a.nameIndexes[0] - 4, quint32(model));
    fixtures::PutBigEndian(a.bytes, 4, quint32(size));
    const int fd = ::open(QFile::encodeName(path).constData(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (fd < 0)
        return false;
    const qint64 tail = a.bytes.size() - a.dataOffsets[1];
    bool ok = ::ftruncate(fd, off_t(size)) == 0 &&
              ::pwrite(fd, a.bytes.constData(), size_t(directory), 0) == directory &&
              ::pwrite(fd, a.bytes.constData() + a.dataOffsets[1], size_t(tail),
                       off_t(a.dataOffsets[1] + shift)) == tail;
    ok = ::close(fd) == 0 && ok;
    return ok;
}

// A folder of count sparse archives, a hundred to a subfolder; the archives' paths.
inline std::vector<std::string> MakeFolder(const QString &cars, int count)
{
    std::vector<std::string> paths;
    for (int i = 0; i < count; ++i) {
        const QString folder = cars + u"/%1"_s.arg(i / FolderSize, 4, 10, QChar(u'0'));
        const QString path = folder + u"/car%1.viv"_s.arg(i, 6, 10, QChar(u'0'));
        if (i % FolderSize == 0)
            QDir().mkpath(folder);
        if (!QFile::exists(path) && !WriteSparseArchive(path, i, MiB)) {
            std::fprintf(stderr, "cannot write %s\n", qPrintable(path));
            std::exit(2);
        }
        paths.push_back(QFile::encodeName(path).toStdString());
    }
    return paths;
}

} // namespace velocard::bench
