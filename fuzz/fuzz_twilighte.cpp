// libFuzzer target for the Twilighte board's configuration file: arbitrary bytes go to its
// parser, with the board's directory a temporary one holding a small image "b.rom" (so that
// names which reach an image are loaded) and nothing else.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>

#include "core/machine.h"
#include "expansions/twilighte.h"

namespace {

void quiet(Machine*, const char*, const char*) {}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static auto m = std::make_unique<Machine>();
    static auto b = std::make_unique<TwilighteBoard>();
    static std::string dir;
    if (dir.empty()) {
        char tmpl[] = "/tmp/velmarune-fuzz-twil-XXXXXX";
        if (!mkdtemp(tmpl)) return 0;
        dir = std::string(tmpl) + "/";
        if (std::FILE* f = std::fopen((dir + "b.rom").c_str(), "wb")) {
            std::fputs("bank", f);
            std::fclose(f);
        }
        host_hooks_defaults(&m->host);
        m->host.message = quiet;
    }
    twilighte_load_config(m.get(), b.get(), data, size, dir.c_str());
    return 0;
}
