#pragma once
// The two sides of a block body: a writer that appends big-endian numbers, and a reader that
// takes them back from a body whose length has been checked already. A block's layout is
// written once, as a function template over either side, so that the saver and the loader
// cannot disagree about the order or the width of a field.
//
// Each operation takes the member itself: b (a byte: the low 8 bits of a wider member),
// w (16 bits), sw (16 bits read back with its sign: -1 is $FFFF), l (32 bits), skip (reserved
// bytes, written as zeros).
#include <cstddef>
#include <cstdint>
#include <vector>

struct SnapWriter {
    std::vector<uint8_t>* out;

    template <class T> void b(const T& v) { out->push_back(static_cast<uint8_t>(v)); }
    template <class T> void w(const T& v) { put16(static_cast<uint16_t>(v)); }
    template <class T> void sw(const T& v) { put16(static_cast<uint16_t>(v)); }
    template <class T> void l(const T& v) { put32(static_cast<uint32_t>(v)); }
    void skip(size_t n) { out->insert(out->end(), n, 0); }
    void bytes(const uint8_t* p, size_t n) { out->insert(out->end(), p, p + n); }

    void put16(uint16_t v)
    {
        out->push_back(static_cast<uint8_t>(v >> 8));
        out->push_back(static_cast<uint8_t>(v));
    }
    void put32(uint32_t v)
    {
        put16(static_cast<uint16_t>(v >> 16));
        put16(static_cast<uint16_t>(v));
    }
};

// Reads from a body known to hold every field the layout asks for (the loader checks the
// exact length before it reads a block).
struct SnapReader {
    const uint8_t* p;
    size_t at = 0;

    template <class T> void b(T& v) { v = static_cast<T>(p[at++]); }
    template <class T> void w(T& v) { v = static_cast<T>(get16()); }
    template <class T> void sw(T& v) { v = static_cast<T>(static_cast<int16_t>(get16())); }
    template <class T> void l(T& v) { v = static_cast<T>(get32()); }
    void skip(size_t n) { at += n; }
    void bytes(uint8_t* dst, size_t n)
    {
        for (size_t i = 0; i < n; ++i) dst[i] = p[at + i];
        at += n;
    }

    uint16_t get16()
    {
        const uint16_t v = static_cast<uint16_t>(p[at] << 8 | p[at + 1]);
        at += 2;
        return v;
    }
    uint32_t get32()
    {
        const uint32_t hi = get16();
        return hi << 16 | get16();
    }
};

inline uint32_t snap_be32(const uint8_t* p)
{
    return static_cast<uint32_t>(p[0]) << 24 | static_cast<uint32_t>(p[1]) << 16 |
           static_cast<uint32_t>(p[2]) << 8 | p[3];
}
inline uint16_t snap_be16(const uint8_t* p) { return static_cast<uint16_t>(p[0] << 8 | p[1]); }

// Appends one block: tag (up to 4 characters, zero-filled), length, body.
void snap_put_block(std::vector<uint8_t>* file, const char* tag, const uint8_t* body, size_t n);

struct Machine;
// Our own block, written after the others: the state the written blocks have no room for.
// The layout is fixed; its length is SNAP_EXTRA_SIZE.
void snap_extra_write(Machine& m, SnapWriter& out);
void snap_extra_read(Machine& m, SnapReader& in);
size_t snap_extra_size();
// Checks the values read into `m` (a scratch record) that index a table or an array; 1 when
// every one is in range.
int snap_extra_check(const Machine& m);
// The Twilighte board's saved section (registers and RAM banks), written after the fixed
// part of our block when the board is fitted: its size, and its bytes out and in.
size_t snap_board_size();
void snap_board_write(const Machine& m, SnapWriter& out);
void snap_board_read(Machine& m, const uint8_t* body);
