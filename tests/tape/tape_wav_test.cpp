// WAV conversion into ORT pulses and the extraction of tape blocks from pulses.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "support/tape_synth.h"
#include "tape/tape_image.h"
#include "tape/tape_wav.h"

namespace {

using Bytes = std::vector<uint8_t>;

// Pulse lengths of ORT bytes up to the first end code or embedded block.
std::vector<int> pulses_of(const Bytes& ort) {
    std::vector<int> p;
    // The first five bytes are 'O', 'R', 'T', 0 and the start level, so codes begin at offset 5.
    // Shorter input gives an empty list.
    size_t i = 5;
    while (i < ort.size()) {
        uint8_t c = ort[i];
        // A byte up to 251 is the length itself, 252 takes one more byte and 253 two, high byte
        // first: 253, 0x02, 0xBE reads as 702. A 252 or 253 whose operand is cut off ends the
        // walk, just as 254 and 255 do.
        if (c <= 251) p.push_back(c), i += 1;
        else if (c == 252 && i + 1 < ort.size()) p.push_back(ort[i + 1]), i += 2;
        else if (c == 253 && i + 2 < ort.size()) p.push_back((ort[i + 1] << 8) | ort[i + 2]), i += 3;
        else break;
    }
    return p;
}

Bytes embedded(const Bytes& program) {
    // The size field is 16 bits with the high byte first, so the program must be shorter than
    // 65536 bytes; a longer one would wrap.
    Bytes b = {0xFF, uint8_t(program.size() >> 8), uint8_t(program.size() & 0xFF)};
    b.insert(b.end(), program.begin(), program.end());
    return b;
}

bool contains(const Bytes& hay, const Bytes& needle) {
    return std::search(hay.begin(), hay.end(), needle.begin(), needle.end()) != hay.end();
}

// Both helpers write in host byte order, which matches the little-endian WAV fields only on a
// little-endian host. They do not check bounds: the field must lie wholly inside the buffer.
void put32(Bytes* b, size_t at, uint32_t v) { std::memcpy(b->data() + at, &v, 4); }
void put16(Bytes* b, size_t at, uint16_t v) { std::memcpy(b->data() + at, &v, 2); }

TEST(TapeWav, RejectsWhatIsNotPlainPcm) {
    // 100 mono samples of 16 bits make 200 data bytes after a 44-byte header. A data size of 201
    // therefore runs one byte past the end, and a cut to 40 bytes leaves the "data" tag without
    // its size.
    const Bytes good = tape_wav_file(44100, 16, 1, std::vector<int>(100, 0));
    // Offsets in that file: "fmt " 12, its size 16, format 20, channels 22, rate 24,
    // block alignment 32, bits 34, "data" 36, its size 40.
    struct Case {
        const char* label;
        void (*patch)(Bytes*);
    } cases[] = {
        {"float format", [](Bytes* b) { put16(b, 20, 3); }},
        {"no channels", [](Bytes* b) { put16(b, 22, 0); }},
        {"three channels", [](Bytes* b) { put16(b, 22, 3); }},
        {"rate zero", [](Bytes* b) { put32(b, 24, 0); }},
        {"24-bit", [](Bytes* b) { put16(b, 34, 24); }},
        {"alignment zero", [](Bytes* b) { put16(b, 32, 0); }},
        {"alignment below a frame", [](Bytes* b) { put16(b, 32, 1); }},
        {"fmt of 18 bytes", [](Bytes* b) { put32(b, 16, 18); }},
        {"data past the end", [](Bytes* b) { put32(b, 40, 201); }},
        {"no data chunk", [](Bytes* b) { (*b)[39] = '_'; }},
        {"no fmt chunk", [](Bytes* b) { (*b)[15] = '_'; }},
        {"cut inside a chunk header", [](Bytes* b) { b->resize(40); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        Bytes w = good;
        c.patch(&w);
        // Stale content, so that the check for an empty result proves a failed conversion clears
        // its output.
        Bytes ort = {1, 2, 3};
        EXPECT_EQ(tape_wav_to_ort(w.data(), w.size(), &ort), 0);
        EXPECT_TRUE(ort.empty());
        // The same bytes go through the general loader too, which has to report the WAV message
        // and leave the tape empty.
        TapeImage t;
        tape_init(&t);
        const char* msg = nullptr;
        EXPECT_EQ(tape_load_bytes(&t, w.data(), w.size(), "w.wav", &msg), 0);
        EXPECT_STREQ(msg, TAPE_MSG_INVALID_WAV);
        EXPECT_EQ(t.tape_len, 0);
    }
    // The unpatched file converts although it is pure silence, so each rejection above is due to
    // its patch alone.
    Bytes ort;
    EXPECT_EQ(tape_wav_to_ort(good.data(), good.size(), &ort), 1);
}

TEST(TapeWav, OddSizedChunkIsFollowedByItsPadByte) {
    std::vector<int> samples;
    // 400 samples in runs of 9 give about 44 half waves. That is why more than 30 bytes are
    // expected below, which also keeps two empty results from passing as equal.
    for (int i = 0; i < 400; i++) samples.push_back((i / 9) % 2 ? -8000 : 8000);
    Bytes plain, padded;
    const Bytes a = tape_wav_file(44100, 16, 1, samples);
    const Bytes b = tape_wav_file(44100, 16, 1, samples, true);
    ASSERT_EQ(tape_wav_to_ort(a.data(), a.size(), &plain), 1);
    ASSERT_EQ(tape_wav_to_ort(b.data(), b.size(), &padded), 1);
    EXPECT_EQ(plain, padded);
    EXPECT_GT(plain.size(), 30u);
}

TEST(TapeWav, HalfWaveOf2400HzIsAbout104Units) {
    // An ORT unit is 2 microseconds, so 208 microseconds are 104 units. At 44100 Hz a sample lasts
    // about 11.34 units and the half wave spans about 9.17 samples, so edges fall 9 samples apart
    // (102 units) or sometimes 10 (113).
    const std::vector<int> halves(400, 208);
    const Bytes w = tape_synth_wav(halves, {44100, 16, 1, 0, 0});
    Bytes ort;
    ASSERT_EQ(tape_wav_to_pulses(w.data(), w.size(), &ort), 1);
    std::vector<int> p = pulses_of(ort);
    ASSERT_GT(p.size(), 400u);
    long sum = 0;
    // The first pulses are skipped because the 63-sample window, about seven half waves long,
    // still holds its initial zeros there. Indices 10 to 399 leave the 390 pulses that the mean
    // divides by.
    for (size_t i = 10; i < 400; i++) {
        EXPECT_TRUE(p[i] == 102 || p[i] == 113) << i << ": " << p[i];  // 9 or 10 samples
        sum += p[i];
    }
    double mean = double(sum) / 390.0;
    // Rounding must not build up: nothing but 9-sample pulses would average 102 and fail, while
    // the right mix comes out near 104.
    EXPECT_GT(mean, 102.5);
    EXPECT_LT(mean, 105.0);
}

TEST(TapeWav, WindowStartsWithZerosAndOnlyAboveTheMiddleIsHigh) {
    // A constant 1000: while zeros are still in the 63-sample window the middle is 500,
    // afterwards it is 1000 itself, which is not above it.
    const Bytes w = tape_wav_file(44100, 16, 1, std::vector<int>(200, 1000));
    Bytes ort;
    ASSERT_EQ(tape_wav_to_pulses(w.data(), w.size(), &ort), 1);
    // Samples 0 to 61 share the window with at least one zero and read as high; 62 * 11.34 is cut
    // down to 702, or 0x02BE. The low stretch that follows runs to the end of the file with no
    // closing edge, so it yields no pulse.
    EXPECT_EQ(ort, (Bytes{'O', 'R', 'T', 0, 1, 253, 0x02, 0xBE}));  // 62 samples: 702 units
}

TEST(TapeWav, PulsesShorterThanOneUnitAreMergedAway) {
    // At 1 MHz a sample is half a unit.
    auto levels = [](std::initializer_list<int> l) {
        std::vector<int> s;
        for (int v : l) s.push_back(v ? 1000 : -1000);
        return tape_wav_file(1000000, 16, 1, s);
    };
    // In the first case 4 + 1 + 4 samples become one high pulse of 4.5 units, stored as 4. In the
    // second the single high sample joins the 3 low ones: 4 samples are 2 units, and the start
    // level turns to 0. The last run of each has no closing edge and is not written.
    struct Case {
        const char* label;
        Bytes wav;
        Bytes ort;
    } cases[] = {
        {"glitch merges its neighbours", levels({1, 1, 1, 1, 0, 1, 1, 1, 1, 0, 0, 0}), {'O', 'R', 'T', 0, 1, 4}},
        {"glitch at the start flips the level", levels({1, 0, 0, 0, 1, 1, 1}), {'O', 'R', 'T', 0, 0, 2}},
    };
    for (const Case& c : cases) {
        Bytes ort;
        ASSERT_EQ(tape_wav_to_pulses(c.wav.data(), c.wav.size(), &ort), 1);
        EXPECT_EQ(ort, c.ort) << c.label;
    }
}

TEST(TapeWav, StereoUsesTheChannelWithTheWiderRange) {
    const std::vector<int> halves(200, 416);
    Bytes mono, left, right;
    const Bytes m = tape_synth_wav(halves, {22050, 16, 1, 0, 0});
    const Bytes l = tape_synth_wav(halves, {22050, 16, 2, 0, 0});
    const Bytes r = tape_synth_wav(halves, {22050, 16, 2, 1, 0});
    ASSERT_EQ(tape_wav_to_pulses(m.data(), m.size(), &mono), 1);
    ASSERT_EQ(tape_wav_to_pulses(l.data(), l.size(), &left), 1);
    ASSERT_EQ(tape_wav_to_pulses(r.data(), r.size(), &right), 1);
    // Guards against three equal but nearly empty results.
    EXPECT_GT(mono.size(), 200u);
    EXPECT_EQ(left, mono);
    EXPECT_EQ(right, mono);

    // Equal ranges: the left channel, here the inverse of the right one.
    std::vector<int> s;
    // Samples are interleaved with the left one first. The left channel begins at -5000 and the
    // right at 5000, so the start level tells which one was used.
    for (int i = 0; i < 300; i++) {
        int v = (i / 10) % 2 ? 5000 : -5000;
        s.push_back(v);
        s.push_back(-v);
    }
    const Bytes tie = tape_wav_file(44100, 16, 2, s);
    Bytes ort;
    ASSERT_EQ(tape_wav_to_pulses(tie.data(), tie.size(), &ort), 1);
    EXPECT_EQ(ort[4], 0);  // the left channel starts low
}

TEST(TapeWav, PulseCodesUseTheShortestForm) {
    // 252 and up are code values themselves, so a length of 252 already needs the two-byte form.
    // Lengths above 65535 are clamped to it and negative ones to 0.
    struct Case {
        int units;
        Bytes code;
    } cases[] = {
        {0, {0}},          {104, {104}},           {251, {251}},           {252, {252, 252}},
        {255, {252, 255}}, {256, {253, 1, 0}},     {65535, {253, 255, 255}}, {70000, {253, 255, 255}},
        {-5, {0}},
    };
    for (const Case& c : cases) {
        Bytes o;
        tape_put_pulse(&o, c.units);
        EXPECT_EQ(o, c.code) << c.units;
    }
}

// --- Block extraction ---------------------------------------------------------------------

const Bytes kData = [] {
    // The factor 37 is odd, so the first 256 bytes all differ and a shifted or lost byte shows up.
    // With 300 bytes the block size needs both bytes of its field.
    Bytes d;
    for (int i = 0; i < 300; i++) d.push_back(uint8_t(i * 37 + 11));
    return d;
}();

struct Extracted {
    int blocks;
    Bytes ort;
};

Extracted extract(const std::vector<int>& halves, TapeBitMode mode) {
    // Extraction rewrites the stream in place, so the ORT bytes are built first and hold the
    // result after the call.
    Extracted e{0, tape_synth_ort(halves)};
    e.blocks = tape_extract_blocks(&e.ort, mode);
    return e;
}

TEST(TapeExtract, CompleteBlockBecomesAnEmbeddedTapBlock) {
    const Bytes prog = tape_synth_program("DEMO", 0x0600, kData);
    Bytes tap(20, 0x16);  // a long leader
    tap.insert(tap.end(), prog.begin(), prog.end());
    Extracted e = extract(tape_synth_halves(tap.data(), tap.size(), 0), TAPE_BITS_EACH_CYCLE);
    ASSERT_EQ(e.blocks, 1);
    // No pulse precedes the block: the leader is swallowed with it, and its 20 extra bytes are not
    // stored.
    Bytes want = {'O', 'R', 'T', 0, 1};
    Bytes block = embedded(prog);
    want.insert(want.end(), block.begin(), block.end());
    want.insert(want.end(), 6, 104);  // the last byte's three stop cells
    EXPECT_EQ(e.ort, want);
}

TEST(TapeExtract, FindsBlocksWhateverThePulsePhaseAndNoise) {
    const Bytes prog = tape_synth_program("DEMO", 0x0600, kData);
    const Bytes second = tape_synth_program("NEXT", 0x9000, Bytes(40, 0xA5));
    Bytes tap = prog;
    tap.insert(tap.end(), second.begin(), second.end());
    const std::vector<int> clean = tape_synth_halves(tap.data(), tap.size(), 4);

    struct Case {
        const char* label;
        std::vector<int> halves;
    } cases[] = {
        {"clean", clean},
        {"one pulse ahead", [&] { auto h = clean; h.insert(h.begin(), 208); return h; }()},
        {"noise ahead", [&] {
             // Nine pulses, an odd number, so this noise also shifts the pairing of pulses into
             // cycles.
             std::vector<int> h = {3, 700, 50, 2, 300, 90, 130, 10, 500};
             h.insert(h.end(), clean.begin(), clean.end());
             return h;
         }()},
        {"short glitches inside", [&] {
             // A byte takes 14 cells of two pulses, hence 28. Inserting from the highest byte down
             // keeps the lower offsets valid, and adding glitches in pairs keeps the phase.
             auto h = clean;
             // Before cell 0 (always a one) of a few bytes of the first program's data.
             for (size_t byte : {200u, 120u, 40u}) h.insert(h.begin() + long(byte * 28), {10, 10});
             return h;
         }()},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        Extracted e = extract(c.halves, TAPE_BITS_EACH_CYCLE);
        EXPECT_EQ(e.blocks, 2);
        EXPECT_TRUE(contains(e.ort, embedded(prog)));
        EXPECT_TRUE(contains(e.ort, embedded(second)));
    }
}

TEST(TapeExtract, SecondPassTakesOneBitPerTwoCycles) {
    const Bytes prog = tape_synth_program("SLOW", 0x0500, Bytes(20, 0x3C));
    std::vector<int> doubled;
    const std::vector<int> h = tape_synth_halves(prog.data(), prog.size(), 2);
    // Each cycle is repeated whole, so one bit now spans two equal cycles. Read one bit per cycle,
    // every bit would appear twice and no block is found.
    for (size_t i = 0; i + 1 < h.size(); i += 2)
        doubled.insert(doubled.end(), {h[i], h[i + 1], h[i], h[i + 1]});
    EXPECT_EQ(extract(doubled, TAPE_BITS_EACH_CYCLE).blocks, 0);
    Extracted e = extract(doubled, TAPE_BITS_CYCLE_PAIRS);
    EXPECT_EQ(e.blocks, 1);
    EXPECT_TRUE(contains(e.ort, embedded(prog)));
}

TEST(TapeExtract, DamagedOrImpossibleBlocksStayAsPulses) {
    const Bytes prog = tape_synth_program("DEMO", 0x0600, kData);
    // The data ends the program, so the difference in sizes is where it starts. 28 pulses per byte
    // and two per cell then lead to the first half of cell 2.
    std::vector<int> parity_error = tape_synth_halves(prog.data(), prog.size(), 0);
    // Data byte 100, cell 2 (its bit 0): swap a one for a zero or back; parity now fails.
    size_t cell = (prog.size() - kData.size() + 100) * 28 + 2 * 2;
    int flipped = parity_error[cell] == 208 ? 416 : 208;
    parity_error[cell] = parity_error[cell + 1] = flipped;

    // After the sync bytes and 0x24 the header gives the end address 0x0500 ahead of the start
    // 0x0600, so no valid length can follow from it.
    Bytes backwards = {0x16, 0x16, 0x16, 0x24, 0, 0, 0x80, 0, 0x05, 0x00, 0x06, 0x00, 0, 'X', 0, 1, 2, 3};
    Bytes cut = prog;
    // One byte short, the pulses run out before the length promised by the header is reached.
    cut.resize(cut.size() - 1);
    struct Case {
        const char* label;
        std::vector<int> halves;
    } cases[] = {
        {"parity error", parity_error},
        {"end before start", tape_synth_halves(backwards.data(), backwards.size(), 0)},
        {"data cut short", tape_synth_halves(cut.data(), cut.size(), 0)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        const Bytes before = tape_synth_ort(c.halves);
        for (TapeBitMode mode : {TAPE_BITS_EACH_CYCLE, TAPE_BITS_CYCLE_PAIRS}) {
            Extracted e = extract(c.halves, mode);
            EXPECT_EQ(e.blocks, 0);
            // A failed pass must leave the stream byte for byte as it was, so that another mode
            // can still be tried on it.
            EXPECT_EQ(e.ort, before);
        }
    }
}

TEST(TapeExtract, KeepsEmbeddedBlocksAndEverythingAfterTheEnd) {
    const Bytes prog = tape_synth_program("DEMO", 0x0600, Bytes(8, 1));
    const Bytes ort_prog = tape_synth_ort(tape_synth_halves(prog.data(), prog.size(), 0));
    Bytes in = {'O', 'R', 'T', 0, 0};
    Bytes old = embedded(tape_synth_program("OLD", 0x0500, Bytes(3, 9)));
    in.insert(in.end(), old.begin(), old.end());
    // Skips the five header bytes, since the stream being built already has its own.
    in.insert(in.end(), ort_prog.begin() + 5, ort_prog.end());
    // 254 is the end code, so what follows is copied without being read; otherwise 0xFF, 0x00
    // would look like an embedded block with its size cut off.
    const Bytes tail = {254, 104, 104, 0xFF, 0x00};
    in.insert(in.end(), tail.begin(), tail.end());
    Bytes out = in;
    // Only the newly found block counts, not the one that was embedded already.
    EXPECT_EQ(tape_extract_blocks(&out, TAPE_BITS_EACH_CYCLE), 1);
    Bytes want = {'O', 'R', 'T', 0, 0};
    want.insert(want.end(), old.begin(), old.end());
    Bytes block = embedded(prog);
    want.insert(want.end(), block.begin(), block.end());
    want.insert(want.end(), 6, 104);
    want.insert(want.end(), tail.begin(), tail.end());
    EXPECT_EQ(out, want);

    // A header without its level byte, a 253 with one operand byte, and an embedded block that
    // claims 9 bytes but has 1. Each must come back unchanged with a count of 0.
    for (Bytes truncated : {Bytes{'O', 'R', 'T'}, Bytes{'O', 'R', 'T', 0, 1, 253, 1}, Bytes{'O', 'R', 'T', 0, 1, 255, 0, 9, 1}}) {
        Bytes o = truncated;
        EXPECT_EQ(tape_extract_blocks(&o, TAPE_BITS_EACH_CYCLE), 0);
        EXPECT_EQ(o, truncated);
    }
}

}  // namespace
