#pragma once
// A run directory for the windowed program: the Atmos ROM linked from the shared ROMs, and
// blank images in place of the four disk interfaces' ROMs, so that start-up shows no message
// box (a box would wait for a click).
#include <fstream>
#include <string>

#include "support/run_program.h"

inline bool make_atmos_run_dir(const std::string& dir, std::string* missing)
{
    if (!link_shared_roms(dir, {"basic11b"}, missing)) return false;
    struct Blank { const char* name; size_t size; };
    const Blank blanks[] = {{"microdis", 8192}, {"bd500", 8192}, {"jasmin", 2048}, {"8dos2", 512}};
    for (const Blank& b : blanks) {
        std::ofstream f(dir + "/roms/" + b.name + ".rom", std::ios::binary);
        f << std::string(b.size, '\0');
    }
    return true;
}
