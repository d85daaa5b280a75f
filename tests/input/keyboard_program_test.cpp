// Typed text reaching a program that scans the keyboard itself (tests/support/key_scanner.h),
// run from RAM with interrupts off on an Atmos whose system ROM is only a loader: the ROM's key
// routine is never called, so the text must come through the matrix, at the program's own rate.
#include <gtest/gtest.h>

#include <string>

#include "core/machine.h"
#include "support/key_scanner.h"
#include "support/oric_program.h"

namespace {

// The system ROM copies the scanner, which follows it, to $0500 and jumps there.
std::string loader_and_scanner(int wait_loops)
{
    return "start:\n  sei\n  ldx #$ff\n  txs\n  ldx #0\ncopy:\n  lda ram_code,x\n  sta $0500,x\n"
           "  lda ram_code+256,x\n  sta $0600,x\n  inx\n  bne copy\n  jmp ram_start\nram_code:\n" +
           key_scanner_source(wait_loops) + "  *=ram_code+ram_end-ram_start\n";
}

std::string seen(const OricProgram& p)
{
    std::string s;
    for (int i = 0; i < p.ram(KEY_SCANNER_COUNT); ++i)
        s += static_cast<char>(p.ram(static_cast<uint16_t>(KEY_SCANNER_SEEN + i)));
    return s;
}

TEST(KeyboardProgram, TypedTextReachesAProgramThatScansTheMatrixItself)
{
    if (!have_xa()) GTEST_SKIP() << "missing " << XA_PATH;
    const std::string typed = "Hello, World: (1+2)*3=9 <\"Q\"> ?_^ 'A|B' {X}[Y] 77 $%&#@! LL\n";
    const std::string want = "HELLO, WORLD: (1+2)*3=9 <\"Q\"> ?_^ 'A|B' {X}[Y] 77 $%&#@! LL\r";
    struct Rate { const char* name; int wait_loops; } rates[] = {
        {"without a pause", 0}, {"every 5 ms", 4}, {"every 20 ms", 15}, {"every 60 ms", 45}};
    for (const Rate& r : rates) {
        OricProgram p;
        ASSERT_TRUE(p.build(loader_and_scanner(r.wait_loops))) << p.error;
        ASSERT_EQ(key_queue_append(p.m.get(), typed.c_str()), 1);
        EXPECT_TRUE(p.run(4000)) << r.name << ": " << p.error << ", saw \"" << seen(p) << "\"";
        EXPECT_EQ(seen(p), want) << r.name;
        EXPECT_FALSE(key_queue_pending(p.m->kbd)) << r.name;
    }
}

// Control codes come as Ctrl with their letter.
TEST(KeyboardProgram, ControlCodesAreTypedWithCtrl)
{
    if (!have_xa()) GTEST_SKIP() << "missing " << XA_PATH;
    OricProgram p;
    ASSERT_TRUE(p.build(loader_and_scanner(15))) << p.error;
    ASSERT_EQ(key_queue_append(p.m.get(), "A\x01\x14Z\x1a\n"), 1);
    EXPECT_TRUE(p.run(2000)) << p.error;
    EXPECT_EQ(seen(p), "A\x01\x14Z\x1a\r");
}

} // namespace
