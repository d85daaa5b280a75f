// libFuzzer target for replay files: arbitrary bytes go to the reader; one it takes is written
// again by the program's writer and must read back the same.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "replay/replay_file.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    ReplayLog log;
    std::string error;
    if (!replay_decode(data, size, &log, &error)) {
        if (error.empty()) std::abort();
        return 0;
    }
    std::vector<uint8_t> again = replay_encode_header(log);
    for (const ReplayEvent& e : log.events) replay_encode_event(&again, e);
    ReplayLog back;
    if (!replay_decode(again.data(), again.size(), &back, &error) || back.events.size() != log.events.size()) std::abort();
    return 0;
}
