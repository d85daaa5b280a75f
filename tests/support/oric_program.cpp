/*
 * Wraps a piece of 6502 source into a full 16 KB ROM image, assembles it with an external process
 * and boots a machine from it. A build must succeed before run, which steps the machine until the
 * program sets its done flag in RAM. Failures leave their reason in error.
 */
#include "support/oric_program.h"

#include <cstdio>
#include <filesystem>
#include <vector>

#include "core/emulator.h"
#include "core/machine_setup.h"
#include "core/startup.h"
#include "video/ula.h"

bool have_xa() { return std::filesystem::exists(XA_PATH); }

std::string delay_code(unsigned cycles)
{
    // An odd count starts with the 3-cycle BIT, leaving an even rest for 2-cycle NOPs: 7 gives one
    // BIT and two NOPs. A count of 1 is not allowed, since the unsigned subtraction would wrap.
    std::string s;
    if (cycles & 1) {
        s += "  bit $00\n";
        cycles -= 3;
    }
    for (; cycles >= 2; cycles -= 2) s += "  nop\n";
    return s;
}

OricProgram::OricProgram() : m(std::make_unique<Machine>()) {}

OricProgram::~OricProgram()
{
    if (m->mem) machine_shutdown(m.get());
    ula_free(m.get());
}

bool OricProgram::build(const std::string& source)
{
    std::string text = "  *=$c000\n" + source;
    // The origin line ends in a newline, so an irq label on the source's first line is found too.
    if (text.find("\nirq") == std::string::npos) text += "irq: rti\n";
    // Padding stops at $FFFA, then come the NMI, reset and IRQ vectors: 16378 + 6 = 16384 bytes.
    text += "  .dsb $fffa-*, $ea\n  .word irq, start, irq\n";
    const std::string src = dir.path + "/prog.s", bin = dir.path + "/prog.rom";
    FILE* f = std::fopen(src.c_str(), "wb");
    if (!f) return error = "cannot write " + src, false;
    std::fputs(text.c_str(), f);
    std::fclose(f);
    const ProgramResult r = run_program({XA_PATH, "-o", bin, src}, dir.path);
    if (r.exit_code != 0) return error = "xa: " + r.out + r.err, false;
    if (read_file(bin).size() != 16384) return error = "the program does not fill $C000-$FFFF", false;

    startup_defaults(m.get());
    host.install(m.get());
    std::snprintf(m->opt.atmosrom, sizeof m->opt.atmosrom, "%s/prog", dir.path.c_str());
    if (!ula_init(m.get()) || !machine_init(m.get(), MACH_ATMOS, 1)) return error = "machine set-up failed", false;
    return true;
}

bool OricProgram::run(int max_frames)
{
    for (int f = 0; f < max_frames; ++f) {
        if (run_frames(m.get(), 1) != 1) return error = "the emulation stopped", false;
        if (ram(ORIC_PROGRAM_DONE) == 1) return true;
    }
    return error = "the program did not finish", false;
}
