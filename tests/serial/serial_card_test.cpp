// The serial card in an emulated Atmos: 6502 programs (xa65) drive the ACIA at $031C through
// the loopback plug, polled and interrupt-driven; the card's place in the memory maps; the
// menu's serial entry.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "core/machine_setup.h"
#include "serial/serial_card.h"
#include "support/oric_program.h"

namespace {

// Sets the card up on a built program's machine, as machine set-up does from the settings.
void fit_card(Machine* m, int kind, int address = 0x031C)
{
    m->opt.serial_type = m->opt.serial_last_type = kind;
    m->opt.serial_address = address;
    serial_card_init(m);
}

// 256 bytes out through the loopback at 9600 baud and back, polling the status register.
const char* POLLED = R"(
start:
  sei
  lda #$1e
  sta $031f      ; 9600 baud, internal clock, 8 data bits
  lda #$0b
  sta $031e      ; DTR, receive IRQ off, transmitter on without IRQ
  ldx #0
loop:
tx_wait:
  lda $031d
  and #$10
  beq tx_wait
  stx $031c
rx_wait:
  lda $031d
  and #$08
  beq rx_wait
  lda $031c
  sta $0400,x
  inx
  bne loop
)";

TEST(SerialCard, LoopbackProgramSends256BytesAndReadsThemBackInOrder)
{
    if (!have_xa()) GTEST_SKIP() << "missing " << XA_PATH;
    // At the machine's own speed and overclocked (four instructions to each slice of chip time).
    for (int shift = 0; shift <= 2; shift += 2) {
        OricProgram p;
        ASSERT_TRUE(p.build(std::string(POLLED) + FINISH)) << p.error;
        fit_card(p.m.get(), SERIAL_LOOPBACK);
        p.m->overclock_shift = shift;
        p.m->overclock_mult = 1 << shift;
        ASSERT_TRUE(p.run(20)) << p.error;
        for (int i = 0; i < 256; ++i) ASSERT_EQ(p.ram(static_cast<uint16_t>(0x0400 + i)), i) << "byte " << i;
    }
}

// The same bytes received by the IRQ handler, which also notes VIA timer 1 at each entry: the
// lazily clocked card must interrupt at the very cycles that stepping every instruction gives.
const char* IRQ_DRIVEN = R"(
start:
  sei
  lda #$40
  sta $030b      ; VIA timer 1 free-running (no VIA interrupt enabled)
  lda #$ff
  sta $0304
  sta $0305
  lda #$1e
  sta $031f
  lda #$09
  sta $031e      ; DTR, receive IRQ on, transmitter on without IRQ
  lda #0
  sta $10
  sta $11
  cli
  ldx #0
loop:
tx_wait:
  lda $031e      ; (the status is left to the handler)
  lda $10
  sta $12
  stx $031c
rx_wait:
  lda $10
  cmp $12
  beq rx_wait
  inx
  bne loop
wait_all:
  lda $11
  beq wait_all
  sei
)";

const char* IRQ_HANDLER = R"(
irq:
  pha
  tya
  pha
  lda $031d
  and #$08
  beq irq_done
  lda $0304
  ldy $10
  sta $0500,y
  lda $031c
  sta $0400,y
  inc $10
  bne irq_done
  lda #1
  sta $11
irq_done:
  pla
  tay
  pla
  rti
)";

TEST(SerialCard, ReceiveInterruptsComeAtTheSameCyclesAsWhenStepping)
{
    if (!have_xa()) GTEST_SKIP() << "missing " << XA_PATH;
    uint8_t stamps[2][256];
    for (int stepping = 0; stepping < 2; ++stepping) {
        OricProgram p;
        ASSERT_TRUE(p.build(std::string(IRQ_DRIVEN) + FINISH + IRQ_HANDLER)) << p.error;
        fit_card(p.m.get(), SERIAL_LOOPBACK);
        p.m->force_stepping = stepping;
        ASSERT_TRUE(p.run(40)) << p.error;
        for (int i = 0; i < 256; ++i) ASSERT_EQ(p.ram(static_cast<uint16_t>(0x0400 + i)), i) << "byte " << i;
        std::memcpy(stamps[stepping], p.m->mem + 0x0500, 256);
    }
    // The stamps move with the bytes (the timer runs between them).
    EXPECT_NE(stamps[0][0], stamps[0][1]);
    EXPECT_EQ(0, std::memcmp(stamps[0], stamps[1], 256));
}

// Where the card answers: its address, and only with a back-end plugged in.
TEST(SerialCard, AnswersAtItsAddressOnlyWhenFitted)
{
    if (!have_xa()) GTEST_SKIP() << "missing " << XA_PATH;
    OricProgram p;
    ASSERT_TRUE(p.build(std::string("start:\n") + FINISH)) << p.error;
    Machine* m = p.m.get();
    const struct { int kind; int address; uint16_t probe; bool acia; } cases[] = {
        {SERIAL_LOOPBACK, 0x031C, 0x031E, true},
        {SERIAL_LOOPBACK, 0x0380, 0x0382, true},
        {SERIAL_LOOPBACK, 0x0380, 0x031E, false},
        {SERIAL_NONE, 0x031C, 0x031E, false},
    };
    for (const auto& c : cases) {
        fit_card(m, c.kind, c.address);
        // The command register reads back what was written; the VIA's register at that
        // address (DDRA, register 14's IER) does not give 0x02 after power-on.
        m->cpu.write(&m->cpu, c.probe, 0x0B);
        const uint8_t v = m->cpu.read(&m->cpu, c.probe);
        EXPECT_EQ(v == 0x0B && m->acia.command == 0x0B, c.acia) << std::hex << c.address << " " << c.probe;
        m->acia.command = 0x02;
    }
}

TEST(SerialCard, MenuEntryNamesTheKindAndAddress)
{
    if (!have_xa()) GTEST_SKIP() << "missing " << XA_PATH;
    OricProgram p;
    ASSERT_TRUE(p.build(std::string("start:\n") + FINISH)) << p.error;
    Machine* m = p.m.get();
    char text[64];
    fit_card(m, SERIAL_NONE);
    serial_card_menu_text(m, text, sizeof text);
    EXPECT_STREQ(text, " Serial none          ");
    fit_card(m, SERIAL_LOOPBACK);
    serial_card_menu_text(m, text, sizeof text);
    EXPECT_STREQ(text, "\x0eSerial loopback $031C");
    // The entry switches the card off, and back on with the kind last chosen.
    serial_card_toggle(m);
    EXPECT_EQ(m->opt.serial_type, SERIAL_NONE);
    EXPECT_FALSE(m->serial.fitted);
    m->opt.serial_last_type = SERIAL_LOOPBACK;
    m->opt.serial_address = 0x0380;
    serial_card_toggle(m);
    serial_card_menu_text(m, text, sizeof text);
    EXPECT_STREQ(text, "\x0eSerial loopback $0380");
}

// The Telestrat's ACIA is always there (on the loopback when no back-end was chosen), at $031C;
// the next machine has the card the settings chose.
TEST(SerialCard, TelestratAlwaysHasItsAcia)
{
    if (!have_xa()) GTEST_SKIP() << "missing " << XA_PATH;
    OricProgram p;
    ASSERT_TRUE(p.build(std::string("start:\n") + FINISH)) << p.error;
    Machine* m = p.m.get();
    m->opt.serial_type = m->opt.serial_last_type = SERIAL_NONE;
    m->opt.serial_address = 0x0380;
    m->type = MACH_TELESTRAT;
    serial_card_init(m);
    EXPECT_TRUE(m->serial.fitted);
    EXPECT_EQ(m->serial.base, 0x031C);
    EXPECT_EQ(m->opt.serial_type, SERIAL_LOOPBACK);
    m->type = MACH_ATMOS;
    serial_card_init(m);
    EXPECT_FALSE(m->serial.fitted);
    EXPECT_EQ(m->opt.serial_type, SERIAL_NONE);
    // A loopback chosen in the settings stays.
    m->opt.serial_type = SERIAL_LOOPBACK;
    m->type = MACH_TELESTRAT;
    serial_card_init(m);
    m->type = MACH_ATMOS;
    serial_card_init(m);
    EXPECT_TRUE(m->serial.fitted);
    EXPECT_EQ(m->serial.base, 0x0380);
}

} // namespace
