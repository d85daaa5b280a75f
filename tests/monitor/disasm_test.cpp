// The disassembler's line layout, symbols in operands, markers and mon_read; the line
// assembler's choices and errors; and both against the cc65 tools: da65 lists a stretch of the
// Atmos ROM and ca65 assembles every mnemonic in every mode, and our results must agree.
#include <gtest/gtest.h>

#include <cctype>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <regex>
#include <sstream>

#include "core/memory_map.h"
#include "cpu/opcodes.h"
#include "monitor/disasm.h"
#include "monitor/monitor_state.h"
#include "monitor/mon_commands.h"
#include "monitor/symbols.h"
#include "support/monitor_machine.h"
#include "support/run_program.h"

namespace {

// Writes straight into the RAM array, past the memory map, so bytes placed under a mapped ROM
// would not show up in a listing. The 16-bit address wraps from $FFFF to $0000.
void poke(Machine* m, uint16_t a, std::initializer_list<uint8_t> bytes)
{
    for (uint8_t b : bytes) m->mem[a++] = b;
}

// Removes blanks but not line ends, so a label line in front of an instruction stays visible to
// the caller.
std::string trim_right(std::string s)
{
    while (!s.empty() && s.back() == ' ') s.pop_back();
    return s;
}

// The number of bytes is also the distance by which the address must move on.
struct LineCase {
    uint16_t addr;
    std::initializer_list<uint8_t> bytes;
    const char* line;   // without the padding to 47
};

// The address starts at column 14, the bytes at 20 and the mnemonic at 30. Branch operands are
// shown as targets, counted from the following instruction: D0 FE at $1000 gives $1002 - 2 =
// $1000, and 10 80 gives $1002 - 128 = $0F82. The last rows cover undocumented opcodes, among them
// $EB, which is listed as SBC like the documented $E9.
const LineCase LINES[] = {
    {0x1000, {0xEA}, "              1000  EA        NOP"},
    {0x1000, {0x0A}, "              1000  0A        ASL"},
    {0x1000, {0xA9, 0x7F}, "              1000  A9 7F     LDA #$7F"},
    {0x1000, {0xA5, 0x12}, "              1000  A5 12     LDA $12"},
    {0x1000, {0xB5, 0x12}, "              1000  B5 12     LDA $12,X"},
    {0x1000, {0xB6, 0x12}, "              1000  B6 12     LDX $12,Y"},
    {0x1000, {0xAD, 0x34, 0x12}, "              1000  AD 34 12  LDA $1234"},
    {0x1000, {0xBD, 0x34, 0x12}, "              1000  BD 34 12  LDA $1234,X"},
    {0x1000, {0xB9, 0x34, 0x12}, "              1000  B9 34 12  LDA $1234,Y"},
    {0x1000, {0xA1, 0x12}, "              1000  A1 12     LDA ($12,X)"},
    {0x1000, {0xB1, 0x12}, "              1000  B1 12     LDA ($12),Y"},
    {0x1000, {0x6C, 0x34, 0x12}, "              1000  6C 34 12  JMP ($1234)"},
    {0x1000, {0xD0, 0xFE}, "              1000  D0 FE     BNE $1000"},
    {0x1000, {0x10, 0x80}, "              1000  10 80     BPL $0F82"},
    {0x2000, {0x00, 0x55}, "              2000  00 55     BRK #$55"},
    {0x1000, {0x02}, "              1000  02        JAM"},
    {0x1000, {0x80, 0x01}, "              1000  80 01     DOP #$01"},
    {0x1000, {0x1C, 0x00, 0x10}, "              1000  1C 00 10  TOP $1000,X"},
    {0x1000, {0xEB, 0x01}, "              1000  EB 01     SBC #$01"},
    {0x1000, {0x8B, 0x01}, "              1000  8B 01     XAA #$01"},
    {0x1000, {0x9F, 0x00, 0x20}, "              1000  9F 00 20  AHX $2000,Y"},
};

TEST(Disassembler, LineLayoutForEveryMode)
{
    MonitorMachinePtr m = make_monitor_machine(MACH_ATMOS);
    MonitorState ms;
    // Moves the program counter away from the listed addresses, so that no line gets the ">"
    // marker.
    m->cpu.next_pc = 0xFFFF;
    for (const LineCase& c : LINES) {
        SCOPED_TRACE(c.line);
        poke(m.get(), c.addr, c.bytes);
        uint16_t a = c.addr;
        // Starts from a value that is neither 0 nor 1, to prove that disassemble writes the result
        // even when nothing wraps.
        int wrapped = 9;
        const std::string line = disassemble(&ms, m.get(), &a, &wrapped, 0);
        // A screen line is padded to a fixed width, so it covers whatever stood in its row.
        EXPECT_EQ(line.size(), 47u);
        EXPECT_EQ(trim_right(line), c.line);
        // disassemble moves the address on through the pointer, which lets callers list successive
        // lines by calling it again.
        EXPECT_EQ(a, c.addr + c.bytes.size());
        EXPECT_EQ(wrapped, 0);
    }
}

TEST(Disassembler, WrapsPastTheTopOfMemory)
{
    MonitorMachinePtr m = make_monitor_machine(MACH_ATMOS);
    MonitorState ms;
    m->romdis = 1;   // RAM at the top, so the test can place the bytes
    // Without this refresh the map would still show the ROM at $FFFE.
    mem_map_refresh(m.get());
    m->mem[0xFFFE] = 0xAD;
    m->mem[0xFFFF] = 0x34;
    m->mem[0x0000] = 0x12;
    // The three bytes lie at $FFFE, $FFFF and $0000, so the next address is $0001 and the wrap is
    // reported.
    uint16_t a = 0xFFFE;
    int wrapped = 0;
    const std::string line = disassemble(&ms, m.get(), &a, &wrapped, 0);
    EXPECT_EQ(a, 0x0001);
    EXPECT_EQ(wrapped, 1);
    EXPECT_EQ(trim_right(line), "              FFFE  AD 34 12  LDA $1234");
}

TEST(Disassembler, SymbolsAndMarkers)
{
    MonitorMachinePtr m = make_monitor_machine(MACH_ATMOS);
    MonitorState ms;
    // Entering the monitor makes the built-in names available, which is why $0300 is listed as
    // VIA_IORB below. The tests that skip this call get plain numbers.
    mon_enter(&ms, m.get());
    symbol_add(&ms.user_symbols, 0x1000, 0, "a_very_long_label_name", nullptr);
    symbol_add(&ms.user_symbols, 0x0012, 0, "pointer_long", nullptr);
    // Three instructions: STA at $1000, LDA at $1003 and BNE at $1005. The branch offset $F9 is
    // -7, counted from $1007, so it leads back to $1000 and its label.
    poke(m.get(), 0x1000, {0x8D, 0x00, 0x03, 0xB1, 0x12, 0xD0, 0xF9});
    m->cpu.next_pc = 0x1003;
    // $1000 gets both an execution breakpoint and a write breakpoint. The single marker column
    // then shows the "W".
    m->cpu.bp_addr[4] = 0x1000;
    m->cpu.membp[2] = MemBreakpoint{MBP_WRITE, 0, 0x1000};
    m->cpu.membp[7] = MemBreakpoint{MBP_READ | MBP_CHANGE, 0, 0x1005};
    uint16_t a = 0x1000;
    std::string l1 = disassemble(&ms, m.get(), &a, nullptr, 0);
    std::string l2 = disassemble(&ms, m.get(), &a, nullptr, 0);
    std::string l3 = disassemble(&ms, m.get(), &a, nullptr, 0);
    // A label longer than its column is cut to ten characters, and \x16 marks the cut. Column 12
    // holds the breakpoint marker and column 13 the ">" of the program counter.
    EXPECT_EQ(trim_right(l1), "a_very_lon\x16 W 1000  8D 00 03  STA VIA_IORB");
    // The brackets and ",Y" take up room, so here the name is cut after seven characters instead
    // of ten.
    EXPECT_EQ(trim_right(l2), "             >1003  B1 12     LDA (pointer\x16),Y");
    // Read and change together are shown as one letter, "g".
    EXPECT_EQ(trim_right(l3), "            g 1005  D0 F9     BNE a_very_lon\x16");
    // The breakpoints went straight into the tables and nothing in this test sets the two flags,
    // yet both must be 1 once the lines have been listed.
    EXPECT_EQ(m->cpu.bp_enabled, 1);
    EXPECT_EQ(m->cpu.membp_enabled, 1);

    // Files: full names; a long label on a line of its own.
    a = 0x1000;
    // The last argument, 1, asks for the file layout.
    l1 = disassemble(&ms, m.get(), &a, nullptr, 1);
    EXPECT_EQ(l1.substr(0, 23), "a_very_long_label_name\n");
    // Label and instruction come back in one string. The 22 characters of the name and the line
    // end make 23, and the instruction line starts after them with an empty label column.
    EXPECT_EQ(trim_right(l1.substr(23)), "            W 1000  8D 00 03  STA VIA_IORB");
    l2 = disassemble(&ms, m.get(), &a, nullptr, 1);
    EXPECT_EQ(trim_right(l2), "             >1003  B1 12     LDA (pointer_long),Y");
}

TEST(Disassembler, MonReadLeavesTheViaAlone)
{
    MonitorMachinePtr m = make_monitor_machine(MACH_ATMOS);
    // Raises a timer 1 interrupt, so that a read with side effects would show as a cleared flag in
    // the check below.
    m->via.ifr = VIA_INT_T1 | VIA_INT_ANY;
    m->via.ier = VIA_INT_T1;
    m->via.t1c = 0x1234;
    m->via.ddrb = 0x5A;
    // T1C_L read through the bus would clear the T1 flag; the monitor's read does not.
    EXPECT_EQ(mon_read(m.get(), 0x0304), 0x34);
    EXPECT_EQ(mon_read(m.get(), 0x03F4), 0x34);   // mirrored every 16 bytes
    // $0312 lies in the mirrored range too: its low four bits select register 2, DDRB.
    EXPECT_EQ(mon_read(m.get(), 0x0312), 0x5A);
    EXPECT_EQ(m->via.ifr & VIA_INT_T1, VIA_INT_T1);
    m->mem[0x0400] = 0x77;
    EXPECT_EQ(mon_read(m.get(), 0x0400), 0x77);
    // $C000 is mapped to ROM here, so the read follows the memory map and not the RAM array.
    EXPECT_EQ(mon_read(m.get(), 0xC000), 0xEA);

    MonitorMachinePtr md = make_monitor_machine(MACH_ATMOS, DRV_MICRODISC);
    // With this drive $0310 belongs to the disk interface instead of the VIA mirror, and the
    // monitor must show what the interface returns.
    EXPECT_EQ(mon_read(md.get(), 0x0310), mdisc_read(md.get(), 0x0310));
    EXPECT_EQ(mon_read(md.get(), 0x0314) & 0x7F, 0x7F);
    md->via.ddrb = 0x5A;
    // Addresses below $0310 still reach the VIA when the interface is present.
    EXPECT_EQ(mon_read(md.get(), 0x0302), 0x5A);

    MonitorMachinePtr pz = make_monitor_machine(MACH_PRAVETZ, DRV_PRAVETZ);
    EXPECT_EQ(mon_read(pz.get(), 0x0315), 0xFF);
}

// --- the line assembler ------------------------------------------------------------------

struct AsmCase {
    uint16_t addr;
    const char* line;
    std::vector<uint8_t> bytes;   // empty: an error
    const char* message;          // the console line, or "" for none
};

// Branch limits count from the address after the branch: from $0F7F the distance is $1000 - $0F81
// = 127 and fits, while from $0F7E it is 128 and fails. Backwards, $107E gives -128 and $107F
// gives -129. The value, not the number of digits typed, selects zero page, so $0012 is short, but
// JMP has no short form and stays at three bytes. Values that are too large are cut to the
// operand's size: #$1234 becomes $34 and $12345 becomes $2345.
const std::vector<AsmCase> ASM_CASES = {
    {0x1000, "BNE $1000", {0xD0, 0xFE}, ""},
    {0x0F7F, "BNE $1000", {0xD0, 0x7F}, ""},
    {0x0F7E, "BNE $1000", {}, "Branch out of range"},
    {0x107E, "BNE $1000", {0xD0, 0x80}, ""},
    {0x107F, "BNE $1000", {}, "Branch out of range"},
    {0x1000, "LDA $12", {0xA5, 0x12}, ""},
    {0x1000, "lda $0012", {0xA5, 0x12}, ""},
    {0x1000, "JMP $12", {0x4C, 0x12, 0x00}, ""},
    {0x1000, "STX $12,Y", {0x96, 0x12}, ""},
    {0x1000, "STX $12,X", {}, "Illegal operand"},
    {0x1000, "NOP", {0xEA}, ""},
    {0x1000, "DOP #$00", {0x80, 0x00}, ""},
    {0x1000, "DOP $10", {0x04, 0x10}, ""},
    {0x1000, "TOP $1234,X", {0x1C, 0x34, 0x12}, ""},
    {0x1000, "JAM", {0x02}, ""},
    {0x1000, "ANC #1", {0x0B, 0x01}, ""},
    {0x1000, "SBC #1", {0xE9, 0x01}, ""},
    {0x1000, "LDA A", {0xA5, 0x11}, ""},     // the accumulator's value as a zero-page address
    {0x1000, "lda ($12,x)", {0xA1, 0x12}, ""},
    {0x1000, "LDA ($1234),Y", {0xB1, 0x34}, ""},
    {0x1000, "JMP ($1234)", {0x6C, 0x34, 0x12}, ""},
    {0x1000, "LDA ($12", {}, "Illegal operand"},
    {0x1000, "LDA #", {}, "Illegal operand"},
    {0x1000, "LDA", {}, "Operand expected"},
    {0x1000, "TAX #1", {}, "Illegal operand"},
    {0x1000, "JMP ($12,X)", {}, "Illegal operand"},
    {0x1000, "LDA #$1234", {0xA9, 0x34}, ""},
    {0x1000, "LDA $12345", {0xAD, 0x45, 0x23}, ""},
    {0x1000, "BRK #$55", {0x00, 0x55}, ""},
};

// Several opcodes can share a mnemonic and a mode, and the assembler must settle on one: SBC #1
// gives $E9 and not $EB, and NOP gives $EA.
TEST(LineAssembler, ChoicesAndErrors)
{
    for (const AsmCase& c : ASM_CASES) {
        SCOPED_TRACE(c.line);
        MonitorMachinePtr m = make_monitor_machine(MACH_ATMOS);
        MonitorState ms;
        // This is the value that "LDA A" picks up, since a register name is a valid expression.
        m->cpu.a = 0x11;
        // Fills $0F00 to $11FF, which holds all the test addresses, with a byte that no case
        // assembles to. A write after an error would therefore show.
        memset(m->mem + 0x0F00, 0x5C, 0x300);
        ms.mon_addr = c.addr;
        // The result is 0 for errors as well. Whether a line was assembled shows in the console
        // and in mon_addr.
        EXPECT_EQ(assemble_line(&ms, m.get(), c.line), 0);
        if (c.bytes.empty()) {
            // An error prints exactly one line and changes nothing: the address stays, memory is
            // untouched and mon_state_saved remains 0.
            ASSERT_EQ(ms.console.lines.size(), 1u);
            EXPECT_EQ(ms.console.lines[0], c.message);
            EXPECT_EQ(ms.mon_addr, c.addr);
            EXPECT_EQ(m->mem[c.addr], 0x5C);
            EXPECT_EQ(ms.mon_state_saved, 0);
        } else {
            EXPECT_TRUE(ms.console.lines.empty());
            for (size_t i = 0; i < c.bytes.size(); ++i) EXPECT_EQ(m->mem[c.addr + i], c.bytes[i]) << i;
            EXPECT_EQ(ms.mon_addr, c.addr + c.bytes.size());
            // After a success, command_row holds the new instruction in the disassembler's layout,
            // with the address at column 14. The empty substr adds no text and just makes the left
            // side a string; the expected value is the address as four hex digits.
            EXPECT_EQ(trim_right(ms.console.command_row).substr(14, 4), std::string(c.line).substr(0, 0) + [&] {
                char b[8];
                snprintf(b, sizeof b, "%04X", c.addr);
                return std::string(b);
            }());
            // Writing the bytes marks the state as saved, which the error cases must not do.
            EXPECT_EQ(ms.mon_state_saved, 1);
        }
    }
}

TEST(LineAssembler, LabelsUnknownMnemonicsAndEmptyLines)
{
    MonitorMachinePtr m = make_monitor_machine(MACH_ATMOS);
    MonitorState ms;
    ms.mon_addr = 0x2000;
    // The label gets the address from before the instruction, $2000, while mon_addr moves past DEX
    // to $2001.
    EXPECT_EQ(assemble_line(&ms, m.get(), "loop: DEX"), 0);
    EXPECT_EQ(ms.mon_addr, 0x2001);
    const Symbol* s = symbol_find_by_name(&ms.user_symbols, m.get(), "loop", 0, nullptr);
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(s->addr, 0x2000);
    EXPECT_EQ(assemble_line(&ms, m.get(), "BNE loop"), 0);
    EXPECT_EQ(m->mem[0x2001], 0xD0);
    // The branch at $2001 counts from $2003, so $2000 is -3, or $FD.
    EXPECT_EQ(m->mem[0x2002], 0xFD);
    EXPECT_EQ(trim_right(ms.console.command_row), "              2001  D0 FD     BNE loop");
    EXPECT_EQ(assemble_line(&ms, m.get(), "FOO $12"), 0);
    EXPECT_EQ(ms.console.command_row, " 2003  FOO  ???           ");
    EXPECT_EQ(assemble_line(&ms, m.get(), "X"), 0);
    EXPECT_EQ(ms.console.command_row, " 2003  X    ???           ");
    // A result of 1 tells the caller that the line was blank. Blanks and tabs count as blank, and
    // the address stays.
    EXPECT_EQ(assemble_line(&ms, m.get(), "  \t"), 1);
    EXPECT_EQ(ms.mon_addr, 0x2003);
    // Ten thousand open brackets must end in an ordinary error message, without exhausting the
    // stack or overrunning a buffer.
    const std::string huge(10000, '(');
    EXPECT_EQ(assemble_line(&ms, m.get(), ("LDA " + huge).c_str()), 0);
    EXPECT_EQ(ms.console.lines.back(), "Illegal operand");
}

// --- against the cc65 tools ------------------------------------------------------------------

bool have_tool(const char* path) { return std::ifstream(path).good(); }

// "$000B" and "$0B" name the same value; the length check tells the modes apart.
std::string strip_zeros(const std::string& s)
{
    // Takes the zeros after a dollar sign but leaves at least one digit, so "$0000" becomes "$0"
    // and "$000B" becomes "$B".
    static const std::regex hex_re(R"(\$0+([0-9A-F]))");
    // In the replacement, "$$" is a literal dollar sign and "$1" the digit that was kept.
    return std::regex_replace(s, hex_re, "$$$1");
}

std::string upper(std::string s)
{
    // The cast to unsigned char is needed because toupper is undefined for negative values other
    // than EOF.
    for (char& c : s) c = static_cast<char>(toupper(static_cast<unsigned char>(c)));
    return s;
}

// One instruction as da65 lists it, rewritten to our notation so that the fields can be compared
// directly.
struct ListedLine {
    uint16_t addr;
    int length;
    std::string mnemonic, operand;
};

TEST(Disassembler, AgreesWithDa65OnTheAtmosResetCode)
{
    const std::string rom = shared_path("roms/basic11b.rom");
    if (!file_exists(rom)) GTEST_SKIP() << "missing " << rom;
    if (!have_tool("/usr/bin/da65")) GTEST_SKIP() << "missing /usr/bin/da65";
    const std::string bytes = read_file(rom);
    ASSERT_EQ(bytes.size(), 16384u);
    // The 16K ROM sits at $C000, so offset $3FFC is $FFFC, the 6502's reset vector, stored low
    // byte first.
    const uint16_t start = static_cast<uint16_t>(static_cast<uint8_t>(bytes[0x3FFC]) | static_cast<uint8_t>(bytes[0x3FFD]) << 8);
    constexpr int LENGTH = 0x100;   // the reset code, up to its first data
    const std::string dir = monitor_scratch_dir("da65");
    // The temporary stream is closed at the end of this statement, so the file is complete before
    // da65 opens it.
    std::ofstream(dir + "/part.bin", std::ios::binary).write(bytes.data() + (start - 0xC000), LENGTH);
    char cmd[512];
    // This comment level makes da65 add the address and the bytes to each line, and the pattern
    // below depends on them.
    snprintf(cmd, sizeof cmd, "/usr/bin/da65 --cpu 6502 --start-addr 0x%04X --comments 4 -o %s/part.s %s/part.bin", start,
             dir.c_str(), dir.c_str());
    ASSERT_EQ(std::system(cmd), 0);

    // "LF896:  lda     $F87C,x    ; F896 BD 7C F8   .|." -> address, bytes, mnemonic, operand.
    std::vector<ListedLine> theirs;
    // The groups are mnemonic, operand, address and bytes. Lines that don't fit, such as
    // directives and label definitions, are skipped in the loop.
    const std::regex line_re(R"(^(?:\w+:)?\s+([a-z]{3})\s*([^;]*?)\s*;\s([0-9A-F]{4})((?: [0-9A-F]{2})+))");
    const std::regex label_re(R"(\bL([0-9A-F]{4})\b)");
    std::ifstream in(dir + "/part.s");
    for (std::string l; std::getline(in, l);) {
        std::smatch mt;
        if (!std::regex_search(l, mt, line_re)) continue;
        ListedLine x;
        x.addr = static_cast<uint16_t>(std::stoul(mt[3], nullptr, 16));
        // Each byte is written as a blank and two digits, so " BD 7C F8" has nine characters and
        // stands for three bytes.
        x.length = static_cast<int>(mt[4].str().size() / 3);
        x.mnemonic = upper(mt[1]);
        // da65 invents labels such as LF87C. Turned back into $F87C, they match our listing, which
        // has no symbols here.
        std::string op = std::regex_replace(mt[2].str(), label_re, "$$$1");
        // "a:" is the cc65 prefix that forces absolute addressing. Our listing has no such mark,
        // and the length check below covers the difference.
        if (op.rfind("a:", 0) == 0) op = op.substr(2);
        if (op == "a") op.clear();   // the accumulator form
        x.operand = upper(op);
        theirs.push_back(x);
    }
    // Guards against a pattern that no longer fits da65's output, which would leave the loop below
    // with nothing to compare.
    ASSERT_GT(theirs.size(), 60u);

    MonitorMachinePtr m = make_monitor_machine(MACH_ATMOS);
    // Puts the real ROM into the machine, so that both disassemblers read the same bytes.
    memcpy(m->rom, bytes.data(), bytes.size());
    MonitorState ms;   // no symbol sources: plain operands
    uint16_t a = start;
    size_t compared = 0;
    for (const ListedLine& t : theirs) {
        if (t.addr + t.length > start + LENGTH) break;   // da65 ran out of bytes
        SCOPED_TRACE(t.addr);
        // Stops at the first difference in address. Once the two listings are out of step, the
        // later comparisons would mean nothing.
        ASSERT_EQ(a, t.addr);
        const std::string line = disassemble(&ms, m.get(), &a, nullptr, 0);
        // Column 30 starts the mnemonic. The text after the first blank is the operand, or nothing
        // if there is no blank.
        const std::string text = trim_right(line.substr(30));
        const size_t blank = text.find(' ');
        EXPECT_EQ(a - t.addr, t.length);
        EXPECT_EQ(text.substr(0, 3), t.mnemonic);
        EXPECT_EQ(strip_zeros(blank == std::string::npos ? "" : text.substr(blank + 1)), strip_zeros(t.operand));
        ++compared;
    }
    EXPECT_GT(compared, 60u);
}

// The operand text for one addressing mode in both notations. Instructions that work on the
// accumulator have no operand and fall under MM_IMP.
struct ModeForm {
    MonMode mode;
    const char* ours;    // printf with the line's address for relative
    const char* theirs;
};

// One operand per mode; the same text suits both assemblers except where noted.
const ModeForm FORMS[] = {
    {MM_IMP, "", ""},
    {MM_IMM, " #$42", " #$42"},
    {MM_ZP, " $42", " $42"},
    {MM_ZPX, " $42,X", " $42,x"},
    {MM_ZPY, " $42,Y", " $42,y"},
    {MM_ABS, " $1234", " $1234"},
    {MM_ABSX, " $1234,X", " $1234,x"},
    {MM_ABSY, " $1234,Y", " $1234,y"},
    {MM_IZX, " ($42,X)", " ($42,x)"},
    {MM_IZY, " ($42),Y", " ($42),y"},
    {MM_REL, " $%04X", " $%04X"},
    {MM_IND, " ($1234)", " ($1234)"},
};

// ca65's names where ours differ (its 6502X set).
std::string ca65_name(const std::string& ours)
{
    // ca65 calls both of these nop and picks the opcode from the operand.
    if (ours == "DOP" || ours == "TOP") return "nop";
    if (ours == "AHX") return "sha";
    if (ours == "XAA") return "ane";
    std::string s = ours;
    for (char& c : s) c = static_cast<char>(tolower(static_cast<unsigned char>(c)));
    return s;
}

TEST(LineAssembler, AgreesWithCa65ForEveryMnemonicAndMode)
{
    if (!have_tool("/usr/bin/ca65") || !have_tool("/usr/bin/ld65")) GTEST_SKIP() << "missing /usr/bin/ca65 or /usr/bin/ld65";
    // Every mnemonic of the opcode table, once.
    std::vector<std::string> mnemonics;
    // Collects the distinct names in table order: the 56 documented mnemonics and the 21 listed in
    // UNDOC below, 77 in all.
    for (const OpcodeInfo& o : OPCODES)
        if (std::find(mnemonics.begin(), mnemonics.end(), o.mnemonic) == mnemonics.end()) mnemonics.push_back(o.mnemonic);
    ASSERT_EQ(mnemonics.size(), 77u);
    int documented = 0;
    for (int op = 0; op < 256; ++op) {
        const std::string mn = OPCODES[op].mnemonic;
        static const char* const UNDOC[] = {"JAM", "SLO", "RLA", "SRE", "RRA", "SAX", "LAX", "DCP", "ISC", "ANC", "ALR", "ARR",
                                            "XAA", "AXS", "AHX", "TAS", "SHY", "SHX", "LAS", "DOP", "TOP"};
        // Besides the names in the list, two kinds of opcode share a documented name: the implied
        // NOPs other than $EA, and $EB, the second SBC with an immediate operand.
        const bool undoc = std::find_if(std::begin(UNDOC), std::end(UNDOC), [&](const char* u) { return mn == u; }) != std::end(UNDOC) ||
                           (OPCODES[op].mode == AM_IMP && mn == "NOP" && op != 0xEA) || op == 0xEB;
        // Looks up the opcode from its own name and mode, and counts it if the same number comes
        // back. If the assembler preferred a duplicate, the total would fall below 151.
        documented += !undoc && mon_asm_opcode(mn.c_str(), mon_opcode_mode(static_cast<uint8_t>(op))) == op;
    }
    EXPECT_EQ(documented, 151);   // every documented opcode is what the assembler emits

    // The code started at $BF00 runs on past $C000, so it also tests writing into the RAM under
    // the ROM.
    for (const uint16_t origin : {0x0400, 0x1000, 0xBF00}) {
        SCOPED_TRACE(origin);
        MonitorMachinePtr m = make_monitor_machine(MACH_ATMOS);
        m->romdis = 1;   // RAM under the ROM, so that code near the top lands
        mem_map_refresh(m.get());
        MonitorState ms;
        ms.mon_addr = origin;
        std::string source = ".setcpu \"6502X\"\n.org $" + [&] {
            char b[8];
            snprintf(b, sizeof b, "%04X", origin);
            return std::string(b);
        }() + "\n";
        std::vector<std::string> lines;
        for (const std::string& mn : mnemonics) {
            for (const ModeForm& f : FORMS) {
                // A negative result means that the mnemonic has no such mode, so neither source
                // gets a line for it.
                if (mon_asm_opcode(mn.c_str(), f.mode) < 0) continue;
                char ours[64], theirs[64];
                // The branch target lies $10 ahead of the line, an offset of $0E after the
                // two-byte branch and well within range. It must be taken before assemble_line
                // moves mon_addr.
                const int target = ms.mon_addr + 0x10;
                // Only the relative form contains a format code. For the others printf ignores the
                // extra argument.
                snprintf(ours, sizeof ours, f.ours, target);
                snprintf(theirs, sizeof theirs, f.theirs, target);
                const std::string our_line = mn + ours;
                // BRK takes its signature byte as an operand; ca65 writes it as data.
                if (mn == "BRK") source += ".byte $00, $42\n";
                else source += ca65_name(mn) + theirs + "\n";
                const uint16_t before = ms.mon_addr;
                ASSERT_EQ(assemble_line(&ms, m.get(), our_line.c_str()), 0);
                // assemble_line returns 0 for errors too, so an address that has not moved is the
                // sign of a rejected line. The last console message then says why.
                ASSERT_NE(ms.mon_addr, before) << our_line << ": " << (ms.console.lines.empty() ? "" : ms.console.lines.back());
                lines.push_back(our_line);
            }
        }
        const std::string dir = monitor_scratch_dir("ca65");
        std::ofstream(dir + "/all.s") << source;
        // The linker runs only if ca65 succeeds. The target "none" gives a plain binary without a
        // header, so its first byte belongs to origin.
        const std::string cmd = "/usr/bin/ca65 -o " + dir + "/all.o " + dir + "/all.s && /usr/bin/ld65 -t none -o " + dir +
                                "/all.bin " + dir + "/all.o";
        ASSERT_EQ(std::system(cmd.c_str()), 0) << source;
        const std::string bin = read_file(dir + "/all.bin");
        // Equal lengths are checked first, since the loop below indexes bin with our own
        // instruction lengths.
        ASSERT_EQ(bin.size(), static_cast<size_t>(ms.mon_addr - origin));
        // Compare instruction by instruction so that a mismatch names its line.
        uint16_t a = origin;
        for (const std::string& l : lines) {
            // The length comes from the opcode we wrote, which keeps the walk in step with lines
            // even where a byte differs.
            const int len = mon_mode_length(mon_opcode_mode(m->mem[a]));
            for (int i = 0; i < len; ++i)
                EXPECT_EQ(m->mem[a + i], static_cast<uint8_t>(bin[a - origin + i])) << l << " byte " << i;
            a = static_cast<uint16_t>(a + len);
        }
    }
}

// A program built with the toolchain, its label file loaded: the listing names its labels.
TEST(Disassembler, ToolchainLabelFilesNameTheProgram)
{
    const bool xa = have_tool("/usr/bin/xa");
    const bool cc65 = have_tool("/usr/bin/ca65") && have_tool("/usr/bin/ld65");
    if (!xa || !cc65) GTEST_SKIP() << "missing /usr/bin/xa or /usr/bin/ca65 and /usr/bin/ld65";
    const std::string dir = monitor_scratch_dir("toolchain");
    // The same eight-byte program is written in each assembler's syntax, with LDA at $1000, DEX at
    // $1002, BNE at $1003 and JMP at $1005.
    std::ofstream(dir + "/p.s") << "* = $1000\nstart lda #1\nloop dex\n bne loop\n jmp start\n";
    // The labels are exported so that they reach the linker, which writes the label file.
    std::ofstream(dir + "/c.s") << ".org $1000\nstart: lda #1\nloop: dex\n bne loop\n jmp start\n.export start, loop\n";
    const std::string cmd = "cd " + dir + " && /usr/bin/xa -l p.lab -o p.bin p.s && /usr/bin/ca65 c.s -o c.o && /usr/bin/ld65 -t none -Ln c.lbl -o c.bin c.o";
    ASSERT_EQ(std::system(cmd.c_str()), 0);
    // The two tools write different label formats. Both files go through the same load call and
    // must lead to the same listing.
    for (const char* file : {"p.lab", "c.lbl"}) {
        SCOPED_TRACE(file);
        MonitorMachinePtr m = make_monitor_machine(MACH_ATMOS);
        MonitorState ms;
        // The first letter of the label file selects the binary built by the same tool.
        const std::string bin = read_file(dir + (file[0] == 'p' ? "/p.bin" : "/c.bin"));
        ASSERT_EQ(bin.size(), 8u);
        memcpy(m->mem + 0x1000, bin.data(), bin.size());
        const std::string path = dir + "/" + file;
        // The monitor is not entered here, so the names in the listing come from this file alone.
        ASSERT_TRUE(symbols_load(&ms.user_symbols, &ms, m.get(), path.c_str(), SYM_AUTO, 0, 1));
        uint16_t a = 0x1000;
        const std::string l1 = trim_right(disassemble(&ms, m.get(), &a, nullptr, 0));
        const std::string l2 = trim_right(disassemble(&ms, m.get(), &a, nullptr, 0));
        const std::string l3 = trim_right(disassemble(&ms, m.get(), &a, nullptr, 0));
        const std::string l4 = trim_right(disassemble(&ms, m.get(), &a, nullptr, 0));
        EXPECT_EQ(l1, "start         1000  A9 01     LDA #$01");
        EXPECT_EQ(l2, "loop          1002  CA        DEX");
        // The offset $FD is -3, counted from $1005, which gives $1002 and so the name loop.
        EXPECT_EQ(l3, "              1003  D0 FD     BNE loop");
        EXPECT_EQ(l4, "              1005  4C 00 10  JMP start");
    }
}

} // namespace
