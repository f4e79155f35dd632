/*
 * Copies bytes between a caller's buffer and the image at one position that reads and writes share
 * and move on. Seeking checks nothing, so each transfer tests the position itself.
 */
#include "core/io/MemoryImage.h"

#include <algorithm>
#include <cstring>

namespace velocard {

void MemoryImage::read(char *destination, qint64 count)
{
    // Comparing count with the bytes left, instead of adding it to the position, cannot overflow.
    // With 10 bytes and position 8, a count of 3 exceeds the 2 left and throws before the position
    // moves.
    if (count < 0 || m_position < 0 || m_position > m_bytes.size() || count > m_bytes.size() - m_position)
        throw ImageReadError();
    if (count > 0)
        std::memcpy(destination, m_bytes.constData() + m_position, size_t(count));
    m_position += count;
}

qint64 MemoryImage::readSome(char *destination, qint64 count)
{
    if (count <= 0 || m_position < 0 || m_position >= m_bytes.size())
        return 0;
    const qint64 n = std::min(count, m_bytes.size() - m_position);
    std::memcpy(destination, m_bytes.constData() + m_position, size_t(n));
    m_position += n;
    return n;
}

quint8 MemoryImage::readByte()
{
    char c;
    read(&c, 1);
    return quint8(c);
}

void MemoryImage::write(const char *source, qint64 count)
{
    if (count <= 0)
        return;
    if (m_position < 0)
        throw std::out_of_range("Write before the start of the image");
    const qint64 end = m_position + count;
    if (end > m_bytes.size()) {
        // Growing past the end leaves a gap of zero bytes, never undefined content.
        m_bytes.resize(end, '\0');
    }
    std::memcpy(m_bytes.data() + m_position, source, size_t(count));
    m_position = end;
}

} // namespace velocard
