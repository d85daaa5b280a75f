// libFuzzer target for the HFE disk loader (and its writer, through the save in fuzz_disk): the
// bytes are taken as they are, and again behind the signature, so that the header's numbers,
// the track list and the bit cells are what varies.
#include <cstring>

#include "disk_fuzz.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    fuzz_disk(data, size, disk_load_hfe, false);
    std::vector<uint8_t> b(8 + size);
    std::memcpy(b.data(), "HXCPICFE", 8);
    if (size) std::memcpy(b.data() + 8, data, size);
    return fuzz_disk(b.data(), b.size(), disk_load_hfe, false);
}
