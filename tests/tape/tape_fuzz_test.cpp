// Every tape loader over a few thousand random and mutated inputs (fixed seed): nothing may
// crash, hang or touch memory outside its buffers; the sanitizer build checks the last.
#include <gtest/gtest.h>

#include <random>
#include <vector>

#include "../../fuzz/fuzz_tape.cpp"
#include "support/tape_synth.h"

namespace {

using Bytes = std::vector<uint8_t>;

// Starting points for the mutations: a TAP program, an ORT tape, the same ORT with a program
// embedded in it, and three WAV files that differ in rate, sample width and channels.
std::vector<Bytes> seeds() {
    const Bytes prog = tape_synth_program("SEED", 0x0500, {1, 2, 3, 0x16, 0x24});
    std::vector<Bytes> s;
    s.push_back(prog);
    const std::vector<int> halves = tape_synth_halves(prog.data(), prog.size(), 2);
    Bytes ort = tape_synth_ort(halves);
    s.push_back(ort);
    // The block's length goes in two bytes, high byte first. The high byte is fixed at 0, so the
    // program must stay under 256 bytes; this one has 23.
    ort.insert(ort.end(), {0xFF, 0, uint8_t(prog.size())});
    ort.insert(ort.end(), prog.begin(), prog.end());
    ort.push_back(254);
    s.push_back(ort);
    s.push_back(tape_synth_wav(halves, {22050, 8, 1, 0, 0}));
    s.push_back(tape_synth_wav(halves, {11025, 16, 2, 1, 1}));
    s.push_back(tape_wav_file(8000, 16, 1, std::vector<int>(40, 1000), true));
    return s;
}

Bytes mutate(const Bytes& in, std::mt19937& rng) {
    Bytes b = in;
    // The zero check avoids a division by zero, but index 0 is still out of range for an empty
    // buffer, so callers that index test the size first.
    auto pick = [&](size_t n) { return n == 0 ? size_t(0) : size_t(rng() % n); };
    static const uint32_t kExtremes[] = {0, 1, 2, 0xFF, 0xFFFF, 0x7FFFFFFF, 0xFFFFFFFF, 16, 44100};
    int edits = 1 + int(rng() % 6);
    for (int e = 0; e < edits; e++) {
        switch (rng() % 6) {
        case 0:  // flip a byte
            // The mask runs from 1 to 255, never 0, so the byte really changes.
            if (!b.empty()) b[pick(b.size())] ^= uint8_t(1 + rng() % 255);
            break;
        case 1:  // cut
            b.resize(pick(b.size() + 1));
            break;
        case 2: {  // insert random bytes
            size_t at = pick(b.size() + 1);
            Bytes ins(1 + rng() % 16);
            for (auto& x : ins) x = uint8_t(rng());
            b.insert(b.begin() + long(at), ins.begin(), ins.end());
            break;
        }
        case 3: {  // an extreme 32-bit little-endian value, where sizes and rates live
            if (b.size() < 4) break;
            // Leaves room for four bytes: with a size of 4 the only offset is 0.
            size_t at = pick(b.size() - 3);
            // Half the time, aim at an aligned word in the usual 44-byte WAV header: offsets 0 to
            // 40, so the write ends at byte 43 at the latest.
            if (rng() % 2 && b.size() > 44) at = 4 * pick(11);
            uint32_t v = kExtremes[rng() % (sizeof kExtremes / sizeof kExtremes[0])];
            for (int k = 0; k < 4; k++) b[at + size_t(k)] = uint8_t(v >> (8 * k));
            break;
        }
        case 4:  // a pulse code or block marker
            if (b.size() > 5) b[5 + pick(b.size() - 5)] = uint8_t(252 + rng() % 4);
            break;
        default:  // repeat a region
            if (b.size() > 2 && b.size() < 200000) {
                // The length is at most 64 and at most what follows from, so the region ends
                // inside the buffer. It is copied out first because vector insert may not take a
                // range from itself.
                size_t from = pick(b.size() - 1), len = 1 + pick(std::min<size_t>(64, b.size() - from));
                Bytes region(b.begin() + long(from), b.begin() + long(from + len));
                b.insert(b.begin() + long(pick(b.size())), region.begin(), region.end());
            }
            break;
        }
    }
    return b;
}

TEST(TapeFuzz, LoadersSurviveRandomAndMutatedInput) {
    std::mt19937 rng(20240611u);
    const std::vector<Bytes> base = seeds();
    int loaded = 0;
    for (int i = 0; i < 3000; i++) {
        Bytes in;
        if (i % 4 == 0) {
            in.resize(rng() % 300);
            for (auto& x : in) x = uint8_t(rng());
            static const Bytes kPrefixes[] = {{'R', 'I', 'F', 'F', 0, 0, 0, 0, 'W', 'A', 'V', 'E'},
                                              {'O', 'R', 'T', 0}, {0x16, 0x16, 0x16}, {}};
            const Bytes& p = kPrefixes[rng() % 4];
            // An input shorter than the prefix gets only its first bytes, which also tries cut-off
            // signatures.
            std::copy(p.begin(), p.begin() + long(std::min(p.size(), in.size())), in.begin());
        } else {
            in = mutate(base[rng() % base.size()], rng);
        }
        LLVMFuzzerTestOneInput(in.data(), in.size());
        // The load is repeated on a fresh record because the fuzz entry point's outcome is not
        // counted here.
        TapeImage t;
        tape_init(&t);
        loaded += tape_load_bytes(&t, in.data(), in.size(), nullptr, nullptr);
    }
    for (const Bytes& s : base) LLVMFuzzerTestOneInput(s.data(), s.size());
    EXPECT_GT(loaded, 500);  // the mutations reach past the format checks
}

}  // namespace
