// libFuzzer target for raw sector dumps: the bytes are repeated to the sizes of a few
// geometries (and taken as they are), loaded as a dump and read through the WD1793.
#include "disk_fuzz.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    fuzz_disk(data, size, disk_load_dump, false);
    if (size == 0) return 0;
    static const size_t sizes[] = {1394 * 256, 696320, 2 * 80 * 16 * 256, 40 * 18 * 256};
    std::vector<uint8_t> big(sizes[data[0] % 4]);
    for (size_t i = 0; i < big.size(); ++i) big[i] = data[i % size];
    return fuzz_disk(big.data(), big.size(), disk_load_dump, false);
}
