// The real Atmos ROM reading keys that are pressed and released faster than it scans: every
// press must still arrive, in order, once.
#include <gtest/gtest.h>

#include <SDL2/SDL_keycode.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "config/cmdline.h"
#include "core/emulator.h"
#include "core/hotkeys.h"
#include "core/machine.h"
#include "core/startup.h"
#include "support/machine_ptr.h"
#include "support/run_program.h"

namespace {

MachinePtr boot_atmos(const std::string& rom_base)
{
    MachinePtr m(new Machine{});
    startup_defaults(m.get());
    std::snprintf(m->opt.atmosrom, sizeof m->opt.atmosrom, "%s", rom_base.c_str());
    StartupOptions o;
    startup_options_defaults(&o);
    if (!startup_machine(m.get(), &o)) return nullptr;
    run_frames(m.get(), 150);
    return m;
}

std::string screen_text(const Machine* m)
{
    char text[CLIPBOARD_SCREEN_TEXT];
    return clipboard_screen_text(m, text) ? std::string(text) : std::string();
}

SDL_Keycode key_for(char c)
{
    if (c >= 'A' && c <= 'Z') return SDLK_a + (c - 'A');
    if (c == '\r') return SDLK_RETURN;
    return static_cast<SDL_Keycode>(c);
}

TEST(KeyboardRom, PressesShorterThanAScanAllArrive)
{
    const std::string rom = shared_path("roms/basic11b");
    if (!file_exists(rom + ".rom")) GTEST_SKIP() << "missing " << rom << ".rom";
    // Frames of 20 ms; the ROM scans every third 10 ms interrupt. A press lasts no emulated time
    // or a frame or two, and the next key follows one or more frames after the release: 40 ms
    // from key to key is what xdotool's 80 ms typing delay gives. (A key typed twice needs a
    // scan to see it up in between, as on the machine: no emulated time and a gap of 40 ms can
    // miss that.)
    struct Timing { int hold_frames, gap_frames; } timings[] = {{1, 1}, {0, 3}, {1, 3}, {2, 2}};
    for (const Timing& t : timings) {
        const std::string what = "hold " + std::to_string(t.hold_frames) + ", gap " + std::to_string(t.gap_frames);
        MachinePtr m = boot_atmos(rom);
        ASSERT_TRUE(m);
        for (char c : std::string("PRINT 77-3\r")) {
            kbd_host_key(m.get(), key_for(c), 1);
            run_frames(m.get(), t.hold_frames);
            kbd_host_key(m.get(), key_for(c), 0);
            run_frames(m.get(), t.gap_frames);
        }
        run_frames(m.get(), 10);
        const std::string text = screen_text(m.get());
        EXPECT_NE(text.find("PRINT 77-3 "), std::string::npos) << what << ":\n" << text;
        EXPECT_NE(text.find(" 74 "), std::string::npos) << what << ":\n" << text;
        for (uint8_t row : m->kbd.key_matrix) EXPECT_EQ(row, 0) << what << ": nothing stays down";
    }
}

// A person typing: each key goes down `interval_ms` after the one before and stays down
// `hold_ms` (longer than the interval: the next key goes down before this one is up), except
// that a key typed again is let go first. Shift goes down `shift_lead_ms` before a shifted key
// (but after the key before it) and up `shift_lag_ms` after its release (negative: before it;
// always before the next key), held across shifted keys that follow one another.
struct HumanTiming { const char* name; int interval_ms, hold_ms, shift_lead_ms, shift_lag_ms; };

struct TimedKey { int ms; SDL_Keycode key; int down; };

// The host key and Shift for a character of a US keyboard, whose symbols sit where the Oric's
// do.
SDL_Keycode host_key(char c, bool* shifted)
{
    static const char SHIFTED[] = ":+\"()*$<>?!&%#@^_", BASE[] = ";='9084,./175326-";
    const char* p = std::strchr(SHIFTED, c);
    *shifted = p && c;
    if (*shifted) c = BASE[p - SHIFTED];
    if (c >= 'A' && c <= 'Z') return SDLK_a + (c - 'A');
    if (c == '\r') return SDLK_RETURN;
    return static_cast<SDL_Keycode>(c);
}

std::vector<TimedKey> human_typing(const std::string& text, const HumanTiming& t)
{
    std::vector<TimedKey> out;
    bool shift_down = false;
    for (size_t i = 0; i < text.size(); ++i) {
        bool shifted, next_shifted = false;
        const SDL_Keycode key = host_key(text[i], &shifted);
        const int down_at = static_cast<int>(i) * t.interval_ms;
        const int next_down_at = down_at + t.interval_ms;
        const bool last = i + 1 == text.size();
        const SDL_Keycode next = last ? 0 : host_key(text[i + 1], &next_shifted);
        const int hold = next == key ? t.interval_ms - 5 : t.hold_ms;
        if (shifted && !shift_down) {
            out.push_back({std::max(down_at - t.shift_lead_ms, down_at - t.interval_ms + 5), SDLK_LSHIFT, 1});
            shift_down = true;
        }
        if (shifted && !next_shifted) {
            out.push_back({std::min(down_at + hold + t.shift_lag_ms, next_down_at - 5), SDLK_LSHIFT, 0});
            shift_down = false;
        }
        out.push_back({down_at, key, 1});
        out.push_back({down_at + hold, key, 0});
    }
    std::stable_sort(out.begin(), out.end(), [](const TimedKey& a, const TimedKey& b) { return a.ms < b.ms; });
    return out;
}

// The host hands its events over between frames (20 ms apart), so several of them come at
// once: the ROM, which scans every 30 ms, must still take every key in order, with its Shift.
TEST(KeyboardRom, HumanTypingAtThirtyKeysASecondArrivesWhole)
{
    const std::string rom = shared_path("roms/basic11b");
    if (!file_exists(rom + ".rom")) GTEST_SKIP() << "missing " << rom << ".rom";
    const HumanTiming timings[] = {
        {"10 a second", 100, 70, 60, 30},
        {"30 a second, rolling over", 33, 60, 40, 20},
        {"30 a second, Shift let go before the key", 33, 60, 25, -30},
        {"30 a second, quick taps", 33, 8, 10, 2},
    };
    struct Line { const char* typed; const char* result; } lines[] = {
        {"PRINT \"E:\";\"C+D\";77+11\r", "E:C+D 88 "},
        {"PRINT \"(A*B)$\";LEN(\"XX\")\r", "(A*B)$ 2 "},
        {"PRINT 100-1;\"<?>\"\r", " 99 <?>"},
    };
    for (const HumanTiming& t : timings) {
        MachinePtr m = boot_atmos(rom);
        ASSERT_TRUE(m);
        for (const Line& l : lines) {
            const std::string typed(l.typed);
            int now_ms = 0;
            for (const TimedKey& e : human_typing(typed, t)) {
                while (now_ms + 20 <= e.ms) {
                    run_frames(m.get(), 1);
                    now_ms += 20;
                }
                kbd_host_key(m.get(), e.key, e.down);
            }
            run_frames(m.get(), 50);
            const std::string text = screen_text(m.get());
            const std::string echo = "\n  " + typed.substr(0, typed.size() - 1);
            EXPECT_NE(text.find(echo), std::string::npos) << t.name << ": " << typed << "\n" << text;
            EXPECT_NE(text.find(l.result), std::string::npos) << t.name << ": " << typed << "\n" << text;
        }
        for (uint8_t row : m->kbd.key_matrix) EXPECT_EQ(row, 0) << t.name << ": nothing stays down";
    }
}

// Typed and pasted text comes out as it was written whatever the machine's CAPS lock: the
// queue hands the ROM its characters past the routine that applies CAPS to keys. CTRL-T (typed
// too) turns CAPS off; the Atmos keeps the lock in bit 7 of $020C.
TEST(KeyboardRom, TypedTextIgnoresTheCapsLock)
{
    const std::string rom = shared_path("roms/basic11b");
    if (!file_exists(rom + ".rom")) GTEST_SKIP() << "missing " << rom << ".rom";
    struct Case { const char* name; const char* prefix; int caps; } cases[] = {
        {"CAPS on", "", 1},
        {"CAPS off", "\x14", 0},
    };
    for (const Case& c : cases) {
        MachinePtr m = boot_atmos(rom);
        ASSERT_TRUE(m);
        ASSERT_EQ(key_queue_append(m.get(), (std::string(c.prefix) + "PRINT \"abcDEF\"\r").c_str()), 1);
        run_frames(m.get(), 150);
        EXPECT_EQ((m->mem[0x020C] >> 7) & 1, c.caps) << c.name;
        const std::string text = screen_text(m.get());
        EXPECT_NE(text.find("PRINT \"abcDEF\""), std::string::npos) << c.name << ":\n" << text;
        EXPECT_NE(text.find("\n  abcDEF "), std::string::npos) << c.name << ":\n" << text;
    }
}

} // namespace
