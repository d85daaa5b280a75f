#pragma once
// What the status bar's icons show: the state of the four drives, the tape and the AVI
// recorder, read from the machine, and the image each state is drawn with.
//
// The disk drives, the tape and the recorder are read through the three accessors below, so
// that the status bar knows nothing of their records.
struct Machine;

struct DriveLight {
    int inserted;   // a disk image is in the drive
    int active;     // the controller is working on this drive
    int modified;   // the image holds unsaved changes
};

struct TapeLight {
    int recording;  // tape output is being recorded
    int inserted;   // a tape image is open
    int motor;      // the tape motor runs
    int at_end;     // the read position is at the end of the tape
};

DriveLight drive_light(const Machine* m, int drive);
TapeLight tape_light(const Machine* m);
int avi_running(const Machine* m);
// A tape plays into the machine at real speed (the motor runs and turbo tape does not answer
// the ROM's loader), so a load takes minutes: the bar says so beside the tape icon.
int tape_real_speed_load(const Machine* m);

// Image index (1-5) of a drive icon: ejected, idle or active, the latter two +2 when modified.
int drive_icon_image(DriveLight d);
// Image index (6-10) of the tape icon: record, ejected, play, pause (before the end) or stop.
int tape_icon_image(TapeLight t);
