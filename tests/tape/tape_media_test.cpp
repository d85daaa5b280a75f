// A real tape: Oricium 1.2 loads as TAP, and WAV recordings made from it in every sample
// format load back to the same programs.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "support/tape_synth.h"
#include "tape/tape_image.h"

namespace {

// VM_SHARED_DIR comes from the build. The tape file may be absent, in which case the tests here
// skip themselves.
const std::string kTape = std::string(VM_SHARED_DIR) + "/testdata/media/Oricium12.tap";

// Returns an empty vector if the file cannot be opened, so callers must check for that before
// using the bytes.
std::vector<uint8_t> read_all(const std::string& path) {
    std::vector<uint8_t> d;
    std::FILE* f = std::fopen(path.c_str(), "rb");
    if (!f) return d;
    uint8_t buf[4096];
    size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, f)) > 0) d.insert(d.end(), buf, buf + n);
    std::fclose(f);
    return d;
}

// The end address is inclusive, so a block's data length is end - start + 1; for the loader,
// 0x051F - 0x0501 + 1 = 31 bytes.
struct Expected {
    const char* name;
    uint16_t start, end;
    uint8_t type;
};
constexpr Expected kBlocks[] = {
    {"LOADER.TAP", 0x0501, 0x051F, 0x00},
    {"screen", 0x9FFF, 0xBF40, 0x80},
    {"ORICIUM", 0x0801, 0x8224, 0x80},
};

// Header, name and data bytes of a block, as they lie in the tape buffer.
std::vector<uint8_t> block_bytes(const TapeImage& t, const TapeBlock& b) {
    // The positions are offsets into this tape's own buffer, so the block must come from a listing
    // of the same tape. Sync bytes are left out.
    return {t.tape_buf.begin() + b.header_pos, t.tape_buf.begin() + b.data_pos + b.data_len};
}

// A macro because GTEST_SKIP returns from the function it stands in; inside a helper it would
// leave only the helper and the test would run on.
#define SKIP_WITHOUT_TAPE()                                             \
    if (!std::filesystem::exists(kTape)) GTEST_SKIP() << "missing " << kTape

TEST(TapeMedia, OriciumLoadsAsTapWithItsThreePrograms) {
    SKIP_WITHOUT_TAPE();
    TapeImage t;
    tape_init(&t);
    const char* msg = "unset";
    ASSERT_EQ(tape_open(&t, kTape.c_str(), &msg), 1);
    EXPECT_EQ(msg, nullptr);
    EXPECT_EQ(t.tape_is_raw, 0);
    // The file's bytes and the zero that a TAP load appends.
    EXPECT_EQ(t.tape_len, 39366 + 1);

    std::vector<TapeBlock> blocks;
    ASSERT_EQ(tape_list_blocks(&t, &blocks), 3);
    for (size_t i = 0; i < 3; i++) {
        SCOPED_TRACE(kBlocks[i].name);
        EXPECT_STREQ(blocks[i].name, kBlocks[i].name);
        EXPECT_EQ(blocks[i].start_addr, kBlocks[i].start);
        EXPECT_EQ(blocks[i].end_addr, kBlocks[i].end);
        EXPECT_EQ(blocks[i].type, kBlocks[i].type);
        EXPECT_EQ(blocks[i].complete, 1);
        EXPECT_EQ(blocks[i].data_len, kBlocks[i].end - kBlocks[i].start + 1);
    }
    // The sizes add up exactly: 39301 data bytes, 26 for the names with their zeros, and 13 of
    // sync and header for each of the three programs make 39366. The appended zero belongs to no
    // block.
    EXPECT_EQ(blocks[2].data_pos + blocks[2].data_len, 39366);  // the last program ends the file
    tape_free(&t);
}

struct WavCase {
    const char* label;
    TapeWavFormat format;
};

// GoogleTest finds this by argument lookup and prints the label in its output instead of the raw
// bytes of the struct.
void PrintTo(const WavCase& c, std::ostream* os) { *os << c.label; }

class TapeMediaWav : public ::testing::TestWithParam<WavCase> {};

// The TAP bytes are turned into pulse halves, those into a WAV, and the loader must recover the
// programs from the samples. The direct TAP load serves as the reference.
TEST_P(TapeMediaWav, RecordingLoadsBackToTheSamePrograms) {
    SKIP_WITHOUT_TAPE();
    const std::vector<uint8_t> tap = read_all(kTape);
    ASSERT_FALSE(tap.empty());
    TapeImage original;
    tape_init(&original);
    ASSERT_EQ(tape_load_bytes(&original, tap.data(), tap.size(), "Oricium12.tap", nullptr), 1);
    std::vector<TapeBlock> want;
    ASSERT_EQ(tape_list_blocks(&original, &want), 3);

    const std::vector<uint8_t> wav =
        tape_synth_wav(tape_synth_halves(tap.data(), tap.size(), 80), GetParam().format);
    TapeImage t;
    tape_init(&t);
    const char* msg = "unset";
    ASSERT_EQ(tape_load_bytes(&t, wav.data(), wav.size(), "Oricium12.wav", &msg), 1);
    EXPECT_EQ(msg, nullptr);
    // A recording becomes an ORT-style tape, with the decoded programs as embedded blocks in it.
    EXPECT_EQ(t.tape_is_raw, 1);
    EXPECT_STREQ(t.tape_name, "Oricium12.wav");

    std::vector<TapeBlock> got;
    ASSERT_EQ(tape_list_blocks(&t, &got), 3);
    for (size_t i = 0; i < 3; i++) {
        SCOPED_TRACE(want[i].name);
        EXPECT_EQ(got[i].embedded, 1);
        EXPECT_STREQ(got[i].name, want[i].name);
        EXPECT_EQ(got[i].start_addr, want[i].start_addr);
        EXPECT_EQ(got[i].end_addr, want[i].end_addr);
        // Contents are compared and not positions, since the blocks lie at different offsets in
        // the two buffers.
        EXPECT_EQ(block_bytes(t, got[i]), block_bytes(original, want[i]));
        // Each embedded block is exactly three syncs, "$", header, name and data.
        const uint8_t* e = t.tape_buf.data() + got[i].sync_pos;
        EXPECT_EQ(e[-3], 0xFF);
        // The two bytes before the first sync give the length from that sync to the last data
        // byte. For the loader that is 4 + 9 + 11 + 31 = 55.
        EXPECT_EQ((e[-2] << 8) | e[-1], got[i].data_pos + got[i].data_len - got[i].sync_pos);
        EXPECT_EQ(got[i].header_pos - got[i].sync_pos, 4);
    }
    tape_free(&t);
    tape_free(&original);
}

// Both sample widths, in mono and in stereo, at both rates. The signal's side in stereo swaps
// between the rates, so each width is tried on the left and on the right. The labels become part
// of the test names and must stay unique, with only letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(
    Formats, TapeMediaWav,
    ::testing::Values(WavCase{"s16_mono_44k", {44100, 16, 1, 0, 0}},
                      WavCase{"u8_mono_44k", {44100, 8, 1, 0, 1}},
                      WavCase{"s16_stereo_left_44k", {44100, 16, 2, 0, 1}},
                      WavCase{"u8_stereo_right_44k", {44100, 8, 2, 1, 0}},
                      WavCase{"s16_mono_22k", {22050, 16, 1, 0, 1}},
                      WavCase{"u8_mono_22k", {22050, 8, 1, 0, 0}},
                      WavCase{"s16_stereo_right_22k", {22050, 16, 2, 1, 0}},
                      WavCase{"u8_stereo_left_22k", {22050, 8, 2, 0, 1}}),
    [](const ::testing::TestParamInfo<WavCase>& i) { return std::string(i.param.label); });

}  // namespace
