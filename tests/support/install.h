#pragma once
// The built program installed as a user installs it (`cmake --install BUILD --prefix DIR`),
// for the tests that run the installed program from a folder of its own.
#include <string>

#include "support/run_program.h"

// Installs into `prefix`; the installed program's path, or "" with `why` set.
inline std::string install_program(const std::string& prefix, std::string* why)
{
    const ProgramResult r = run_program({"cmake", "--install", VM_BINARY_DIR, "--prefix", prefix}, prefix);
    if (r.exit_code != 0) {
        *why = "cmake --install failed: " + r.out + r.err;
        return "";
    }
    const std::string exe = prefix + "/bin/velmarune";
    if (!file_exists(exe)) *why = "no " + exe + " after cmake --install";
    return file_exists(exe) ? exe : "";
}
