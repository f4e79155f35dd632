#pragma once

// Builds record files and archives byte by byte, independent of the code under test.

#include <QByteArray>
#include <QList>
#include <QtEndian>
#include <array>

namespace fixture {

inline constexpr int HeaderSize = 47;
inline constexpr int TextCount = 40;
inline constexpr int TextAreaStart = HeaderSize + 4 * TextCount;

inline constexpr int IdentyAt = 0;
inline constexpr int ClassAt = 10;
inline constexpr int CopAt = 16;
inline constexpr int SerialAt = 24;
inline constexpr int RatingsAt = 40;

// The header bytes the editor owns; the rest must survive every write as they were read.
inline bool isOwnedHeaderByte(int offset)
{
    return (offset >= 0 && offset <= 3) || offset == ClassAt || offset == CopAt || offset == SerialAt ||
           offset == SerialAt + 1 || (offset >= RatingsAt && offset <= RatingsAt + 3);
}

struct Header
{
    QByteArray identy;
    quint8 classByte = 0xFF;
    quint8 copByte = 0;
    quint16 serial = 1;
    std::array<quint8, 4> ratings{};
    // Fills the bytes that are not owned: a pattern unlike the format's constants, as records in use carry.
    quint8 unownedSeed = 0xA0;

    QByteArray bytes() const
    {
        QByteArray header(HeaderSize, '\0');
        for (int i = 0; i < HeaderSize; ++i)
            header[i] = char(unownedSeed + i);
        for (int i = 0; i < 4; ++i)
            header[IdentyAt + i] = i < identy.size() ? identy.at(i) : '\0';
        header[ClassAt] = char(classByte);
        header[CopAt] = char(copByte);
        header[SerialAt] = char(serial & 0xFF);
        header[SerialAt + 1] = char(serial >> 8);
        for (int i = 0; i < 4; ++i)
            header[RatingsAt + i] = char(ratings[size_t(i)]);
        return header;
    }
};

inline void putLittleEndian32(QByteArray &bytes, qsizetype at, qint32 value)
{
    qToLittleEndian(value, bytes.data() + at);
}

inline void appendBigEndian32(QByteArray &bytes, quint32 value)
{
    char raw[4];
    qToBigEndian(value, raw);
    bytes.append(raw, 4);
}

// A record with its texts laid out in table order (fewer than forty texts: the rest are empty).
inline QByteArray record(const QByteArray &header, QList<QByteArray> texts)
{
    texts.resize(TextCount);
    QByteArray bytes = header;
    bytes.resize(TextAreaStart);
    qint32 offset = TextAreaStart;
    for (int k = 0; k < TextCount; ++k) {
        putLittleEndian32(bytes, HeaderSize + 4 * k, offset);
        bytes += texts.at(k);
        bytes += '\0';
        offset += qint32(texts.at(k).size() + 1);
    }
    return bytes;
}

// A record whose table lists the texts from last to first, with text 2 pointing at text 1's bytes.
inline QByteArray scrambledRecord(const QByteArray &header, QList<QByteArray> texts)
{
    texts.resize(TextCount);
    QByteArray bytes = header;
    bytes.resize(TextAreaStart);
    for (int k = TextCount - 1; k >= 0; --k) {
        if (k == 1)
            continue;
        putLittleEndian32(bytes, HeaderSize + 4 * k, qint32(bytes.size()));
        bytes += texts.at(k);
        bytes += '\0';
    }
    putLittleEndian32(bytes, HeaderSize + 4 * 1, qFromLittleEndian<qint32>(bytes.constData() + HeaderSize));
    return bytes;
}

struct Entry
{
    QByteArray name;
    QByteArray data;
};

struct Archive
{
    QByteArray bytes;
    QList<qint32> offsets; // each entry's data offset, in entry order
};

// Signature, total size, entry count, directory end, then per entry its data offset, size and
// zero-terminated name (all big-endian), then the entries' data in the same order.
inline Archive archive(const QList<Entry> &entries)
{
    qint32 directoryEnd = 16;
    for (const Entry &entry : entries)
        directoryEnd += qint32(8 + entry.name.size() + 1);
    Archive result;
    qint32 offset = directoryEnd;
    for (const Entry &entry : entries) {
        result.offsets.append(offset);
        offset += qint32(entry.data.size());
    }

    QByteArray &bytes = result.bytes;
    bytes = "BIGF";
    appendBigEndian32(bytes, quint32(offset));
    appendBigEndian32(bytes, quint32(entries.size()));
    appendBigEndian32(bytes, quint32(directoryEnd));
    for (qsizetype i = 0; i < entries.size(); ++i) {
        appendBigEndian32(bytes, quint32(result.offsets.at(i)));
        appendBigEndian32(bytes, quint32(entries.at(i).data.size()));
        bytes += entries.at(i).name;
        bytes += '\0';
    }
    for (const Entry &entry : entries)
        bytes += entry.data;
    return result;
}

// bytes with the range at `at` replaced by `patch`.
inline QByteArray patched(QByteArray bytes, qsizetype at, const QByteArray &patch)
{
    bytes.replace(at, patch.size(), patch);
    return bytes;
}

} // namespace fixture
