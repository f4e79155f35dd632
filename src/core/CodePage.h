#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QChar>
#include <QString>
#include <optional>

namespace velocard {

// Record texts are single bytes, shown as Windows-1252. The five bytes that code page leaves
// undefined map to the C1 controls of the same value, so every byte 01..FF survives a round trip.
QString DecodeText(QByteArrayView bytes);

// The byte for one character, or nothing when the code page cannot hold it (U+0000 included).
std::optional<char> EncodeChar(QChar c);

// All bytes, or nothing when any character cannot be held; firstBad then gets its index.
std::optional<QByteArray> EncodeText(const QString &text, qsizetype *firstBad = nullptr);

} // namespace velocard
