#pragma once
// The drives' insert and eject as the menus call them. Until the drives themselves are built
// (disk/disk_drive.h), menu_disk_stub.cpp stands in for them: each says on the status line that
// disks are not available yet. Replacing this header's include by the drives' own and deleting
// the two stub files is all the menus need then.
struct Machine;

// Loads the image file into drive 0-3 (ejecting what was there); 1 when the disk is in.
int disk_insert(Machine* m, const char* path, int drive);
// Takes the disk out of a drive, asking first whether a modified disk is to be saved.
void disk_eject(Machine* m, int drive);
