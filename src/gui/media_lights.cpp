#include "gui/media_lights.h"

#include "gui/gui_images.h"

#include "core/machine.h"
#include "disk/disk_drive.h"

// Tapes and the AVI recorder are not part of the machine yet: no tape is in and nothing
// records.
DriveLight drive_light(const Machine* m, int drive)
{
    DriveLight d{};
    if (!m || drive < 0 || drive >= FDC_DRIVES || !m->fdc.disks[drive]) return d;
    d.inserted = 1;
    d.active = drive == m->fdc.cur_drive && m->fdc.op != FDC_IDLE;
    d.modified = disk_modified(m, drive);
    return d;
}
TapeLight tape_light(const Machine*) { return TapeLight{}; }
int avi_running(const Machine*) { return 0; }

int drive_icon_image(DriveLight d)
{
    if (!d.inserted) return IMG_DISK_EJECTED;
    return (d.active ? IMG_DISK_ACTIVE : IMG_DISK_IDLE) + (d.modified ? 2 : 0);
}

int tape_icon_image(TapeLight t)
{
    if (t.recording) return IMG_TAPE_RECORD;
    if (!t.inserted) return IMG_TAPE_EJECTED;
    if (t.motor) return IMG_TAPE_PLAY;
    return t.at_end ? IMG_TAPE_STOP : IMG_TAPE_PAUSE;
}
