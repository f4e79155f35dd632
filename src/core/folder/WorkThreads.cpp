#include "core/folder/WorkThreads.h"

#if defined(Q_OS_LINUX)
#include <sched.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>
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

void UseOwnFileTable()
{
#if defined(Q_OS_LINUX) && defined(SYS_close_range)
    // Copied and emptied but for the standard streams in one step, so that no descriptor of another
    // thread lives on in the copy: a file's lock would outlast its holder's close, a pipe its
    // writer. A kernel without the step (before 5.9) leaves the table shared, as it was.
    constexpr unsigned closeRangeUnshare = 1u << 1;
    ::syscall(SYS_close_range, 3u, ~0u, closeRangeUnshare);
#endif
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
