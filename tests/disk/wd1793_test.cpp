// The WD1793 against its data sheet: type I stepping, verify and settling times, the status
// bits of each command type, sector transfers on a turning disk with their DRQ and INTRQ times
// in cycles, record not found, stored CRCs left alone, lost data, write protection, force
// interrupt, read address, read and write track.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>
#include <memory>

#include "disk/wd1793.h"
#include "support/disk_writers.h"

namespace {

// The controller is driven directly through its register reads and writes and fdc_clock, with no
// CPU around it, so times can be counted to the cycle. The Wd fixture puts a disk in drive 0 and
// records INTRQ and DRQ through callbacks into a Lines. A test loads the registers first, because
// writing the command starts it, then clocks or transfers, and reads the status, which also lowers
// INTRQ. LazyChip repeats this wiring for two chips that are clocked differently and must stay
// equal.
struct Lines {
    // intrq and drq are the current levels. intrq_raised counts calls that set INTRQ and is not
    // lowered with the line, so it shows repeated interrupts that the level alone would hide.
    int intrq = 0, drq = 0, intrq_raised = 0;
};

// Where test_raw_track puts the fields of sector r (from 1): the first A1 of its ID field;
// the data mark follows 47 bytes later.
constexpr int64_t id_start(int r) { return 72 + 342 * (r - 1); }
constexpr int64_t ID_END = 10;        // from the first A1 to the byte after the ID's CRC
constexpr int64_t FIRST_DATA = 49;    // to the byte after the first data byte
constexpr int64_t REV = 200000;       // cycles a revolution at 300 rpm

// The cycle at which byte p of a 6400-byte track starts under the head.
int64_t byte_cycle(int64_t p) { return p * REV / 6400; }
// Cycles from the disk standing at cycle `rot` of its revolution until byte `begin + to` has
// passed, the field starting at `begin` not having begun yet.
long cycles_to(long rot, int64_t begin, int64_t to)
{
    const long wait = long(((byte_cycle(begin) - rot) % REV + REV) % REV);
    return wait + long(byte_cycle(begin + to) - byte_cycle(begin));
}
// Cycles from `rot` to the fifth index pulse.
long five_index_pulses(long rot) { return REV - rot + 4 * REV; }

// The cast holds just for chips whose intrq_ctx points at a Lines, as Wd sets it; LazyChip stores
// a pointer to itself there and has its own accessor.
Lines& lines(Fdc1793* f) { return *static_cast<Lines*>(f->intrq_ctx); }

struct Wd : ::testing::Test {
    Fdc1793 f{};
    Lines l;
    // A copy of the image last inserted, kept unmodified so that a test can compare the disk with
    // its state before a write.
    Bytes file;

    void SetUp() override
    {
        fdc_init(&f);
        f.intrq_ctx = f.drq_ctx = &l;
        // The callbacks capture nothing and find their Lines through the chip's context pointer,
        // which is why that pointer is set first.
        f.set_intrq = [](Fdc1793* c) { lines(c).intrq = 1, lines(c).intrq_raised++; };
        f.clr_intrq = [](Fdc1793* c) { lines(c).intrq = 0; };
        f.set_drq = [](Fdc1793* c) { lines(c).drq = 1; };
        f.clr_drq = [](Fdc1793* c) { lines(c).drq = 0; };
        insert(test_mfm_disk(2, 40, 17, 1));
    }
    void insert(const Bytes& b, int drive = 0)
    {
        file = b;
        auto img = std::make_unique<DiskImage>();
        disk_image_init(img.get());
        std::string err;
        ASSERT_TRUE(disk_load_bytes(img.get(), b.data(), b.size(), 0, "t.dsk", &err)) << err;
        fdc_insert(&f, drive, std::move(img));
    }
    DiskImage* disk(int drive = 0) { return f.disks[drive].get(); }
    // The pointer leads into the inserted image and is good as long as that disk exists.
    uint8_t* raw(int track, int side) { return disk()->data.get() + disk_track_offset(disk(), track, side); }
    // Clocks until INTRQ or `limit` cycles; returns the cycles it took, -1 when none came.
    long until_intrq(long limit)
    {
        // Counting from 1 makes the result the number of cycles clocked, including the one that
        // raised INTRQ. If the line were already high on entry the result would be 1, so an
        // earlier interrupt must have been cleared.
        for (long c = 1; c <= limit; ++c) {
            fdc_clock(&f, 1);
            if (l.intrq) return c;
        }
        return -1;
    }
    // Reads the data register at each DRQ until INTRQ; returns the bytes.
    Bytes transfer(long limit = 2000000)
    {
        // The byte is taken in the very cycle DRQ rises, so nothing is lost. An INTRQ still high
        // on entry gives an empty result, and so does a command that ends without DRQ.
        Bytes out;
        for (long c = 0; c < limit && !l.intrq; ++c) {
            fdc_clock(&f, 1);
            if (l.drq) out.push_back(fdc_read(&f, 3));
        }
        return out;
    }
    void command(uint8_t cmd) { fdc_write(&f, 0, cmd); }
    // The target goes into the data register, then 0x10 seeks at the 6 ms rate without verify.
    // INTRQ is still high on return, because the status isn't read here.
    void seek(int track)
    {
        fdc_write(&f, 3, uint8_t(track));
        command(0x10);
        ASSERT_GT(until_intrq(2000000), 0);
    }
    uint8_t status() { return fdc_read(&f, 0); }
};

struct TypeOneCase {
    const char* label;
    int head, track_reg, data;   // before
    uint8_t cmd;
    int head_after, track_after;
    long cycles;                 // until INTRQ (steps and settling; verify adds the search)
    uint8_t status;              // after, index bit masked: the head stays loaded with a disk in
};

TEST_F(Wd, TypeOneStepsAtTheStepRateAndSettlesWhenVerifying)
{
    const TypeOneCase cases[] = {
        {"restore from 5, 6 ms", 5, 5, 0, 0x00, 0, 0, 5 * 6000, 0x24},
        {"restore, head load", 5, 5, 0, 0x08, 0, 0, 5 * 6000, 0x24},
        {"restore on 0", 0, 0, 0, 0x00, 0, 0, 20, 0x24},
        {"seek 10, 30 ms", 0, 0, 10, 0x13, 10, 10, 10 * 30000, 0x20},
        {"seek 3 from 7, 12 ms", 7, 7, 3, 0x11, 3, 3, 4 * 12000, 0x20},
        {"seek verify settles and waits for an ID", 0, 0, 2, 0x14, 2, 2, 2 * 6000 + 30000, 0x20},
        {"verify against wrong track register", 4, 6, 8, 0x14, 6, 8, 2 * 6000 + 30000, 0x30},
        {"seek past last track", 0, 0, 90, 0x18, 39, 39, 39 * 6000, 0x30},
        {"step-in with update, 20 ms", 3, 3, 0, 0x52, 4, 4, 20000, 0x20},
        {"step-in without update", 3, 3, 0, 0x42, 4, 3, 20000, 0x20},
        {"step-out with update", 3, 3, 0, 0x70, 2, 2, 6000, 0x20},
        {"step-out on track 0", 0, 0, 0, 0x70, 0, 0, 20, 0x24},
    };
    for (const TypeOneCase& c : cases) {
        SCOPED_TRACE(c.label);
        f.head_track = uint8_t(c.head);
        f.track = uint8_t(c.track_reg);
        f.data = uint8_t(c.data);
        const long rot = f.rot_cycle;
        command(c.cmd);
        EXPECT_EQ(fdc_peek(&f, 0) & FDC_ST_BUSY, FDC_ST_BUSY);
        long want = c.cycles;
        if (c.cmd & 0x04) {
            // After settling, the next ID field of the track; the first sector's comes first
            // after the index. None with the track register's number: the fifth index pulse.
            const long settled = (rot + c.cycles) % REV;
            long best = -1;
            for (int r = 1; r <= 17; ++r) {
                const long t = cycles_to(settled, id_start(r), ID_END);
                if (best < 0 || t < best) best = t;
            }
            want += c.status & FDC_ST_SEEK_ERROR ? five_index_pulses(settled) : best;
        }
        EXPECT_EQ(until_intrq(3000000), want);
        EXPECT_EQ(f.head_track, c.head_after);
        EXPECT_EQ(f.track, c.track_after);
        EXPECT_EQ(status() & ~FDC_ST_INDEX, c.status);
        EXPECT_EQ(l.intrq, 0) << "reading the status clears INTRQ";
    }
}

TEST_F(Wd, StepRepeatsTheLastDirection)
{
    f.head_track = f.track = 5;
    command(0x58);   // step-in, update
    until_intrq(100000);
    // Step carries no direction of its own. After the step-in it goes from 6 to 7, and after the
    // step-out below it goes from 6 to 5.
    command(0x38);   // step, update
    until_intrq(100000);
    EXPECT_EQ(f.head_track, 7);
    command(0x78);
    until_intrq(100000);
    command(0x38);
    until_intrq(100000);
    EXPECT_EQ(f.head_track, 5);
    EXPECT_EQ(f.track, 5);
}

TEST_F(Wd, TypeOneStatusShowsIndexTrackZeroAndWriteProtectLive)
{
    disk()->write_protected = 1;
    command(0x00);
    until_intrq(100);
    int index_cycles = 0;
    // One full revolution meets the whole index pulse wherever the disk stood at the start.
    // Sampling every 100 cycles gives an exact sum as long as the pulse length is a multiple of
    // 100.
    for (int c = 0; c < FDC_REVOLUTION_CYCLES; c += 100) {
        fdc_clock(&f, 100);
        const uint8_t s = fdc_peek(&f, 0);
        EXPECT_EQ(s & (FDC_ST_TRACK0 | FDC_ST_WRITE_PROTECT), FDC_ST_TRACK0 | FDC_ST_WRITE_PROTECT);
        if (s & FDC_ST_INDEX) index_cycles += 100;
    }
    EXPECT_EQ(index_cycles, FDC_INDEX_CYCLES);
}

// Not ready: a restore ends at once without finding track 0; type II and III commands are not
// carried out (INTRQ at once, not ready).
TEST_F(Wd, EmptyDriveEndsEveryCommandAtOnce)
{
    auto img = fdc_eject(&f, 0);
    struct Case { uint8_t cmd; uint8_t status; } cases[] = {
        {0x00, FDC_ST_NOT_READY | FDC_ST_SEEK_ERROR},
        {0x80, FDC_ST_NOT_READY},
        {0xA0, FDC_ST_NOT_READY},
        {0xC0, FDC_ST_NOT_READY},
        {0xE0, FDC_ST_NOT_READY},
        {0xF0, FDC_ST_NOT_READY},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(int(c.cmd));
        l.intrq = 0;
        fdc_write(&f, 2, 1);
        command(c.cmd);
        EXPECT_EQ(l.intrq, 1);
        EXPECT_EQ(l.drq, 0);
        EXPECT_EQ(status(), c.status);
        EXPECT_EQ(f.op, FDC_IDLE);
    }
    fdc_insert(&f, 0, std::move(img));
    fdc_clock(&f, 100000);
    EXPECT_EQ(l.drq, 0) << "a disk put in later starts nothing";
}

TEST_F(Wd, ReadSectorTimesDrqAndIntrqInCycles)
{
    seek(3);
    fdc_write(&f, 2, 9);
    l.intrq = 0;
    const long rot = f.rot_cycle;
    command(0x80);
    EXPECT_EQ(fdc_peek(&f, 0), FDC_ST_BUSY | FDC_ST_NOT_READY) << "bit 7 reads high through a transfer";
    long c = 0, first = -1, second = -1, last_drq = -1;
    Bytes got;
    while (!l.intrq && c < 500000) {
        fdc_clock(&f, 1);
        ++c;
        if (l.drq) {
            if (first < 0) first = c;
            else if (second < 0) second = c;
            last_drq = c;
            got.push_back(fdc_read(&f, 3));
        }
    }
    EXPECT_EQ(first, cycles_to(rot, id_start(9), FIRST_DATA)) << "the data field has come round";
    EXPECT_EQ(second - first, FDC_BYTE_CYCLES);
    EXPECT_EQ(c - last_drq, FDC_BYTE_CYCLES) << "INTRQ once the CRC has passed";
    ASSERT_EQ(got.size(), 256u);
    for (int k = 0; k < 256; ++k) ASSERT_EQ(got[size_t(k)], test_pattern(3, 0, 9, k)) << k;
    EXPECT_EQ(status(), 0);
}

// Command bit 1 switches the side comparison on and bit 3 is the side wanted: 0x8A asks for side 1
// and 0x82 for side 0, while the head reads side 0.
TEST_F(Wd, SectorSearchMatchesTrackSectorAndSide)
{
    struct Case {
        const char* label;
        int track_reg, sector;
        uint8_t cmd;
        uint8_t status;
        size_t bytes;
    } cases[] = {
        {"found", 2, 17, 0x80, 0x00, 256},
        {"no such sector", 2, 18, 0x80, FDC_ST_RECORD_NOT_FOUND, 0},
        {"track register differs from the IDs", 5, 1, 0x80, FDC_ST_RECORD_NOT_FOUND, 0},
        {"side compare wants side 1", 2, 1, 0x8A, FDC_ST_RECORD_NOT_FOUND, 0},
        {"side compare wants side 0", 2, 1, 0x82, 0x00, 256},
    };
    seek(2);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        // The register is changed without moving the head, which stays on track 2. Register 5
        // therefore matches no ID field there.
        f.track = uint8_t(c.track_reg);
        fdc_write(&f, 2, uint8_t(c.sector));
        command(c.cmd);
        EXPECT_EQ(transfer().size(), c.bytes);
        EXPECT_EQ(status(), c.status);
    }
}

// Stored CRCs are neither compared nor reported: a data field and an ID field with wrong CRC
// bytes read as any other. A deleted data mark shows as the record type.
TEST_F(Wd, WrongStoredCrcsAreNotReportedAndDeletedMarkIsTheRecordType)
{
    track_cache_load(disk(), 0, 0);
    const SectorRef s = disk()->sectors[3];   // sector 4: a data byte changed, CRC left
    disk()->data[s.dam + 10] ^= 0x01;
    const SectorRef i = disk()->sectors[5];   // sector 6: both ID CRC bytes wrong
    disk()->data[i.id + 5] ^= 0xFF;
    disk()->data[i.id + 6] ^= 0x5A;
    for (uint8_t r : {uint8_t(4), uint8_t(6)}) {
        SCOPED_TRACE(int(r));
        fdc_write(&f, 2, r);
        command(0x80);
        const Bytes got = transfer();
        EXPECT_EQ(got.size(), 256u);
        EXPECT_EQ(status(), 0);
    }
    fdc_write(&f, 3, 0);
    command(0x14);   // seek to 0 with verify over the wrong ID CRC: no seek error, no CRC error
    ASSERT_GT(until_intrq(3000000), 0);
    EXPECT_EQ(status() & (FDC_ST_SEEK_ERROR | FDC_ST_CRC_ERROR), 0);

    const SectorRef d = disk()->sectors[4];   // sector 5 becomes deleted data
    disk()->data[d.dam] = 0xF8;
    fdc_write(&f, 2, 5);
    command(0x80);
    transfer();
    EXPECT_EQ(status(), FDC_ST_RECORD_TYPE);
}

TEST_F(Wd, UnreadBytesAreLost)
{
    fdc_write(&f, 2, 2);
    command(0x80);
    ASSERT_GT(until_intrq(500000), 0);
    EXPECT_EQ(status(), FDC_ST_LOST_DATA);
    EXPECT_EQ(fdc_read(&f, 3), test_pattern(0, 0, 2, 255)) << "the last byte overwrote the others";
}

// Past the track's last sector the search for sector 18 runs to the fifth index pulse and
// the command ends with record not found.
TEST_F(Wd, MultiSectorReadRunsToTheLastSectorOfTheTrackThenRecordNotFound)
{
    seek(1);
    fdc_write(&f, 2, 1);
    command(0x90);
    Bytes got;
    long c = 0, last_byte = 0;
    for (; c < 10000000 && !l.intrq; ++c) {
        fdc_clock(&f, 1);
        if (l.drq) got.push_back(fdc_read(&f, 3)), last_byte = c;
    }
    ASSERT_EQ(got.size(), 17u * 256);
    for (int r = 1; r <= 17; ++r)
        ASSERT_EQ(got[size_t((r - 1) * 256 + 7)], test_pattern(1, 0, r, 7)) << r;
    EXPECT_EQ(f.sector, 18);
    EXPECT_EQ(status(), FDC_ST_RECORD_NOT_FOUND);
    EXPECT_GT(c - last_byte, 4 * REV) << "five index pulses after the last sector";
    EXPECT_LE(c - last_byte, 5 * REV + FDC_BYTE_CYCLES);
}

TEST_F(Wd, WriteSectorStoresDataWithItsCrcAndMarksTheTrack)
{
    seek(6);
    f.side = 1;
    fdc_write(&f, 2, 3);
    const long rot = f.rot_cycle;
    command(0xA1);   // deleted data mark
    long c = 0, first = -1;
    int k = 0;
    while (!l.intrq && c < 500000) {
        fdc_clock(&f, 1);
        ++c;
        if (l.drq) {
            if (first < 0) first = c;
            fdc_write(&f, 3, uint8_t(0x40 + k++));
        }
    }
    EXPECT_EQ(first, cycles_to(rot, id_start(3), ID_END)) << "DRQ once the ID field has passed";
    EXPECT_EQ(k, 256);
    EXPECT_EQ(status(), 0);
    EXPECT_TRUE(disk()->modified);
    EXPECT_TRUE(disk_track_written(disk(), 6, 1));
    EXPECT_FALSE(disk_track_written(disk(), 6, 0));
    std::vector<uint8_t> now(disk()->data.get(), disk()->data.get() + file.size());
    const auto secs = test_mfm_sectors(now, 6, 1);
    ASSERT_EQ(secs.size(), 17u);
    EXPECT_EQ(secs[2].mark, 0xF8);
    EXPECT_EQ(secs[2].data[0], 0x40);
    EXPECT_EQ(secs[2].data[255], uint8_t(0x40 + 255));
    EXPECT_EQ(secs[3].data, test_mfm_sectors(file, 6, 1)[3].data) << "the next sector is untouched";
    // The CRC the chip wrote is the one a reader expects.
    fdc_write(&f, 2, 3);
    command(0x80);
    const Bytes back = transfer();
    EXPECT_EQ(back.size(), 256u);
    EXPECT_EQ(status(), FDC_ST_RECORD_TYPE);
}

TEST_F(Wd, WriteWithoutFirstByteEndsWithLostDataAndWritesNothing)
{
    fdc_write(&f, 2, 1);
    command(0xA0);
    ASSERT_GT(until_intrq(500000), 0);
    EXPECT_EQ(status(), FDC_ST_LOST_DATA);
    EXPECT_FALSE(disk()->modified);
}

TEST_F(Wd, WriteProtectedDiskRefusesWrites)
{
    disk()->write_protected = 1;
    for (uint8_t cmd : {uint8_t(0xA0), uint8_t(0xF0)}) {
        SCOPED_TRACE(int(cmd));
        fdc_write(&f, 2, 1);
        command(cmd);
        // The refusal comes with the command write, before any clocking and without asking for a
        // byte.
        EXPECT_EQ(l.intrq, 1);
        EXPECT_EQ(status(), FDC_ST_WRITE_PROTECT);
    }
    EXPECT_FALSE(disk()->modified);
}

// Read address takes the next ID field to pass the head; a second one right after it the one
// after that.
TEST_F(Wd, ReadAddressGivesTheNextIdFields)
{
    seek(4);
    const long rot = f.rot_cycle;
    int next = 1;
    for (int r = 1; r <= 17; ++r)
        if (cycles_to(rot, id_start(r), 0) < cycles_to(rot, id_start(next), 0)) next = r;
    command(0xC0);
    Bytes a = transfer();
    EXPECT_EQ(status(), 0);
    command(0xC0);
    Bytes b = transfer();
    ASSERT_EQ(a.size(), 6u);
    ASSERT_EQ(b.size(), 6u);
    EXPECT_EQ(a[0], 4);
    EXPECT_EQ(a[2], next);
    EXPECT_EQ(b[2], next % 17 + 1);
    const uint8_t id[] = {0xA1, 0xA1, 0xA1, 0xFE, b[0], b[1], b[2], b[3]};
    const uint16_t crc = test_crc16(id, 8);
    EXPECT_EQ(b[4], crc >> 8);
    EXPECT_EQ(b[5], crc & 0xFF);
    EXPECT_EQ(f.sector, 4) << "the sector register receives the ID's track";
}

TEST_F(Wd, ReadTrackGivesTheRawTrack)
{
    seek(2);
    command(0xE0);
    const Bytes got = transfer(1000000);
    ASSERT_EQ(got.size(), size_t(TRACK_SIZE));
    EXPECT_TRUE(std::memcmp(got.data(), raw(2, 0), TRACK_SIZE) == 0);
    EXPECT_EQ(status(), 0);
}

TEST_F(Wd, WriteTrackTranslatesMarksAndWritesCrcs)
{
    seek(5);
    Bytes stream;
    // The stream isn't a literal copy of the track: F5 is written as A1 and a single F7 becomes
    // two CRC bytes. The 40 gap bytes and 12 zeros put the first A1 at offset 52, the FE at 55 and
    // the ID's CRC at 60 and 61, where the checks below look.
    auto add = [&stream](int n, uint8_t v) { stream.insert(stream.end(), size_t(n), v); };
    add(40, 0x4E);
    add(12, 0x00);
    add(3, 0xF5);
    stream.insert(stream.end(), {0xFE, 5, 0, 1, 1, 0xF7});
    add(22, 0x4E);
    add(12, 0x00);
    add(3, 0xF5);
    stream.push_back(0xFB);
    for (int k = 0; k < 256; ++k) stream.push_back(uint8_t(k & 0x7F));   // F5-F7 are not data here
    stream.push_back(0xF7);
    add(6400, 0x4E);   // more than a track: the index pulse ends the command
    command(0xF0);
    size_t i = 0;
    for (long c = 0; c < 1000000 && !l.intrq; ++c) {
        fdc_clock(&f, 1);
        // The stream holds 6756 bytes and the 6400-byte track takes fewer, since each F7 fills two
        // places, so the index stays within the vector.
        if (l.drq) fdc_write(&f, 3, stream[i++]);
    }
    EXPECT_EQ(status(), 0);
    const uint8_t* t = raw(5, 0);
    const uint8_t want_id[] = {0xA1, 0xA1, 0xA1, 0xFE, 5, 0, 1, 1};
    EXPECT_TRUE(std::memcmp(t + 52, want_id, 8) == 0);
    const uint16_t crc = test_crc16(want_id, 8);
    EXPECT_EQ(t[60], crc >> 8);
    EXPECT_EQ(t[61], crc & 0xFF);
    EXPECT_EQ(t[6399], 0x4E);
    // The freshly formatted sector reads back.
    fdc_write(&f, 2, 1);
    command(0x80);
    const Bytes back = transfer();
    ASSERT_EQ(back.size(), 256u);
    EXPECT_EQ(back[200], 200 & 0x7F);
    EXPECT_EQ(status(), 0);
    fdc_write(&f, 2, 2);
    command(0x80);
    transfer();
    EXPECT_EQ(status(), FDC_ST_RECORD_NOT_FOUND) << "the old sectors are gone";
}

// The low four bits choose when to interrupt: 0xD8 at once, 0xD4 at the index pulse, 0xD2 when the
// drive stops being ready and 0xD1 when it becomes ready. 0xD0 has none set and just stops the
// command.
TEST_F(Wd, ForceInterruptConditions)
{
    fdc_write(&f, 2, 1);
    command(0x80);
    fdc_clock(&f, 200);
    command(0xD0);
    EXPECT_EQ(f.op, FDC_IDLE);
    EXPECT_EQ(fdc_peek(&f, 0) & FDC_ST_BUSY, 0);
    EXPECT_EQ(l.intrq_raised, 0) << "0xD0 ends the command without an interrupt";
    EXPECT_EQ(l.drq, 0);
    fdc_clock(&f, 10000);
    EXPECT_EQ(l.intrq_raised, 0);

    command(0xD8);
    EXPECT_EQ(l.intrq_raised, 1);

    command(0xD4);
    const int before = l.intrq_raised;
    // A full revolution holds one index pulse, whatever the disk's position when the condition was
    // set.
    fdc_clock(&f, FDC_REVOLUTION_CYCLES);
    EXPECT_EQ(l.intrq_raised, before + 1) << "one interrupt per index pulse";

    command(0xD2);
    auto img = fdc_eject(&f, 0);
    // The change of readiness is noticed while clocking, not by the eject call, so a few cycles
    // must pass.
    fdc_clock(&f, 10);
    EXPECT_EQ(l.intrq_raised, before + 2) << "drive becomes not ready";
    command(0xD1);
    fdc_insert(&f, 0, std::move(img));
    fdc_clock(&f, 10);
    EXPECT_EQ(l.intrq_raised, before + 3) << "drive becomes ready";
}

TEST_F(Wd, HeadSettlingDelaysTheFirstByte)
{
    fdc_write(&f, 2, 1);
    const long rot = f.rot_cycle;
    command(0x84);
    long c = 0;
    while (!l.drq && c < 500000) fdc_clock(&f, 1), ++c;
    EXPECT_EQ(c, FDC_SETTLE_CYCLES + cycles_to((rot + FDC_SETTLE_CYCLES) % REV, id_start(1), FIRST_DATA));
}

TEST_F(Wd, LongClockingKeepsEachByteOnTime)
{
    fdc_write(&f, 2, 1);
    const long rot = f.rot_cycle;
    command(0x80);
    fdc_clock(&f, int(cycles_to(rot, id_start(1), FIRST_DATA)) + 10 * FDC_BYTE_CYCLES);
    EXPECT_EQ(f.pos, 11);
    EXPECT_EQ(fdc_peek(&f, 0) & FDC_ST_LOST_DATA, FDC_ST_LOST_DATA);
}

TEST_F(Wd, OversizedOrMisplacedFieldsStayInsideTheImage)
{
    // An ID claiming size code 7 on the last sector of the last track of the last side:
    // the data field wraps within the track and the transfer ends; nothing outside is read.
    Bytes b = test_mfm_disk(1, 1, 1, 3);
    const size_t id = 256 + 60 + 12 + 3;
    b[id + 4] = 7;
    const uint16_t crc = test_crc16(&b[id - 3], 8);
    b[id + 5] = uint8_t(crc >> 8);
    b[id + 6] = uint8_t(crc);
    insert(b, 1);
    f.cur_drive = 1;
    fdc_write(&f, 2, 1);
    command(0x80);
    EXPECT_EQ(transfer().size(), 1024u);
    command(0xE0);
    command(0xD0);   // a new command is taken only once the chip is not busy
    f.side = 1;      // a side the disk does not have
    command(0xE0);
    EXPECT_EQ(l.intrq, 1);
    EXPECT_EQ(status(), FDC_ST_RECORD_NOT_FOUND);
}

// The machine clocks the chip lazily: only when the quiet time that fdc_clock answered has
// run out, or when the CPU touches it. Two chips with the same disk, one clocked cycle by cycle
// and one in those batches, with a CPU taking (or giving) a byte at DRQ every `period` cycles:
// every cycle where the first changes a line must end one of the second's batches (so the
// machine sees each DRQ and INTRQ at its cycle), and the two must agree at every access.
struct LazyChip {
    Fdc1793 f{};
    Lines l;
    // Counts callback calls, including one that leaves a line at its old level, so the comparison
    // covers each moment at which the chip touches a line.
    long line_changes = 0;
    // Each chip numbers its own bytes. The two receive the same values as long as their DRQs come
    // at the same accesses.
    uint8_t next_value = 0;

    explicit LazyChip(const Bytes& file, int empty_drive)
    {
        fdc_init(&f);
        // The chip keeps this object's address, so a LazyChip must stay where it was constructed.
        f.intrq_ctx = f.drq_ctx = this;
        f.set_intrq = [](Fdc1793* c) { chip(c).l.intrq = 1, chip(c).l.intrq_raised++, chip(c).line_changes++; };
        f.clr_intrq = [](Fdc1793* c) { chip(c).l.intrq = 0, chip(c).line_changes++; };
        f.set_drq = [](Fdc1793* c) { chip(c).l.drq = 1, chip(c).line_changes++; };
        f.clr_drq = [](Fdc1793* c) { chip(c).l.drq = 0, chip(c).line_changes++; };
        if (!empty_drive) insert_disk(file);
        f.head_track = f.track = 2;
    }
    static LazyChip& chip(Fdc1793* c) { return *static_cast<LazyChip*>(c->intrq_ctx); }
    void insert_disk(const Bytes& file)
    {
        auto img = std::make_unique<DiskImage>();
        disk_image_init(img.get());
        std::string err;
        ASSERT_TRUE(disk_load_bytes(img.get(), file.data(), file.size(), 0, "t.dsk", &err)) << err;
        fdc_insert(&f, 0, std::move(img));
    }
    // What a DOS does at each of its polls: the byte at DRQ, and the status once INTRQ came.
    void cpu_access(uint8_t cmd)
    {
        // The mask takes in 0xA0 to 0xBF, the sector writes, and the second test takes in track
        // writes; a DRQ under other commands is answered by a read.
        const bool writes = (cmd & 0xE0) == 0xA0 || cmd >= 0xF0;
        if (l.drq && writes) fdc_write(&f, 3, next_value++);
        else if (l.drq) fdc_read(&f, 3);
        if (l.intrq) fdc_read(&f, 0);
    }
    // Counters and positions are included beside the registers, so a drift is caught before it
    // reaches a visible line. The peeked status adds the bits that are worked out when read.
    std::vector<int64_t> state() const
    {
        std::vector<int64_t> v = {f.status, f.track, f.sector, f.data, f.head_track, f.rot_index,
                                  f.record_type, f.cmd_type, f.int_conditions, f.was_ready, f.phase, f.op,
                                  f.cur_sector.id, f.cur_sector.dam, f.sector_len, f.pos, f.byte_clock,
                                  f.intrq_countdown, f.drq_countdown, f.intrq_status, f.rot_cycle, f.track_base,
                                  f.crc, l.intrq, l.drq, l.intrq_raised, fdc_peek(&f, 0)};
        if (f.disks[0]) v.push_back(f.disks[0]->modified);
        return v;
    }
};

// insert_at must be a multiple of period, because the disk goes in at an access time: 5000 is the
// fifth access with a period of 1000.
struct LazyCase {
    const char* label;
    uint8_t cmd;
    int period;      // cycles between the CPU's accesses
    long cycles;
    long insert_at;  // drive 0 empty until then; 0: a disk from the start
};

TEST(WdLazy, LinesChangeOnlyWhereTheQuietTimeEnds)
{
    const Bytes file = test_mfm_disk(2, 10, 17, 1);
    const LazyCase cases[] = {
        {"read sector", 0x80, 200, 220000, 0},
        {"read sector, CPU in time", 0x80, 20, 220000, 0},
        {"read sectors to the end of the track", 0x90, 50, 1250000, 0},
        {"write sector", 0xA0, 20, 220000, 0},
        {"write sectors, bytes missed", 0xB0, 70, 1250000, 0},
        {"read address", 0xC0, 100, 210000, 0},
        {"read track", 0xE0, 24, 410000, 0},
        {"write track", 0xF0, 20, 410000, 0},
        {"seek with verify", 0x1E, 7000, 300000, 0},
        {"index interrupts", 0xD4, 7000, 3 * FDC_REVOLUTION_CYCLES, 0},
        {"read on an empty drive", 0x80, 1000, 30000, 5000},
        {"interrupt on becoming ready", 0xD1, 1000, 30000, 5000},
    };
    for (const LazyCase& c : cases) {
        SCOPED_TRACE(c.label);
        LazyChip ref(file, c.insert_at != 0), lazy(file, c.insert_at != 0);
        for (LazyChip* x : {&ref, &lazy}) {
            fdc_write(&x->f, 2, 3);
            fdc_write(&x->f, 3, 5);
            fdc_write(&x->f, 0, c.cmd);
        }
        int quiet = fdc_quiet_cycles(&lazy.f);
        long batches = 0;
        for (long t = 0; t < c.cycles;) {
            const long next = std::min(c.cycles, (t / c.period + 1) * c.period);
            std::vector<long> changes;   // where the cycle-by-cycle chip changed a line
            for (long u = t + 1; u <= next; ++u) {
                const long before = ref.line_changes;
                fdc_clock(&ref.f, 1);
                if (ref.line_changes != before) changes.push_back(u);
            }
            std::vector<long> ends;
            for (long u = t; u < next; ++batches) {
                const int step = int(std::min<long>(quiet, next - u));
                quiet = fdc_clock(&lazy.f, step);
                ASSERT_EQ(quiet, fdc_quiet_cycles(&lazy.f)) << "after cycle " << u + step;
                u += step;
                ends.push_back(u);
            }
            for (const long u : changes)
                ASSERT_TRUE(std::find(ends.begin(), ends.end(), u) != ends.end()) << "a line changed at cycle " << u;
            t = next;
            if (t == c.insert_at) {
                ref.insert_disk(file);
                lazy.insert_disk(file);
            }
            ref.cpu_access(c.cmd);
            lazy.cpu_access(c.cmd);
            quiet = fdc_quiet_cycles(&lazy.f);   // an access may move the next event
            ASSERT_EQ(lazy.state(), ref.state()) << "at cycle " << t;
        }
        const DiskImage& a = *lazy.f.disks[0];
        const DiskImage& b = *ref.f.disks[0];
        ASSERT_EQ(a.data_len, b.data_len);
        EXPECT_EQ(std::memcmp(a.data.get(), b.data.get(), b.data_len), 0);
        EXPECT_GT(ref.l.intrq_raised, 0) << "the command ran to its interrupt";
        EXPECT_LT(batches, c.cycles / 4) << "the quiet times let the clocking skip";
    }
}

} // namespace
