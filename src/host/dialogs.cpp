/*
 * Runs the desktop's file dialog as a child process and turns its printed answer into a checked
 * directory and name; it also opens web links and creates directories. A request goes through
 * file_requester to the session's own function or to file_requester_dialog, which finds a program,
 * builds its arguments, waits for it, checks the path and splits it. There the caller's directory
 * and name change only in the last step, so a cancel or failure leaves them as they were.
 * session_request_file serves the machine's saves and picks the remembered name for the medium.
 */
#include "host/dialogs.h"

#include <SDL2/SDL.h>

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>

#include "core/machine.h"
#include "host/host_session.h"

extern char** environ;

namespace {

// Indexed directly by RequesterKind, so the rows must stay in the enum's order: row 4 is
// REQ_RAWTAPE_SAVE. A kind added without a row would get null strings, which dialog_command cannot
// use.
constexpr RequesterInfo KINDS[REQ_KIND_COUNT] = {
    // HFE images and raw sector dumps are disks too (recognised by their content).
    {"Disk Images (*.dsk)", "*.dsk *.DSK *.hfe *.HFE *.img *.IMG", 0, 1},
    {"Disk Images (*.dsk)", "*.dsk *.DSK", 1, 0},
    {"Tape Images (*.tap, *.ort, *.wav)", "*.tap *.ort *.wav *.TAP *.ORT *.WAV", 0, 1},
    {"Tape Images (*.tap)", "*.tap *.TAP", 1, 0},
    {"Raw Tape Images (*.ort)", "*.ort *.ORT", 1, 0},
    {"Snapshot files (*.sna)", "*.sna *.SNA", 0, 1},
    {"Snapshot files (*.sna)", "*.sna *.SNA", 1, 0},
    {"Keyboard Mapping files (*.kma)", "*.kma *.KMA", 0, 1},
    {"Keyboard Mapping files (*.kma)", "*.kma *.KMA", 1, 0},
};

constexpr size_t MESSAGE_PATH_MAX = 200;   // how much of a path a message shows

bool is_dir(const std::string& p)
{
    // stat follows symbolic links, so a link to a directory counts as one. A path that cannot be
    // examined gives false, the same as a missing one.
    struct stat st{};
    return stat(p.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

std::string base_name(const std::string& p)
{
    const size_t slash = p.find_last_of('/');
    return slash == std::string::npos ? p : p.substr(slash + 1);
}

std::string shown_path(const std::string& p)
{
    std::string t = display_text(p);
    if (t.size() > MESSAGE_PATH_MAX) t = t.substr(0, MESSAGE_PATH_MAX) + "...";
    return t;
}

std::string current_dir()
{
    std::vector<char> buf(4096);
    // Only ERANGE (buffer too small) is worth another try, with the buffer doubled; other errors,
    // or failure with a buffer above 1 MiB, give an empty string that callers must expect.
    while (!getcwd(buf.data(), buf.size())) {
        if (errno != ERANGE || buf.size() > (1u << 20)) return std::string();
        buf.resize(buf.size() * 2);
    }
    return std::string(buf.data());
}

// The dialog opens at an absolute place: a directory ending in '/', or a file in it.
std::string start_point(const std::string& dir, const std::string& name)
{
    std::string d = dir;
    // A relative directory is put under the working directory: "disks" in /home/u becomes
    // /home/u/disks.
    if (d.empty() || d[0] != '/') {
        const std::string cwd = current_dir();
        d = d.empty() ? cwd : path_join(cwd, d);
    }
    // A remembered directory that has gone is replaced by the working directory; if that is
    // unknown too, the next line turns the empty string into "/".
    if (!is_dir(d)) d = current_dir();
    if (d.empty() || d.back() != '/') d += '/';
    return d + name;
}

} // namespace

const RequesterInfo& requester_info(int kind)
{
    // An unknown kind is treated as a tape load, which keeps the index inside the table.
    if (kind < 0 || kind >= REQ_KIND_COUNT) kind = REQ_TAPE_LOAD;
    return KINDS[kind];
}

std::string dialog_program()
{
    // The program is the outer loop, so zenity in the last PATH directory still wins over kdialog
    // in the first.
    for (const char* name : {"zenity", "kdialog"}) {
        const char* path = std::getenv("PATH");
        std::string dirs = path ? path : "/usr/bin:/bin";
        size_t pos = 0;
        // The test is <= so that an empty last entry is still visited: "/usr/bin:" has 9
        // characters, and the second round starts at 9 and yields "".
        while (pos <= dirs.size()) {
            size_t end = dirs.find(':', pos);
            if (end == std::string::npos) end = dirs.size();
            std::string d = dirs.substr(pos, end - pos);
            // An empty PATH entry stands for the current directory.
            if (d.empty()) d = ".";
            const std::string full = d + "/" + name;
            // X_OK also succeeds for a directory that may be searched, hence the second test.
            if (access(full.c_str(), X_OK) == 0 && !is_dir(full)) return full;
            pos = end + 1;
        }
    }
    return std::string();
}

std::vector<std::string> dialog_command(const std::string& program, int kind, const char* title, const std::string& start)
{
    const RequesterInfo& k = requester_info(kind);
    std::vector<std::string> argv = {program};
    if (base_name(program) == "kdialog") {
        if (title) argv.insert(argv.end(), {"--title", title});
        argv.push_back(k.save_dialog ? "--getsavefilename" : "--getopenfilename");
        argv.push_back(start);
        // kdialog wants the patterns before the description and a line break between filters:
        // "*.sna *.SNA|Snapshot files (*.sna)", then "*|All Files". zenity takes the description
        // first and one option per filter.
        argv.push_back(std::string(k.patterns) + "|" + k.description + "\n*|All Files");
        return argv;
    }
    argv.push_back("--file-selection");
    if (k.save_dialog) argv.push_back("--save");
    if (title) argv.push_back(std::string("--title=") + title);
    argv.push_back("--filename=" + start);
    // The first filter given is the one the dialog selects.
    argv.push_back(std::string("--file-filter=") + k.description + " | " + k.patterns);
    argv.push_back("--file-filter=All Files | *");
    return argv;
}

DialogResult dialog_run(const std::vector<std::string>& argv)
{
    // The result starts as DIALOG_CANCELLED, so each bare return below without a status set means
    // a cancel.
    DialogResult r;
    if (argv.empty()) {
        r.status = DIALOG_MISSING;
        return r;
    }
    int fds[2];
    // Close-on-exec keeps both pipe ends out of the dialog; the copy that adddup2 makes as its
    // standard output does not carry the flag and stays open.
    if (pipe2(fds, O_CLOEXEC) != 0) {
        r.status = DIALOG_FAILED;
        r.error = std::string("The file dialog could not be started: ") + std::strerror(errno);
        return r;
    }
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    posix_spawn_file_actions_addopen(&fa, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_adddup2(&fa, fds[1], 1);
    posix_spawn_file_actions_addopen(&fa, 2, "/dev/null", O_WRONLY, 0);
    std::vector<char*> args;
    // The pointers refer to argv's own strings, so argv must stay unchanged until the spawn has
    // returned.
    for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    pid_t pid = -1;
    // posix_spawn returns the error number instead of setting errno, so rc goes to strerror. It
    // does not search PATH, so argv[0] has to be a usable path.
    const int rc = posix_spawn(&pid, argv[0].c_str(), &fa, nullptr, args.data(), environ);
    posix_spawn_file_actions_destroy(&fa);
    // The parent must drop its write end, or the read loop would never see the end of the output.
    close(fds[1]);
    if (rc != 0) {
        close(fds[0]);
        r.status = DIALOG_MISSING;
        r.error = std::string("The file dialog could not be started: ") + std::strerror(rc);
        return r;
    }
    std::string out;
    bool too_long = false, quit = false;
    char buf[4096];
    for (;;) {
        const ssize_t n = read(fds[0], buf, sizeof buf);
        if (n < 0 && errno == EINTR) {
            // A signal: when it asks the program to end (SIGTERM, SIGINT), the dialog goes and
            // the program ends at once, as if the dialog had been cancelled.
            if (!quit && SDL_WasInit(SDL_INIT_EVENTS)) {
                SDL_PumpEvents();
                // SDL_HasEvent only looks, so the quit event stays queued for the main loop.
                // Reading goes on until the dialog closes its output, and the quit flag keeps the
                // signal from being sent twice.
                if (SDL_HasEvent(SDL_QUIT)) {
                    quit = true;
                    kill(pid, SIGTERM);
                }
            }
            continue;
        }
        if (n <= 0) break;
        // The rest is read and dropped, so the dialog never blocks on a full pipe.
        if (out.size() + static_cast<size_t>(n) > REQUEST_PATH_MAX + 2) too_long = true;
        else out.append(buf, static_cast<size_t>(n));
    }
    close(fds[0]);
    int status = 0;
    // The child is always waited for, even after a quit, so that no zombie is left; an interrupted
    // wait is simply repeated.
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {}
    // This comes before the signal test, because the SIGTERM sent above would otherwise be
    // reported as a crash.
    if (quit) return r;
    if (WIFSIGNALED(status)) {
        r.status = DIALOG_FAILED;
        r.error = "The file dialog ended unexpectedly (signal " + std::to_string(WTERMSIG(status)) + ").";
        return r;
    }
    const int code = WIFEXITED(status) ? WEXITSTATUS(status) : 255;
    // Both dialog programs exit with 1 when the user cancels.
    if (code == 1) return r;
    // 127 is how a child reports that the program could not be executed when posix_spawn itself
    // had already returned success.
    if (code == 127) {
        r.status = DIALOG_MISSING;
        r.error = "The file dialog could not be started.";
        return r;
    }
    if (code != 0) {
        r.status = DIALOG_FAILED;
        r.error = "The file dialog failed (exit code " + std::to_string(code) + ").";
        return r;
    }
    if (too_long) {
        r.status = DIALOG_FAILED;
        r.error = "The chosen path is too long (more than " + std::to_string(REQUEST_PATH_MAX) + " characters).";
        return r;
    }
    // The answer is the path and one line end; a name may hold line breaks of its own.
    if (!out.empty() && out.back() == '\n') out.pop_back();
    // A zero byte would end the path early in the C calls that use it later, so they would act on
    // a different file.
    if (out.find('\0') != std::string::npos) {
        r.status = DIALOG_FAILED;
        r.error = "The file dialog's answer is not a file name.";
        return r;
    }
    // Success with no output still has the initial status and so counts as a cancel.
    if (out.empty()) return r;
    r.status = DIALOG_CHOSEN;
    r.path = out;
    return r;
}

int requester_check(int kind, const std::string& path, std::string* why)
{
    const RequesterInfo& k = requester_info(kind);
    if (path.empty()) {
        *why = "No file was chosen.";
        return 0;
    }
    if (path.size() > REQUEST_PATH_MAX) {
        *why = "The chosen path is too long (" + std::to_string(path.size()) + " characters).";
        return 0;
    }
    const size_t slash = path.find_last_of('/');
    // The path is not empty here, so size() - 1 cannot equal npos and a bare name is not mistaken
    // for one ending in '/'.
    if (slash == path.size() - 1 || is_dir(path)) {
        *why = "'" + shown_path(path) + "' is a directory, not a file.";
        return 0;
    }
    // "a.dsk" gives ".", "/a.dsk" gives "/", and "/media/a.dsk" gives "/media".
    const std::string dir = slash == std::string::npos ? "." : (slash == 0 ? "/" : path.substr(0, slash));
    if (!is_dir(dir)) {
        *why = "The directory '" + shown_path(dir) + "' does not exist.";
        return 0;
    }
    // A save passes whether or not the file exists yet; only the load kinds go on.
    if (!k.file_must_exist) return 1;
    struct stat st{};
    if (stat(path.c_str(), &st) != 0) {
        *why = "'" + shown_path(path) + "' does not exist.";
        return 0;
    }
    if (!S_ISREG(st.st_mode)) {
        *why = "'" + shown_path(path) + "' is not a regular file.";
        return 0;
    }
    return 1;
}

void requester_split(const std::string& path, std::string* dir, std::string* name)
{
    const size_t slash = path.find_last_of('/');
    // "/media/a.dsk" becomes "/media" and "a.dsk". Without a slash the directory is cleared, and
    // path_join then gives back the bare name.
    if (slash != std::string::npos && slash + 1 < path.size()) {
        *dir = slash == 0 ? "/" : path.substr(0, slash);
        *name = path.substr(slash + 1);
    } else {
        dir->clear();
        *name = path;
    }
    if (name->size() > REQUEST_NAME_MAX) name->resize(REQUEST_NAME_MAX);
}

std::string path_join(const std::string& dir, const std::string& name)
{
    // An empty directory adds no '/', which would turn a relative name into one in the root
    // directory.
    if (dir.empty() || dir.back() == '/') return dir + name;
    return dir + "/" + name;
}

std::string display_text(const std::string& text)
{
    std::string out;
    const size_t n = text.size();
    for (size_t i = 0; i < n;) {
        const unsigned char c = static_cast<unsigned char>(text[i]);
        if (c < 0x80) {
            out += (c < 32 && c != '\n') || c == 127 ? '?' : static_cast<char>(c);
            ++i;
            continue;
        }
        // The lead byte sets the length of the sequence; 0 marks a byte that cannot start one,
        // such as a stray continuation byte.
        size_t len = c >= 0xF0 && c <= 0xF4 ? 4 : c >= 0xE0 ? 3 : c >= 0xC2 && c < 0xE0 ? 2 : 0;
        // A sequence cut off by the end of the text fails here, before the loop could read past
        // it.
        bool ok = len > 0 && i + len <= n;
        for (size_t j = 1; ok && j < len; ++j) ok = (static_cast<unsigned char>(text[i + j]) & 0xC0) == 0x80;
        if (ok) {
            out.append(text, i, len);
            i += len;
        } else {
            // Only the one bad byte is replaced, so the text after it survives: C3 41 becomes
            // "?A".
            out += '?';
            ++i;
        }
    }
    return out;
}

int file_requester_dialog(HostSession* s, const char* title, std::string* dir, std::string* name, int kind)
{
    Machine* m = s->machine;
    const std::string program = dialog_program();
    if (program.empty()) {
        // The notice appears once per session flag; later requests just return 0, like a cancel.
        if (!s->menu.no_dialog_reported)
            show_notice(m, "No file dialog is available: install zenity (or kdialog) to choose files.");
        s->menu.no_dialog_reported = 1;
        return 0;
    }
    const std::string cwd = current_dir();
    const DialogResult r = dialog_run(dialog_command(program, kind, title, start_point(*dir, *name)));
    // Relative paths (the media directories) must keep working whatever the dialog did.
    if (!cwd.empty() && chdir(cwd.c_str()) != 0) machine_status(m, "Working directory lost");
    if (r.status == DIALOG_CANCELLED) return 0;
    if (r.status != DIALOG_CHOSEN) {
        // The message goes through "%s" because it may contain a '%' from a path.
        show_notice(m, "%s", r.error.c_str());
        return 0;
    }
    std::string why;
    if (!requester_check(kind, r.path, &why)) {
        show_notice(m, "%s", why.c_str());
        return 0;
    }
    requester_split(r.path, dir, name);
    return 1;
}

int file_requester(HostSession* s, const char* title, std::string* dir, std::string* name, int kind)
{
    FileRequesterFn f = s->menu.requester ? s->menu.requester : file_requester_dialog;
    return f(s, title, dir, name, kind);
}

int session_request_file(Machine* m, int kind, const char* dir, std::string* out)
{
    HostSession* s = session_of(m);
    MenuState& ms = s->menu;
    std::string d = dir ? dir : "";
    std::string* name = &ms.tape_name;
    int req = REQ_TAPE_SAVE;
    std::string title;
    if (kind == HOST_REQUEST_ORT_SAVE) {
        req = REQ_RAWTAPE_SAVE;
        name = &ms.ort_name;
    } else if ((kind & ~3) == HOST_REQUEST_DISK_SAVE) {
        // The low two bits of the kind carry the disk number, so HOST_REQUEST_DISK_SAVE + 2 asks
        // with the title "Save disk 2".
        req = REQ_DISK_SAVE;
        // The machine type is tested before the drive type, so a Telestrat uses its own name
        // whatever drive is set.
        name = m->type == MACH_TELESTRAT ? &ms.teledisk_name : m->drive_type == DRV_PRAVETZ ? &ms.pravdisk_name : &ms.disk_name;
        title = "Save disk " + std::to_string(kind & 3);
    } else if (kind != HOST_REQUEST_TAP_SAVE) {
        return 0;
    }
    // The requester works on copies, so the remembered name changes only when a path is handed
    // back. The chosen directory is not remembered here; it reaches the caller only inside *out.
    std::string n = *name;
    if (!file_requester(s, title.empty() ? nullptr : title.c_str(), &d, &n, req)) return 0;
    const std::string path = path_join(d, n);
    if (!out) return 0;
    *name = n;
    *out = path;
    return 1;
}

void shell_open_url(HostSession* s, const char* url)
{
    // Only these two lower-case prefixes pass; anything else, null included, is ignored without a
    // message.
    if (!url || (std::strncmp(url, "https://", 8) != 0 && std::strncmp(url, "http://", 7) != 0)) return;
    if (SDL_OpenURL(url) != 0) machine_status(s->machine, "Cannot open the web link");
}

int dialogs_make_dirs(const std::string& dir)
{
    std::error_code ec;
    // The error_code form reports failure without a filesystem exception. Its result is not used,
    // since it is also false for a directory that already existed; is_dir decides instead.
    std::filesystem::create_directories(dir, ec);
    return is_dir(dir) ? 1 : 0;
}
