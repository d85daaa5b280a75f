#include "disk/interfaces.h"

#include "core/clocked_devices.h"
#include "core/machine.h"
#include "core/memory_map.h"
#include "disk/wd1793.h"

namespace {

Machine* owner(Fdc1793* f) { return static_cast<Machine*>(f->intrq_ctx); }

void irq_on(Machine* m) { m->cpu.irq_lines |= IRQ_DISK; }
void irq_off(Machine* m) { m->cpu.irq_lines &= static_cast<uint8_t>(~IRQ_DISK); }

// The WD1793 is clocked lazily (see fdc_sync): bring it to the current cycle before the CPU
// looks at it, and work its next event out again after the CPU changed it. A read moves no
// event (it only lowers INTRQ or DRQ), and only the status shows the disk's rotation between
// events (the index pulse): the other registers need the chip clocked only when an event is due.
// A read moves none of the frame run's plans: at most it lowers a line (see fdc_sync_poll).
uint8_t chip_read(Machine* m, int reg)
{
    if (reg == 0) fdc_sync(m);
    else fdc_sync_poll(m);
    return fdc_read(&m->fdc, reg);
}

void chip_write(Machine* m, int reg, uint8_t v)
{
    fdc_sync(m);
    fdc_write(&m->fdc, reg, v);
    fdc_touched(m);
}

// The drive and side lines go straight to the chip; the chip's state is brought up to the
// cycle first, since the selected drive decides what it reads.
void select(Machine* m, int drive, int side)
{
    fdc_sync(m);
    m->fdc.cur_drive = static_cast<uint8_t>(drive & 3);
    m->fdc.side = static_cast<uint8_t>(side & 1);
    fdc_touched(m);
}

// A signal that decides what the CPU sees at $C000-$FFFF changed: the page table follows.
void set_signal(Machine* m, int* signal, int value)
{
    if (*signal == value) return;
    *signal = value;
    mem_map_refresh(m);
}

// --- Microdisc: INTRQ interrupts the CPU when bit 0 of the control register enables it -------
void mdisc_set_intrq(Fdc1793* f)
{
    Machine* m = owner(f);
    m->disk.mdisc.intrq_line = 0x00;
    if (m->disk.mdisc_ctrl & 0x01) irq_on(m);
}
void mdisc_clr_intrq(Fdc1793* f)
{
    Machine* m = owner(f);
    m->disk.mdisc.intrq_line = 0x80;
    irq_off(m);
}
void mdisc_set_drq(Fdc1793* f) { owner(f)->disk.mdisc.drq_line = 0x00; }
void mdisc_clr_drq(Fdc1793* f) { owner(f)->disk.mdisc.drq_line = 0x80; }

// --- Jasmin: DRQ interrupts the CPU; INTRQ is not wired ----------------------------------------
void no_line(Fdc1793*) {}
void jasmin_set_drq(Fdc1793* f) { irq_on(owner(f)); }
void jasmin_clr_drq(Fdc1793* f) { irq_off(owner(f)); }

// --- BD500: both lines are only read back; it never interrupts ---------------------------------
void bd500_set_intrq(Fdc1793* f) { owner(f)->disk.bd500.intrq_line = 0x40; }
void bd500_clr_intrq(Fdc1793* f) { owner(f)->disk.bd500.intrq_line = 0x00; }
void bd500_set_drq(Fdc1793* f) { owner(f)->disk.bd500.drq_line = 0x80; }
void bd500_clr_drq(Fdc1793* f) { owner(f)->disk.bd500.drq_line = 0x00; }

// --- Pravetz 8D controller ---------------------------------------------------------------------
PravetzDrive& pdrive(Machine* m) { return m->disk.pravetz[m->fdc.cur_drive & 3]; }

void pravetz_switch(Machine* m, int n)
{
    PravetzDrive& d = pdrive(m);
    if (n < 8) {
        if (!(n & 1)) return;   // a phase switched off moves nothing
        const int phase = n >> 1;
        const int delta = (phase - (d.half_track & 3)) & 3;
        if (delta == 1 && d.half_track < PRAVETZ_MAX_HALF_TRACK) ++d.half_track;
        if (delta == 3 && d.half_track > 0) --d.half_track;
        return;
    }
    switch (n) {
    case 8:
        d.motor = 0;
        pravetz_drive_flush(m, m->fdc.cur_drive);
        break;
    case 9: d.motor = 0x20; break;
    case 10:
    case 11:
        if ((n & 1) != m->fdc.cur_drive) {
            pravetz_drive_flush(m, m->fdc.cur_drive);
            m->fdc.cur_drive = static_cast<uint8_t>(n & 1);
            machine_status_changed(m);
        }
        break;
    case 12: d.q67 &= 0x02; break;
    case 13: d.q67 |= 0x01; break;
    case 14: d.q67 &= 0x01; break;
    default: d.q67 |= 0x02; break;
    }
}

// What the status-bar icons show of the controller: the motor of the selected drive.
void pravetz_activity(Machine* m, int32_t busy_op)
{
    const int32_t op = pdrive(m).motor ? busy_op : FDC_IDLE;
    if (op != m->fdc.op) {
        m->fdc.op = op;
        machine_status_changed(m);
    }
}

uint8_t* pravetz_nibble(PravetzDrive& d)
{
    return &d.nib->tracks[(d.half_track / 2) % PRAVETZ_TRACKS][d.byte_pos % PRAVETZ_TRACK_BYTES];
}

} // namespace

int disk_has_fdc(const Machine* m)
{
    if (m->type == MACH_TELESTRAT) return 1;
    return m->drive_type == DRV_MICRODISC || m->drive_type == DRV_JASMIN || m->drive_type == DRV_BD500;
}

int disk_fdc_interrupts(const Machine* m)
{
    switch (m->type == MACH_TELESTRAT ? DRV_MICRODISC : m->drive_type) {
    case DRV_MICRODISC: return m->disk.mdisc_ctrl & 0x01;
    case DRV_JASMIN: return 1;
    default: return 0;
    }
}

void disk_interface_install(Machine* m)
{
    Fdc1793* f = &m->fdc;
    f->intrq_ctx = f->drq_ctx = m;
    f->set_intrq = f->clr_intrq = f->set_drq = f->clr_drq = nullptr;
    const int drive = m->type == MACH_TELESTRAT ? DRV_MICRODISC : m->drive_type;
    switch (drive) {
    case DRV_MICRODISC:
        f->set_intrq = mdisc_set_intrq;
        f->clr_intrq = mdisc_clr_intrq;
        f->set_drq = mdisc_set_drq;
        f->clr_drq = mdisc_clr_drq;
        break;
    case DRV_JASMIN:
        f->set_intrq = f->clr_intrq = no_line;
        f->set_drq = jasmin_set_drq;
        f->clr_drq = jasmin_clr_drq;
        break;
    case DRV_BD500:
        f->set_intrq = bd500_set_intrq;
        f->clr_intrq = bd500_clr_intrq;
        f->set_drq = bd500_set_drq;
        f->clr_drq = bd500_clr_drq;
        break;
    default: break;
    }
    fdc_touched(m);
}

int disk_peek(const Machine* m, uint16_t addr, uint8_t* value)
{
    const DiskInterfaces& d = m->disk;
    const Fdc1793* f = &m->fdc;
    const int drive = m->type == MACH_TELESTRAT ? DRV_MICRODISC : m->drive_type;
    switch (drive) {
    case DRV_MICRODISC:
        if (addr >= 0x0310 && addr <= 0x0313) *value = fdc_peek(f, addr & 3);
        else if (addr == 0x0314) *value = d.mdisc.intrq_line | 0x7F;
        else if (addr == 0x0318) *value = d.mdisc.drq_line | 0x7F;
        else return 0;
        return 1;
    case DRV_JASMIN:
        if (addr < 0x03F4 || addr > 0x03FF) return 0;
        if (addr <= 0x03F7) *value = fdc_peek(f, addr & 3);
        else if (addr == 0x03F8) *value = f->side ? 1 : 0;
        else if (addr == 0x03FA) *value = static_cast<uint8_t>(d.overlay);
        else if (addr == 0x03FB) *value = d.jasmin.romdis_reg;
        else *value = 0;
        return 1;
    case DRV_BD500:
        if (addr < 0x0310 || addr > 0x0323) return 0;
        if (addr >= 0x0320) *value = fdc_peek(f, addr & 3);
        else if (addr == 0x0312)
            *value = static_cast<uint8_t>(d.bd500.drq_line | d.bd500.intrq_line |
                                          (d.bd500.status_flag == 0 && m->opt.dos70 ? 1 : 0));
        else if (addr == 0x031A) *value = static_cast<uint8_t>(((f->cur_drive & 3) * 2 + (f->side & 1)) << 5);
        else *value = 0xFF;
        return 1;
    case DRV_PRAVETZ:
        if (addr < 0x0310 || addr > 0x031F) return 0;
        *value = 0xFF;
        return 1;
    default: return 0;
    }
}

uint8_t mdisc_read(Machine* m, uint16_t addr)
{
    // The two lines first: a DOS polls them between every two bytes of a transfer.
    if (addr == 0x0318) {
        fdc_sync_poll(m);
        return m->disk.mdisc.drq_line | 0x7F;
    }
    if (addr == 0x0314) {
        fdc_sync_poll(m);
        return m->disk.mdisc.intrq_line | 0x7F;
    }
    if (addr <= 0x0313) return chip_read(m, addr & 3);
    return 0xFF;
}

void mdisc_write(Machine* m, uint16_t addr, uint8_t value)
{
    DiskInterfaces& d = m->disk;
    if (addr <= 0x0313) return chip_write(m, addr & 3, value);
    if (addr == 0x0318) {
        d.mdisc.drq_line = value & 0x80;
        return;
    }
    if (addr != 0x0314) return;
    fdc_sync(m);
    d.mdisc_ctrl = value;
    if ((value & 0x01) && d.mdisc.intrq_line == 0) irq_on(m);
    else irq_off(m);
    select(m, value >> 5 & 3, value >> 4 & 1);
    // The Telestrat's banks replace the system ROM: its Microdisc has no ROM signals.
    if (m->type == MACH_TELESTRAT) return;
    const int romdis = (value & 0x02) == 0;
    const int eprom = (value & 0x80) == 0;
    if (romdis != m->romdis || eprom != d.eprom) {
        m->romdis = romdis;
        d.eprom = eprom;
        mem_map_refresh(m);
    }
}

uint8_t jasmin_read(Machine* m, uint16_t addr)
{
    const DiskInterfaces& d = m->disk;
    if (addr <= 0x03F7) return chip_read(m, addr & 3);
    switch (addr) {
    case 0x03F8: return m->fdc.side ? 1 : 0;
    case 0x03FA: return static_cast<uint8_t>(d.overlay);
    case 0x03FB: return d.jasmin.romdis_reg;
    default: return 0;
    }
}

void jasmin_write(Machine* m, uint16_t addr, uint8_t value)
{
    DiskInterfaces& d = m->disk;
    if (addr <= 0x03F7) return chip_write(m, addr & 3, value);
    switch (addr) {
    case 0x03F8: select(m, m->fdc.cur_drive, value & 1); break;
    case 0x03F9: break;   // the controller's reset line on the board; not emulated
    case 0x03FA: set_signal(m, &d.overlay, value & 1); break;
    case 0x03FB:
        d.jasmin.romdis_reg = value & 1;
        set_signal(m, &m->romdis, value != 0);
        break;
    default: select(m, addr & 3, m->fdc.side); break;
    }
}

uint8_t bd500_read(Machine* m, uint16_t addr)
{
    DiskInterfaces& d = m->disk;
    if (addr >= 0x0320) return chip_read(m, addr & 3);
    switch (addr) {
    case 0x0310: d.bd500.status_flag = 0; break;
    case 0x0311: d.bd500.status_flag = 1; break;
    case 0x0312: {
        fdc_sync_poll(m);
        const int flag = d.bd500.status_flag == 0 && m->opt.dos70;
        return static_cast<uint8_t>(d.bd500.drq_line | d.bd500.intrq_line | (flag ? 1 : 0));
    }
    case 0x0313: set_signal(m, &m->romdis, 0); break;
    case 0x0314: set_signal(m, &m->romdis, 1); break;
    case 0x0316: set_signal(m, &d.rom_enable, 0); break;
    case 0x0317: set_signal(m, &d.rom_enable, m->opt.rom16 ? 0 : 1); break;
    case 0x031A: return static_cast<uint8_t>(((m->fdc.cur_drive & 3) * 2 + (m->fdc.side & 1)) << 5);
    default: break;
    }
    return 0xFF;
}

void bd500_write(Machine* m, uint16_t addr, uint8_t value)
{
    DiskInterfaces& d = m->disk;
    if (addr >= 0x0320) return chip_write(m, addr & 3, value);
    switch (addr) {
    case 0x0313: set_signal(m, &m->romdis, 0); break;
    case 0x0314: set_signal(m, &m->romdis, 1); break;
    case 0x0316: set_signal(m, &d.rom_enable, 0); break;
    case 0x0317: set_signal(m, &d.rom_enable, m->opt.rom16 ? 0 : 1); break;
    case 0x031A: select(m, value >> 6 & 3, value >> 5 & 1); break;
    default: break;
    }
}

uint8_t pravetz_read(Machine* m, uint16_t addr)
{
    if (addr >= 0x0320) return 0xFF;   // the control addresses are write-only
    pravetz_switch(m, addr & 0x0F);
    PravetzDrive& d = pdrive(m);
    pravetz_activity(m, FDC_READ_SECTOR);
    if (addr & 1) return 0;
    if (d.write_ready == 0) d.write_ready = 0x80;
    switch (d.q67) {
    case 0:
        if (!d.nib) return 0xFF;
        if (d.motor) d.byte_pos = static_cast<uint16_t>((d.byte_pos + 1) % PRAVETZ_TRACK_BYTES);
        return *pravetz_nibble(d);
    case 1: return d.motor;
    case 2: return d.write_ready;
    default: return 0;
    }
}

void pravetz_write(Machine* m, uint16_t addr, uint8_t value)
{
    DiskInterfaces& disk = m->disk;
    if (addr >= 0x0380 && addr <= 0x0383) {
        disk.pravetz_ovram = addr & 1;
        disk.pravetz_ext = addr & 2 ? 0x0100 : 0;
        m->romdis = addr & 1;
        mem_map_refresh(m);
        return;
    }
    if (addr < 0x0310 || addr > 0x031F) return;
    pravetz_switch(m, addr & 0x0F);
    PravetzDrive& d = pdrive(m);
    pravetz_activity(m, FDC_WRITE_SECTOR);
    if (!(addr & 1)) return;
    if (d.q67 != 3 || !d.motor || d.write_ready == 0) return;
    d.byte_pos = static_cast<uint16_t>((d.byte_pos + 1) % PRAVETZ_TRACK_BYTES);
    if (d.nib && value >= 0x96) {
        *pravetz_nibble(d) = value;
        if (!d.nib->tracks_written) machine_status_changed(m);
        d.nib->tracks_written = 1;
    }
    d.write_ready = 0;
}

void pravetz_drive_loaded(Machine* m, int drive)
{
    PravetzDrive& d = m->disk.pravetz[drive & 3];
    d.byte_pos = 0;
    d.half_track = 0;
    const DiskImage* img = m->fdc.disks[drive & 3].get();
    if (!img || img->format != DISK_FORMAT_PRAVETZ) {
        d.nib.reset();
        return;
    }
    if (!d.nib) d.nib = std::make_unique<PravetzTracks>();
    d.nib->volume = PRAVETZ_VOLUME;
    pravetz_nibblize(img, d.nib.get());
}

int pravetz_drive_flush(Machine* m, int drive)
{
    PravetzDrive& d = m->disk.pravetz[drive & 3];
    DiskImage* img = m->fdc.disks[drive & 3].get();
    if (!d.nib || !img || img->format != DISK_FORMAT_PRAVETZ) return 1;
    const uint32_t was = img->modified;
    const int ok = pravetz_flush(d.nib.get(), img);
    if (img->modified != was) machine_status_changed(m);
    return ok;
}

void disk_interface_reset(Machine* m, int why)
{
    DiskInterfaces& d = m->disk;
    const int drive = m->type == MACH_TELESTRAT ? DRV_MICRODISC : m->drive_type;
    if (disk_has_fdc(m)) fdc_sync(m);
    switch (drive) {
    case DRV_MICRODISC:
        // Every reset brings the EPROM back in view and clears the control register.
        m->romdis = 1;
        d.eprom = 1;
        d.mdisc_ctrl = 0;
        fdc_reset(&m->fdc);
        d.mdisc.intrq_line = 0;
        d.mdisc.drq_line = 0;
        break;
    case DRV_BD500:
        // The hard reset starts the system ROM; set-up and the reset key the interface's ROM.
        if (why == DISK_HARD_RESET) {
            m->romdis = 0;
            break;
        }
        m->romdis = 1;
        d.rom_enable = 1;
        fdc_reset(&m->fdc);
        d.bd500 = Bd500{};
        break;
    case DRV_JASMIN:
        // Set-up starts the system ROM without the overlay; the hard reset boots from the
        // interface's ROM; the reset key leaves both signals alone.
        if (why == DISK_POWER_ON) {
            m->romdis = 0;
            d.overlay = 0;
            d.jasmin.romdis_reg = 0;
            fdc_reset(&m->fdc);
        } else if (why == DISK_HARD_RESET) {
            m->romdis = 1;
        }
        break;
    case DRV_PRAVETZ:
        // The hard reset keeps the overlay RAM and the controller ROM half.
        m->romdis = 0;
        if (why != DISK_HARD_RESET) {
            d.pravetz_ovram = 0;
            d.pravetz_ext = 0;
        }
        if (why == DISK_POWER_ON) {
            for (PravetzDrive& p : d.pravetz) {
                p.q67 = 0;
                p.motor = 0;
                p.write_ready = 0x80;
            }
            m->fdc.cur_drive = 0;
            m->fdc.op = FDC_IDLE;
        }
        break;
    default:
        if (why != DISK_RESET_KEY) m->romdis = 0;
        break;
    }
    irq_off(m);
    if (disk_has_fdc(m)) fdc_touched(m);
}
