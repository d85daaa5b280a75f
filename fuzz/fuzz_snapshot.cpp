// libFuzzer target for snapshot files: every input is checked as a load checks it, and one
// that passes is loaded into a machine (built once, from ROM files of our own) and run for a
// frame, then saved again. An input whose first byte is odd is a patch of a real snapshot (the
// machine's own, taken at start): the next two bytes give where the rest of it is written over
// the file, so that the checks of every block's values are reached, not only the first ones;
// its bits 3-4 choose the machine the snapshot is of.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <unistd.h>
#include <vector>

#include "config/cmdline.h"
#include "core/emulator.h"
#include "core/machine.h"
#include "core/machine_setup.h"
#include "core/startup.h"
#include "snapshot/snapshot.h"

namespace {

void quiet_message(Machine*, const char*, const char*) {}
void quiet_text(Machine*, const char*) {}

Machine* machine()
{
    static Machine* m = [] {
        char dir[] = "/tmp/velmarune-fuzz-snapshot-XXXXXX";
        if (!mkdtemp(dir)) std::abort();
        const struct { const char* name; size_t size; } roms[] = {
            {"basic11b", 16384}, {"basic10", 16384}, {"pravetzt", 16384}, {"telmon24", 16384},
            {"hyperbas", 16384}, {"teleass", 16384}, {"microdis", 8192},  {"jasmin", 2048},
            {"bd500", 8192},     {"8dos2", 512},
        };
        const std::vector<uint8_t> nops(16384, 0xEA);
        for (const auto& r : roms) {
            const std::string path = std::string(dir) + "/" + r.name + ".rom";
            FILE* f = std::fopen(path.c_str(), "wb");
            if (!f) std::abort();
            std::fwrite(nops.data(), 1, r.size, f);
            std::fclose(f);
        }
        auto* mm = new Machine{};
        startup_defaults(mm);
        mm->host.message = quiet_message;
        mm->host.print = quiet_text;
        mm->host.status = quiet_text;
        const auto set = [&](char* field, const char* name) { std::snprintf(field, 1024, "%s/%s", dir, name); };
        set(mm->opt.atmosrom, "basic11b");
        set(mm->opt.oric1rom, "basic10");
        set(mm->opt.pravetzrom, "pravetzt");
        set(mm->opt.mdiscrom, "microdis");
        set(mm->opt.jasminrom, "jasmin");
        set(mm->opt.bd500rom, "bd500");
        set(mm->opt.pravetz8drom, "8dos2");
        set(mm->opt.telebank[5], "teleass");
        set(mm->opt.telebank[6], "hyperbas");
        set(mm->opt.telebank[7], "telmon24");
        set(mm->opt.diskpath, "");
        StartupOptions o;
        startup_options_defaults(&o);
        if (!startup_machine(mm, &o)) std::abort();
        return mm;
    }();
    return m;
}

} // namespace

// Real snapshots of four machines: the Atmos, the Atmos with a Microdisc, the Telestrat and the
// Pravetz 8D with its controller (their blocks are the ones a patch lands in).
const std::vector<uint8_t>& base(int which)
{
    static const std::vector<std::vector<uint8_t>> b = [] {
        std::vector<std::vector<uint8_t>> out;
        Machine* m = machine();
        const uint32_t kinds[] = {MACH_ATMOS | uint32_t(DRV_NONE) << 16, MACH_ATMOS | uint32_t(DRV_MICRODISC) << 16,
                                  MACH_TELESTRAT | uint32_t(DRV_MICRODISC) << 16, MACH_PRAVETZ | uint32_t(DRV_PRAVETZ) << 16};
        for (uint32_t k : kinds) {
            if (!machine_switch(m, k)) std::abort();
            run_frames(m, 2);
            out.emplace_back();
            snapshot_encode(m, &out.back());
        }
        return out;
    }();
    return b[size_t(which) & 3];
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    std::vector<uint8_t> patched;
    if (size >= 3 && (data[0] & 1)) {
        patched = base(data[0] >> 3);
        // Offsets into the blocks after the memory (most of them), or anywhere.
        const size_t at = (size_t(data[1]) << 8 | data[2]) * ((data[0] & 2) ? 1 : 8) % patched.size();
        for (size_t i = 3; i < size && at + i - 3 < patched.size(); ++i) patched[at + i - 3] = data[i];
        if (data[0] & 4) patched.resize(at + (size - 3) < patched.size() ? at + (size - 3) : patched.size());
        data = patched.data();
        size = patched.size();
    }
    std::string error;
    if (!snapshot_check_bytes(data, size, &error)) return 0;
    Machine* m = machine();
    if (!snapshot_load_bytes(m, data, size, SNAP_LOAD_FILE, &error)) return 0;
    m->run_state = RUN_EMULATING;
    run_frames(m, 1);
    std::vector<uint8_t> again;
    snapshot_encode(m, &again);
    return 0;
}
