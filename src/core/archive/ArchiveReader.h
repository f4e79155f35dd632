#pragma once

#include "core/Language.h"
#include "core/io/PositionalBytes.h"
#include "core/record/RecordCodec.h"

#include <QByteArray>
#include <QList>
#include <QString>
#include <QtGlobal>
#include <array>

namespace velocard {

// The search area is read in chunks of this size; memory stays the same whatever the archive's.
inline constexpr qint64 SearchChunkSize = 1024 * 1024;

// The archive lookup over bytes read by position: the same answers as ReferenceRecordOffset over
// a memory image of the same bytes, read errors included (ImageReadError), without holding more
// than a chunk of the search area at a time.
qint32 FindRecordOffset(const PositionalBytes &bytes, const QString &language,
                        qint64 chunkSize = SearchChunkSize);

// The lookup's answer for each of the seven languages, in one pass over the search area. A read
// error is the same for every language (it depends only on the directory end), so it throws.
std::array<qint32, LanguageCount> FindRecordOffsets(const PositionalBytes &bytes,
                                                    qint64 chunkSize = SearchChunkSize);

// The bytes of one record read by position: the header and the offset table in one read, each text
// from where its offset points. What ReadRecord reads through it answers as over an image.
class PositionalRecordBytes : public RecordBytes
{
  public:
    PositionalRecordBytes(const PositionalBytes &bytes, qint64 base);
    void read(qint64 position, char *destination, qint64 count) override;
    QByteArray text(qint64 position) override;
    void skipText(qint64 position) override;

  private:
    void fill(qint64 position);
    QByteArray scanText(qint64 position, bool keep);

    const PositionalBytes &m_bytes;
    const qint64 m_size; // the bytes' size is fixed while they are read; asked once, not per value
    QByteArray m_window;
    qint64 m_windowStart = 0;
};

} // namespace velocard
