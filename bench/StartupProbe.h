#pragma once

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>

// What a start-up probe does once its window is shown and the event queue is idle: prints its
// resident memory as "rss_kib N" and ends at once, so that the time to exit measures the start-up
// and not the teardown.
[[noreturn]] inline void ReportMemoryAndExit()
{
    std::ifstream status("/proc/self/status");
    std::string line;
    long kib = -1;
    while (std::getline(status, line)) {
        if (line.rfind("VmRSS:", 0) == 0) {
            kib = std::strtol(line.c_str() + 6, nullptr, 10);
            break;
        }
    }
    std::printf("rss_kib %ld\n", kib);
    std::fflush(stdout);
    std::_Exit(kib > 0 ? 0 : 3);
}
