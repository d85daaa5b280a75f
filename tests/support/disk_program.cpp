/*
 * Assembles a 6502 test program into a ROM image, boots an Atmos with a Microdisc from it, and
 * runs frames until the program sets a flag in memory. Call build first, then insert and run; on
 * failure they return false with the reason in error. The counting loops at the end let such a
 * program time the disk controller in cycles.
 */
#include "support/disk_program.h"

#include <cstdio>

#include "core/emulator.h"
#include "core/machine_setup.h"
#include "core/startup.h"
#include "disk/wd1793.h"
#include "video/ula.h"

DiskProgram::DiskProgram() : m(std::make_unique<Machine>()) {}

DiskProgram::~DiskProgram()
{
    // The machine is shut down only if it got its memory, as build can fail before that.
    if (m->mem) machine_shutdown(m.get());
    ula_free(m.get());
}

// The source must define start, which becomes the reset vector, and end with a newline, since an
// irq handler may be appended. Code can fill $E000 to $FFF9, 8186 bytes; the vectors take the
// rest.
bool DiskProgram::build(const std::string& source)
{
    std::string text = "  *=$e000\n" + source;
    if (text.find("\nirq") == std::string::npos) text += "irq: rti\n";
    text += "  .dsb $fffa-*, $ea\n  .word irq, start, irq\n";
    const std::string src = dir.path + "/prog.s", bin = dir.path + "/eprom.rom";
    FILE* f = std::fopen(src.c_str(), "wb");
    if (!f) return error = "cannot write " + src, false;
    std::fputs(text.c_str(), f);
    std::fclose(f);
    const ProgramResult r = run_program({XA_PATH, "-o", bin, src}, dir.path);
    if (r.exit_code != 0) return error = "xa: " + r.out + r.err, false;
    const std::string eprom = read_file(bin);
    if (eprom.size() != 8192) return error = "the program does not fill $E000-$FFFF", false;
    // The same bytes as the system ROM's upper half.
    const std::string rom = std::string(8192, char(0xEA)) + eprom;
    FILE* g = std::fopen((dir.path + "/system.rom").c_str(), "wb");
    if (!g) return error = "cannot write the system ROM", false;
    std::fwrite(rom.data(), 1, rom.size(), g);
    std::fclose(g);

    startup_defaults(m.get());
    host.install(m.get());
    std::snprintf(m->opt.atmosrom, sizeof m->opt.atmosrom, "%s/system", dir.path.c_str());
    std::snprintf(m->opt.mdiscrom, sizeof m->opt.mdiscrom, "%s/eprom", dir.path.c_str());
    m->drive_type = DRV_MICRODISC;
    if (!ula_init(m.get())) return error = "ULA set-up failed", false;
    load_disk_roms(m.get(), DRV_MICRODISC);
    if (!machine_init(m.get(), MACH_ATMOS, 1)) return error = "machine set-up failed", false;
    return true;
}

bool DiskProgram::insert(int drive, const std::vector<uint8_t>& image)
{
    auto img = std::make_unique<DiskImage>();
    disk_image_init(img.get());
    std::string err;
    if (!disk_load_bytes(img.get(), image.data(), image.size(), 0, "test.dsk", &err)) return error = err, false;
    fdc_sync(m.get());
    // The controller takes ownership of the image; a failed load above frees it.
    fdc_insert(&m->fdc, drive, std::move(img));
    fdc_touched(m.get());
    return true;
}

bool DiskProgram::run(int max_frames)
{
    for (int f = 0; f < max_frames; ++f) {
        if (run_frames(m.get(), 1) != 1) return error = "the emulation stopped", false;
        // The flag is read only between frames, so the program must leave it at 1.
        if (ram(ORIC_PROGRAM_DONE) == 1) return true;
    }
    return error = "the program did not finish", false;
}

namespace {

// Counts turns in X (low) and Y (high) while bit 7 of the register is set. Each use needs its own
// label, and the loop must not cross a page, or the taken branch costs an extra cycle.
std::string count_loop(const std::string& label, const char* reg)
{
    // lda (4) + bpl not taken (2) + inx (2) + bne taken (3) = 11; at the wrap bne falls
    // through (2), iny (2), jmp (3): 4 more.
    return "  ldx #0\n  ldy #0\n" + label + ":\n  lda " + reg + "\n  bpl " + label + "_done\n  inx\n  bne " + label +
           "\n  iny\n  jmp " + label + "\n" + label + "_done:\n";
}

} // namespace

std::string count_until_drq(const std::string& label) { return count_loop(label, "$0318"); }
std::string count_until_intrq(const std::string& label) { return count_loop(label, "$0314"); }

// For example, 600 turns take 600 * 11 + 2 * 4 = 6608 cycles.
long counted_cycles(unsigned turns) { return long(turns) * 11 + long(turns / 256) * 4; }
