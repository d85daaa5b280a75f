// The main VIA's wiring: printer on PB4 with the data on port A, keyboard sense on PB3,
// the AY bus on port A with CA2/CB2, the IRQ outputs of both VIAs.
#include <gtest/gtest.h>


#include <memory>
#include <string>

#include "chips/port_wiring.h"
#include "core/machine.h"
#include "core/machine_setup.h"
#include "support/run_program.h"
#include "support/test_host.h"

namespace {

struct Fixture {
    std::unique_ptr<Machine> m = std::make_unique<Machine>();
    TestHost host;
    Via6522* v;
    Fixture()
    {
        options_defaults(&m->opt);
        host.install(m.get());
        m->cpu.machine = m.get();
        via_init_main(m.get());
        ay_init(&m->ay, m.get());
        ay_wiring_install(m.get());
        v = &m->via;
    }
    // The ROM's way to a register: latch the number, then write the value, through the PCR.
    void ay_write(int reg, uint8_t value)
    {
        via_write(v, VIA_DDRA, 0xFF);
        via_write(v, VIA_IORA2, static_cast<uint8_t>(reg));
        via_write(v, VIA_PCR, 0xFF);
        via_write(v, VIA_PCR, 0xDD);
        via_write(v, VIA_IORA2, value);
        via_write(v, VIA_PCR, 0xFD);
        via_write(v, VIA_PCR, 0xDD);
    }
    void print(uint8_t byte)
    {
        via_write(v, VIA_IORA, byte);
        via_write(v, VIA_IORB, 0x10);
        via_write(v, VIA_IORB, 0x00);
    }
};

TEST(PortWiring, AyRegistersThroughTheViaBus)
{
    Fixture f;
    f.ay_write(7, 0x7F);
    f.ay_write(14, 0xFE);
    EXPECT_EQ(f.m->ay.regs[7], 0x7F);
    EXPECT_EQ(f.m->ay.regs[14], 0xFE);
}

TEST(PortWiring, KeyboardSenseFollowsRowColumnAndRegister7)
{
    Fixture f;
    via_write(f.v, VIA_DDRB, 0xF7);
    f.m->kbd.key_matrix[4] = 0x20;           // row 4, column 5
    struct Case { uint8_t r7, r14; uint8_t row; int sense; };
    const Case cases[] = {
        {0x40, 0xDF, 4, 1},   // column 5 selected
        {0x40, 0xFE, 4, 0},   // another column
        {0x40, 0x00, 3, 0},   // another row
        {0x00, 0x00, 4, 0},   // AY port A an input: no sense
    };
    for (const Case& c : cases) {
        f.ay_write(7, c.r7);
        f.ay_write(14, c.r14);
        via_write(f.v, VIA_IORB, c.row);
        ay_tick(&f.m->ay, 10);              // past the rescan delay
        EXPECT_EQ((via_read(f.v, VIA_IORB) >> 3) & 1, c.sense) << int(c.r7) << " " << int(c.r14) << " " << int(c.row);
    }
}

TEST(PortWiring, PrinterStrobeFilterAndAcknowledge)
{
    Fixture f;
    via_write(f.v, VIA_PCR, 0xDD);             // as the ROM sets it: CA1 active on a rising edge
    via_write(f.v, VIA_DDRB, 0xEF);            // PB4 an input: a strobe prints nothing
    f.print('x');
    EXPECT_EQ(f.host.printer, "");
    EXPECT_EQ(f.m->printer_job, 0);
    via_write(f.v, VIA_DDRB, 0xFF);
    const uint8_t bytes[] = {'A', 0x07, 0xA0, 'B', '\r'};
    for (uint8_t b : bytes) {
        via_write(f.v, VIA_IFR, 0x7F);
        f.print(b);
        EXPECT_TRUE(via_read(f.v, VIA_IFR) & 0x02) << "acknowledge (CA1) for byte " << int(b);
        via_clock(f.v, 50);                    // the acknowledge pulse ends
        EXPECT_EQ(f.v->ca1, 0);
    }
    EXPECT_EQ(f.host.printer, "AB\r");
    EXPECT_EQ(f.host.statuses, std::vector<std::string>{"Printing to 'printer_out.txt'"}) << "once per job";
    // The job stays open until the printer has been idle for 4992000 cycles, then ends.
    via_clock(f.v, 4991000);
    EXPECT_EQ(f.host.printer_closes, 0);
    via_clock(f.v, 1000);
    EXPECT_EQ(f.host.printer_closes, 1);
    EXPECT_EQ(f.m->printer_job, 0);
    f.print('C');
    EXPECT_EQ(f.host.printer, "AB\rC");
    EXPECT_EQ(f.host.statuses.size(), 2u) << "a new job says where it prints again";
}

TEST(PortWiring, PrinterFilterOffPrintsEveryByte)
{
    Fixture f;
    f.m->opt.printfilter = 0;
    via_write(f.v, VIA_DDRB, 0xFF);
    f.print(0x07);
    f.print(0xA0);
    EXPECT_EQ(f.host.printer, std::string("\x07\xA0", 2));
}

TEST(PortWiring, PrinterSinkRefusingGetsNoAcknowledge)
{
    Fixture f;
    f.host.printer_fails = 1;
    via_write(f.v, VIA_PCR, 0xDD);
    via_write(f.v, VIA_DDRB, 0xFF);
    f.print('A');
    EXPECT_EQ(f.host.status(), "Printing failed :-(");
    EXPECT_FALSE(via_read(f.v, VIA_IFR) & 0x02);
    EXPECT_EQ(f.m->printer_job, 0);
    f.host.printer_fails = 0;
    f.print('B');
    EXPECT_EQ(f.host.printer, "B");
    EXPECT_EQ(f.host.status(), "Printing to 'printer_out.txt'");
}

TEST(PortWiring, MachineTeardownEndsThePrintJob)
{
    Fixture f;
    via_write(f.v, VIA_DDRB, 0xFF);
    machine_shutdown(f.m.get());
    EXPECT_EQ(f.host.printer_closes, 0) << "no job, nothing to end";
    f.print('A');
    machine_shutdown(f.m.get());
    EXPECT_EQ(f.host.printer_closes, 1);
    EXPECT_EQ(f.m->printer_job, 0);
}

// A key pressed or released while its row is selected changes PB3 at once: the ROM's scan
// reads PB3 right after selecting a column, with no AY register write to start a rescan.
TEST(PortWiring, KeyInTheSelectedRowChangesTheSenseLineAtOnce)
{
    Fixture f;
    via_write(f.v, VIA_DDRB, 0xF7);
    f.ay_write(7, 0x40);
    f.ay_write(14, 0xDF);                      // column 5
    via_write(f.v, VIA_IORB, 4);               // row 4
    ay_tick(&f.m->ay, 10);
    auto pb3 = [&] { return (via_read(f.v, VIA_IORB) >> 3) & 1; };
    ASSERT_EQ(pb3(), 0);
    const SDL_Keycode row4_col5 = LAYOUT_TABLE[KBD_QWERTY][4 * 8 + 5];
    const SDL_Keycode row6_col5 = LAYOUT_TABLE[KBD_QWERTY][6 * 8 + 5];
    ASSERT_NE(row4_col5, 0);
    ASSERT_NE(row6_col5, 0);
    struct Step { SDL_Keycode key; int down; int sense; };
    const Step steps[] = {
        {row6_col5, 1, 0},   // another row: nothing
        {row4_col5, 1, 1},   // the selected row and column
        {row6_col5, 0, 1},
        {row4_col5, 0, 0},
    };
    // Between the steps the ROM scans every key and time passes: each change is seen, and the
    // next goes into the matrix as it comes.
    auto scan_all = [&] {
        f.m->ula.raster_line += static_cast<int>(KBD_SCAN_HOLD_LINES);
        f.ay_write(14, 0x00);
        for (int row = 0; row < 8; ++row) {
            via_write(f.v, VIA_IORB, static_cast<uint8_t>(row));
            via_read(f.v, VIA_IORB);
        }
        f.m->ula.raster_line += static_cast<int>(KBD_SCAN_HOLD_LINES + KBD_PASS_GAP_LINES);
        f.ay_write(14, 0xDF);
        via_write(f.v, VIA_IORB, 4);
    };
    for (const Step& s : steps) {
        scan_all();
        ASSERT_EQ(kbd_set_key(f.m.get(), s.key, s.down), 1);
        EXPECT_EQ(pb3(), s.sense) << "key " << s.key << " down " << s.down;
    }
    // Pressed and released before any read: the read sees the key, and a read after the hold
    // no longer does.
    scan_all();
    ASSERT_EQ(kbd_set_key(f.m.get(), row4_col5, 1), 1);
    ASSERT_EQ(kbd_set_key(f.m.get(), row4_col5, 0), 1);
    EXPECT_EQ(pb3(), 1);
    EXPECT_EQ(pb3(), 1);
    f.m->ula.raster_line += static_cast<int>(KBD_SCAN_HOLD_LINES);
    EXPECT_EQ(pb3(), 0);
}

// Each VIA's IRQ output is the bit the wiring gave it in the CPU's request lines.
TEST(PortWiring, ViaInterruptsReachTheirOwnRequestBit)
{
    Fixture f;
    via_init_second(f.m.get());
    struct Case { Via6522* via; uint8_t bit; };
    const Case cases[] = {{&f.m->via, 0x01}, {&f.m->via2, 0x04}};
    for (const Case& c : cases) {
        f.m->cpu.irq_lines = 0x0A;             // the disk controller and the serial card
        via_write(c.via, VIA_IER, 0xC0);       // timer 1 enabled
        via_write(c.via, VIA_T1C_L, 2);
        via_write(c.via, VIA_T1C_H, 0);
        via_clock(c.via, 10);
        EXPECT_EQ(f.m->cpu.irq_lines, 0x0A | c.bit);
        via_read(c.via, VIA_T1C_L);            // acknowledges timer 1
        EXPECT_EQ(f.m->cpu.irq_lines, 0x0A);
        via_write(c.via, VIA_IER, 0x40);
    }
}

TEST(PortWiring, TelestratBankFollowsPortAOutputs)
{
    Fixture f;
    f.m->type = MACH_TELESTRAT;
    via_init_second(f.m.get());
    f.m->tele_bank = 7;
    via_write(&f.m->via2, VIA_DDRA, 0x03);
    via_write(&f.m->via2, VIA_IORA, 0x00);
    EXPECT_EQ(f.m->tele_bank, 4);                // bit 2 kept, bits 0-1 from port A
}

} // namespace
