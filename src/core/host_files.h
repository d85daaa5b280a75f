#pragma once
// Files as the emulator reads and writes them: one small helper that every loader and saver
// goes through, part of the host interface's plain implementation.
//
// Reading: a whole regular file (never a pipe, device or directory, which could block or never
// end), refused when larger than the limit its kind allows. Writing: into a temporary file
// beside the target, which is renamed over the target only once every byte and the close have
// succeeded, so a save cut short (the program killed, the disk full) leaves the old file as it
// was. A target whose permissions forbid writing is refused as "is read-only". The temporary
// file is named "TARGET.velmarune-PID.XXXXXX"; one left by a program that was killed during a
// save is removed when that target is next saved. Errors read "'NAME': REASON" with the
// system's reason; paths are kept whole, whatever their length.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "core/save_file.h"

// Why a read failed, for loaders whose messages tell the cases apart.
enum FileFault : int {
    FILE_FAULT_NONE = 0,
    FILE_FAULT_OPEN = 1,    // not there, or not allowed to be opened
    FILE_FAULT_KIND = 2,    // a directory, pipe, device or other special file
    FILE_FAULT_SIZE = 3,    // larger than the limit
    FILE_FAULT_READ = 4,    // opened, but a read failed
};

// Reads `path` whole into `out`. Returns 1, or 0 with `error` set (and `*fault`, when given).
int file_read(const char* path, size_t limit, std::vector<uint8_t>* out, std::string* error,
              int* fault = nullptr);
// Reads at most `want` bytes from the start of the regular file `path`, and its size. Returns
// 1, or 0 with `error` set; the same files are refused as by file_read, whatever their size.
int file_read_head(const char* path, size_t want, std::vector<uint8_t>* out, uint64_t* file_size,
                   std::string* error);
// Writes `n` bytes to `path` through a temporary file. Returns 1, or 0 with `error` set.
int file_write(const char* path, const void* data, size_t n, std::string* error);
// As file_write, but a character device or a pipe (/dev/stdout, /dev/null) is written straight,
// with no temporary file: for outputs such as a screen dump.
int file_write_output(const char* path, const void* data, size_t n, std::string* error);
// 1 when `path` names an existing regular file.
int file_is_regular(const char* path);
// 1 when something (a file, directory or other entry) exists at `path`.
int file_exists(const char* path);

// The directory the running program's file lies in (from /proc/self/exe), "" when unknown.
std::string program_dir();

// The folders that may hold the program's own data (images/, and roms/ with our patch files,
// their README and our free boot ROM), in the order they are tried: the program's own folder
// and the one above it (a program unpacked with its data, or run from a build folder inside
// the source tree), the installed data folder beside the program (PREFIX/share/velmarune for
// PREFIX/bin), the one the build was configured to install to, and last the working
// directory (""). The user's own files (ROM images, tapes, disks,
// snapshots, settings) are never looked up here: they stay in the working directory. The
// folder named by the environment variable VELMARUNE_DATA, when set, comes before all these.
std::vector<std::string> data_dirs();
// The first place among data_dirs() where `rel` (such as "images/statusbar.bmp") exists;
// `rel` itself, relative to the working directory, when it is in none of them.
std::string data_file(const char* rel);

// Opens the temporary file for `path`. Returns 1, or 0 with `error` set.
int save_begin(SaveFile* s, const char* path, std::string* error);
// Appends bytes; a failure is remembered and reported by save_commit. Returns 1/0.
int save_put(SaveFile* s, const void* data, size_t n);
// Position in the file, and a move to an earlier position (to fill in a length field).
long save_tell(SaveFile* s);
int save_seek(SaveFile* s, long pos);
// Closes the temporary file and renames it over the target. Returns 1, or 0 with `error` set
// and the temporary file removed (the target is untouched).
int save_commit(SaveFile* s, std::string* error);
// Drops the save: the temporary file is removed, the target untouched.
void save_discard(SaveFile* s);
inline int save_open(const SaveFile* s) { return s->f != nullptr; }
