/*
 * Refuses each disk insertion with a status message; ejecting does nothing.
 */
#include "gui/menu_disk_stub.h"

#include "core/host_hooks.h"

int disk_insert(Machine* m, const char*, int)
{
    machine_status(m, "\x14\x15 Disks: not available yet");
    return 0;
}

void disk_eject(Machine*, int) {}
