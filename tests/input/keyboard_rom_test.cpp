// The real Atmos ROM reading keys that are pressed and released faster than it scans: every
// press must still arrive, in order, once.
#include <gtest/gtest.h>

#include <SDL2/SDL_keycode.h>

#include <algorithm>
#include <cstdio>
#include <string>

#include "config/cmdline.h"
#include "core/emulator.h"
#include "core/hotkeys.h"
#include "core/machine.h"
#include "core/startup.h"
#include "support/human_typing.h"
#include "support/machine_ptr.h"
#include "support/run_program.h"

namespace {

MachinePtr boot(const std::string& rom_base, MachineType type)
{
    MachinePtr m(new Machine{});
    startup_defaults(m.get());
    char* rom = type == MACH_ORIC1 ? m->opt.oric1rom : m->opt.atmosrom;
    std::snprintf(rom, OPTION_TEXT, "%s", rom_base.c_str());
    StartupOptions o;
    startup_options_defaults(&o);
    o.machine = type;
    if (!startup_machine(m.get(), &o)) return nullptr;
    run_frames(m.get(), 150);
    return m;
}

MachinePtr boot_atmos(const std::string& rom_base) { return boot(rom_base, MACH_ATMOS); }

std::string screen_text(const Machine* m)
{
    char text[CLIPBOARD_SCREEN_TEXT];
    return clipboard_screen_text(m, text) ? std::string(text) : std::string();
}

std::string without_blanks(std::string s)
{
    s.erase(std::remove(s.begin(), s.end(), ' '), s.end());
    return s;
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

// The host hands its events over between frames (20 ms apart), so several of them come at
// once: the ROM (Atmos or Oric-1), which scans every 30 ms, must still take every key in order,
// with its Shift.
TEST(KeyboardRom, HumanTypingAtThirtyKeysASecondArrivesWhole)
{
    struct Rom { const char* file; MachineType type; } roms[] = {{"roms/basic11b", MACH_ATMOS}, {"roms/basic10", MACH_ORIC1}};
    for (const Rom& machine : roms) {
        SCOPED_TRACE(machine.file);
        const std::string rom = shared_path(machine.file);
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
            MachinePtr m = boot(rom, machine.type);
            ASSERT_TRUE(m);
            for (const Line& l : lines) {
                const std::string typed(l.typed);
                int now_ms = 0;
                for (const TimedKey& e : human_typing(typed, t)) {
                    while (now_ms + 20 <= e.ms) {
                        run_frames(m.get(), 1);
                        now_ms += 20;
                    }
                    const SDL_Keycode key = e.key == TYPED_SHIFT ? SDLK_LSHIFT : e.key == '\r' ? SDLK_RETURN : e.key;
                    kbd_host_key(m.get(), key, e.down);
                }
                run_frames(m.get(), 50);
                const std::string text = screen_text(m.get());
                const std::string echo = "\n  " + typed.substr(0, typed.size() - 1);
                EXPECT_NE(text.find(echo), std::string::npos) << t.name << ": " << typed << "\n" << text;
                // The Oric-1 prints numbers without the Atmos's blanks around them.
                EXPECT_NE(without_blanks(text).find(without_blanks(l.result)), std::string::npos)
                    << t.name << ": " << typed << "\n" << text;
            }
            for (uint8_t row : m->kbd.key_matrix) EXPECT_EQ(row, 0) << t.name << ": nothing stays down";
        }
    }
}

// Text typed into BASIC goes to the ROM's key routine as it asks for keys, not at the pace of
// keys on the matrix (two scans of 30 ms a character): 210 characters take under a second.
TEST(KeyboardRom, TypedTextIntoBasicGoesAtTheRoutinesPace)
{
    const std::string rom = shared_path("roms/basic11b");
    if (!file_exists(rom + ".rom")) GTEST_SKIP() << "missing " << rom << ".rom";
    MachinePtr m = boot_atmos(rom);
    ASSERT_TRUE(m);
    std::string text;
    for (int i = 0; i < 5; ++i) text += "A=" + std::to_string(i) + ":PRINT A*7;\"-\";:REM ...................\r";
    ASSERT_EQ(key_queue_append(m.get(), text.c_str()), 1);
    int frames = 0;
    while (key_queue_pending(m->kbd) && frames < 1000) {
        run_frames(m.get(), 1);
        ++frames;
    }
    EXPECT_LT(frames, 40) << text.size() << " characters";
    run_frames(m.get(), 5);
    EXPECT_NE(screen_text(m.get()).find(" 28 -"), std::string::npos) << screen_text(m.get());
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
