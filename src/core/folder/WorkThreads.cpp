#include "core/folder/WorkThreads.h"

#if defined(Q_OS_LINUX)
#include <sched.h>
#include <sys/resource.h>
#endif

namespace velocard {

int WarmReadThreads()
{
    unsigned processors = std::thread::hardware_concurrency();
#if defined(Q_OS_LINUX)
    // A process kept to some processors (taskset, a container's share) reads best on those.
    cpu_set_t set;
    CPU_ZERO(&set);
    if (::sched_getaffinity(0, sizeof set, &set) == 0 && CPU_COUNT(&set) > 0)
        processors = unsigned(CPU_COUNT(&set));
#endif
    return int(std::clamp(processors, 4u, 16u));
}

long PieceClock::sleeps()
{
#if defined(Q_OS_LINUX)
    rusage usage{};
    if (::getrusage(RUSAGE_THREAD, &usage) == 0)
        return usage.ru_nvcsw;
    return -1; // unknown: each piece that takes long counts as a wait
#else
    return -1;
#endif
}

} // namespace velocard
