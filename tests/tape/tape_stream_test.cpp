// The tape signal as the transport plays it: TAP bit cells, leaders and the header gap,
// ORT pulses and embedded blocks, the motor, the end of the tape and turbo reads.
#include <gtest/gtest.h>

#include <vector>

#include "support/tape_synth.h"
#include "tape/tape_image.h"
#include "tape/tape_stream.h"
#include "tape/tape_wav.h"

namespace {

using Bytes = std::vector<uint8_t>;

struct Interval {
    int level;
    int cycles;
};

struct Played {
    std::vector<Interval> intervals;  // the signal between successive edges
    int redraws = 0;
};

// Plays one cycle at a time so that every edge lands on its exact cycle.
Played play(const TapeImage& t, TapeStream* s, long max_cycles = 50000000, long stop_after_edges = -1) {
    Played p;
    int level = s->tape_bit, elapsed = 0;
    for (long c = 0; c < max_cycles && s->tape_eot <= 2; c++) {
        int ev = tape_stream_play(&t, s, 1);
        elapsed++;
        if (ev & TAPE_PLAY_EDGE) {
            p.intervals.push_back({level, elapsed});
            level = s->tape_bit;
            elapsed = 0;
            if (stop_after_edges > 0 && long(p.intervals.size()) == stop_after_edges) break;
        }
        if (ev & TAPE_PLAY_REDRAW) p.redraws++;
    }
    return p;
}

std::vector<int> cycles_of(const Played& p) {
    std::vector<int> c;
    for (const Interval& i : p.intervals) c.push_back(i.cycles);
    return c;
}

struct Decoded {
    Bytes bytes;
    std::vector<int> idle_before;  // one-cells before each byte's start bit
};

// Reads bytes back from the signal: a cell is a high half from a rising edge and the
// low half after it; idle ones, a start bit 0, 8 data bits, the odd-parity bit.
Decoded decode(const Played& p) {
    std::vector<int> cells;
    const auto& iv = p.intervals;
    for (size_t i = 0; i + 1 < iv.size(); i++) {
        if (iv[i].level == 1 && iv[i + 1].level == 0) {
            cells.push_back(iv[i].cycles == TAPE_HALF_ONE ? 1 : 0);
            i++;
        }
    }
    Decoded d;
    int idle = 0;
    for (size_t i = 0; i < cells.size(); i++) {
        if (cells[i]) {
            idle++;
            continue;
        }
        if (i + 9 >= cells.size()) break;
        int v = 0, ones = 0;
        for (int k = 0; k < 8; k++) {
            v |= cells[i + 1 + k] << k;
            ones += cells[i + 1 + k];
        }
        ones += cells[i + 9];
        EXPECT_EQ(ones % 2, 1) << "parity of byte " << d.bytes.size();
        d.bytes.push_back(uint8_t(v));
        d.idle_before.push_back(idle);
        idle = 0;
        i += 9;
    }
    return d;
}

std::vector<int> cell_halves(uint8_t b) {
    int ones = 0;
    std::vector<int> cells = {1, 0};
    for (int k = 0; k < 8; k++) {
        cells.push_back((b >> k) & 1);
        ones += (b >> k) & 1;
    }
    cells.insert(cells.end(), {ones % 2 == 0, 1, 1, 1});
    std::vector<int> h;
    for (int c : cells) h.insert(h.end(), 2, c ? TAPE_HALF_ONE : TAPE_HALF_ZERO);
    return h;
}

class TapeStreamTest : public ::testing::Test {
protected:
    TapeImage t;
    TapeStream s;
    void SetUp() override {
        tape_init(&t);
        tape_stream_init(&s);
    }
    void TearDown() override { tape_free(&t); }
    void use(const Bytes& b, int raw) {
        ASSERT_EQ(tape_set_contents(&t, b.data(), b.size(), raw), 1);
        tape_stream_rewind(&t, &s);
    }
};

TEST_F(TapeStreamTest, ByteIsFourteenCellsThenTheTapeEnds) {
    for (uint8_t b : {0x00, 0xFF, 0x16, 0x01, 0xA5}) {
        SCOPED_TRACE(int(b));
        use({b}, 0);
        Played p = play(t, &s);
        std::vector<int> want = {2};
        std::vector<int> h = cell_halves(b);
        want.insert(want.end(), h.begin(), h.end());
        want.push_back(108);  // after the last cell's low half, one more edge ends the tape
        EXPECT_EQ(cycles_of(p), want);
        EXPECT_EQ(p.redraws, 3);
        EXPECT_EQ(s.tape_eot, 3);
        EXPECT_TRUE(tape_stream_at_end(&t, &s));
        EXPECT_EQ(tape_stream_play(&t, &s, 1000), 0);  // stands still once ended
    }
}

TEST_F(TapeStreamTest, LeaderSendsTheFirstSyncEightyOneTimesAndAGapFollowsTheName) {
    const Bytes prog = tape_synth_program("NAME", 0x0500, {0x11, 0x22});
    use(prog, 0);
    EXPECT_EQ(s.leader_repeat, TAPE_LEADER_REPEAT);
    EXPECT_EQ(s.header_end_pos, 4 + 9 + 5);
    Decoded d = decode(play(t, &s));
    Bytes want(81 + 2, 0x16);
    want.insert(want.end(), prog.begin() + 3, prog.end());
    EXPECT_EQ(d.bytes, want);
    // Normally three stop cells and cell 0 stand before a start bit; after the name the
    // 1281-cycle gap adds three more cells of ones.
    const size_t first_data = want.size() - 2;
    for (size_t i = 1; i < d.idle_before.size(); i++)
        EXPECT_EQ(d.idle_before[i], i == first_data ? 7 : 4) << "byte " << i;
}

TEST_F(TapeStreamTest, ShortLeaderOrIncompleteHeaderGetsNoRepeats) {
    const Bytes prog = tape_synth_program("NAME", 0x0500, {0x11});
    Bytes two_syncs(prog.begin() + 1, prog.end());
    Bytes no_zero(prog.begin(), prog.begin() + 4 + 9 + 4);  // the name runs to the end
    for (const Bytes& b : {two_syncs, no_zero}) {
        use(b, 0);
        EXPECT_EQ(s.leader_repeat, 0);
        EXPECT_EQ(s.header_end_pos, 0);
    }
}

TEST_F(TapeStreamTest, StoppingTheMotorMidByteResumesAtTheNextByte) {
    use({0x11, 0x22, 0x33}, 0);
    play(t, &s, 50000000, 11);  // a few cells into the first byte
    ASSERT_GT(s.bit_phase, 0);
    ASSERT_EQ(s.tape_pos, 0);
    tape_stream_motor(&t, &s, 0);
    EXPECT_EQ(s.tape_pos, 1);
    EXPECT_EQ(s.bit_phase, 0);
    tape_stream_motor(&t, &s, 1);
    // What was left of the interrupted cell plays out; the next rising edge starts cell 0
    // of the next byte.
    for (int e = 0; e < 4 && s.bit_phase == 0; e++) play(t, &s, 50000000, 1);
    EXPECT_EQ(s.bit_phase, 1);
    EXPECT_EQ(s.tape_bit, 1);
    EXPECT_EQ(s.tape_pos, 1);
    EXPECT_EQ(s.next_half, TAPE_HALF_ONE);
    Decoded d = decode(play(t, &s));
    EXPECT_EQ(d.bytes, (Bytes{0x22, 0x33}));
}

TEST_F(TapeStreamTest, MotorStartOnASyncByteLooksForAHeader) {
    Bytes tape = {0x00};
    const Bytes prog = tape_synth_program("X", 0x0500, {1});
    tape.insert(tape.end(), prog.begin(), prog.end());
    use(tape, 0);
    EXPECT_EQ(s.leader_repeat, 0);
    s.tape_pos = 1;
    tape_stream_motor(&t, &s, 1);
    EXPECT_EQ(s.leader_repeat, TAPE_LEADER_REPEAT);
}

TEST_F(TapeStreamTest, OrtPulsesAndTheEndOfTape) {
    struct Case {
        const char* label;
        Bytes ort;
        std::vector<int> cycles;
        int redraws;
    } cases[] = {
        {"end code stops at once", {'O', 'R', 'T', 0, 1, 50, 60, 254}, {100, 120}, 0},
        {"without it, two more edges", {'O', 'R', 'T', 0, 1, 50, 60}, {100, 120, 208, 108}, 3},
        {"long codes", {'O', 'R', 'T', 0, 0, 252, 200, 253, 1, 0, 254}, {400, 512}, 0},
        {"truncated code ends the tape", {'O', 'R', 'T', 0, 0, 10, 253, 1}, {20}, 0},
        {"truncated block ends the tape", {'O', 'R', 'T', 0, 0, 10, 255, 0, 9, 0x16}, {20}, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        use(c.ort, 1);
        EXPECT_EQ(s.tape_bit, c.ort[4]);
        Played p = play(t, &s);
        EXPECT_EQ(cycles_of(p), c.cycles);
        EXPECT_EQ(p.redraws, c.redraws);
        EXPECT_EQ(s.tape_eot, 3);
        EXPECT_TRUE(tape_stream_at_end(&t, &s));
    }
}

TEST_F(TapeStreamTest, EmbeddedBlockPlaysAsTapThenPulsesGoOn) {
    use({'O', 'R', 'T', 0, 1, 100, 0xFF, 0x00, 0x01, 0xA5, 77, 254}, 1);
    EXPECT_EQ(tape_stream_in_tap(&t, &s), 0);
    Played first = play(t, &s, 50000000, 1);  // the 100-unit pulse, then the block starts
    EXPECT_EQ(cycles_of(first), std::vector<int>{200});
    EXPECT_EQ(tape_stream_in_tap(&t, &s), 1);
    EXPECT_EQ(s.raw_block_end, 10);
    EXPECT_EQ(s.tape_pos, 9);

    Played rest = play(t, &s);
    std::vector<int> want = {2};
    std::vector<int> h = cell_halves(0xA5);
    want.insert(want.end(), h.begin(), h.end() - 1);  // the last half gives way to the pulses
    want.push_back(154);
    EXPECT_EQ(cycles_of(rest), want);
    EXPECT_EQ(tape_stream_in_tap(&t, &s), 0);

    // Motor changes leave ORT pulses alone.
    use({'O', 'R', 'T', 0, 1, 100, 100, 254}, 1);
    TapeStream before = s;
    tape_stream_motor(&t, &s, 0);
    EXPECT_EQ(s.tape_pos, before.tape_pos);
}

TEST_F(TapeStreamTest, TurboFindsSyncsAndReadsBytes) {
    use({0x00, 0x55, 0x16, 0x16, 0x24, 0x99}, 0);
    EXPECT_EQ(tape_turbo_getsync(&t, &s), 1);
    EXPECT_EQ(s.tape_pos, 2);
    EXPECT_EQ(tape_turbo_getsync(&t, &s), 1);
    EXPECT_EQ(s.tape_pos, 2);
    Bytes got;
    uint8_t v = 0;
    while (tape_turbo_readbyte(&t, &s, &v)) got.push_back(v);
    EXPECT_EQ(got, (Bytes{0x16, 0x16, 0x24, 0x99}));
    EXPECT_EQ(tape_turbo_getsync(&t, &s), 0);
    EXPECT_EQ(s.tape_pos, 6);

    use({1, 2, 3}, 0);
    EXPECT_EQ(tape_turbo_getsync(&t, &s), 0);
    EXPECT_EQ(s.tape_pos, 3);

    // Inside an embedded block the reads stop at the block's end.
    use({'O', 'R', 'T', 0, 1, 0xFF, 0, 2, 0x16, 0x42, 0x16, 254}, 1);
    ASSERT_EQ(tape_stream_in_tap(&t, &s), 1);
    EXPECT_EQ(tape_turbo_getsync(&t, &s), 1);
    got.clear();
    while (tape_turbo_readbyte(&t, &s, &v)) got.push_back(v);
    EXPECT_EQ(got, (Bytes{0x16, 0x42}));
    EXPECT_EQ(tape_turbo_getsync(&t, &s), 0);
    EXPECT_EQ(s.tape_pos, 10);
}

TEST_F(TapeStreamTest, PlayedSignalDecodesBackIntoTheSameProgram) {
    Bytes data;
    for (int i = 0; i < 200; i++) data.push_back(uint8_t(i * 7 + 3));
    const Bytes prog = tape_synth_program("ROUND", 0x1000, data);
    use(prog, 0);
    Played p = play(t, &s);
    Bytes ort = {'O', 'R', 'T', 0, uint8_t(p.intervals[0].level)};
    for (const Interval& i : p.intervals) tape_put_pulse(&ort, i.cycles / 2);
    ASSERT_EQ(tape_extract_blocks(&ort, TAPE_BITS_EACH_CYCLE), 1);
    TapeImage back;
    tape_init(&back);
    ASSERT_EQ(tape_set_contents(&back, ort.data(), ort.size(), 1), 1);
    std::vector<TapeBlock> blocks;
    ASSERT_EQ(tape_list_blocks(&back, &blocks), 1);
    EXPECT_STREQ(blocks[0].name, "ROUND");
    EXPECT_EQ(Bytes(back.tape_buf.begin() + blocks[0].sync_pos, back.tape_buf.begin() + blocks[0].data_pos + blocks[0].data_len), prog);
}

TEST_F(TapeStreamTest, NoTapeOrAStateFromElsewhereStaysInBounds) {
    tape_stream_rewind(&t, &s);
    EXPECT_EQ(tape_stream_play(&t, &s, 100), 0);
    use({0x16, 0x16, 0x16}, 0);
    for (int pos : {-5, 3, 1000}) {
        s.tape_pos = pos;
        s.raw_block_end = 99999;
        s.bit_phase = 200;
        s.tape_eot = 0;
        uint8_t v;
        EXPECT_EQ(tape_turbo_readbyte(&t, &s, &v), pos >= 0 && pos < 3);
        tape_find_header(&t, &s);
        tape_stream_motor(&t, &s, 0);
        tape_stream_motor(&t, &s, 1);
        play(t, &s, 5000);
    }
}

}  // namespace
