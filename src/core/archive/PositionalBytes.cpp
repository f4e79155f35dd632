#include "core/archive/PositionalBytes.h"

#include <algorithm>
#include <cstring>

#ifdef Q_OS_UNIX
#include <cerrno>
#include <unistd.h>
#endif

namespace velocard {

qint64 BytesInMemory::readSomeAt(qint64 offset, char *buffer, qint64 count) const
{
    if (offset < 0 || count <= 0 || offset >= m_bytes.size())
        return 0;
    const qint64 n = std::min(count, m_bytes.size() - offset);
    std::memcpy(buffer, m_bytes.constData() + offset, size_t(n));
    return n;
}

qint64 FileBytes::nextDataAt(qint64 offset) const
{
#if defined(Q_OS_UNIX) && defined(SEEK_DATA)
    const off_t data = ::lseek(m_file.descriptor(), off_t(offset), SEEK_DATA);
    if (data >= 0)
        return std::max(offset, qint64(data));
    if (errno == ENXIO)
        return std::max(offset, size()); // nothing but a hole up to the end
#endif
    return offset; // no word on holes: every byte may be data
}

} // namespace velocard
