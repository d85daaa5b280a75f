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

void mdisc_reset(Machine* m, int eprom)
{
    m->disk.eprom = eprom;
    m->disk.mdisc_ctrl = 0;
}

void bd500_reset(Machine* m, int rom_enable) { m->disk.rom_enable = rom_enable; }

void jasmin_reset(Machine* m) { m->disk.overlay = 0; }
