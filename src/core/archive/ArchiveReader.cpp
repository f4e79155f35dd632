#include "core/archive/ArchiveReader.h"

#include "core/ThreadBuffers.h"
#include "core/archive/Archive.h"
#include "core/archive/ArchiveLayout.h"
#include "core/archive/ByteSearch.h"
#include "core/io/MemoryImage.h"

#include <QByteArray>
#include <QLatin1StringView>
#include <QString>
#include <QtGlobal>
#include <algorithm>
#include <atomic>
#include <cstring>
#include <exception>
#include <limits>
#include <mutex>
#include <system_error>
#include <thread>
#include <vector>

namespace velocard {

namespace {

// Most directories fit in the first read; a larger search area goes on in whole chunks.
constexpr qint64 FirstReadSize = 4096;
// A record's header, offset table and usual texts come in one read.
constexpr qint64 RecordWindowSize = 4096;

// Chunks of a large area are searched by several threads at once, each reading and searching
// its own; smaller areas stay on the caller's thread.
constexpr qint64 ParallelFrom = 8 * 1024 * 1024; // bytes behind the first read
constexpr unsigned MostSearchThreads = 4;

// The first occurrence of every needle inside bytes 0 to areaSize - 1, in found (-1 when absent),
// beginning with the bytes already read (first). Behind them the area is taken in chunks, each
// read with the overlap (the longest needle's length minus one) that an occurrence beginning in
// it may run into; chunks are handed out in order, and a chunk behind every occurrence already
// found is not read. A hole of a sparse file holds only zero bytes, which no needle here
// contains, so no occurrence begins in it: the read of a chunk starts where its data does.
void FindInArea(const PositionalBytes &bytes, qint64 areaSize, const QByteArray &first,
                const QList<QByteArray> &needles, QList<qint64> &found, qint64 chunkSize)
{
    qsizetype longest = 1;
    bool zeroFree = true;
    for (const QByteArray &needle : needles) {
        longest = std::max(longest, needle.size());
        zeroFree = zeroFree && !needle.contains('\0');
    }
    const qint64 overlap = longest - 1;
    found = QList<qint64>(needles.size(), -1);

    // The first read holds whole occurrences only up to where its last overlap begins.
    const qint64 firstSize = std::min<qint64>(first.size(), areaSize);
    const qint64 firstWhole = firstSize >= areaSize ? areaSize : std::max<qint64>(0, firstSize - overlap);
    bool missing = false;
    for (qsizetype n = 0; n < needles.size(); ++n) {
        const qsizetype at =
            FindBytes(first.constData(), qsizetype(firstSize), needles[n].constData(), needles[n].size());
        if (at >= 0 && at < firstWhole)
            found[n] = at;
        missing = missing || found[n] < 0;
    }
    if (!missing || firstWhole >= areaSize)
        return;

    constexpr qint64 none = std::numeric_limits<qint64>::max();
    std::vector<std::atomic<qint64>> best(size_t(needles.size()));
    for (qsizetype n = 0; n < needles.size(); ++n)
        best[size_t(n)] = found[n] >= 0 ? found[n] : none;
    std::atomic<qint64> nextChunk{0};
    std::mutex errorMutex;
    std::exception_ptr error;
    std::atomic<bool> failed{false};

    const auto work = [&] {
        QByteArray buffer;
        try {
            for (;;) {
                const qint64 start = firstWhole + nextChunk++ * chunkSize;
                if (start >= areaSize || failed)
                    return;
                bool useful = false;
                for (const std::atomic<qint64> &b : best)
                    useful = useful || b.load() > start;
                if (!useful)
                    return; // every needle is found in front of this chunk
                const qint64 end = std::min(areaSize, start + chunkSize);
                const qint64 dataAt = zeroFree ? std::max(start, bytes.nextDataAt(start)) : start;
                if (dataAt >= end) {
                    // A long hole: the chunks up to its end are skipped at once.
                    const qint64 resume = (dataAt - firstWhole) / chunkSize;
                    qint64 next = nextChunk.load();
                    while (next < resume && !nextChunk.compare_exchange_weak(next, resume)) {
                    }
                    continue;
                }
                const qint64 readEnd = std::min(areaSize, end + overlap);
                buffer.resize(qsizetype(readEnd - dataAt));
                if (bytes.readSomeAt(dataAt, buffer.data(), buffer.size()) < buffer.size())
                    throw ImageReadError(); // the file shrank under the search
                for (qsizetype n = 0; n < needles.size(); ++n) {
                    std::atomic<qint64> &b = best[size_t(n)];
                    if (b.load() <= dataAt)
                        continue;
                    const qsizetype at = FindBytes(buffer.constData(), buffer.size(), needles[n].constData(),
                                                   needles[n].size());
                    if (at < 0 || dataAt + at >= end)
                        continue; // an occurrence beginning behind the chunk is the next chunk's
                    qint64 seen = b.load();
                    while (dataAt + at < seen && !b.compare_exchange_weak(seen, dataAt + at)) {
                    }
                }
            }
        } catch (...) {
            std::lock_guard lock(errorMutex);
            if (!error)
                error = std::current_exception();
            failed = true;
        }
    };

    const qint64 chunks = (areaSize - firstWhole + chunkSize - 1) / chunkSize;
    const unsigned threads = chunks >= 4 && areaSize - firstWhole >= ParallelFrom
                                 ? std::clamp(std::thread::hardware_concurrency(), 1u, MostSearchThreads)
                                 : 1u;
    std::vector<std::thread> helpers;
    for (unsigned t = 1; t < threads; ++t) {
        // A thread the system cannot start is one fewer; this one searches in any case.
        try {
            helpers.emplace_back(work);
        } catch (const std::system_error &) {
            break;
        }
    }
    work();
    for (std::thread &helper : helpers)
        helper.join();
    if (error)
        std::rethrow_exception(error);
    for (qsizetype n = 0; n < needles.size(); ++n)
        found[n] = best[size_t(n)] == none ? -1 : best[size_t(n)].load();
}

// The first bytes into first, and the search area's size; ImageReadError where the image lookup
// fails.
void ReadSearchStart(const PositionalBytes &bytes, qint64 chunkSize, qint64 &areaSize, QByteArray &first)
{
    const qint64 size = bytes.size();
    const qint64 firstSize = std::max<qint64>(DirectoryEndPosition + 4, std::min(FirstReadSize, chunkSize));
    first.resize(qsizetype(std::min(size, firstSize)));
    first.truncate(qsizetype(bytes.readSomeAt(0, first.data(), first.size())));
    if (first.size() < DirectoryEndPosition + 4)
        throw ImageReadError("the file is too short to hold an archive's directory");
    const qint32 directoryEnd = BigEndianValue(first.constData() + DirectoryEndPosition, 4);
    if (directoryEnd < 0 || directoryEnd > size)
        throw ImageReadError("the directory end lies outside the archive");
    areaSize = directoryEnd == 0 ? std::min(size, FurthestDirectoryEnd) : directoryEnd;
}

// The first bytes of an archive go into a buffer the thread keeps, where it keeps any: a folder's
// thousands of archives are then read without asking the heap each time.
class FirstBytes
{
  public:
    FirstBytes() : m_kept(CurrentThreadBuffers())
    {
        if (m_kept)
            bytes.swap(m_kept->archiveStart);
    }
    ~FirstBytes()
    {
        if (m_kept)
            bytes.swap(m_kept->archiveStart);
    }
    FirstBytes(const FirstBytes &) = delete;
    FirstBytes &operator=(const FirstBytes &) = delete;

    QByteArray bytes;

  private:
    ThreadBuffers *m_kept;
};

qint32 OffsetBefore(const PositionalBytes &bytes, const QByteArray &first, qint64 at)
{
    if (at < FirstNameIndex)
        return -1;
    if (at - OffsetBeforeName + 4 <= first.size())
        return BigEndianValue(first.constData() + at - OffsetBeforeName, 4);
    char raw[4];
    if (bytes.readSomeAt(at - OffsetBeforeName, raw, 4) < 4)
        throw ImageReadError("the file ends inside the record's directory entry");
    return BigEndianValue(raw, 4);
}

} // namespace

qint32 FindRecordOffset(const PositionalBytes &bytes, const QString &language, qint64 chunkSize)
{
    qint64 areaSize = 0;
    FirstBytes start;
    const QByteArray &first = start.bytes;
    ReadSearchStart(bytes, chunkSize, areaSize, start.bytes);
    QList<qint64> found;
    FindInArea(bytes, areaSize, first, {RecordEntryName(language)}, found, chunkSize);
    return OffsetBefore(bytes, first, found[0]);
}

std::array<qint32, LanguageCount> FindRecordOffsets(const PositionalBytes &bytes, qint64 chunkSize)
{
    qint64 areaSize = 0;
    FirstBytes start;
    const QByteArray &first = start.bytes;
    ReadSearchStart(bytes, chunkSize, areaSize, start.bytes);
    static const QList<QByteArray> names = [] {
        QList<QByteArray> list;
        for (QLatin1StringView code : LanguageCodes)
            list.append(RecordEntryName(code));
        return list;
    }();
    QList<qint64> found;
    FindInArea(bytes, areaSize, first, names, found, chunkSize);
    std::array<qint32, LanguageCount> offsets{};
    for (int i = 0; i < LanguageCount; ++i)
        offsets[size_t(i)] = OffsetBefore(bytes, first, found[i]);
    return offsets;
}

PositionalRecordBytes::PositionalRecordBytes(const PositionalBytes &bytes, qint64 base)
    : m_bytes(bytes), m_size(bytes.size())
{
    fill(base);
}

void PositionalRecordBytes::fill(qint64 position)
{
    m_windowStart = position;
    m_window.resize(qsizetype(std::clamp<qint64>(m_size - position, 0, RecordWindowSize)));
    if (position >= 0 && !m_window.isEmpty())
        m_window.truncate(qsizetype(m_bytes.readSomeAt(position, m_window.data(), m_window.size())));
    else
        m_window.clear();
}

void PositionalRecordBytes::read(qint64 position, char *destination, qint64 count)
{
    if (count < 0 || position < 0 || position > m_size || count > m_size - position)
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
    return scanText(position, true);
}

void PositionalRecordBytes::skipText(qint64 position)
{
    scanText(position, false);
}

QByteArray PositionalRecordBytes::scanText(qint64 position, bool keep)
{
    if (position < 0 || position >= m_size)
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
            if (keep)
                text.append(start, static_cast<const char *>(zero) - start);
            return text;
        }
        // A long text: keep what is read and go on behind it.
        if (keep)
            text.append(start, qsizetype(left));
        const qint64 next = m_windowStart + m_window.size();
        if (next >= m_size)
            throw ImageReadError();
        fill(next);
        from = 0;
    }
}

} // namespace velocard
