#include "disk/interfaces.h"

#include "core/machine.h"

// Until the controllers are fitted, the interface registers read as an idle bus and ignore
// writes; the ROM-disable and overlay signals keep their reset values.
uint8_t mdisc_read(Machine*, uint16_t addr)
{
    // The WD1793's status: no drive ready, never busy.
    if (addr == 0x0310) return 0x80;
    return 0xFF;
}
void mdisc_write(Machine* m, uint16_t addr, uint8_t value)
{
    if (addr == 0x0314) m->disk.mdisc_ctrl = value;
}
uint8_t jasmin_read(Machine*, uint16_t) { return 0xFF; }
void jasmin_write(Machine*, uint16_t, uint8_t) {}
uint8_t bd500_read(Machine*, uint16_t) { return 0xFF; }
void bd500_write(Machine*, uint16_t, uint8_t) {}
uint8_t pravetz_read(Machine*, uint16_t) { return 0xFF; }
void pravetz_write(Machine*, uint16_t, uint8_t) {}

void disk_interface_reset(Machine* m, int why)
{
    DiskInterfaces& d = m->disk;
    switch (m->drive_type) {
    case DRV_MICRODISC:
        // Every reset brings the EPROM back in view and clears the control register.
        m->romdis = 1;
        d.eprom = 1;
        d.mdisc_ctrl = 0;
        break;
    case DRV_BD500:
        // The hard reset starts the system ROM; set-up and the reset key the interface's ROM.
        if (why == DISK_HARD_RESET) {
            m->romdis = 0;
            break;
        }
        m->romdis = 1;
        d.rom_enable = 1;
        break;
    case DRV_JASMIN:
        // Set-up starts the system ROM without the overlay; the hard reset boots from the
        // interface's ROM; the reset key leaves both signals alone.
        if (why == DISK_POWER_ON) {
            m->romdis = 0;
            d.overlay = 0;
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
        break;
    default:
        if (why != DISK_RESET_KEY) m->romdis = 0;
        break;
    }
}
