/*
 * Decodes BMP and PNG files into one common pixel array, so pictures from either format can be
 * compared directly. The BMP reader parses the header and rows itself from the whole file in
 * memory, while PNG decoding is left to libpng. Both write to the Picture after their last check,
 * so a false return leaves it as it was.
 */
#include "support/images.h"

#include <png.h>

#include <cstdio>

#include "support/run_program.h"

namespace {

uint32_t le32(const std::string& b, size_t at)
{
    return static_cast<uint8_t>(b[at]) | static_cast<uint8_t>(b[at + 1]) << 8 | static_cast<uint8_t>(b[at + 2]) << 16 |
           static_cast<uint32_t>(static_cast<uint8_t>(b[at + 3])) << 24;
}

} // namespace

bool read_bmp(const std::string& path, Picture* out)
{
    const std::string b = read_file(path);
    if (b.size() < 54 || b[0] != 'B' || b[1] != 'M') return false;
    const uint32_t offset = le32(b, 10);
    const int w = static_cast<int>(le32(b, 18));
    const int h = static_cast<int>(le32(b, 22));
    const int bpp = static_cast<uint8_t>(b[28]) | static_cast<uint8_t>(b[29]) << 8;
    // A negative height, which marks a BMP stored top row first, is refused here, so the row flip
    // below holds.
    if (bpp != 24 || le32(b, 30) != 0 || w <= 0 || h <= 0) return false;
    // BMP rows are padded to a multiple of four bytes: 5 pixels take 15 bytes and occupy 16.
    const size_t stride = (static_cast<size_t>(w) * 3 + 3) & ~size_t(3);
    if (offset + stride * h > b.size()) return false;
    out->width = w;
    out->height = h;
    out->rgb.assign(static_cast<size_t>(w) * h, 0);
    for (int y = 0; y < h; ++y) {
        const size_t row = offset + stride * (h - 1 - y);
        for (int x = 0; x < w; ++x) {
            const size_t p = row + x * 3;
            out->rgb[static_cast<size_t>(y) * w + x] = static_cast<uint8_t>(b[p + 2]) << 16 |
                                                       static_cast<uint8_t>(b[p + 1]) << 8 | static_cast<uint8_t>(b[p]);
        }
    }
    return true;
}

bool read_png(const std::string& path, Picture* out)
{
    png_image img{};
    img.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_file(&img, path.c_str())) return false;
    // Set between the two calls: libpng then converts to three bytes a pixel, which the buffer
    // size and the loop rely on.
    img.format = PNG_FORMAT_RGB;
    std::vector<uint8_t> buf(PNG_IMAGE_SIZE(img));
    if (!png_image_finish_read(&img, nullptr, buf.data(), 0, nullptr)) return false;
    out->width = static_cast<int>(img.width);
    out->height = static_cast<int>(img.height);
    out->rgb.resize(buf.size() / 3);
    for (size_t i = 0; i < out->rgb.size(); ++i)
        out->rgb[i] = static_cast<uint32_t>(buf[i * 3]) << 16 | buf[i * 3 + 1] << 8 | buf[i * 3 + 2];
    return true;
}
