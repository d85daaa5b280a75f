// The disk interfaces under the monitor: memory dumps over their registers leave INTRQ and DRQ
// as they were, the disk panel shows the WD1793 (or the Pravetz drive) as it stands, and a
// single step clocks the controller as the frame run does.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>

#include "core/emulator.h"
#include "core/memory_map.h"
#include "disk/interfaces.h"
#include "gui/monitor_panels.h"
#include "gui/panels.h"
#include "host/host_session.h"
#include "monitor/disasm.h"
#include "support/disk_writers.h"
#include "support/monitor_machine.h"

namespace {

// A machine with the interface's WD1793 fitted and a 2-track disk in drive 1.
MonitorMachinePtr disk_machine(int drive)
{
    MonitorMachinePtr m = make_monitor_machine(MACH_ATMOS, drive);
    m->fdc_fitted = drive != DRV_PRAVETZ;
    m->cpu.raster_cycles = 1 << 30;   // no raster line within the tests' few steps
    disk_interface_install(m.get());
    disk_interface_reset(m.get(), DISK_POWER_ON);
    mem_map_refresh(m.get());
    auto img = std::make_unique<DiskImage>();
    disk_image_init(img.get());
    const Bytes disk = test_mfm_disk(1, 2, 9, 1);
    std::string error;
    EXPECT_TRUE(disk_load_mfm(img.get(), disk.data(), disk.size(), "test", &error)) << error;
    fdc_insert(&m->fdc, 1, std::move(img));
    return m;
}

void wr(Machine* m, uint16_t a, uint8_t v) { m->cpu.write(&m->cpu, a, v); }
uint8_t rd(Machine* m, uint16_t a) { return m->cpu.read(&m->cpu, a); }
void pass(Machine* m, unsigned cycles)
{
    m->fdc_pending += cycles;
    fdc_sync(m);
}

// Lets the disk turn until the first byte of the transfer waits (at most two revolutions).
void pass_to_first_drq(Machine* m)
{
    for (int c = 0; c < 2 * FDC_REVOLUTION_CYCLES && !(m->fdc.status & FDC_ST_DRQ); ++c) pass(m, 1);
}

struct Iface {
    const char* name;
    int drive;
    uint16_t fdc;       // the WD1793's first register
    uint16_t select;    // the drive select register, and the value picking drive 1
    uint8_t select_value;
};

const Iface IFACES[] = {
    {"microdisc", DRV_MICRODISC, 0x0310, 0x0314, 0x22},
    {"jasmin", DRV_JASMIN, 0x03F4, 0x03FD, 0x00},
    {"bd500", DRV_BD500, 0x0320, 0x031A, 0x40},
};

// What INTRQ and DRQ leave behind in the chip and the interface.
struct Lines {
    uint8_t status, mdisc_intrq, mdisc_drq, bd_intrq, bd_drq, irq;
    int32_t op;
    bool operator==(const Lines&) const = default;
};
Lines lines(const Machine* m)
{
    return {m->fdc.status, m->disk.mdisc.intrq_line, m->disk.mdisc.drq_line, m->disk.bd500.intrq_line,
            m->disk.bd500.drq_line, m->cpu.irq_lines, m->fdc.op};
}

void dump_page_three(Machine* m)
{
    MonitorState ms;
    mon_run(&ms, m, "m $0310");
    mon_run(&ms, m, "m $0318");
    mon_run(&ms, m, "m $0320");
    mon_run(&ms, m, "m $03F0");
    mon_run(&ms, m, "m $03F8");
    for (int a = 0x0300; a <= 0x03FF; ++a) (void)mon_read(m, static_cast<uint16_t>(a));
}

TEST(DiskMonitor, MemoryDumpOverTheRegistersKeepsDrqAndIntrq)
{
    for (const Iface& c : IFACES) {
        SCOPED_TRACE(c.name);
        MonitorMachinePtr m = disk_machine(c.drive);
        wr(m.get(), c.select, c.select_value);
        ASSERT_EQ(m->fdc.cur_drive, 1);
        wr(m.get(), c.fdc + 2, 3);
        wr(m.get(), c.fdc, 0x80);   // read sector 3: its first byte waits with DRQ
        pass_to_first_drq(m.get());
        pass(m.get(), 4);
        ASSERT_TRUE(m->fdc.status & FDC_ST_DRQ);
        const Lines drq = lines(m.get());
        dump_page_three(m.get());
        EXPECT_TRUE(lines(m.get()) == drq) << "DRQ is left pending";
        EXPECT_EQ(mon_read(m.get(), c.fdc) & (FDC_ST_DRQ | FDC_ST_BUSY), FDC_ST_DRQ | FDC_ST_BUSY);
        EXPECT_EQ(mon_read(m.get(), c.fdc + 3), test_pattern(0, 0, 3, 0)) << "the data register";
        (void)rd(m.get(), c.fdc + 3);
        EXPECT_FALSE(m->fdc.status & FDC_ST_DRQ) << "the CPU's read takes the byte";

        // Let the sector run out: lost data, INTRQ at the end.
        pass(m.get(), 300 * FDC_BYTE_CYCLES);
        ASSERT_EQ(m->fdc.op, FDC_IDLE);
        const Lines intrq = lines(m.get());
        dump_page_three(m.get());
        EXPECT_TRUE(lines(m.get()) == intrq) << "INTRQ is left pending";
        if (c.drive == DRV_MICRODISC) {
            EXPECT_EQ(mon_read(m.get(), 0x0314), 0x7F) << "INTRQ still active";
            (void)rd(m.get(), 0x0310);
            EXPECT_EQ(mon_read(m.get(), 0x0314), 0xFF) << "the CPU's status read clears it";
        }
        if (c.drive == DRV_BD500) {
            EXPECT_EQ(mon_read(m.get(), 0x0312) & 0x40, 0x40);
        }
    }
}

// The BD500's reads that switch its ROM or its status flag switch nothing from the monitor.
TEST(DiskMonitor, Bd500SwitchAddressesReadFromTheMonitorSwitchNothing)
{
    MonitorMachinePtr m = disk_machine(DRV_BD500);
    const int romdis = m->romdis, rom_enable = m->disk.rom_enable, flag = m->disk.bd500.status_flag;
    for (uint16_t a : {0x0310, 0x0311, 0x0313, 0x0314, 0x0316, 0x0317}) EXPECT_EQ(mon_read(m.get(), a), 0xFF) << a;
    EXPECT_EQ(m->romdis, romdis);
    EXPECT_EQ(m->disk.rom_enable, rom_enable);
    EXPECT_EQ(m->disk.bd500.status_flag, flag);
}

struct PanelRig {
    HostSession session;
    explicit PanelRig(Machine* m)
    {
        session_init(&session, m);
        for (int slot : {PANEL_CPU, PANEL_MONITOR, PANEL_DISK}) {
            const PanelLayout& l = PANEL_LAYOUTS[slot];
            EXPECT_TRUE(panel_create(&session, slot, l.x, l.y, l.cols, l.rows, l.title));
        }
        session.mon.info_panel = INFO_DISK;
    }
    ~PanelRig()
    {
        for (int slot = 0; slot < PANEL_SLOTS; ++slot) panel_free(&session, slot);
    }
    // Row `row` of the disk panel from column 2, blanks at the end dropped.
    std::string row(int row)
    {
        monitor_panels_refresh(&session);
        const TextPanel* p = panel_get(&session, PANEL_DISK);
        std::string t;
        for (int c = 2; c < p->cols - 1; ++c) t += static_cast<char>(p->chars[row * p->cols + c]);
        while (!t.empty() && t.back() == ' ') t.pop_back();
        return t;
    }
};

TEST(DiskMonitor, PanelShowsTheControllerAsItStands)
{
    MonitorMachinePtr m = disk_machine(DRV_MICRODISC);
    PanelRig r(m.get());
    wr(m.get(), 0x0314, 0x33);   // drive 1, side 1, system ROM kept, IRQ enabled
    wr(m.get(), 0x0314, 0x23);   // side 0
    wr(m.get(), 0x0312, 2);
    wr(m.get(), 0x0310, 0x80);
    pass_to_first_drq(m.get());
    pass(m.get(), 10);
    const Lines before = lines(m.get());
    char data[8];
    std::snprintf(data, sizeof data, "%02X", test_pattern(0, 0, 2, 0));
    EXPECT_EQ(r.row(2), "STATUS=83        ROMDIS=0");
    EXPECT_EQ(r.row(3), "DRIVE=01 SIDE=00 TRACK=00");
    EXPECT_EQ(r.row(4), std::string("SECTR=02 DATA=") + data);
    EXPECT_EQ(r.row(5), "OP=Read sector");
    EXPECT_EQ(r.row(6), "IRQC=000 DRQC=022");
    EXPECT_EQ(r.row(8), "MDSTAT=23 INTRQ=0 DRQ=1");
    EXPECT_EQ(r.row(9), "EPROM=1");
    EXPECT_TRUE(lines(m.get()) == before) << "drawing the panel changes nothing";

    wr(m.get(), 0x0313, 1);
    wr(m.get(), 0x0310, 0xD0);   // the read is still going: only a force interrupt is taken
    wr(m.get(), 0x0310, 0x13);   // seek to track 1 (the data register), 30000 cycles a step
    EXPECT_EQ(r.row(5), "OP=Idle");
    EXPECT_EQ(r.row(6), "IRQC=30000 DRQC=000");
    pass(m.get(), 30000);
    EXPECT_EQ(r.row(3), "DRIVE=01 SIDE=00 TRACK=01");
    EXPECT_EQ(r.row(8), "MDSTAT=23 INTRQ=1 DRQ=0");
}

TEST(DiskMonitor, PanelShowsTheJasminOverlayAndThePravetzDrive)
{
    {
        MonitorMachinePtr m = disk_machine(DRV_JASMIN);
        PanelRig r(m.get());
        wr(m.get(), 0x03FA, 1);
        EXPECT_EQ(r.row(8), "OVRAM=ON");
        EXPECT_EQ(r.row(5), "OP=Idle");
    }
    {
        MonitorMachinePtr m = make_monitor_machine(MACH_PRAVETZ, DRV_PRAVETZ);
        disk_interface_reset(m.get(), DISK_POWER_ON);
        mem_map_refresh(m.get());
        PanelRig r(m.get());
        EXPECT_EQ(r.row(2), "DRIVE=00  EXT=0000");
        EXPECT_EQ(r.row(3), "VOL=FE  SEL=00");
        EXPECT_EQ(r.row(4), "MOTOR=0 WRRDY=80");
        EXPECT_EQ(r.row(5), "OVRAM=OFF");
        wr(m.get(), 0x0319, 0);   // motor on
        wr(m.get(), 0x031B, 0);   // drive 1
        wr(m.get(), 0x031D, 0);   // Q6 on
        wr(m.get(), 0x0382, 0);   // the controller ROM's second half
        EXPECT_EQ(r.row(2), "DRIVE=01  EXT=0100");
        EXPECT_EQ(r.row(3), "VOL=FE  SEL=01");
        EXPECT_EQ(r.row(4), "MOTOR=0 WRRDY=80") << "drive 1's own motor is off";
    }
}

// F10's step clocks the controller with the step's cycles: a restore's INTRQ comes after the
// same number of cycles as in the frame run.
TEST(DiskMonitor, SingleStepClocksTheController)
{
    MonitorMachinePtr m = disk_machine(DRV_MICRODISC);
    const uint8_t loop[] = {0x4C, 0x00, 0x05};   // jmp $0500
    std::memcpy(m->mem + 0x0500, loop, sizeof loop);
    m->cpu.next_pc = 0x0500;
    m->cpu.flag_i = 1;
    wr(m.get(), 0x0314, 0x22);
    wr(m.get(), 0x0310, 0x00);   // restore: INTRQ 20 cycles on
    int cycles = 0;
    while (cycles < FDC_TYPE1_MIN_CYCLES - 3) cycles += emu_step(m.get());
    EXPECT_EQ(m->disk.mdisc.intrq_line, 0x80) << cycles << " cycles: still busy";
    EXPECT_TRUE(fdc_peek(&m->fdc, 0) & FDC_ST_BUSY);
    while (cycles < FDC_TYPE1_MIN_CYCLES) cycles += emu_step(m.get());
    EXPECT_EQ(m->disk.mdisc.intrq_line, 0x00) << cycles << " cycles: done";
    EXPECT_FALSE(fdc_peek(&m->fdc, 0) & FDC_ST_BUSY);
}

} // namespace
