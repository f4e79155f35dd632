#pragma once

// Records and archives laid out by hand, byte by byte, for the editor's tests: what the editor
// reads is built without the codec, and what it writes is compared with bytes patched here.

#include <QByteArray>
#include <QFile>
#include <QList>
#include <QString>
#include <array>

namespace velocard::test {

struct RecordValues
{
    QByteArray identity = "ABCD";
    quint8 classByte = 1;
    quint8 police = 1;
    quint16 serial = 4660;
    std::array<quint8, 4> ratings{5, 6, 7, 8};
    QList<QByteArray> texts; // up to forty; the rest are empty
    // Bytes of the header the editor does not own, as records in real use carry them.
    bool foreignFixedBytes = true;
};

inline void PutLittleEndian(QByteArray &bytes, qsizetype at, quint32 value, int count)
{
    for (int i = 0; i < count; ++i)
        bytes[at + i] = char((value >> (8 * i)) & 0xFF);
}

inline void PutBigEndian(QByteArray &bytes, qsizetype at, quint32 value)
{
    for (int i = 0; i < 4; ++i)
        bytes[at + i] = char((value >> (8 * (3 - i))) & 0xFF);
}

inline QByteArray BigEndian(quint32 value)
{
    QByteArray bytes(4, '\0');
    PutBigEndian(bytes, 0, value);
    return bytes;
}

// The places in the header that the editor owns.
inline constexpr int OwnedHeaderBytes[] = {0, 1, 2, 3, 10, 16, 24, 25, 40, 41, 42, 43};

inline bool IsOwnedHeaderByte(int offset)
{
    for (int owned : OwnedHeaderBytes) {
        if (owned == offset)
            return true;
    }
    return false;
}

// The format's constants in the fixed places, or bytes unlike them when foreign.
inline QByteArray Header(const RecordValues &v)
{
    QByteArray h;
    h += v.identity.left(4).leftJustified(4, '\0');
    h += QByteArray("\x09\x00\x00\x00\x01\x00", 6);
    h += char(v.classByte);
    h += QByteArray("\x00\x03\x00\x00\x00", 5);
    h += char(v.police);
    h += QByteArray("\x00\x00\x00\x00\x00\x80\x00", 7);
    h += char(v.serial & 0xFF);
    h += char(v.serial >> 8);
    h += QByteArray(14, '\0');
    for (quint8 r : v.ratings)
        h += char(r);
    h += QByteArray("\x05\x28\x00", 3);
    if (v.foreignFixedBytes) {
        for (int i = 0; i < 47; ++i) {
            if (!IsOwnedHeaderByte(i))
                h[i] = char(0xB0 + i);
        }
    }
    return h;
}

inline QList<QByteArray> SampleTexts(const QByteArray &tag)
{
    QList<QByteArray> texts;
    for (int k = 1; k <= 40; ++k)
        texts.append(tag + " text " + QByteArray::number(k));
    return texts;
}

// A whole record: header, offset table, the texts in table order.
inline QByteArray Record(const RecordValues &v)
{
    QByteArray r = Header(v);
    r.resize(207, '\0');
    QByteArray area;
    for (int k = 0; k < 40; ++k) {
        PutLittleEndian(r, 47 + 4 * k, quint32(207 + area.size()), 4);
        area += v.texts.value(k);
        area += '\0';
    }
    return r + area;
}

// The header bytes a save writes over an existing header: the owned values, nothing else.
inline void PatchOwned(QByteArray &bytes, qsizetype base, const QByteArray &identity, int classIndex,
                       bool police, int serial, const std::array<int, 4> &ratings)
{
    const QByteArray id = identity.left(4).leftJustified(4, '\0');
    for (int i = 0; i < 4; ++i)
        bytes[base + i] = id[i];
    bytes[base + 10] = char(classIndex < 0 ? 0xFF : classIndex);
    bytes[base + 16] = char(police ? 1 : 0);
    bytes[base + 24] = char(serial & 0xFF);
    bytes[base + 25] = char((serial >> 8) & 0xFF);
    for (int i = 0; i < 4; ++i)
        bytes[base + 40 + i] = char(ratings[size_t(i)] & 0xFF);
}

struct ArchiveEntry
{
    QByteArray name;
    QByteArray data;
};

struct Archive
{
    QByteArray bytes;
    QList<qint32> offsets; // each entry's data offset
};

// Laid out like the game's archives: signature, total size, entry count, directory end, then per
// entry its data offset, size and zero-terminated name (all numbers big-endian), then the data.
inline Archive BuildArchive(const QList<ArchiveEntry> &entries)
{
    qint32 directoryEnd = 16;
    for (const ArchiveEntry &e : entries)
        directoryEnd += 8 + qint32(e.name.size()) + 1;
    Archive a;
    QByteArray directory;
    qint32 at = directoryEnd;
    for (const ArchiveEntry &e : entries) {
        a.offsets.append(at);
        directory += BigEndian(quint32(at));
        directory += BigEndian(quint32(e.data.size()));
        directory += e.name;
        directory += '\0';
        at += qint32(e.data.size());
    }
    a.bytes = "BIGF" + BigEndian(quint32(at)) + BigEndian(quint32(entries.size())) +
              BigEndian(quint32(directoryEnd)) + directory;
    for (const ArchiveEntry &e : entries)
        a.bytes += e.data;
    return a;
}

// Bytes that stand for a car's other files.
inline QByteArray Filler(qsizetype size, quint8 seed)
{
    QByteArray bytes(size, Qt::Uninitialized);
    quint32 x = 2463534242u + seed;
    for (qsizetype i = 0; i < size; ++i) {
        x ^= x << 13;
        x ^= x >> 17;
        x ^= x << 5;
        bytes[i] = char(x >> 24);
    }
    return bytes;
}

// The record of one language in the typical archive: its texts carry the code, its serial differs.
inline RecordValues TypicalRecord(const QByteArray &language)
{
    RecordValues v;
    v.identity = "V" + language.left(3);
    v.serial = quint16(language == "eng" ? 4660 : 100 + language.at(0));
    v.ratings = {quint8(language.at(1) % 20), 3, 4, 9};
    v.classByte = 2;
    v.police = 0;
    v.texts = SampleTexts(language);
    return v;
}

// Other files around the records of several languages, in the order the game keeps them.
inline Archive TypicalArchive(const QList<QByteArray> &languages = {"eng", "ger", "fre", "spa"})
{
    QList<ArchiveEntry> entries;
    entries.append({"car.fce", Filler(2000, 1)});
    for (const QByteArray &language : languages)
        entries.append({"fedata." + language, Record(TypicalRecord(language))});
    entries.append({"carp.txt", QByteArray("gears 6\n")});
    entries.append({"car00.tga", Filler(900, 2)});
    return BuildArchive(entries);
}

inline bool WriteBytes(const QString &path, const QByteArray &bytes)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly | QIODevice::Truncate) && file.write(bytes) == bytes.size();
}

inline QByteArray ReadBytes(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

} // namespace velocard::test
