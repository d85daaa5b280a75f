#pragma once
// The GUI images: the status bar, its drive, tape and recording icons and the three on-screen
// keyboard pictures, read from uncompressed 24-bit BMP files in "images/" of exactly the sizes
// below, and the BMP writer of the screenshots.
//
// A loaded image keeps its pixels as R, G, B bytes, top row first (allocated at the first load,
// freed by `gui_images_free`). The renderers convert them into their own pixel formats.
#include <cstddef>
#include <cstdint>

struct Machine;

enum GuiImageIndex : int {
    IMG_STATUSBAR = 0,
    IMG_DISK_EJECTED = 1,
    IMG_DISK_IDLE = 2,
    IMG_DISK_ACTIVE = 3,
    IMG_DISK_MODIFIED = 4,
    IMG_DISK_MODACTIVE = 5,
    IMG_TAPE_EJECTED = 6,
    IMG_TAPE_PAUSE = 7,
    IMG_TAPE_PLAY = 8,
    IMG_TAPE_STOP = 9,
    IMG_TAPE_RECORD = 10,
    IMG_AVIREC = 11,
    IMG_ORIC1_KBD = 12,
    IMG_ATMOS_KBD = 13,
    IMG_PRAVETZ_KBD = 14,
    GUI_IMAGE_COUNT = 15,
};

struct GuiImage {
    const char* file;
    uint16_t width;
    uint16_t height;
    uint8_t* pixels;   // width * height * 3 bytes R, G, B, top row first; null until loaded
};

// Sets the file names and sizes of the fifteen images (pixels left as they are).
void gui_images_describe(GuiImage images[GUI_IMAGE_COUNT]);
// Frees the pixels of the fifteen images.
void gui_images_free(GuiImage images[GUI_IMAGE_COUNT]);

// Reads image->file and checks it; errors are shown with show_error. Returns 1/0.
int bmp_load(Machine* m, GuiImage* image);

enum BmpResult : int { BMP_OK = 0, BMP_SHORT = 1, BMP_WRONG_FORM = 2, BMP_NO_MEMORY = 3 };
// Checks the bytes of a BMP file against image's size and stores its pixels. The pixel rows
// start at the header's pixel-data offset; the first row stored in the file is the bottom row.
BmpResult bmp_parse(GuiImage* image, const uint8_t* data, size_t len);

// Writes a 24-bit uncompressed BMP of w x h pixels 0x00RRGGBB (top row first). Returns 1/0.
int bmp_write_rgb(const char* path, const uint32_t* rgb, int w, int h);
