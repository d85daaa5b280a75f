// Values as the monitor reads them: numbers, registers, VIA register names and symbols, with
// what each allowance lets through, and what is not a value.
#include <gtest/gtest.h>

#include "monitor/monitor_state.h"
#include "monitor/symbols.h"
#include "monitor/value_parse.h"
#include "support/monitor_machine.h"

namespace {

struct ValueCase {
    const char* text;
    int pcsp, axy, via, syms;
    bool ok;
    long value;
    int end;   // pos after the value (unchanged = 0 on failure)
};

// Registers: a=$11 x=$22 y=$33 pc=$1234 sp=$F0, VIA pcr=$0C t1 latch $5678, t1c $9ABC.
// Symbols: VIA_IORB (built in), "loop" $2000, "a" $3000 (a user symbol named like a register).
const ValueCase VALUES[] = {
    {"$1F", 0, 0, 0, 0, true, 0x1F, 3},
    {"#ff", 0, 0, 0, 0, true, 0xFF, 3},
    {"  \t%101", 0, 0, 0, 0, true, 5, 7},
    {"1234", 0, 0, 0, 0, true, 1234, 4},
    {"$FFFFFFFFFFFFFFFFFFFF", 0, 0, 0, 0, true, -1, 21},   // value checked separately: no overflow
    {"$", 0, 0, 0, 0, false, 0, 0},
    {"%2", 0, 0, 0, 0, false, 0, 0},
    {"#g", 0, 0, 0, 0, false, 0, 0},
    {"", 0, 0, 0, 0, false, 0, 0},
    {"-1", 1, 1, 1, 1, false, 0, 0},
    {"1+2", 1, 1, 1, 1, true, 1, 1},    // no operators: one number, the rest left alone
    {"(1)", 1, 1, 1, 1, false, 0, 0},
    {"a", 0, 1, 0, 0, true, 0x11, 1},
    {"X", 0, 1, 0, 0, true, 0x22, 1},
    {"y", 0, 0, 0, 0, false, 0, 0},
    {"pc", 1, 0, 0, 0, true, 0x1234, 2},
    {"SP", 1, 0, 0, 0, true, 0x01F0, 2},
    {"pc", 0, 1, 0, 0, false, 0, 0},
    {"vpcr", 0, 0, 1, 0, true, 0x0C, 4},
    {"VT1L", 0, 0, 1, 0, true, 0x5678, 4},
    {"vt1c", 0, 0, 1, 0, true, 0x9ABC, 4},
    {"vsrx", 0, 0, 1, 0, true, 0, 3},     // the register vsr, then an x
    {"vpcr", 0, 0, 0, 0, false, 0, 0},
    {"via_iorb", 0, 0, 0, 1, true, 0x0300, 8},
    {"VIA_IORB,X", 0, 0, 0, 1, true, 0x0300, 8},
    {"VIA_IORB)", 0, 0, 0, 1, true, 0x0300, 8},
    {"VIA_IORB+1", 0, 0, 0, 1, false, 0, 0},   // a symbol must end at a separator
    {"loop", 0, 0, 0, 1, true, 0x2000, 4},
    {"loop", 0, 0, 0, 0, false, 0, 0},
    {"a", 0, 1, 0, 1, true, 0x3000, 1},     // symbols come before registers
    {"a", 0, 1, 0, 0, true, 0x11, 1},
    {"nosuch", 1, 1, 1, 1, false, 0, 0},
    {"abc", 0, 1, 0, 1, true, 0x11, 1},     // no symbol abc: the register a
    {"\x01\x7f", 1, 1, 1, 1, false, 0, 0},
};

TEST(Values, Table)
{
    MonitorMachinePtr m = make_monitor_machine(MACH_ATMOS);
    MonitorState ms;
    mon_enter(&ms, m.get());
    m->cpu.a = 0x11;
    m->cpu.x = 0x22;
    m->cpu.y = 0x33;
    m->cpu.next_pc = 0x1234;
    m->cpu.sp = 0xF0;
    m->via.pcr = 0x0C;
    m->via.t1l[0] = 0x78;
    m->via.t1l[1] = 0x56;
    m->via.t1c = 0x9ABC;
    symbol_add(&ms.user_symbols, 0x2000, 0, "loop", nullptr);
    symbol_add(&ms.user_symbols, 0x3000, 0, "a", nullptr);
    for (const ValueCase& c : VALUES) {
        SCOPED_TRACE(c.text);
        long v = -7;
        int pos = 0;
        const int ok = parse_value(&ms, m.get(), &v, c.text, &pos, c.pcsp, c.axy, c.via, c.syms);
        ASSERT_EQ(ok, c.ok ? 1 : 0);
        EXPECT_EQ(pos, c.end);
        if (!c.ok) EXPECT_EQ(v, -7);
        else if (c.value >= 0) EXPECT_EQ(v, c.value);
        else EXPECT_GT(v, 0xFFFF);
    }
}

TEST(Values, RegisterNamesAndOrder)
{
    const char* names[] = {"a", "x", "y", "pc", "sp", "vpcr", "vacr", "vsr", "vifr", "vier", "vira", "vora",
                           "vddra", "virb", "vorb", "vddrb", "vt1l", "vt1c", "vt2l", "vt2c", "vca1", "vca2",
                           "vcb1", "vcb2"};
    for (int code = 0; code < 24; ++code) {
        int pos = 0;
        EXPECT_EQ(parse_register(names[code], &pos, 1, 1, 1), code) << names[code];
    }
    int pos = 0;
    EXPECT_EQ(parse_register("  q", &pos, 1, 1, 1), -1);
    EXPECT_EQ(pos, 0);
}

TEST(Values, LongAndOddInputIsSafe)
{
    MonitorMachinePtr m = make_monitor_machine(MACH_ATMOS);
    MonitorState ms;
    mon_enter(&ms, m.get());
    const std::string longname(10000, 'z');
    long v = 0;
    int pos = 0;
    EXPECT_FALSE(parse_value(&ms, m.get(), &v, longname.c_str(), &pos, 1, 1, 1, 1));
    const std::string digits(10000, '9');
    pos = 0;
    EXPECT_TRUE(parse_value(&ms, m.get(), &v, digits.c_str(), &pos, 1, 1, 1, 1));
    EXPECT_EQ(pos, 10000);
    EXPECT_GT(v, 0);
}

} // namespace
