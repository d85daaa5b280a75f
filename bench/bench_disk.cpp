// The disk path at warp speed: host milliseconds for Sedoric's boot from the Microdisc to its
// "Ready" prompt, and the speed (as a multiple of real time) of a 6502 program that reads every
// sector of every track of both sides through the Microdisc's WD1793 registers, polling DRQ
// and INTRQ as the DOSes do.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <unistd.h>

#include "config/cmdline.h"
#include "core/emulator.h"
#include "core/machine.h"
#include "core/startup.h"
#include "disk/wd1793.h"
#include "support/disk_writers.h"
#include "support/machine_ptr.h"
#include "support/run_program.h"

namespace {

const std::string SHARED = VM_SHARED_DIR;

// A folder of the benchmark's own, removed at exit.
struct BenchDir {
    std::string path;
    BenchDir()
    {
        path = (std::filesystem::temp_directory_path() / ("velmarune-bench-disk-" + std::to_string(getpid()))).string();
        std::error_code ec;
        std::filesystem::create_directories(path, ec);
    }
    ~BenchDir()
    {
        std::error_code ec;
        std::filesystem::remove_all(path, ec);
    }
};
BenchDir& bench_dir()
{
    static BenchDir d;
    return d;
}

bool write_file(const std::string& path, const Bytes& b)
{
    FILE* f = std::fopen(path.c_str(), "wb");
    if (!f) return false;
    const bool ok = std::fwrite(b.data(), 1, b.size(), f) == b.size();
    return std::fclose(f) == 0 && ok;
}

// An Atmos with the Microdisc, its ROMs from ../shared, and `disk` in drive 0.
MachinePtr boot_microdisc(const std::string& disk)
{
    MachinePtr m(new Machine{});
    startup_defaults(m.get());
    std::snprintf(m->opt.atmosrom, sizeof m->opt.atmosrom, "%s/roms/basic11b", SHARED.c_str());
    std::snprintf(m->opt.mdiscrom, sizeof m->opt.mdiscrom, "%s/roms/microdis", SHARED.c_str());
    StartupOptions o;
    startup_options_defaults(&o);
    o.drive = DRV_MICRODISC;
    o.disk_path = disk;
    if (!startup_machine(m.get(), &o) || !m->fdc.disks[0]) return nullptr;
    m->ula.no_pixels = 1;   // as the headless run goes: no frame is looked at
    return m;
}

bool ready_on_screen(const Machine* m)
{
    static constexpr char READY[] = "Ready";
    const uint8_t* text = m->mem + 0xBB80;
    for (int i = 0; i + 5 <= 28 * 40; ++i)
        if (std::memcmp(text + i, READY, 5) == 0) return true;
    return false;
}

void BM_SedoricBootToPrompt(benchmark::State& state)
{
    const std::string src = SHARED + "/testdata/media/SEDORIC4.DSK";
    for (const std::string& f : {src, SHARED + "/roms/basic11b.rom", SHARED + "/roms/microdis.rom"}) {
        if (!std::filesystem::exists(f)) {
            state.SkipWithError(("missing " + f).c_str());
            return;
        }
    }
    const std::string disk = bench_dir().path + "/SEDORIC4.DSK";
    std::error_code ec;
    std::filesystem::copy_file(src, disk, std::filesystem::copy_options::overwrite_existing, ec);
    long frames = 0;
    for (auto _ : state) {
        MachinePtr m = boot_microdisc(disk);
        if (!m) {
            state.SkipWithError("the Microdisc machine did not start");
            return;
        }
        for (frames = 0; frames < 1000 && !ready_on_screen(m.get()); ++frames) run_frames(m.get(), 1);
        if (frames >= 1000) {
            state.SkipWithError("Sedoric did not reach its prompt");
            return;
        }
    }
    state.counters["emulated_frames"] = static_cast<double>(frames);
}

constexpr int READ_SIDES = 2, READ_TRACKS = 42, READ_SECTORS = 17;

// Reads every sector of the disk in drive 0, side by side and track by track: seek, then each
// sector's 256 bytes taken at DRQ ($0318 bit 7 low) until INTRQ ($0314 bit 7 low). The bytes
// are added into $10-$11, the sectors read counted in $12-$13; $14 is set at the end.
std::string read_program()
{
    char text[2048];
    std::snprintf(text, sizeof text, R"(*=$0500
 sei
 lda #0
 sta $10
 sta $11
 sta $12
 sta $13
 sta $14
 sta $20         ; track
ltrk lda $20
 sta $0313
 lda #$82        ; drive 0, side 0, system ROM, EPROM off, no IRQ
 sta $0314
 lda #$10        ; seek
 sta $0310
w0 lda $0314
 bmi w0
 lda $0310
 lda #0
 sta $21         ; side
lsid lda $21
 asl
 asl
 asl
 asl
 ora #$82
 sta $0314
 lda #1
 sta $22         ; sector
lsec lda $22
 sta $0312
 lda #$80
 sta $0310
lbyt lda $0318
 bmi lnod
 lda $0313
 clc
 adc $10
 sta $10
 bcc lbyt
 inc $11
 jmp lbyt
lnod lda $0314
 bmi lbyt
 lda $0310
 inc $12
 bne lnx
 inc $13
lnx inc $22
 lda $22
 cmp #%d
 bne lsec
 inc $21
 lda $21
 cmp #%d
 bne lsid
 inc $20
 lda $20
 cmp #%d
 bne ltrk
 lda #1
 sta $14
end jmp end
)",
                  READ_SECTORS + 1, READ_SIDES, READ_TRACKS);
    return text;
}

// The program assembled by xa65 into the bench's folder; empty when it cannot be.
Bytes assemble_read_program()
{
    const std::string s = bench_dir().path + "/read.s", o = bench_dir().path + "/read.bin";
    const std::string src = read_program();
    if (!write_file(s, Bytes(src.begin(), src.end()))) return {};
    if (run_program({"/usr/bin/xa", "-o", o, s}, bench_dir().path).exit_code != 0) return {};
    const std::string bin = read_file(o);
    return Bytes(bin.begin(), bin.end());
}

void BM_WholeDiskSectorRead(benchmark::State& state)
{
    for (const std::string& f : {std::string("/usr/bin/xa"), SHARED + "/roms/basic11b.rom", SHARED + "/roms/microdis.rom"}) {
        if (!std::filesystem::exists(f)) {
            state.SkipWithError(("missing " + f).c_str());
            return;
        }
    }
    const Bytes prog = assemble_read_program();
    const std::string disk = bench_dir().path + "/READ.DSK";
    if (prog.empty() || !write_file(disk, test_mfm_disk(READ_SIDES, READ_TRACKS, READ_SECTORS, 1))) {
        state.SkipWithError("the read program or its disk could not be made");
        return;
    }
    long frames = 0, total = 0;
    for (auto _ : state) {
        state.PauseTiming();
        MachinePtr m = boot_microdisc(disk);
        if (!m) {
            state.SkipWithError("the Microdisc machine did not start");
            return;
        }
        run_frames(m.get(), 2);
        std::memcpy(m->mem + 0x0500, prog.data(), prog.size());
        m->cpu.next_pc = 0x0500;
        state.ResumeTiming();
        for (frames = 0; frames < 20000 && !m->mem[0x14]; ++frames) run_frames(m.get(), 1);
        const int sectors = m->mem[0x12] | m->mem[0x13] << 8;
        if (!m->mem[0x14] || sectors != READ_SIDES * READ_TRACKS * READ_SECTORS) {
            state.SkipWithError("the program did not read the whole disk");
            return;
        }
        total += frames;
    }
    state.counters["emulated_frames"] = static_cast<double>(frames);
    state.counters["x_real_time"] = benchmark::Counter(static_cast<double>(total) / 50.0, benchmark::Counter::kIsRate);
}

} // namespace

BENCHMARK(BM_SedoricBootToPrompt)->Unit(benchmark::kMillisecond)->MinTime(1.0);
BENCHMARK(BM_WholeDiskSectorRead)->Unit(benchmark::kMillisecond)->MinTime(2.0);
