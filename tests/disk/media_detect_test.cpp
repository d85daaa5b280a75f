// Media detection: tapes, snapshots, Pravetz images and the boot formats of MFM_DISK images,
// from synthetic files, the real media, and hostile bytes.
#include <gtest/gtest.h>

#include <cstdio>
#include <sys/stat.h>
#include <memory>
#include <string>
#include <vector>

#include "support/media_files.h"
#include "disk/media_detect.h"
#include "support/run_program.h"
#include "support/test_host.h"

namespace {

using media::Bytes;
using media::Sector;

// A machine whose host records the console lines detection prints.
struct Host {
    std::unique_ptr<Machine> m = std::make_unique<Machine>();
    TestHost host;
    Host() { host.install(m.get()); }
};

// The buffer's length doubles as the file size, so the detector sees a complete file. The name
// matters because the expected console lines quote it.
int detect(Machine* m, const Bytes& b) { return detect_image_data(m, b.data(), b.size(), b.size(), "x.dsk"); }

// The console text is compared whole, so an unexpected extra line fails a case just as a missing
// one does.
struct DetectCase {
    const char* name;
    Bytes data;
    int expect;
    const char* console;   // the line printed, or "" for none
};

// Detection goes by the file size here, so the caller picks it; it must be at least 1 because the
// first byte is written. The fill matches none of the tape, snapshot or MFM signatures.
Bytes pravetz_image(size_t size)
{
    Bytes b(size, 0xE5);
    b[0] = 0x78;
    return b;
}

std::vector<DetectCase> detect_cases()
{
    using namespace media;
    // Cases sit in pairs around each rule: 16 16 24 is a tape but not in a seven-byte file, OSN
    // needs a zero after it, and an MFM image of 20 bytes is silently unknown while 21 bytes gets
    // as far as the search for sector 1. The three console variants separate no ID field, an ID
    // field without a data mark (2), and a sector whose length leads past the track (3). In the
    // mfm_disk lists each entry gives sector number, size code and leading data bytes.
    return {
        {"tap_16161616", bytes({0x16, 0x16, 0x16, 0x16}), DETECT_TAPE, ""},
        {"tap_16161624", bytes({0x16, 0x16, 0x16, 0x24}), DETECT_TAPE, ""},
        {"tap_161624", bytes({0x16, 0x16, 0x24, 0x00}), DETECT_TAPE, ""},
        {"tap_too_short", bytes({0x16, 0x16, 0x24, 0, 0, 0, 0}, 7), DETECT_UNKNOWN, ""},
        {"tap_161616_other", bytes({0x16, 0x16, 0x16, 0x25}), DETECT_UNKNOWN, ""},
        {"ort", text("ORT"), DETECT_TAPE, ""},
        {"wav", text("RIFF\x24\x08\x00\x00WAVE"), DETECT_TAPE, ""},
        {"snapshot", text("OSN"), DETECT_SNAPSHOT, ""},
        {"osn_without_zero", text("OSNX"), DETECT_UNKNOWN, ""},
        {"empty", {}, DETECT_UNKNOWN, ""},
        {"sedoric", mfm_disk({{1, 1, sedoric_boot()}}), DETECT_MICRODISC, ""},
        {"telestrat", mfm_disk({{1, 1, telestrat_boot()}}), DETECT_TELESTRAT, ""},
        {"jasmin_first_form", mfm_disk({{1, 1, jasmin_boot_1()}}), DETECT_JASMIN, ""},
        {"jasmin_second_form", mfm_disk({{1, 1, jasmin_boot_2()}}), DETECT_JASMIN, ""},
        {"other_boot_sector", mfm_disk({{1, 1, bytes({0xFB, 0x4C, 0x00, 0xC0})}}), DETECT_DISK, ""},
        {"sector1_512_bytes", mfm_disk({{1, 2, sedoric_boot()}}), DETECT_DISK, ""},
        {"sector1_deleted_mark", mfm_disk({{1, 1, bytes({0xF8, 0x01})}}), DETECT_DISK, ""},
        {"sector1_after_others", mfm_disk({{3, 1, {}}, {2, 0, {}}, {1, 1, sedoric_boot()}}), DETECT_MICRODISC, ""},
        {"sector1_after_a_big_one", mfm_disk({{2, 3, {}}, {1, 1, jasmin_boot_2()}}), DETECT_JASMIN, ""},
        {"mfm_20_bytes", mfm_disk({}, 20), DETECT_UNKNOWN, ""},
        {"mfm_no_id_field", mfm_disk({}, 21), DETECT_UNKNOWN, "detect_image_type: couldn't find track 0 sector 1 in x.dsk\n"},
        {"mfm_no_data_mark", [] { Bytes b = mfm_disk({}); b[300] = 0xFE; return b; }(), DETECT_UNKNOWN,
         "detect_image_type: couldn't find track 0 sector 1 in x.dsk (2)\n"},
        {"mfm_huge_size_code", mfm_disk({{2, 200, {}}}), DETECT_UNKNOWN,
         "detect_image_type: couldn't find track 0 sector 1 in x.dsk (3)\n"},
        {"mfm_sectors_run_off_the_track", mfm_disk({{2, 6, {}}}), DETECT_UNKNOWN,
         "detect_image_type: couldn't find track 0 sector 1 in x.dsk (3)\n"},
        {"mfm_pravetz_size", mfm_disk({}, PRAVETZ_IMAGE_SIZE), DETECT_UNKNOWN,
         "detect_image_type: couldn't find track 0 sector 1 in x.dsk\n"},
        // Sector 1 whose mark sits in the track's last bytes: the boot sector runs past the end.
        {"mark_at_track_end", [] { Bytes b = mfm_disk({}); b[256 + 6390] = 0xFE; b[256 + 6393] = 1;
                                   // The track begins at 256, after the header. The ID mark at
                                   // 6390 puts the sector number at 6393 and the size code at
                                   // 6394, and the data mark takes byte 6399, the last of the
                                   // 6400-byte track. No boot bytes can follow, so the answer is a
                                   // plain disk.
                                   b[256 + 6394] = 1; b[256 + 6399] = 0xFB; return b; }(), DETECT_DISK, ""},
        // The track read beyond a short file counts as zero bytes.
        {"short_file_sector1", mfm_disk({{1, 1, sedoric_boot()}}, 256 + 100), DETECT_DISK, ""},
        {"pravetz", pravetz_image(PRAVETZ_IMAGE_SIZE), DETECT_PRAVETZ, ""},
        {"pravetz_size_plus_one", pravetz_image(PRAVETZ_IMAGE_SIZE + 1), DETECT_UNKNOWN, ""},
        {"pravetz_sized_tape", [] { Bytes b = pravetz_image(PRAVETZ_IMAGE_SIZE); b[0] = b[1] = 0x16; b[2] = 0x24; return b; }(),
         DETECT_TAPE, ""},
    };
}

TEST(MediaDetect, RecognisesEachKindFromItsBytes)
{
    for (const DetectCase& c : detect_cases()) {
        // A new host for each case keeps one case's console text out of the next comparison.
        Host h;
        const int r = detect(h.m.get(), c.data);
        EXPECT_EQ(r, c.expect) << c.name;
        EXPECT_EQ(h.host.printed(), c.console) << c.name;
    }
    // Without a machine the line goes nowhere, and the answer is the same.
    const Bytes no_id = media::mfm_disk({}, 21);
    EXPECT_EQ(detect(nullptr, no_id), DETECT_UNKNOWN);
}

TEST(MediaDetect, ReadsOnlyTheStartOfLongFiles)
{
    // The first 6656 bytes of a 512 KB image decide, as the whole file would.
    const Bytes b = media::mfm_disk({{1, 1, media::jasmin_boot_1()}});
    // The claimed size, 525056, is the 256-byte header plus 82 tracks of 6400 bytes, while the
    // length passed covers the header and one track. The buffer must really hold DETECT_READ_SIZE
    // bytes.
    EXPECT_EQ(detect_image_data(nullptr, b.data(), DETECT_READ_SIZE, 525056, "x"), DETECT_JASMIN);
    // A Pravetz image is known by its size alone.
    const Bytes p = pravetz_image(64);
    EXPECT_EQ(detect_image_data(nullptr, p.data(), p.size(), PRAVETZ_IMAGE_SIZE, "x"), DETECT_PRAVETZ);
    // A length beyond the file's size is not trusted.
    EXPECT_EQ(detect_image_data(nullptr, p.data(), p.size(), 4, "x"), DETECT_UNKNOWN);
    // A null buffer is refused even when a length comes with it.
    EXPECT_EQ(detect_image_data(nullptr, nullptr, 100, 100, "x"), DETECT_UNKNOWN);
}

TEST(MediaDetect, ExaminesFilesOnDisk)
{
    TempDir dir;
    ASSERT_FALSE(dir.path.empty());
    Host h;
    struct FileCase { const char* name; Bytes data; int expect; };
    const FileCase cases[] = {
        {"game.dsk", media::bytes({0x16, 0x16, 0x24, 0x00}), DETECT_TAPE},   // the name does not count
        {"boot.tap", media::mfm_disk({{1, 1, media::sedoric_boot()}}, 100000), DETECT_MICRODISC},
        {"prav.img", pravetz_image(PRAVETZ_IMAGE_SIZE), DETECT_PRAVETZ},
        {"state.sna", media::text("OSN"), DETECT_SNAPSHOT},
        {"tiny", media::bytes({0x16, 0x16, 0x24}, 3), DETECT_UNKNOWN},
    };
    for (const FileCase& c : cases) {
        const std::string path = dir.path + "/" + c.name;
        FILE* f = std::fopen(path.c_str(), "wb");
        ASSERT_NE(f, nullptr);
        std::fwrite(c.data.data(), 1, c.data.size(), f);
        // The file is closed before detection so that buffered bytes have reached it.
        std::fclose(f);
        EXPECT_EQ(detect_image_type(h.m.get(), path.c_str()), c.expect) << c.name;
    }
    EXPECT_EQ(detect_image_type(h.m.get(), (dir.path + "/absent").c_str()), DETECT_UNKNOWN);
    EXPECT_EQ(detect_image_type(h.m.get(), dir.path.c_str()), DETECT_UNKNOWN);   // a directory
    EXPECT_EQ(detect_image_type(h.m.get(), "/dev/zero"), DETECT_UNKNOWN);         // not a regular file
    const std::string fifo = dir.path + "/pipe";
    // Opening a pipe for reading normally waits for a writer, and there is none here, so a
    // detector that did so would hang the test instead of failing it.
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    EXPECT_EQ(detect_image_type(h.m.get(), fifo.c_str()), DETECT_UNKNOWN);        // returns, never blocks
    EXPECT_EQ(detect_image_type(h.m.get(), nullptr), DETECT_UNKNOWN);
    // One host served all the calls above, so this covers the rejected paths as well as the
    // recognised files.
    EXPECT_EQ(h.host.printed(), "");
}

TEST(MediaDetect, RecognisesTheRealMedia)
{
    struct RealCase { const char* file; int expect; };
    const RealCase cases[] = {
        {"Oricium12.tap", DETECT_TAPE},
        {"Encounter.tap", DETECT_TAPE},
        {"SEDORIC4.DSK", DETECT_MICRODISC},
        {"FTDOS.DSK", DETECT_JASMIN},
        {"PRAVETZ-DOS-100.dsk", DETECT_PRAVETZ},
    };
    for (const RealCase& c : cases) {
        const std::string path = shared_path(std::string("testdata/media/") + c.file);
        // The skip leaves the whole test at the first absent file; later entries are then not
        // examined.
        if (!file_exists(path)) GTEST_SKIP() << "missing " << path;
        EXPECT_EQ(detect_image_type(nullptr, path.c_str()), c.expect) << c.file;
    }
}

// Deterministic mutations of valid images and random bytes: no read outside the buffer
// (checked by the sanitizer build), and every answer one of the results.
TEST(MediaDetect, SurvivesMutatedInput)
{
    // The fixed seed makes a failing round repeatable. The generator wraps at 32 bits and drops
    // its low 8 bits, which have short periods. Its first value is 342300, and 342300 % 4 is 0, so
    // round 0 starts from the first base image.
    uint32_t seed = 12345;
    auto next = [&seed] { seed = seed * 1664525u + 1013904223u; return seed >> 8; };
    const std::vector<Bytes> bases = {
        media::mfm_disk({{2, 1, {}}, {1, 1, media::sedoric_boot()}}),
        media::mfm_disk({{1, 1, media::jasmin_boot_2()}}),
        media::bytes({0x16, 0x16, 0x24}, 64),
        pravetz_image(PRAVETZ_IMAGE_SIZE),
    };
    Host h;
    for (int round = 0; round < 4000; ++round) {
        Bytes b = bases[next() % bases.size()];
        const int edits = 1 + next() % 64;
        for (int e = 0; e < edits; ++e) {
            const uint32_t where = next() % b.size();
            // Random bytes alone would seldom form a structure, so half the choices plant ID or
            // data marks. The last choice puts back a byte of the MFM_DISK signature, and does
            // nothing beyond offset 7.
            switch (next() % 4) {
            case 0: b[where] = static_cast<uint8_t>(next()); break;
            case 1: b[where] = 0xFE; break;
            case 2: b[where] = (next() & 1) ? 0xFB : 0xF8; break;
            default: if (where < 8) b[where] = "MFM_DISK"[where]; break;
            }
        }
        // About one round in four cuts the image to a random length, which may be zero.
        const size_t len = (next() & 3) ? b.size() : next() % (b.size() + 1);
        Bytes exact(b.begin(), b.begin() + static_cast<long>(len));   // so the sanitizer sees the end
        // About one round in eight claims a file up to 199999 bytes longer than the data given, as
        // when just the start of a file was read; the claim is never below the real length.
        const uint64_t size = (next() & 7) ? len : len + next() % 200000;
        const int r = detect_image_data(h.m.get(), exact.data(), exact.size(), size, "fuzz");
        ASSERT_TRUE(r == DETECT_UNKNOWN || r == DETECT_MICRODISC || r == DETECT_JASMIN || r == DETECT_TELESTRAT ||
                    r == DETECT_PRAVETZ || r == DETECT_DISK || r == DETECT_SNAPSHOT || r == DETECT_TAPE)
            << r;
    }
}

} // namespace
