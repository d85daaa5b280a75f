#pragma once
// Replay files written byte by byte from the documented layout (little-endian: "VMREPLAY",
// version, header size, machine, disk interface, 0, need count, 12-byte needs; then events of
// an 8-byte cycle, kind, 0, 2-byte length and payload), apart from the program's own writer.
#include <cstdint>
#include <initializer_list>
#include <string>
#include <vector>

struct ReplayBytes {
    std::vector<uint8_t> b;

    void u8(uint32_t v) { b.push_back(static_cast<uint8_t>(v)); }
    void u16(uint32_t v) { u8(v & 0xFF); u8(v >> 8); }
    void u32(uint32_t v) { u16(v & 0xFFFF); u16(v >> 16); }
    void u64(uint64_t v) { u32(static_cast<uint32_t>(v)); u32(static_cast<uint32_t>(v >> 32)); }

    // The header with `needs` entries of {kind, slot, size, crc}.
    struct Need { uint8_t kind, slot; uint32_t size, crc; };
    ReplayBytes& header(uint32_t machine, uint32_t drive, std::initializer_list<Need> needs)
    {
        for (char c : std::string("VMREPLAY")) u8(static_cast<uint8_t>(c));
        u16(1);
        u16(28 + 12 * static_cast<uint32_t>(needs.size()));
        u32(machine);
        u32(drive);
        u32(0);
        u32(static_cast<uint32_t>(needs.size()));
        for (const Need& n : needs) {
            u8(n.kind);
            u8(n.slot);
            u16(0);
            u32(n.size);
            u32(n.crc);
        }
        return *this;
    }
    ReplayBytes& event(uint64_t cycle, uint8_t kind, const std::vector<uint8_t>& payload)
    {
        u64(cycle);
        u8(kind);
        u8(0);
        u16(static_cast<uint32_t>(payload.size()));
        b.insert(b.end(), payload.begin(), payload.end());
        return *this;
    }
    ReplayBytes& end(uint64_t cycle, uint32_t frames) { return event(cycle, 11, {uint8_t(frames), uint8_t(frames >> 8), uint8_t(frames >> 16), uint8_t(frames >> 24)}); }
};
