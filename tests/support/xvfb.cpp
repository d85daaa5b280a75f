/*
 * Looks up Xvfb in PATH, starts it as a child and learns its display number through a pipe whose
 * write end the child inherits. start() returns true once a full line has arrived, and display is
 * valid from then on. The destructor uses pid to stop and reap the server.
 */
#include "support/xvfb.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <sstream>

std::string find_in_path(const char* name)
{
    const char* path = std::getenv("PATH");
    std::stringstream dirs(path ? path : "");
    std::string dir;
    while (std::getline(dirs, dir, ':')) {
        const std::string exe = dir + "/" + name;
        // An empty PATH entry is skipped, as it would turn into a path at the root directory.
        if (!dir.empty() && access(exe.c_str(), X_OK) == 0) return exe;
    }
    return "";
}

bool Xvfb::start(std::string* why, const char* screen)
{
    const std::string exe = find_in_path("Xvfb");
    if (exe.empty()) {
        *why = "Xvfb is not installed (not found in PATH)";
        return false;
    }
    int fds[2];
    if (pipe(fds) != 0) {
        *why = "no pipe for Xvfb";
        return false;
    }
    pid = fork();
    if (pid == 0) {
        close(fds[0]);
        const int devnull = open("/dev/null", O_RDWR);
        if (devnull >= 0) {
            dup2(devnull, 0);
            dup2(devnull, 1);
            dup2(devnull, 2);
        }
        const std::string fd = std::to_string(fds[1]);
        execl(exe.c_str(), "Xvfb", "-displayfd", fd.c_str(), "-screen", "0", screen, "-nolisten", "tcp",
              static_cast<char*>(nullptr));
        _exit(127);
    }
    // With the parent's write end closed, a server that dies early gives end of file at once
    // instead of a wait for the timeout.
    close(fds[1]);
    std::string number;
    pollfd p = {fds[0], POLLIN, 0};
    char ch;
    // Xvfb writes the number once it accepts clients; 60 s only bounds a broken start.
    while (number.find('\n') == std::string::npos && poll(&p, 1, 60000) > 0 && read(fds[0], &ch, 1) == 1) number += ch;
    close(fds[0]);
    if (number.find('\n') == std::string::npos) {
        *why = "Xvfb did not report a display";
        return false;
    }
    // A line "99" becomes display ":99".
    display = ":" + number.substr(0, number.find('\n'));
    return true;
}

Xvfb::~Xvfb()
{
    if (pid <= 0) return;
    // SIGTERM lets the server remove its lock file and socket, which SIGKILL would leave behind.
    kill(pid, SIGTERM);
    waitpid(pid, nullptr, 0);
}
