// libFuzzer target for the things the emulator reads from files it is given: media detection
// and the GUI's bitmap loader.
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "disk/media_detect.h"
#include "gui/gui_images.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    detect_image_data(nullptr, data, size, size, "fuzz.bin");
    GuiImage img{"fuzz.bmp", 18, 16, nullptr};
    bmp_parse(&img, data, size);
    std::free(img.pixels);
    return 0;
}
