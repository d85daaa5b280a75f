// Serial bytes received, recorded and replayed: a 6502 program dials a real TCP peer on
// 127.0.0.1 through the modem and takes 512 bytes, which the peer sends in bursts at host
// times of its own. Replayed in a machine whose modem calls nobody, the program receives the
// same bytes at the same points and the memory is the same at the end.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdio>
#include <string>
#include <vector>

#include "core/emulator.h"
#include "host/serial_posix.h"
#include "replay/replay.h"
#include "serial/serial_card.h"
#include "support/oric_program.h"
#include "support/tcp_peer.h"

namespace {

const char* PROGRAM = R"(
start:
  sei
  lda #$1e
  sta $031f      ; 9600 baud, internal clock, 8 data bits
  lda #$0b
  sta $031e      ; DTR, no interrupts, transmitter on
  ldx #0
send_next:
  lda text,x
  beq sent
  jsr putc
  inx
  bne send_next
sent:
  jsr getc
sent2:
  cmp #'C'       ; ... CONNECT
  bne sent
  jsr getc
  cmp #'T'
  bne sent2
  jsr getc       ; CR
  jsr getc       ; LF
  lda #0
  sta $fa
  lda #$10
  sta $fb
  ldy #0
rx_loop:
  jsr getc
  sta ($fa),y
  inc $30        ; the polls between bytes, counted: they depend on when each byte came
  bne no_carry
  inc $31
no_carry:
  iny
  bne rx_loop
  inc $fb
  lda $fb
  cmp #$12
  bne rx_loop
)";

const char* ROUTINES = R"(
getc:
  inc $32
  bne getc_poll
  inc $33
getc_poll:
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
)";

void fit_modem(Machine* m, int port)
{
    m->host.serial = serial_posix_ops();
    m->opt.serial_type = m->opt.serial_last_type = SERIAL_MODEM;
    m->opt.modem_port = port;
    m->opt.modem_family = 4;
    serial_card_init(m);
}

TEST(ReplaySerial, BytesReceivedFromAPeerReplayWithoutIt)
{
    if (!have_xa()) GTEST_SKIP() << "missing " << XA_PATH;
    TcpPeer remote;
    ASSERT_TRUE(remote.listen_any());
    const std::string source = std::string(PROGRAM) + FINISH + ROUTINES + "text: .byt \"ATD127.0.0.1:" +
                               std::to_string(remote.port) + "\", 13, 0\n";
    TempDir dir;
    const std::string file = dir.path + "/serial.vmr";

    OricProgram rec;
    ASSERT_TRUE(rec.build(source)) << rec.error;
    fit_modem(rec.m.get(), free_tcp_port());
    std::string error;
    ASSERT_TRUE(replay_record_begin(rec.m.get(), file.c_str(), nullptr, &error)) << error;
    std::vector<uint8_t> down(512);
    for (size_t i = 0; i < down.size(); ++i) down[i] = static_cast<uint8_t>(i * 29 + 7);
    size_t sent = 0;
    int frames = 0;
    for (; frames < 2000 && rec.ram(ORIC_PROGRAM_DONE) != 1; ++frames) {
        ASSERT_EQ(run_frames(rec.m.get(), 1), 1);
        if (remote.fd < 0) remote.accept_within(0);
        // Bursts of 1 to 40 bytes, every few frames.
        if (remote.fd >= 0 && sent < down.size() && frames % 3 == 0) {
            const size_t n = std::min(down.size() - sent, 1 + (sent * 7) % 40);
            ASSERT_TRUE(remote.send_all(std::vector<uint8_t>(down.begin() + sent, down.begin() + sent + n)));
            sent += n;
        }
        usleep(200 + (frames % 5) * 300);
    }
    ASSERT_EQ(rec.ram(ORIC_PROGRAM_DONE), 1);
    ASSERT_EQ(std::vector<uint8_t>(rec.m->mem + 0x1000, rec.m->mem + 0x1200), down);
    ASSERT_EQ(run_frames(rec.m.get(), 5), 5);
    ASSERT_TRUE(replay_finish(rec.m.get(), &error)) << error;

    // The same program and ROM, a modem that calls nobody: the line's answers are the recording's.
    OricProgram play;
    ASSERT_TRUE(play.build(source)) << play.error;
    fit_modem(play.m.get(), free_tcp_port());
    ASSERT_TRUE(replay_play_begin(play.m.get(), file.c_str(), nullptr, &error)) << error;
    ASSERT_EQ(run_frames(play.m.get(), frames + 5), frames + 5);
    EXPECT_TRUE(replay_finish(play.m.get(), &error)) << error;
    EXPECT_EQ(play.ram(ORIC_PROGRAM_DONE), 1);
    EXPECT_EQ(std::vector<uint8_t>(play.m->mem, play.m->mem + 0x10000), std::vector<uint8_t>(rec.m->mem, rec.m->mem + 0x10000));
}

} // namespace
