// Loading tapes from bytes and files, display names, status text, detection and the
// list of programs on a tape.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <sys/stat.h>
#include <vector>

#include "support/tape_synth.h"
#include "support/run_program.h"
#include "tape/tape_image.h"

namespace {

using Bytes = std::vector<uint8_t>;

// The size field in bytes 4 to 7 stays zero and no chunk follows the WAVE mark. `total` must be at
// least 12, since the second copy writes bytes 8 to 11 unchecked.
Bytes riff_wave(size_t total) {
    Bytes b(total, 0);
    std::copy_n("RIFF", 4, b.begin());
    std::copy_n("WAVE", 4, b.begin() + 8);
    return b;
}

struct LoadCase {
    const char* label;
    Bytes data;
    int ok;
    // Compared only when the load succeeds; after a failure just the length, the name and the
    // message count.
    int raw;
    // Expected for both tape_len and the buffer's size. A TAP gains one byte on loading (5 in the
    // file, 6 here), while an ORT file keeps its length.
    int len;
    // Null means the load must leave its message pointer null, as it does on success.
    const char* message;
};

TEST(TapeLoad, RecognisesEachFormatOrSaysWhy) {
    const Bytes wav_ok = tape_wav_file(44100, 16, 1, std::vector<int>(64, 0));
    const LoadCase cases[] = {
        {"five byte TAP", {0x16, 0x16, 0x16, 0x24, 0x00}, 1, 0, 6, nullptr},
        {"four bytes", {0x16, 0x16, 0x16, 0x24}, 0, 0, 0, "'x.tap': too short for a tape (4 bytes)"},
        {"empty", {}, 0, 0, 0, "'x.tap': the file is empty"},
        {"ORT", {'O', 'R', 'T', 0, 1, 104, 104, 254}, 1, 1, 8, nullptr},
        {"ORT without its zero", {'O', 'R', 'T', 1, 1, 104}, 0, 0, 0, TAPE_MSG_UNRECOGNISED},
        {"two syncs only", {0x16, 0x16, 0x24, 0, 0, 0}, 0, 0, 0, TAPE_MSG_UNRECOGNISED},
        {"text", {'h', 'e', 'l', 'l', 'o'}, 0, 0, 0, TAPE_MSG_UNRECOGNISED},
        {"RIFF WAVE without chunks", riff_wave(36), 0, 0, 0, TAPE_MSG_INVALID_WAV},
        {"RIFF WAVE shorter than 36", riff_wave(35), 0, 0, 0, TAPE_MSG_UNRECOGNISED},
        {"silent WAV", wav_ok, 1, 1, 5, nullptr},
    };
    for (const LoadCase& c : cases) {
        SCOPED_TRACE(c.label);
        TapeImage t;
        tape_init(&t);
        // A value no load returns: a success has to overwrite it with null, so a call that left
        // the pointer alone would fail the comparison below.
        const char* msg = "unset";
        EXPECT_EQ(tape_load_bytes(&t, c.data.data(), c.data.size(), "x.tap", &msg), c.ok);
        // A std::string must not be built from a null pointer, so both sides turn null into
        // "(none)" and the texts are compared, not the addresses.
        EXPECT_EQ(msg == nullptr ? std::string("(none)") : std::string(msg),
                  c.message == nullptr ? std::string("(none)") : std::string(c.message));
        EXPECT_EQ(t.tape_len, c.len);
        EXPECT_EQ(int(t.tape_buf.size()), c.len);
        if (c.ok) {
            EXPECT_EQ(t.tape_is_raw, c.raw);
            EXPECT_STREQ(t.tape_name, "x.tap");
        } else {
            // The name was passed in but must not stick to a tape that was refused.
            EXPECT_STREQ(t.tape_name, "");
        }
        tape_free(&t);
    }
}

TEST(TapeLoad, TapKeepsTheFileAndOneZeroByte) {
    const Bytes tap = {0x16, 0x16, 0x16, 0x24, 0xAA};
    TapeImage t;
    tape_init(&t);
    ASSERT_EQ(tape_load_bytes(&t, tap.data(), tap.size(), "a", nullptr), 1);
    EXPECT_EQ(t.tape_buf, (Bytes{0x16, 0x16, 0x16, 0x24, 0xAA, 0x00}));
}

// One record goes through success, failure, release and reuse with a single tape_init, so each
// step depends on the state the one before it left.
TEST(TapeLoad, FailureRemovesThePreviousTapeAndTheRecordIsReusable) {
    const Bytes good = {0x16, 0x16, 0x16, 0x24, 0x01};
    const Bytes bad = {'n', 'o', 'p', 'e', '!'};
    TapeImage t;
    tape_init(&t);
    ASSERT_EQ(tape_load_bytes(&t, good.data(), good.size(), "one", nullptr), 1);
    const char* msg = nullptr;
    EXPECT_EQ(tape_load_bytes(&t, bad.data(), bad.size(), "two", &msg), 0);
    EXPECT_STREQ(msg, TAPE_MSG_UNRECOGNISED);
    EXPECT_EQ(t.tape_len, 0);
    EXPECT_TRUE(t.tape_buf.empty());
    EXPECT_STREQ(t.tape_name, "");
    tape_free(&t);
    // The second release in a row must find nothing left to do, and the load after it must work
    // without another tape_init.
    tape_free(&t);
    ASSERT_EQ(tape_load_bytes(&t, good.data(), good.size(), "three", nullptr), 1);
    EXPECT_STREQ(t.tape_name, "three");
    EXPECT_EQ(tape_load_bytes(&t, nullptr, 10, "four", nullptr), 0);  // no bytes at all
    EXPECT_EQ(t.tape_len, 0);

    // Reloading from the tape's own buffer, even with a length past its end.
    ASSERT_EQ(tape_load_bytes(&t, good.data(), good.size(), "five", nullptr), 1);
    // The source is the very buffer being replaced, so the load has to take the bytes before it
    // clears them, and cut the length of 1000 to what the buffer holds.
    EXPECT_EQ(tape_load_bytes(&t, t.tape_buf.data(), 1000, "six", nullptr), 1);
    // Five file bytes and their zero made a buffer of 6; loading those 6 as a TAP adds another
    // zero, giving 7.
    EXPECT_EQ(t.tape_len, 7);
    // Again the source lies inside the buffer, this time one byte in: of 16 16 16 24 the three
    // bytes from offset 1 are 16 16 24. No zero is added here, unlike in a load.
    EXPECT_EQ(tape_set_contents(&t, t.tape_buf.data() + 1, 3, 0), 1);
    EXPECT_EQ(t.tape_buf, (Bytes{0x16, 0x16, 0x24}));
}

// Each test gets an initialised record and an empty folder; GoogleTest calls TearDown even after a
// failed ASSERT, so the record is released either way.
class TapeFiles : public ::testing::Test {
protected:
    // A directory of its own: the tests run in parallel processes.
    TempDir temp;
    std::filesystem::path dir;
    void SetUp() override {
        dir = temp.path;
        tape_init(&t);
    }
    void TearDown() override { tape_free(&t); }
    // The path comes back even if the file could not be created, so such a failure shows up in the
    // load that follows. An existing file of that name is replaced.
    std::string write(const char* name, const Bytes& b) {
        std::string p = (dir / name).string();
        std::FILE* f = std::fopen(p.c_str(), "wb");
        if (f) {
            std::fwrite(b.data(), 1, b.size(), f);
            std::fclose(f);
        }
        return p;
    }
    TapeImage t;
    // Six bytes, so a tape loaded from it has a tape_len of 7 with the added zero.
    const Bytes tap = {0x16, 0x16, 0x16, 0x24, 0x01, 0x02};
};

TEST_F(TapeFiles, OpenReadsTheFileAndNamesTheTape) {
    std::string p = write("game.tap", tap);
    const char* msg = "unset";
    ASSERT_EQ(tape_open(&t, p.c_str(), &msg), 1);
    EXPECT_EQ(msg, nullptr);
    EXPECT_EQ(t.tape_len, 7);
    char want[32];
    // The temporary folder's path varies in length and may be shortened, so the expected name is
    // worked out by the same function.
    tape_make_name(p.c_str(), want);
    EXPECT_STREQ(t.tape_name, want);
}

// Two kinds of failure are told apart: a file that is missing leaves the tape in and the message
// null, while one that is refused or too short empties the record and gives a reason.
TEST_F(TapeFiles, UnopenableFileKeepsTheTapeButShortOrUnreadableOnesDoNot) {
    std::string p = write("game.tap", tap);
    ASSERT_EQ(tape_open(&t, p.c_str(), nullptr), 1);
    const char* msg = "unset";
    EXPECT_EQ(tape_open(&t, (dir / "missing.tap").string().c_str(), &msg), 0);
    EXPECT_EQ(msg, nullptr);
    EXPECT_EQ(t.tape_len, 7);  // still there

    // A directory or a pipe is refused with the file helper's reason, and takes the tape out as
    // a file that cannot be read does; a pipe never holds the load.
    const std::string fifo = (dir / "pipe.tap").string();
    // Nobody writes to this pipe, so a plain blocking open for reading would hang the test here.
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    struct Refused { std::string path; std::string message; };
    const Refused refused[] = {
        {dir.string(), "'" + dir.string() + "': is a directory"},
        {fifo, "'" + fifo + "': is not a regular file"},
    };
    for (const Refused& r : refused) {
        // Each refusal takes the tape out, so it is put back first; otherwise the zero length
        // below could be left over from the round before.
        ASSERT_EQ(tape_open(&t, p.c_str(), nullptr), 1);
        EXPECT_EQ(tape_open(&t, r.path.c_str(), &msg), 0);
        ASSERT_NE(msg, nullptr) << r.path;
        EXPECT_EQ(std::string(msg), r.message);
        EXPECT_EQ(t.tape_len, 0);
    }

    ASSERT_EQ(tape_open(&t, p.c_str(), nullptr), 1);
    std::string shortp = write("short.tap", {0x16, 0x16, 0x16, 0x24});
    EXPECT_EQ(tape_open(&t, shortp.c_str(), &msg), 0);
    ASSERT_NE(msg, nullptr);
    // The message carries the full path, not the shortened display name.
    EXPECT_EQ(std::string(msg), "'" + shortp + "': too short for a tape (4 bytes)");
    EXPECT_EQ(t.tape_len, 0);
}

// The size limits by kind: a TAP or ORT file up to 16 MiB, a WAV recording up to 256 MiB.
TEST_F(TapeFiles, FilesOverTheirKindsLimitAreRefused) {
    // `head` is what gets written, and `size` is the length the file is then stretched to with
    // zeros. The message shows which check refused it: the WAV just over the TAP limit reaches the
    // converter, the one over its own limit does not.
    struct Case { const char* name; Bytes head; size_t size; const char* message; };
    const Case cases[] = {
        {"big.tap", tap, TAPE_MAX_FILE + 1, TAPE_MSG_UNRECOGNISED},
        {"big.ort", {'O', 'R', 'T', 0, 0}, TAPE_MAX_FILE + 1, TAPE_MSG_UNRECOGNISED},
        // Past the TAP limit a WAV is still read: the converter then judges it.
        {"long.wav", riff_wave(44), TAPE_MAX_FILE + 1, TAPE_MSG_INVALID_WAV},
        {"huge.wav", riff_wave(44), TAPE_MAX_WAV_FILE + 1, TAPE_MSG_UNRECOGNISED},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = write(c.name, c.head);
        std::filesystem::resize_file(path, c.size);   // sparse: no disk space taken
        ASSERT_EQ(tape_open(&t, write("game.tap", tap).c_str(), nullptr), 1);
        const char* msg = nullptr;
        EXPECT_EQ(tape_open(&t, path.c_str(), &msg), 0);
        EXPECT_EQ(msg == nullptr ? "(none)" : std::string(msg), c.message);
        EXPECT_EQ(t.tape_len, 0);
        std::filesystem::remove(path);
    }
}

// The cases run in order on one record, so a row where nothing opens expects the name left by the
// row before: DELTA still shows GAMMA. The folder must be on a case-sensitive file system, as
// THETA.ort and theta.tap are meant to differ in more than their extension.
TEST_F(TapeFiles, WantedNameTriesThePlainNameThenTapThenOrtThenTheSameInAnyCase) {
    const Bytes ort = {'O', 'R', 'T', 0, 0, 104, 254};
    write("ALPHA.tap", tap);
    write("zeta.tap", tap);
    write("Eta.ORT", ort);
    write("THETA.ort", ort);   // the exact spelling wins over an earlier extension in another case
    write("theta.tap", tap);
    write("BETA.ort", ort);
    // GAMMA holds TAP bytes and GAMMA.tap holds ORT bytes, so the raw flag also tells which of the
    // two was opened.
    write("GAMMA", tap);
    write("GAMMA.tap", ort);
    // Five bytes, just long enough to get past the "too short" check and be refused for their
    // content.
    write("BAD", {'b', 'a', 'd', '!', '!'});
    struct Case {
        const char* wanted;
        int ok, raw;
        const char* name;
        const char* message;
    } cases[] = {
        {"ALPHA", 1, 0, "ALPHA.tap", nullptr},
        {"BETA", 1, 1, "BETA.ort", nullptr},
        {"GAMMA", 1, 0, "GAMMA", nullptr},
        {"DELTA", 0, 0, "GAMMA", nullptr},  // nothing opens: the tape stays
        {"BAD", 0, 0, "", TAPE_MSG_UNRECOGNISED},  // opens but fails: the tape is gone
        {"", 0, 0, "", nullptr},
        {"ZETA", 1, 0, "zeta.tap", nullptr},
        {"eta", 1, 1, "Eta.ORT", nullptr},
        {"alpha", 1, 0, "ALPHA.tap", nullptr},
        {"THETA", 1, 1, "THETA.ort", nullptr},
        {"IOTA", 0, 0, "THETA.ort", nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.wanted);
        // Filled in beforehand so that the check after a success proves the open cleared it.
        std::snprintf(t.wanted_name, sizeof t.wanted_name, "%s", c.wanted);
        const char* msg = "unset";
        EXPECT_EQ(tape_open_wanted(&t, dir.string().c_str(), c.wanted, &msg), c.ok);
        EXPECT_EQ(msg == nullptr ? "(none)" : std::string(msg), c.message == nullptr ? "(none)" : std::string(c.message));
        // The name is the file's own spelling without its folder: asking for "alpha" shows
        // "ALPHA.tap".
        EXPECT_STREQ(t.tape_name, c.name);
        if (c.ok) {
            EXPECT_EQ(t.tape_is_raw, c.raw);
            EXPECT_STREQ(t.wanted_name, "");
        }
    }
}

// Up to 31 characters fit unchanged in the 32-byte buffer. Longer paths become the ellipsis and
// their last 29 characters: 32 - 29 = 3 are dropped from p32, and 40 - 29 = 11 from p40.
TEST(TapeName, LongPathsKeepTheirEndBehindAnEllipsis) {
    const std::string p31(31, 'a'), p32 = std::string(31, 'a') + "Z";
    const std::string p40 = "/home/user/tapes/" + std::string(15, 'x') + "game.tap";
    // The offset 11 in the table holds only for this length.
    ASSERT_EQ(p40.size(), 40u);
    struct Case {
        std::string path, want;
    } cases[] = {
        {"", ""},
        {"game.tap", "game.tap"},
        {p31, p31},
        {p32, std::string(1, TAPE_CHAR_ELLIPSIS) + p32.substr(3)},
        {p40, std::string(1, TAPE_CHAR_ELLIPSIS) + p40.substr(11)},
    };
    for (const Case& c : cases) {
        char out[32];
        tape_make_name(c.path.c_str(), out);
        EXPECT_EQ(std::string(out), c.want) << c.path;
    }
    char out[32];
    tape_make_name(p40.c_str(), out);
    EXPECT_EQ(std::string(out).substr(1), p40.substr(40 - 29));
}

TEST(TapeStatus, ShowsIconsMotorAndPaddedName) {
    TapeImage t;
    tape_init(&t);
    char buf[64];
    EXPECT_EQ(tape_status_text(&t, 0, buf, sizeof buf), 3);
    EXPECT_EQ(std::string(buf), "\x0f\x10\x13");
    // Only the name is set, with no tape bytes loaded, and that is enough to change the third icon
    // and add the name, padded to 16 characters.
    std::snprintf(t.tape_name, sizeof t.tape_name, "game.tap");
    tape_status_text(&t, 1, buf, sizeof buf);
    EXPECT_EQ(std::string(buf), "\x0f\x10\x12 game.tap        ");
    tape_status_text(&t, 0, buf, sizeof buf);
    EXPECT_EQ(std::string(buf), "\x0f\x10\x11 game.tap        ");
    char tiny[5];
    // Five bytes hold four characters and the terminator; the result counts what was written, not
    // the full text's length.
    EXPECT_EQ(tape_status_text(&t, 0, tiny, sizeof tiny), 4);
    EXPECT_EQ(std::string(tiny), "\x0f\x10\x11 ");
}

// Looser than loading: two syncs and 0x24 pass here, though tape_load_bytes refuses them, and RIFF
// needs no WAVE after it. ORT still needs its zero, so the three letters alone fail.
TEST(TapeDetect, KnowsTapeSignatures) {
    struct Case {
        Bytes head;
        int tape;
    } cases[] = {
        {{0x16, 0x16, 0x16, 0x16, 0, 0, 0, 0}, 1}, {{0x16, 0x16, 0x16, 0x24, 0, 0, 0, 0}, 1},
        {{0x16, 0x16, 0x24, 0x00, 0, 0, 0, 0}, 1}, {{'O', 'R', 'T', 0, 0, 0, 0, 0}, 1},
        {{'R', 'I', 'F', 'F', 0, 0, 0, 0}, 1},     {{0x16, 0x24, 0, 0, 0, 0, 0, 0}, 0},
        {{0x16, 0x16, 0x16, 0x00, 0, 0, 0, 0}, 0}, {{'O', 'S', 'N', 0, 0, 0, 0, 0}, 0},
        {{'M', 'F', 'M', '_', 'D', 'I', 'S', 'K'}, 0}, {{'O', 'R', 'T'}, 0},
    };
    for (const Case& c : cases) EXPECT_EQ(tape_detect_signature(c.head.data(), c.head.size()), c.tape);
}

TEST(TapeBlocks, ListsProgramsAndMarksTruncatedOnes) {
    Bytes tap = tape_synth_program("FIRST", 0x0500, Bytes(10, 0xEA), 0x00, 0xC7);
    Bytes second = tape_synth_program("SECOND", 0xA000, Bytes(300, 0x55));
    // Addresses are stored high byte first, the end before the start: end 0x1000, start 0x2000.
    // The block is left out of the list, and the scan must still find the program after it.
    Bytes bad = {0x16, 0x16, 0x16, 0x24, 0, 0, 0x80, 0, 0x10, 0x00, 0x20, 0x00, 0, 'B', 0};  // end < start
    tap.insert(tap.end(), bad.begin(), bad.end());
    // The last 100 of SECOND's 300 data bytes are cut off, hence 200 present and the block marked
    // incomplete.
    tap.insert(tap.end(), second.begin(), second.end() - 100);
    std::vector<TapeBlock> b;
    ASSERT_EQ(tape_list_tap_blocks(tap.data(), tap.size(), &b), 2);
    EXPECT_STREQ(b[0].name, "FIRST");
    EXPECT_EQ(b[0].start_addr, 0x0500);
    // The end address is that of the last byte: 0x0500 + 10 - 1.
    EXPECT_EQ(b[0].end_addr, 0x0509);
    EXPECT_EQ(b[0].type, 0x00);
    EXPECT_EQ(b[0].autorun, 0xC7);
    EXPECT_EQ(b[0].complete, 1);
    EXPECT_EQ(b[0].sync_pos, 0);
    EXPECT_EQ(b[0].header_pos, 4);
    // Four sync bytes, nine header bytes, then "FIRST" with its closing zero.
    EXPECT_EQ(b[0].data_pos, 4 + 9 + 6);
    EXPECT_STREQ(b[1].name, "SECOND");
    EXPECT_EQ(b[1].expected_len, 300);
    EXPECT_EQ(b[1].data_len, 200);
    EXPECT_EQ(b[1].complete, 0);

    // The same programs inside an ORT tape's embedded blocks.
    Bytes ort = {'O', 'R', 'T', 0, 1, 104, 104};
    Bytes first = tape_synth_program("FIRST", 0x0500, Bytes(10, 0xEA));
    // An embedded block is 0xFF, its length in two bytes with the high one first, then the TAP
    // bytes.
    ort.push_back(0xFF);
    ort.push_back(uint8_t(first.size() >> 8));
    ort.push_back(uint8_t(first.size()));
    ort.insert(ort.end(), first.begin(), first.end());
    // 252 takes one byte after it and 253 takes two, so this reads as 252 253, then 253 1 0, then
    // 254. A scan that did not step over these operands would take the first 253 for a code.
    ort.insert(ort.end(), {252, 253, 253, 1, 0, 254});
    TapeImage t;
    tape_init(&t);
    ASSERT_EQ(tape_load_bytes(&t, ort.data(), ort.size(), "o.ort", nullptr), 1);
    ASSERT_EQ(tape_list_blocks(&t, &b), 1);
    EXPECT_EQ(b[0].embedded, 1);
    // Positions count from the start of the whole tape: four bytes of ORT head, the level byte,
    // two pulses and the three bytes that open the block make 10.
    EXPECT_EQ(b[0].sync_pos, 10);
    EXPECT_STREQ(b[0].name, "FIRST");
}

}  // namespace
