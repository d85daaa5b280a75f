// The console commands: each command's output and messages, and what an empty line repeats.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <fstream>
#include <sys/mman.h>
#include <unistd.h>

#include "core/memory_map.h"
#include "monitor/mon_commands.h"
#include "monitor/monitor_state.h"
#include "support/monitor_machine.h"
#include "support/run_program.h"

namespace {

using Lines = std::vector<std::string>;

// Each Fixture is a new Atmos machine with a monitor already entered on it, so no test sees
// another's symbols, breakpoints or remembered command. The machine is declared before the state,
// so it is built first and destroyed last.
struct Fixture {
    MonitorMachinePtr m = make_monitor_machine(MACH_ATMOS);
    MonitorState ms;
    Fixture() { mon_enter(&ms, m.get()); }
    Lines run(const std::string& l) { return mon_run(&ms, m.get(), l); }
    Lines type(const std::string& l) { return mon_type(&ms, m.get(), l); }
};

// A line to enter and the complete list of lines it must print; an empty list means the command
// stays silent.
struct MessageCase {
    const char* line;
    Lines out;
};

// Commands whose whole effect is their message, on a fresh machine.
const MessageCase MESSAGES[] = {
    {"", {}},
    {"   ", {}},
    {"z", {"???"}},
    {"\x01\x02", {"???"}},
    {"bc", {"Breakpoint ID expected"}},
    {"bc 16", {"Invalid breakpoint ID"}},
    {"bcm x", {"Breakpoint ID expected"}},
    {"bs", {"Address expected"}},
    {"bsm nosuch", {"Address expected"}},
    {"bs $C000 zt", {"00: $C000 zt"}},
    {"bs pc ctzq", {"00: $0000 zct"}},
    {"bsm $0300", {"m00: $0300 rw"}},
    {"bsm VIA_IORB c", {"m00: $0300 c"}},
    {"bq", {"???"}},
    {"mm", {"Bad address"}},
    {"mm $1000", {"Value expected"}},
    {"ms", {"Value expected"}},
    {"mr", {"Value expected"}},
    {"mw", {"Bad address"}},
    {"mx", {"???"}},
    {"r", {"Register expected"}},
    {"r q 1", {"Register expected"}},
    {"r a", {"Expression expected"}},
    {"qz", {"???"}},
    {"sa", {"???"}},
    {"sa ", {"Expected symbol name and address"}},
    {"sa name", {"Expected symbol name and address"}},
    {"sa name,1", {"Expected symbol name and address"}},
    {"sa name x", {"Address expected"}},
    {"sa name $1234", {"name = 1234"}},
    {"sk ", {"Symbol expected"}},
    {"sk nosuch", {"Couldn't find 'nosuch' in the user symbol table"}},
    {"sk name rest", {"Expected end of line at 'rest'"}},
    {"sc", {"Symbols are not case-sensitive"}},
    {"sC", {"Symbols are case-sensitive"}},
    {"sz", {"Symbols zapped!"}},
    {"sq", {"???"}},
    {"sl", {"???"}},
    {"fd", {"Start address expected"}},
    {"fd $1000", {"End address expected"}},
    {"fd $1000 $1010", {"Filename expected"}},
    {"fr", {"Address expected"}},
    {"fr $1000", {"Filename expected"}},
    {"fw $1000", {"Size expected"}},
    {"fw $1000 10", {"Filename expected"}},
    {"fw $1000 $FFFFFFF f", {"Amnesia!"}},
    {"fq", {"???"}},
    {"nl", {"Filename expected"}},
    {"nl  nothere.sna", {"Snapshot load failed"}},
    {"nq", {"???"}},
};

TEST(MonitorCommands, Messages)
{
    // Every row gets its own Fixture, so rows don't depend on their order: both "bs" rows that
    // succeed are given ID 00, and "pc" evaluates to $0000.
    for (const MessageCase& c : MESSAGES) {
        SCOPED_TRACE(c.line);
        Fixture f;
        EXPECT_EQ(f.run(c.line), c.out);
    }
}

TEST(MonitorCommands, HostileLinesChangeNothing)
{
    Fixture f;
    const std::vector<std::string> lines = {std::string(10000, 'm'), "d " + std::string(10000, '('),
                                            "sa " + std::string(10000, 'n') + " 1", "bs " + std::string(10000, '9'),
                                            "sk " + std::string(300, 'k'), "r pc $", "mm $1000 %2"};
    // All the lines go to one monitor, so the checks after the loop cover their combined effect.
    // The replies are ignored; what counts is that symbols, program counter and memory come out as
    // expected.
    for (const std::string& l : lines) f.run(l);
    EXPECT_EQ(f.ms.user_symbols.count, 1u);   // only the long "sa", its name cut to 127
    EXPECT_EQ(strlen(f.ms.user_symbols.entries[0].name), 127u);
    EXPECT_EQ(f.m->cpu.next_pc, 0);
    EXPECT_EQ(f.m->mem[0x1000], 0);
}

// Each one-letter command is read no further than its line's end: the line is placed right
// before a page that may not be read, so that one byte too far ends the test.
TEST(MonitorCommands, ShortLinesAreReadNoFurtherThanTheirEnd)
{
    const long page = sysconf(_SC_PAGESIZE);
    void* area = mmap(nullptr, static_cast<size_t>(page) * 2, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    ASSERT_NE(area, MAP_FAILED);
    char* guard = static_cast<char*>(area) + page;
    // The first page stays readable and the second faults on any access, so an overrun kills the
    // process instead of passing unnoticed.
    ASSERT_EQ(mprotect(guard, static_cast<size_t>(page), PROT_NONE), 0);
    for (const char* line : {"s", "  s", "\ts", "b", " b", "m", "f", "n", "r"}) {
        SCOPED_TRACE(line);
        Fixture f;
        // The count includes the terminator, which lands on the last readable byte: for "s" n is
        // 2, so the letter is at guard - 2 and the zero at guard - 1.
        const size_t n = std::strlen(line) + 1;
        char* at = guard - n;
        std::memcpy(at, line, n);
        const size_t before = f.ms.console.lines.size();
        // This calls mon_command directly because Fixture::run takes a std::string, which would
        // copy the text away from the guard page.
        mon_command(&f.ms, f.m.get(), at, nullptr);
        EXPECT_GT(f.ms.console.lines.size(), before) << "the command answered";
    }
    munmap(area, static_cast<size_t>(page) * 2);
}

TEST(MonitorCommands, BreakpointTables)
{
    Fixture f;
    // The decimal counter is pasted into a hex address: i = 0 gives $1010, i = 9 gives $1019 and i
    // = 10 gives $1020, up to $1025. That makes 16 different addresses, enough to fill the table.
    for (int i = 0; i < 16; ++i) f.run("bs $10" + std::to_string(10 + i));
    EXPECT_EQ(f.run("bs $2000"), Lines{"Max 16 breakpoints"});
    f.run("bc 3");
    // A new breakpoint takes the freed slot, so clearing ID 3 makes 03 the next ID even though the
    // later slots are in use.
    EXPECT_EQ(f.run("bs $2000 c"), Lines{"03: $2000 c"});
    f.run("bz");
    EXPECT_EQ(f.m->cpu.bp_enabled, 0);
    EXPECT_EQ(f.run("bl"), Lines{});
    f.run("bs $1234 t");
    f.run("bs $4321");
    f.run("bc 0");
    // Clearing ID 0 doesn't renumber the rest: the second breakpoint keeps 01. With no flags set,
    // the line still ends in the blank that separates them from the address.
    EXPECT_EQ(f.run("bl"), Lines{"01: $4321 "});
    EXPECT_EQ(f.m->cpu.bp_enabled, 1);
    f.run("bc 1");
    EXPECT_EQ(f.m->cpu.bp_enabled, 0);

    // The byte must be in memory before "bsm" runs, since the breakpoint records the value found
    // at its address when it is set.
    f.m->mem[0x0600] = 0x42;
    f.run("bsm $0600 wc");
    EXPECT_EQ(f.m->cpu.membp[0].value, 0x42);
    EXPECT_EQ(f.run("blm"), Lines{"00: $0600  wc"});
    EXPECT_EQ(f.m->cpu.membp_enabled, 1);
    f.run("bcm 0");
    EXPECT_EQ(f.m->cpu.membp_enabled, 0);
    f.run("bsm 1");
    f.run("bzm");
    EXPECT_EQ(f.m->cpu.membp[0].flags, 0);
}

TEST(MonitorCommands, ListingDumpAndTheirRepeats)
{
    Fixture f;
    const char text[] = "Hi\x01\x80there!";
    // Only the ten visible bytes are copied, without the terminator. Bytes $01 and $80 are there
    // to show that unprintable ones appear as dots in the text column.
    memcpy(f.m->mem + 0x0500, text, 10);
    Lines out = f.run("m $0500");
    ASSERT_EQ(out.size(), 16u);
    EXPECT_EQ(out[0], "0500  48 69 01 80 74 68 65 72  'Hi..ther'");
    EXPECT_EQ(out[0].size(), 41u);
    // 16 rows of 8 bytes are $80 bytes, so the next dump starts at $0580; the empty line below
    // continues from there.
    EXPECT_EQ(f.ms.mon_addr, 0x0580);
    out = f.type("");
    EXPECT_EQ(out[0].substr(0, 4), "0580");

    out = f.run("d $1000");
    ASSERT_EQ(out.size(), 16u);
    EXPECT_EQ(out[0].substr(14, 4), "1000");
    EXPECT_EQ(out[0].substr(30, 3), "BRK");   // zero memory: BRK #$00, two bytes each
    // 16 instructions of two bytes each advance the address by $20.
    EXPECT_EQ(f.ms.mon_addr, 0x1020);
    out = f.type("  ");
    EXPECT_EQ(out[0].substr(14, 4), "1020");
    f.run("sz");
    EXPECT_EQ(f.type(""), Lines{});   // nothing to repeat any more
}

TEST(MonitorCommands, HelpPagesCycle)
{
    Fixture f;
    Lines p1 = f.run("?");
    ASSERT_EQ(p1.size(), 18u);
    EXPECT_EQ(p1.front(), "KEYS:");
    EXPECT_EQ(p1.back(), "---- MORE");
    Lines p2 = f.type("");
    ASSERT_EQ(p2.size(), 20u);
    EXPECT_EQ(p2.front(), "  m <addr>              - Dump memory");
    Lines p3 = f.type("");
    ASSERT_EQ(p3.size(), 18u);
    EXPECT_EQ(p3.front(), "  fd <addr> <end> <file>- Disassemble to file");
    EXPECT_EQ(f.type(""), Lines{});   // page 3 shown: nothing repeats
    EXPECT_EQ(f.run("?").front(), "KEYS:");
    // This second "?" moves on to page 2, so without the reset by "d" the next one would show page
    // 3 rather than "KEYS:".
    f.run("?");
    f.run("d");
    EXPECT_EQ(f.run("?").front(), "KEYS:");   // after another command, page 1 again
}

TEST(MonitorCommands, MemoryEditSearchAndMatchListing)
{
    Fixture f;
    int before = 0;
    // The hook counts its calls through host_context, which points at the local counter, so the
    // counter must stay alive while commands run.
    f.ms.before_copy = [](MonitorState* ms, Machine*) { ++*static_cast<int*>(ms->host_context); };
    f.ms.host_context = &before;
    // Only the low byte of the value is stored: $1AB becomes $AB, without a message.
    EXPECT_EQ(f.run("mm $0600 $1AB"), Lines{});
    EXPECT_EQ(f.m->mem[0x0600], 0xAB);
    f.run("mm $0601 $AB");
    EXPECT_EQ(before, 1);   // once per stay

    for (int i = 0; i < 200; ++i) f.m->mem[0x1000 + i * 3] = 0x77;
    f.m->mem[0x0400] = 0x77;   // outside the searched range
    f.m->mem[0x9800] = 0x77;
    EXPECT_EQ(f.run("ms $77"), Lines{"Found 200 match(es)"});
    Lines page = f.run("mp");
    // 17 rows of 5 matches show 85 at a time. Two full pages cover 170 of the 200, leaving 30 for
    // the 6 rows of the third, after which an empty line has nothing to repeat.
    ASSERT_EQ(page.size(), 17u);
    EXPECT_EQ(page[0], "[1000]:[77] [1003]:[77] [1006]:[77] [1009]:[77] [100C]:[77] ");
    EXPECT_EQ(f.ms.repeat_cmd, "mp");
    EXPECT_EQ(f.type("").size(), 17u);
    page = f.type("");
    ASSERT_EQ(page.size(), 6u);
    EXPECT_EQ(f.type(""), Lines{});

    // Changing the second match makes the refinement drop it. The remaining matches close up in
    // order, so index 1 now holds the third address, $1006.
    f.m->mem[0x1003] = 0x12;
    EXPECT_EQ(f.run("mr $77"), Lines{"Refined match(es) : 199"});
    EXPECT_EQ(f.ms.search_matches[1], 0x1006);

    f.run("mw $1234");
    EXPECT_EQ(f.ms.memwatch_addr[0], 0x1234);
    EXPECT_EQ(f.ms.lower_panel, 2);
}

TEST(MonitorCommands, RegistersAndLeaving)
{
    Fixture f;
    int redraw = 0;
    // Called directly rather than through run, to pass a redraw flag and see that setting a
    // register raises it.
    mon_command(&f.ms, f.m.get(), "r pc $1000", &redraw);
    EXPECT_EQ(f.m->cpu.next_pc, 0x1000);
    EXPECT_EQ(redraw, 1);
    f.run("r sp 5");
    EXPECT_EQ(f.m->cpu.sp, 5);
    f.run("r a sp");
    EXPECT_EQ(f.m->cpu.a, 0x05);   // low byte of $0105
    f.run("r vddrb $FF");
    EXPECT_EQ(f.m->via.ddrb, 0xFF);
    f.run("r vt1c $1234");
    EXPECT_EQ(f.m->via.t1c, 0x1234);
    // The timer 1 interrupt is enabled and the VIA's request line raised by hand, so that the line
    // going low proves that writing the flag register also updates the CPU's interrupt lines.
    f.m->via.ier = VIA_INT_T1;
    f.m->cpu.irq_lines = IRQ_VIA;
    f.run("r vifr 0");
    EXPECT_EQ(f.m->cpu.irq_lines & IRQ_VIA, 0);
    f.run("r vifr $C0");
    EXPECT_EQ(f.m->via.ifr, 0xC0);

    // "qe" answers through the return value, while "q" and "x" below are checked through
    // leave_requested.
    EXPECT_EQ(mon_command(&f.ms, f.m.get(), "qe", nullptr), 1);
    f.run("q");
    EXPECT_EQ(f.ms.leave_requested, 1);
    EXPECT_EQ(f.ms.repeat_cmd, "q");
    // Entering again keeps the remembered command, which lets the empty line below run "q" once
    // more.
    mon_enter(&f.ms, f.m.get());
    f.type("");
    EXPECT_EQ(f.ms.leave_requested, 1);   // "q" repeats
    mon_enter(&f.ms, f.m.get());
    f.run("x");
    EXPECT_EQ(f.ms.repeat_cmd, "");
    EXPECT_EQ(f.ms.leave_requested, 1);
}

TEST(MonitorCommands, AssemblerModeThroughTheCommandLine)
{
    Fixture f;
    f.run("a $2000");
    EXPECT_EQ(f.ms.asm_mode, 1);
    f.type("start: LDA #1");
    f.type("BNE start");
    // LDA #1 fills $2000 and $2001, the branch $2002 and $2003. Its offset counts from $2004 back
    // to $2000, which is -4, hence the $FC checked at the end.
    EXPECT_EQ(f.ms.mon_addr, 0x2004);
    // In assembler mode an empty line ends the mode instead of repeating a command; only the next
    // one repeats "a".
    f.type("");
    EXPECT_EQ(f.ms.asm_mode, 0);
    f.type("");   // "a" repeats
    EXPECT_EQ(f.ms.asm_mode, 1);
    EXPECT_EQ(f.m->mem[0x2003], 0xFC);
}

TEST(MonitorCommands, SymbolCommands)
{
    Fixture f;
    f.run("sa start $C000");   // ROM mapped: SYM_ROM
    EXPECT_EQ(f.ms.user_symbols.entries[0].flags, SYM_ROM);
    f.run("sa loop $0400");
    // Names match regardless of case until "sC" is given, so START removes "start". The message
    // echoes the name as typed, and the later entry moves down into the gap.
    EXPECT_EQ(f.run("sk START"), Lines{"Killed symbol 'START'"});
    ASSERT_EQ(f.ms.user_symbols.count, 1u);
    EXPECT_STREQ(f.ms.user_symbols.entries[0].name, "loop");
    f.run("sC");
    EXPECT_EQ(f.run("sk LOOP"), Lines{"Couldn't find 'LOOP' in the user symbol table"});

    const std::string dir = monitor_scratch_dir("symbol_commands");
    EXPECT_EQ(f.run("sx " + dir + "/out.sym"), Lines{"User symbols exported to '" + dir + "/out.sym'"});
    EXPECT_EQ(read_file(dir + "/out.sym"), "0400 loop\n");
    EXPECT_EQ(f.run("sx " + dir + "/nodir/out.sym"), Lines{"Unable to open '" + dir + "/nodir/out.sym' for writing"});
    // The table is emptied first, so the count of 1 after loading can only come from the file.
    f.run("sz");
    EXPECT_EQ(f.run("sl " + dir + "/out.sym"), Lines{"Symbols loaded from '" + dir + "/out.sym'"});
    EXPECT_EQ(f.ms.user_symbols.count, 1u);
    // Exactly one blank: a second one is part of the name.
    EXPECT_EQ(f.run("sl  " + dir + "/out.sym"), Lines{"Unable to open ' " + dir + "/out.sym'"});
    // A load that can't open its file leaves the existing symbols in place.
    EXPECT_EQ(f.ms.user_symbols.count, 1u);
}

TEST(MonitorCommands, FileCommands)
{
    Fixture f;
    const std::string dir = monitor_scratch_dir("file_commands");
    f.m->mem[0x3000] = 0xA9;
    f.m->mem[0x3001] = 0x42;
    f.m->mem[0x3002] = 0x60;
    EXPECT_EQ(f.run("fw $3000 3 " + dir + "/code.bin"), Lines{"Written 3 bytes to '" + dir + "/code.bin'"});
    EXPECT_EQ(read_file(dir + "/code.bin"), std::string("\xA9\x42\x60", 3));
    EXPECT_EQ(f.run("fr $4000 " + dir + "/code.bin"), Lines{"3 bytes read from '" + dir + "/code.bin'"});
    EXPECT_EQ(f.m->mem[0x4002], 0x60);
    EXPECT_EQ(f.run("fr $4000 " + dir + "/none.bin"), Lines{"Unable to open '" + dir + "/none.bin'"});

    f.run("sa a_very_long_label $3000");
    EXPECT_EQ(f.run("fd $3000 $3002 " + dir + "/list.txt"), Lines{});
    const std::string listing = read_file(dir + "/list.txt");
    // A label this long gets a line of its own: 17 characters and the newline make 18. With LDA
    // and RTS that gives three lines, as the end address $3002 is included.
    EXPECT_EQ(listing.substr(0, 18), "a_very_long_label\n");
    EXPECT_NE(listing.find("3002  60        RTS"), std::string::npos);
    EXPECT_EQ(std::count(listing.begin(), listing.end(), '\n'), 3);
    // An end before the start is no error: the file is still created, but empty.
    EXPECT_EQ(f.run("fd $3002 $3000 " + dir + "/empty.txt"), Lines{});
    EXPECT_EQ(read_file(dir + "/empty.txt"), "");
    // The listing stops where it wraps past $FFFF.
    f.m->romdis = 1;
    // Setting romdis isn't enough by itself; the memory map must be rebuilt before the zero-filled
    // RAM shows at $FFF0 in place of the ROM.
    mem_map_refresh(f.m.get());
    EXPECT_EQ(f.run("fd $FFF0 $FFFF " + dir + "/top.txt"), Lines{});
    const std::string top = read_file(dir + "/top.txt");
    EXPECT_EQ(std::count(top.begin(), top.end(), '\n'), 8);   // BRK #$00 from $FFF0 to $FFFE
}

} // namespace
