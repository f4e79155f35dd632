#include "core/archive/ArchiveReader.h"

#include "core/MemoryImage.h"
#include "core/archive/Archive.h"
#include "core/archive/ByteSearch.h"

#include <algorithm>
#include <cstring>

namespace velocard {

namespace {

constexpr qint64 DirectoryEndPosition = 12;
constexpr qint64 FirstNameIndex = 9; // an occurrence must leave room for the offset before it
constexpr qint64 OffsetBeforeName = 8;
// Most directories fit in the first read; a larger search area goes on in whole chunks.
constexpr qint64 FirstReadSize = 4096;
// A record's header, offset table and usual texts come in one read.
constexpr qint64 RecordWindowSize = 4096;

QByteArray EntryName(QLatin1StringView language)
{
    return "fedata." + QByteArray(language.data(), language.size());
}

// The first occurrence of every needle inside bytes 0 to areaSize - 1, in found (-1 when absent).
// The area is read in chunks that overlap by the longest needle's length minus one, so that an
// occurrence across a chunk boundary is whole in the later chunk. The first chunk must be given.
// Stops once every needle is found.
void FindInArea(const PositionalBytes &bytes, qint64 areaSize, QByteArray chunk,
                const QList<QByteArray> &needles, QList<qint64> &found, qint64 chunkSize)
{
    qsizetype longest = 1;
    for (const QByteArray &needle : needles)
        longest = std::max(longest, needle.size());
    const qint64 overlap = longest - 1;
    found = QList<qint64>(needles.size(), -1);
    qsizetype missing = needles.size();
    bool zeroFree = true;
    for (const QByteArray &needle : needles)
        zeroFree = zeroFree && !needle.contains('\0');

    qint64 chunkStart = 0;
    chunk.truncate(qsizetype(std::min<qint64>(chunk.size(), areaSize)));
    for (;;) {
        for (qsizetype n = 0; n < needles.size(); ++n) {
            if (found[n] >= 0)
                continue;
            const qsizetype at =
                FindBytes(chunk.constData(), chunk.size(), needles[n].constData(), needles[n].size());
            if (at >= 0) {
                found[n] = chunkStart + at;
                --missing;
            }
        }
        const qint64 chunkEnd = chunkStart + chunk.size();
        if (missing == 0 || chunkEnd >= areaSize)
            return;
        // A hole of a sparse file holds only zero bytes, which no needle here contains: no
        // occurrence lies in it or runs into it.
        const qint64 dataAt = zeroFree ? bytes.nextDataAt(chunkEnd) : chunkEnd;
        if (dataAt >= areaSize)
            return;
        if (dataAt > chunkEnd) {
            const qint64 nextEnd = std::min(areaSize, dataAt + chunkSize);
            chunk = QByteArray(qsizetype(nextEnd - dataAt), Qt::Uninitialized);
            if (bytes.readSomeAt(dataAt, chunk.data(), chunk.size()) < chunk.size())
                throw ImageReadError();
            chunkStart = dataAt;
            continue;
        }
        // The tail that may begin an occurrence goes in front of the next chunk.
        const qint64 keep = std::min<qint64>(overlap, chunk.size());
        const qint64 nextEnd = std::min(areaSize, chunkEnd + std::max<qint64>(chunkSize, keep + 1));
        QByteArray next(qsizetype(nextEnd - chunkEnd + keep), Qt::Uninitialized);
        std::memcpy(next.data(), chunk.constData() + chunk.size() - keep, size_t(keep));
        const qint64 got = bytes.readSomeAt(chunkEnd, next.data() + keep, nextEnd - chunkEnd);
        if (got < nextEnd - chunkEnd)
            throw ImageReadError(); // the file shrank under the search
        chunk = std::move(next);
        chunkStart = chunkEnd - keep;
    }
}

// The first bytes and the search area's size; ImageReadError where the image lookup fails.
QByteArray ReadSearchStart(const PositionalBytes &bytes, qint64 chunkSize, qint64 &areaSize)
{
    const qint64 size = bytes.size();
    const qint64 firstSize = std::max<qint64>(DirectoryEndPosition + 4, std::min(FirstReadSize, chunkSize));
    QByteArray first(qsizetype(std::min(size, firstSize)), Qt::Uninitialized);
    first.truncate(qsizetype(bytes.readSomeAt(0, first.data(), first.size())));
    if (first.size() < DirectoryEndPosition + 4)
        throw ImageReadError();
    const qint32 directoryEnd = BigEndianValue(first.constData() + DirectoryEndPosition, 4);
    if (directoryEnd < 0 || directoryEnd > size)
        throw ImageReadError();
    areaSize = directoryEnd == 0 ? size : directoryEnd;
    return first;
}

qint32 OffsetBefore(const PositionalBytes &bytes, qint64 at)
{
    if (at < FirstNameIndex)
        return -1;
    char raw[4];
    if (bytes.readSomeAt(at - OffsetBeforeName, raw, 4) < 4)
        throw ImageReadError();
    return BigEndianValue(raw, 4);
}

} // namespace

qint32 FindRecordOffset(const PositionalBytes &bytes, const QString &language, qint64 chunkSize)
{
    qint64 areaSize = 0;
    QByteArray first = ReadSearchStart(bytes, chunkSize, areaSize);
    QList<qint64> found;
    FindInArea(bytes, areaSize, std::move(first), {"fedata." + language.toLatin1()}, found, chunkSize);
    return OffsetBefore(bytes, found[0]);
}

std::array<qint32, LanguageCount> FindRecordOffsets(const PositionalBytes &bytes, qint64 chunkSize)
{
    qint64 areaSize = 0;
    QByteArray first = ReadSearchStart(bytes, chunkSize, areaSize);
    QList<QByteArray> names;
    for (QLatin1StringView code : LanguageCodes)
        names.append(EntryName(code));
    QList<qint64> found;
    FindInArea(bytes, areaSize, std::move(first), names, found, chunkSize);
    std::array<qint32, LanguageCount> offsets{};
    for (int i = 0; i < LanguageCount; ++i)
        offsets[size_t(i)] = OffsetBefore(bytes, found[i]);
    return offsets;
}

PositionalRecordBytes::PositionalRecordBytes(const PositionalBytes &bytes, qint64 base) : m_bytes(bytes)
{
    fill(base);
}

void PositionalRecordBytes::fill(qint64 position)
{
    m_windowStart = position;
    m_window.resize(qsizetype(std::clamp<qint64>(m_bytes.size() - position, 0, RecordWindowSize)));
    if (position >= 0 && !m_window.isEmpty())
        m_window.truncate(qsizetype(m_bytes.readSomeAt(position, m_window.data(), m_window.size())));
    else
        m_window.clear();
}

void PositionalRecordBytes::read(qint64 position, char *destination, qint64 count)
{
    if (count < 0 || position < 0 || position > m_bytes.size() || count > m_bytes.size() - position)
        throw ImageReadError();
    if (position < m_windowStart || position + count > m_windowStart + m_window.size()) {
        if (count > RecordWindowSize) {
            if (m_bytes.readSomeAt(position, destination, count) < count)
                throw ImageReadError();
            return;
        }
        fill(position);
        if (count > m_window.size())
            throw ImageReadError(); // the file shrank since it was opened
    }
    std::memcpy(destination, m_window.constData() + (position - m_windowStart), size_t(count));
}

QByteArray PositionalRecordBytes::text(qint64 position)
{
    if (position < 0 || position >= m_bytes.size())
        throw ImageReadError();
    if (position < m_windowStart || position >= m_windowStart + m_window.size())
        fill(position);
    QByteArray text;
    qint64 from = position - m_windowStart;
    for (;;) {
        const char *start = m_window.constData() + from;
        const qint64 left = m_window.size() - from;
        if (left <= 0)
            throw ImageReadError();
        if (const void *zero = std::memchr(start, 0, size_t(left))) {
            text.append(start, static_cast<const char *>(zero) - start);
            return text;
        }
        // A long text: keep what is read and go on behind it.
        text.append(start, qsizetype(left));
        const qint64 next = m_windowStart + m_window.size();
        if (next >= m_bytes.size())
            throw ImageReadError();
        fill(next);
        from = 0;
    }
}

} // namespace velocard
