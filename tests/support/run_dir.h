#pragma once
// A run directory for the windowed program: the Atmos ROM linked from the shared ROMs and the
// GUI images linked from the source tree. (Without a disk interface no other ROM is asked for,
// so start-up shows no message box, which would wait for a click.)
#include <filesystem>
#include <string>

#include "support/run_program.h"

inline bool make_atmos_run_dir(const std::string& dir, std::string* missing)
{
    if (!link_shared_roms(dir, {"basic11b"}, missing)) return false;
    std::error_code ec;
    std::filesystem::create_directory_symlink(std::string(VM_SOURCE_DIR) + "/images", dir + "/images", ec);
    return !ec;
}
