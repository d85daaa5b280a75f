// Disk images: MFM_DISK and Pravetz round trips, the Pravetz nibble tracks, the extended DSK
// and ORICDISK conversions read back through the WD1793, the ID field list of a track, and
// bad input of every kind.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <memory>

#include "core/host_files.h"
#include "disk/wd1793.h"
#include "support/disk_writers.h"

namespace {

// The pravetz flag is the caller's word on the format: it decides how the same bytes are read.
// Null means refused, with the reason in err when one was given.
std::unique_ptr<DiskImage> load(const Bytes& b, int pravetz = 0, std::string* err = nullptr)
{
    auto img = std::make_unique<DiskImage>();
    disk_image_init(img.get());
    std::string e;
    if (!disk_load_bytes(img.get(), b.data(), b.size(), pravetz, "x.dsk", err ? err : &e)) return nullptr;
    return img;
}

void put32(Bytes& b, size_t at, uint32_t v)
{
    // Low byte first: 1000000 is 0x0F4240 and goes in as 40 42 0F 00. The buffer must already
    // reach four bytes past at.
    for (int i = 0; i < 4; ++i) b[at + size_t(i)] = uint8_t(v >> (8 * i));
}

// The byte-at-a-time CRC against the bit-serial one of the test writers, from every register
// value (a fault in one table entry shows for the 256 values that reach it) and over the sync
// bytes and a data field as the WD1793 checks them.
TEST(DiskImage, Crc16MatchesTheBitSerialRegister)
{
    // The counter is wider than the register on purpose: a 16-bit one would wrap from 0xFFFF to 0
    // and the loop would not end.
    for (uint32_t preset = 0; preset <= 0xFFFF; ++preset) {
        // Lets the data byte vary along with the register; a preset of 8 gives 296 >> 3 = 37.
        const uint8_t byte = uint8_t(preset * 37 >> 3);
        ASSERT_EQ(disk_crc16(uint16_t(preset), byte), test_crc16(&byte, 1, uint16_t(preset))) << preset;
    }
    const uint8_t sync[3] = {0xA1, 0xA1, 0xA1};
    // The register after the three sync marks is a constant of its own, so checks of a field can
    // start from it without going over the marks again.
    EXPECT_EQ(disk_crc16_bytes(DISK_CRC_PRESET, sync, 3), DISK_CRC_A1A1A1);
    uint8_t field[1 + 1024];
    field[0] = 0xFB;
    // Multiples of 131 repeat after 256 bytes; adding i >> 7 changes the pattern every 128 bytes,
    // so a block taken from the wrong place gives another CRC.
    for (int i = 1; i <= 1024; ++i) field[i] = uint8_t(i * 131 + (i >> 7));
    // A data mark followed by 128, 256 or 1024 bytes of data.
    for (const size_t n : {size_t(129), size_t(257), size_t(1025)})
        EXPECT_EQ(disk_crc16_bytes(DISK_CRC_A1A1A1, field, n), test_crc16(field, n, DISK_CRC_A1A1A1)) << n;
}

TEST(DiskImage, MfmDiskSavesAndLoadsAgain)
{
    const Bytes file = test_mfm_disk(2, 80, 17, 1);
    // 256 + 2 * 80 * 6400, the header and 160 tracks.
    ASSERT_EQ(file.size(), 1024256u);
    auto img = load(file);
    ASSERT_TRUE(img);
    EXPECT_EQ(img->num_sides, 2u);
    EXPECT_EQ(img->num_tracks, 80u);
    Bytes saved;
    ASSERT_TRUE(disk_save_bytes(img.get(), &saved));
    EXPECT_EQ(saved.size(), size_t(DISK_BUFFER_MIN));
    // The saved file is longer than the source, so the comparison runs over the source's length:
    // the original is the start of what was saved.
    EXPECT_TRUE(std::equal(file.begin(), file.end(), saved.begin()));
    auto again = load(saved);
    ASSERT_TRUE(again);
    EXPECT_EQ(again->num_tracks, 80u);
    // The very last track, whose position would be off if the padding had upset the track count.
    track_cache_load(again.get(), 79, 1);
    EXPECT_EQ(again->num_sectors, 17u);
}

TEST(DiskImage, PravetzImageRoundTripsThroughItsNibbleTracks)
{
    Bytes file(PRAVETZ_IMAGE_SIZE);
    // The second term shifts the pattern from one 256-byte block to the next, so neighbouring
    // sectors that change places are noticed.
    for (size_t i = 0; i < file.size(); ++i) file[i] = uint8_t(i * 31 + (i >> 8) * 7);
    auto img = load(file, 1);
    ASSERT_TRUE(img);
    auto nib = std::make_unique<PravetzTracks>();
    // Set before the conversion because the volume is written into the address fields; 254 is what
    // comes back below.
    nib->volume = PRAVETZ_VOLUME;
    pravetz_nibblize(img.get(), nib.get());
    // Physical sector 1 of track 3: address prologue, volume, track and sector in 4-and-4.
    const uint8_t* a = nib->tracks[3] + 374 + 6;
    EXPECT_EQ(a[0], 0xD5);
    EXPECT_EQ(a[2], 0x96);
    // 4-and-4 splits a byte into its odd and its even bits, with the unused bits set. 254 is
    // stored as FF FE, and ((FF << 1) | 1) & FE gives 254 again; 3 is stored as AB AB.
    EXPECT_EQ(((a[3] << 1) | 1) & a[4], 254);
    EXPECT_EQ(((a[5] << 1) | 1) & a[6], 3);
    EXPECT_EQ(((a[7] << 1) | 1) & a[8], 1);
    // 342 data bytes and a checksum in 6-and-2 coding, whose lowest valid disk byte is 0x96.
    for (int k = 0; k < 343; ++k) EXPECT_GE(a[22 + k], 0x96) << "a disk byte has its top bit set";

    // The image is wiped so that the flush has to rebuild it from the nibble tracks; otherwise the
    // comparison would hold without any decoding.
    std::memset(img->data.get(), 0, PRAVETZ_IMAGE_SIZE);
    // The flush is asked for through this field. It restores the whole image, then returns the
    // field to 0 and marks the image modified.
    nib->tracks_written = 1;
    ASSERT_TRUE(pravetz_flush(nib.get(), img.get()));
    EXPECT_TRUE(std::memcmp(img->data.get(), file.data(), file.size()) == 0);
    EXPECT_TRUE(img->modified);
    EXPECT_EQ(nib->tracks_written, 0u);
    Bytes saved;
    disk_save_bytes(img.get(), &saved);
    EXPECT_EQ(saved, file);

    // A track with its address fields wiped: the flush stops instead of searching forever.
    std::memset(nib->tracks[10], 0xFF, PRAVETZ_TRACK_BYTES);
    nib->tracks_written = 1;
    EXPECT_FALSE(pravetz_flush(nib.get(), img.get()));
    // After a failure the field keeps its value, so the tracks still count as not written back.
    EXPECT_EQ(nib->tracks_written, 1u);
}

TEST(DiskImage, TrackListStopsAt32AndNotesMissingDataFields)
{
    std::vector<RawSector> secs;
    for (int r = 1; r <= 40; ++r) secs.push_back({0, 0, uint8_t(r), 0, 0xFB, Bytes(0)});
    // 40 ID fields of 16 bytes: three A1, the FE mark, then track, side, sector and size code, and
    // gap bytes for the rest. No data mark follows any of them.
    Bytes t(40 * 16, 0x4E);
    for (int r = 0; r < 40; ++r) {
        uint8_t* p = t.data() + r * 16;
        p[0] = p[1] = p[2] = 0xA1, p[3] = 0xFE, p[4] = 0, p[5] = 0, p[6] = uint8_t(r + 1), p[7] = 0;
    }
    // Filled up to a full track, so that it replaces track 0 exactly and leaves track 1 alone.
    t.resize(TRACK_SIZE, 0x4E);
    Bytes file = test_mfm_disk(1, 2, 1, 1);
    std::copy(t.begin(), t.end(), file.begin() + 256);
    auto img = load(file);
    ASSERT_TRUE(img);
    track_cache_load(img.get(), 0, 0);
    // 40 fields were written; the list ends at 32 and the rest are passed over.
    EXPECT_EQ(img->num_sectors, 32u);
    // -1 stands for an ID field with no data field after it, so dam must be tested before it is
    // used as an offset.
    EXPECT_EQ(img->sectors[0].dam, -1);
    track_cache_load(img.get(), 1, 0);
    // Track 1 still has the one sector it was made with: loading another track replaces the list
    // and adds nothing to the 32.
    EXPECT_EQ(img->num_sectors, 1u);
    EXPECT_GT(img->sectors[0].dam, img->sectors[0].id);
    track_cache_load(img.get(), 1, 1);
    EXPECT_EQ(img->num_sectors, 0u) << "a single-sided disk has no side 1";
}

// One damaged file: says is a piece of text the refusal has to contain, and pravetz is the flag
// passed to the loader.
struct BadCase {
    const char* label;
    Bytes data;
    int pravetz;
    const char* says;
};

TEST(DiskImage, BadInputIsRefusedWithAReason)
{
    const Bytes good = test_mfm_disk(1, 2, 4, 1);
    auto mfm = [&good](size_t at, uint32_t v) {
        Bytes b = good;
        put32(b, at, v);
        return b;
    };
    Bytes edsk = test_edsk(1, 1, {test_mfm_sectors(good, 0, 0)});
    Bytes edsk_track = edsk;
    // Byte 0x34 is the first entry of the EDSK table of track sizes, in units of 256 bytes: 0x40
    // claims 16384.
    edsk_track[0x34] = 0x40;   // a track block longer than the file
    Bytes edsk_sector = edsk;
    // The track block starts at 0x100 and its sector list 0x18 further on, 8 bytes a sector. Byte
    // 7 is the high half of the stored length, so 0x20 means at least 8192 bytes.
    edsk_sector[0x100 + 0x18 + 7] = 0x20;   // sector data longer than its track block
    Bytes edsk_code7 = edsk;
    // Byte 3 is the size code. A sector has 128 << code bytes, so 7 would mean 16384, more than a
    // 6400-byte track can hold.
    edsk_code7[0x100 + 0x18 + 3] = 7;
    Bytes edsk_many = edsk;
    // Byte 0x15 of the track block is its number of sectors.
    edsk_many[0x100 + 0x15] = 40;
    // One side of two tracks with 17 sectors makes the 34 blocks of data.
    Bytes oric = test_oricdisk(1, 2, 17, std::vector<Bytes>(34, Bytes(256, 1)));
    Bytes oric_short(oric.begin(), oric.end() - 1);
    Bytes oric_many = oric;
    // 25 sectors of 256 bytes are 6400 bytes, the whole track, with no room left for marks and
    // gaps.
    put32(oric_many, 16, 25);
    Bytes garbage(5000);
    for (size_t i = 0; i < garbage.size(); ++i) garbage[i] = uint8_t(i * 131 + 7);
    // The 13056 bytes asked for are 256 + 2 * 6400, so cutting off a single byte is enough.
    // Setting the track count to 3 asks for 19456 from the same file.
    const BadCase cases[] = {
        {"empty", {}, 0, "empty"},
        {"garbage", garbage, 0, "not a disk image"},
        {"truncated header", Bytes(good.begin(), good.begin() + 100), 0, "too short"},
        {"truncated tracks", Bytes(good.begin(), good.end() - 1), 0, "need 13056 bytes"},
        {"0 sides", mfm(8, 0), 0, "0 sides"},
        {"3 sides", mfm(8, 3), 0, "3 sides"},
        {"0 tracks", mfm(12, 0), 0, "0 tracks"},
        {"a million tracks", mfm(12, 1000000), 0, "1000000 tracks"},
        {"tracks past the file", mfm(12, 3), 0, "need"},
        {"EDSK track overruns", edsk_track, 0, "runs past the end of the file"},
        {"EDSK sector overruns", edsk_sector, 0, "runs past its track"},
        {"EDSK size code 7", edsk_code7, 0, "size code 7"},
        {"EDSK too many sectors", edsk_many, 0, "too many sectors"},
        {"EDSK header only", Bytes(edsk.begin(), edsk.begin() + 256), 0, "runs past the end"},
        {"ORICDISK truncated", oric_short, 0, "the file has"},
        {"ORICDISK 25 sectors", oric_many, 0, "do not fit"},
        {"Pravetz short", Bytes(PRAVETZ_IMAGE_SIZE - 1), 1, "143360"},
        {"Pravetz long", Bytes(PRAVETZ_IMAGE_SIZE + 256), 1, "143360"},
        {"Pravetz empty", {}, 1, "empty"},
    };
    for (const BadCase& c : cases) {
        SCOPED_TRACE(c.label);
        DiskImage img;
        disk_image_init(&img);
        std::string err;
        EXPECT_FALSE(disk_load_bytes(&img, c.data.data(), c.data.size(), c.pravetz, "bad.dsk", &err));
        EXPECT_NE(err.find("'bad.dsk': "), std::string::npos) << err;
        EXPECT_NE(err.find(c.says), std::string::npos) << err;
        EXPECT_FALSE(img.data);
    }
    // The undamaged EDSK and ORICDISK files load, so the refusals above come from the damage and
    // not from the way the files are built.
    EXPECT_TRUE(load(edsk));
    EXPECT_TRUE(load(oric));
}

TEST(DiskImage, MfmSizedPravetzImageIsNotAnMfmDisk)
{
    std::string err;
    // The same zero bytes are refused without the flag and accepted with it: the size alone does
    // not make the loader take them for a Pravetz disk.
    EXPECT_FALSE(load(Bytes(PRAVETZ_IMAGE_SIZE, 0), 0, &err));
    EXPECT_NE(err.find("not a disk image"), std::string::npos);
    EXPECT_TRUE(load(Bytes(PRAVETZ_IMAGE_SIZE, 0), 1));
}

TEST(DiskImage, FilesSaveThroughTheHostHelper)
{
    const auto dir = std::filesystem::path(VM_BINARY_DIR) / "disk_image_test";
    // No error when the folder is left from an earlier run.
    std::filesystem::create_directories(dir);
    const std::string orig = (dir / "game.dsk").string();
    const Bytes edsk = test_edsk(1, 1, {test_mfm_sectors(test_mfm_disk(1, 1, 9, 1), 0, 0)});
    std::string err;
    ASSERT_TRUE(file_write(orig.c_str(), edsk.data(), edsk.size(), &err)) << err;
    DiskImage img;
    disk_image_init(&img);
    ASSERT_TRUE(disk_load_file(&img, orig.c_str(), 0, &err)) << err;
    EXPECT_EQ(img.format, DISK_FORMAT_EDSK);
    // Marks the image as changed first, so that the cleared flags after the save say something.
    disk_mark_written(&img, 0, 0);
    // An EDSK image is saved as MFM_DISK, and the added .mfm keeps the result from replacing the
    // original file.
    const std::string out = disk_converted_name(img.path);
    EXPECT_EQ(out, (dir / "game.mfm.dsk").string());
    ASSERT_TRUE(disk_save_file(&img, out.c_str(), &err)) << err;
    EXPECT_FALSE(img.modified);
    EXPECT_FALSE(disk_track_written(&img, 0, 0));
    // The image now belongs to the new file, so a later save by path would go there.
    EXPECT_STREQ(img.path, out.c_str());
    DiskImage back;
    disk_image_init(&back);
    ASSERT_TRUE(disk_load_file(&back, out.c_str(), 0, &err)) << err;
    EXPECT_EQ(back.format, DISK_FORMAT_MFM);
    // Loads into an image that already holds a disk, to show that a missing file does not cost the
    // one in memory.
    EXPECT_FALSE(disk_load_file(&back, (dir / "missing.dsk").string().c_str(), 0, &err));
    EXPECT_NE(err.find("missing.dsk"), std::string::npos);
    EXPECT_TRUE(back.data) << "a failed load leaves the image as it was";
    // A dot at the start of a name does not begin an extension, so the suffix is appended to the
    // whole name.
    EXPECT_EQ(disk_converted_name(".hidden"), ".hidden.mfm.dsk");
}

// Reads every sector of every track of both sides through the controller.
std::vector<Bytes> read_all(std::unique_ptr<DiskImage> img, int sides, int tracks)
{
    Fdc1793 f{};
    fdc_init(&f);
    fdc_insert(&f, 0, std::move(img));
    std::vector<Bytes> out;
    // The result runs by side, then track, then sector number. Whatever is compared with it has to
    // be put in the same order.
    for (int s = 0; s < sides; ++s) {
        f.side = uint8_t(s);
        for (int t = 0; t < tracks; ++t) {
            f.head_track = f.track = uint8_t(t);
            // Sectors are asked for by number from 1 up, and the first one not found ends the
            // track; a disk with a gap in its numbering would be cut short there. 32 is as many as
            // the track list holds.
            for (int r = 1; r <= 32; ++r) {
                fdc_write(&f, 2, uint8_t(r));
                fdc_write(&f, 0, 0x80);
                Bytes b;
                // Clocked from one event of the chip to the next, the disk turning between.
                while (fdc_peek(&f, 0) & FDC_ST_BUSY) {
                    fdc_clock(&f, fdc_quiet_cycles(&f));
                    // Reading the data register answers the request; without it the next byte
                    // would find the last one still waiting.
                    if (fdc_peek(&f, 0) & FDC_ST_DRQ) b.push_back(fdc_read(&f, 3));
                }
                if (fdc_read(&f, 0) & FDC_ST_RECORD_NOT_FOUND) break;
                out.push_back(b);
            }
        }
    }
    return out;
}

TEST(DiskImage, ConvertedSedoricDiskReadsLikeTheOriginal)
{
    const std::string path = std::string(VM_SHARED_DIR) + "/testdata/media/SEDORIC4.DSK";
    Bytes file;
    std::string err;
    if (!file_read(path.c_str(), DISK_FILE_LIMIT, &file, &err)) GTEST_SKIP() << "missing " << path;
    // The low bytes of the header's side and track counts, enough for any count a disk can have.
    const int sides = file[8], tracks = file[12];
    std::vector<std::vector<RawSector>> t_s;
    std::vector<Bytes> flat;
    // Tracks are the outer loop here, so the entry for a track and side is at t * sides + s. The
    // EDSK writer takes the list in this order.
    for (int t = 0; t < tracks; ++t)
        for (int s = 0; s < sides; ++s) t_s.push_back(test_mfm_sectors(file, t, s));
    // The first track sets the count for the whole disk; the size check further down fails if
    // another track differs.
    int count = int(t_s[0].size());
    // Side by side, unlike t_s, to match the order of read_all. Searching for each number undoes
    // the interleave, so sectors lying 1, 10, 2 on the track come out as 1, 2, 10.
    for (int s = 0; s < sides; ++s)
        for (int t = 0; t < tracks; ++t)
            for (int r = 1; r <= count; ++r)   // ORICDISK holds a track's sectors by number
                for (const RawSector& x : t_s[size_t(t * sides + s)])
                    if (x.r == r) flat.push_back(x.data);
    ASSERT_EQ(flat.size(), size_t(sides * tracks * count)) << "every track of the master has the same sectors";

    // The original goes through the same controller as the conversions, so a difference comes from
    // the converting and not from the reading.
    const std::vector<Bytes> want = read_all(load(file), sides, tracks);
    ASSERT_EQ(want.size(), flat.size());
    auto edsk = load(test_edsk(sides, tracks, t_s));
    ASSERT_TRUE(edsk);
    // Compared inside EXPECT_TRUE, which keeps gtest from printing whole disks of bytes when it
    // fails.
    EXPECT_TRUE(read_all(std::move(edsk), sides, tracks) == want) << "extended DSK";
    // ORICDISK lays each track's sectors out by number: compare each sector by its number.
    auto oric = load(test_oricdisk(sides, tracks, count, flat));
    ASSERT_TRUE(oric);
    const std::vector<Bytes> got = read_all(std::move(oric), sides, tracks);
    ASSERT_EQ(got.size(), want.size());
    EXPECT_TRUE(got == flat) << "ORICDISK";
}

} // namespace
