#pragma once

// Hand-built records and archives, laid out byte by byte without the codec, so the codec is
// checked against the format rather than against itself. Shared by the tests, the bench and the
// fuzz seed generator.

#include <QByteArray>
#include <QList>
#include <algorithm>
#include <array>
#include <iterator>

namespace fixtures {

inline constexpr int HeaderSize = 47;
inline constexpr int TextCount = 40;
inline constexpr int TextAreaStart = 207;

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

struct HeaderValues
{
    QByteArray identity = "AB"; // padded with zero bytes to four
    quint8 classByte = 1;
    quint8 police = 0;
    quint16 serial = 4660;
    std::array<quint8, 4> ratings{10, 11, 12, 13};
};

// The 47 header bytes with the format's constants in the fixed places.
inline QByteArray Header(const HeaderValues &v = {})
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
    return h;
}

// The header with every byte the editor does not own set to a value unlike the constants, as
// records in real use carry.
inline QByteArray HeaderWithForeignFixedBytes(const HeaderValues &v = {})
{
    QByteArray h = Header(v);
    const int owned[] = {0, 1, 2, 3, 10, 16, 24, 25, 40, 41, 42, 43};
    for (int i = 0; i < HeaderSize; ++i) {
        if (std::find(std::begin(owned), std::end(owned), i) == std::end(owned))
            h[i] = char(0xA0 + i);
    }
    return h;
}

// Forty texts that differ from each other and from those of another tag.
inline QList<QByteArray> SampleTexts(const QByteArray &tag)
{
    QList<QByteArray> texts;
    for (int k = 1; k <= TextCount; ++k)
        texts.append(tag + '-' + QByteArray::number(k));
    return texts;
}

// A whole record: header, the offset table, and the texts in table order without gaps.
inline QByteArray Record(const QByteArray &header, const QList<QByteArray> &texts)
{
    QByteArray r = header;
    r.resize(TextAreaStart, '\0');
    QByteArray area;
    for (int k = 0; k < TextCount; ++k) {
        PutLittleEndian(r, HeaderSize + 4 * k, quint32(TextAreaStart + area.size()), 4);
        area += texts.value(k);
        area += '\0';
    }
    return r + area;
}

// A record with an offset table of the caller's choice (counted from the record's start) and
// whatever bytes follow the table.
inline QByteArray RecordWithOffsets(const QByteArray &header, const QList<qint32> &offsets,
                                    const QByteArray &rest)
{
    QByteArray r = header;
    r.resize(TextAreaStart, '\0');
    for (int k = 0; k < TextCount; ++k)
        PutLittleEndian(r, HeaderSize + 4 * k, quint32(offsets.value(k)), 4);
    return r + rest;
}

struct Entry
{
    QByteArray name;
    QByteArray data;
};

struct Archive
{
    QByteArray bytes;
    QList<qint32> dataOffsets; // per entry
    QList<qint32> nameIndexes; // per entry, where its name starts
    qint32 directoryEnd = 0;
};

// The layout of the game's archives: signature, total size, entry count, directory end, then per
// entry its data offset, its size and its zero-terminated name (numbers big-endian), then the data.
inline Archive BuildArchive(const QList<Entry> &entries, const QByteArray &signature = "ARCV")
{
    Archive a;
    qint32 directoryEnd = 16;
    for (const Entry &e : entries)
        directoryEnd += 8 + qint32(e.name.size()) + 1;
    a.directoryEnd = directoryEnd;

    QByteArray directory;
    qint32 dataAt = directoryEnd;
    for (const Entry &e : entries) {
        a.dataOffsets.append(dataAt);
        directory += BigEndian(quint32(dataAt));
        directory += BigEndian(quint32(e.data.size()));
        a.nameIndexes.append(16 + qint32(directory.size()));
        directory += e.name;
        directory += '\0';
        dataAt += qint32(e.data.size());
    }

    a.bytes.reserve(dataAt);
    a.bytes += signature.left(4).leftJustified(4, '\0');
    a.bytes += BigEndian(quint32(dataAt));
    a.bytes += BigEndian(quint32(entries.size()));
    a.bytes += BigEndian(quint32(directoryEnd));
    a.bytes += directory;
    for (const Entry &e : entries)
        a.bytes += e.data;
    return a;
}

// Deterministic bytes standing for the other files of an archive (models, textures, ...).
inline QByteArray Filler(qsizetype size, quint32 seed = 1)
{
    QByteArray bytes(size, Qt::Uninitialized);
    quint32 x = seed ? seed : 1;
    for (qsizetype i = 0; i < size; ++i) {
        x ^= x << 13;
        x ^= x >> 17;
        x ^= x << 5;
        bytes[i] = char(x >> 24);
    }
    return bytes;
}

// A typical car archive: other files around the records of several languages. The record of a
// language carries that language's code in its texts and its serial number.
inline QList<Entry> TypicalEntries(const QList<QByteArray> &languages = {"eng", "ger", "fre", "ita"})
{
    QList<Entry> entries;
    entries.append({"car.fce", Filler(3000, 7)});
    quint16 serial = 100;
    for (const QByteArray &language : languages) {
        HeaderValues v;
        v.identity = "C" + language.left(3);
        v.serial = serial++;
        entries.append({"fedata." + language, Record(HeaderWithForeignFixedBytes(v), SampleTexts(language))});
        if (language == languages.first())
            entries.append({"carp.txt", QByteArray("number of gears\n6\n")});
    }
    entries.append({"car00.tga", Filler(1500, 9)});
    return entries;
}

} // namespace fixtures
