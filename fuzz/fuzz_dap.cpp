// libFuzzer target for the debugger's wire: arbitrary bytes, fed in pieces of the sizes the
// first bytes choose, go through the message reader, and every whole body it hands out is
// parsed as JSON the way the session parses requests.
#include <cstddef>
#include <cstdint>
#include <string>

#include <nlohmann/json.hpp>

#include "host/dap_wire.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    DapReader r;
    size_t at = 0;
    const size_t piece = size ? 1 + data[0] % 64 : 1;
    while (at < size) {
        const size_t n = size - at < piece ? size - at : piece;
        dap_feed(&r, reinterpret_cast<const char*>(data + at), n);
        at += n;
        std::string body, error;
        int got;
        while ((got = dap_next(&r, &body, &error)) == DAP_MESSAGE) {
            const nlohmann::json j = nlohmann::json::parse(body, nullptr, false);
            (void)j.is_discarded();
        }
        if (got == DAP_BAD) return 0;
    }
    return 0;
}
