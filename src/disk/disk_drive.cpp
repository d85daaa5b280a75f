#include "disk/disk_drive.h"

#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "core/clocked_devices.h"
#include "core/host_files.h"
#include "core/machine.h"
#include "core/rom_patches.h"
#include "replay/replay.h"
#include "disk/interfaces.h"

namespace {

// The disk icon's two glyphs, which begin every disk message of the status bar.
constexpr char GLYPHS[] = "\x14\x15";

// The status message holds at most STATUS_TEXT - 1 characters; longer texts are cut.
void status_text(Machine* m, std::string text)
{
    if (text.size() > size_t(STATUS_TEXT - 1)) text.resize(STATUS_TEXT - 1);
    machine_status(m, text.c_str());
}

void disk_status(Machine* m, const std::string& text) { status_text(m, GLYPHS + text); }

// A disk line with its long form, for a host that prints the whole path.
void disk_status_whole(Machine* m, const std::string& text, const std::string& whole)
{
    std::string shown = GLYPHS + text;
    if (shown.size() > size_t(STATUS_TEXT - 1)) shown.resize(STATUS_TEXT - 1);
    machine_status_whole(m, shown.c_str(), whole);
}

int pravetz(const Machine* m) { return m->drive_type == DRV_PRAVETZ; }

DiskImage* slot(Machine* m, int drive) { return m->fdc.disks[drive & 3].get(); }

// The directory of the save requester for the machine's kind of disk.
const char* disk_dir(const Machine* m)
{
    if (m->type == MACH_TELESTRAT) return m->opt.telediskpath;
    if (pravetz(m)) return m->opt.pravdiskpath;
    return m->opt.diskpath;
}

// Where a disk is saved when no name is chosen: its own file, unless it came in a format it
// is not saved in (a converted disk goes beside its original as NAME.mfm.dsk).
std::string own_path(const DiskImage* img)
{
    if (img->format == DISK_FORMAT_EDSK || img->format == DISK_FORMAT_ORIC) return disk_converted_name(img->path);
    return img->path;
}

// Empties the slot and everything that described it.
void drop(Machine* m, int drive)
{
    fdc_sync(m);
    fdc_eject(&m->fdc, drive);
    fdc_touched(m);
    m->disk.pravetz[drive].nib.reset();
    m->disk.pravetz[drive].byte_pos = 0;
    m->disk.pravetz[drive].half_track = 0;
    m->disk_label[drive][0] = 0;
    machine_status_changed(m);
}

void set_label(Machine* m, int drive, const char* path)
{
    char* label = m->disk_label[drive];
    const size_t n = std::strlen(path);
    if (n <= 31) std::snprintf(label, 32, "%s", path);
    else std::snprintf(label, 32, "\x16%s", path + n - 30);
}

// The file the user chooses for a save, or "" when the requester is cancelled or missing.
std::string choose_file(Machine* m, int drive)
{
    std::string chosen;
    if (!m->host.request_file || !m->host.request_file(m, HOST_REQUEST_DISK_SAVE | (drive & 3), disk_dir(m), &chosen))
        return std::string();
    return chosen;
}

// Saves a disk before it goes out. 1 when it may go (saved, or the user said not to save).
int save_before_eject(Machine* m, int drive)
{
    DiskImage* img = slot(m, drive);
    if (host_unattended(m)) {
        // Nobody to ask: the autosave setting decides, and a disk left unsaved is named.
        if (m->opt.diskautosave) return disk_save_own(m, drive);
        show_notice(m, "The disk in drive %d (%s) is modified; the changes were not saved.", drive, img->path);
        machine_fault(m, HOST_FAULT_CHANGES_LOST);
        return 1;
    }
    if (!ask_yes_no(m, "The disk in drive %d is modified.\nWould you like to save the changes?", img->drive))
        return 1;
    std::string path = own_path(img);
    if (m->host.request_file) {
        path = choose_file(m, drive);
        if (path.empty()) return 1;   // the user cancelled the save
    }
    return disk_save(m, path.c_str(), drive);
}

} // namespace

int disk_modified(const Machine* m, int drive)
{
    const DiskImage* img = m->fdc.disks[drive & 3].get();
    if (!img) return 0;
    const PravetzTracks* nib = m->disk.pravetz[drive & 3].nib.get();
    return img->modified || (nib && nib->tracks_written);
}

void disk_show_label(Machine* m, int drive)
{
    const std::string what = "Disk " + std::to_string(drive & 3) + ": ";
    const DiskImage* img = slot(m, drive);
    if (!m->disk_label[drive & 3][0] || !img) return disk_status_whole(m, "\x13", what + "no disk");
    char msg[64];
    std::snprintf(msg, sizeof msg, "%d %-16s", drive, m->disk_label[drive & 3]);
    disk_status_whole(m, msg, what + img->path);
}

int disk_insert(Machine* m, const char* path, int drive)
{
    if (!path || !path[0]) return 0;
    if (replay_blocks_host(m)) {
        machine_status(m, "A replay plays: the media stay as recorded");
        return 0;
    }
    if (drive < 0 || drive > 3 || (pravetz(m) && drive >= PRAVETZ_DRIVES)) {
        show_notice(m, "'%s': drive %d does not exist on this disk interface", path, drive);
        disk_status(m, "Invalid drive number");
        return 0;
    }
    // The file is read and checked before anything else happens: bad input changes nothing.
    std::vector<uint8_t> bytes;
    std::string error;
    int fault = FILE_FAULT_NONE;
    if (!file_read(path, DISK_FILE_LIMIT, &bytes, &error, &fault)) {
        show_notice(m, "%s", error.c_str());
        disk_status(m, fault == FILE_FAULT_READ ? "Read error" : "Invalid disk image");
        return 0;
    }
    auto img = std::unique_ptr<DiskImage>(new (std::nothrow) DiskImage());
    if (!img) {
        disk_status(m, "Out of memory");
        return 0;
    }
    disk_image_init(img.get());
    if (!disk_load_bytes(img.get(), bytes.data(), bytes.size(), pravetz(m), path, &error)) {
        show_notice(m, "%s", error.c_str());
        disk_status(m, pravetz(m) ? "Invalid pravetz disk image" : "Invalid disk image");
        return 0;
    }
    // The geometry word is carried, not interpreted: a value no writer uses is worth a word,
    // since the file may then not be laid out as it is read.
    if (img->format == DISK_FORMAT_MFM && img->geometry > 2)
        show_notice(m, "'%s': the header's geometry word is %u ($%08X), where 1 or 2 is expected; the tracks are read "
                       "side after side", path, img->geometry, img->geometry);
    std::snprintf(img->path, sizeof img->path, "%s", path);
    if (slot(m, drive) && !disk_eject(m, drive)) return 0;   // its save failed: it stays in
    fdc_sync(m);
    fdc_insert(&m->fdc, drive, std::move(img));
    fdc_touched(m);
    pravetz_drive_loaded(m, drive);
    set_label(m, drive, path);
    disk_show_label(m, drive);
    machine_status_changed(m);
    if (m->replay) {
        const DiskImage* in = slot(m, drive);
        replay_note_media(m, EV_DISK_IN, drive, path, rom_crc32(in->data.get(), in->data_len), in->data_len);
    }
    return 1;
}

int disk_eject(Machine* m, int drive)
{
    if (drive < 0 || drive > 3 || !slot(m, drive)) return 1;
    if (replay_blocks_host(m)) {
        machine_status(m, "A replay plays: the media stay as recorded");
        return 0;
    }
    const uint8_t which = static_cast<uint8_t>(drive);
    replay_note(m, EV_DISK_OUT, &which, 1);
    if (pravetz(m) && !pravetz_drive_flush(m, drive))
        show_notice(m, "The changes to the disk in drive %d could not be read back from its tracks.", drive);
    if (slot(m, drive)->modified && !save_before_eject(m, drive)) return 0;
    drop(m, drive);
    return 1;
}

void disk_eject_all(Machine* m)
{
    for (int d = 0; d < FDC_DRIVES; ++d) {
        if (!disk_eject(m, d)) {
            show_notice(m, "The disk in drive %d (%s) could not be saved; its changes are lost.", d,
                        slot(m, d)->path);
            machine_fault(m, HOST_FAULT_CHANGES_LOST);
            drop(m, d);
        }
    }
}

int disk_save(Machine* m, const char* path, int drive)
{
    DiskImage* img = slot(m, drive);
    if (!img || !path || !path[0]) return 0;
    if (pravetz(m)) pravetz_drive_flush(m, drive);
    const int32_t format = img->format;
    const int converted = (format == DISK_FORMAT_EDSK || format == DISK_FORMAT_ORIC);
    std::string error;
    if (!disk_save_file(img, path, &error)) {
        // The disk keeps its changes; the next write or F7 tries again.
        show_notice(m, "%s\nThe disk in drive %d keeps its changes.", error.c_str(), drive);
        machine_fault(m, HOST_FAULT_SAVE_FAILED);
        disk_status_whole(m, "Save failed", "Disk " + std::to_string(drive) + ": not saved to " + path);
        machine_status_changed(m);
        return 0;
    }
    // What was written is MFM_DISK bytes: from now on the disk is that file.
    if (converted) img->format = DISK_FORMAT_MFM;
    set_label(m, drive, img->path);
    const char* base = std::strrchr(path, '/');
    disk_status_whole(m, "Saved " + std::to_string(drive) + " " + (base ? base + 1 : path),
                      "Disk " + std::to_string(drive) + ": saved to " + path);
    machine_status_changed(m);
    return 1;
}

int disk_save_own(Machine* m, int drive)
{
    const DiskImage* img = slot(m, drive);
    if (!img) return 0;
    return disk_save(m, own_path(img).c_str(), drive);
}

void disk_save_modified(Machine* m, int choose)
{
    if (m->drive_type == DRV_NONE && m->type != MACH_TELESTRAT) return;
    for (int d = 0; d < FDC_DRIVES; ++d) {
        if (!disk_modified(m, d)) continue;
        if (!choose) {
            disk_save_own(m, d);
            continue;
        }
        const std::string path = choose_file(m, d);
        if (!path.empty()) disk_save(m, path.c_str(), d);
    }
}

void disk_autosave_tick(Machine* m)
{
    if (!m->opt.diskautosave) return;
    for (int d = 0; d < FDC_DRIVES; ++d) {
        DiskImage* img = slot(m, d);
        if (!img || !img->modified) continue;
        // A failed save is not tried again every frame: the count stays past the mark until
        // the next byte written starts it again.
        if (img->autosave_count > DISK_AUTOSAVE_FRAMES) continue;
        if (++img->autosave_count == DISK_AUTOSAVE_FRAMES && !disk_save_own(m, d)) img->autosave_count = DISK_AUTOSAVE_FRAMES + 1;
    }
}
