// ROM patch files: settings, ROM-patch lines, keymap choice, derived flags, file reading, and a
// deterministic loop over hostile texts.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "support/unprivileged.h"
#include "core/rom_patches.h"

namespace {

// Feeds patch texts to the ROM patch parser and checks three results: the record of trap addresses
// and flags, the keyboard layout number, and the bytes of a ROM image. Most tests take a fresh
// Rig, apply a text from a case table and compare the outcome with the table. Applying a text
// fills in addresses but leaves the derived flags alone; rom_patches_finish sets those afterwards,
// and the file loader does both steps in one call. Images sit between guard bytes, so a write just
// outside them shows up as a failed check rather than silent damage.
constexpr size_t IMAGE = 0x4000;
constexpr size_t GUARD = 64;
constexpr uint8_t FILL = 0x55;
constexpr uint8_t GUARD_BYTE = 0xA5;

// Ties a key's spelling in a patch file to the int member it sets, so that a loop can reach the
// member as p.*k.member.
struct KeyMember {
    const char* key;
    int RomPatches::*member;
};

// The keys that hold an address, where -1 stands for absent. tt_readbyte_setcarry is left out on
// purpose: it is a yes/no setting, and a reset does not touch it. A new address key belongs both
// here and in ALL_MEMBERS.
constexpr KeyMember ADDRESS_KEYS[] = {
    {"fd_cload_getname_pc", &RomPatches::fd_cload_getname_pc},
    {"fd_csave_getname_pc", &RomPatches::fd_csave_getname_pc},
    {"fd_store_getname_pc", &RomPatches::fd_store_getname_pc},
    {"fd_recall_getname_pc", &RomPatches::fd_recall_getname_pc},
    {"fd_getname_addr", &RomPatches::fd_getname_addr},
    {"tt_getsync_pc", &RomPatches::tt_getsync_pc},
    {"tt_getsync_end_pc", &RomPatches::tt_getsync_end_pc},
    {"tt_getsync_loop_pc", &RomPatches::tt_getsync_loop_pc},
    {"tt_readbyte_pc", &RomPatches::tt_readbyte_pc},
    {"tt_readbyte_end_pc", &RomPatches::tt_readbyte_end_pc},
    {"tt_readbyte_storebyte_addr", &RomPatches::tt_readbyte_storebyte_addr},
    {"tt_readbyte_storezero_addr", &RomPatches::tt_readbyte_storezero_addr},
    {"tt_putbyte_pc", &RomPatches::tt_putbyte_pc},
    {"tt_putbyte_end_pc", &RomPatches::tt_putbyte_end_pc},
    {"tt_csave_end_pc", &RomPatches::tt_csave_end_pc},
    {"tt_store_end_pc", &RomPatches::tt_store_end_pc},
    {"tt_writeleader_pc", &RomPatches::tt_writeleader_pc},
    {"tt_writeleader_end_pc", &RomPatches::tt_writeleader_end_pc},
};

// Every int member, for whole-record comparisons.
constexpr int RomPatches::*ALL_MEMBERS[] = {
    &RomPatches::fd_cload_getname_pc,  &RomPatches::fd_csave_getname_pc,
    &RomPatches::fd_store_getname_pc,  &RomPatches::fd_recall_getname_pc,
    &RomPatches::fd_getname_addr,      &RomPatches::tt_getsync_pc,
    &RomPatches::tt_getsync_end_pc,    &RomPatches::tt_getsync_loop_pc,
    &RomPatches::tt_readbyte_pc,       &RomPatches::tt_readbyte_end_pc,
    &RomPatches::tt_readbyte_storebyte_addr, &RomPatches::tt_readbyte_storezero_addr,
    &RomPatches::tt_readbyte_setcarry, &RomPatches::tt_putbyte_pc,
    &RomPatches::tt_putbyte_end_pc,    &RomPatches::tt_csave_end_pc,
    &RomPatches::tt_store_end_pc,      &RomPatches::tt_writeleader_pc,
    &RomPatches::tt_writeleader_end_pc, &RomPatches::name_traps_valid,
    &RomPatches::read_traps_valid,     &RomPatches::write_traps_valid,
};

// Compares member by member through ALL_MEMBERS, so a member missing from that list can differ
// without being noticed.
bool same(const RomPatches& a, const RomPatches& b)
{
    for (int RomPatches::*m : ALL_MEMBERS)
        if (a.*m != b.*m) return false;
    return true;
}

// A reset record, a layout, and a 16 KB image with guard bytes on both sides.
struct Rig {
    RomPatches p{};
    int kbd = 0;
    std::vector<uint8_t> buf;

    // The whole buffer starts as guard bytes and the middle is then overwritten with FILL, which
    // leaves 64 guard bytes at either end. The record is zeroed before the reset, so
    // tt_readbyte_setcarry, which the reset keeps, starts at 0 while the addresses start at -1.
    explicit Rig(size_t image = IMAGE) : buf(GUARD + image + GUARD, GUARD_BYTE)
    {
        rom_patches_reset(&p);
        for (size_t i = 0; i < image; ++i) buf[GUARD + i] = FILL;
    }
    // Points into buf just past the front guard. With an image of 0 bytes it points at the first
    // byte of the rear guard, so even a single write there is caught.
    uint8_t* rom() { return buf.data() + GUARD; }
    size_t image() const { return buf.size() - 2 * GUARD; }

    // Passes the string's own length, so NUL bytes inside the text reach the parser. The finish
    // step is not run here; a test that looks at the derived flags calls it separately.
    void apply(const std::string& text)
    {
        rom_patches_apply_text(&p, &kbd, rom(), image(), text.data(), text.size());
    }
    // Walks both guards in one loop: index i counts forward from the start of the buffer and,
    // mirrored, backward from its end.
    bool guards_intact() const
    {
        for (size_t i = 0; i < GUARD; ++i)
            if (buf[i] != GUARD_BYTE || buf[buf.size() - 1 - i] != GUARD_BYTE) return false;
        return true;
    }
    // Counts the image bytes that no longer hold FILL. A patch that writes $55 would go uncounted,
    // so the case tables must not use that value.
    size_t changed_bytes() const
    {
        size_t n = 0;
        for (size_t i = 0; i < image(); ++i) n += buf[GUARD + i] != FILL;
        return n;
    }
};

TEST(RomPatches, ResetMakesEveryAddressAbsentAndKeepsTheCarrySetting)
{
    RomPatches p{};
    // Fills the members with a value that is neither -1 nor 0, so a member the reset forgot would
    // still show 1234.
    for (int RomPatches::*m : ALL_MEMBERS) p.*m = 1234;
    // Set to 1 rather than left at 1234, because this is the one member expected to come through
    // the reset unchanged.
    p.tt_readbyte_setcarry = 1;
    rom_patches_reset(&p);
    for (const KeyMember& k : ADDRESS_KEYS) EXPECT_EQ(p.*k.member, -1) << k.key;
    EXPECT_EQ(p.name_traps_valid, 0);
    EXPECT_EQ(p.read_traps_valid, 0);
    EXPECT_EQ(p.write_traps_valid, 0);
    EXPECT_EQ(p.tt_readbyte_setcarry, 1);
}

TEST(RomPatches, EachAddressKeySetsItsOwnMemberOnly)
{
    for (const KeyMember& k : ADDRESS_KEYS) {
        Rig r;
        // The expected record is the reset record with one member changed. Comparing whole records
        // also catches a key that writes to a second member or to the wrong one.
        RomPatches want = r.p;
        want.*k.member = 4321;
        r.apply(std::string(k.key) + " = 4321\n");
        EXPECT_TRUE(same(r.p, want)) << k.key;
    }
}

// One text, the member to look at afterwards and the value it should hold.
struct SettingCase {
    const char* text;
    int RomPatches::*member;
    int expected;
};

// Addresses are clamped to 0..65535: $12345 is 74565 and becomes 65535, while -4 becomes 0 and not
// -1, which would read as absent. A number ends at the first character that does not fit, so 12abc
// gives 12 and 0x10 gives 0; a value with no digits also gives 0. The flag turns on for yes or
// true in either letter case, and the other values tried, even 1, turn it off.
const SettingCase SETTING_CASES[] = {
    {"TT_GETSYNC_PC=$e4a8", &RomPatches::tt_getsync_pc, 58536},
    {"Tt_GetSync_Pc =\t$E4A8\n", &RomPatches::tt_getsync_pc, 58536},
    {"fd_getname_addr = $12345", &RomPatches::fd_getname_addr, 65535},
    {"tt_readbyte_pc = -4", &RomPatches::tt_readbyte_pc, 0},
    {"tt_readbyte_pc = 65536", &RomPatches::tt_readbyte_pc, 65535},
    {"tt_readbyte_pc = 99999999999999999999999", &RomPatches::tt_readbyte_pc, 65535},
    {"tt_readbyte_pc = -99999999999999999999999", &RomPatches::tt_readbyte_pc, 0},
    {"tt_readbyte_pc = $FFFFFFFFFFFFFFFFFFFFFFFF", &RomPatches::tt_readbyte_pc, 65535},
    {" \t tt_putbyte_pc \t=\t 1234\r\n", &RomPatches::tt_putbyte_pc, 1234},
    {"tt_putbyte_pc = +77", &RomPatches::tt_putbyte_pc, 77},
    {"tt_putbyte_pc = 12abc", &RomPatches::tt_putbyte_pc, 12},
    {"tt_putbyte_pc = $00FFjunk", &RomPatches::tt_putbyte_pc, 255},
    {"tt_putbyte_pc = $", &RomPatches::tt_putbyte_pc, 0},
    {"tt_putbyte_pc = $ 12", &RomPatches::tt_putbyte_pc, 0},
    {"tt_putbyte_pc = abc", &RomPatches::tt_putbyte_pc, 0},
    {"tt_putbyte_pc =", &RomPatches::tt_putbyte_pc, 0},
    {"tt_putbyte_pc = 0x10", &RomPatches::tt_putbyte_pc, 0},
    {"tt_readbyte_setcarry = Yes", &RomPatches::tt_readbyte_setcarry, 1},
    {"tt_readbyte_setcarry = yES\n", &RomPatches::tt_readbyte_setcarry, 1},
    {"tt_readbyte_setcarry = TRUE", &RomPatches::tt_readbyte_setcarry, 1},
    {"tt_readbyte_setcarry = 1", &RomPatches::tt_readbyte_setcarry, 0},
    {"tt_readbyte_setcarry = no", &RomPatches::tt_readbyte_setcarry, 0},
    {"tt_readbyte_setcarry = ye", &RomPatches::tt_readbyte_setcarry, 0},
    {"tt_readbyte_setcarry =", &RomPatches::tt_readbyte_setcarry, 0},
    // The later line wins.
    {"tt_getsync_pc = 1\ntt_getsync_pc = 2\n", &RomPatches::tt_getsync_pc, 2},
    {"tt_readbyte_setcarry = yes\ntt_readbyte_setcarry = no", &RomPatches::tt_readbyte_setcarry, 0},
};

TEST(RomPatches, SettingValues)
{
    for (const SettingCase& c : SETTING_CASES) {
        Rig r;
        // An expected 1 starts from 0 and an expected 0 starts from 1. For address cases the
        // starting flag has no bearing on the member that is checked.
        r.p.tt_readbyte_setcarry = 1 - (c.expected & 1); // so that every flag case changes it
        r.apply(c.text);
        EXPECT_EQ(r.p.*c.member, c.expected) << c.text;
    }
}

TEST(RomPatches, NulInsideTheTextEndsOnlyThatLine)
{
    Rig r;
    // The space after the first \0 matters: without it the compiler would read the digits that
    // follow as part of the octal escape. The text holds three lines: one cut short after the 1,
    // one that begins with NUL and so counts as empty, and an ordinary one.
    const char raw[] = "tt_getsync_pc = 1\0 23\n\0tt_putbyte_pc = 5\ntt_store_end_pc = 7";
    // The length is given explicitly because building the string from the bare pointer would stop
    // at the first NUL. The -1 drops the literal's own terminator.
    r.apply(std::string(raw, sizeof raw - 1));
    EXPECT_EQ(r.p.tt_getsync_pc, 1);
    EXPECT_EQ(r.p.tt_putbyte_pc, -1);
    EXPECT_EQ(r.p.tt_store_end_pc, 7);
}

TEST(RomPatches, OnlyTheGivenLengthIsRead)
{
    Rig r;
    const char text[] = "tt_getsync_pc = 123456";
    // "tt_getsync_pc = " takes 16 characters, so a length of 18 takes in only the digits 12.
    // Reading on to the terminator would give 123456, clamped to 65535.
    rom_patches_apply_text(&r.p, &r.kbd, r.rom(), r.image(), text, 18);
    EXPECT_EQ(r.p.tt_getsync_pc, 12);
}

// Near misses of the accepted forms: a missing or wrong separator, a key that is too long or too
// short, and something other than a space or tab before the key. The vertical tab shows that not
// every whitespace character counts as leading blank.
const char* const IGNORED_LINES[] = {
    "tt_getsync_pc 5",
    "tt_getsync_pc : 5",
    "tt_getsync_pcx = 5",
    "tt_getsync = 5",
    "tt_getsync_p",
    "# tt_getsync_pc = 5",
    "; tt_getsync_pc = 5",
    "x tt_getsync_pc = 5",
    "\v tt_getsync_pc = 5",
    "",
    "   \t ",
    "\n\n\r\n",
    "keymap azerty",
    "$0100 = 5",
};

TEST(RomPatches, LinesOfNoFormChangeNothing)
{
    for (const char* text : IGNORED_LINES) {
        Rig r;
        // Starts from qwertz so that "keymap azerty", which lacks its equals sign, would be seen
        // to change the layout if it were accepted.
        r.kbd = 2;
        const RomPatches before = r.p;
        r.apply(text);
        EXPECT_TRUE(same(r.p, before)) << text;
        EXPECT_EQ(r.kbd, 2) << text;
        EXPECT_EQ(r.changed_bytes(), 0u) << text;
    }
}

TEST(RomPatches, LineLengthLimit)
{
    const std::string key = "tt_getsync_pc = 5";
    // Exactly ROM_PATCH_MAX_LINE characters before the line feed: taken.
    {
        Rig r;
        // The padding goes in front of the key, where blanks are skipped, so the line's length is
        // the one thing that varies. Cutting the line at the limit would lose characters of the
        // setting itself.
        r.apply(std::string(ROM_PATCH_MAX_LINE - key.size(), ' ') + key + "\ntt_putbyte_pc = 6");
        EXPECT_EQ(r.p.tt_getsync_pc, 5);
        EXPECT_EQ(r.p.tt_putbyte_pc, 6);
    }
    // One more: the whole line is ignored, the next line is read as usual.
    {
        Rig r;
        r.apply(std::string(ROM_PATCH_MAX_LINE + 1 - key.size(), ' ') + key + "\ntt_putbyte_pc = 6");
        EXPECT_EQ(r.p.tt_getsync_pc, -1);
        EXPECT_EQ(r.p.tt_putbyte_pc, 6);
    }
    // The tail of an over-long comment is never read as a patch line or a setting, even as
    // the text's last line.
    for (const char* tail : {"$0000:EAEA\n", "tt_getsync_pc = 5", "$0000:EA"}) {
        Rig r;
        // The dashes run to three times the limit, so the tail lies well beyond one full line's
        // worth of text. A parser that resumed after a full buffer as if a new line had begun
        // could take the tail as a patch or a setting.
        r.apply("#" + std::string(ROM_PATCH_MAX_LINE * 3, '-') + tail);
        EXPECT_EQ(r.changed_bytes(), 0u) << tail;
        EXPECT_EQ(r.p.tt_getsync_pc, -1) << tail;
    }
}

// Offsets in writes count from the start of the image, not from the start of the guarded buffer.
struct PatchCase {
    const char* text;
    std::vector<std::pair<size_t, uint8_t>> writes; // all the bytes that change
};

// A patch line needs exactly four hex digits for the offset, a colon, and byte pairs directly
// after it. Pairs are written until one is incomplete or not hex, so $0100:EAE writes EA and drops
// the lone E. An offset beyond the image writes nothing: $ABCD lies past the end at $4000. In
// $3FFE:010203 the third byte would land on $4000, the first guard byte, and is dropped.
const PatchCase PATCH_CASES[] = {
    {"$0100:EAEA", {{0x100, 0xEA}, {0x101, 0xEA}}},
    {"$0100:eaEa\r\n", {{0x100, 0xEA}, {0x101, 0xEA}}},
    {"  \t$2bCd:0011FF", {{0x2BCD, 0x00}, {0x2BCE, 0x11}, {0x2BCF, 0xFF}}},
    {"$ABCD:EA", {}},
    {"$0100: EAEA", {}},
    {"$0100:EAE", {{0x100, 0xEA}}},
    {"$0100:EA EA", {{0x100, 0xEA}}},
    {"$0100:EAxx12", {{0x100, 0xEA}}},
    {"$0100:E\n", {}},
    {"$0100:", {}},
    {"$0100:\n", {}},
    {"$01G0:EA", {}},
    {"$0100;EA", {}},
    {"$010:EAEA", {}},
    {"$ 0100:EA", {}},
    // Offsets at or past the image's end: nothing outside it is written.
    {"$3FFE:010203", {{0x3FFE, 0x01}, {0x3FFF, 0x02}}},
    {"$4000:01", {}},
    {"$FFFF:0102", {}},
    // Later lines overwrite earlier ones.
    {"$0000:11\n$0000:22\n", {{0x0000, 0x22}}},
};

TEST(RomPatches, PatchLines)
{
    for (const PatchCase& c : PATCH_CASES) {
        Rig r;
        const RomPatches before = r.p;
        r.apply(c.text);
        // The count and the loop below work together: if the number of changed bytes matches the
        // list and each listed byte is right, no other byte of the image has changed.
        EXPECT_EQ(r.changed_bytes(), c.writes.size()) << c.text;
        for (const auto& [offset, value] : c.writes)
            EXPECT_EQ(r.rom()[offset], value) << c.text << " at " << offset;
        EXPECT_TRUE(r.guards_intact()) << c.text;
        EXPECT_TRUE(same(r.p, before)) << c.text;
    }
}

TEST(RomPatches, PatchLinesStayInsideSmallerImagesOrNoImage)
{
    // With a 3-byte image, AA and BB land on offsets 1 and 2, while CC and DD would fall into the
    // rear guard. The second line starts at offset 3, exactly the image's size, and so writes
    // nothing.
    Rig r(3);
    r.apply("$0001:AABBCCDD\n$0003:EE\n");
    EXPECT_EQ(r.rom()[0], FILL);
    EXPECT_EQ(r.rom()[1], 0xAA);
    EXPECT_EQ(r.rom()[2], 0xBB);
    EXPECT_TRUE(r.guards_intact());

    RomPatches p{};
    rom_patches_reset(&p);
    // No image and no layout to write to: both lines have a valid form but nowhere to put their
    // result. The calls pass simply by returning without touching a null pointer.
    rom_patches_apply_text(&p, nullptr, nullptr, 0, "$0000:EA\nkeymap = azerty", 24);
    // Here the size claims 16 KB although the pointer is null, so a check of the offset against
    // the size is not enough on its own.
    rom_patches_apply_text(&p, nullptr, nullptr, IMAGE, "$0000:EA", 8);
}

// The layout numbers are 0 for qwerty, 1 for azerty and 2 for qwertz.
struct KeymapCase {
    const char* text;
    int expected; // from a start of 1 (azerty)
};

// The word must match in full, in either letter case, and end at a blank or the end of the line;
// what follows the blank is ignored. An unknown, cut-off, quoted or empty word keeps the layout
// already chosen, here 1, instead of falling back to a default.
const KeymapCase KEYMAP_CASES[] = {
    {"keymap = azerty", 1},
    {"keymap = qwerty", 0},
    {"KEYMAP=QWERTZ\r\n", 2},
    {"keymap = QwErTy \t# any comment", 0},
    {"keymap = qwertz\tx", 2},
    {"keymap = dvorak", 1},
    {"keymap = azertyx", 1},
    {"keymap = qwert", 1},
    {"keymap = {{INVALID}}", 1},
    {"keymap =", 1},
    {"keymap = \"qwerty\"", 1},
    {"keymap = qwerty\nkeymap = qwertz", 2},
};

TEST(RomPatches, KeymapChoice)
{
    for (const KeymapCase& c : KEYMAP_CASES) {
        Rig r;
        r.kbd = 1;
        r.apply(c.text);
        EXPECT_EQ(r.kbd, c.expected) << c.text;
    }
    Rig r;
    const RomPatches before = r.p;
    // A caller that has no use for the layout may pass null for it; the line is then accepted
    // without effect on the record.
    rom_patches_apply_text(&r.p, nullptr, r.rom(), r.image(), "keymap = qwertz", 15);
    EXPECT_TRUE(same(r.p, before));
}

TEST(RomPatches, ChoiceWordMatching)
{
    const char* const words[] = {"on", "off", "auto"};
    struct Case {
        const char* value;
        int expected;
    };
    // The result is the word's index in the list, or -1 for no match. Blanks and line ends may
    // follow the word but other characters may not, and a blank in front is not skipped, so " on"
    // fails.
    const Case cases[] = {
        {"on", 0},  {"ON\n", 0}, {"off", 1},  {"Off \t", 1}, {"auto\r", 2}, {"onx", -1},
        {"of", -1}, {"", -1},    {" on", -1}, {"offf", -1},  {"auto;", -1},
    };
    for (const Case& c : cases)
        EXPECT_EQ(match_choice_word(c.value, std::char_traits<char>::length(c.value), words, 3),
                  c.expected)
            << c.value;
    // The first word that fits wins; only `len` characters are looked at.
    const char* const overlapping[] = {"ab", "abc"};
    // "ab" comes first in the list but does not fit, because the value goes on with a c where the
    // word should end. The search moves on and returns index 1.
    EXPECT_EQ(match_choice_word("abc", 3, overlapping, 2), 1);
    // With a length of 2 the value is just "ab", so the first word fits and the characters after
    // it play no part.
    EXPECT_EQ(match_choice_word("abcdef", 2, overlapping, 2), 0);
    EXPECT_EQ(match_choice_word(nullptr, 0, words, 3), -1);
}

// The three numbers are the expected name, read and write flags after the finish step.
struct FlagsCase {
    const char* text;
    int name, read, write;
};

// The name flag needs fd_getname_addr together with at least one of the four getname addresses;
// the write flag needs both putbyte addresses. The read flag comes on with the five getsync and
// readbyte addresses, and leaving out the first or the last of them keeps it 0. Address 0 counts
// as present, since absent is -1: fd_store_getname_pc = 0 with fd_getname_addr = 0 turns the name
// flag on.
const FlagsCase FLAGS_CASES[] = {
    {"", 0, 0, 0},
    {"tt_putbyte_pc = $E65E", 0, 0, 0},
    {"tt_putbyte_end_pc = $E68A", 0, 0, 0},
    {"tt_putbyte_pc = $E65E\ntt_putbyte_end_pc = $E68A", 0, 0, 1},
    {"fd_cload_getname_pc = 1\nfd_getname_addr = 2", 1, 0, 0},
    {"fd_recall_getname_pc = 1\nfd_getname_addr = 2", 1, 0, 0},
    {"fd_cload_getname_pc = 1\nfd_csave_getname_pc = 1\nfd_store_getname_pc = 1\n"
     "fd_recall_getname_pc = 1",
     0, 0, 0},
    {"fd_getname_addr = 0", 0, 0, 0},
    {"fd_store_getname_pc = 0\nfd_getname_addr = 0", 1, 0, 0},
    {"tt_getsync_pc = 1\ntt_getsync_end_pc = 2\ntt_getsync_loop_pc = 3\ntt_readbyte_pc = 4", 0, 0,
     0},
    {"tt_getsync_pc = 1\ntt_getsync_end_pc = 2\ntt_getsync_loop_pc = 3\ntt_readbyte_pc = 4\n"
     "tt_readbyte_end_pc = 5",
     0, 1, 0},
    {"tt_getsync_end_pc = 2\ntt_getsync_loop_pc = 3\ntt_readbyte_pc = 4\ntt_readbyte_end_pc = 5", 0,
     0, 0},
};

TEST(RomPatches, DerivedFlags)
{
    for (const FlagsCase& c : FLAGS_CASES) {
        Rig r;
        r.apply(c.text);
        EXPECT_EQ(r.p.name_traps_valid, 0) << "set only by the finish step: " << c.text;
        rom_patches_finish(&r.p);
        EXPECT_EQ(r.p.name_traps_valid, c.name) << c.text;
        EXPECT_EQ(r.p.read_traps_valid, c.read) << c.text;
        EXPECT_EQ(r.p.write_traps_valid, c.write) << c.text;
    }
}

// The Telestrat reads one file per bank without a reset between them.
TEST(RomPatches, FilesOfSeveralBanksAddUpTheirFlags)
{
    Rig r;
    // The first bank supplies the complete read group and the layout. The second adds the write
    // pair and moves tt_getsync_pc from $E735 to $C000, and the third sets nothing. Finishing
    // after each one must keep what the earlier banks established, so both flags are still 1 at
    // the end.
    r.apply("tt_getsync_pc = $E735\ntt_getsync_end_pc = 1\ntt_getsync_loop_pc = 2\n"
            "tt_readbyte_pc = 3\ntt_readbyte_end_pc = 4\nkeymap = azerty\n");
    rom_patches_finish(&r.p);
    r.apply("tt_putbyte_pc = 5\ntt_putbyte_end_pc = 6\ntt_getsync_pc = $C000\n");
    rom_patches_finish(&r.p);
    r.apply("# a bank whose file names nothing\n");
    rom_patches_finish(&r.p);
    EXPECT_EQ(r.p.read_traps_valid, 1);
    EXPECT_EQ(r.p.write_traps_valid, 1);
    EXPECT_EQ(r.p.name_traps_valid, 0);
    EXPECT_EQ(r.p.tt_getsync_pc, 0xC000);
    EXPECT_EQ(r.kbd, 1);
}

// Files in a fresh directory under the test's temporary directory.
struct TempDir {
    // Removed with its contents when the object goes, so a TempDir should not be copied: the first
    // copy destroyed would delete the directory under the other.
    std::filesystem::path dir;
    TempDir()
    {
        // Each test runs in a process of its own: its name keeps the directories apart.
        dir = std::filesystem::path(testing::TempDir()) /
              (std::string("rom_patches_") +
               testing::UnitTest::GetInstance()->current_test_info()->name());
        // Clears what an interrupted earlier run may have left, so that an old patch file cannot
        // stand in for one that should be absent.
        std::filesystem::remove_all(dir);
        std::filesystem::create_directories(dir / "sub");
    }
    ~TempDir() { std::filesystem::remove_all(dir); }
    // Returns void because ASSERT_NE needs that. A failed assertion leaves only this function, and
    // the calling test carries on.
    void write(const std::string& name, const std::string& text) const
    {
        // Binary mode keeps the bytes and line ends exactly as the test wrote them.
        FILE* f = std::fopen((dir / name).c_str(), "wb");
        ASSERT_NE(f, nullptr);
        std::fwrite(text.data(), 1, text.size(), f);
        std::fclose(f);
    }
};

TEST(RomPatches, LoadFileAppliesAndFinishes)
{
    TempDir t;
    // The file carries the .pch extension while the base name passed to the loader does not; the
    // loader appends it.
    t.write("sub/basic.pch",
            "# test ROM\nfd_cload_getname_pc = $E874\nfd_getname_addr = $027F\nkeymap = qwertz\n"
            "$0001:C0DE\n");
    Rig r;
    // A backslash in the base name is a directory separator.
    const std::string base = t.dir.string() + "\\sub\\basic";
    EXPECT_EQ(rom_patches_load_file(&r.p, &r.kbd, r.rom(), r.image(), base.c_str()), 1);
    EXPECT_EQ(r.p.fd_cload_getname_pc, 0xE874);
    // Already 1 without a separate call to rom_patches_finish, which shows that loading includes
    // the finish step.
    EXPECT_EQ(r.p.name_traps_valid, 1);
    EXPECT_EQ(r.kbd, 2);
    EXPECT_EQ(r.rom()[1], 0xC0);
    EXPECT_EQ(r.rom()[2], 0xDE);
    EXPECT_EQ(r.changed_bytes(), 2u);
}

TEST(RomPatches, AbsentFileLeavesEveryTrapAbsent)
{
    TempDir t;
    // A first ROM with a complete write pair, so the record holds real traps before the reset.
    // Without it, the checks for absent traps further down would prove little.
    t.write("tape.pch", "tt_putbyte_pc = 1\ntt_putbyte_end_pc = 2\n");
    Rig r;
    const std::string with = (t.dir / "tape").string();
    ASSERT_EQ(rom_patches_load_file(&r.p, &r.kbd, r.rom(), r.image(), with.c_str()), 1);
    ASSERT_EQ(r.p.write_traps_valid, 1);

    // Machine set-up for the next ROM: reset, then that ROM's (absent) file.
    rom_patches_reset(&r.p);
    r.kbd = 0;
    const RomPatches before = r.p;
    const std::string without = (t.dir / "none").string();
    // An absent file returns 0 and leaves the record as the reset made it, with no trap surviving
    // from the first ROM.
    EXPECT_EQ(rom_patches_load_file(&r.p, &r.kbd, r.rom(), r.image(), without.c_str()), 0);
    EXPECT_TRUE(same(r.p, before));
    for (const KeyMember& k : ADDRESS_KEYS) EXPECT_EQ(r.p.*k.member, -1) << k.key;
    EXPECT_EQ(r.p.write_traps_valid, 0);
    EXPECT_EQ(r.changed_bytes(), 0u);
    // A null base name is treated like an absent file and also returns 0.
    EXPECT_EQ(rom_patches_load_file(&r.p, &r.kbd, r.rom(), r.image(), nullptr), 0);
}

// A patch file that is there but may not be read is named, not taken for an absent one (turbo
// tape would then be off without a word).
TEST(RomPatches, AFileThatMayNotBeReadIsNamed)
{
    TempDir t;
    t.write("locked.pch", "tt_putbyte_pc = 1\n");
    const std::string base = (t.dir / "locked").string();
    ASSERT_EQ(chmod((base + ".pch").c_str(), 0), 0);
    // Lets other users enter the directory, so that the refusal comes from the file's own mode and
    // not from the directory.
    ASSERT_EQ(chmod(t.dir.c_str(), 0755), 0);
    // The load has to run without root's rights, since root can read a file whatever its mode. The
    // Rig and the error text are made inside the callable, and just the outcome of the comparison
    // comes back as a number.
    const int named = unprivileged([&] {
        Rig r;
        std::string error;
        return rom_patches_load_file(&r.p, &r.kbd, r.rom(), r.image(), base.c_str(), &error) == 0 &&
               error == "'" + base + ".pch': Permission denied";
    });
    EXPECT_EQ(named, 1);
}

TEST(RomPatches, LoadFileReadsLinesAcrossItsReadPieces)
{
    // Lines that straddle the reader's 4 KB pieces, an over-long line and a final line without
    // a line feed.
    std::string text(4090, '#');
    // The line feed sits at offset 4090 and the setting starts at 4091, so its first five
    // characters, "tt_ge", end one 4096-byte piece and the rest opens the next.
    text += "\ntt_getsync_pc = $1234\n";
    // The patch at the end belongs to the over-long line and must not be applied; the count of two
    // changed bytes below confirms it.
    text += std::string(10000, 'x') + "$0000:EA\n";
    // Pads to three bytes short of a multiple of 4096. The text is 14122 bytes long here, 1834
    // past a multiple, so 2259 semicolons bring it to 16381. The line feed and "$0" fill that
    // piece, and the patch line goes on in the next. If earlier lines change, the remainder must
    // stay at or below 4093 or the unsigned subtraction wraps around.
    text += std::string(4096 - text.size() % 4096 - 3, ';') + "\n$0010:0102\n";
    text += "tt_putbyte_pc = 77";
    TempDir t;
    t.write("big.pch", text);
    Rig r;
    const std::string base = (t.dir / "big").string();
    ASSERT_EQ(rom_patches_load_file(&r.p, &r.kbd, r.rom(), r.image(), base.c_str()), 1);
    EXPECT_EQ(r.p.tt_getsync_pc, 0x1234);
    EXPECT_EQ(r.p.tt_putbyte_pc, 77);
    EXPECT_EQ(r.changed_bytes(), 2u);
    EXPECT_EQ(r.rom()[0x10], 0x01);
    EXPECT_EQ(r.rom()[0x11], 0x02);
}

// Random and mutated texts: every member stays in its range and no byte outside the image
// changes (the sanitizer build checks every read as well).
TEST(RomPatches, HostileTextsStayInBounds)
{
    // Starting material that is mostly well formed, so that edits produce near misses which get
    // deep into the parser instead of being rejected at the first character.
    const char* const seeds[] = {
        "tt_getsync_pc = $E735\n", "TT_READBYTE_SETCARRY=yes\r\n", "keymap = azerty\n",
        "$3FFE:EAEAEA\n",          "$0000:00\n",                   "fd_getname_addr = -99999\n",
        "tt_putbyte_pc\t=\t$FFFFFF\n", "# comment\n",               "keymap={{INVALID}}\n",
        "$FFFF:FF\n",              "tt_writeleader_end_pc = 12345678901234567890\n",
    };
    const char alphabet[] = "$:=\t \r\n#;0123456789abcdefABCDEF_-+xyzqwertyt";
    // A fixed seed gives the same texts on each run, so a failure can be repeated.
    std::mt19937 rng(20240611u);
    for (int iter = 0; iter < 4000; ++iter) {
        std::string text;
        const int parts = static_cast<int>(rng() % 8);
        for (int k = 0; k < parts; ++k) text += seeds[rng() % std::size(seeds)];
        const int edits = static_cast<int>(rng() % 12);
        for (int k = 0; k < edits; ++k) {
            // The position may equal the text's size. That is valid for an insertion, but the
            // other two edits need an existing character and check for it.
            const size_t at = text.empty() ? 0 : rng() % (text.size() + 1);
            // About one character in four is an arbitrary byte, NUL and values above 127 included.
            // The others come from the alphabet, whose terminator the -1 leaves out.
            const char c = rng() % 4 == 0 ? static_cast<char>(rng())
                                          : alphabet[rng() % (sizeof alphabet - 1)];
            switch (rng() % 3) {
            case 0: text.insert(text.begin() + static_cast<long>(at), c); break;
            case 1:
                if (at < text.size()) text[at] = c;
                break;
            default:
                // The count may reach past the end; std::string::erase then stops at the end.
                if (at < text.size()) text.erase(at, 1 + rng() % 8);
                break;
            }
        }
        // About one text in fifty gets a run of between ROM_PATCH_MAX_LINE and seven more
        // characters, to exercise both sides of the length limit.
        if (rng() % 50 == 0) text += std::string(ROM_PATCH_MAX_LINE + rng() % 8, 'A');
        // About a third of the images hold just 0 to 63 bytes, which puts many patch offsets at or
        // beyond the end and sometimes leaves no image at all.
        Rig r(rng() % 3 == 0 ? rng() % 64 : IMAGE);
        r.kbd = 1;
        r.apply(text);
        rom_patches_finish(&r.p);
        ASSERT_TRUE(r.guards_intact()) << text;
        // -1 is allowed because an address that the text never set stays absent.
        for (const KeyMember& k : ADDRESS_KEYS) {
            ASSERT_GE(r.p.*k.member, -1) << text;
            ASSERT_LE(r.p.*k.member, 65535) << text;
        }
        for (int v : {r.p.tt_readbyte_setcarry, r.p.name_traps_valid, r.p.read_traps_valid,
                      r.p.write_traps_valid}) {
            ASSERT_TRUE(v == 0 || v == 1) << text;
        }
        // Starting from 1, the layout may change only to another known number, whatever the keymap
        // lines contain.
        ASSERT_TRUE(r.kbd >= 0 && r.kbd <= 2) << text;
    }
}

} // namespace
