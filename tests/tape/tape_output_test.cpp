// Tape output recording: PB7 edges into ORT pulse codes, the file's name and creation, and
// turbo saves stored in the recording as embedded TAP blocks.
#include <gtest/gtest.h>

#include "support/tape_deck_fixture.h"

namespace {

using namespace deck;
using Bytes = std::vector<uint8_t>;

const Bytes ORT_HEAD = {'O', 'R', 'T', 0};

Bytes with_head(const Bytes& codes)
{
    Bytes b = ORT_HEAD;
    b.insert(b.end(), codes.begin(), codes.end());
    return b;
}

// PB7 as the VIA drives it: port B all outputs, bit 7 flipped by each ORB write.
void toggle_pb7(Machine* m)
{
    via_write(&m->via, VIA_IORB, static_cast<uint8_t>(m->via.orb ^ 0x80));
}

struct EdgeCase {
    const char* name;
    std::vector<int> gaps;   // cycles before each edge after the first
    Bytes codes;             // after the initial level byte 1
};

TEST(TapeOutput, EdgesBecomePulseCodesInUnitsOfTwoCycles)
{
    const EdgeCase cases[] = {
        {"one_bits", {208, 208, 208}, {104, 104, 104}},
        {"zero_bit", {416}, {208}},
        {"longest_single_byte", {503}, {251}},
        {"short_form", {504, 511}, {0xFC, 252, 0xFC, 255}},
        {"word_form", {512, 131071}, {0xFD, 0x01, 0x00, 0xFD, 0xFF, 0xFF}},
        {"long_pause", {200000}, {0xFD, 0xFF, 0xFF}},
        {"odd_cycles", {209}, {104}},
    };
    for (const EdgeCase& c : cases) {
        SCOPED_TRACE(c.name);
        Deck d;
        Machine* m = d.m;
        via_write(&m->via, VIA_DDRB, 0xFF);
        via_write(&m->via, VIA_IORB, 0x00);
        ASSERT_EQ(tape_output_start(m, d.path("rec").c_str()), 1);
        tape_tick(m, 5000);   // nothing counts before the first edge
        toggle_pb7(m);
        for (int gap : c.gaps) {
            tape_tick(m, static_cast<unsigned>(gap));
            toggle_pb7(m);
        }
        tape_output_stop(m);
        Bytes expect = {1};
        expect.insert(expect.end(), c.codes.begin(), c.codes.end());
        EXPECT_EQ(d.file_bytes("rec.ort"), with_head(expect));
    }
}

TEST(TapeOutput, OnlyChangesOfPb7AsDrivenAreRecorded)
{
    Deck d;
    Machine* m = d.m;
    via_write(&m->via, VIA_DDRB, 0xFF);
    via_write(&m->via, VIA_IORB, 0x80);
    ASSERT_EQ(tape_output_start(m, d.path("rec").c_str()), 1);
    via_write(&m->via, VIA_IORB, 0x81);    // other bits only
    tape_tick(m, 300);
    via_write(&m->via, VIA_IORB, 0x01);    // the first edge: the file's level is 0
    tape_tick(m, 300);
    via_write(&m->via, VIA_DDRB, 0x7F);    // PB7 an input now: it reads as 0 driven
    via_write(&m->via, VIA_IORB, 0x80);
    tape_tick(m, 300);
    via_write(&m->via, VIA_DDRB, 0xFF);
    via_write(&m->via, VIA_IORB, 0x80);    // driven high again after 600 cycles
    tape_output_stop(m);
    EXPECT_EQ(d.file_bytes("rec.ort"), with_head({0, 0xFD, 0x01, 0x2C}));
}

struct NameCase {
    const char* chosen;
    const char* file;
    const char* dir;     // the tapes directory afterwards, under the test folder
};

TEST(TapeOutput, ChosenNameBecomesAnOrtFileAndItsDirectoryTheTapesDirectory)
{
    const NameCase cases[] = {
        {"game.TAP", "game.ort", ""},
        {"game", "game.ort", ""},
        {"game.ORT", "game.ORT", ""},
        {"sub/x.tap", "x.ort", "/sub"},
    };
    for (const NameCase& c : cases) {
        SCOPED_TRACE(c.chosen);
        Deck d;
        ASSERT_EQ(system(("mkdir -p '" + d.dir.path + "/sub'").c_str()), 0);
        ASSERT_EQ(tape_output_start(d.m, d.path(c.chosen).c_str()), 1);
        EXPECT_EQ(std::string(d.m->opt.tapepath), d.dir.path + c.dir);
        tape_output_stop(d.m);
        const std::string sub = std::string(c.dir).empty() ? "" : std::string(c.dir).substr(1) + "/";
        EXPECT_EQ(d.file_bytes(sub + c.file), ORT_HEAD);
    }
}

TEST(TapeOutput, MenuEntryStartsAndStopsTheRecording)
{
    Deck d;
    Machine* m = d.m;
    d.host.chosen = d.path("menu.tap");
    EXPECT_STREQ(tape_output_menu_text(m), "Save tape output...");
    tape_output_toggle(m);
    EXPECT_EQ(d.host.requests, std::vector<int>{HOST_REQUEST_ORT_SAVE});
    EXPECT_EQ(d.host.request_dirs, std::vector<std::string>{d.dir.path});
    EXPECT_TRUE(tape_output_active(m));
    EXPECT_STREQ(tape_output_menu_text(m), "Stop tape recording");
    tape_output_toggle(m);
    EXPECT_FALSE(tape_output_active(m));
    EXPECT_EQ(d.file_bytes("menu.ort"), ORT_HEAD);

    d.host.chosen = "";                    // cancelled
    tape_output_toggle(m);
    EXPECT_FALSE(tape_output_active(m));
    m->host.request_file = nullptr;        // no requester: as cancelled
    tape_output_toggle(m);
    EXPECT_FALSE(tape_output_active(m));
    EXPECT_EQ(d.host.requests.size(), 2u);

    std::snprintf(m->opt.tapepath, sizeof m->opt.tapepath, "%s", d.dir.path.c_str());
    EXPECT_EQ(tape_output_start(m, d.path("missing/rec").c_str()), 0);
    ASSERT_EQ(d.messages.size(), 1u);
    EXPECT_EQ(d.messages[0], "Unable to create file '" + d.path("missing/rec.ort") + "': No such file or directory");
    EXPECT_FALSE(tape_output_active(m));
}

// CSAVE while recording with turbo tape: the saved bytes are an embedded block of the file,
// and the recording goes on after it.
TEST(TapeOutput, TurboSaveWhileRecordingBecomesAnEmbeddedTapBlock)
{
    Deck d;
    Machine* m = d.m;
    m->opt.turbotape = 1;
    via_write(&m->via, VIA_DDRB, 0xFF);
    ASSERT_EQ(tape_output_start(m, d.path("rec").c_str()), 1);
    d.put_name("PROG");
    d.arrive(CSAVE_NAME);
    EXPECT_EQ(d.arrive(WRITELEADER), WRITELEADER_END);
    m->cpu.a = 0x24;
    EXPECT_EQ(d.arrive(PUTBYTE), PUTBYTE_END);
    toggle_pb7(m);                     // edges during the block are not recorded
    toggle_pb7(m);
    d.arrive(CSAVE_END);
    EXPECT_TRUE(tape_output_active(m));
    tape_tick(m, 208);
    toggle_pb7(m);
    tape_output_stop(m);
    EXPECT_EQ(d.file_bytes("rec.ort"), with_head({0, 0xFF, 0, 5, 0x16, 0x16, 0x16, 0x16, 0x24, 104}));
    EXPECT_FALSE(file_exists(d.path("PROG.tap")));
}

// Without turbo tape the ROM's own signal is what the recording takes.
TEST(TapeOutput, SaveTrapsStandAsideForARecordingWithoutTurbo)
{
    Deck d;
    Machine* m = d.m;
    ASSERT_EQ(tape_output_start(m, d.path("rec").c_str()), 1);
    d.put_name("PROG");
    EXPECT_EQ(d.arrive(CSAVE_NAME), CSAVE_NAME);
    EXPECT_EQ(d.arrive(WRITELEADER), WRITELEADER);
    EXPECT_EQ(d.arrive(PUTBYTE), PUTBYTE);
    EXPECT_FALSE(save_open(&m->tape_deck.turbo_save));
    EXPECT_FALSE(m->tape_deck.turbo_into_recording);
    EXPECT_FALSE(file_exists(d.path("PROG.tap")));
}

// Shutdown in the middle of a turbo save still leaves a complete file.
TEST(TapeOutput, ShutdownFinishesTheBlockAndClosesTheFile)
{
    Deck d;
    Machine* m = d.m;
    m->opt.turbotape = 1;
    ASSERT_EQ(tape_output_start(m, d.path("rec").c_str()), 1);
    d.put_name("PROG");
    d.arrive(CSAVE_NAME);
    m->cpu.a = 0x77;
    d.arrive(PUTBYTE);
    tape_shutdown(m);
    EXPECT_FALSE(tape_output_active(m));
    EXPECT_FALSE(save_open(&m->tape_deck.turbo_save));
    EXPECT_FALSE(m->tape_deck.turbo_into_recording);
    EXPECT_EQ(d.file_bytes("rec.ort"), with_head({0, 0xFF, 0, 1, 0x77}));
}

// A block says at most 65535 bytes; a longer save goes on in the next block.
TEST(TapeOutput, LongTurboSaveSpansBlocks)
{
    Deck d;
    Machine* m = d.m;
    m->opt.turbotape = 1;
    ASSERT_EQ(tape_output_start(m, d.path("rec").c_str()), 1);
    d.put_name("BIG");
    d.arrive(CSAVE_NAME);
    for (int i = 0; i < 65536; ++i) {
        m->cpu.a = static_cast<uint8_t>(i);
        d.arrive(PUTBYTE);
    }
    d.arrive(CSAVE_END);
    tape_output_stop(m);
    const Bytes b = d.file_bytes("rec.ort");
    ASSERT_EQ(b.size(), 4u + 1 + 3 + 65535 + 3 + 1);
    EXPECT_EQ(Bytes(b.begin() + 5, b.begin() + 8), (Bytes{0xFF, 0xFF, 0xFF}));
    EXPECT_EQ(Bytes(b.begin() + 8 + 65535, b.end()), (Bytes{0xFF, 0x00, 0x01, 0xFF}));

    // The file plays back: both blocks are found on it.
    ASSERT_EQ(tape_insert(m, d.path("rec.ort").c_str()), 1);
    EXPECT_EQ(m->tape.tape_is_raw, 1);
}

} // namespace
