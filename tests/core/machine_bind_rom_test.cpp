// Binding apart from resetting: a machine run for a while has its saved sections and its media
// copied byte for byte into a freshly built machine, which machine_bind then attaches to its
// own wiring. Both run on and must stay the same, cycle for cycle: the CPU, both VIAs, the
// WD1793, the tape transport, the memory and the picture.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>

#include "config/cmdline.h"
#include "core/emulator.h"
#include "core/machine.h"
#include "core/machine_setup.h"
#include "core/startup.h"
#include "support/machine_ptr.h"

namespace {

const std::string kShared = VM_SHARED_DIR;

struct BindCase {
    const char* name;
    int machine;
    const char* typed;     // typed into the first machine only
    const char* tape;      // in both decks (under ../shared/testdata/media)
    const char* disk;      // in drive 0 of both, behind a Microdisc
    int turbo;
    int frames_before;
    int frames_after;
};

class MachineBind : public testing::TestWithParam<BindCase> {
protected:
    static bool have(const std::string& path, std::string* missing)
    {
        if (std::filesystem::exists(path)) return true;
        *missing = path;
        return false;
    }

    MachinePtr boot(const BindCase& c, bool typed) const
    {
        MachinePtr m(new Machine{});
        startup_defaults(m.get());
        std::snprintf(m->opt.atmosrom, sizeof m->opt.atmosrom, "%s/roms/basic11b", kShared.c_str());
        std::snprintf(m->opt.oric1rom, sizeof m->opt.oric1rom, "%s/roms/basic10", kShared.c_str());
        std::snprintf(m->opt.mdiscrom, sizeof m->opt.mdiscrom, "%s/roms/microdis", kShared.c_str());
        std::snprintf(m->opt.telebank[5], sizeof m->opt.telebank[5], "%s/roms/teleass", kShared.c_str());
        std::snprintf(m->opt.telebank[6], sizeof m->opt.telebank[6], "%s/roms/hyperbas", kShared.c_str());
        std::snprintf(m->opt.telebank[7], sizeof m->opt.telebank[7], "%s/roms/telmon24", kShared.c_str());
        m->opt.turbotape = c.turbo;
        StartupOptions o;
        startup_options_defaults(&o);
        o.machine = c.machine;
        if (typed && c.typed) o.type_text = c.typed;
        if (c.disk) {
            o.drive_given = 1;
            o.drive = DRV_MICRODISC;
            o.disk_path = kShared + "/testdata/media/" + c.disk;
        }
        if (!startup_machine(m.get(), &o)) return nullptr;
        // The tape goes in without the CLOAD that start-up would type for it.
        if (c.tape && !tape_insert(m.get(), (kShared + "/testdata/media/" + c.tape).c_str())) return nullptr;
        if (typed && c.tape) key_queue_append(m.get(), "CLOAD\"\"\r");
        return m;
    }
};

void expect_same_section(const SavedSection& a, const SavedSection& b, int index)
{
    ASSERT_EQ(a.size, b.size) << "section " << index;
    EXPECT_EQ(std::memcmp(a.at, b.at, a.size), 0) << "section " << index;
}

// What machine_bind must build again, emptied: the rest of the tails is set-up and settings.
template <class T, class M> void clear_tail(T* record, M T::*tail)
{
    const SavedSection head = saved_head(record, tail);
    std::memset(reinterpret_cast<char*>(record) + head.size, 0, sizeof *record - head.size);
}

void clear_rebuilt(Machine* m)
{
    clear_tail(&m->cpu, CPU_UNSAVED_FROM);
    clear_tail(&m->via, VIA_UNSAVED_FROM);
    clear_tail(&m->via2, VIA_UNSAVED_FROM);
    m->ay.machine = nullptr;
    m->ay.bus_port_output = nullptr;
    m->ay.bus_drive_port = nullptr;
    m->ay.on_kbd_rescan = nullptr;
    m->fdc.set_intrq = m->fdc.clr_intrq = m->fdc.set_drq = m->fdc.clr_drq = nullptr;
    m->fdc.intrq_ctx = m->fdc.drq_ctx = nullptr;
    m->rom = nullptr;
    for (TeleBank& b : m->tele_banks) b.mem = nullptr;
    m->tele_bank_kind = 0xFF;
    m->tape_deck.on_timing_change = nullptr;
    m->kbd.sense_changed = nullptr;
    m->acia.machine = nullptr;
    m->acia.irq_lines = nullptr;
    m->acia.char_cycles = 0;
    m->serial_limit = VIA_QUIET_FOREVER;
    m->via_limit = m->via2_limit = m->fdc_limit = m->fdc_due = VIA_QUIET_FOREVER;
    m->fdc_fitted = !m->fdc_fitted;
    std::memset(m->trap_bits, 0, sizeof m->trap_bits);
}

TEST_P(MachineBind, CopiedSectionsRunOnAsTheOriginal)
{
    const BindCase& c = GetParam();
    std::string missing;
    const bool files = c.machine == MACH_TELESTRAT
                           ? have(kShared + "/roms/telmon24.rom", &missing) && have(kShared + "/roms/hyperbas.rom", &missing) &&
                                 have(kShared + "/roms/teleass.rom", &missing) && have(kShared + "/roms/microdis.rom", &missing)
                           : have(kShared + (c.machine == MACH_ORIC1 ? "/roms/basic10.rom" : "/roms/basic11b.rom"), &missing);
    if (!files || (c.tape && !have(kShared + "/testdata/media/" + c.tape, &missing)) ||
        (c.disk && (!have(kShared + "/testdata/media/" + c.disk, &missing) || !have(kShared + "/roms/microdis.rom", &missing))))
        GTEST_SKIP() << "missing " << missing;

    MachinePtr a = boot(c, true), b = boot(c, false);
    ASSERT_TRUE(a && b);
    ASSERT_EQ(run_frames(a.get(), c.frames_before), c.frames_before);
    ASSERT_FALSE(key_queue_pending(a->kbd)) << "the typed text must be taken before the copy";

    SavedSection from[MACHINE_SAVED_SECTIONS], to[MACHINE_SAVED_SECTIONS];
    const int n = machine_saved_sections(a.get(), from, MACHINE_SAVED_SECTIONS);
    ASSERT_EQ(n, MACHINE_SAVED_SECTIONS);
    ASSERT_EQ(machine_saved_sections(b.get(), to, MACHINE_SAVED_SECTIONS), n);
    for (int i = 0; i < n; ++i) {
        ASSERT_EQ(from[i].size, to[i].size) << "section " << i;
        std::memcpy(to[i].at, from[i].at, from[i].size);
    }
    // The media: the memory buffer (the disk and the tape are the same files in both).
    ASSERT_EQ(a->mem_size, b->mem_size);
    std::memcpy(b->mem, a->mem, static_cast<size_t>(a->mem_size));
    clear_rebuilt(b.get());
    machine_bind(b.get());

    for (int f = 0; f < c.frames_after; ++f) {
        SCOPED_TRACE("frame " + std::to_string(f));
        ASSERT_EQ(run_frames(a.get(), 1), 1);
        ASSERT_EQ(run_frames(b.get(), 1), 1);
        ASSERT_EQ(a->cpu.cycle_count, b->cpu.cycle_count);
        ASSERT_EQ(a->cpu.next_pc, b->cpu.next_pc);
    }
    // A chip left to itself may be clocked later in one machine than in the other (the copy's
    // countdowns were asked again at once): brought up to the same cycle, they agree.
    for (Machine* m : {a.get(), b.get()}) devices_sync(m);
    ASSERT_EQ(machine_saved_sections(b.get(), to, MACHINE_SAVED_SECTIONS), n);
    machine_saved_sections(a.get(), from, MACHINE_SAVED_SECTIONS);
    for (int i = 0; i < n; ++i) expect_same_section(from[i], to[i], i);
    EXPECT_EQ(std::memcmp(a->mem, b->mem, static_cast<size_t>(a->mem_size)), 0);
    EXPECT_EQ(std::memcmp(a->ula.frame_buffer, b->ula.frame_buffer, ULA_FRAME_BYTES), 0);
    // Bound to its own wiring, not the first machine's.
    EXPECT_EQ(b->cpu.machine, b.get());
    EXPECT_EQ(b->via.machine, b.get());
    EXPECT_EQ(b->via.irq_lines, &b->cpu.irq_lines);
    EXPECT_EQ(b->ay.machine, b.get());
    EXPECT_EQ(b->fdc.intrq_ctx, c.disk ? static_cast<void*>(b.get()) : b->fdc.intrq_ctx);
    EXPECT_GE(b->rom, b->mem);
    EXPECT_LT(b->rom, b->mem + b->mem_size);
}

// No saved section holds an address: every word of them that could be a pointer is looked at
// for one into the machine record, its memory buffer or its frame buffer.
TEST_P(MachineBind, SavedSectionsHoldNoAddress)
{
    const BindCase& c = GetParam();
    MachinePtr m = boot(c, true);
    if (!m) GTEST_SKIP() << "the machine's ROMs are missing from ../shared/roms";
    ASSERT_EQ(run_frames(m.get(), 50), 50);
    SavedSection sections[MACHINE_SAVED_SECTIONS];
    const int n = machine_saved_sections(m.get(), sections, MACHINE_SAVED_SECTIONS);
    ASSERT_EQ(n, MACHINE_SAVED_SECTIONS);
    const auto inside = [](uintptr_t v, const void* at, size_t size) {
        const uintptr_t lo = reinterpret_cast<uintptr_t>(at);
        return v >= lo && v < lo + size;
    };
    for (int i = 0; i < n; ++i) {
        const char* at = static_cast<const char*>(sections[i].at);
        // Sections lie inside the record, in order, apart from each other.
        ASSERT_TRUE(inside(reinterpret_cast<uintptr_t>(at), m.get(), sizeof(Machine))) << "section " << i;
        if (i) {
            ASSERT_GE(at, static_cast<const char*>(sections[i - 1].at) + sections[i - 1].size) << "section " << i;
        }
        for (size_t off = (alignof(void*) - reinterpret_cast<uintptr_t>(at) % alignof(void*)) % alignof(void*);
             off + sizeof(uintptr_t) <= sections[i].size; off += alignof(void*)) {
            uintptr_t v;
            std::memcpy(&v, at + off, sizeof v);
            EXPECT_FALSE(inside(v, m.get(), sizeof(Machine)) || inside(v, m->mem, static_cast<size_t>(m->mem_size)) ||
                         inside(v, m->ula.frame_buffer, ULA_FRAME_BYTES))
                << "section " << i << " holds an address at byte " << off;
        }
    }
}

const BindCase kCases[] = {
    {"BusyBasicLoop", MACH_ATMOS, "10 A=A+1:B=SIN(A)*2:PRINT A;B\r20 GOTO 10\rRUN\r", nullptr, nullptr, 1, 300, 150},
    {"RealTimeTapeLoad", MACH_ATMOS, nullptr, "Oricium12.tap", nullptr, 0, 400, 150},
    {"SedoricBoot", MACH_ATMOS, nullptr, nullptr, "SEDORIC4.DSK", 1, 40, 200},
    {"Oric1", MACH_ORIC1, "10 PRINT \"HI\";:GOTO 10\rRUN\r", nullptr, nullptr, 1, 300, 100},
    {"Telestrat", MACH_TELESTRAT, nullptr, nullptr, nullptr, 1, 200, 150},
};

INSTANTIATE_TEST_SUITE_P(Machines, MachineBind, testing::ValuesIn(kCases),
                         [](const testing::TestParamInfo<BindCase>& i) { return std::string(i.param.name); });

} // namespace
