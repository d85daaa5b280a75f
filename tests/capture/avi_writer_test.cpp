// The AVI writer: RLE8 frames against the previous one, the header's fields as the layout has
// them (read back by a reader of our own), a recording cut short by a failing sink, and a
// round trip through Debian's ffmpeg, which decodes the file as any player would.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "capture/avi_writer.h"
#include "support/run_program.h"
#include "video/ula.h"

namespace {

using Bytes = std::vector<uint8_t>;
// The header test expects 240 by 224 for these, so row 223 is the bottom row and a frame holds
// 53760 pixels of one byte each.
constexpr int W = AVI_WIDTH, H = AVI_HEIGHT;

Bytes frame_of(uint8_t colour) { return Bytes(size_t(W * H), colour); }

Bytes repeat(std::initializer_list<uint8_t> piece, int times)
{
    Bytes out;
    for (int i = 0; i < times; ++i) out.insert(out.end(), piece);
    return out;
}

Bytes cat(std::initializer_list<Bytes> parts)
{
    Bytes out;
    for (const Bytes& p : parts) out.insert(out.end(), p.begin(), p.end());
    return out;
}

// RLE8 rows go out bottom first, so a change in row 100 is preceded by one end-of-line pair {0, 0}
// for each of rows 223 to 101, which makes 123 pairs. Whatever the end-of-bitmap pair {0, 1} cuts
// off keeps the previous picture.
TEST(AviEncode, FramesAgainstThePreviousOne)
{
    Bytes alternating = frame_of(0);
    // Colours 1 and 2 take turns across the row, so no two neighbours match and no run is longer
    // than one pixel.
    for (int i = 0; i < W; ++i) alternating[size_t(223 * W + i)] = uint8_t(1 + (i & 1));
    Bytes one_pixel = frame_of(0);
    one_pixel[size_t(100 * W + 5)] = 3;
    const Bytes black = frame_of(0), green = frame_of(2);
    struct Case { const char* what; const Bytes* frame; const Bytes* prev; Bytes expect; };
    // An absolute stretch of 239 pixels with its pad byte, the last pixel alone, end of bitmap.
    Bytes row_alternating(2 + 239 + 5, 0);
    // Byte 0 stays 0, the escape, and a count of 3 or more after it announces literal pixels. The
    // count is odd, so RLE8 needs a pad byte to bring the stretch back to an even length.
    row_alternating[1] = 239;
    for (int i = 0; i < 239; ++i) row_alternating[size_t(2 + i)] = alternating[size_t(223 * W + i)];
    // The pad byte lands at index 241, after 2 bytes of head and 239 pixels. Then come a run of
    // one pixel in colour 2, which is what column 239 holds, and the end of the bitmap.
    const uint8_t tail[] = {0, 1, 2, 0, 1};
    for (int i = 0; i < 5; ++i) row_alternating[size_t(241 + i)] = tail[i];
    // In the one-pixel case the five unchanged pixels to the left are painted again as a run {5,
    // 0}, followed by {1, 3}, and the rest of the row is left out. With no previous frame every
    // row is written whole, and the last row ends in {0, 1} in place of {0, 0}.
    const Case cases[] = {
        {"two identical frames", &green, &green, {0, 1}},
        {"one pixel changed", &one_pixel, &black, cat({repeat({0, 0}, 123), {5, 0, 1, 3, 0, 1}})},
        {"rows of one colour", &green, nullptr, cat({repeat({240, 2, 0, 0}, 223), {240, 2, 0, 1}})},
        // Row 223 (the first written) alternates; the rest are black.
        {"a row of neighbours all different", &alternating, &black, row_alternating},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Bytes out;
        avi_encode_frame(c.frame->data(), c.prev ? c.prev->data() : nullptr, &out);
        EXPECT_EQ(out, c.expect);
    }
}

// --- A reader of our own for the fields the header holds ------------------------------------

uint32_t u32(const Bytes& b, size_t at)
{
    // Little-endian, as RIFF stores its numbers. A read past the end gives 0, so a file that is
    // too short fails a comparison and does not read out of bounds.
    return at + 4 <= b.size() ? uint32_t(b[at]) | uint32_t(b[at + 1]) << 8 | uint32_t(b[at + 2]) << 16 | uint32_t(b[at + 3]) << 24 : 0;
}
uint16_t u16(const Bytes& b, size_t at) { return at + 2 <= b.size() ? uint16_t(b[at] | b[at + 1] << 8) : 0; }
// An offset past the end gives an empty string, which matches no chunk id.
std::string cc(const Bytes& b, size_t at) { return at + 4 <= b.size() ? std::string(b.begin() + long(at), b.begin() + long(at) + 4) : ""; }

struct Chunks {
    int video = 0, audio = 0;
    uint64_t audio_bytes = 0;
    bool well_formed = true;
    size_t end = 0;
};

// Walks the "movi" list at `at` (its "LIST" head) to its stated end.
Chunks walk_movie(const Bytes& b, size_t at)
{
    Chunks c;
    // A list's size counts what follows the size field, the four letters "movi" included, hence
    // the 8 and not 12.
    const size_t end = at + 8 + u32(b, at + 4);
    c.end = end;
    // A stated end past the data stops the walk before it starts, with both chunk counts still 0.
    if (cc(b, at) != "LIST" || cc(b, at + 8) != "movi" || end > b.size()) {
        c.well_formed = false;
        return c;
    }
    // The first chunk lies 12 bytes in, after "LIST", the size and "movi".
    for (size_t p = at + 12; p < end;) {
        const std::string id = cc(b, p);
        const uint32_t n = u32(b, p + 4);
        // The digits are the stream number: 0 is the picture and 1 the sound. Any other id inside
        // the list counts as damage.
        if (id == "00dc") ++c.video;
        else if (id == "01wb") ++c.audio, c.audio_bytes += n;
        else c.well_formed = false;
        // Chunks start at even offsets, but the size field leaves the pad byte out. A chunk of 5
        // bytes takes 8 + 5 + 1 = 14, and 1764 bytes of sound take 1772.
        p += 8 + n + (n & 1);
        if (p > end) c.well_formed = false;
    }
    return c;
}

// A file in memory. The callbacks get this object as their context pointer, so it must stay in
// place and outlive the recorder. They return 1 for success and 0 for failure.
struct MemorySink {
    Bytes data;
    size_t pos = 0;
    size_t fail_after = SIZE_MAX;   // bytes the "disk" holds
    size_t closed_length = SIZE_MAX;
    AviSink sink()
    {
        return {this,
                [](void* c, const void* d, size_t n) {
                    auto* s = static_cast<MemorySink*>(c);
                    // The limit applies to the position reached and not to the total written, so
                    // seeking back to rewrite the header still works on a full disk.
                    if (s->pos + n > s->fail_after) {
                        // A full disk takes what fits.
                        const size_t fit = s->fail_after > s->pos ? s->fail_after - s->pos : 0;
                        // The part that fits is kept although the call reports failure. This
                        // leaves a broken chunk at the end, which the closing length has to cut
                        // away.
                        if (s->data.size() < s->pos + fit) s->data.resize(s->pos + fit);
                        std::memcpy(s->data.data() + s->pos, d, fit);
                        s->pos += fit;
                        return 0;
                    }
                    // Grows only when writing past the end. A write over earlier bytes, such as a
                    // header field, leaves the length alone.
                    if (s->data.size() < s->pos + n) s->data.resize(s->pos + n);
                    std::memcpy(s->data.data() + s->pos, d, n);
                    s->pos += n;
                    return 1;
                },
                [](void* c, uint64_t p) {
                    static_cast<MemorySink*>(c)->pos = size_t(p);
                    return 1;
                },
                [](void* c, uint64_t length) {
                    auto* s = static_cast<MemorySink*>(c);
                    s->closed_length = size_t(length);
                    // Closing can shorten the data but never lengthens it.
                    if (s->data.size() > length) s->data.resize(size_t(length));
                    return 1;
                }};
    }
};

TEST(AviWriter, TheHeaderDescribesTheRecording)
{
    MemorySink ms;
    auto r = avi_open_sink(ms.sink(), 1, 1, 44100);
    ASSERT_TRUE(r);
    const Bytes a = frame_of(1), b = frame_of(4);
    // 882 samples are 20 ms at 44100 Hz, one frame's worth of sound. The recorder takes the length
    // in bytes, hence the doubling below.
    std::vector<int16_t> samples(882, 1000);
    for (int i = 0; i < 3; ++i) {
        ASSERT_EQ(avi_add_frame(r.get(), (i & 1 ? b : a).data(), uint32_t(i * 20)), 1);
        ASSERT_EQ(avi_add_audio(r.get(), samples.data(), samples.size() * 2), 1);
    }
    // Three frames over 60 ms give the 20000 microseconds a frame expected below.
    ASSERT_EQ(avi_close(r.get(), 60), 1);
    const Bytes& f = ms.data;
    struct Field { const char* what; uint32_t got, want; };
    // The sizes have to chain: hdrl content starts at 20 and 20 + 324 = 344, where the movie list
    // begins. The video strl runs from 96 to 244 and the audio strl from 252 to 344. Video rate
    // over scale is 50 frames a second. The audio length counts samples, not bytes. Palette entry
    // n lies at 212 + 4n and reads as 0x00RRGGBB.
    const Field fields[] = {
        {"RIFF size", u32(f, 4), uint32_t(f.size() - 8)},
        {"hdrl size", u32(f, 16), 324},
        {"microseconds per frame", u32(f, 32), 20000},
        {"flags", u32(f, 44), 0x10100},
        {"total frames", u32(f, 48), 3},
        {"streams", u32(f, 56), 2},
        {"width", u32(f, 64), 240},
        {"height", u32(f, 68), 224},
        {"video strl size", u32(f, 92), 148},
        {"video scale", u32(f, 128), 1000000},
        {"video rate", u32(f, 132), 50000000},
        {"video length", u32(f, 140), 3},
        {"video quality", u32(f, 148), 10000},
        {"bitmap header size", u32(f, 172), 40},
        {"bitmap width", u32(f, 176), 240},
        {"bitmap height", u32(f, 180), 224},
        {"planes", u16(f, 184), 1},
        {"bits per pixel", u16(f, 186), 8},
        {"compression", u32(f, 188), 1},
        {"image size", u32(f, 192), 58560},
        {"colours used", u32(f, 204), 8},
        {"palette 1 (red)", u32(f, 212 + 4), 0x00FF0000},
        {"palette 6 (cyan)", u32(f, 212 + 24), 0x0000FFFF},
        {"audio strl size", u32(f, 248), 92},
        {"audio rate", u32(f, 288), 44100},
        {"audio length", u32(f, 296), 3 * 882},
        {"audio sample size", u32(f, 308), 2},
        {"PCM", u16(f, 328), 1},
        {"mono", u16(f, 330), 1},
        {"sample rate", u32(f, 332), 44100},
        {"bytes per second", u32(f, 336), 88200},
        {"block align", u16(f, 340), 2},
        {"bits", u16(f, 342), 16},
        {"movi size", u32(f, 348), uint32_t(f.size() - 352)},
    };
    for (const Field& x : fields) EXPECT_EQ(x.got, x.want) << x.what;
    EXPECT_EQ(cc(f, 0) + cc(f, 8) + cc(f, 108) + cc(f, 112) + cc(f, 264) + cc(f, 356), "RIFFAVI vidsMRLEauds00dc");
    const Chunks c = walk_movie(f, 344);
    EXPECT_TRUE(c.well_formed);
    EXPECT_EQ(c.video, 3);
    EXPECT_EQ(c.audio, 3);
    // The movie list is the last thing in the file; no index follows it.
    EXPECT_EQ(c.end, f.size());
}

// Closing replaces the nominal rate with the measured one: 100 frames in 4000 ms are 40000
// microseconds each, or 25 a second over the scale of 1000000. For 3 frames in 50 ms the period
// rounds up to 16667 while the rate stays exactly 60000000, so the rate cannot be derived from the
// rounded period.
TEST(AviWriter, TimingAsWrittenAndAsMeasured)
{
    struct Case { int rate_50; int frames; uint32_t close_ms; uint32_t us, rate; };
    const Case cases[] = {
        {1, 0, 5000, 20000, 50000000},   // no frame: the values written at the start stay
        {0, 0, 5000, 16667, 60000000},
        {1, 100, 2000, 20000, 50000000},
        {1, 100, 4000, 40000, 25000000},
        {0, 3, 50, 16667, 60000000},      // 3 frames in 50 ms: 60 per second
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.frames << " frames in " << c.close_ms << " ms");
        MemorySink ms;
        auto r = avi_open_sink(ms.sink(), 0, c.rate_50, 44100);
        const Bytes fr = frame_of(0);
        // All frames carry time 0 and the same picture, so the result can rest only on their
        // number and the closing time. A repeated picture still counts as a frame.
        for (int i = 0; i < c.frames; ++i) avi_add_frame(r.get(), fr.data(), 0);
        ASSERT_EQ(avi_close(r.get(), c.close_ms), 1);
        EXPECT_EQ(u32(ms.data, 32), c.us);
        EXPECT_EQ(u32(ms.data, 132), c.rate);
        EXPECT_EQ(u32(ms.data, 56), 1u);   // video only
    }
}

// A disk that fills up: the recording ends at the chunk that did not fit, the file is cut back
// to its last whole chunk, and the header counts just those.
TEST(AviWriter, AFullDiskLeavesAValidFileUpToItsLastWholeFrame)
{
    // The header takes 356 bytes, up to the first chunk. With room for 400 not even one frame
    // fits, and the file must still be valid with a count of 0. The larger sizes fail somewhere
    // along the way.
    for (size_t room : {size_t(400), size_t(20000), size_t(100000)}) {
        SCOPED_TRACE(room);
        MemorySink ms;
        ms.fail_after = room;
        auto r = avi_open_sink(ms.sink(), 1, 1, 44100);
        ASSERT_TRUE(r);
        std::vector<int16_t> samples(882, -5);
        int frames = 0;
        for (int i = 0; i < 200; ++i) {
            // The colour changes with each frame, so no frame shrinks to the two bytes of an
            // unchanged one.
            Bytes fr = frame_of(uint8_t(i & 7));
            fr[size_t(i)] = 7;
            if (!avi_add_frame(r.get(), fr.data(), uint32_t(i * 20))) break;
            // Counted before the sound is tried, because a picture already written stays in the
            // file when its sound does not fit.
            ++frames;
            if (!avi_add_audio(r.get(), samples.data(), samples.size() * 2)) break;
        }
        // The sound of 200 frames alone would need 354400 bytes, more than the largest room, so
        // the loop must have stopped early.
        EXPECT_LT(frames, 200);
        EXPECT_EQ(avi_add_frame(r.get(), frame_of(0).data(), 0), 0);   // nothing more once failed
        avi_close(r.get(), 1000);
        const Bytes& f = ms.data;
        ASSERT_LE(f.size(), room);
        EXPECT_EQ(u32(f, 4), f.size() - 8);
        const Chunks c = walk_movie(f, 344);
        EXPECT_TRUE(c.well_formed);
        EXPECT_EQ(c.end, f.size());
        EXPECT_EQ(u32(f, 48), uint32_t(c.video));
        EXPECT_EQ(c.video, frames);
        // Two bytes a sample: the header must count just the sound whose chunks were kept whole.
        EXPECT_EQ(u32(f, 296), c.audio_bytes / 2);
    }
    // Not even the header fits: no recorder.
    MemorySink tiny;
    tiny.fail_after = 100;
    EXPECT_FALSE(avi_open_sink(tiny.sink(), 1, 1, 44100));
}

TEST(AviWriter, AFileThatCannotBeCreated)
{
    EXPECT_FALSE(avi_open("/nonexistent-directory/x.avi", 1, 1, 44100));
    EXPECT_FALSE(avi_open("", 1, 1, 44100));
}

// ffmpeg decodes what we wrote to the frames and samples we gave.
TEST(AviWriter, FfmpegDecodesTheFramesAndTheSamples)
{
    if (!file_exists("/usr/bin/ffmpeg")) GTEST_SKIP() << "missing /usr/bin/ffmpeg";
    TempDir dir;
    const std::string path = dir.path + "/round.avi";
    auto r = avi_open(path.c_str(), 1, 1, 44100);
    ASSERT_TRUE(r);
    std::vector<Bytes> frames;
    std::vector<int16_t> all_samples;
    // A fixed seed gives the same pictures on each run, so a failure can be repeated.
    uint32_t seed = 12345;
    Bytes fr = frame_of(0);
    for (int i = 0; i < 24; ++i) {
        // A moving box, some scattered pixels, long runs and stretches of noise.
        for (int y = 50; y < 90; ++y)
            for (int x = 0; x < 60; ++x) fr[size_t(y * W + ((x + i * 7) % W))] = uint8_t((i + 1) & 7);
        for (int k = 0; k < 40; ++k) {
            // Unsigned arithmetic wraps at 32 bits, which the generator relies on.
            seed = seed * 1103515245u + 12345u;
            // The pixel's place comes from the bits above the lowest eight and its colour from the
            // top four, masked to the palette's 0 to 7.
            fr[(seed >> 8) % size_t(W * H)] = uint8_t(seed >> 28) & 7;
        }
        // Undoes ten frames of changes at once, so the encoder meets a large difference from the
        // previous frame.
        if (i == 10) fr = frames.front();   // back to the first picture
        frames.push_back(fr);
        ASSERT_EQ(avi_add_frame(r.get(), fr.data(), uint32_t(i * 20)), 1);
        std::vector<int16_t> s(882);
        // The subtraction wraps in size_t and the narrowing brings the negative value back: k = 0
        // in frame 0 gives -30000. The values stay within 16 bits.
        for (size_t k = 0; k < s.size(); ++k) s[k] = int16_t((k * 37 + size_t(i) * 1000) % 60000 - 30000);
        all_samples.insert(all_samples.end(), s.begin(), s.end());
        ASSERT_EQ(avi_add_audio(r.get(), s.data(), s.size() * 2), 1);
    }
    ASSERT_EQ(avi_close(r.get(), 24 * 20), 1);

    const ProgramResult v = run_program({"/usr/bin/ffmpeg", "-v", "error", "-i", path, "-f", "rawvideo", "-pix_fmt", "rgb24",
                                         dir.path + "/frames.rgb"}, dir.path);
    ASSERT_EQ(v.exit_code, 0) << v.err;
    const std::string rgb = read_file(dir.path + "/frames.rgb");
    // Catches a frame dropped or doubled by the decoder, and keeps the indexing below within the
    // string.
    ASSERT_EQ(rgb.size(), frames.size() * size_t(W * H * 3));
    for (size_t i = 0; i < frames.size(); ++i) {
        // Counting the bad pixels gives one failure a frame instead of up to 53760.
        size_t wrong = 0;
        for (size_t p = 0; p < size_t(W * H); ++p) {
            const uint32_t c = ORIC_PALETTE[frames[i][p]];
            const size_t at = (i * size_t(W * H) + p) * 3;
            // The casts matter where char is signed: a byte of 0xFF would otherwise compare as -1
            // against 255.
            if (uint8_t(rgb[at]) != uint8_t(c >> 16) || uint8_t(rgb[at + 1]) != uint8_t(c >> 8) || uint8_t(rgb[at + 2]) != uint8_t(c))
                ++wrong;
        }
        EXPECT_EQ(wrong, 0u) << "frame " << i;
    }
    const ProgramResult a = run_program({"/usr/bin/ffmpeg", "-v", "error", "-i", path, "-map", "0:a", "-f", "s16le",
                                         dir.path + "/sound.raw"}, dir.path);
    ASSERT_EQ(a.exit_code, 0) << a.err;
    const std::string pcm = read_file(dir.path + "/sound.raw");
    // Must hold before the comparison, which reads this many bytes from both sides.
    ASSERT_EQ(pcm.size(), all_samples.size() * 2);
    EXPECT_EQ(std::memcmp(pcm.data(), all_samples.data(), pcm.size()), 0);
}

} // namespace
