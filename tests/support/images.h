#pragma once
// Reading the pictures the program writes (24-bit BMP, PNG) into 0x00RRGGBB pixels, row 0 on top.
#include <cstdint>
#include <string>
#include <vector>

struct Picture {
    int width = 0, height = 0;
    std::vector<uint32_t> rgb;
    uint32_t at(int x, int y) const { return rgb[static_cast<size_t>(y) * width + x]; }
};

// False when the file is missing or not an uncompressed 24-bit BMP / an 8-bit RGB PNG.
bool read_bmp(const std::string& path, Picture* out);
bool read_png(const std::string& path, Picture* out);
