#pragma once
// CH376: a USB-stick and SD-card file-system controller that Oric software drives through two
// I/O addresses: $0341 takes command bytes and reads back an interrupt flag (0x7F after an
// operation that raised the interrupt, else 0); $0340 carries the command's data both ways.
//
// The emulated chip serves a subset of the command set from two host directories standing for
// the media, "sdcard/" (mode 3) and "usbdrive/" (mode 6):
//   0x01 version   0x06 existence check   0x0C file size   0x15 set mode   0x22 status
//   0x27 read data   0x2D write data   0x2F set file name   0x31 mount   0x32 open
//   0x33 next listing entry   0x34 create   0x35 erase   0x36 close   0x39 seek
//   0x3A read request   0x3B next read chunk   0x3C write request   0x3D write chunk
//   0x3E capacity   0x3F query   0x40 make directory
// Status values: 0x14 success, 0x1D data to read, 0x1E data wanted, 0x1F disk error,
// 0x41 directory opened or listing done, 0x42 missing or failed, 0x43 a file of that name,
// 0x51 accepted, 0x5F refused.
//
// Every host path the chip builds stays inside the mounted medium's directory: a name is one
// 8.3 component (no "/" inside, no "." or ".." component, nothing absolute), and what it names
// is resolved through symbolic links and refused with the chip's failure status when it lies
// outside. The chip writes only the file the program opened or created, inside that directory.
//
// Clocking: none; every access acts at once (host file operations are synchronous).
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

constexpr int CH376_NAME_CHARS = 14;       // the longest name command 0x2F keeps
constexpr int CH376_DIR_PATH_MAX = 259;    // the longest directory path inside the medium
constexpr int CH376_ENTRY_BYTES = 32;

enum Ch376Status : uint8_t {
    CH376_SUCCESS = 0x14,
    CH376_DATA_READY = 0x1D,
    CH376_DATA_WANTED = 0x1E,
    CH376_DISK_ERROR = 0x1F,
    CH376_DIR_OPENED = 0x41,
    CH376_MISSING = 0x42,
    CH376_NAME_IS_FILE = 0x43,
    CH376_ACCEPTED = 0x51,
    CH376_REFUSED = 0x5F,
};

struct Ch376ListEntry {
    char name83[11];
    uint8_t attr;
    uint32_t size;
};

struct Ch376 {
    // --- The chip's registers ---
    uint8_t cmd;
    uint8_t int_status;
    uint8_t port_flag;
    uint8_t usb_mode;          // 3 SD card, 6 USB, 0 none
    uint8_t buf[256];
    uint8_t buf_count;
    uint8_t buf_index;         // 255: nothing read yet
    uint16_t remaining;
    uint8_t arg[4];            // the argument bytes of 0x39, 0x3A and 0x3C as they come
    int is_dir;

    // --- The host side: rebuilt, never saved ---
    std::string sd_path, usb_path;
    bool mounted;
    std::filesystem::path root;   // canonical directory of the mounted medium
    std::filesystem::path cwd;    // canonical, root or inside it
    std::fstream file;
    bool file_open;
    std::filesystem::path file_path;
    uint64_t file_pos;
    bool listing_open;
    std::vector<Ch376ListEntry> listing;
    size_t listing_next;
    char pattern[11];
};

// A chip with everything empty and the media directories "sdcard/" and "usbdrive/".
void ch376_create(Ch376* ch);
// Closes the listing and the open file and forgets the medium.
void ch376_close_all(Ch376* ch);
void ch376_write_command(Ch376* ch, uint8_t c);
void ch376_write_data(Ch376* ch, uint8_t d);
uint8_t ch376_read_command(const Ch376* ch);
uint8_t ch376_read_data(Ch376* ch);
// The 8.3 form (11 characters, space padded, upper case) of a host name; false when the name
// has a longer part, a second dot or is empty.
bool ch376_name_83(const std::string& host_name, char out[11]);
