// The cassette deck on a machine without a ROM: the signal on CB1 under the motor, turbo
// tape and the VSync hack; the turbo-load traps; the file-name traps with auto-insert; the
// turbo save into "NAME.tap".
#include <gtest/gtest.h>

#include <filesystem>
#include <sys/stat.h>
#include <unistd.h>

#include "core/machine_setup.h"
#include "support/tape_synth.h"
#include "support/tape_deck_fixture.h"

namespace {

using namespace deck;

std::vector<uint8_t> program(const char* name = "PROG", int len = 8)
{
    std::vector<uint8_t> data;
    for (int i = 0; i < len; ++i) data.push_back(static_cast<uint8_t>(0x30 + i));
    return tape_synth_program(name, 0x5000, data);
}

// --- The signal on CB1 ------------------------------------------------------------------------

struct SignalCase {
    const char* name;
    int motor, turbotape, read_traps, rom_mapped, ort, vsynchack;
    bool edges;     // the tape's signal reaches CB1
};

const SignalCase SIGNAL_CASES[] = {
    {"real_time", 1, 0, 1, 1, 0, 0, true},
    {"motor_off", 0, 0, 1, 1, 0, 0, false},
    {"turbo_in_charge", 1, 1, 1, 1, 0, 0, false},
    {"turbo_without_traps", 1, 1, 0, 1, 0, 0, true},
    {"turbo_with_rom_away", 1, 1, 1, 0, 0, 0, true},
    {"turbo_on_ort_pulses", 1, 1, 1, 1, 1, 0, true},
    {"vsync_hack", 1, 0, 1, 1, 0, 1, false},
};

TEST(TapeSignal, ReachesCb1OnlyWhileTheBitStreamIsInCharge)
{
    for (const SignalCase& c : SIGNAL_CASES) {
        SCOPED_TRACE(c.name);
        Deck d;
        Machine* m = d.m;
        d.set_traps(true, c.read_traps, true);
        m->opt.turbotape = c.turbotape;
        m->opt.vsynchack = c.vsynchack;
        m->rom_active = c.rom_mapped;
        if (c.ort) {
            std::vector<uint8_t> ort = {'O', 'R', 'T', 0, 1};
            for (int i = 0; i < 200; ++i) ort.push_back(104);
            d.load(ort, 1);
        } else {
            d.load(program());
        }
        m->tape_motor = c.motor;
        // A load at the machine's own speed is what the status bar can point out; the VSync
        // hack only hides its signal.
        EXPECT_EQ(tape_real_speed_loading(m), c.edges || (c.vsynchack && c.motor && !c.turbotape));
        const int changes = d.cb1_changes(40000);
        if (c.edges) {
            EXPECT_GT(changes, 50);
        } else {
            // The VSync hack drives CB1 itself: it settles once and then follows only the sync.
            EXPECT_LE(changes, 1);
        }
    }
}

TEST(TapeSignal, EdgesAreHeardAsTapeNoiseWithTheOption)
{
    Deck d;
    d.m->opt.tapenoise = 1;
    d.load(program());
    d.m->tape_motor = 1;
    int level_changes = 0;
    int16_t last = d.m->ay.tape_level;
    for (int i = 0; i < 4000; ++i) {
        tape_tick(d.m, 4);
        if (d.m->ay.tape_level != last) ++level_changes;
        last = d.m->ay.tape_level;
    }
    EXPECT_GT(level_changes, 10);
    EXPECT_EQ(d.m->ay.tape_level, d.m->tape_stream.tape_bit ? 8192 : 0);
}

TEST(TapeSignal, TapeNoiseIsNotHeardWhileTurboLoadsATap)
{
    struct Case { int tapenoise, turbotape, ort; int heard; };
    const Case cases[] = {{1, 0, 0, 1}, {1, 1, 0, 0}, {1, 1, 1, 1}, {0, 0, 0, 0}};
    for (const Case& c : cases) {
        Deck d;
        d.m->opt.turbotape = c.turbotape;
        tape_set_noise(d.m, c.tapenoise);
        if (c.ort) d.load({'O', 'R', 'T', 0, 1, 104, 104, 254}, 1);
        else d.load(program());
        EXPECT_EQ(d.m->ay.tape_noise_on, c.heard) << c.tapenoise << c.turbotape << c.ort;
    }
}

// A frame run may clock the VIA in batches of up to tape_quiet_cycles: every change of CB1
// must still happen after the same instruction as when clocked instruction by instruction.
TEST(TapeSignal, BatchesOfQuietCyclesGiveTheSameEdgesAsSingleTicks)
{
    struct Case { const char* name; int ort; int vsynchack; };
    const Case cases[] = {{"tap", 0, 0}, {"ort_with_block", 1, 0}, {"vsync_hack", 0, 1}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<std::pair<long, int>> changes[2];
        for (int batched = 0; batched < 2; ++batched) {
            Deck d;
            Machine* m = d.m;
            m->opt.vsynchack = c.vsynchack;
            if (c.ort) {
                std::vector<uint8_t> ort = {'O', 'R', 'T', 0, 1, 3, 104, 208, 0xFC, 253, 0xFD, 0x01, 0x10, 0};
                const std::vector<uint8_t> tap = program("IN", 3);
                ort.push_back(0xFF);
                ort.push_back(0);
                ort.push_back(static_cast<uint8_t>(tap.size()));
                ort.insert(ort.end(), tap.begin(), tap.end());
                for (int i = 0; i < 50; ++i) ort.push_back(static_cast<uint8_t>(90 + i));
                d.load(ort, 1);
            } else {
                d.load(program("BATCH", 4));
            }
            tape_set_motor(m, 1);
            unsigned pending = 0, limit = 0;
            long cycles = 0;
            uint8_t last = m->via.cb1;
            for (long i = 0; i < 200000; ++i) {
                const unsigned step = 2 + static_cast<unsigned>((i * 7 + i / 3) % 6);
                if (batched) {
                    pending += step;
                    if (pending >= limit) {
                        tape_tick(m, pending);
                        pending = 0;
                        limit = tape_quiet_cycles(m);
                    }
                } else {
                    tape_tick(m, step);
                }
                cycles += step;
                if (cycles >= 19968) {   // a frame ends: the VSync countdown restarts
                    cycles -= 19968;
                    if (batched && pending) {
                        tape_tick(m, pending);
                        pending = 0;
                    }
                    m->ula.vsync_count = 272;
                    limit = tape_quiet_cycles(m);
                }
                if (m->via.cb1 != last) changes[batched].push_back({i, m->via.cb1});
                last = m->via.cb1;
            }
        }
        EXPECT_GT(changes[0].size(), 20u);
        EXPECT_EQ(changes[0], changes[1]);
    }
}

// With the motor under turbo control the byte being sent is not skipped.
TEST(TapeMotor, StoppingMidByteSkipsItOnlyForTheBitStream)
{
    struct Case { int turbotape; int pos_after; };
    for (const Case& c : {Case{0, 1}, Case{1, 0}}) {
        Deck d;
        d.m->opt.turbotape = c.turbotape;
        d.load({0x16, 0x16, 0x24, 0x00, 0x00});
        tape_set_motor(d.m, 1);
        d.m->tape_stream.bit_phase = 3;  // in the middle of the first byte
        tape_set_motor(d.m, 0);
        EXPECT_EQ(d.m->tape_stream.tape_pos, c.pos_after) << c.turbotape;
        EXPECT_EQ(d.m->tape_motor, 0);
        EXPECT_EQ(d.host.status()[2], TAPE_CHAR_STOPPED);
    }
}

// --- Turbo load ----------------------------------------------------------------------------

struct SyncCase {
    const char* name;
    std::vector<uint8_t> bytes;
    int start;
    int next_pc;   // where the ROM goes on
    int pos_after;
};

TEST(TurboLoad, SyncSearchFindsTheNextSyncByteOrLeavesTheRomWaiting)
{
    const SyncCase cases[] = {
        {"at_a_sync_byte", {0x16, 0x16, 0x24, 0}, 0, GETSYNC_END, 0},
        {"after_other_bytes", {0xAA, 0xBB, 0x16, 0x24, 0}, 0, GETSYNC_END, 2},
        {"none_left", {0x16, 0xAA, 0xBB, 0}, 1, GETSYNC, 4},
    };
    for (const SyncCase& c : cases) {
        SCOPED_TRACE(c.name);
        Deck d;
        d.m->opt.turbotape = 1;
        d.load(c.bytes);
        d.m->tape_motor = 1;
        d.m->tape_stream.tape_pos = c.start;
        EXPECT_EQ(d.arrive(GETSYNC), c.next_pc);
        EXPECT_EQ(d.m->cpu.opcode, 0xEA);
        EXPECT_EQ(d.m->tape_stream.tape_pos, c.pos_after);
    }
}

TEST(TurboLoad, ByteReaderDeliversTheByteWithItsFlagsAndStores)
{
    struct Case { uint8_t byte; int setcarry; int stores; };
    const Case cases[] = {{0x00, 0, 1}, {0x80, 1, 1}, {0x41, 0, 0}};
    for (const Case& c : cases) {
        Deck d;
        d.m->opt.turbotape = 1;
        d.m->patches.tt_readbyte_setcarry = c.setcarry;
        if (!c.stores) d.m->patches.tt_readbyte_storebyte_addr = d.m->patches.tt_readbyte_storezero_addr = -1;
        d.load({0x16, c.byte, 0});
        d.m->tape_motor = 1;
        d.m->tape_stream.tape_pos = 1;
        d.m->mem[STORE_BYTE] = 0x55;
        d.m->mem[STORE_ZERO] = 0x55;
        d.m->cpu.flag_c = !c.setcarry;
        EXPECT_EQ(d.arrive(READBYTE), READBYTE_END);
        EXPECT_EQ(d.m->cpu.a, c.byte);
        EXPECT_EQ(d.m->cpu.flag_z, c.byte == 0);
        EXPECT_EQ(d.m->cpu.flag_c, c.setcarry);
        EXPECT_EQ(d.m->mem[STORE_BYTE], c.stores ? c.byte : 0x55);
        EXPECT_EQ(d.m->mem[STORE_ZERO], c.stores ? 0 : 0x55);
        EXPECT_EQ(d.m->tape_stream.tape_pos, 2);
    }
}

// A search that finds nothing to read (no tape, the motor off, no sync bytes left) leaves the
// ROM waiting for edges; once a tape plays, the search is answered with the stack as it was
// when the search began.
TEST(TurboLoad, WaitingSearchIsTakenOverWhenATapeIsThere)
{
    enum Start { NO_TAPE, MOTOR_OFF, TAPE_RUN_OUT };
    for (Start start : {NO_TAPE, MOTOR_OFF, TAPE_RUN_OUT}) {
        SCOPED_TRACE(start);
        Deck d;
        Machine* m = d.m;
        m->opt.turbotape = 1;
        m->tape_motor = start != MOTOR_OFF;
        if (start != NO_TAPE) d.load({0x16, 0x16, 0x24, 0xAA});
        if (start == TAPE_RUN_OUT) m->tape_stream.tape_pos = 3;
        m->cpu.sp = 0xF0;
        EXPECT_EQ(d.arrive(GETSYNC), GETSYNC);
        EXPECT_EQ(m->tape_deck.saved_sp, 0xF0);
        m->cpu.sp = 0xEC;  // inside the bit reader
        EXPECT_EQ(d.arrive(GETSYNC_LOOP), GETSYNC_LOOP);
        d.load(program());
        m->tape_motor = 1;
        EXPECT_EQ(d.arrive(GETSYNC_LOOP), GETSYNC_END);
        EXPECT_EQ(m->cpu.sp, 0xF0);
        EXPECT_EQ(m->tape_deck.saved_sp, -1);
    }
}

// A reset abandons the search: its stack is forgotten.
TEST(TurboLoad, ResetForgetsAWaitingSearch)
{
    Deck d;
    d.m->opt.turbotape = 1;
    d.arrive(GETSYNC);
    EXPECT_NE(d.m->tape_deck.saved_sp, -1);
    reset_key(d.m, 0);
    EXPECT_EQ(d.m->tape_deck.saved_sp, -1);
}

// A search the ROM began through the bit stream is left to it until it has synchronised.
TEST(TurboLoad, SearchRunningOnTheBitStreamSuspendsTurboUntilItEnds)
{
    Deck d;
    Machine* m = d.m;
    m->opt.turbotape = 1;
    d.load(program());
    m->tape_motor = 1;
    EXPECT_EQ(d.arrive(GETSYNC_LOOP), GETSYNC_LOOP);
    EXPECT_EQ(m->tape_deck.turbo_suspended, 1);
    EXPECT_EQ(d.arrive(READBYTE), READBYTE);
    EXPECT_GT(d.cb1_changes(20000), 20);
    EXPECT_EQ(d.arrive(GETSYNC_END), GETSYNC_END);
    EXPECT_EQ(m->tape_deck.turbo_suspended, 0);
    EXPECT_EQ(d.arrive(READBYTE), READBYTE_END);
    EXPECT_EQ(d.cb1_changes(20000), 0);

    // The menu switch resumes turbo loading as well.
    m->tape_deck.turbo_suspended = 1;
    tape_toggle_turbo(m);
    tape_toggle_turbo(m);
    EXPECT_EQ(m->opt.turbotape, 1);
    EXPECT_EQ(m->tape_deck.turbo_suspended, 0);
}

struct NoTrapCase {
    const char* name;
    int turbotape, read_traps, rom_mapped, motor, ort, pos_at_end;
};

TEST(TurboLoad, NoLoadTrapFiresOutsideItsConditions)
{
    const NoTrapCase cases[] = {
        {"turbo_off", 0, 1, 1, 1, 0, 0},
        {"no_read_traps", 1, 0, 1, 1, 0, 0},
        {"rom_not_mapped", 1, 1, 0, 1, 0, 0},
        {"motor_off", 1, 1, 1, 0, 0, 0},
        {"ort_pulses", 1, 1, 1, 1, 1, 0},
        {"tape_at_end", 1, 1, 1, 1, 0, 1},
    };
    for (const NoTrapCase& c : cases) {
        SCOPED_TRACE(c.name);
        Deck d;
        d.set_traps(true, c.read_traps, true);
        d.m->opt.turbotape = c.turbotape;
        d.m->rom_active = c.rom_mapped;
        if (c.ort) d.load({'O', 'R', 'T', 0, 1, 104, 104, 104, 254}, 1);
        else d.load({0x16, 0x16, 0x24, 0});
        d.m->tape_motor = c.motor;
        if (c.pos_at_end) d.m->tape_stream.tape_pos = d.m->tape.tape_len;
        const int pos = d.m->tape_stream.tape_pos;
        EXPECT_EQ(d.arrive(READBYTE), READBYTE);
        EXPECT_EQ(d.arrive(GETSYNC), GETSYNC);
        EXPECT_EQ(d.m->tape_stream.tape_pos, pos);
    }
}

// --- File names and auto-insert -------------------------------------------------------------

struct NameCase {
    const char* name;
    const char* rom_name;
    const char* file;        // file put in the tapes directory, or null
    int tape_in;             // a tape is already in: 0 none, 1 at its start, 2 at its last byte
    int autoinsert;
    const char* loaded;      // tape name afterwards ("" none, "old" the tape that was in)
    bool rom_name_cleared;
    const char* wanted;      // wanted_name afterwards
};

const NameCase NAME_CASES[] = {
    {"no_tape_file_with_tap", "PROG", "PROG.tap", 0, 1, "PROG.tap", true, ""},
    {"no_tape_bare_file", "PROG", "PROG", 0, 1, "PROG", true, ""},
    {"no_tape_ort_file", "PROG", "PROG.ort", 0, 1, "PROG.ort", true, ""},
    {"no_tape_no_file", "PROG", nullptr, 0, 1, "", true, "PROG"},
    {"tape_at_start", "PROG", "PROG.tap", 1, 1, "old", false, "PROG"},
    {"tape_at_last_byte", "PROG", "PROG.tap", 2, 1, "PROG.tap", true, ""},
    {"file_name_given", "GAME.TAP", "GAME.TAP", 1, 1, "GAME.TAP", true, ""},
    {"autoinsert_off", "PROG", "PROG.tap", 0, 0, "", false, "PROG"},
    {"empty_name", "", "PROG.tap", 0, 1, "", false, ""},
    {"name_leaving_the_directory", "../PROG", nullptr, 0, 1, "", true, "../PROG"},
};

TEST(FileNameTraps, LoadNameIsRememberedAndItsTapeInsertedFromTheTapesDirectory)
{
    for (const NameCase& c : NAME_CASES) {
        SCOPED_TRACE(c.name);
        Deck d;
        Machine* m = d.m;
        // Tapes live in a folder of their own; a file beside it must stay out of reach.
        std::snprintf(m->opt.tapepath, sizeof m->opt.tapepath, "%s/tapes", d.dir.path.c_str());
        ASSERT_EQ(system(("mkdir -p '" + d.dir.path + "/tapes'").c_str()), 0);
        d.write_file("PROG.tap", program("ELSEWHERE"));
        if (c.file) d.write_file(std::string("tapes/") + c.file, program());
        m->opt.autoinsert = c.autoinsert;
        if (c.tape_in) {
            d.load(program("OLD"));
            std::snprintf(m->tape.tape_name, sizeof m->tape.tape_name, "old");
            if (c.tape_in == 2) m->tape_stream.tape_pos = m->tape.tape_len - 1;
        }
        d.put_name(c.rom_name);
        EXPECT_EQ(d.arrive(CLOAD_NAME), CLOAD_NAME);
        EXPECT_STREQ(m->tape.tape_name, c.loaded);
        EXPECT_EQ(d.rom_name().empty(), c.rom_name_cleared || !c.rom_name[0]);
        EXPECT_STREQ(m->tape.wanted_name, c.wanted);
        if (c.file && std::string(c.loaded) == c.file) {
            EXPECT_EQ(m->tape_stream.tape_pos, 0);
        }
    }
}

TEST(FileNameTraps, RecallTakesItsNameLikeCload)
{
    Deck d;
    d.write_file("ARRAY.tap", program("ARRAY"));
    d.put_name("ARRAY");
    d.arrive(RECALL_NAME);
    EXPECT_STREQ(d.m->tape.tape_name, "ARRAY.tap");
}

// The ROM searched the whole tape for a name it did not find: the file of that name is tried.
TEST(FileNameTraps, TapeThatRunsOutDuringTheSearchGivesWayToTheNamedFile)
{
    for (int turbo : {0, 1}) {
        Deck d;
        Machine* m = d.m;
        m->opt.turbotape = turbo;
        d.write_file("NEXT.tap", program("NEXT"));
        d.load(program("FIRST", 2));
        std::snprintf(m->tape.wanted_name, sizeof m->tape.wanted_name, "NEXT");
        tape_set_motor(m, 1);
        if (turbo) {
            // The search at the end finds no more sync bytes and waits for edges.
            m->tape_stream.tape_pos = m->tape.tape_len - 1;
            EXPECT_EQ(d.arrive(GETSYNC), GETSYNC);
            tape_tick(m, 4);
        } else {
            for (int i = 0; i < 3000000 && m->tape.tape_name[0] != 'N'; i += 4) tape_tick(m, 4);
        }
        EXPECT_STREQ(m->tape.tape_name, "NEXT.tap") << turbo;
        EXPECT_STREQ(m->tape.wanted_name, "") << turbo;
        EXPECT_EQ(m->tape_stream.tape_pos, 0) << turbo;
    }
}

// --- Turbo save ---------------------------------------------------------------------------

struct SaveCase {
    const char* name;
    const char* rom_name;
    int store;              // STORE instead of CSAVE
    const char* file;
    const char* status;     // after the tape icons
};

TEST(TurboSave, BytesTheRomWritesGoToNameDotTap)
{
    const SaveCase cases[] = {
        {"csave", "PROG", 0, "PROG.tap", " Saved to PROG.tap"},
        {"store", "ARR", 1, "ARR.tap", " Saved to ARR.tap"},
        {"name_with_extension", "GAME.TAP", 0, "GAME.TAP", " Saved to GAME.TAP"},
        {"longest_name", "ABCDEFGHIJKLMNOP", 0, "ABCDEFGHIJKLMNOP.tap", " Saved to ABCDEFGHIJKLMNOP.tap"},
        {"name_with_a_slash", "A/B", 0, "A_B.tap", " Saved to A_B.tap"},
    };
    for (const SaveCase& c : cases) {
        SCOPED_TRACE(c.name);
        Deck d;
        Machine* m = d.m;
        d.put_name(c.rom_name);
        EXPECT_EQ(d.arrive(c.store ? STORE_NAME : CSAVE_NAME), c.store ? STORE_NAME : CSAVE_NAME);
        EXPECT_EQ(d.arrive(WRITELEADER), WRITELEADER_END);
        for (uint8_t b : {0x24, 0x00, 0x99}) {
            m->cpu.a = b;
            EXPECT_EQ(d.arrive(PUTBYTE), PUTBYTE_END);
        }
        d.arrive(c.store ? STORE_END : CSAVE_END);
        EXPECT_FALSE(save_open(&m->tape_deck.turbo_save));
        EXPECT_EQ(d.file_bytes(c.file), (std::vector<uint8_t>{0x16, 0x16, 0x16, 0x16, 0x24, 0x00, 0x99}));
        EXPECT_EQ(d.host.status(), std::string("\x0f\x10") + c.status);
    }
}

TEST(TurboSave, NamelessSaveAsksForAFileWhoseDirectoryBecomesTheTapesDirectory)
{
    struct Case { const char* chosen; const char* dir; const char* file; const char* status; };
    const Case cases[] = {
        {"sub/mine", "sub", "mine.tap", " Saved to mine.tap"},
        {"sub/mine.tap", "sub", "mine.tap", " Saved to mine.tap"},
        {"sub/averyveryverylongname", "sub", "averyveryverylongname.tap", " Saved to averyveryverylongna\x16"},
        {nullptr, "", nullptr, nullptr},
    };
    for (const Case& c : cases) {
        Deck d;
        Machine* m = d.m;
        ASSERT_EQ(system(("mkdir -p '" + d.dir.path + "/sub'").c_str()), 0);
        d.host.chosen = c.chosen ? d.dir.path + "/" + c.chosen : "";
        d.put_name("");
        d.arrive(CSAVE_NAME);
        EXPECT_EQ(d.host.requests, std::vector<int>{HOST_REQUEST_TAP_SAVE});
        EXPECT_EQ(d.host.request_dirs, std::vector<std::string>{d.dir.path});
        m->cpu.a = 0x42;
        // Without a file the ROM's bytes are dropped; the save still completes at once.
        EXPECT_EQ(d.arrive(PUTBYTE), PUTBYTE_END);
        d.arrive(CSAVE_END);
        if (c.file) {
            EXPECT_EQ(std::string(m->opt.tapepath), d.dir.path + "/" + c.dir);
            EXPECT_EQ(d.file_bytes(std::string(c.dir) + "/" + c.file), std::vector<uint8_t>{0x42});
            EXPECT_EQ(d.host.status(), std::string("\x0f\x10") + c.status);
        } else {
            EXPECT_EQ(std::string(m->opt.tapepath), d.dir.path);
        }
    }
}

// A save that cannot even begin names the file and the system's reason, in a notice and on
// the status line, and never reports the save as done.
TEST(TurboSave, FileThatCannotBeCreatedIsReported)
{
    Deck d;
    std::snprintf(d.m->opt.tapepath, sizeof d.m->opt.tapepath, "%s/missing", d.dir.path.c_str());
    d.put_name("PROG");
    d.arrive(CSAVE_NAME);
    const std::string why = "'" + d.dir.path + "/missing/PROG.tap': No such file or directory";
    ASSERT_EQ(d.messages.size(), 1u);
    EXPECT_EQ(d.messages[0], "Unable to create file " + why);
    EXPECT_EQ(d.host.status().substr(0, 13), "\x0f\x10 Not saved:");
    EXPECT_EQ(d.arrive(PUTBYTE), PUTBYTE_END);
    d.arrive(CSAVE_END);
    for (const std::string& s : d.host.statuses) EXPECT_EQ(s.find("Saved to"), std::string::npos) << s;
}

// Without a file requester (the headless run) a nameless save takes the first free name of
// save01.tap, save02.tap, ... and the status line names it; no file is ever replaced.
TEST(TurboSave, NamelessSaveWithoutARequesterTakesTheFirstFreeGeneratedName)
{
    Deck d;
    Machine* m = d.m;
    m->host.request_file = nullptr;
    const std::vector<uint8_t> kept = {0x16, 0x16, 0x16, 0x24, 0x01};
    d.write_file("save01.tap", kept);
    ASSERT_EQ(system(("mkdir '" + d.dir.path + "/save03.tap'").c_str()), 0);
    struct Step { uint8_t byte; const char* file; };
    const Step steps[] = {{0x42, "save02.tap"}, {0x43, "save04.tap"}, {0x44, "save05.tap"}};
    for (const Step& s : steps) {
        SCOPED_TRACE(s.file);
        d.put_name("");
        d.arrive(CSAVE_NAME);
        m->cpu.a = s.byte;
        d.arrive(PUTBYTE);
        d.arrive(CSAVE_END);
        EXPECT_EQ(d.file_bytes(s.file), std::vector<uint8_t>{s.byte});
        EXPECT_EQ(d.host.status(), std::string("\x0f\x10 Saved to ") + s.file);
    }
    EXPECT_EQ(d.file_bytes("save01.tap"), kept);
    EXPECT_TRUE(d.host.requests.empty());
}

// The run ends before the save's end (or another save begins): the file of that name keeps
// what it held, and no temporary file is left.
TEST(TurboSave, ASaveCutShortLeavesTheOldFile)
{
    const std::vector<uint8_t> good = {0x16, 0x16, 0x16, 0x24, 0x00, 0x00, 0x80};
    for (const bool by_shutdown : {true, false}) {
        SCOPED_TRACE(by_shutdown ? "shutdown" : "another save");
        Deck d;
        Machine* m = d.m;
        d.write_file("PROG.tap", good);
        d.put_name("PROG");
        d.arrive(CSAVE_NAME);
        EXPECT_EQ(d.arrive(WRITELEADER), WRITELEADER_END);
        m->cpu.a = 0x24;
        d.arrive(PUTBYTE);
        if (by_shutdown) {
            tape_shutdown(m);
        } else {
            d.put_name("OTHER");
            d.arrive(CSAVE_NAME);
            d.arrive(CSAVE_END);
        }
        EXPECT_FALSE(save_open(&m->tape_deck.turbo_save));
        EXPECT_EQ(d.file_bytes("PROG.tap"), good);
        size_t entries = 0;
        for (const auto& e : std::filesystem::directory_iterator(d.dir.path)) {
            const std::string name = e.path().filename().string();
            EXPECT_TRUE(name == "PROG.tap" || name == "OTHER.tap") << name;
            ++entries;
        }
        EXPECT_EQ(entries, by_shutdown ? 1u : 2u);
    }
}

// A save whose file cannot take its name's place says so, with the reason, instead of "Saved to".
TEST(TurboSave, AFailedCommitIsShownWithItsReason)
{
    Deck d;
    Machine* m = d.m;
    const std::vector<uint8_t> good = {0x16, 0x16, 0x16, 0x24};
    d.write_file("PROG.tap", good);
    d.put_name("PROG");
    d.arrive(CSAVE_NAME);
    ASSERT_TRUE(save_open(&m->tape_deck.turbo_save));
    m->cpu.a = 0x24;
    d.arrive(PUTBYTE);
    ASSERT_EQ(unlink(m->tape_deck.turbo_save.temp.c_str()), 0);   // the temporary file is gone
    d.arrive(CSAVE_END);
    EXPECT_EQ(d.host.status(), "\x0f\x10 Not saved: No such file or directory");
    EXPECT_EQ(d.file_bytes("PROG.tap"), good);
}

TEST(TurboSave, WriteTrapsNeedBothAddresses)
{
    Deck d;
    d.m->patches.tt_putbyte_end_pc = -1;
    d.m->patches.write_traps_valid = 0;
    d.put_name("PROG");
    d.arrive(CSAVE_NAME);
    EXPECT_EQ(d.arrive(PUTBYTE), PUTBYTE);
    EXPECT_EQ(d.arrive(WRITELEADER), WRITELEADER);
    d.arrive(CSAVE_END);
    // No file that nothing would be written to, and no word of a save.
    EXPECT_FALSE(file_exists(d.path("PROG.tap")));
    EXPECT_EQ(d.host.status().find("Saved"), std::string::npos);
}

// --- Inserting -------------------------------------------------------------------------------

TEST(TapeInsert, StatusAndFailures)
{
    Deck d;
    Machine* m = d.m;
    d.write_file("good.tap", program());
    d.write_file("bad.tap", {'J', 'U', 'N', 'K', '!', '!'});
    EXPECT_EQ(tape_insert(m, d.path("good.tap").c_str()), 1);
    EXPECT_EQ(d.host.status().substr(0, 4), "\x0f\x10\x11 ");
    m->tape_stream.tape_pos = 7;
    EXPECT_EQ(tape_insert(m, d.path("none.tap").c_str()), 0);  // cannot be opened: the tape stays
    EXPECT_GT(m->tape.tape_len, 0);
    EXPECT_EQ(m->tape_stream.tape_pos, 7);
    EXPECT_TRUE(d.messages.empty());
    // A directory or a pipe is named in a message and changes nothing either.
    ASSERT_EQ(mkfifo(d.path("pipe.tap").c_str(), 0600), 0);
    EXPECT_EQ(tape_insert(m, d.dir.path.c_str()), 0);
    EXPECT_EQ(tape_insert(m, d.path("pipe.tap").c_str()), 0);
    EXPECT_EQ(d.messages, (std::vector<std::string>{"'" + d.dir.path + "': is a directory",
                                                    "'" + d.path("pipe.tap") + "': is not a regular file"}));
    EXPECT_EQ(m->tape_stream.tape_pos, 7);
    EXPECT_GT(m->tape.tape_len, 0);
    d.messages.clear();
    EXPECT_EQ(tape_insert(m, d.path("bad.tap").c_str()), 0);
    ASSERT_EQ(d.messages.size(), 1u);
    EXPECT_EQ(d.messages[0], "Unrecognised tape format");
    EXPECT_EQ(m->tape.tape_len, 0);
    EXPECT_EQ(d.host.status(), "\x0f\x10\x13");
    EXPECT_EQ(tape_insert(m, d.path("good.tap").c_str()), 1);
    tape_eject(m);
    EXPECT_EQ(m->tape.tape_len, 0);
    EXPECT_EQ(d.host.status(), "\x0f\x10\x13");
}

TEST(TapeInsert, IconAndCountersFollowTheDeck)
{
    Deck d;
    Machine* m = d.m;
    char text[32];
    EXPECT_EQ(tape_icon(m), TAPE_ICON_EJECTED);
    d.load(program());
    EXPECT_EQ(tape_icon(m), TAPE_ICON_PAUSE);
    tape_set_motor(m, 1);
    EXPECT_EQ(tape_icon(m), TAPE_ICON_PLAY);
    m->tape_stream.tape_pos = 12;
    tape_counter_text(m, text, sizeof text);
    EXPECT_STREQ(text, ("OFS 00000012  LEN " + std::string(8 - std::to_string(m->tape.tape_len).size(), '0') +
                        std::to_string(m->tape.tape_len)).c_str());
    tape_set_motor(m, 0);
    m->tape_stream.tape_pos = m->tape.tape_len;
    EXPECT_EQ(tape_icon(m), TAPE_ICON_STOP);
    ASSERT_EQ(tape_output_start(m, d.path("rec").c_str()), 1);
    EXPECT_EQ(tape_icon(m), TAPE_ICON_RECORD);
}

// Whatever makes the next edge come sooner outside the clocking is announced.
TEST(TapeSignal, ChangesOutsideTheClockingAreAnnounced)
{
    Deck d;
    Machine* m = d.m;
    static int calls;
    calls = 0;
    m->tape_deck.on_timing_change = [](Machine*) { ++calls; };
    m->opt.turbotape = 1;
    d.load(program());
    EXPECT_EQ(calls, 1);
    tape_set_motor(m, 1);
    EXPECT_EQ(calls, 2);
    d.arrive(GETSYNC_LOOP);   // the ROM's own search: the bit stream plays
    EXPECT_EQ(calls, 3);
    EXPECT_EQ(tape_quiet_cycles(m), static_cast<unsigned>(m->tape_stream.edge_countdown));
    tape_toggle_turbo(m);
    EXPECT_EQ(calls, 4);
}

} // namespace
