// The WD1793 of the Microdisc measured by 6502 programs, against the chip's data sheet and a
// disk turning at 300 rpm (200000 cycles a revolution, byte p of a track passing p x 200000 /
// 6400 cycles after the index pulse). Each program runs as the Microdisc's EPROM and keeps what
// it saw in RAM from $0010 on; the disks are written by hand (support/disk_writers), one side of
// 40 tracks of 17 sectors of 256 bytes, and test_raw_track lays sector r's ID field out from
// byte 72 + 342 (r - 1), its data mark 47 bytes further.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/machine_setup.h"
#include "disk/wd1793.h"
#include "support/disk_program.h"
#include "support/disk_writers.h"

namespace {

constexpr long REV = 200000;
long byte_cycle(long p) { return p * REV / 6400; }
constexpr long DATA_MARK = 119;   // of sector 1; each sector 342 bytes further

std::string hex(unsigned v)
{
    char b[8];
    std::snprintf(b, sizeof b, "$%x", v);
    return b;
}

// Drive 0 selected, EPROM in view, no interrupt; the stack set; the power-on restore over.
const std::string PREAMBLE = R"(start:
  sei
  ldx #$ff
  txs
  lda #$00
  sta $0314
wr0:
  lda $0310
  lsr
  bcs wr0
)";

// Waits until the chip is not busy (reading the status lowers INTRQ).
std::string wait_idle(const std::string& label)
{
    return label + ":\n  lda $0310\n  lsr\n  bcs " + label + "\n";
}

struct ProgramRun {
    DiskProgram p;
    bool ok = false;
    ProgramRun(const std::string& body, int frames = 400, bool disk = true)
    {
        if (!p.build(PREAMBLE + body + FINISH)) return;
        if (disk && !p.insert(0, test_mfm_disk(1, 40, 17, 1))) return;
        ok = p.run(frames);
    }
};

#define SKIP_WITHOUT_XA() \
    if (!have_xa()) GTEST_SKIP() << "missing " << XA_PATH

// $D0 lowers INTRQ; a status read lowers the INTRQ of a command but not the one of a $D8,
// which stays until the next command.
TEST(Wd1793Programs, ForceInterruptAndTheIntrqLine)
{
    SKIP_WITHOUT_XA();
    struct Case {
        const char* name;
        const char* body;                 // leaves $0314 reads in $10, $11, $12
        std::vector<uint8_t> intrq_bit7;  // 0 while INTRQ is active
    };
    const Case cases[] = {
        {"a status read lowers a restore's INTRQ",
         "  lda #$08\n  sta $0310\nw1: lda $0314\n  bmi w1\n  sta $10\n  lda $0310\n  lda $0314\n  sta $11\n", {0x00, 0x80}},
        {"$D0 lowers a restore's INTRQ",
         "  lda #$08\n  sta $0310\nw1: lda $0314\n  bmi w1\n  sta $10\n  lda #$d0\n  sta $0310\n  lda $0314\n  sta $11\n",
         {0x00, 0x80}},
        {"$D8 holds INTRQ through a status read until $D0",
         "  lda #$d8\n  sta $0310\n  lda $0314\n  sta $10\n  lda $0310\n  lda $0310\n  lda $0314\n  sta $11\n"
         "  lda #$d0\n  sta $0310\n  lda $0314\n  sta $12\n",
         {0x00, 0x00, 0x80}},
        {"$D0 on an idle chip raises nothing",
         "  lda #$d0\n  sta $0310\n  nop\n  nop\n  lda $0314\n  sta $10\n", {0x80}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ProgramRun r(c.body);
        ASSERT_TRUE(r.ok) << r.p.error;
        for (size_t i = 0; i < c.intrq_bit7.size(); ++i)
            EXPECT_EQ(r.p.ram(uint16_t(0x10 + i)) & 0x80, c.intrq_bit7[i]) << "read " << i;
    }
}

// Drive 1 is empty: a restore ends at once without track 0 (seek error), type II and III
// commands are not carried out (INTRQ at once, not ready).
TEST(Wd1793Programs, NotReadyDriveEndsCommandsAtOnce)
{
    SKIP_WITHOUT_XA();
    struct Case { uint8_t cmd; uint8_t status; };
    const Case cases[] = {
        {0x08, FDC_ST_NOT_READY | FDC_ST_SEEK_ERROR},
        {0x80, FDC_ST_NOT_READY},
        {0x90, FDC_ST_NOT_READY},
        {0xA0, FDC_ST_NOT_READY},
        {0xC0, FDC_ST_NOT_READY},
        {0xE0, FDC_ST_NOT_READY},
        {0xF0, FDC_ST_NOT_READY},
    };
    std::string body = "  lda #$20\n  sta $0314\n";   // drive 1
    for (size_t i = 0; i < std::size(cases); ++i) {
        body += "  lda #" + hex(cases[i].cmd) + "\n  sta $0310\n  lda $0314\n  sta " + hex(0x10 + 2 * unsigned(i)) +
                "\n  lda $0310\n  sta " + hex(0x11 + 2 * unsigned(i)) + "\n";
    }
    ProgramRun r(body);
    ASSERT_TRUE(r.ok) << r.p.error;
    for (size_t i = 0; i < std::size(cases); ++i) {
        SCOPED_TRACE(int(cases[i].cmd));
        EXPECT_EQ(r.p.ram(uint16_t(0x10 + 2 * i)) & 0x80, 0) << "INTRQ right after the command";
        EXPECT_EQ(r.p.ram(uint16_t(0x11 + 2 * i)), cases[i].status);
    }
}

// Read sectors from sector s on a 17-sector track: every sector to the last, then the search
// for sector 18 runs out (record not found).
TEST(Wd1793Programs, MultiSectorReadEndsWithRecordNotFoundAfterTheLastSector)
{
    SKIP_WITHOUT_XA();
    struct Case { int first; unsigned bytes; };
    const Case cases[] = {{1, 17 * 256}, {15, 3 * 256}, {17, 256}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.first);
        const std::string body = "  lda #" + hex(unsigned(c.first)) + R"(
  sta $0312
  lda #0
  sta $20
  sta $21
  lda #$90
  sta $0310
rd:
  lda $0318
  bmi nodrq
  lda $0313
  inc $20
  bne rd
  inc $21
  jmp rd
nodrq:
  lda $0314
  bmi rd
  lda $0310
  sta $10
  lda $0312
  sta $11
)";
        ProgramRun r(body, 600);
        ASSERT_TRUE(r.ok) << r.p.error;
        EXPECT_EQ(r.p.ram16(0x20), c.bytes);
        EXPECT_EQ(r.p.ram(0x10), FDC_ST_RECORD_NOT_FOUND);
        EXPECT_EQ(r.p.ram(0x11), 18);
    }
}

// A seek to track 10 at 30000 cycles a step runs 300000 cycles: a command written meanwhile is
// not taken, a force interrupt is.
TEST(Wd1793Programs, OnlyAForceInterruptIsTakenWhileBusy)
{
    SKIP_WITHOUT_XA();
    struct Case {
        const char* name;
        const char* second;   // written right after the seek
        uint8_t track;        // the track register after INTRQ (or the force interrupt)
        uint8_t busy;         // the status' busy bit right after the second write
        uint8_t drq_seen;
    };
    const Case cases[] = {
        {"read sector ignored", "  lda #$80\n  sta $0310\n", 10, 1, 0},
        {"seek to 3 ignored", "  lda #3\n  sta $0313\n  lda #$13\n  sta $0310\n", 10, 1, 0},
        {"restore ignored", "  lda #$08\n  sta $0310\n", 10, 1, 0},
        {"force interrupt taken", "  lda #$d0\n  sta $0310\n", 10, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string body = std::string("  lda #1\n  sta $0312\n  lda #10\n  sta $0313\n  lda #$13\n  sta $0310\n") +
                                 c.second + R"(
  lda $0310
  and #1
  sta $11
  lda #0
  sta $12
w1:
  lda $0318
  bmi nod
  inc $12
nod:
  lda $0310
  lsr
  bcs w1
  lda $0311
  sta $10
)";
        ProgramRun r(body, 100);
        ASSERT_TRUE(r.ok) << r.p.error;
        EXPECT_EQ(r.p.ram(0x10), c.track);
        EXPECT_EQ(r.p.ram(0x11), c.busy);
        EXPECT_EQ(r.p.ram(0x12), c.drq_seen);
        EXPECT_EQ(r.p.m->fdc.head_track, 10);
    }
}

// The chip's reset (the Microdisc's, with the reset button) runs a restore at 30000 cycles a
// step and loads 1 into the sector register. The program seeks, then the reset starts it again:
// it reads the sector register and counts until the busy bit falls (13 cycles a turn, 4 more
// every 256).
TEST(Wd1793Programs, ResetRunsARestoreAndSetsSectorOne)
{
    SKIP_WITHOUT_XA();
    struct Case { int track; };
    const Case cases[] = {{0}, {3}, {7}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.track);
        const std::string body = "  lda $0400\n  cmp #$a5\n  beq second\n  lda #9\n  sta $0312\n  lda #" +
                                 hex(unsigned(c.track)) + R"(
  sta $0313
  lda #$10
  sta $0310
)" + wait_idle("w1") + R"(
  lda #$a5
  sta $0400
  jmp done
second:
  lda $0312
  sta $10
  ldx #0
  ldy #0
cnt:
  lda $0310
  lsr
  bcc cnt_done
  inx
  bne cnt
  iny
  jmp cnt
cnt_done:
  stx $12
  sty $13
  lda $0311
  sta $14
  lda $0310
  and #$1d
  sta $15
done:
)";
        DiskProgram p;
        // The preamble's wait for the power-on restore would hide the reset's: the second start
        // reads the chip first.
        const std::string src = "start:\n  sei\n  ldx #$ff\n  txs\n  lda #$00\n  sta $0314\n" + body + FINISH;
        ASSERT_TRUE(p.build(src)) << p.error;
        ASSERT_TRUE(p.insert(0, test_mfm_disk(1, 40, 17, 1))) << p.error;
        ASSERT_TRUE(p.run(50)) << p.error;
        EXPECT_EQ(p.m->fdc.head_track, c.track);
        p.m->mem[ORIC_PROGRAM_DONE] = 0;
        reset_key(p.m.get(), 0);
        ASSERT_TRUE(p.run(100)) << p.error;
        EXPECT_EQ(p.ram(0x10), 1) << "sector register";
        const unsigned turns = p.ram16(0x12);
        const long cycles = long(turns) * 13 + long(turns / 256) * 4;
        EXPECT_GE(cycles, c.track * 30000L - 40);
        EXPECT_LE(cycles, c.track * 30000L + 60);
        EXPECT_EQ(p.ram(0x14), 0) << "track register";
        EXPECT_EQ(p.ram(0x15), FDC_ST_TRACK0);
    }
}

// Write sector: DRQ after the ID field; the chip takes the first byte 22 byte times (704
// cycles) later. A byte given by then is written with the rest; later, the command ends with
// lost data and the disk is left as it was.
TEST(Wd1793Programs, FirstWriteByteIsTakenAfter22ByteTimes)
{
    SKIP_WITHOUT_XA();
    struct Case { unsigned delay; uint8_t status; bool written; };
    const Case cases[] = {{300, 0x00, true}, {680, 0x00, true}, {730, FDC_ST_LOST_DATA, false}, {1200, FDC_ST_LOST_DATA, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.delay);
        const std::string body = std::string("  lda #5\n  sta $0312\n  lda #$a0\n  sta $0310\nw1:\n  lda $0318\n  bmi w1\n") +
                                 delay_code(c.delay) + R"(
  lda #$5a
  sta $0313
  ldx #1
wl:
  lda $0318
  bmi wn
  stx $0313
  inx
  jmp wl
wn:
  lda $0314
  bmi wl
  lda $0310
  sta $10
)";
        ProgramRun r(body);
        ASSERT_TRUE(r.ok) << r.p.error;
        EXPECT_EQ(r.p.ram(0x10), c.status);
        const DiskImage* d = r.p.m->fdc.disks[0].get();
        Bytes now(d->data.get(), d->data.get() + 256 + 40 * 6400);
        const auto secs = test_mfm_sectors(now, 0, 0);
        ASSERT_EQ(secs.size(), 17u);
        if (c.written) {
            EXPECT_EQ(secs[4].data[0], 0x5A);
            EXPECT_EQ(secs[4].data[1], 1);
            EXPECT_EQ(secs[4].data[255], 255);
            const uint16_t crc = test_crc16(&now[256 + size_t(DATA_MARK + 4 * 342) - 3], 4 + 256);
            EXPECT_EQ(now[256 + size_t(DATA_MARK + 4 * 342) + 257], crc >> 8) << "the CRC written is right";
            EXPECT_EQ(now[256 + size_t(DATA_MARK + 4 * 342) + 258], crc & 0xFF);
        } else {
            EXPECT_EQ(secs[4].data[0], test_pattern(0, 0, 5, 0));
            EXPECT_FALSE(d->modified);
        }
    }
}

// A boot loader's way: read sector 1, spend 300 cycles elsewhere, then poll. However the disk
// stands when the command comes, the data field is far enough: all 256 bytes, no lost data.
TEST(Wd1793Programs, LoaderWaitingBeforeItPollsGetsTheWholeSector)
{
    SKIP_WITHOUT_XA();
    for (unsigned turns : {1u, 40u, 80u, 120u, 155u}) {
        SCOPED_TRACE(turns);
        // About 1280 cycles a turn of the outer loop: the command comes at another place of
        // the revolution in each case.
        const std::string body = "  ldy #" + hex(turns) + "\nd1:\n  ldx #0\nd2:\n  dex\n  bne d2\n  dey\n  bne d1\n" +
                                 "  lda #1\n  sta $0312\n  lda #$80\n  sta $0310\n" + delay_code(300) + R"(
  ldy #0
rd:
  lda $0318
  bmi nodrq
  lda $0313
  sta $0600,y
  iny
  jmp rd
nodrq:
  lda $0314
  bmi rd
  sty $11
  lda $0310
  sta $10
)";
        ProgramRun r(body);
        ASSERT_TRUE(r.ok) << r.p.error;
        EXPECT_EQ(r.p.ram(0x10), 0) << "no lost data";
        EXPECT_EQ(r.p.ram(0x11), 0) << "256 bytes (Y wrapped)";
        for (int k = 0; k < 256; ++k) ASSERT_EQ(r.p.ram(uint16_t(0x600 + k)), test_pattern(0, 0, 1, k)) << k;
    }
}

// Read sector r issued at the index pulse: its first DRQ comes when its first data byte has
// passed, byte DATA_MARK + 342 (r - 1) + 2 of the track, within the revolution. The program
// finds the index edge in the type I status, writes the command and counts until DRQ.
TEST(Wd1793Programs, FirstDrqOfEachSectorFollowsTheRotation)
{
    SKIP_WITHOUT_XA();
    std::string body;
    for (int r = 1; r <= 17; ++r) {
        const std::string n = std::to_string(r);
        body += "  lda #$08\n  sta $0310\n" + wait_idle("i0_" + n) + "i1_" + n + ":\n  lda $0310\n  and #2\n  bne i1_" + n +
                "\ni2_" + n + ":\n  lda $0310\n  and #2\n  beq i2_" + n + "\n  lda #" + hex(unsigned(r)) +
                "\n  sta $0312\n  lda #$80\n  sta $0310\n" + count_until_drq("c" + n) + "  stx " +
                hex(0x10 + 2 * unsigned(r - 1)) + "\n  sty " + hex(0x11 + 2 * unsigned(r - 1)) + "\n" +
                wait_idle("e" + n);
    }
    ProgramRun r(body, 600);
    ASSERT_TRUE(r.ok) << r.p.error;
    for (int s = 1; s <= 17; ++s) {
        SCOPED_TRACE(s);
        const long got = counted_cycles(r.p.ram16(uint16_t(0x10 + 2 * (s - 1))));
        // The status read that sees the index comes 0 to 8 cycles into the revolution and the
        // command is written 16 cycles after it; the loop's first read of $0318 comes 8 cycles
        // after the command, then one every 11 cycles.
        const long want = byte_cycle(DATA_MARK + 342 * (s - 1) + 2);
        EXPECT_GE(got, want - 40) << "never before the data field has come round";
        EXPECT_LE(got, want);
        EXPECT_LT(got, REV);
    }
}

} // namespace
