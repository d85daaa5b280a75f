#pragma once
// Runs the built program (or any command) in a working directory and collects what it said.
#include <string>
#include <vector>

struct ProgramResult {
    int exit_code = -1;     // -1 when it could not be started or was killed
    std::string out;
    std::string err;
};

ProgramResult run_program(const std::vector<std::string>& argv, const std::string& cwd,
                          const std::vector<std::string>& extra_env = {}, int timeout_s = 120);

// A fresh directory under the system's temporary directory, removed by the destructor.
struct TempDir {
    std::string path;
    TempDir();
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;
};

// Makes dir/roms/NAME.rom links to the shared ROM images; returns false when any is missing
// (the caller then skips).
bool link_shared_roms(const std::string& dir, const std::vector<std::string>& names, std::string* missing);

std::string shared_path(const std::string& rel);
bool file_exists(const std::string& path);
std::string read_file(const std::string& path);
