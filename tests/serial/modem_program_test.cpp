// 6502 programs (xa65) driving the modem through the ACIA at $031C at 9600 baud, the far end a
// real TCP peer on 127.0.0.1: a call dialled with ATD, 4 KB each way, the remote hanging up;
// a call answered on the answer port.
#include <gtest/gtest.h>

#include <unistd.h>

#include <string>
#include <vector>

#include "core/emulator.h"
#include "host/serial_posix.h"
#include "serial/serial_card.h"
#include "support/oric_program.h"
#include "support/tcp_peer.h"

namespace {

// Must match the "sta $20" in the assembly texts: SETUP stores 0, then 1 once the CONNECT line has
// been read, and the bodies store the higher numbers.
constexpr uint16_t STAGE = 0x0020;   // how far the program has come

// getc / putc / wait for a two-letter sequence, polling the status register.
const char* ROUTINES = R"(
getc:
  lda $031d
  and #$08
  beq getc
  lda $031c
  rts
putc:
  pha
putc_wait:
  lda $031d
  and #$10
  beq putc_wait
  pla
  sta $031c
  rts
send_text:
  ldx #0
send_next:
  lda text,x
  beq send_done
  jsr putc
  inx
  bne send_next
send_done:
  rts
wait_ct:
  jsr getc
wait_ct2:
  cmp #'C'
  bne wait_ct
  jsr getc
  cmp #'T'
  bne wait_ct2
  rts
wait_er:
  jsr getc
wait_er2:
  cmp #'E'
  bne wait_er
  jsr getc
  cmp #'R'
  bne wait_er2
  rts
)";

// The modem echoes the command before its reply, so wait_ct skips input until "CT", which only the
// end of CONNECT supplies. The CR and LF after it are read too, so that the body's first getc gets
// the first data byte. Stage 1 therefore means the far end may send.
const char* SETUP = R"(
start:
  sei
  lda #$1e
  sta $031f      ; 9600 baud, internal clock, 8 data bits
  lda #$0b
  sta $031e      ; DTR, no interrupts, transmitter on
  lda #0
  sta $20
  jsr send_text
  jsr wait_ct    ; ... CONNECT
  jsr getc       ; CR
  jsr getc       ; LF
  lda #1
  sta $20
)";

// 4 KB in to $1000-$1FFF, then sent back inverted, then "NO CARRIER" awaited.
const char* DIAL_BODY = R"(
  lda #0
  sta $fa
  lda #$10
  sta $fb
  ldy #0
rx_loop:
  jsr getc
  sta ($fa),y
  iny
  bne rx_loop
  inc $fb
  lda $fb
  cmp #$20
  bne rx_loop
  lda #2
  sta $20
  lda #$10
  sta $fb
tx_loop:
  lda ($fa),y
  eor #$ff
  jsr putc
  iny
  bne tx_loop
  inc $fb
  lda $fb
  cmp #$20
  bne tx_loop
  lda #3
  sta $20
  jsr wait_er    ; NO CARRIER
  lda #4
  sta $20
)";

// Call it after build(), on the machine the program was built for. serial_card_init comes last
// because it acts on the options set here.
void fit_modem(Machine* m, int port)
{
    m->host.serial = serial_posix_ops();
    m->opt.serial_type = m->opt.serial_last_type = SERIAL_MODEM;
    m->opt.modem_port = port;
    m->opt.modem_family = 4;
    serial_card_init(m);
}

// Each frame of emulation is followed by one turn of the far end, so a single thread plays both
// sides. The stage byte and the count of returned bytes decide when the peer sends and when it
// hangs up.
TEST(ModemProgram, DialsOutCarries4KBEachWayAndSeesTheHangUp)
{
    if (!have_xa()) GTEST_SKIP() << "missing " << XA_PATH;
    TcpPeer remote;
    ASSERT_TRUE(remote.listen_any());
    // 13 ends the modem command and 0 ends send_text, whose 8-bit index limits the text to under
    // 256 bytes.
    const std::string text = "text: .byt \"ATD127.0.0.1:" + std::to_string(remote.port) + "\", 13, 0\n";
    OricProgram p;
    ASSERT_TRUE(p.build(std::string(SETUP) + DIAL_BODY + FINISH + ROUTINES + text)) << p.error;
    Machine* m = p.m.get();
    fit_modem(m, free_tcp_port());

    std::vector<uint8_t> down(4096), up;
    // The i / 256 term makes each page differ from the one before: byte 0 is 0, byte 256 is 1. A
    // page lost or stored twice would show.
    for (size_t i = 0; i < down.size(); ++i) down[i] = static_cast<uint8_t>(i * 13 + i / 256);
    bool sent = false, closed = false;
    for (int f = 0; f < 3000 && m->mem[ORIC_PROGRAM_DONE] != 1; ++f) {
        ASSERT_EQ(run_frames(m, 1), 1);
        if (remote.fd < 0) remote.accept_within(0);
        if (remote.fd >= 0 && !sent && m->mem[STAGE] == 1) sent = remote.send_all(down);
        if (remote.fd >= 0 && !closed) remote.receive_for(&up, 0);
        // Hanging up only after all 4096 bytes are back keeps the close from cutting the transfer
        // short. The program then leaves wait_er on the "ER" of NO CARRIER.
        if (!closed && up.size() >= down.size()) {
            remote.close_connection();
            closed = true;
        }
        usleep(300);
    }
    ASSERT_EQ(m->mem[ORIC_PROGRAM_DONE], 1) << "stage " << int(m->mem[STAGE]);
    EXPECT_EQ(m->mem[STAGE], 4);
    // The send loop inverts in the accumulator only, so the buffer still holds the bytes as
    // received.
    ASSERT_EQ(std::vector<uint8_t>(m->mem + 0x1000, m->mem + 0x2000), down);
    ASSERT_EQ(up.size(), down.size());
    for (size_t i = 0; i < up.size(); ++i) ASSERT_EQ(up[i], static_cast<uint8_t>(~down[i])) << i;
    EXPECT_FALSE(m->serial.modem->connected);
}

// Answer: "ATS0=1", a caller comes, RING and CONNECT; 16 bytes come back each plus one.
const char* ANSWER_BODY = R"(
  ldx #0
echo:
  jsr getc
  clc
  adc #1
  stx $21
  jsr putc
  ldx $21
  inx
  cpx #16
  bne echo
  lda #2
  sta $20
)";

TEST(ModemProgram, IncomingCallRingsAndConnects)
{
    if (!have_xa()) GTEST_SKIP() << "missing " << XA_PATH;
    const int port = free_tcp_port();
    OricProgram p;
    ASSERT_TRUE(p.build(std::string(SETUP) + ANSWER_BODY + FINISH + ROUTINES +
                        "text: .byt \"ATS0=1\", 13, 0\n")) << p.error;
    Machine* m = p.m.get();
    fit_modem(m, port);
    TcpPeer caller;
    std::vector<uint8_t> back;
    const std::vector<uint8_t> bytes = {0, 1, 2, 3, 'a', 'b', 'c', 0x7F, 0x80, 0xFE, 10, 13, 43, 43, 43, 9};
    bool sent = false;
    for (int f = 0; f < 3000 && m->mem[ORIC_PROGRAM_DONE] != 1; ++f) {
        ASSERT_EQ(run_frames(m, 1), 1);
        // A call made before ATS0=1 has opened the port would be refused.
        if (caller.fd < 0 && m->serial.modem->listening) {
            ASSERT_TRUE(caller.connect_to(port));
        }
        // The 16 bytes match the program's "cpx #16"; none is 0xFF, so adding one never wraps.
        if (caller.fd >= 0 && !sent && m->mem[STAGE] == 1) sent = caller.send_all(bytes);
        if (caller.fd >= 0) caller.receive_for(&back, 0);
        usleep(300);
    }
    ASSERT_EQ(m->mem[ORIC_PROGRAM_DONE], 1) << "stage " << int(m->mem[STAGE]);
    // putc returns once the byte is in the ACIA, so the last ones may still be on their way when
    // the program ends; further frames carry them out.
    for (int i = 0; i < 200 && back.size() < bytes.size(); ++i) {
        run_frames(m, 1);
        caller.receive_for(&back, 1);
    }
    ASSERT_EQ(back.size(), bytes.size());
    for (size_t i = 0; i < bytes.size(); ++i) EXPECT_EQ(back[i], static_cast<uint8_t>(bytes[i] + 1)) << i;
}

} // namespace
