#pragma once

#include <cerrno>
#include <csignal>
#include <functional>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

// Runs body in a child process that may write files of at most limit bytes; SIGXFSZ is ignored so
// an oversized write fails with an error instead of killing the child. Returns body's result, or
// -1 when the child did not exit by itself.
inline int RunWithFileSizeLimit(rlim_t limit, const std::function<int()> &body)
{
    const pid_t pid = fork();
    if (pid < 0)
        return -2;
    if (pid == 0) {
        std::signal(SIGXFSZ, SIG_IGN);
        const rlimit rl{limit, limit};
        if (setrlimit(RLIMIT_FSIZE, &rl) != 0)
            _exit(99);
        int rc = 98;
        try {
            rc = body();
        } catch (...) {
            rc = 97;
        }
        _exit(rc);
    }
    int status = 0;
    while (waitpid(pid, &status, 0) < 0) {
        if (errno != EINTR)
            return -2;
    }
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}
