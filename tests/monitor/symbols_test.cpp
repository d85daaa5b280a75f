// Symbol tables: visibility in each memory configuration, lookup order, names and their short
// forms, symbol files in every accepted form, and files that are not symbol files at all.
#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <string>

#include "core/memory_map.h"
#include "monitor/monitor_state.h"
#include "monitor/symbols.h"
#include "support/monitor_machine.h"

namespace {

// One row of the visibility test: the first fields configure the machine, addr and flags make the
// symbol, and visible is the verdict expected for it.
struct VisibilityCase {
    const char* what;
    MachineType type;
    int drive;
    int romdis, eprom, overlay, bank;
    uint16_t addr, flags;
    bool visible;
};

// Neighbouring rows often differ in one field, so a failure points at the rule broken: the first
// two differ in romdis. On the Telestrat the bank bits decide at $C123, so SYM_ROM alone hides a
// symbol, while at $BFFF even SYM_OVERLAY is visible.
const VisibilityCase VISIBILITY[] = {
    {"ROM symbol, ROM mapped", MACH_ATMOS, DRV_NONE, 0, 0, 0, 0, 0xC000, SYM_ROM, true},
    {"ROM symbol, romdis", MACH_ATMOS, DRV_NONE, 1, 0, 0, 0, 0xC000, SYM_ROM, false},
    {"overlay symbol, ROM mapped", MACH_ATMOS, DRV_NONE, 0, 0, 0, 0, 0xC000, SYM_OVERLAY, false},
    {"overlay symbol, romdis", MACH_ATMOS, DRV_NONE, 1, 0, 0, 0, 0xC000, SYM_OVERLAY, true},
    {"plain symbol", MACH_ORIC1, DRV_NONE, 1, 0, 0, 0, 0xC000, 0, true},
    {"Microdisc symbol, EPROM on", MACH_ATMOS, DRV_MICRODISC, 1, 1, 0, 0, 0xE000, SYM_MDISC | SYM_OVERLAY, true},
    {"Microdisc symbol, EPROM off", MACH_ATMOS, DRV_MICRODISC, 1, 0, 0, 0, 0xE000, SYM_MDISC | SYM_OVERLAY, false},
    {"Microdisc symbol, no Microdisc", MACH_ATMOS, DRV_JASMIN, 1, 1, 0, 0, 0xE000, SYM_MDISC, false},
    {"Jasmin symbol with the Jasmin", MACH_ATMOS, DRV_JASMIN, 1, 0, 0, 0, 0xF800, SYM_JASMIN | SYM_OVERLAY, true},
    {"Jasmin symbol without it", MACH_ATMOS, DRV_NONE, 1, 0, 0, 0, 0xF800, SYM_JASMIN | SYM_OVERLAY, false},
    {"Jasmin overlay unmaps the ROM", MACH_ATMOS, DRV_JASMIN, 0, 0, 1, 0, 0xC000, SYM_ROM, false},
    {"Jasmin overlay shows overlay symbols", MACH_ATMOS, DRV_JASMIN, 0, 0, 1, 0, 0xC000, SYM_OVERLAY, true},
    {"BD500 flags act by their low bits", MACH_ATMOS, DRV_BD500, 1, 0, 0, 0, 0xE000, 0x2002, true},
    {"Pravetz flags ignore bank bits", MACH_PRAVETZ, DRV_PRAVETZ, 0, 0, 0, 0, 0xC000, 0x1000, true},
    {"Telestrat bank 3 symbol in bank 3", MACH_TELESTRAT, DRV_MICRODISC, 0, 0, 0, 3, 0xC123, SYM_BANK0 << 3, true},
    {"Telestrat bank 3 symbol in bank 5", MACH_TELESTRAT, DRV_MICRODISC, 0, 0, 0, 5, 0xC123, SYM_BANK0 << 3, false},
    {"Telestrat all banks", MACH_TELESTRAT, DRV_MICRODISC, 0, 0, 0, 6, 0xC123, 0x0FF0, true},
    {"Telestrat low bits play no part", MACH_TELESTRAT, DRV_MICRODISC, 0, 0, 0, 6, 0xC123, SYM_ROM, false},
    {"Telestrat below $C000 always", MACH_TELESTRAT, DRV_MICRODISC, 0, 0, 0, 6, 0xBFFF, SYM_OVERLAY, true},
};

TEST(Symbols, VisibilityFollowsTheMemoryConfiguration)
{
    for (const VisibilityCase& c : VISIBILITY) {
        SCOPED_TRACE(c.what);
        MonitorMachinePtr m = make_monitor_machine(c.type, c.drive);
        m->romdis = c.romdis;
        m->disk.eprom = c.eprom;
        m->disk.overlay = c.overlay;
        m->tele_bank = c.bank;
        Symbol s{};
        s.addr = c.addr;
        s.flags = c.flags;
        EXPECT_EQ(symbol_visible(m.get(), &s), c.visible ? 1 : 0);
    }
}

// A name that fits is copied whole: up to 11 characters in the short form, 8 in the tiny one. A
// longer one keeps its first 10 or 7 and ends in the byte 0x16, so ABCDEFGHIJKL, with 12, becomes
// ABCDEFGHIJ plus that byte.
TEST(Symbols, ShortAndTinyNamesUseTheEllipsis)
{
    SymbolTable t;
    Symbol* s = nullptr;
    ASSERT_TRUE(symbol_add(&t, 0x1234, 0, "ABCDEFGHIJK", &s));   // 11 characters: fits
    EXPECT_STREQ(s->short_name, "ABCDEFGHIJK");
    EXPECT_STREQ(s->tiny_name, "ABCDEFG\x16");
    ASSERT_TRUE(symbol_add(&t, 0x1234, 0, "ABCDEFGHIJKL", &s));
    EXPECT_STREQ(s->short_name, "ABCDEFGHIJ\x16");
    ASSERT_TRUE(symbol_add(&t, 0x1234, 0, "ABCDEFGH", &s));     // 8 characters: fits the tiny form
    EXPECT_STREQ(s->tiny_name, "ABCDEFGH");
    const std::string longname(300, 'q');
    // An overlong name is no error: the addition succeeds and the stored name is cut to 127
    // characters.
    ASSERT_TRUE(symbol_add(&t, 0x1234, 0, longname.c_str(), &s));
    EXPECT_EQ(strlen(s->name), 127u);

    // The built-in ones follow the same rule.
    const Symbol* wd = nullptr;
    const SymbolTable* io = sym_io_telestrat();
    EXPECT_EQ(io->count, 43u);
    EXPECT_EQ(sym_io_common()->count, 18u);
    for (uint32_t i = 0; i < io->count; ++i)
        if (!strcmp(io->entries[i].name, "ACIA_CONTROL")) wd = &io->entries[i];
    ASSERT_NE(wd, nullptr);
    EXPECT_STREQ(wd->short_name, "ACIA_CONTR\x16");
    EXPECT_EQ(wd->addr, 0x031F);
}

// Capacity grows in steps of 64, so the 65th entry takes it to 128. Clearing drops the entries but
// keeps the room, while destroying gives the room back as well.
TEST(Symbols, GrowthIsBySixtyFourAndFixedTablesRefuseAdditions)
{
    SymbolTable t;
    for (int i = 0; i < 65; ++i) ASSERT_TRUE(symbol_add(&t, static_cast<uint16_t>(i), 0, "x", nullptr));
    EXPECT_EQ(t.count, 65u);
    EXPECT_EQ(t.capacity, 128u);
    sym_clear(&t);
    EXPECT_EQ(t.count, 0u);
    EXPECT_EQ(t.capacity, 128u);
    symbols_destroy(&t);
    EXPECT_EQ(t.capacity, 0u);
    // The copy refuses additions too, so the fixed state travels with the table's own fields. A
    // refusal is a plain result: false from symbol_add, null from symbol_set.
    SymbolTable fixed = *sym_io_common();
    EXPECT_FALSE(symbol_add(&fixed, 0, 0, "x", nullptr));
    EXPECT_EQ(symbol_set(&fixed, nullptr, 0, "x", 0), nullptr);
}

TEST(Symbols, LookupOrderAndCase)
{
    MonitorMachinePtr m = make_monitor_machine(MACH_ATMOS);
    MonitorState ms;
    EXPECT_EQ(symbol_for_name(&ms, m.get(), "VIA_IORB"), nullptr);   // before the monitor is entered
    mon_enter(&ms, m.get());
    ASSERT_NE(symbol_for_name(&ms, m.get(), "via_iorb"), nullptr);
    ms.symbols_case_sensitive = 1;
    EXPECT_EQ(symbol_for_name(&ms, m.get(), "via_iorb"), nullptr);
    ms.symbols_case_sensitive = 0;

    // $C000: the built-in names, ROM or overlay.
    EXPECT_STREQ(symbol_for_addr(&ms, m.get(), 0xC000)->name, "ROMStart");
    m->romdis = 1;
    EXPECT_STREQ(symbol_for_addr(&ms, m.get(), 0xC000)->name, "Overlay");
    m->romdis = 0;

    // User, then ROM, then disk ROM, then I/O.
    SymbolTable disk;
    // The tables are filled from the lowest priority up, so each new name has to displace the one
    // below it. VIA_IORB also sits at $0300, which makes disk_name prove itself against the I/O
    // names.
    symbol_add(&disk, 0x0300, 0, "disk_name", nullptr);
    ms.disk_rom_symbols = &disk;
    EXPECT_STREQ(symbol_for_addr(&ms, m.get(), 0x0300)->name, "disk_name");
    symbol_add(&ms.rom_symbols, 0x0300, SYM_ROM, "rom_name", nullptr);
    EXPECT_STREQ(symbol_for_addr(&ms, m.get(), 0x0300)->name, "rom_name");
    symbol_add(&ms.user_symbols, 0x0300, 0, "user_name", nullptr);
    EXPECT_STREQ(symbol_for_addr(&ms, m.get(), 0x0300)->name, "user_name");
    // An invisible entry is passed over for the next source.
    symbol_add(&ms.user_symbols, 0xC000, SYM_OVERLAY, "hidden", nullptr);
    EXPECT_STREQ(symbol_for_addr(&ms, m.get(), 0xC000)->name, "ROMStart");
    // Visibility filters the search by name too, so this entry cannot be reached while the ROM is
    // mapped.
    EXPECT_EQ(symbol_for_name(&ms, m.get(), "hidden"), nullptr);
}

TEST(Symbols, TelestratBankTables)
{
    MonitorMachinePtr m = make_monitor_machine(MACH_TELESTRAT, DRV_MICRODISC);
    MonitorState ms;
    mon_enter(&ms, m.get());
    symbol_add(&ms.bank_symbols[3], 0xC100, SYM_BANK0 << 3, "bank3_entry", nullptr);
    symbol_add(&ms.bank_symbols[5], 0xC100, SYM_BANK0 << 5, "bank5_entry", nullptr);
    m->tele_bank = 3;
    EXPECT_STREQ(symbol_for_addr(&ms, m.get(), 0xC100)->name, "bank3_entry");
    m->tele_bank = 5;
    EXPECT_STREQ(symbol_for_addr(&ms, m.get(), 0xC100)->name, "bank5_entry");
    EXPECT_EQ(symbol_for_name(&ms, m.get(), "bank3_entry"), nullptr);
    EXPECT_STREQ(symbol_for_addr(&ms, m.get(), 0x0310)->name, "WD17_COMMAND");

    // symbol_set: a "tN_" name picks its bank, any other the bank selected now.
    const Symbol* s = symbol_set(&ms.user_symbols, m.get(), 0, "t3_entry", 0xC123);
    EXPECT_EQ(s->flags, SYM_BANK0 << 3);
    s = symbol_set(&ms.user_symbols, m.get(), 0, "entry more", 0xC123);
    EXPECT_STREQ(s->name, "entry");
    EXPECT_EQ(s->flags, SYM_BANK0 << 5);
    // From a file: every bank, unless the name picks one.
    SymbolTable t;
    const char text[] = "C123 entry\nC124 t2_x\n0123 low\n";
    // SYM_AUTO lets the loader work out the flags line by line. The selected bank 5 plays no part:
    // entry gets 0x0FF0, t2_x the bit for bank 2, and low, below $C000, no flags.
    EXPECT_EQ(sym_load_text(&t, m.get(), text, strlen(text), SYM_AUTO), 3);
    EXPECT_EQ(t.entries[0].flags, 0x0FF0);
    EXPECT_EQ(t.entries[1].flags, SYM_BANK0 << 2);
    EXPECT_EQ(t.entries[2].flags, 0);
}

// symbol_set looks for the name before it adds one, and takes the flags from the address and the
// ROM state at that moment: from $C000 up SYM_ROM or, with romdis set, SYM_OVERLAY, and 0 below.
TEST(Symbols, SetMovesAnEntryAndFollowsTheRom)
{
    MonitorMachinePtr m = make_monitor_machine(MACH_ORIC1);
    SymbolTable t;
    const char file[] = "C000 start\n";
    sym_load_text(&t, m.get(), file, strlen(file), SYM_AUTO);
    ASSERT_EQ(t.count, 1u);
    EXPECT_EQ(t.entries[0].flags, SYM_OVERLAY);   // from a file: never seen while BASIC is mapped
    EXPECT_EQ(symbol_find_by_name(&t, m.get(), "start", 0, nullptr), nullptr);
    // The entry is invisible at this point, as the failed search above shows, and symbol_set must
    // find it all the same. If it skipped hidden entries, it would add a second one and the count
    // would become 2.
    Symbol* s = symbol_set(&t, m.get(), 0, "START", 0xC000);   // same name without case: moved
    EXPECT_EQ(t.count, 1u);
    EXPECT_EQ(s->flags, SYM_ROM);
    // A start value other than the expected 0 proves that the search really writes the index.
    int index = 5;
    EXPECT_EQ(symbol_find_by_name(&t, m.get(), "start", 0, &index), &t.entries[0]);
    EXPECT_EQ(index, 0);
    m->romdis = 1;
    EXPECT_EQ(symbol_set(&t, m.get(), 0, "other", 0xD000)->flags, SYM_OVERLAY);
    EXPECT_EQ(symbol_set(&t, m.get(), 0, "low", 0x1000)->flags, 0);
    EXPECT_EQ(symbol_set(&t, m.get(), 0, "(bad", 0x1000), nullptr);
}

// One line of a symbol file and what the loader makes of it. In rejected rows addr and name are
// mere filler and are not compared.
struct LineCase {
    const char* line;
    bool accepted;
    uint16_t addr;
    const char* name;
};

// Three forms are accepted: al, four to six hex digits and a name after a dot; exactly four hex
// digits, one blank and a name; a name, a comma and an address with 0x. A longer address keeps its
// low 16 bits, so 1C000 becomes $C000. In the second form _x9(rest ends at the bracket.
const LineCase LINES[] = {
    {"al 00C000 .start", true, 0xC000, "start"},
    {"al 1C000 .wraps", true, 0xC000, "wraps"},
    {"al C000 .short", true, 0xC000, "short"},
    {"al 001234 .name.with.dots more", true, 0x1234, "name.with.dots"},
    {"al 0000000 .seven", false, 0, ""},
    {"al 001234 name", false, 0, ""},
    {"al  001234 .two_blanks", false, 0, ""},
    {"c0de my_label", true, 0xC0DE, "my_label"},
    {"1234 _x9(rest", true, 0x1234, "_x9"},
    {"1234  two", false, 0, ""},
    {"12345 five", false, 0, ""},
    {"1234 9digit", false, 0, ""},
    {"123 three", false, 0, ""},
    {"start, 0x1000, 0, 0x0000", true, 0x1000, "start"},
    {"loop,0x1002", true, 0x1002, "loop"},
    {"bad, 1000, 0, 0x0000", false, 0, ""},
    {"bad, 0x12zz", false, 0, ""},
    {"1234 crlf\r", true, 0x1234, "crlf"},
    {"; comment", false, 0, ""},
    {"", false, 0, ""},
};

TEST(Symbols, FileLineForms)
{
    MonitorMachinePtr m = make_monitor_machine(MACH_ATMOS);
    for (const LineCase& c : LINES) {
        SCOPED_TRACE(c.line);
        SymbolTable t;
        // With flags 0 instead of SYM_AUTO even a symbol at $C000 is stored without flags. The
        // text has no line end, so an unfinished last line must count.
        sym_load_text(&t, m.get(), c.line, strlen(c.line), 0);
        ASSERT_EQ(t.count, c.accepted ? 1u : 0u);
        if (c.accepted) {
            EXPECT_EQ(t.entries[0].addr, c.addr);
            EXPECT_STREQ(t.entries[0].name, c.name);
            EXPECT_EQ(t.entries[0].flags, 0);
        }
    }
}

TEST(Symbols, HostileFilesStayBounded)
{
    MonitorMachinePtr m = make_monitor_machine(MACH_ATMOS);
    SymbolTable t;
    // A line of 600 characters is read in pieces of 255; the third piece is a symbol line.
    std::string text = "1234 " + std::string(250, 'a') + std::string(255, 'b') + "5678 piece";
    EXPECT_EQ(sym_load_text(&t, m.get(), text.data(), text.size(), 0), 2);
    EXPECT_EQ(strlen(t.entries[0].name), 127u);
    EXPECT_STREQ(t.entries[1].name, "piece");
    // A long VICE name is cut to 127 characters.
    text = "al 001234 ." + std::string(200, 'n');
    // Loading starts the table afresh, so entries[0] is the symbol of this text and not one left
    // by the load before.
    EXPECT_EQ(sym_load_text(&t, m.get(), text.data(), text.size(), 0), 1);
    EXPECT_EQ(strlen(t.entries[0].name), 127u);
    // Binary garbage, zero bytes included, gives nothing and reads nothing outside the bytes.
    std::string junk;
    // The odd multiplier makes the low byte run through all 256 values in every 256 steps, so
    // zeros, blanks and line ends all occur.
    for (int i = 0; i < 5000; ++i) junk += static_cast<char>((i * 7919) & 0xFF);
    sym_load_text(&t, m.get(), junk.data(), junk.size(), 0);
    for (uint32_t i = 0; i < t.count; ++i) EXPECT_GT(strlen(t.entries[i].name), 0u);
    // A zero byte inside a name ends it.
    const char nul_name[] = "al 001234 .ab\0cd\n";
    // The length comes from sizeof, less the closing zero, because strlen would stop at the zero
    // inside the name.
    EXPECT_EQ(sym_load_text(&t, m.get(), nul_name, sizeof nul_name - 1, 0), 1);
    EXPECT_STREQ(t.entries[0].name, "ab");
    // 100 000 lines, without a final line end.
    text.clear();
    char line[32];
    for (int i = 0; i < 100000; ++i) {
        // The line end goes before each line but the first, which leaves the last one open.
        // Addresses start again at 0 after 65536 lines, and the repeats must be kept too.
        snprintf(line, sizeof line, "%s%04X s%d", i ? "\n" : "", i & 0xFFFF, i);
        text += line;
    }
    EXPECT_EQ(sym_load_text(&t, m.get(), text.data(), text.size(), 0), 100000);
    EXPECT_STREQ(t.entries[99999].name, "s99999");
}

TEST(Symbols, LoadingFilesAndTheirMessages)
{
    MonitorMachinePtr m = make_monitor_machine(MACH_ATMOS);
    MonitorState ms;
    const std::string dir = monitor_scratch_dir("symbols_load");
    symbol_add(&ms.user_symbols, 1, 0, "kept", nullptr);
    const std::string missing = dir + "/none.sym";
    EXPECT_FALSE(symbols_load(&ms.user_symbols, &ms, m.get(), missing.c_str(), SYM_AUTO, 0, 1));
    EXPECT_EQ(ms.user_symbols.count, 1u);
    ASSERT_EQ(ms.console.lines.size(), 1u);
    EXPECT_EQ(ms.console.lines[0], "Unable to open '" + missing + "'");
    // A directory is no symbol file either; silent without report.
    EXPECT_FALSE(symbols_load(&ms.user_symbols, &ms, m.get(), dir.c_str(), SYM_AUTO, 0, 0));
    EXPECT_EQ(ms.console.lines.size(), 1u);

    const std::string empty = dir + "/empty.sym";
    // The temporary stream is closed at the end of the statement, so the bytes are in the file
    // before it is loaded.
    std::ofstream(empty) << "nothing here\n";
    // Success means that the file could be read, not that it held a symbol.
    EXPECT_TRUE(symbols_load(&ms.user_symbols, &ms, m.get(), empty.c_str(), SYM_AUTO, 1, 1));
    EXPECT_EQ(ms.user_symbols.count, 0u);   // emptied even though no line was accepted
    EXPECT_EQ(ms.console.lines.back(), "Symbols loaded from '" + empty + "'");
}

TEST(Symbols, ExportLoadsBack)
{
    MonitorMachinePtr m = make_monitor_machine(MACH_ATMOS);
    SymbolTable t;
    symbol_add(&t, 0x0012, 0, "zp", nullptr);
    symbol_add(&t, 0xBEEF, 0, "Mixed_Case9", nullptr);
    // Only address and name are written, in the loader's form of four hex digits, a blank and a
    // name; the flags are left out.
    const std::string text = sym_export_text(&t);
    EXPECT_EQ(text, "0012 zp\nBEEF Mixed_Case9\n");
    SymbolTable back;
    EXPECT_EQ(sym_load_text(&back, m.get(), text.data(), text.size(), SYM_AUTO), 2);
    EXPECT_EQ(back.entries[1].addr, 0xBEEF);
    EXPECT_STREQ(back.entries[1].name, "Mixed_Case9");
}

TEST(Symbols, SnapshotBlock)
{
    // An entry is a four-byte length that counts the closing zero, the name, a two-byte address
    // and two-byte flags, high bytes first. The first takes 4 + 4 + 2 + 2 = 12 bytes; the second
    // has one address byte left.
    const uint8_t block[] = {0, 0, 0, 4, 'a', 'b', 'c', 0, 0x12, 0x34, 0x00, 0x01,
                             0, 0, 0, 2, 'd', 0, 0xC0};   // the second entry is cut short
    SymbolTable t;
    symbol_add(&t, 0, 0, "old", nullptr);
    // The cut gives false, yet the entry read before it stays, and old is gone because the block
    // replaces the contents.
    EXPECT_FALSE(symbols_from_block(&t, block, sizeof block));
    ASSERT_EQ(t.count, 1u);
    EXPECT_STREQ(t.entries[0].name, "abc");
    EXPECT_EQ(t.entries[0].addr, 0x1234);
    EXPECT_EQ(t.entries[0].flags, 1);
    EXPECT_TRUE(symbols_from_block(&t, block, 12));
    const uint8_t huge_length[] = {0xFF, 0xFF, 0xFF, 0xFF, 'a'};
    // The length has to be checked against the single byte that remains before anything is copied.
    // The earlier contents are dropped even though the block fails.
    EXPECT_FALSE(symbols_from_block(&t, huge_length, sizeof huge_length));
    EXPECT_EQ(t.count, 0u);
}

} // namespace
