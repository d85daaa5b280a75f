// Our patch files for the two BASIC ROMs, read against the real images: every trap address is
// the instruction we say it is (the bytes there are checked), and all three trap groups are on.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <ostream>
#include <string>
#include <vector>

#include "core/rom_patches.h"

namespace {

// Holds the two BASIC ROM patch files to real ROM images from two sides. A table per ROM says
// which value the loader must give a RomPatches member and which bytes must stand in the image
// near it. The parameterised test reads the image, resets a record, loads the patch file into it
// and then walks the table. A wrong address in a patch file fails the value check, and a wrong
// belief about the ROM fails the byte check. An image that cannot be read in full makes the test
// skip.
constexpr int ROM_BASE = 0xC000;
// 16 KB, so the image covers $C000 to $FFFF and ends exactly at the top of the 16-bit address
// space.
constexpr size_t ROM_SIZE = 0x4000;

// `member` holds `value`; the ROM bytes from `at` are `bytes`. For a code address the checked
// bytes start at or before it and cover it. Rows without a member only document a caller.
struct Expect {
    // Added to each check of the row, so that a failure names the routine and not just two
    // numbers.
    const char* what;
    // A pointer to member lets one loop read whichever field the row is about; nullptr skips the
    // value check.
    int RomPatches::*member;
    // May be a ROM address, a RAM address such as $027F, a 0/1 flag, or -1 where the patch file
    // must leave the address unset.
    int value;
    // A CPU address, not an offset into the image; the test subtracts ROM_BASE before it indexes.
    int at;
    // Empty means there is nothing to compare in the ROM, and `at` is then not used.
    std::vector<uint8_t> bytes;
};

// A trap may sit inside its checked bytes. For STORE they start at $E987 with PHP (1 byte) and JSR
// (3 bytes), so the trap at $E98B is the LDA #$40 that follows. RAM addresses are proved through
// an instruction's operand, low byte first: 99 7F 02 is STA $027F,Y.
const std::vector<Expect> ATMOS = {
    {"file-name buffer: $E7B2 copies the name with STA $027F,Y", &RomPatches::fd_getname_addr,
     0x027F, 0xE7DF, {0x99, 0x7F, 0x02}},
    {"CLOAD: PHP / JSR $E7B2 (arguments and name)", nullptr, 0, 0xE85B, {0x08, 0x20, 0xB2, 0xE7}},
    {"CLOAD after its checks: JSR $E76A / JSR $E57D / JSR $E4AC (header search)",
     &RomPatches::fd_cload_getname_pc, 0xE874, 0xE874,
     {0x20, 0x6A, 0xE7, 0x20, 0x7D, 0xE5, 0x20, 0xAC, 0xE4}},
    {"CSAVE after its checks: JSR $E76A / JSR $E585 / JSR $E607 (header writer)",
     &RomPatches::fd_csave_getname_pc, 0xE92C, 0xE92C,
     {0x20, 0x6A, 0xE7, 0x20, 0x85, 0xE5, 0x20, 0x07, 0xE6}},
    {"STORE: PHP / JSR $EA57, then LDA #$40 / STA $02AE", &RomPatches::fd_store_getname_pc, 0xE98B,
     0xE987, {0x08, 0x20, 0x57, 0xEA, 0xA9, 0x40, 0x8D, 0xAE, 0x02}},
    {"RECALL: JSR $EA57, then JSR $E57D / JSR $E4AC", &RomPatches::fd_recall_getname_pc, 0xE9D8,
     0xE9D5, {0x20, 0x57, 0xEA, 0x20, 0x7D, 0xE5, 0x20, 0xAC, 0xE4}},
    {"header search calls the sync search, then the byte reader", nullptr, 0, 0xE4AC,
     {0x20, 0x35, 0xE7, 0x20, 0xC9, 0xE6}},
    {"sync search: JSR $E6FC / ROR $2F / LDA #$16 / CMP $2F / BNE $E735",
     &RomPatches::tt_getsync_pc, 0xE735, 0xE735,
     {0x20, 0xFC, 0xE6, 0x66, 0x2F, 0xA9, 0x16, 0xC5, 0x2F, 0xD0, 0xF5}},
    {"sync search end: DEX / BNE / RTS", &RomPatches::tt_getsync_end_pc, 0xE759, 0xE756,
     {0xCA, 0xD0, 0xF6, 0x60}},
    {"CB1 edge wait: LDA $030D / AND #$10 / BEQ $E720", &RomPatches::tt_getsync_loop_pc, 0xE720,
     0xE720, {0xAD, 0x0D, 0x03, 0x29, 0x10, 0xF0, 0xF9}},
    {"byte reader: TYA / PHA / TXA / PHA", &RomPatches::tt_readbyte_pc, 0xE6C9, 0xE6C9,
     {0x98, 0x48, 0x8A, 0x48}},
    {"byte reader end: PLA / TAX / PLA / TAY, then LDA $2F / RTS", &RomPatches::tt_readbyte_end_pc,
     0xE6F9, 0xE6F5, {0x68, 0xAA, 0x68, 0xA8, 0xA5, 0x2F, 0x60}},
    {"the reader keeps its byte in $2F (LDA $2F before RTS)",
     &RomPatches::tt_readbyte_storebyte_addr, 0x2F, 0xE6F9, {0xA5, 0x2F, 0x60}},
    {"bad bits are counted by ROL $02B1", &RomPatches::tt_readbyte_storezero_addr, 0x02B1, 0xE6F2,
     {0x2E, 0xB1, 0x02}},
    {"the header search sets $02B1 from X: STX $02B1", nullptr, 0, 0xE4B6, {0x8E, 0xB1, 0x02}},
    {"a good byte leaves the carry clear: BCC past the ROL", &RomPatches::tt_readbyte_setcarry, 0,
     0xE6F0, {0x90, 0x03}},
    {"byte writer: STA $2F / TXA / PHA / TYA / PHA", &RomPatches::tt_putbyte_pc, 0xE65E, 0xE65E,
     {0x85, 0x2F, 0x8A, 0x48, 0x98, 0x48}},
    {"byte writer end: PLA / TAY / PLA / TAX / RTS", &RomPatches::tt_putbyte_end_pc, 0xE68A,
     0xE686, {0x68, 0xA8, 0x68, 0xAA, 0x60}},
    {"leader writer: LDX #2 / LDY #3 / LDA #$16 / JSR $E65E", &RomPatches::tt_writeleader_pc,
     0xE75A, 0xE75A, {0xA2, 0x02, 0xA0, 0x03, 0xA9, 0x16, 0x20, 0x5E, 0xE6}},
    {"leader writer end: DEX / BNE / RTS", &RomPatches::tt_writeleader_end_pc, 0xE769, 0xE766,
     {0xCA, 0xD0, 0xF5, 0x60}},
    {"the header writer calls the leader writer first", nullptr, 0, 0xE607, {0x20, 0x5A, 0xE7}},
    {"CSAVE end: JSR $E62E (data), JSR $E93D / PLP / RTS", &RomPatches::tt_csave_end_pc, 0xE938,
     0xE935, {0x20, 0x2E, 0xE6, 0x20, 0x3D, 0xE9, 0x28, 0x60}},
    {"STORE end: JSR $E93D / PLP / RTS", &RomPatches::tt_store_end_pc, 0xE9CC, 0xE9CC,
     {0x20, 0x3D, 0xE9, 0x28, 0x60}},
};

// Rows with -1 and no bytes demand that the patch file sets no address for what this ROM lacks,
// such as STORE and RECALL. The CSAVE trap $E7EF lies 3 bytes after $E7EC, just past the JSR that
// parses the arguments.
const std::vector<Expect> ORIC1 = {
    {"file-name buffer: $E725 copies the name with STA $0035,Y", &RomPatches::fd_getname_addr,
     0x35, 0xE740, {0x99, 0x35, 0x00}},
    {"CLOAD: PHP / JSR $E725 (arguments and name)", nullptr, 0, 0xE7B2, {0x08, 0x20, 0x25, 0xE7}},
    {"CLOAD after the parse: JSR $E6CA / JSR $E4A8 (search and load)",
     &RomPatches::fd_cload_getname_pc, 0xE7B6, 0xE7B6, {0x20, 0xCA, 0xE6, 0x20, 0xA8, 0xE4}},
    {"CSAVE after the parse: JSR $E6CA / JSR $E57B (writer)", &RomPatches::fd_csave_getname_pc,
     0xE7EF, 0xE7EC, {0x20, 0x25, 0xE7, 0x20, 0xCA, 0xE6, 0x20, 0x7B, 0xE5}},
    {"no STORE", &RomPatches::fd_store_getname_pc, -1, 0, {}},
    {"no RECALL", &RomPatches::fd_recall_getname_pc, -1, 0, {}},
    {"search and load calls the sync search, then the byte reader", nullptr, 0, 0xE4B2,
     {0x20, 0x96, 0xE6, 0x20, 0x30, 0xE6}},
    {"sync search: JSR $E65E / ROR $2F / LDA #$16 / CMP $2F / BNE $E696",
     &RomPatches::tt_getsync_pc, 0xE696, 0xE696,
     {0x20, 0x5E, 0xE6, 0x66, 0x2F, 0xA9, 0x16, 0xC5, 0x2F, 0xD0, 0xF5}},
    {"sync search end: DEX / BNE / RTS", &RomPatches::tt_getsync_end_pc, 0xE6B9, 0xE6B6,
     {0xCA, 0xD0, 0xF6, 0x60}},
    {"CB1 edge wait: LDA $030D / AND #$10 / BEQ $E681", &RomPatches::tt_getsync_loop_pc, 0xE681,
     0xE681, {0xAD, 0x0D, 0x03, 0x29, 0x10, 0xF0, 0xF9}},
    {"byte reader: TYA / PHA / TXA / PHA", &RomPatches::tt_readbyte_pc, 0xE630, 0xE630,
     {0x98, 0x48, 0x8A, 0x48}},
    {"byte reader end: CLC / PLA / TAX / PLA / TAY, then LDA $2F / RTS",
     &RomPatches::tt_readbyte_end_pc, 0xE65B, 0xE656, {0x18, 0x68, 0xAA, 0x68, 0xA8, 0xA5, 0x2F, 0x60}},
    {"the reader keeps its byte in $2F (LDA $2F before RTS)",
     &RomPatches::tt_readbyte_storebyte_addr, 0x2F, 0xE65B, {0xA5, 0x2F, 0x60}},
    {"no per-byte state to clear", &RomPatches::tt_readbyte_storezero_addr, -1, 0, {}},
    {"the data loop aborts on a set carry: JSR $E630 / NOP / BCS", &RomPatches::tt_readbyte_setcarry,
     0, 0xE4F5, {0x20, 0x30, 0xE6, 0xEA, 0xB0}},
    {"byte writer: STA $2F / TXA / PHA / TYA / PHA", &RomPatches::tt_putbyte_pc, 0xE5C6, 0xE5C6,
     {0x85, 0x2F, 0x8A, 0x48, 0x98, 0x48}},
    {"byte writer end: PLA / TAY / PLA / TAX / RTS", &RomPatches::tt_putbyte_end_pc, 0xE5F2,
     0xE5EE, {0x68, 0xA8, 0x68, 0xAA, 0x60}},
    {"leader writer: LDX #2 / LDY #3 / LDA #$16 / JSR $E5C6", &RomPatches::tt_writeleader_pc,
     0xE6BA, 0xE6BA, {0xA2, 0x02, 0xA0, 0x03, 0xA9, 0x16, 0x20, 0xC6, 0xE5}},
    {"leader writer end: DEX / BNE / RTS", &RomPatches::tt_writeleader_end_pc, 0xE6C9, 0xE6C6,
     {0xCA, 0xD0, 0xF5, 0x60}},
    {"the writer calls the leader writer first", nullptr, 0, 0xE57B, {0x20, 0xBA, 0xE6}},
    {"CSAVE end: JSR $E57B (writer), then JSR $E804 / PLP", &RomPatches::tt_csave_end_pc, 0xE7F5,
     0xE7F2, {0x20, 0x7B, 0xE5, 0x20, 0x04, 0xE8, 0x28}},
    {"no STORE", &RomPatches::tt_store_end_pc, -1, 0, {}},
};

// One ROM image with its patch file and its table. The struct holds pointers alone, so the strings
// and the table must outlive the tests; literals and namespace-scope constants do.
struct RomCase {
    const char* rom;
    // Has no extension, because the loader adds .pch itself. It also serves as the test name's
    // suffix, so it must stay within letters, digits and underscores.
    const char* pch_base;
    const std::vector<Expect>* expect;
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of RomCase.
// Without it a failing case would be shown as the raw bytes of the struct.
void PrintTo(const RomCase& c, std::ostream* os) { *os << c.rom; }

class OurPatchFiles : public testing::TestWithParam<RomCase> {};

// True only when a full 16 KB could be read. A longer file passes with its first 16 KB, and a file
// that cannot be opened leaves `out` as it was.
bool read_rom(const std::string& path, std::vector<uint8_t>& out)
{
    FILE* f = std::fopen(path.c_str(), "rb");
    if (!f) return false;
    // Sizes the vector first, since fread writes straight into its storage.
    out.assign(ROM_SIZE, 0);
    const size_t got = std::fread(out.data(), 1, ROM_SIZE, f);
    std::fclose(f);
    return got == ROM_SIZE;
}

// Value checks and byte checks run in the same loop, so each row ties a patch-file setting to the
// code it stands for.
TEST_P(OurPatchFiles, NameEveryRoutineOfTheRom)
{
    const RomCase& c = GetParam();
    const std::string rom_path = std::string(VM_SHARED_DIR) + "/roms/" + c.rom;
    std::vector<uint8_t> rom;
    // The images may not be present on a given machine, so their absence skips the test and does
    // not fail it.
    if (!read_rom(rom_path, rom)) GTEST_SKIP() << "missing " << rom_path;
    // The loader gets a writable pointer to the image; this copy is what shows later that it
    // changed nothing.
    const std::vector<uint8_t> original = rom;

    RomPatches p{};
    // Sets the addresses to -1, which the rows for routines a ROM lacks rely on. Reset leaves
    // tt_readbyte_setcarry alone, so its starting 0 comes from the braces above.
    rom_patches_reset(&p);
    // Starts at qwertz (2), so that the 0 expected below can only come from a keymap line in the
    // file.
    int kbd = 2;
    const std::string base = std::string(VM_SOURCE_DIR) + "/roms/" + c.pch_base;
    // The loader returns 1 when it found and applied the file. Nothing below means anything
    // without that, hence ASSERT.
    ASSERT_EQ(rom_patches_load_file(&p, &kbd, rom.data(), rom.size(), base.c_str()), 1) << base;

    EXPECT_EQ(p.name_traps_valid, 1);
    EXPECT_EQ(p.read_traps_valid, 1);
    EXPECT_EQ(p.write_traps_valid, 1);
    EXPECT_EQ(kbd, 0) << "qwerty";
    EXPECT_EQ(rom, original) << "the file patches no ROM byte";

    for (const Expect& e : *c.expect) {
        if (e.member) {
            EXPECT_EQ(p.*e.member, e.value) << e.what;
        }
        if (e.bytes.empty()) continue;
        // RAM addresses, flags and -1 are all below $C000, so they are kept out of the check that
        // the trap lies within the bytes.
        const bool code = e.member && e.value >= ROM_BASE;
        if (code) {
            // The trap must fall inside the checked bytes, or they would prove nothing about it.
            // For the Atmos byte reader's end: $E6F5 <= $E6F9 < $E6F5 + 7 = $E6FC.
            EXPECT_LE(e.at, e.value) << e.what;
            EXPECT_LT(e.value, e.at + static_cast<int>(e.bytes.size())) << e.what;
        }
        // These two stop the test on a bad row, because the iterators built below would otherwise
        // point outside the image.
        ASSERT_GE(e.at, ROM_BASE) << e.what;
        ASSERT_LE(e.at + e.bytes.size(), ROM_BASE + ROM_SIZE) << e.what;
        // Turns CPU addresses into image offsets: $E7DF becomes $27DF.
        const std::vector<uint8_t> seen(rom.begin() + (e.at - ROM_BASE),
                                        rom.begin() + (e.at - ROM_BASE) + e.bytes.size());
        EXPECT_EQ(seen, e.bytes) << e.what;
    }
}

INSTANTIATE_TEST_SUITE_P(SystemRoms, OurPatchFiles,
                         testing::Values(RomCase{"basic11b.rom", "basic11b", &ATMOS},
                                         RomCase{"basic10.rom", "basic10", &ORIC1}),
                         [](const testing::TestParamInfo<RomCase>& info) {
                             // GoogleTest does not accept a dot in a test name, so the suffix is
                             // the patch file's base name and not the ROM's file name.
                             return std::string(info.param.pch_base);
                         });

} // namespace
