// Start-up time and idle memory of the editor against a bare Qt Widgets program.
//
//   velocard_startup_bench [--check] [--runs N] [--cpu N]
//
// Each probe is spawned with the offscreen platform and exits as soon as its main window is shown
// and the event queue is idle, printing its resident memory at that moment. The time is wall time
// from spawn to exit. Both probes run on one CPU (the last one this process may use, or --cpu),
// so that neither gets a core of its own that the other lacks, and interleaved: N rounds (31 by
// default) after one warm-up run, each round one run of each, in alternating order. The start-up
// ratio is the median of the rounds' ratios, each taken between two runs made side by side, so
// that a machine that grows busier during the run moves both halves of a ratio alike. --check
// makes the run fail when the editor needs more than 1.2 times the bare program's start-up time,
// or more than 1.1 times its idle memory.

#include "BenchStats.h"

#include <fcntl.h>
#include <sched.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

extern char **environ;

namespace {

constexpr double TimeRatioLimit = 1.2;
constexpr double MemoryRatioLimit = 1.1;

struct Probe
{
    const char *name;
    const char *path;
    std::vector<double> milliseconds;
    std::vector<double> cpuMilliseconds;
    std::vector<double> kib;
};

struct Sample
{
    double milliseconds;
    double cpuMilliseconds; // user and system time: shows whether a slow run waited or worked
    long kib;
};

// The parent's environment with the platform and the user folders replaced, so that no probe
// reads or writes the user's settings and every run sees the same empty configuration.
std::vector<std::string> ProbeEnvironment(const std::filesystem::path &home)
{
    const std::string replaced[] = {
        "QT_QPA_PLATFORM=", "XDG_CONFIG_HOME=", "XDG_RUNTIME_DIR=", "XDG_CACHE_HOME=", "XDG_DATA_HOME="};
    std::vector<std::string> env;
    for (char **e = environ; *e; ++e) {
        const std::string entry = *e;
        if (std::none_of(std::begin(replaced), std::end(replaced),
                         [&](const std::string &key) { return entry.rfind(key, 0) == 0; }))
            env.push_back(entry);
    }
    // The font cache is left where it is: building it is the system's, not the program's, start-up.
    env.push_back("QT_QPA_PLATFORM=offscreen");
    env.push_back("XDG_CONFIG_HOME=" + (home / "config").string());
    env.push_back("XDG_RUNTIME_DIR=" + (home / "runtime").string());
    env.push_back("XDG_DATA_HOME=" + (home / "data").string());
    return env;
}

std::string ReadAll(int fd)
{
    std::string out;
    char buffer[4096];
    for (;;) {
        const ssize_t n = read(fd, buffer, sizeof buffer);
        if (n > 0)
            out.append(buffer, size_t(n));
        else if (n == 0 || errno != EINTR)
            break;
    }
    return out;
}

std::string FileText(const std::filesystem::path &path)
{
    std::ifstream in(path);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

Sample RunProbe(const Probe &probe, std::vector<std::string> &env, const std::filesystem::path &errors)
{
    std::vector<char *> envp;
    for (std::string &e : env)
        envp.push_back(e.data());
    envp.push_back(nullptr);
    std::string program = probe.path;
    char *argv[] = {program.data(), nullptr};

    int pipeFds[2];
    if (pipe(pipeFds) != 0)
        throw std::runtime_error("pipe failed");
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, pipeFds[1], STDOUT_FILENO);
    posix_spawn_file_actions_addclose(&actions, pipeFds[0]);
    posix_spawn_file_actions_addclose(&actions, pipeFds[1]);
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, errors.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                     0600);

    const auto start = std::chrono::steady_clock::now();
    pid_t pid = 0;
    const int spawned = posix_spawn(&pid, program.c_str(), &actions, nullptr, argv, envp.data());
    posix_spawn_file_actions_destroy(&actions);
    close(pipeFds[1]);
    if (spawned != 0) {
        close(pipeFds[0]);
        throw std::runtime_error(std::string("cannot start ") + probe.path + ": " + std::strerror(spawned));
    }
    const std::string out = ReadAll(pipeFds[0]);
    close(pipeFds[0]);
    int status = 0;
    rusage usage{};
    while (wait4(pid, &status, 0, &usage) < 0 && errno == EINTR) {
    }
    const auto end = std::chrono::steady_clock::now();

    long kib = -1;
    std::istringstream lines(out);
    std::string word;
    while (lines >> word) {
        if (word == "rss_kib")
            lines >> kib;
    }
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0 || kib <= 0)
        throw std::runtime_error(std::string(probe.name) + " probe failed (status " + std::to_string(status) +
                                 "), output: " + out + "\n" + FileText(errors));
    const auto ms = [](const timeval &t) { return double(t.tv_sec) * 1e3 + double(t.tv_usec) / 1e3; };
    return {std::chrono::duration<double, std::milli>(end - start).count(),
            ms(usage.ru_utime) + ms(usage.ru_stime), kib};
}

// Pins this process, and so every probe it spawns, to one CPU: the given one, or the last one
// it may run on. Returns the CPU, or -1 when pinning failed.
int PinToOneCpu(int wanted)
{
    cpu_set_t allowed;
    CPU_ZERO(&allowed);
    if (sched_getaffinity(0, sizeof allowed, &allowed) != 0)
        return -1;
    int cpu = wanted;
    if (cpu < 0) {
        for (int c = CPU_SETSIZE - 1; c >= 0 && cpu < 0; --c) {
            if (CPU_ISSET(c, &allowed))
                cpu = c;
        }
    }
    if (cpu < 0 || cpu >= CPU_SETSIZE || !CPU_ISSET(cpu, &allowed))
        return -1;
    cpu_set_t one;
    CPU_ZERO(&one);
    CPU_SET(cpu, &one);
    return sched_setaffinity(0, sizeof one, &one) == 0 ? cpu : -1;
}

void PrintProbe(const Probe &p)
{
    const auto [minTime, maxTime] = std::minmax_element(p.milliseconds.begin(), p.milliseconds.end());
    std::printf(
        "%-9s start-up median %6.1f ms (quartiles %.1f-%.1f, min %.1f, max %.1f; CPU median %.1f ms), "
        "idle memory median %.0f KiB\n",
        p.name, Median(p.milliseconds), Quantile(p.milliseconds, 0.25), Quantile(p.milliseconds, 0.75),
        *minTime, *maxTime, Median(p.cpuMilliseconds), Median(p.kib));
}

} // namespace

int main(int argc, char *argv[])
{
    bool check = false;
    int runs = 31;
    int wantedCpu = -1;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--check") == 0) {
            check = true;
        } else if (std::strcmp(argv[i], "--runs") == 0 && i + 1 < argc) {
            runs = std::atoi(argv[++i]);
        } else if (std::strcmp(argv[i], "--cpu") == 0 && i + 1 < argc) {
            wantedCpu = std::atoi(argv[++i]);
        } else {
            std::fprintf(stderr, "usage: %s [--check] [--runs N] [--cpu N]\n", argv[0]);
            return 2;
        }
    }
    if (runs < 1) {
        std::fprintf(stderr, "--runs needs a positive count\n");
        return 2;
    }
    const int cpu = PinToOneCpu(wantedCpu);
    if (cpu < 0) {
        std::fprintf(stderr, "cannot pin the probes to one CPU%s\n", wantedCpu >= 0 ? " (--cpu)" : "");
        return 2;
    }
    std::printf("probes pinned to CPU %d, %d interleaved rounds\n", cpu, runs);

    const char *tmp = std::getenv("TMPDIR");
    std::string pattern = std::string(tmp && *tmp ? tmp : "/tmp") + "/velocard-startup-XXXXXX";
    if (!mkdtemp(pattern.data())) {
        std::perror("mkdtemp");
        return 1;
    }
    const std::filesystem::path home = pattern;
    int result = 0;
    try {
        for (const char *sub : {"config", "runtime", "data"})
            std::filesystem::create_directory(home / sub);
        std::filesystem::permissions(home / "runtime", std::filesystem::perms::owner_all);
        std::vector<std::string> env = ProbeEnvironment(home);
        const std::filesystem::path errors = home / "stderr.txt";

        Probe velocard{"velocard", VELOCARD_STARTUP_PROBE, {}, {}, {}};
        Probe minimal{"minimal", MINIMAL_STARTUP_PROBE, {}, {}, {}};
        RunProbe(velocard, env, errors);
        RunProbe(minimal, env, errors);
        std::vector<double> roundRatios;
        std::vector<double> roundCpuRatios;
        for (int i = 0; i < runs; ++i) {
            // Alternate which goes first, so neither always runs on a freshly idle machine.
            Probe *order[] = {&velocard, &minimal};
            if (i % 2)
                std::swap(order[0], order[1]);
            for (Probe *p : order) {
                const Sample s = RunProbe(*p, env, errors);
                p->milliseconds.push_back(s.milliseconds);
                p->cpuMilliseconds.push_back(s.cpuMilliseconds);
                p->kib.push_back(double(s.kib));
            }
            roundRatios.push_back(velocard.milliseconds.back() / minimal.milliseconds.back());
            roundCpuRatios.push_back(velocard.cpuMilliseconds.back() / minimal.cpuMilliseconds.back());
        }

        PrintProbe(velocard);
        PrintProbe(minimal);
        const double timeRatio = Median(roundRatios);
        const double memoryRatio = Median(velocard.kib) / Median(minimal.kib);
        std::printf("ratio start-up velocard/minimal: median %.3f over the rounds (quartiles %.3f-%.3f); "
                    "ratio of the medians %.3f\n",
                    timeRatio, Quantile(roundRatios, 0.25), Quantile(roundRatios, 0.75),
                    Median(velocard.milliseconds) / Median(minimal.milliseconds));
        // CPU time leaves out the waits of a busy machine; it shows whether a wall-time ratio moved
        // by work or by waiting.
        std::printf(
            "ratio start-up CPU time velocard/minimal: median %.3f over the rounds (quartiles %.3f-%.3f)\n",
            Median(roundCpuRatios), Quantile(roundCpuRatios, 0.25), Quantile(roundCpuRatios, 0.75));
        std::printf("ratio idle memory velocard/minimal: %.3f\n", memoryRatio);
        if (check && timeRatio > TimeRatioLimit) {
            std::printf("FAILED: start-up ratio over %.2f\n", TimeRatioLimit);
            result = 1;
        }
        if (check && memoryRatio > MemoryRatioLimit) {
            std::printf("FAILED: idle memory ratio over %.2f\n", MemoryRatioLimit);
            result = 1;
        }
    } catch (const std::exception &e) {
        std::fprintf(stderr, "%s\n", e.what());
        result = 1;
    }
    std::error_code ignored;
    std::filesystem::remove_all(home, ignored);
    return result;
}
