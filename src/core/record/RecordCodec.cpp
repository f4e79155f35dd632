#include "core/record/RecordCodec.h"

#include "core/io/MemoryImage.h"

#include <QtEndian>
#include <QtGlobal>
#include <array>
#include <cstring>

namespace velocard {

using namespace Qt::Literals::StringLiterals;

namespace {

constexpr int IdentyOffset = 0;
constexpr int IdentySize = 4;
constexpr int ClassOffset = 10;
constexpr int CopOffset = 16;
constexpr int SerialOffset = 24;
constexpr int RatingOffset = 40;
// A read stores the fields held in the header's bytes up to here before it reads the fixed bytes
// behind them, so a record cut short behind them still gives their values.
constexpr int StoredFieldsEnd = RatingOffset + RatingCount;
constexpr quint8 NoClass = 0xFF;

// The bytes the editor owns; everything else in the header is kept as it was.
void PutOwnedFields(char *header, const FieldSource &source)
{
    const QByteArray identy = source.identy().left(IdentySize);
    std::memset(header + IdentyOffset, 0, IdentySize);
    std::memcpy(header + IdentyOffset, identy.constData(), size_t(identy.size()));
    const int classe = source.classe();
    header[ClassOffset] = char(classe < 0 ? NoClass : quint8(classe));
    header[CopOffset] = char(source.copCar() ? 1 : 0);
    const int serial = source.serialNumber();
    header[SerialOffset] = char(serial & 0xFF);
    header[SerialOffset + 1] = char((serial >> 8) & 0xFF);
    for (int i = 0; i < RatingCount; ++i)
        header[RatingOffset + i] = char(source.rating(Rating(i)) & 0xFF);
}

} // namespace

QByteArray DefaultHeader()
{
    static const std::array<quint8, HeaderSize> bytes = {
        0,       0,    0,    0,                                           // identity
        0x09,    0x00, 0x00, 0x00, 0x01, 0x00,                            // fixed
        NoClass,                                                          // class
        0x00,    0x03, 0x00, 0x00, 0x00,                                  // fixed
        0x00,                                                             // police
        0x00,    0x00, 0x00, 0x00, 0x00, 0x80, 0x00,                      // fixed
        0x00,    0x00,                                                    // serial
        0,       0,    0,    0,    0,    0,    0,    0, 0, 0, 0, 0, 0, 0, // fixed
        0,       0,    0,    0,                                           // ratings
        0x05,    0x28, 0x00,                                              // fixed
    };
    return QByteArray(reinterpret_cast<const char *>(bytes.data()), HeaderSize);
}

void WriteLittleEndian(MemoryImage &image, qint64 value, int byteCount)
{
    std::array<char, 8> raw{};
    for (int i = 0; i < byteCount; ++i)
        raw[size_t(i)] = char((quint64(value) >> (8 * i)) & 0xFF);
    image.write(raw.data(), byteCount);
}

QByteArray ReadText(MemoryImage &image, qint64 position)
{
    // Scans in place; the current position is never moved.
    const QByteArray &bytes = image.bytes();
    if (position < 0 || position >= bytes.size())
        throw ImageReadError();
    const char *start = bytes.constData() + position;
    const void *zero = std::memchr(start, 0, size_t(bytes.size() - position));
    if (!zero)
        throw ImageReadError();
    const qint64 length = static_cast<const char *>(zero) - start;
    return QByteArray(start, length);
}

void WriteText(MemoryImage &image, const QByteArray &text)
{
    image.write(text.constData(), text.size());
    image.writeByte(0);
}

namespace {

class ImageBytes : public RecordBytes
{
  public:
    explicit ImageBytes(MemoryImage &image) : m_image(image) {}
    void read(qint64 position, char *destination, qint64 count) override
    {
        m_image.seek(position);
        m_image.read(destination, count);
    }
    QByteArray text(qint64 position) override { return ReadText(m_image, position); }

  private:
    MemoryImage &m_image;
};

qint32 LittleEndianIn(const char *raw, int byteCount, qint32 base)
{
    const quint32 value = byteCount == 4 ? qFromLittleEndian<quint32>(raw) : qFromLittleEndian<quint16>(raw);
    // 2-byte numbers are unsigned; 4-byte ones are two's complement. The sum wraps in 32 bits.
    return qint32(value + quint32(base));
}

qint32 LittleEndianAt(RecordBytes &bytes, qint64 position, int byteCount, qint32 base)
{
    std::array<char, 4> raw{};
    bytes.read(position, raw.data(), byteCount);
    return LittleEndianIn(raw.data(), byteCount, base);
}

int IdentyLengthIn(const char *header)
{
    int length = 0;
    while (length < IdentySize && header[length] != 0)
        ++length;
    return length;
}

int ClasseIn(const char *header)
{
    const quint8 classByte = quint8(header[ClassOffset]);
    // The byte a save writes for "no class" must read back as no class.
    return classByte == NoClass ? -1 : int(classByte);
}

// The values of the header's stored fields but the serial, in the order ReadRecord stores them.
void ReadHeaderValues(const char *header, FieldSink &sink)
{
    sink.setIdenty(QByteArray(header, IdentyLengthIn(header)));
    sink.setClasse(ClasseIn(header));
    sink.setCopCar(header[CopOffset] == 1);
    for (int i = 0; i < RatingCount; ++i)
        sink.setRating(Rating(i), quint8(header[RatingOffset + i]));
}

bool HasByte(RecordBytes &bytes, qint64 position)
{
    char byte = 0;
    try {
        bytes.read(position, &byte, 1);
        return true;
    } catch (const ImageReadError &) {
        return false;
    }
}

// Why text k at position could not be read. Texts are read as their offsets are, so a file cut
// inside the offset table shows first as a text that starts past the end: the table is looked at
// first.
QString TextFault(RecordBytes &bytes, qint64 base, int k, qint64 position)
{
    for (int j = k + 1; j < TextCount; ++j) {
        if (!HasByte(bytes, base + HeaderSize + 4 * j + 3))
            return u"the file ends inside the offset table, at the offset of text %1 of %2"_s.arg(j + 1).arg(
                TextCount);
    }
    const QString text = u"text %1 of %2"_s.arg(k + 1).arg(TextCount);
    if (position < 0)
        return text + u" has an offset that points before the start of the file"_s;
    if (!HasByte(bytes, position))
        return text + u" starts past the end of the file"_s;
    return text + u" has no closing zero byte before the end of the file"_s;
}

} // namespace

qint32 ReadLittleEndian(MemoryImage &image, int byteCount, qint32 base)
{
    // Read at the image's position, which moves on by byteCount.
    ImageBytes bytes(image);
    return LittleEndianAt(bytes, image.position(), byteCount, base);
}

RecordStart DecodeRecordStart(const char *bytes, qint64 base)
{
    RecordStart start;
    start.identyLength = IdentyLengthIn(bytes);
    std::memcpy(start.identy.data(), bytes, size_t(start.identyLength));
    start.classe = ClasseIn(bytes);
    start.copCar = bytes[CopOffset] == 1;
    start.serialNumber = LittleEndianIn(bytes + SerialOffset, 2, 0);
    for (int i = 0; i < RatingCount; ++i)
        start.ratings[size_t(i)] = quint8(bytes[RatingOffset + i]);
    for (int k = 0; k < TextCount; ++k)
        start.textPositions[size_t(k)] = LittleEndianIn(bytes + HeaderSize + 4 * k, 4, qint32(base));
    return start;
}

void ReadHeader(const QByteArray &header, FieldSink &sink)
{
    Q_ASSERT(header.size() == HeaderSize);
    sink.setSerialNumber(quint8(header[SerialOffset]) | (quint8(header[SerialOffset + 1]) << 8));
    ReadHeaderValues(header.constData(), sink);
    sink.setHeaderAsRead(header);
}

bool ReadRecord(MemoryImage &image, qint64 base, FieldSink &sink)
{
    return !ReadRecordFrom(image, base, sink);
}

std::optional<Failure> ReadRecordFrom(MemoryImage &image, qint64 base, FieldSink &sink)
{
    ImageBytes bytes(image);
    return ReadRecordFrom(bytes, base, sink);
}

bool ReadRecord(RecordBytes &bytes, qint64 base, FieldSink &sink)
{
    return !ReadRecordFrom(bytes, base, sink);
}

std::optional<Failure> ReadRecordFrom(RecordBytes &bytes, qint64 base, FieldSink &sink)
{
    // What is being read, for the cause when it is not there: -1 the header, else the offset of
    // text k. The cause is put into words only when a read fails.
    int offset = -1;
    try {
        // The header and the offset table in one read where the record holds them whole; a record
        // cut inside them is read piece by piece, so the values in front of the cut reach the sink.
        std::array<char, TextAreaStart> start;
        bool whole = true;
        try {
            bytes.read(base, start.data(), TextAreaStart);
        } catch (const ImageReadError &) {
            whole = false;
        }
        if (whole) {
            sink.setSerialNumber(LittleEndianIn(start.data() + SerialOffset, 2, 0));
            ReadHeaderValues(start.data(), sink);
            sink.setHeaderAsRead(QByteArray(start.data(), HeaderSize));
        } else {
            sink.setSerialNumber(LittleEndianAt(bytes, base + SerialOffset, 2, 0));
            char header[HeaderSize];
            bytes.read(base, header, StoredFieldsEnd);
            ReadHeaderValues(header, sink);
            bytes.read(base + StoredFieldsEnd, header + StoredFieldsEnd, HeaderSize - StoredFieldsEnd);
            sink.setHeaderAsRead(QByteArray(header, HeaderSize));
        }

        for (int k = 0; k < TextCount; ++k) {
            offset = k;
            const qint32 position = whole ? LittleEndianIn(start.data() + HeaderSize + 4 * k, 4, qint32(base))
                                          : LittleEndianAt(bytes, base + HeaderSize + 4 * k, 4, qint32(base));
            try {
                if (sink.keepsText(k))
                    sink.setText(k, bytes.text(position));
                else
                    bytes.skipText(position);
            } catch (const ImageReadError &) {
                return Failure{{}, TextFault(bytes, base, k, position)};
            }
        }
        return std::nullopt;
    } catch (const ImageReadError &) {
        if (offset < 0)
            return Failure{{}, u"the file ends inside the record's header"_s};
        return Failure{
            {},
            u"the file ends inside the offset table, at the offset of text %1 of %2"_s.arg(offset + 1)
                .arg(TextCount)};
    }
}

bool WriteRecord(MemoryImage &image, qint64 base, const FieldSource &source, WriteMode mode)
{
    if (mode == WriteMode::HeaderOnly) {
        QByteArray header(HeaderSize, '\0');
        image.seek(base);
        const qint64 present = image.readSome(header.data(), HeaderSize);
        if (present < HeaderSize) {
            // Bytes past the end are not the record's; only the constants can stand there.
            const QByteArray defaults = DefaultHeader();
            std::memcpy(header.data() + present, defaults.constData() + present,
                        size_t(HeaderSize - present));
        }
        PutOwnedFields(header.data(), source);
        image.seek(base);
        image.write(header.constData(), HeaderSize);
        return true;
    }

    QByteArray header = source.headerAsRead().value_or(DefaultHeader());
    if (header.size() != HeaderSize)
        header = DefaultHeader();
    PutOwnedFields(header.data(), source);
    image.seek(base);
    image.write(header.constData(), HeaderSize);

    std::array<QByteArray, TextCount> texts;
    for (int k = 0; k < TextCount; ++k)
        texts[size_t(k)] = source.text(k);
    qint64 offset = TextAreaStart;
    for (const QByteArray &text : texts) {
        WriteLittleEndian(image, offset, 4);
        offset += text.size() + 1;
    }
    for (const QByteArray &text : texts)
        WriteText(image, text);
    return true;
}

} // namespace velocard
