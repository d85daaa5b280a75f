/*
 * Runs a command in a child process with its output captured through pipes, and provides the
 * temporary directories, file reading and ROM links that such runs need. The child sets up its
 * descriptors, directory and environment before exec; the parent drains both pipes until end of
 * file or the deadline, then reaps the child.
 */
#include "support/run_program.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>

// A failed chdir or exec shows up as exit code 127; -1 means that a pipe or the fork failed, or
// that a signal ended the child, as the timeout's SIGKILL does.
ProgramResult run_program(const std::vector<std::string>& argv, const std::string& cwd,
                          const std::vector<std::string>& extra_env, int timeout_s)
{
    ProgramResult r;
    int outp[2], errp[2];
    if (pipe(outp) || pipe(errp)) return r;
    const pid_t pid = fork();
    if (pid < 0) return r;
    if (pid == 0) {
        dup2(outp[1], 1);
        dup2(errp[1], 2);
        close(outp[0]); close(outp[1]); close(errp[0]); close(errp[1]);
        const int devnull = open("/dev/null", O_RDONLY);
        // Reading standard input gives end of file at once instead of waiting on the terminal.
        if (devnull >= 0) dup2(devnull, 0);
        if (!cwd.empty() && chdir(cwd.c_str()) != 0) _exit(127);
        // The program keeps its recent files under the configuration directory: a test's run
        // keeps them in its own working directory, never in the user's.
        char here[4096];
        if (getcwd(here, sizeof here)) setenv("XDG_CONFIG_HOME", (std::string(here) + "/.config").c_str(), 1);
        // Applied after XDG_CONFIG_HOME, so the caller's entries can override it. putenv keeps the
        // pointer it is given, hence the copy.
        for (const std::string& e : extra_env) putenv(strdup(e.c_str()));
        std::vector<char*> args;
        for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
        args.push_back(nullptr);
        execvp(args[0], args.data());
        // _exit skips the exit handlers and stdio buffers inherited from the parent, which would
        // otherwise run or be flushed twice.
        _exit(127);
    }
    // While the parent holds the write ends open, the reads below would never see end of file.
    close(outp[1]);
    close(errp[1]);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(timeout_s);
    pollfd fds[2] = {{outp[0], POLLIN, 0}, {errp[0], POLLIN, 0}};
    int open_fds = 2;
    char buf[4096];
    while (open_fds > 0) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now()).count();
        if (left <= 0) {
            kill(pid, SIGKILL);
            break;
        }
        // Both pipes are watched together: reading one to its end first could leave the child
        // blocked on the other once it is full.
        if (poll(fds, 2, static_cast<int>(left)) < 0 && errno != EINTR) break;
        for (int i = 0; i < 2; ++i) {
            if (fds[i].fd < 0 || !(fds[i].revents & (POLLIN | POLLHUP))) continue;
            const ssize_t n = read(fds[i].fd, buf, sizeof buf);
            if (n <= 0) {
                close(fds[i].fd);
                // poll ignores negative descriptors, so the remaining pipe can go on alone.
                fds[i].fd = -1;
                --open_fds;
            } else {
                (i == 0 ? r.out : r.err).append(buf, static_cast<size_t>(n));
            }
        }
    }
    for (pollfd& p : fds)
        if (p.fd >= 0) close(p.fd);
    int status = 0;
    waitpid(pid, &status, 0);
    r.exit_code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return r;
}

TempDir::TempDir()
{
    std::string tmpl = (std::filesystem::temp_directory_path() / "velmarune-test-XXXXXX").string();
    // mkdtemp fills in the name in place; on failure path stays empty and the destructor removes
    // nothing.
    if (mkdtemp(tmpl.data())) path = tmpl;
}

TempDir::~TempDir()
{
    if (path.empty()) return;
    std::error_code ec;
    std::filesystem::remove_all(path, ec);
}

std::string shared_path(const std::string& rel) { return std::string(VM_SHARED_DIR) + "/" + rel; }

bool file_exists(const std::string& path)
{
    struct stat st;
    return stat(path.c_str(), &st) == 0;
}

// A file that cannot be opened gives an empty string, the same as an empty file.
std::string read_file(const std::string& path)
{
    std::ifstream f(path, std::ios::binary);
    std::ostringstream s;
    s << f.rdbuf();
    return s.str();
}

bool link_shared_roms(const std::string& dir, const std::vector<std::string>& names, std::string* missing)
{
    std::filesystem::create_directories(dir + "/roms");
    for (const std::string& n : names) {
        const std::string src = shared_path("roms/" + n + ".rom");
        if (!file_exists(src)) {
            if (missing) *missing = src;
            return false;
        }
        std::error_code ec;
        // The error is ignored, so a link already there from an earlier call does not count as a
        // failure.
        std::filesystem::create_symlink(src, dir + "/roms/" + n + ".rom", ec);
    }
    return true;
}
