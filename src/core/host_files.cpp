#include "core/host_files.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <filesystem>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

void set_error(std::string* error, const char* path, int err)
{
    if (error) *error = std::string("'") + path + "': " + std::strerror(err);
}

void set_error(std::string* error, const char* path, const char* why)
{
    if (error) *error = std::string("'") + path + "': " + why;
}

} // namespace

int file_is_regular(const char* path)
{
    struct stat st;
    return path && ::stat(path, &st) == 0 && S_ISREG(st.st_mode);
}

int file_exists(const char* path)
{
    struct stat st;
    // lstat does not follow links, so a link whose target is gone still counts as existing here,
    // though not in file_is_regular.
    return path && ::lstat(path, &st) == 0;
}

namespace {

// Opens a regular file for reading without blocking (a FIFO cannot hold the program). Returns
// the descriptor, or -1 with `error` and `*fault` set.
int open_regular(const char* path, struct stat* st, std::string* error, int* fault)
{
    if (!path || !path[0]) {
        set_error(error, path ? path : "", "no file name");
        *fault = FILE_FAULT_OPEN;
        return -1;
    }
    // Opening a FIFO for reading would wait for a writer; O_NONBLOCK makes it return at once. The
    // kind is then checked on the descriptor, so it is the opened file that is judged.
    const int fd = ::open(path, O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        set_error(error, path, errno);
        *fault = FILE_FAULT_OPEN;
        return -1;
    }
    if (::fstat(fd, st) != 0) {
        set_error(error, path, errno);
        *fault = FILE_FAULT_READ;
        ::close(fd);
        return -1;
    }
    if (!S_ISREG(st->st_mode)) {
        set_error(error, path, S_ISDIR(st->st_mode) ? "is a directory" : "is not a regular file");
        *fault = FILE_FAULT_KIND;
        ::close(fd);
        return -1;
    }
    return fd;
}

// Reads up to out->size() bytes; the vector is cut to what was read. Returns 1/0.
int read_into(int fd, const char* path, std::vector<uint8_t>* out, std::string* error)
{
    size_t have = 0;
    while (have < out->size()) {
        const ssize_t got = ::read(fd, out->data() + have, out->size() - have);
        if (got < 0 && errno == EINTR) continue;
        if (got < 0) {
            set_error(error, path, errno);
            out->clear();
            return 0;
        }
        if (got == 0) break;   // the file shrank while it was read
        have += static_cast<size_t>(got);
    }
    out->resize(have);
    return 1;
}

} // namespace

int file_read(const char* path, size_t limit, std::vector<uint8_t>* out, std::string* error, int* fault)
{
    int why = FILE_FAULT_NONE;
    if (!fault) fault = &why;
    *fault = FILE_FAULT_NONE;
    out->clear();
    struct stat st;
    const int fd = open_regular(path, &st, error, fault);
    if (fd < 0) return 0;
    // The size is checked before the vector grows, so an oversized file costs no memory; a size
    // equal to limit passes.
    if (static_cast<unsigned long long>(st.st_size) > limit) {
        set_error(error, path, "file too large");
        *fault = FILE_FAULT_SIZE;
        ::close(fd);
        return 0;
    }
    out->resize(static_cast<size_t>(st.st_size));
    const int ok = read_into(fd, path, out, error);
    ::close(fd);
    if (!ok) *fault = FILE_FAULT_READ;
    return ok;
}

int file_read_head(const char* path, size_t want, std::vector<uint8_t>* out, uint64_t* file_size,
                   std::string* error)
{
    int fault = FILE_FAULT_NONE;
    out->clear();
    *file_size = 0;
    struct stat st;
    const int fd = open_regular(path, &st, error, &fault);
    if (fd < 0) return 0;
    const uint64_t size = static_cast<uint64_t>(st.st_size);
    // With want 16, a 10-byte file gives 10 bytes and a 5000-byte file gives 16, while file_size
    // reports 10 and 5000.
    out->resize(size < want ? static_cast<size_t>(size) : want);
    const int ok = read_into(fd, path, out, error);
    ::close(fd);
    if (!ok) return 0;
    // A file that shrank while it was read is taken as it was read.
    *file_size = out->size() < size && out->size() < want ? out->size() : size;
    return 1;
}

namespace {

// Temporary files are named "TARGET.velmarune-PID.XXXXXX": recognisable as ours beside the
// target, and, through the process number, as left behind by a program that no longer runs.
constexpr const char TEMP_TAG[] = ".velmarune-";
constexpr size_t NAME_LIMIT = 255;   // the longest name one directory entry may have

struct PathParts {
    std::string dir;    // "" for the working directory, else ending in "/"
    std::string base;
};

PathParts split_path(const std::string& path)
{
    const size_t slash = path.rfind('/');
    if (slash == std::string::npos) return {"", path};
    return {path.substr(0, slash + 1), path.substr(slash + 1)};
}

// The start of a temporary file's name for `base`, cut so that the whole name fits an entry.
std::string temp_prefix(const std::string& base)
{
    constexpr size_t ROOM = sizeof TEMP_TAG - 1 + 10 + 1 + 6;   // tag, process number, ".XXXXXX"
    return base.substr(0, base.size() + ROOM > NAME_LIMIT ? NAME_LIMIT - ROOM : base.size()) + TEMP_TAG;
}

// Removes the temporaries of earlier saves of this target whose program has ended (killed in
// the middle of a save); those of a save running in another program are left alone.
void remove_stale_temporaries(const std::string& path)
{
    const PathParts parts = split_path(path);
    const std::string prefix = temp_prefix(parts.base);
    DIR* d = ::opendir(parts.dir.empty() ? "." : parts.dir.c_str());
    if (!d) return;
    std::vector<std::string> stale;
    while (const dirent* e = ::readdir(d)) {
        const std::string name = e->d_name;
        if (name.compare(0, prefix.size(), prefix) != 0) continue;
        const char* p = name.c_str() + prefix.size();
        char* end = nullptr;
        const long pid = std::strtol(p, &end, 10);
        if (end == p || pid <= 0 || std::strlen(end) != 7 || end[0] != '.') continue;
        if (pid == static_cast<long>(::getpid())) continue;   // this program's own saves clean up
        if (::kill(static_cast<pid_t>(pid), 0) == 0 || errno != ESRCH) continue;
        stale.push_back(parts.dir + name);
    }
    ::closedir(d);
    for (const std::string& f : stale) {
        struct stat st;
        if (::lstat(f.c_str(), &st) == 0 && S_ISREG(st.st_mode)) ::unlink(f.c_str());
    }
}

// 1 when the file's permissions forbid writing it (also for root, who could: a file marked
// read-only is left as it is, as editors do).
int read_only(const char* path, const struct stat& st)
{
    return (st.st_mode & 0222) == 0 || ::access(path, W_OK) != 0;
}

} // namespace

int save_begin(SaveFile* s, const char* path, std::string* error)
{
    *s = SaveFile{};
    if (!path || !path[0]) {
        set_error(error, "", "no file name");
        return 0;
    }
    // A link is followed: the file it names is the one replaced, and the link stays. What is
    // there must be a regular file (a device such as /dev/full is never "saved to"), and one
    // that may be written.
    std::string target = path;
    struct stat st;
    const int exists = ::stat(path, &st) == 0;
    if (exists) {
        if (!S_ISREG(st.st_mode)) {
            set_error(error, path, S_ISDIR(st.st_mode) ? "is a directory" : "is not a regular file");
            return 0;
        }
        if (read_only(path, st)) {
            set_error(error, path, "is read-only");
            return 0;
        }
        if (char* real = ::realpath(path, nullptr)) {
            target = real;
            std::free(real);
        }
    }
    s->path = target;
    remove_stale_temporaries(target);
    // The temporary file sits in the target's directory, so the rename never crosses devices.
    const PathParts parts = split_path(target);
    std::string temp = parts.dir + temp_prefix(parts.base) + std::to_string(::getpid()) + ".XXXXXX";
    const int fd = ::mkstemp(temp.data());
    if (fd < 0) {
        set_error(error, path, errno);
        return 0;
    }
    s->temp = temp;
    // A new file gets the permissions an ordinary create would give it.
    const mode_t mask = ::umask(0);
    ::umask(mask);
    ::fchmod(fd, exists ? (st.st_mode & 07777) : (0666 & ~mask));
    s->f = ::fdopen(fd, "w+b");
    if (!s->f) {
        set_error(error, path, errno);
        ::close(fd);
        ::unlink(s->temp.c_str());
        s->temp.clear();
        return 0;
    }
    return 1;
}

int save_put(SaveFile* s, const void* data, size_t n)
{
    if (!s->f) return 0;
    // After one failure nothing more is written, so error_number keeps the first cause.
    if (s->failed) return 0;
    if (n && std::fwrite(data, 1, n, s->f) != n) {
        s->failed = 1;
        s->error_number = errno ? errno : EIO;
        return 0;
    }
    return 1;
}

long save_tell(SaveFile* s) { return s->f ? std::ftell(s->f) : -1; }

int save_seek(SaveFile* s, long pos)
{
    if (!s->f || s->failed) return 0;
    if (std::fseek(s->f, pos, SEEK_SET) != 0) {
        s->failed = 1;
        s->error_number = errno ? errno : EIO;
        return 0;
    }
    return 1;
}

int save_commit(SaveFile* s, std::string* error)
{
    if (!s->f) {
        set_error(error, s->path.c_str(), "not open");
        return 0;
    }
    int err = s->failed ? s->error_number : 0;
    if (!err && std::fflush(s->f) != 0) err = errno ? errno : EIO;
    if (!err && ::fsync(::fileno(s->f)) != 0 && errno != EINVAL) err = errno;
    if (std::fclose(s->f) != 0 && !err) err = errno ? errno : EIO;
    s->f = nullptr;
    if (!err && ::rename(s->temp.c_str(), s->path.c_str()) != 0) err = errno;
    if (err) {
        ::unlink(s->temp.c_str());
        set_error(error, s->path.c_str(), err);
        s->temp.clear();
        return 0;
    }
    s->temp.clear();
    return 1;
}

void save_discard(SaveFile* s)
{
    if (s->f) std::fclose(s->f);
    s->f = nullptr;
    if (!s->temp.empty()) ::unlink(s->temp.c_str());
    s->temp.clear();
}

int file_write(const char* path, const void* data, size_t n, std::string* error)
{
    SaveFile s;
    if (!save_begin(&s, path, error)) return 0;
    // The result can be ignored: save_commit reports the remembered failure and removes the
    // temporary file.
    save_put(&s, data, n);
    return save_commit(&s, error);
}

int file_write_output(const char* path, const void* data, size_t n, std::string* error)
{
    struct stat st;
    if (!path || ::stat(path, &st) != 0 || !(S_ISCHR(st.st_mode) || S_ISFIFO(st.st_mode)))
        return file_write(path, data, n, error);
    // A terminal, /dev/null or a pipe is written straight: there is nothing to replace. A pipe
    // nobody reads is refused at once rather than waited for.
    const int fd = ::open(path, O_WRONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) {
        set_error(error, path, errno);
        return 0;
    }
    const int flags = ::fcntl(fd, F_GETFL);
    if (flags >= 0) ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
    const uint8_t* p = static_cast<const uint8_t*>(data);
    size_t done = 0;
    while (done < n) {
        const ssize_t put = ::write(fd, p + done, n - done);
        if (put < 0 && errno == EINTR) continue;
        if (put <= 0) {
            set_error(error, path, put < 0 ? errno : EIO);
            ::close(fd);
            return 0;
        }
        done += static_cast<size_t>(put);
    }
    if (::close(fd) != 0 && errno != EINTR && errno != EINVAL) {
        set_error(error, path, errno);
        return 0;
    }
    return 1;
}

std::string program_dir()
{
    std::string exe(256, '\0');
    for (;;) {
        const ssize_t n = ::readlink("/proc/self/exe", exe.data(), exe.size());
        if (n <= 0) return "";
        if (static_cast<size_t>(n) < exe.size()) {
            exe.resize(static_cast<size_t>(n));
            break;
        }
        exe.resize(exe.size() * 2);
    }
    const size_t slash = exe.rfind('/');
    return slash == std::string::npos ? std::string() : exe.substr(0, slash == 0 ? 1 : slash);
}

std::vector<std::string> data_dirs()
{
    std::vector<std::string> dirs;
    // A folder of the user's choosing (other bitmaps, a packaged layout) comes before ours.
    if (const char* own = std::getenv("VELMARUNE_DATA"); own && own[0]) dirs.push_back(own);
    const std::string exe = program_dir();
    if (!exe.empty()) {
        dirs.push_back(exe);
        dirs.push_back(exe + "/..");
        dirs.push_back(exe + "/../share/velmarune");
    }
#ifdef VM_INSTALL_DATA
    dirs.push_back(VM_INSTALL_DATA);
#endif
    dirs.push_back("");
    return dirs;
}

std::string data_file(const char* rel)
{
    for (const std::string& dir : data_dirs()) {
        const std::string path = dir.empty() ? std::string(rel) : dir + "/" + rel;
        if (file_exists(path.c_str())) return std::filesystem::path(path).lexically_normal().string();
    }
    return rel;
}
