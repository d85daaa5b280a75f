#pragma once
// Running a piece of a test as an ordinary user: root may read and write files whose
// permissions forbid it, so checks of "Permission denied" run in a child without root.
#include <sys/wait.h>
#include <unistd.h>

// Runs `body` without the privileges that let root write anywhere, in a child process when
// the tests run as root; returns what it returned.
template <typename F> inline int unprivileged(F body)
{
    if (geteuid() != 0) return body();
    int fds[2];
    if (pipe(fds) != 0) return -1;
    const pid_t pid = fork();
    if (pid == 0) {
        ::close(fds[0]);
        char result = 'x';
        if (setgid(65534) == 0 && setuid(65534) == 0) result = body() ? '1' : '0';
        if (write(fds[1], &result, 1) != 1) _exit(1);
        _exit(0);
    }
    ::close(fds[1]);
    char result = 'x';
    if (read(fds[0], &result, 1) != 1) result = 'x';
    ::close(fds[0]);
    int status = 0;
    waitpid(pid, &status, 0);
    return result == '1' ? 1 : result == '0' ? 0 : -1;
}
