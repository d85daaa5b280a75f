// libFuzzer target for the pravetz disk loader.
#include "disk_fuzz.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    return fuzz_disk(data, size, disk_load_pravetz, true);
}
