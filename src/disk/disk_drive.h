#pragma once
// The four drive slots as the user sees them: inserting a disk image file, saving a modified
// disk, ejecting it (with the question first), the per-frame autosave and the drive labels.
//
// Status messages begin with the two GUI-font glyph bytes 0x14 0x15 (the disk icon). A disk
// that came in as an extended DSK or ORICDISK file is kept as raw tracks; saving it back to
// its own name writes MFM_DISK bytes to NAME.mfm.dsk beside it, never over the original. A
// save that fails leaves the disk modified in its drive and says so: a change is never
// thrown away without a word.
struct Machine;

// Loads a file into drive 0-3 (0-1 for the Pravetz 8D controller, which takes 143360-byte
// sector images; every other interface takes MFM_DISK, extended DSK and ORICDISK files).
// The file is read and checked first: bad input leaves the drive as it was, with a message
// naming the file. Then the old disk is ejected (disk_eject, which may ask to save it).
int disk_insert(Machine* m, const char* path, int drive);
// Takes the disk out of a drive. A modified disk is offered for saving first ("diskautosave"
// saves it without a question when nobody is there to answer). Returns 1 when the drive is
// empty afterwards, 0 when the disk stayed in because the save that was asked for failed.
int disk_eject(Machine* m, int drive);
// Ejects all four drives for good (machine teardown): a disk whose save failed is dropped
// after a message that says its changes were lost.
void disk_eject_all(Machine* m);
// Writes the drive's disk to `path`; 1/0 (on failure "Save failed" and the disk stays
// modified).
int disk_save(Machine* m, const char* path, int drive);
// Saves the disk to where it belongs: its own file, or NAME.mfm.dsk for a converted disk.
int disk_save_own(Machine* m, int drive);
// The F7 hotkey: every modified disk saved to its own file, or with Shift held to a file the
// user chooses.
void disk_save_modified(Machine* m, int choose);
// Puts the drive's label into the status message.
void disk_show_label(Machine* m, int drive);
// Once after every emulated frame: with "diskautosave" on, a disk is saved 20 frames after
// the last byte written to it.
void disk_autosave_tick(Machine* m);
// 1 when the drive holds a disk with unsaved changes (for a Pravetz drive, nibbles not yet
// folded back count too).
int disk_modified(const Machine* m, int drive);

constexpr unsigned DISK_AUTOSAVE_FRAMES = 20;
