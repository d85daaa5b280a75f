// Typed text reaching a program that scans the keyboard itself: a 6502 program, run from RAM
// with interrupts off, reads the matrix through the VIA (row on PB0-PB2, sense on PB3) and the
// AY (column mask in register 14), at its own rate, and writes each key it sees going down, as
// the character of the Oric's key legend (with Shift), to a buffer. The ROM's key routine is
// never called, so the text must come through the matrix.
#include <gtest/gtest.h>

#include <string>

#include "core/machine.h"
#include "support/oric_program.h"

namespace {

constexpr uint16_t SEEN = 0x0400;        // the characters the program saw
constexpr uint16_t SEEN_COUNT = 0x0020;

// The key legends, one string per row, columns 0-7; '~' is no character.
const char* const PLAIN[8] = {"7N5V~1X3", "JTRF~~QD", "M6B4~Z2C", "K9;-~~\\'",
                              " ,.~~~~~", "UIOP~~][", "YHGE~ASW", "8L0/~\r~="};
const char* const SHIFTED[8] = {"&N%V~!X#", "JTRF~~QD", "M^B$~Z@C", "K(:_~~|\"",
                                " <>~~~~~", "UIOP~~}{", "YHGE~ASW", "*L)?~\r~+"};

std::string table(const char* const rows[8])
{
    std::string s;
    for (int r = 0; r < 8; ++r) {
        s += "  .byt ";
        for (int c = 0; c < 8; ++c) {
            const char ch = rows[r][c];
            s += std::to_string(ch == '~' ? 0 : static_cast<unsigned char>(ch)) + (c < 7 ? "," : "\n");
        }
    }
    return s;
}

// The scanner: every pass reads the 64 keys, column by column, then waits `wait_loops` times
// about 1.3 ms. A key down now and up at the pass before is a new key; Shift (row 4 or 7,
// column 4) picks the shifted legend, Ctrl (row 2, column 4) makes a control code. RETURN ends
// the program.
std::string scanner(int wait_loops)
{
    return std::string(R"(start:
  sei
  cld
  ldx #$ff
  txs
  lda #$7f
  sta $030e
  ldx #0
copy:
  lda ram_code,x
  sta $0500,x
  inx
  bne copy
  jmp ram_start
plain:
)") + table(PLAIN) + "shifted:\n" + table(SHIFTED) + R"(bits:
  .byt 1,2,4,8,16,32,64,128
ram_code:
  *=$0500
ram_start:
  lda #$ff
  sta $0303
  lda #$f7
  sta $0302
  lda #7
  ldx #$7f
  jsr ay_write
  ldx #0
  stx $20
  lda #0
clear:
  sta $10,x
  inx
  cpx #8
  bne clear
pass:
  ldx #7
  lda #0
wipe:
  sta $18,x
  dex
  bpl wipe
  ldx #7
column:
  stx $22
  lda bits,x
  eor #$ff
  tax
  lda #14
  jsr ay_write
  ldy #7
row:
  tya
  ora #$b8
  sta $0300
  nop
  nop
  lda $0300
  and #$08
  beq key_up
  ldx $22
  lda bits,x
  ora $18,y
  sta $18,y
key_up:
  dey
  bpl row
  ldx $22
  dex
  bpl column
  lda $1c
  ora $1f
  and #$10
  sta $24
  lda $1a
  and #$10
  sta $25
  ldy #0
new_row:
  lda $10,y
  eor #$ff
  and $18,y
  and #$ef
  sta $26
  ldx #0
new_column:
  lsr $26
  bcc next_column
  sty $21
  stx $22
  tya
  asl
  asl
  asl
  ora $22
  tax
  lda $24
  beq unshifted
  lda shifted,x
  jmp legend
unshifted:
  lda plain,x
legend:
  beq no_char
  ldx $25
  beq no_ctrl
  and #$1f
no_ctrl:
  ldx $20
  sta $0400,x
  inc $20
  cmp #13
  beq done
no_char:
  ldx $22
  ldy $21
next_column:
  inx
  cpx #8
  bne new_column
  iny
  cpy #8
  bne new_row
  ldx #7
keep:
  lda $18,x
  sta $10,x
  dex
  bpl keep
  ldx #)" + std::to_string(wait_loops) + R"(
  beq pass_done
wait:
  ldy #0
wait_inner:
  dey
  bne wait_inner
  dex
  bne wait
pass_done:
  jmp pass
done:
)" + FINISH + R"(ay_write:
  sta $030f
  lda #$ff
  sta $030c
  lda #$dd
  sta $030c
  stx $030f
  lda #$fd
  sta $030c
  lda #$dd
  sta $030c
  rts
ram_end:
  *=ram_code+ram_end-ram_start
)";
}

std::string seen(const OricProgram& p)
{
    std::string s;
    for (int i = 0; i < p.ram(SEEN_COUNT); ++i) s += static_cast<char>(p.ram(static_cast<uint16_t>(SEEN + i)));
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
        ASSERT_TRUE(p.build(scanner(r.wait_loops))) << p.error;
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
    ASSERT_TRUE(p.build(scanner(15))) << p.error;
    ASSERT_EQ(key_queue_append(p.m.get(), "A\x01\x14Z\x1a\n"), 1);
    EXPECT_TRUE(p.run(2000)) << p.error;
    EXPECT_EQ(seen(p), "A\x01\x14Z\x1a\r");
}

} // namespace
