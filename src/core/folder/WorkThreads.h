#pragma once

#include "core/ThreadBuffers.h"

#include <QtGlobal>
#include <algorithm>
#include <atomic>
#include <chrono>
#include <exception>
#include <functional>
#include <mutex>
#include <system_error>
#include <thread>
#include <utility>
#include <vector>

namespace velocard {

// How many threads a folder command reads with by default: as many as the machine runs at once
// while the files come from the cache, where more would only contend for the process's file table;
// up to MostReadThreads while reads wait on a disk (a cold cache, a network share), where the
// requests in flight decide.
inline constexpr int MostReadThreads = 32;
// The processors this process may run on (all the machine's where that cannot be told), 4 to 16.
int WarmReadThreads();
// A read that takes longer than this, and slept meanwhile, waited on the disk.
inline constexpr std::chrono::microseconds SlowRead{300};

// Times one piece of work and tells whether it waited on a disk: one that took long and slept.
// Long alone does not tell it: a busy machine takes the processor away, and a thread spins on
// the kernel's locks; both slow a piece without a disk in sight, and more threads would only
// slow it more. Where sleeps cannot be counted, long is taken as a wait.
class PieceClock
{
  public:
    PieceClock() : m_start(std::chrono::steady_clock::now()), m_sleeps(sleeps()) {}
    bool waited() const
    {
        return std::chrono::steady_clock::now() - m_start > SlowRead &&
               (m_sleeps < 0 || sleeps() != m_sleeps);
    }

  private:
    // How often this thread has gone to sleep so far; -1 where that is unknown.
    static long sleeps();

    std::chrono::steady_clock::time_point m_start;
    long m_sleeps;
};

// The most threads to run for a request of threads (0: the default), never more than there is
// work for.
inline int ThreadsFor(int threads, qsizetype work)
{
    const int wanted = threads > 0 ? threads : MostReadThreads;
    return int(std::clamp<qsizetype>(work, 1, wanted));
}

// The threads to begin with for a request of threads: all of them when asked for a number.
inline int FirstThreadsFor(int threads, qsizetype work)
{
    return threads > 0 ? ThreadsFor(threads, work) : std::min(WarmReadThreads(), ThreadsFor(threads, work));
}

// Gives the calling thread a table of open files of its own, holding only the standard streams,
// where the system can: the opens and closes of many reading threads then do not queue for the one
// table's lock, which takes a third of a warm folder check on fifteen processors. Only for a thread
// that reads nothing through a descriptor another thread opened.
void UseOwnFileTable();

// Whether a team's threads open every file they read themselves.
enum class TeamFiles
{
    Shared,
    OwnTables
};

// Threads that all run one work, which returns when nothing is left to do. More can join while it
// runs, up to a most. A thread that the system cannot start means fewer threads: the work is
// shared among those that run.
class ThreadTeam
{
  public:
    ThreadTeam(std::function<void()> work, int most, TeamFiles files = TeamFiles::Shared)
        : m_work(std::move(work)), m_most(most), m_files(files)
    {}
    ~ThreadTeam() { join(); }
    ThreadTeam(const ThreadTeam &) = delete;
    ThreadTeam &operator=(const ThreadTeam &) = delete;

    // Starts threads until count run; how many run.
    int grow(int count)
    {
        std::lock_guard lock(m_mutex);
        while (!m_closed && int(m_threads.size()) < std::min(count, m_most)) {
            try {
                m_threads.emplace_back([this] {
                    if (m_files == TeamFiles::OwnTables)
                        UseOwnFileTable();
                    const ThreadBuffersScope buffers;
                    m_work();
                });
            } catch (const std::system_error &) {
                m_most = int(m_threads.size());
            }
        }
        return int(m_threads.size());
    }
    // After a piece of work timed by clock; slow is the thread's own count of pieces in a row that
    // waited on the disk. Two in a row bring one more thread: one alone may be a chance.
    void took(const PieceClock &clock, int &slow)
    {
        slow = clock.waited() ? slow + 1 : 0;
        if (slow >= 2 && !m_full)
            m_full = grow(running() + 1) >= m_most;
    }
    int running()
    {
        std::lock_guard lock(m_mutex);
        return int(m_threads.size());
    }
    // Waits for every thread; none starts after.
    void join()
    {
        std::vector<std::thread> threads;
        {
            std::lock_guard lock(m_mutex);
            m_closed = true;
            threads = std::move(m_threads);
        }
        for (std::thread &thread : threads)
            thread.join();
    }

  private:
    std::function<void()> m_work;
    int m_most;
    TeamFiles m_files;
    std::mutex m_mutex;
    std::vector<std::thread> m_threads;
    bool m_closed = false;
    std::atomic<bool> m_full{false};
};

// Runs work on count threads, the calling thread among them, and waits for all.
template <class Work> void RunOnThreads(int count, const Work &work)
{
    ThreadTeam team([&work] { work(); }, count - 1);
    team.grow(count - 1);
    work();
    team.join();
}

// work(i) for every i below count, on several threads when there are alone or more, piece at a
// time; what one of them throws is thrown here once all have ended.
template <class Work>
void ForEachOnThreads(qsizetype count, const Work &work, qsizetype alone = 4096, qsizetype piece = 512)
{
    if (count < alone) {
        for (qsizetype i = 0; i < count; ++i)
            work(i);
        return;
    }
    std::atomic<qsizetype> next{0};
    std::mutex mutex;
    std::exception_ptr failure;
    RunOnThreads(int(std::clamp<qsizetype>(count / piece, 1, WarmReadThreads())), [&] {
        try {
            for (qsizetype start; (start = next.fetch_add(piece)) < count;) {
                for (qsizetype i = start; i < std::min(start + piece, count); ++i)
                    work(i);
            }
        } catch (...) {
            next = count; // the others stop too
            std::lock_guard lock(mutex);
            if (!failure)
                failure = std::current_exception();
        }
    });
    if (failure)
        std::rethrow_exception(failure);
}

} // namespace velocard
