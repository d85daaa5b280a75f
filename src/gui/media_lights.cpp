#include "gui/media_lights.h"

#include "gui/gui_images.h"

// Disks, tapes and the AVI recorder are not part of the machine yet: every drive is empty,
// no tape is in and nothing records.
DriveLight drive_light(const Machine*, int) { return DriveLight{}; }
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
