/*
 * Converts record texts between single bytes and UTF-16, one byte to one character, so lengths and
 * indexes agree on both sides. Both directions share the High table: decoding indexes it, encoding
 * searches it.
 */
#include "core/CodePage.h"

#include <QChar>
#include <array>

namespace velocard {

namespace {

// Bytes 80..9F; the rest of 01..FF is the same number as the character.
constexpr std::array<char16_t, 32> High = {
    0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0x008D, 0x017D, 0x008F, 0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178,
};

} // namespace

QString DecodeText(QByteArrayView bytes)
{
    QString text(bytes.size(), Qt::Uninitialized);
    QChar *out = text.data();
    for (const char byte : bytes) {
        // Plain char may be signed, which would make byte 80 negative; as quint8 it passes the
        // range test and picks High[0], U+20AC.
        const quint8 b = quint8(byte);
        *out++ = QChar((b >= 0x80 && b <= 0x9F) ? High[b - 0x80] : char16_t(b));
    }
    return text;
}

std::optional<char> EncodeChar(QChar c)
{
    const char16_t u = c.unicode();
    if (u == 0)
        return std::nullopt;
    // U+0080..U+009F stay out of this shortcut: U+0081 is found in High below, but U+0080 is
    // refused, since byte 80 means U+20AC.
    if (u < 0x80 || (u >= 0xA0 && u <= 0xFF))
        return char(u);
    for (size_t i = 0; i < High.size(); ++i) {
        if (High[i] == u)
            return char(0x80 + i);
    }
    return std::nullopt;
}

std::optional<QByteArray> EncodeText(const QString &text, qsizetype *firstBad)
{
    QByteArray bytes(text.size(), Qt::Uninitialized);
    for (qsizetype i = 0; i < text.size(); ++i) {
        const std::optional<char> b = EncodeChar(text.at(i));
        if (!b) {
            if (firstBad)
                *firstBad = i;
            return std::nullopt;
        }
        bytes[i] = *b;
    }
    return bytes;
}

} // namespace velocard
