/*
 * Turns path strings into file system bytes and back, carrying a byte outside valid UTF-8 as a
 * lone low surrogate: 0xE9 becomes U+DCE9 and returns as 0xE9. Decoding finds the valid sequences
 * with its own strict check and leaves runs of them to Qt. Encoding cuts the string at the escapes
 * and has Qt convert the runs between them.
 */
#include "core/io/PathBytes.h"

namespace velocard {

namespace {

constexpr char16_t EscapeBase = 0xDC00;

// The length of the valid UTF-8 sequence at bytes[i], or 0 when none begins there.
int SequenceAt(const QByteArray &bytes, qsizetype i)
{
    const auto at = [&](qsizetype k) { return quint8(bytes.at(k)); };
    const quint8 b = at(i);
    if (b < 0x80)
        return 1;
    int length = 0;
    quint32 lowest = 0;
    if (b >= 0xC2 && b <= 0xDF) {
        length = 2;
        lowest = 0x80;
    } else if (b >= 0xE0 && b <= 0xEF) {
        length = 3;
        lowest = 0x800;
    } else if (b >= 0xF0 && b <= 0xF4) {
        length = 4;
        lowest = 0x10000;
    } else {
        return 0;
    }
    if (i + length > bytes.size())
        return 0;
    // The mask keeps the lead byte's payload: 0x1F, 0x0F or 0x07 for lengths 2, 3 and 4. C3 A9
    // gives 3, then (3 << 6) | 0x29 = 0xE9.
    quint32 code = b & (0x7F >> length);
    for (int k = 1; k < length; ++k) {
        if ((at(i + k) & 0xC0) != 0x80)
            return 0;
        code = (code << 6) | (at(i + k) & 0x3F);
    }
    // Refuses overlong forms (E0 80 AF gives 0x2F, below 0x800) and encoded surrogates. ED B2 80
    // would otherwise decode to U+DC80, which stands for the single byte 0x80.
    if (code < lowest || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF))
        return 0;
    return length;
}

} // namespace

QByteArray EncodePath(const QString &path)
{
    QByteArray bytes;
    bytes.reserve(path.size());
    qsizetype run = 0; // start of the characters not yet encoded
    for (qsizetype i = 0; i < path.size(); ++i) {
        const char16_t c = path.at(i).unicode();
        // After a high surrogate the same value is half of a real character: U+1F480 is D83D DC80
        // and must stay whole.
        const bool escaped =
            c >= EscapeBase + 0x80 && c <= EscapeBase + 0xFF && (i == 0 || !path.at(i - 1).isHighSurrogate());
        if (!escaped)
            continue;
        bytes += QStringView(path).mid(run, i - run).toUtf8();
        bytes += char(c - EscapeBase);
        run = i + 1;
    }
    bytes += QStringView(path).mid(run).toUtf8();
    return bytes;
}

QString DecodePath(const QByteArray &bytes)
{
    // Nearly every name is ASCII or UTF-8 throughout: decoded in one go, as a folder's thousands
    // of names are.
    const qsizetype size = bytes.size();
    qsizetype i = 0;
    while (i < size && quint8(bytes.at(i)) < 0x80)
        ++i;
    if (i == size)
        return QString::fromLatin1(bytes);
    while (i < size) {
        const int length = SequenceAt(bytes, i);
        if (length == 0)
            break;
        i += length;
    }
    if (i == size)
        return QString::fromUtf8(bytes);

    QString path;
    path.reserve(bytes.size());
    // The scan above stopped at the first invalid byte, so i stays there and the first run takes
    // in the valid bytes before it.
    qsizetype run = 0;
    while (i < bytes.size()) {
        const int length = SequenceAt(bytes, i);
        if (length > 0) {
            i += length;
            continue;
        }
        path += QString::fromUtf8(bytes.constData() + run, i - run);
        path += QChar(char16_t(EscapeBase + quint8(bytes.at(i))));
        run = ++i;
    }
    path += QString::fromUtf8(bytes.constData() + run, bytes.size() - run);
    return path;
}

} // namespace velocard
