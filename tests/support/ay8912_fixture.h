#pragma once
// A lone AY-3-8912 with fake host hooks that record what the chip asks of its surroundings.
#include <memory>
#include <type_traits>

#include "chips/ay8912.h"

struct AyFake {
    Ay8912 ay{};   // first member: the hooks find the fake from the chip's address
    uint8_t port_output = 0;
    int rescans = 0;
    struct Drive { uint8_t mask, bits; };
    Drive drives[64] = {};
    int drive_count = 0;

    static AyFake* of(Ay8912* ay) { return reinterpret_cast<AyFake*>(ay); }

    // Builds a chip on a 44100 Hz signed 16-bit device (silence 0), sound output off.
    static std::unique_ptr<AyFake> make() {
        auto f = std::make_unique<AyFake>();
        f->ay.bus_port_output = [](Ay8912* a) { return of(a)->port_output; };
        f->ay.bus_drive_port = [](Ay8912* a, uint8_t m, uint8_t b) {
            AyFake* t = of(a);
            if (t->drive_count < 64) t->drives[t->drive_count] = {m, b};
            t->drive_count++;
        };
        f->ay.on_kbd_rescan = [](Ay8912* a) { of(a)->rescans++; };
        ay_set_audio_format(&f->ay, 44100, 0, 2048);
        ay_init(&f->ay, nullptr);
        return f;
    }

    // One bus cycle: put `data` on port A and run the bus in `mode` (BDIR*2 + BC1).
    void bus(uint8_t mode, uint8_t data = 0) {
        port_output = data;
        ay.bus_ctrl = mode;
        ay_bus_update(&ay);
    }
    // The ROM's way of writing a register: latch, inactive, write, inactive.
    void write(uint8_t reg, uint8_t value) {
        bus(3, reg);
        bus(0);
        bus(2, value);
        bus(0);
    }
};
static_assert(std::is_standard_layout_v<AyFake>, "the hooks cast the chip back to its fake");
