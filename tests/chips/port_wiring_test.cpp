// The main VIA's wiring: printer on PB4 with the data on port A, keyboard sense on PB3,
// the AY bus on port A with CA2/CB2.
#include <gtest/gtest.h>

#include <unistd.h>

#include <memory>
#include <string>

#include "chips/port_wiring.h"
#include "core/machine.h"
#include "support/run_program.h"

namespace {

struct Fixture {
    std::unique_ptr<Machine> m = std::make_unique<Machine>();
    Via6522* v;
    Fixture()
    {
        options_defaults(&m->opt);
        m->cpu.machine = m.get();
        via_init(&m->via, m.get(), VIA_KIND_MAIN);
        ay_init(&m->ay, m.get());
        ay_wiring_install(m.get());
        v = &m->via;
    }
    ~Fixture()
    {
        if (m->printer_file) fclose(m->printer_file);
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

// Runs the body in a fresh working directory, where "printer_out.txt" is written.
struct InTempDir {
    TempDir dir;
    char old[4096];
    InTempDir()
    {
        if (!getcwd(old, sizeof old)) old[0] = 0;
        if (chdir(dir.path.c_str()) != 0) ADD_FAILURE() << "chdir";
    }
    ~InTempDir()
    {
        if (old[0] && chdir(old) != 0) ADD_FAILURE() << "chdir back";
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
    f.m->ay.key_matrix[4] = 0x20;           // row 4, column 5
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
    InTempDir here;
    Fixture f;
    via_write(f.v, VIA_PCR, 0xDD);             // as the ROM sets it: CA1 active on a rising edge
    via_write(f.v, VIA_DDRB, 0xEF);            // PB4 an input: a strobe prints nothing
    f.print('x');
    EXPECT_EQ(f.m->printer_file, nullptr);
    via_write(f.v, VIA_DDRB, 0xFF);
    const uint8_t bytes[] = {'A', 0x07, 0xA0, 'B', '\r'};
    for (uint8_t b : bytes) {
        via_write(f.v, VIA_IFR, 0x7F);
        f.print(b);
        EXPECT_TRUE(via_read(f.v, VIA_IFR) & 0x02) << "acknowledge (CA1) for byte " << int(b);
        via_clock(f.v, 50);                    // the acknowledge pulse ends
        EXPECT_EQ(f.v->ca1, 0);
    }
    ASSERT_NE(f.m->printer_file, nullptr);
    fflush(f.m->printer_file);
    EXPECT_EQ(read_file("printer_out.txt"), "AB\r");
    // The file stays open until the printer has been idle for 4992000 cycles, then closes.
    via_clock(f.v, 4992000);
    EXPECT_EQ(f.m->printer_file, nullptr);
    f.print('C');
    fflush(f.m->printer_file);
    EXPECT_EQ(read_file("printer_out.txt"), "AB\rC") << "appended, never truncated";
}

TEST(PortWiring, PrinterFilterOffPrintsEveryByte)
{
    InTempDir here;
    Fixture f;
    f.m->opt.printfilter = 0;
    via_write(f.v, VIA_DDRB, 0xFF);
    f.print(0x07);
    f.print(0xA0);
    fflush(f.m->printer_file);
    EXPECT_EQ(read_file("printer_out.txt"), std::string("\x07\xA0", 2));
}

TEST(PortWiring, TelestratBankFollowsPortAOutputs)
{
    Fixture f;
    f.m->type = MACH_TELESTRAT;
    via_init(&f.m->via2, f.m.get(), VIA_KIND_TELESTRAT2);
    f.m->tele_bank = 7;
    via_write(&f.m->via2, VIA_DDRA, 0x03);
    via_write(&f.m->via2, VIA_IORA, 0x00);
    EXPECT_EQ(f.m->tele_bank, 4);                // bit 2 kept, bits 0-1 from port A
}

} // namespace
