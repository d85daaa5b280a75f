/*
 * Encodes frames and sound into an AVI stream and passes it to a sink of three callbacks: write,
 * seek and close. Opening writes a header whose totals start at zero and notes their offsets in
 * the recorder. Frames are then RLE8-encoded against the saved previous one and appended as
 * chunks, with sound chunks in between. A failed append blocks all later ones, while good_end
 * keeps the end of the last whole chunk. Closing fills in the noted offsets and cuts the output at
 * good_end, so it comes last and only once.
 */
#include "capture/avi_writer.h"

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <system_error>

namespace {

constexpr int FRAME_BYTES = AVI_WIDTH * AVI_HEIGHT;
constexpr uint32_t IMAGE_SIZE = 58560;          // what the bitmap header has always said
constexpr uint32_t AVI_FLAGS = 0x10100;         // interleaved, captured
constexpr uint32_t VIDEO_SCALE = 1000000;
constexpr uint32_t QUALITY = 10000;

// --- The file sink -----------------------------------------------------------------------------

struct FileSink {
    std::FILE* f;
    std::string path;
};

int file_write(void* ctx, const void* data, size_t n)
{
    auto* s = static_cast<FileSink*>(ctx);
    // Flushed at once, so that a full disk shows at the chunk that did not fit.
    return std::fwrite(data, 1, n, s->f) == n && std::fflush(s->f) == 0;
}

// Only patch seeks, and only to offsets within the header, so the cast to long holds however large
// the file grows.
int file_seek(void* ctx, uint64_t pos)
{
    auto* s = static_cast<FileSink*>(ctx);
    return std::fseek(s->f, long(pos), SEEK_SET) == 0;
}

// The file is closed before it is resized, so no buffered bytes can land past the cut. Clearing f
// keeps file_free from closing it again.
int file_close(void* ctx, uint64_t length)
{
    auto* s = static_cast<FileSink*>(ctx);
    int ok = std::fclose(s->f) == 0;
    s->f = nullptr;
    std::error_code ec;
    const uintmax_t size = std::filesystem::file_size(s->path, ec);
    if (!ec && size > length) {
        std::filesystem::resize_file(s->path, length, ec);
        if (ec) ok = 0;
    }
    return ok;
}

void file_free(void* ctx)
{
    auto* s = static_cast<FileSink*>(ctx);
    if (s->f) std::fclose(s->f);
    delete s;
}

// --- Header ------------------------------------------------------------------------------------

struct Header {
    std::vector<uint8_t> b;
    // The header is the first thing written, so an offset in this buffer is also the offset in the
    // output.
    uint64_t pos() const { return b.size(); }
    void fourcc(const char* c) { b.insert(b.end(), c, c + 4); }
    void u32(uint32_t v)
    {
        for (int i = 0; i < 4; ++i) b.push_back(uint8_t(v >> (8 * i)));
    }
    void u16(uint16_t v)
    {
        b.push_back(uint8_t(v));
        b.push_back(uint8_t(v >> 8));
    }
};

// The eight screen colours at full intensity: bit 0 red, bit 1 green, bit 2 blue.
void palette(Header& h)
{
    for (int i = 0; i < 8; ++i) {
        h.b.push_back((i & 4) ? 255 : 0);   // blue
        h.b.push_back((i & 2) ? 255 : 0);   // green
        h.b.push_back((i & 1) ? 255 : 0);   // red
        h.b.push_back(0);
    }
}

// Sizes known beforehand are constants and must follow any change to the fields. The video strl
// list is 148 = 4 + (8 + 56) + (8 + 72), where 72 is the 40-byte bitmap header plus 8 palette
// entries of 4.
void build_header(AviRecorder* r, Header& h)
{
    const uint32_t us_per_frame = r->rate_50hz ? 20000 : 16667;
    // Frames per second is rate over scale: 50000000 / 1000000 = 50. This nominal rate stands when
    // avi_close has no elapsed time to measure.
    const uint32_t video_rate = r->rate_50hz ? 50000000 : 60000000;
    h.fourcc("RIFF");
    r->pos_riff_size = h.pos();
    h.u32(0);
    h.fourcc("AVI ");
    h.fourcc("LIST");
    r->pos_hdrl_size = h.pos();
    h.u32(0);
    // A list's size counts from just after the size field, so it includes the four-letter list
    // type.
    const uint64_t hdrl_start = h.pos();
    h.fourcc("hdrl");
    h.fourcc("avih");
    h.u32(56);
    r->pos_us_per_frame = h.pos();
    h.u32(us_per_frame);
    h.u32(0);   // max bytes per second
    h.u32(0);   // padding granularity
    h.u32(AVI_FLAGS);
    r->pos_total_frames = h.pos();
    h.u32(0);
    h.u32(0);   // initial frames
    h.u32(r->with_audio ? 2 : 1);
    h.u32(0);   // suggested buffer size
    h.u32(AVI_WIDTH);
    h.u32(AVI_HEIGHT);
    for (int i = 0; i < 4; ++i) h.u32(0);

    h.fourcc("LIST");
    h.u32(148);
    h.fourcc("strl");
    h.fourcc("strh");
    h.u32(56);
    h.fourcc("vids");
    h.fourcc("MRLE");
    h.u32(0);   // flags
    h.u32(0);   // priority, language
    h.u32(0);   // initial frames
    h.u32(VIDEO_SCALE);
    r->pos_video_rate = h.pos();
    h.u32(video_rate);
    h.u32(0);   // start
    r->pos_video_length = h.pos();
    h.u32(0);
    h.u32(0);   // suggested buffer size
    h.u32(QUALITY);
    h.u32(0);   // sample size
    h.u32(0);   // frame rectangle
    h.u32(0);
    h.fourcc("strf");
    h.u32(72);
    h.u32(40);
    h.u32(AVI_WIDTH);
    h.u32(AVI_HEIGHT);
    h.u16(1);   // planes
    h.u16(8);   // bits per pixel
    h.u32(1);   // RLE8
    h.u32(IMAGE_SIZE);
    h.u32(0);
    h.u32(0);
    h.u32(8);   // colours used
    h.u32(8);   // colours important
    palette(h);

    if (r->with_audio) {
        h.fourcc("LIST");
        h.u32(92);
        h.fourcc("strl");
        h.fourcc("strh");
        h.u32(56);
        h.fourcc("auds");
        h.u32(0);   // handler
        h.u32(0);   // flags
        h.u32(0);   // priority, language
        h.u32(0);   // initial frames
        h.u32(1);   // scale
        h.u32(uint32_t(r->sample_rate));
        h.u32(0);   // start
        r->pos_audio_length = h.pos();
        h.u32(0);
        h.u32(0);   // suggested buffer size
        h.u32(QUALITY);
        h.u32(2);   // sample size
        h.u32(0);   // frame rectangle
        h.u32(0);
        h.fourcc("strf");
        h.u32(16);
        h.u16(1);   // PCM
        h.u16(1);   // mono
        h.u32(uint32_t(r->sample_rate));
        h.u32(uint32_t(r->sample_rate) * 2);
        h.u16(2);   // block align
        h.u16(16);  // bits per sample
    }
    r->header_list_size = uint32_t(h.pos() - hdrl_start);
    h.fourcc("LIST");
    r->pos_movi_size = h.pos();
    h.u32(0);
    h.fourcc("movi");
}

// --- RLE8 --------------------------------------------------------------------------------------

void put2(std::vector<uint8_t>* out, uint8_t a, uint8_t b)
{
    out->push_back(a);
    out->push_back(b);
}

// A stretch of pixels that are not runs: absolute pieces of 3 or more, single pixels as
// runs of one.
void put_literal(std::vector<uint8_t>* out, const uint8_t* p, int n)
{
    while (n > 0) {
        if (n >= 3) {
            // Absolute counts 1 and 2 are escape codes, so a remainder that small would have to go
            // as single pixels. Hence 256 pixels go as 250 + 6 rather than 254 + 2, while 300 go
            // as 254 + 46.
            const int piece = n <= 254 ? n : (n <= 257 ? 250 : 254);
            put2(out, 0, uint8_t(piece));
            out->insert(out->end(), p, p + piece);
            if (piece & 1) out->push_back(0);
            p += piece;
            n -= piece;
        } else {
            put2(out, 1, *p++);
            --n;
        }
    }
}

// Splits a row into runs of equal pixels and the literal stretches between them; a last pixel
// outside a run goes out as a run of one. Pixels 5 5 5 1 2 3 4 give 03 05, then 00 03 01 02 03 00,
// then 01 04. With n = 0 nothing is written.
void encode_row(std::vector<uint8_t>* out, const uint8_t* p, int n)
{
    int lit = -1;   // start of the pending literal stretch
    int i = 0;
    auto flush = [&](int end) {
        if (lit >= 0) put_literal(out, p + lit, end - lit);
        lit = -1;
    };
    while (i < n) {
        if (i + 1 < n && p[i] == p[i + 1]) {
            flush(i);
            int j = i;
            while (j < n && p[j] == p[i]) ++j;
            int run = j - i;
            while (run > 0) {
                // Never leave a run of one or two behind a full pair.
                const int c = (run == 256 || run == 257) ? 250 : (run > 255 ? 255 : run);
                put2(out, uint8_t(c), p[i]);
                run -= c;
            }
            i = j;
        } else if (i == n - 1) {
            flush(i);
            put2(out, 1, p[i]);
            ++i;
        } else {
            if (lit < 0) lit = i;
            ++i;
        }
    }
    flush(n);
}

// A failed write may have stored part of its data, so failed stays set and nothing more is
// appended.
bool put(AviRecorder* r, const void* data, size_t n)
{
    if (r->failed) return false;
    if (!r->sink.write(r->sink.ctx, data, n)) {
        r->failed = 1;
        return false;
    }
    r->written += n;
    return true;
}

// good_end moves only once the whole chunk is through, so one that fails halfway is cut off at
// close. The size field holds the length without padding.
bool put_chunk(AviRecorder* r, const char* id, const void* data, size_t n)
{
    uint8_t head[8];
    std::memcpy(head, id, 4);
    for (int i = 0; i < 4; ++i) head[4 + i] = uint8_t(n >> (8 * i));
    if (!put(r, head, 8) || !put(r, data, n)) return false;
    // RIFF chunks keep to even lengths.
    if ((n & 1) && !put(r, "", 1)) return false;
    r->good_end = r->written;
    return true;
}

// Bypasses put, so it still works after failed is set and leaves written alone. Offset 0 holds the
// RIFF tag, never a patched field, so it can stand for an absent one.
bool patch(AviRecorder* r, uint64_t pos, uint32_t value)
{
    if (pos == 0) return true;
    uint8_t b[4];
    for (int i = 0; i < 4; ++i) b[i] = uint8_t(value >> (8 * i));
    return r->sink.seek(r->sink.ctx, pos) && r->sink.write(r->sink.ctx, b, 4);
}

uint32_t clamp32(uint64_t v) { return v > 0xFFFFFFFFu ? 0xFFFFFFFFu : uint32_t(v); }

} // namespace

// Rows go bottom up, so unchanged rows at the top are left out by ending the bitmap early. Other
// rows lose their unchanged right end, and a wholly unchanged one shrinks to its end-of-line code.
void avi_encode_frame(const uint8_t* frame, const uint8_t* prev, std::vector<uint8_t>* out)
{
    out->clear();
    int top = 0;
    if (prev) {
        while (top < AVI_HEIGHT && std::memcmp(frame + top * AVI_WIDTH, prev + top * AVI_WIDTH, AVI_WIDTH) == 0) ++top;
        if (top == AVI_HEIGHT) {
            // An unchanged frame still gets a chunk, holding only the end-of-bitmap code, so the
            // frame count and timing stay right.
            put2(out, 0, 1);
            return;
        }
    }
    for (int row = AVI_HEIGHT - 1; row >= top; --row) {
        const uint8_t* p = frame + row * AVI_WIDTH;
        int n = AVI_WIDTH;
        if (prev) {
            const uint8_t* q = prev + row * AVI_WIDTH;
            while (n > 0 && p[n - 1] == q[n - 1]) --n;
        }
        encode_row(out, p, n);
        put2(out, 0, 0);
    }
    out->back() = 1;   // the last end of line ends the bitmap
}

// If the header cannot be written, the sink is neither closed nor freed here; that is left to the
// caller.
std::unique_ptr<AviRecorder> avi_open_sink(const AviSink& sink, int with_audio, int rate_50hz, int sample_rate)
{
    auto r = std::make_unique<AviRecorder>();
    r->sink = sink;
    r->with_audio = with_audio ? 1 : 0;
    r->rate_50hz = rate_50hz ? 1 : 0;
    r->sample_rate = sample_rate > 0 ? sample_rate : 44100;
    r->prev.assign(FRAME_BYTES, 0);
    r->out.reserve(64 * 1024);
    Header h;
    build_header(r.get(), h);
    if (!put(r.get(), h.b.data(), h.b.size())) return nullptr;
    r->good_end = r->written;
    return r;
}

std::unique_ptr<AviRecorder> avi_open(const char* path, int with_audio, int rate_50hz, int sample_rate)
{
    if (!path || !path[0]) return nullptr;
    std::FILE* f = std::fopen(path, "wb");
    if (!f) return nullptr;
    auto* fs = new FileSink{f, path};
    const AviSink sink{fs, file_write, file_seek, file_close};
    std::unique_ptr<AviRecorder> r = avi_open_sink(sink, with_audio, rate_50hz, sample_rate);
    if (!r) {
        file_free(fs);
        std::remove(path);
        return nullptr;
    }
    // From here the recorder owns fs, which sink.ctx also points to, so the file is closed even if
    // avi_close never runs.
    r->sink_owner = std::unique_ptr<void, void (*)(void*)>(fs, file_free);
    return r;
}

int avi_add_frame(AviRecorder* r, const uint8_t* frame, uint32_t now_ms)
{
    if (r->failed) return 0;
    avi_encode_frame(frame, r->have_prev ? r->prev.data() : nullptr, &r->out);
    // The copy must follow the encoding, which still needs the old frame.
    std::memcpy(r->prev.data(), frame, FRAME_BYTES);
    r->have_prev = 1;
    if (!put_chunk(r, "00dc", r->out.data(), r->out.size())) return 0;
    if (!r->have_first_ms) {
        r->first_frame_ms = now_ms;
        r->have_first_ms = 1;
    }
    r->frames += 1;
    // Counts the 8-byte chunk head too. Encoded frames always have an even length, so there is no
    // pad byte to add.
    r->movie_bytes += r->out.size() + 8;
    return 1;
}

int avi_add_audio(AviRecorder* r, const int16_t* samples, size_t bytes)
{
    if (!r->with_audio) return 1;
    if (r->failed) return 0;
    // Drops half a sample at the end, which also keeps the chunk even.
    bytes &= ~size_t(1);
    if (bytes == 0) return 1;
    if (!put_chunk(r, "01wb", samples, bytes)) return 0;
    r->movie_bytes += bytes + 8;
    r->audio_bytes += bytes;
    return 1;
}

int avi_close(AviRecorder* r, uint32_t now_ms)
{
    // A recording cut short keeps its whole chunks only; the header describes just those.
    const uint64_t end = r->good_end;
    bool ok = patch(r, r->pos_riff_size, clamp32(end - 8));
    ok = ok && patch(r, r->pos_hdrl_size, r->header_list_size);
    ok = ok && patch(r, r->pos_total_frames, r->frames);
    ok = ok && patch(r, r->pos_video_length, r->frames);
    ok = ok && patch(r, r->pos_movi_size, clamp32(r->movie_bytes + 4));
    ok = ok && patch(r, r->pos_audio_length, clamp32(r->audio_bytes / 2));
    if (ok && r->frames > 0 && r->have_first_ms) {
        // The subtraction is done in 32 bits, so a millisecond counter that wraps once during the
        // recording still gives the right span.
        const uint64_t t = now_ms - r->first_frame_ms;
        if (t > 0) {
            // Both divisions round to nearest: 500 frames in 10000 ms give a rate of 50000000 and
            // 20000 microseconds per frame.
            const uint64_t rate = (uint64_t(r->frames) * 1000000000ull + t / 2) / t;
            const uint64_t us = (t * 1000 + r->frames / 2) / r->frames;
            ok = patch(r, r->pos_video_rate, clamp32(rate)) && patch(r, r->pos_us_per_frame, clamp32(us));
        }
    }
    // The sink is closed even when a patch failed.
    const int closed = r->sink.close(r->sink.ctx, end);
    return ok && closed;
}
