/*
 * Turns the emulated display into host files, as characters or as an image, without changing the
 * machine. The text path builds its string straight from video memory; the picture path looks up
 * the frame buffer's colour indices in ORIC_PALETTE and has libpng encode them into a vector. Both
 * pass finished bytes to file_write_output, so a failed conversion never reaches the disk.
 */
#include "video/screen_dump.h"

#include <png.h>

#include <vector>

#include "core/host_files.h"
#include "core/machine.h"

std::string screen_text(const Machine* m)
{
    std::string out;
    if (!m->mem) return out;
    const int base = m->ula.text_screen_addr;
    for (int row = 0; row < 28; ++row) {
        for (int col = 0; col < 40; ++col) {
            const int addr = base + row * 40 + col;
            // Row 1, column 2 reads base + 42. An address past the end of memory gives a blank, so
            // the text keeps its 28 full lines.
            uint8_t c = addr < m->mem_size ? static_cast<uint8_t>(m->mem[addr] & 0x7F) : 0x20;
            if (c < 0x20 || c == 0x7F) c = ' ';
            out += static_cast<char>(c);
        }
        out += '\n';
    }
    return out;
}

namespace {

// libpng's output goes into memory; the file is written whole at the end.
void png_to_memory(png_structp png, png_bytep data, png_size_t n)
{
    auto* out = static_cast<std::vector<uint8_t>*>(png_get_io_ptr(png));
    out->insert(out->end(), data, data + n);
}

void png_flush_nothing(png_structp) {}

// The frame as PNG bytes; 1/0.
int encode_png(const Machine* m, std::vector<uint8_t>* out)
{
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png ? png_create_info_struct(png) : nullptr;
    // libpng reports an error by jumping back to this setjmp, which then returns nonzero: a
    // failure in a later png call also ends here.
    if (!png || !info || setjmp(png_jmpbuf(png))) {
        png_destroy_write_struct(&png, &info);
        return 0;
    }
    png_set_write_fn(png, out, png_to_memory, png_flush_nothing);
    png_set_IHDR(png, info, 240, 224, 8, PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE,
                 PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    png_write_info(png, info);
    std::vector<uint8_t> row(240 * 3);
    for (int y = 0; y < 224; ++y) {
        for (int x = 0; x < 240; ++x) {
            // The mask keeps the index within the eight colours; 0xFFFF00 is stored as FF, FF, 00.
            const uint32_t c = ORIC_PALETTE[m->ula.frame_buffer[y * 240 + x] & 7];
            row[x * 3 + 0] = static_cast<uint8_t>(c >> 16);
            row[x * 3 + 1] = static_cast<uint8_t>(c >> 8);
            row[x * 3 + 2] = static_cast<uint8_t>(c);
        }
        png_write_row(png, row.data());
    }
    png_write_end(png, nullptr);
    png_destroy_write_struct(&png, &info);
    return 1;
}

} // namespace

int screen_text_file(const Machine* m, const char* path, std::string* error)
{
    const std::string text = screen_text(m);
    return file_write_output(path, text.data(), text.size(), error);
}

int screen_png(const Machine* m, const char* path, std::string* error)
{
    // encode_png reads the buffer without testing it.
    if (!m->ula.frame_buffer) {
        if (error) *error = std::string("'") + (path ? path : "") + "': no picture";
        return 0;
    }
    std::vector<uint8_t> bytes;
    if (!encode_png(m, &bytes)) {
        if (error) *error = std::string("'") + (path ? path : "") + "': the picture could not be encoded";
        return 0;
    }
    return file_write_output(path, bytes.data(), bytes.size(), error);
}
