#pragma once
// A machine with 64 KB of plain RAM behind the CPU's handlers, the main VIA with its wiring,
// the tape deck with its directory in a fresh temporary folder, and ROM traps at made-up RAM
// addresses: enough to drive the transport and every trap without a ROM.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "chips/port_wiring.h"
#include "core/host_files.h"
#include "core/machine.h"
#include "core/rom_patches.h"
#include "core/startup.h"
#include "support/run_program.h"
#include "support/test_host.h"
#include "tape/tape_output.h"
#include "tape/tape_transport.h"

namespace deck {

// Trap addresses; RAM holds NOPs everywhere, so any of them can be executed.
constexpr int CLOAD_NAME = 0x1000, CSAVE_NAME = 0x1010, STORE_NAME = 0x1020, RECALL_NAME = 0x1030;
constexpr int NAME_ADDR = 0x027F;
constexpr int GETSYNC = 0x1100, GETSYNC_END = 0x1110, GETSYNC_LOOP = 0x1120;
constexpr int READBYTE = 0x1130, READBYTE_END = 0x1140, STORE_BYTE = 0x2F, STORE_ZERO = 0x02B1;
constexpr int PUTBYTE = 0x1200, PUTBYTE_END = 0x1210, WRITELEADER = 0x1220, WRITELEADER_END = 0x1230;
constexpr int CSAVE_END = 0x1240, STORE_END = 0x1250;

inline uint8_t ram_read(Cpu6502* c, uint16_t a) { return c->machine->mem[a]; }
inline void ram_write(Cpu6502* c, uint16_t a, uint8_t v) { c->machine->mem[a] = v; }

struct Deck {
    std::unique_ptr<Machine> owner = std::make_unique<Machine>();
    Machine* m = owner.get();
    TempDir dir;
    TestHost host;
    std::vector<std::string>& messages = host.boxes;

    Deck()
    {
        startup_defaults(m);
        m->mem_size = 65536;
        m->mem = static_cast<uint8_t*>(std::malloc(65536));
        std::memset(m->mem, 0xEA, 65536);
        m->cpu.machine = m;
        cpu_clear_pages(&m->cpu);
        m->cpu.read = ram_read;
        m->cpu.write = ram_write;
        via_init_main(m);
        ay_init(&m->ay, m);
        ay_wiring_install(m);
        m->rom_active = 1;
        host.install(m);
        std::snprintf(m->opt.tapepath, sizeof m->opt.tapepath, "%s", dir.path.c_str());
        set_traps(true, true, true);
    }
    ~Deck()
    {
        tape_shutdown(m);
        std::free(m->mem);
        m->mem = nullptr;
    }

    void set_traps(bool names, bool reads, bool writes)
    {
        RomPatches& p = m->patches;
        rom_patches_reset(&p);
        p.name_traps_valid = p.read_traps_valid = p.write_traps_valid = 0;
        if (names) {
            p.fd_cload_getname_pc = CLOAD_NAME;
            p.fd_csave_getname_pc = CSAVE_NAME;
            p.fd_store_getname_pc = STORE_NAME;
            p.fd_recall_getname_pc = RECALL_NAME;
            p.fd_getname_addr = NAME_ADDR;
            p.tt_csave_end_pc = CSAVE_END;
            p.tt_store_end_pc = STORE_END;
        }
        if (reads) {
            p.tt_getsync_pc = GETSYNC;
            p.tt_getsync_end_pc = GETSYNC_END;
            p.tt_getsync_loop_pc = GETSYNC_LOOP;
            p.tt_readbyte_pc = READBYTE;
            p.tt_readbyte_end_pc = READBYTE_END;
            p.tt_readbyte_storebyte_addr = STORE_BYTE;
            p.tt_readbyte_storezero_addr = STORE_ZERO;
        }
        if (writes) {
            p.tt_putbyte_pc = PUTBYTE;
            p.tt_putbyte_end_pc = PUTBYTE_END;
            p.tt_writeleader_pc = WRITELEADER;
            p.tt_writeleader_end_pc = WRITELEADER_END;
        }
        rom_patches_finish(&p);
    }

    // The CPU arrives at `pc`: the instruction there is prepared, then the traps run.
    // Returns the address of the instruction that will execute.
    int arrive(int pc)
    {
        m->cpu.next_pc = static_cast<uint16_t>(pc);
        cpu_prestep(&m->cpu, 0, nullptr);
        tape_traps(m);
        return m->cpu.pc;
    }

    void put_name(const char* name)
    {
        std::memcpy(m->mem + NAME_ADDR, name, std::strlen(name) + 1);
    }
    std::string rom_name() const { return std::string(reinterpret_cast<const char*>(m->mem + NAME_ADDR)); }

    // TAP bytes as the tape, rewound.
    void load(const std::vector<uint8_t>& bytes, int raw = 0)
    {
        ASSERT_TRUE(tape_set_contents(&m->tape, bytes.data(), bytes.size(), raw));
        std::snprintf(m->tape.tape_name, sizeof m->tape.tape_name, "test");
        tape_rewind(m);
    }

    std::string path(const std::string& name) const { return dir.path + "/" + name; }
    void write_file(const std::string& name, const std::vector<uint8_t>& bytes) const
    {
        FILE* f = std::fopen(path(name).c_str(), "wb");
        ASSERT_NE(f, nullptr);
        std::fwrite(bytes.data(), 1, bytes.size(), f);
        std::fclose(f);
    }
    std::vector<uint8_t> file_bytes(const std::string& name) const
    {
        const std::string s = read_file(path(name));
        return std::vector<uint8_t>(s.begin(), s.end());
    }

    // Runs the transport for `cycles` in steps of `step`, counting the level changes of CB1.
    int cb1_changes(int cycles, int step = 4)
    {
        int changes = 0;
        uint8_t last = m->via.cb1;
        for (int c = 0; c < cycles; c += step) {
            tape_tick(m, static_cast<unsigned>(step));
            if (m->via.cb1 != last) ++changes;
            last = m->via.cb1;
        }
        return changes;
    }
};

} // namespace deck
