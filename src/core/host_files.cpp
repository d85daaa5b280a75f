#include "core/host_files.h"

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fcntl.h>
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
    out->resize(size < want ? static_cast<size_t>(size) : want);
    const int ok = read_into(fd, path, out, error);
    ::close(fd);
    if (!ok) return 0;
    // A file that shrank while it was read is taken as it was read.
    *file_size = out->size() < size && out->size() < want ? out->size() : size;
    return 1;
}

int save_begin(SaveFile* s, const char* path, std::string* error)
{
    std::memset(s, 0, sizeof *s);
    if (!path || !path[0] || std::strlen(path) >= sizeof s->path) {
        set_error(error, path ? path : "", "file name too long");
        return 0;
    }
    // A link is followed: the file it names is the one replaced, and the link stays. What is
    // there must be a regular file (a device such as /dev/full is never "saved to").
    struct stat target;
    char real[PATH_MAX];
    if (::stat(path, &target) == 0) {
        if (!S_ISREG(target.st_mode)) {
            set_error(error, path, S_ISDIR(target.st_mode) ? "is a directory" : "is not a regular file");
            return 0;
        }
        if (::realpath(path, real) && std::strlen(real) < sizeof s->path) path = real;
    }
    std::memcpy(s->path, path, std::strlen(path) + 1);   // both lengths were checked to fit
    path = s->path;
    // The temporary file sits in the target's directory, so the rename never crosses devices.
    std::snprintf(s->temp, sizeof s->temp, "%s.XXXXXX", s->path);
    const int fd = ::mkstemp(s->temp);
    if (fd < 0) {
        set_error(error, path, errno);
        s->temp[0] = 0;
        return 0;
    }
    // A new file gets the permissions an ordinary create would give it.
    const mode_t mask = ::umask(0);
    ::umask(mask);
    struct stat st;
    ::fchmod(fd, ::stat(path, &st) == 0 ? (st.st_mode & 07777) : (0666 & ~mask));
    s->f = ::fdopen(fd, "w+b");
    if (!s->f) {
        set_error(error, path, errno);
        ::close(fd);
        ::unlink(s->temp);
        s->temp[0] = 0;
        return 0;
    }
    return 1;
}

int save_put(SaveFile* s, const void* data, size_t n)
{
    if (!s->f) return 0;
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
        set_error(error, s->path, "not open");
        return 0;
    }
    int err = s->failed ? s->error_number : 0;
    if (!err && std::fflush(s->f) != 0) err = errno ? errno : EIO;
    if (!err && ::fsync(::fileno(s->f)) != 0 && errno != EINVAL) err = errno;
    if (std::fclose(s->f) != 0 && !err) err = errno ? errno : EIO;
    s->f = nullptr;
    if (!err && ::rename(s->temp, s->path) != 0) err = errno;
    if (err) {
        ::unlink(s->temp);
        set_error(error, s->path, err);
        s->temp[0] = 0;
        return 0;
    }
    s->temp[0] = 0;
    return 1;
}

void save_discard(SaveFile* s)
{
    if (s->f) std::fclose(s->f);
    s->f = nullptr;
    if (s->temp[0]) ::unlink(s->temp);
    s->temp[0] = 0;
}

int file_write(const char* path, const void* data, size_t n, std::string* error)
{
    SaveFile s;
    if (!save_begin(&s, path, error)) return 0;
    save_put(&s, data, n);
    return save_commit(&s, error);
}

std::string program_dir()
{
    char buf[PATH_MAX];
    const ssize_t n = ::readlink("/proc/self/exe", buf, sizeof buf - 1);
    if (n <= 0) return "";
    const std::string exe(buf, static_cast<size_t>(n));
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
