// HFE images and raw sector dumps: read against files written by hand from their layouts
// (support/disk_writers), written back in their own format, refused with a message when
// their numbers do not hold, and recognised by content.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "disk/disk_image.h"
#include "disk/media_detect.h"
#include "disk/wd1793.h"
#include "support/disk_writers.h"
#include "support/media_files.h"

namespace {

// Returns null when the loader refuses the bytes. The reason goes to err if the caller passed one,
// otherwise to a local string that is dropped.
std::unique_ptr<DiskImage> load(const Bytes& b, std::string* err = nullptr)
{
    auto img = std::make_unique<DiskImage>();
    disk_image_init(img.get());
    std::string e;
    if (!disk_load_bytes(img.get(), b.data(), b.size(), 0, "t.img", err ? err : &e)) return nullptr;
    return img;
}

// Points into the image's own buffer, so it must not outlive the image.
const uint8_t* raw(const DiskImage* d, int track, int side) { return d->data.get() + disk_track_offset(d, track, side); }

// The same tracks exist twice, as plain bytes in mfm and as bit cells in the HFE built from it,
// and decoding the second must give the first.
TEST(DiskHfe, TracksDecodeFromTheBitCellsAsTheyWereWritten)
{
    const Bytes mfm = test_mfm_disk(2, 5, 17, 1);
    auto img = load(test_hfe(mfm));
    ASSERT_TRUE(img);
    EXPECT_EQ(img->format, DISK_FORMAT_HFE);
    EXPECT_EQ(img->num_sides, 2u);
    EXPECT_EQ(img->num_tracks, 5u);
    for (int s = 0; s < 2; ++s)
        for (int t = 0; t < 5; ++t) {
            SCOPED_TRACE(t);
            // In an MFM_DISK file the tracks of side 0 come first, then those of side 1, 6400
            // bytes each after a 256-byte header. Side 1 track 2 of five starts at 256 + (1 * 5 +
            // 2) * 6400 = 45056.
            EXPECT_EQ(std::memcmp(raw(img.get(), t, s), &mfm[256 + (size_t(s) * 5 + size_t(t)) * 6400], 6400), 0);
        }
}

TEST(DiskHfe, SavedImageIsHfeThatDecodesToTheSameTracks)
{
    const Bytes mfm = test_mfm_disk(2, 3, 17, 1);
    auto img = load(test_hfe(mfm));
    ASSERT_TRUE(img);
    // Changed in the buffer after loading, so the saved file can match below only if the save
    // encodes the buffer and does not hand back the bytes it was loaded from.
    img->data[disk_track_offset(img.get(), 2, 1) + 500] = 0x37;   // as if the controller wrote it
    Bytes saved;
    ASSERT_TRUE(disk_save_bytes(img.get(), &saved));
    // Fatal, since the header bytes are indexed directly below.
    ASSERT_GE(saved.size(), 512u);
    EXPECT_EQ(std::string(saved.begin(), saved.begin() + 8), "HXCPICFE");
    EXPECT_EQ(saved[9], 3);
    EXPECT_EQ(saved[10], 2);
    EXPECT_EQ(saved[11], 0) << "ISO/IBM MFM";
    // A 16-bit number with its low byte first; the shift binds tighter than the or.
    EXPECT_EQ(saved[12] | saved[13] << 8, 250);
    for (int s = 0; s < 2; ++s)
        for (int t = 0; t < 3; ++t) {
            // One number for track and side together: track 1 side 1 shows as 3.
            SCOPED_TRACE(t * 2 + s);
            const Bytes back = test_hfe_side_bytes(saved, t, s, 6400);
            // The size is settled first because memcmp reads 6400 bytes whatever the vector holds.
            ASSERT_EQ(back.size(), 6400u);
            EXPECT_EQ(std::memcmp(back.data(), raw(img.get(), t, s), 6400), 0);
        }
    // The sync marks carry the missing clock: 0x4489 stored low cell first, 22 91.
    const size_t block = size_t(saved[512] | saved[513] << 8) * 512;
    // A data byte takes 16 cells, two bytes in the file, so byte 72 of the track is found at 144.
    // HFE alternates the sides in runs of 256 bytes, and 144 is still within the first run of side
    // 0.
    const size_t first_a1 = 72 * 2;   // test_raw_track's first ID field
    // 0x44 is 01000100 and reads 00100010 with its bits reversed, which is 0x22; 0x89 turns into
    // 0x91 the same way.
    EXPECT_EQ(saved[block + first_a1], 0x22);
    EXPECT_EQ(saved[block + first_a1 + 1], 0x91);
    EXPECT_EQ(saved[block], 0x49) << "gap 4E as 49 2A";
    EXPECT_EQ(saved[block + 1], 0x2A);
    auto again = load(saved);
    ASSERT_TRUE(again);
    // Header and six tracks, two sides of three: 256 + 6 * 6400 = 38656 bytes.
    EXPECT_EQ(std::memcmp(again->data.get(), img->data.get(), 256 + 6 * 6400), 0);
}

// The expected text is looked for in the message, so a file turned down for some other reason
// fails the test.
TEST(DiskHfe, BadNumbersAreRefusedWithAMessage)
{
    const Bytes good = test_hfe(test_mfm_disk(1, 2, 17, 1));
    struct Case {
        const char* name;
        Bytes bytes;
        const char* says;
    };
    // Patches a copy of the good file, leaving one fault per case. The offsets must lie inside the
    // file, as nothing here checks them.
    auto with = [&good](size_t at, std::vector<uint8_t> v) {
        Bytes b = good;
        for (size_t i = 0; i < v.size(); ++i) b[at + i] = v[i];
        return b;
    };
    // Two-byte numbers are given low byte first. FF 7F at 18 puts the track list at block 32767,
    // byte 16776704; FF 0F at 512 puts track 0 at block 4095; 01 64 at 514 is a length of 25601,
    // which is odd. The revision byte counts from 0, so a 2 is reported as revision 3.
    const Case cases[] = {
        {"no tracks", with(9, {0}), "0 tracks"},
        {"more tracks than the list holds", test_hfe(test_mfm_disk(1, 2, 17, 1), 200), "past the end"},
        {"three sides", with(10, {3}), "3 sides"},
        {"another encoding", with(11, {2}), "encoding 2"},
        {"revision 3", with(8, {2}), "revision 3"},
        {"track list past the end", with(18, {0xFF, 0x7F}), "past the end"},
        {"track past the end", with(512, {0xFF, 0x0F}), "track 0 lies past the end"},
        {"odd track length", with(512 + 2, {0x01, 0x64}), "track 0 has an odd length"},
        {"header only", Bytes(good.begin(), good.begin() + 512), "past the end"},
        {"cut in a track", Bytes(good.begin(), good.begin() + 512 * 30), "track 0 lies past the end"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A new image for each case, so that the check for null data is about this load and no
        // earlier one.
        DiskImage img;
        disk_image_init(&img);
        std::string err;
        // Calls the HFE reader directly, without the choice of format that disk_load_bytes makes.
        EXPECT_FALSE(disk_load_hfe(&img, c.bytes.data(), c.bytes.size(), "BAD.HFE", &err));
        EXPECT_NE(err.find("'BAD.HFE'"), std::string::npos) << err;
        EXPECT_NE(err.find(c.says), std::string::npos) << err;
        EXPECT_FALSE(img.data) << "nothing loaded";
    }
}

// The geometry by the file's size: 256-byte sectors, 17 a track first, two sides first.
TEST(DiskDump, GeometryComesFromTheFileSize)
{
    struct Case { uint64_t size; int ok; uint32_t sides, tracks, sectors; };
    // 1394 sectors are 2 * 41 * 17. 2 * 80 * 16 is 2560 sectors, which 17 does not divide, so 16 a
    // track is taken. The Pravetz size would make 35 tracks of 16 sectors but is refused as a
    // dump, and 200 tracks a side are too many.
    const Case cases[] = {
        {1394 * 256, 1, 2, 41, 17},
        {696320, 1, 2, 80, 17},
        {2 * 80 * 16 * 256, 1, 2, 80, 16},
        {40 * 17 * 256, 1, 1, 40, 17},   // two sides of 20 tracks are too few
        {1 * 41 * 17 * 256 + 256, 0, 0, 0, 0},
        {PRAVETZ_IMAGE_SIZE, 0, 0, 0, 0},
        {1000, 0, 0, 0, 0},
        {0, 0, 0, 0, 0},
        {uint64_t(2) * 200 * 17 * 256, 0, 0, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.size);
        uint32_t sides = 0, tracks = 0, sectors = 0;
        const int ok = disk_dump_geometry(c.size, &sides, &tracks, &sectors);
        EXPECT_EQ(ok, c.ok);
        // A refused size makes no promise about the three results, so they are not looked at.
        if (!c.ok) continue;
        EXPECT_EQ(sides, c.sides);
        EXPECT_EQ(tracks, c.tracks);
        EXPECT_EQ(sectors, c.sectors);
    }
}

// The sectors of a dump read through the controller as they lie in the file, and the dump is
// written back byte for byte, with what the controller wrote in its place.
TEST(DiskDump, SectorsReadBackAndTheDumpIsWrittenAsItCame)
{
    const Bytes mfm = test_mfm_disk(2, 41, 17, 1);
    const Bytes dump = test_sector_dump(2, 41, 17, mfm);
    ASSERT_EQ(dump.size(), 1394u * 256);
    auto img = load(dump);
    ASSERT_TRUE(img);
    EXPECT_EQ(img->format, DISK_FORMAT_DUMP);
    Bytes saved;
    ASSERT_TRUE(disk_save_bytes(img.get(), &saved));
    // The round trip is checked before any write, so a difference found later comes from the
    // controller's write.
    EXPECT_EQ(saved, dump);

    Fdc1793 f{};
    fdc_init(&f);
    // The controller takes the image over; from here it is reached through f.disks[0].
    fdc_insert(&f, 0, std::move(img));
    f.side = 1;
    // Head position and track register are set to the same track, since the controller compares
    // the register with the ID fields passing under the head.
    f.head_track = f.track = 7;
    fdc_write(&f, 2, 9);
    // 0xA0 is the WD1793's write sector command; the sector number has to be in register 2 before
    // it.
    fdc_write(&f, 0, 0xA0);
    while (fdc_peek(&f, 0) & FDC_ST_BUSY) {
        // Moves the clock to the chip's next event. A byte is supplied for each data request, so
        // the loop fills the sector with 0xC3 and ends when the busy bit drops.
        fdc_clock(&f, fdc_quiet_cycles(&f));
        if (fdc_peek(&f, 0) & FDC_ST_DRQ) fdc_write(&f, 3, 0xC3);
    }
    // Zero means that no error bit is set: the sector was found and written.
    ASSERT_EQ(fdc_read(&f, 0), 0);
    ASSERT_TRUE(disk_save_bytes(f.disks[0].get(), &saved));
    Bytes want = dump;
    // A dump alternates the sides track by track. Track 7 side 1 is the 16th track, so sector 9
    // starts at ((7 * 2 + 1) * 17 + 8) * 256 = 67328.
    std::memset(&want[((7 * 2 + 1) * 17 + 8) * 256], 0xC3, 256);
    EXPECT_EQ(saved, want);

    // The first, a middle and the last sector of the last track. The sector written above is on
    // track 7, so the original dump still holds the right bytes for these.
    for (int r : {1, 9, 17}) {
        SCOPED_TRACE(r);
        f.side = 0;
        f.head_track = f.track = 40;
        fdc_write(&f, 2, uint8_t(r));
        fdc_write(&f, 0, 0x80);
        Bytes got;
        while (fdc_peek(&f, 0) & FDC_ST_BUSY) {
            fdc_clock(&f, fdc_quiet_cycles(&f));
            if (fdc_peek(&f, 0) & FDC_ST_DRQ) got.push_back(fdc_read(&f, 3));
        }
        ASSERT_EQ(got.size(), 256u);
        EXPECT_EQ(std::memcmp(got.data(), &dump[((40 * 2 + 0) * 17 + size_t(r - 1)) * 256], 256), 0);
    }
}

TEST(DiskDump, SizesThatFitNoDiskAreRefused)
{
    // A size that is no multiple of 256, a whole number of sectors that makes no disk, and a good
    // size with one byte too many.
    for (size_t n : {size_t(1000), size_t(256 * 7), size_t(1394 * 256 + 1)}) {
        SCOPED_TRACE(n);
        std::string err;
        EXPECT_FALSE(load(Bytes(n, 0xE5), &err));
        EXPECT_NE(err.find("fits no disk"), std::string::npos) << err;
    }
}

// An HFE and a dump are recognised by their contents: the boot sector of track 0 sector 1.
TEST(DiskFormatsDetect, HfeAndDumpsByTheirBootSector)
{
    const Bytes sedoric = media::mfm_disk({{1, 1, media::sedoric_boot()}}, 256 + 6400 * 2 * 41);
    Bytes two = sedoric;
    // Byte 8 of the header is the number of sides and byte 12 the number of tracks; they are set
    // to match the 2 * 41 tracks the buffer was sized for.
    two[8] = 2;
    two[12] = 41;
    EXPECT_EQ(detect_image_data(nullptr, two.data(), two.size(), two.size(), "x"), DETECT_MICRODISC);
    const Bytes hfe = test_hfe(two);
    // Detection gets the head of the file and, separately, the full size; the minimum keeps the
    // head length from passing the end of a short file.
    EXPECT_EQ(detect_image_data(nullptr, hfe.data(), std::min(hfe.size(), DETECT_HEAD_SIZE), hfe.size(), "x"),
              DETECT_MICRODISC);
    const Bytes dump = test_sector_dump(2, 41, 17, two);
    EXPECT_EQ(detect_image_data(nullptr, dump.data(), DETECT_HEAD_SIZE, dump.size(), "x"), DETECT_MICRODISC);
    Bytes jasmin = media::mfm_disk({{1, 1, media::jasmin_boot_1()}}, 256 + 6400 * 2 * 41);
    jasmin[8] = 2;
    jasmin[12] = 41;
    const Bytes jdump = test_sector_dump(2, 41, 17, jasmin);
    EXPECT_EQ(detect_image_data(nullptr, jdump.data(), DETECT_HEAD_SIZE, jdump.size(), "x"), DETECT_JASMIN);
    const Bytes other = test_hfe(test_mfm_disk(1, 2, 0, 1));   // no sector at all
    EXPECT_EQ(detect_image_data(nullptr, other.data(), std::min(other.size(), DETECT_HEAD_SIZE), other.size(), "x"),
              DETECT_DISK);
    // Zeros with the size of a 2 * 80 * 17 dump: the size alone makes it a disk, though no boot
    // sector names a system.
    const Bytes plain(2 * 80 * 17 * 256, 0);
    EXPECT_EQ(detect_image_data(nullptr, plain.data(), DETECT_HEAD_SIZE, plain.size(), "x"), DETECT_DISK);
    // Three bytes more than a valid dump, so the size fits no disk and nothing in the contents
    // helps.
    const Bytes odd(1394 * 256 + 3, 0);
    EXPECT_EQ(detect_image_data(nullptr, odd.data(), DETECT_HEAD_SIZE, odd.size(), "x"), DETECT_UNKNOWN);
}

} // namespace
