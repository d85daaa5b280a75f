/*
 * Generates the scanner's assembly text, with the wait count, screen row and legend tables filled
 * in. Each pass gathers the matrix in $18-$1F, one byte per row and one bit per column, compares
 * it with the previous pass in $10-$17, then copies it there. Holding a key therefore gives one
 * character.
 */
#include "support/key_scanner.h"

#include "support/oric_program.h"

namespace {

// The key legends, one string per row, columns 0-7; '~' is no character.
const char* const PLAIN[8] = {"7N5V~1X3", "JTRF~~QD", "M6B4~Z2C", "K9;-~~\\'",
                              " ,.~~~~~", "UIOP~~][", "YHGE~ASW", "8L0/~\r~="};
const char* const SHIFTED[8] = {"&N%V~!X#", "JTRF~~QD", "M^B$~Z@C", "K(:_~~|\"",
                                " <>~~~~~", "UIOP~~}{", "YHGE~ASW", "*L)?~\r~+"};

// Entries are written as decimal numbers, row by row, because the program indexes them by row * 8
// + column. '~' becomes 0, on which the program branches past storing a character.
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

} // namespace

// `wait_loops` becomes an 8-bit immediate, so it must be 0 to 255; 0 skips the wait. Ctrl keeps a
// legend's low five bits, so Ctrl+M gives $4D & $1F = 13 and ends the program as RETURN does.
// FINISH loops forever, which keeps execution out of ay_write behind it.
std::string key_scanner_source(int wait_loops)
{
    return std::string(R"(  *=$0500
ram_start:
  sei
  cld
  lda #$7f
  sta $030e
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
  sta $bb80+40*)") + std::to_string(KEY_SCANNER_ROW) + R"(+2,x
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
plain:
)" + table(PLAIN) + "shifted:\n" + table(SHIFTED) + R"(bits:
  .byt 1,2,4,8,16,32,64,128
ram_end:
)";
}
