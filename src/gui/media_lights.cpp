#include "gui/media_lights.h"

#include "capture/avi_capture.h"
#include "core/machine.h"
#include "disk/disk_drive.h"
#include "gui/gui_images.h"
#include "tape/tape_transport.h"

// The status bar reads the drives, the deck and the recorder only through these accessors.
DriveLight drive_light(const Machine* m, int drive)
{
    DriveLight d{};
    if (!m || drive < 0 || drive >= FDC_DRIVES || !m->fdc.disks[drive]) return d;
    d.inserted = 1;
    d.active = drive == m->fdc.cur_drive && m->fdc.op != FDC_IDLE;
    d.modified = disk_modified(m, drive);
    return d;
}
int avi_running(const Machine* m) { return m && avi_capture_running(m); }

// The deck as the transport sees it: the tape's own icon rule decides, read back into lights.
TapeLight tape_light(const Machine* m)
{
    TapeLight t{};
    switch (tape_icon(m)) {
    case TAPE_ICON_RECORD: t.recording = 1; break;
    case TAPE_ICON_EJECTED: break;
    case TAPE_ICON_PLAY: t.inserted = t.motor = 1; break;
    case TAPE_ICON_STOP: t.inserted = t.at_end = 1; break;
    case TAPE_ICON_PAUSE: t.inserted = 1; break;
    }
    return t;
}

int tape_real_speed_load(const Machine* m)
{
    if (!m || !tape_light(m).motor) return 0;
    return !(m->opt.turbotape && m->patches.read_traps_valid);
}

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
