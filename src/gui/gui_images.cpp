/*
 * Reads the GUI's pictures from 24-bit BMP files into top-down R, G, B bytes and writes
 * screenshots in the same file format. gui_images_describe has to run first, because bmp_load
 * takes the file name from the image and bmp_parse checks the file against its size. Reading and
 * writing share the little-endian helpers and the row stride, and both turn the row order and the
 * colour order around.
 */
#include "gui/gui_images.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "core/host_files.h"
#include "core/host_hooks.h"

namespace {

struct ImageInfo {
    const char* file;
    uint16_t width, height;
};

// The entries stand in the order of GuiImageIndex, which is used as the index; one out of place
// would give a picture another's file and size.
constexpr ImageInfo IMAGE_INFO[GUI_IMAGE_COUNT] = {
    {"images/statusbar.bmp", 640, 16},
    {"images/disk_ejected.bmp", 18, 16},
    {"images/disk_idle.bmp", 18, 16},
    {"images/disk_active.bmp", 18, 16},
    {"images/disk_modified.bmp", 18, 16},
    {"images/disk_modactive.bmp", 18, 16},
    {"images/tape_ejected.bmp", 20, 16},
    {"images/tape_pause.bmp", 20, 16},
    {"images/tape_play.bmp", 20, 16},
    {"images/tape_stop.bmp", 20, 16},
    {"images/tape_record.bmp", 20, 16},
    {"images/avirec.bmp", 16, 16},
    {"images/gfx_oric1kbd.bmp", 640, 240},
    {"images/gfx_atmoskbd.bmp", 640, 240},
    {"images/gfx_pravetzkbd.bmp", 640, 240},
};

// The 14-byte file header and the 40-byte info header.
constexpr size_t BMP_HEADER = 54;
// No GUI image needs more; a bigger file is read only this far.
constexpr size_t BMP_READ_LIMIT = 4u << 20;

uint32_t get16(const uint8_t* p) { return p[0] | (p[1] << 8); }
// Put together byte by byte, so neither the host's byte order nor the alignment of p matters. The
// top byte is widened to unsigned first, since shifting it as an int could reach the sign bit.
uint32_t get32(const uint8_t* p) { return p[0] | (p[1] << 8) | (p[2] << 16) | (static_cast<uint32_t>(p[3]) << 24); }
void put16(uint8_t* p, uint32_t v) { p[0] = v & 0xFF; p[1] = (v >> 8) & 0xFF; }
void put32(uint8_t* p, uint32_t v) { put16(p, v & 0xFFFF); put16(p + 2, v >> 16); }

// BMP rows are padded to a multiple of 4 bytes: a width of 18 gives 54 bytes of pixels and a
// stride of 56.
size_t row_stride(int width) { return (static_cast<size_t>(width) * 3 + 3) & ~static_cast<size_t>(3); }

} // namespace

void gui_images_describe(GuiImage images[GUI_IMAGE_COUNT])
{
    for (int i = 0; i < GUI_IMAGE_COUNT; ++i) {
        images[i].file = IMAGE_INFO[i].file;
        images[i].width = IMAGE_INFO[i].width;
        images[i].height = IMAGE_INFO[i].height;
    }
}

void gui_images_free(GuiImage images[GUI_IMAGE_COUNT])
{
    for (int i = 0; i < GUI_IMAGE_COUNT; ++i) {
        std::free(images[i].pixels);
        // The null lets a second call pass without freeing twice and makes bmp_parse allocate
        // again on a later load.
        images[i].pixels = nullptr;
    }
}

BmpResult bmp_parse(GuiImage* image, const uint8_t* data, size_t len)
{
    // The header fields are read only after this check. Each check comes before the first pixel is
    // stored, so a refused file leaves pixels loaded earlier as they were.
    if (len < BMP_HEADER) return BMP_SHORT;
    const int32_t width = static_cast<int32_t>(get32(data + 18));
    // Read as signed: a top-down BMP has a negative height, which never equals the expected one
    // and is refused as the wrong form.
    const int32_t height = static_cast<int32_t>(get32(data + 22));
    if (data[0] != 'B' || data[1] != 'M' || width != image->width || height != image->height ||
        get16(data + 26) != 1 || get16(data + 28) != 24 || get32(data + 30) != 0)
        return BMP_WRONG_FORM;
    // Writers with larger info headers put the pixels further on; the offset says where.
    size_t offset = get32(data + 10);
    if (offset < BMP_HEADER) offset = BMP_HEADER;
    const size_t stride = row_stride(width);
    // Testing the offset first keeps the subtraction from wrapping, and dividing avoids a product
    // that could overflow. For the 640 x 16 status bar the stride is 1920, so 30720 bytes must
    // follow the offset.
    if (offset > len || (len - offset) / stride < static_cast<size_t>(height)) return BMP_SHORT;
    // A buffer from an earlier load is reused, which relies on the image's size not having changed
    // since.
    if (!image->pixels) {
        image->pixels = static_cast<uint8_t*>(std::malloc(static_cast<size_t>(width) * height * 3));
        if (!image->pixels) return BMP_NO_MEMORY;
    }
    for (int row = 0; row < height; ++row) {
        const uint8_t* src = data + offset + static_cast<size_t>(row) * stride;
        // The first stored row is the bottom one: of 16 rows, row 0 goes to row 15.
        uint8_t* dst = image->pixels + static_cast<size_t>(height - 1 - row) * width * 3;
        for (int x = 0; x < width; ++x, src += 3, dst += 3) {
            // The file holds blue, green, red.
            dst[0] = src[2];
            dst[1] = src[1];
            dst[2] = src[0];
        }
    }
    return BMP_OK;
}

int bmp_load(Machine* m, GuiImage* image)
{
    // Ours, not the user's: found beside the program or where it was installed first.
    FILE* f = std::fopen(data_file(image->file).c_str(), "rb");
    if (!f) {
        show_error(m, "Unable to open '%s'\n", image->file);
        return 0;
    }
    std::vector<uint8_t> data;
    uint8_t chunk[65536];
    size_t n;
    // The limit is tested before each read, so the last chunk may go past it. A read error ends
    // the loop like the end of the file and shows up as a short file if pixels are missing.
    while (data.size() < BMP_READ_LIMIT && (n = std::fread(chunk, 1, sizeof chunk, f)) > 0)
        data.insert(data.end(), chunk, chunk + n);
    std::fclose(f);
    switch (bmp_parse(image, data.data(), data.size())) {
    case BMP_OK: return 1;
    case BMP_SHORT: show_error(m, "Error reading '%s'\n", image->file); return 0;
    case BMP_WRONG_FORM:
        show_error(m, "'%s' needs to be a %dx%d, uncompressed, 24-bit BMP image\n", image->file,
                   image->width, image->height);
        return 0;
    case BMP_NO_MEMORY: show_error(m, "Out of memory\n"); return 0;
    }
    return 0;
}

int bmp_write_rgb(const char* path, const uint32_t* rgb, int w, int h)
{
    // Refused before the sizes are converted to unsigned, where a negative one would become huge.
    if (w <= 0 || h <= 0) return 0;
    const size_t stride = row_stride(w);
    // The zero fill supplies the row padding and the header fields not set below, among them the
    // compression, where 0 means none. An image of 3 x 2 has a stride of 12 and takes 54 + 24 = 78
    // bytes.
    std::vector<uint8_t> out(BMP_HEADER + stride * h, 0);
    uint8_t* p = out.data();
    p[0] = 'B';
    p[1] = 'M';
    put32(p + 2, static_cast<uint32_t>(out.size()));
    put32(p + 10, BMP_HEADER);
    put32(p + 14, 40);
    put32(p + 18, w);
    // A positive height declares the rows bottom-up, which the loop below follows by taking the
    // last source row first.
    put32(p + 22, h);
    put16(p + 26, 1);
    put16(p + 28, 24);
    put32(p + 34, static_cast<uint32_t>(stride * h));
    put32(p + 38, 2835);   // 72 dpi
    put32(p + 42, 2835);
    for (int row = 0; row < h; ++row) {
        const uint32_t* src = rgb + static_cast<size_t>(h - 1 - row) * w;
        uint8_t* dst = p + BMP_HEADER + static_cast<size_t>(row) * stride;
        for (int x = 0; x < w; ++x, dst += 3) {
            // The low byte of 0x00RRGGBB is blue, which the file wants first.
            dst[0] = src[x] & 0xFF;
            dst[1] = (src[x] >> 8) & 0xFF;
            dst[2] = (src[x] >> 16) & 0xFF;
        }
    }
    // A file is replaced whole through a temporary file; a device or pipe is written straight.
    return file_write_output(path, out.data(), out.size(), nullptr);
}
