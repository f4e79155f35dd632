/*
 * Copies bytes from memory by offset, cutting a request to what remains: 5 bytes asked at offset 6
 * of 8 give 2.
 */
#include "core/io/PositionalBytes.h"

#include <algorithm>
#include <cstring>

namespace velocard {

qint64 BytesInMemory::readSomeAt(qint64 offset, char *buffer, qint64 count) const
{
    if (offset < 0 || count <= 0 || offset >= m_bytes.size())
        return 0;
    const qint64 n = std::min(count, m_bytes.size() - offset);
    std::memcpy(buffer, m_bytes.constData() + offset, size_t(n));
    return n;
}

} // namespace velocard
