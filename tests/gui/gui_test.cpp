// GUI plane: speed readout, status message, the frame composition and status bar through a
// recording renderer, text panels, BMP images.
#include <gtest/gtest.h>

#include <algorithm>
#include <clocale>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "core/machine.h"
#include "gui/gui.h"
#include "gui/media_lights.h"
#include "host/host_session.h"
#include "replay/replay.h"
#include "support/run_program.h"

namespace {

// --- A renderer that writes down what it is asked to do ------------------------------------
std::vector<std::string> g_calls;

// The list is shared by all tests of this file and keeps the order of calls, which the tests
// compare as well as the calls themselves.
void log_call(const std::string& s) { g_calls.push_back(s); }
// Puts a blank before each number, so "image" + join({6, 616, 464}) gives "image 6 616 464", the
// form the expected lists use.
std::string join(std::initializer_list<int> v)
{
    std::string s;
    for (int i : v) s += " " + std::to_string(i);
    return s;
}

void rec_begin(HostSession*) { log_call("begin"); }
void rec_end(HostSession*) { log_call("end"); }
void rec_created(HostSession*, int i) { log_call("created" + join({i})); }
void rec_freed(HostSession*, int i) { log_call("freed" + join({i})); }
void rec_panel(HostSession*, int i) { log_call("panel" + join({i})); }
void rec_clear(HostSession*, int x, int y, int w, int h) { log_call("clear" + join({x, y, w, h})); }
void rec_image(HostSession*, int i, int x, int y) { log_call("image" + join({i, x, y})); }
// Target position comes before source position: "part 0 538 464 538 0 72 16" copies a 72x16 piece
// of image 0 from (538, 0) to (538, 464).
void rec_part(HostSession*, int i, int dx, int dy, int sx, int sy, int w, int h) { log_call("part" + join({i, dx, dy, sx, sy, w, h})); }
// The argument is logged because it differs by state: 1 while emulating or in the menu, 0 in the
// monitor.
void rec_screen(HostSession*, int full) { log_call("screen" + join({full})); }
// Reports success and logs nothing, so the two table entries it fills leave no trace in the
// expected lists.
int rec_ok(HostSession*) { return 1; }
void rec_shutdown(HostSession*) { log_call("shutdown"); }

// A machine and a session joined to the recording renderer. s points into the object itself, so a
// Rig must not be copied or moved.
struct Rig {
    std::unique_ptr<Machine> m = std::make_unique<Machine>();
    HostSession session;
    HostSession* s = &session;
    Rig()
    {
        // session_init comes first, so that the renderer table set below is the one that stays.
        session_init(s, m.get());
        m->type = MACH_ATMOS;
        m->run_state = RUN_EMULATING;
        // The entries are matched by position: their order must follow the members of RenderOps.
        s->render = RenderOps{rec_begin, rec_end, rec_created, rec_freed, rec_panel, rec_clear, rec_image,
                              rec_part, rec_screen, rec_ok, rec_ok, rec_shutdown};
        // Drops what earlier tests or the set-up left in the shared list.
        g_calls.clear();
    }
    // Runs while the session, the machine and the renderer table still exist; members are
    // destroyed after this body.
    ~Rig() { gui_shutdown(s); }
    // One displayed frame; returns what the renderer was asked to do.
    std::vector<std::string> frame()
    {
        // Each frame starts with an empty list, and the result is a copy, so a later frame does
        // not alter it.
        g_calls.clear();
        draw_screen(s);
        return g_calls;
    }
};

using Calls = std::vector<std::string>;

// --- Speed readout ------------------------------------------------------------------------
TEST(SpeedText, ReadsPercentAndFramesPerSecond)
{
    // avg is the frame time in microseconds; the nominal time is 20000 with freq_bit 1 and 16667
    // with 0. Both figures are cut, not rounded: at 16000 the share is 16667 / 16000 = 104.168...,
    // shown as 104.16, and 1000000 / 16000 = 62.5 is shown as 62.
    struct Case {
        uint32_t avg;
        int freq_bit;
        const char* text;
    } cases[] = {
        {20000, 1, " 100.00% -   50FPS"},
        {16667, 0, " 100.00% -   59FPS"},
        {0, 1, "2000.00% - 1000FPS"},   // no time measured yet counts as 1 ms
        {0, 0, "1666.70% - 1000FPS"},
        {16000, 0, " 104.16% -   62FPS"},
        {17000, 0, "  98.04% -   58FPS"},
        {40000, 1, "  50.00% -   25FPS"},
        // Warp speed: the true figure, wider than the format's fields.
        {500, 1, "4000.00% - 2000FPS"},
        {40, 1, "50000.00% - 25000FPS"},
        {7, 1, "285714.28% - 142857FPS"},
    };
    for (const Case& c : cases) {
        // The buffer must hold the widest reading too; the last case needs 22 characters and the
        // terminator.
        char out[FPS_TEXT_SIZE];
        gui_speed_text(out, c.avg, c.freq_bit);
        EXPECT_STREQ(out, c.text) << "avg " << c.avg << " freq_bit " << c.freq_bit;
    }
}

TEST(SpeedText, ShownOnlyInBarMode0WhileEmulating)
{
    Rig r;
    r.s->frame_time_avg = 20000;
    // 2 has to read like 1: at 20000 microseconds the text below says 100.00% and 50FPS.
    r.m->ula.freq_bit = 2;
    r.s->gui.statusbar_mode = 1;
    r.frame();
    // The average is already there, so it is the bar mode alone that keeps the text empty.
    EXPECT_STREQ(r.s->gui.fps_text, "");
    r.s->gui.statusbar_mode = 0;
    r.frame();
    EXPECT_STREQ(r.s->gui.fps_text, " 100.00% -   50FPS");
    // The flag tells the renderer to draw the new text; the recorder does not clear it.
    EXPECT_EQ(r.s->gui.fps_text_changed, 1);
}

// --- Status message -------------------------------------------------------------------------
TEST(StatusMessage, ShowsForItsReadingTimeThenBlanks)
{
    Rig r;
    const char* text = "Printing to 'printer_out.txt'";
    // 29 characters give 100 + 19 x 10 = 290 frames.
    const int frames = status_frames(text);
    machine_status(r.m.get(), text);
    r.frame();
    EXPECT_EQ(r.s->gui.status_msg_clear, 1) << "a new message blanks its area first";
    // Cleared by hand, as a renderer would do after blanking, so that the flag's return at the end
    // can be told from this first one.
    r.s->gui.status_msg_clear = 0;
    // Together with the first frame this makes 289 of the 290 frames, the last at which the text
    // must still stand.
    for (int i = 1; i < frames - 1; ++i) r.frame();
    EXPECT_STREQ(r.s->status_msg, text);
    EXPECT_EQ(r.s->gui.status_msg_clear, 0);
    // Frame 290 ends the message: the text is emptied and its area is marked for blanking once
    // more.
    r.frame();
    EXPECT_STREQ(r.s->status_msg, "");
    EXPECT_EQ(r.s->gui.status_msg_clear, 1);
    EXPECT_EQ(r.s->status_msg_count, 0);
}

// Two seconds for a short message, a fifth of a second more per character beyond 10, twelve
// seconds at most.
TEST(StatusMessage, LongerMessagesStayLonger)
{
    // At 50 frames a second: 5 characters get the minimum of 100, 29 get 290, and 200 would get
    // 2000 but stop at 600.
    EXPECT_EQ(status_frames("Hello"), 100);
    EXPECT_EQ(status_frames("Printing to 'printer_out.txt'"), 290);
    EXPECT_EQ(status_frames(std::string(200, 'x').c_str()), 600);
}

// Long messages wrap at a blank into lines of 40; a word longer than a line is cut in it; what
// does not fit in four lines ends in the ellipsis.
TEST(StatusMessage, WrapsIntoLinesOfTheArea)
{
    // A text and the lines it must break into; an empty list means that no line is produced.
    struct Case {
        std::string text;
        std::vector<std::string> lines;
    };
    const std::string forty(40, 'a');
    // In the Telestrat case the first line fills all 40 columns, and the blank at the break
    // belongs to neither line. A final newline opens no further line. With 161 characters the
    // fourth line keeps 39 and ends in the ellipsis character 0x16.
    const Case cases[] = {
        {"", {}},
        {"Short", {"Short"}},
        {"The Telestrat has no tape loading: CLOAD not typed", {"The Telestrat has no tape loading: CLOAD", "not typed"}},
        {"Unable to open 'roms/bd500.rom': No such file or directory",
         {"Unable to open 'roms/bd500.rom': No such", "file or directory"}},
        {forty + "bc", {forty, "bc"}},
        {"First line\nsecond line\n", {"First line", "second line"}},
        {forty + forty + forty + forty + "z", {forty, forty, forty, std::string(39, 'a') + '\x16'}},
    };
    for (const Case& c : cases) {
        StatusLines out;
        const int n = status_wrap(c.text.c_str(), &out);
        // Stops before the comparison if the count differs, because the loop indexes the expected
        // lines with n.
        ASSERT_EQ(n, static_cast<int>(c.lines.size())) << c.text;
        for (int i = 0; i < n; ++i) EXPECT_EQ(out.text[i], c.lines[static_cast<size_t>(i)]) << c.text;
    }
}

TEST(StatusMessage, KeepsItsFramesInTheMenu)
{
    Rig r;
    machine_status(r.m.get(), "Hello");
    r.m->run_state = RUN_MENU;
    // 150 frames are more than the 100 that "Hello" lives while emulating, so a count that ran on
    // in the menu would have emptied it.
    for (int i = 0; i < 150; ++i) r.frame();
    EXPECT_EQ(r.s->status_msg_count, status_frames("Hello"));
    EXPECT_STREQ(r.s->status_msg, "Hello");
}

// --- Frame composition and status bar -------------------------------------------------------
TEST(DrawScreen, StatusBarMarksARecordingAndAReplay)
{
    Rig r;
    r.s->gui.statusbar_mode = 0;
    TempDir dir;
    const std::string file = dir.path + "/run.vmr";
    std::string error;
    // Looks for one exact call and ignores the rest of the frame, since other pieces of the bar
    // may be drawn with it.
    auto has = [](const Calls& calls, const std::string& call) { return std::find(calls.begin(), calls.end(), call) != calls.end(); };
    ASSERT_TRUE(replay_record_begin(r.m.get(), file.c_str(), nullptr, &error)) << error;
    EXPECT_TRUE(has(r.frame(), "image 10 494 464")) << "the tape's record icon marks a recording";
    // Finishing completes the file that the replay below opens, so the order of these steps is
    // fixed.
    ASSERT_TRUE(replay_finish(r.m.get(), &error)) << error;
    // The mark is removed by copying the same 20x16 piece of the bar's own picture over it.
    EXPECT_TRUE(has(r.frame(), "part 0 494 464 494 0 20 16")) << "the mark goes with the recording";
    ASSERT_TRUE(replay_play_begin(r.m.get(), file.c_str(), nullptr, &error)) << error;
    EXPECT_TRUE(has(r.frame(), "image 8 494 464")) << "the play icon marks a replay";
}

TEST(DrawScreen, StatusBarPiecesByModeAndFlags)
{
    // calls holds what lies between "screen 1" and "end". Four drive icons stand 18 pixels apart
    // from x = 538; without a disk interface the 72 pixels they would cover, 538 to 609, are
    // filled from the bar's picture.
    struct Case {
        const char* name;
        int mode, drive, show_keyboard;
        MachineType type;
        Calls calls;   // between begin/screen and end
    } cases[] = {
        {"bar, no disk interface", 0, DRV_NONE, 0, MACH_ATMOS,
         {"image 0 0 464", "part 0 538 464 538 0 72 16", "part 0 516 464 516 0 16 16", "image 6 616 464"}},
        {"bar, Microdisc with empty drives", 1, DRV_MICRODISC, 0, MACH_ATMOS,
         {"image 0 0 464", "image 1 538 464", "image 1 556 464", "image 1 574 464", "image 1 592 464",
          "part 0 516 464 516 0 16 16", "image 6 616 464"}},
        {"no bar", 2, DRV_MICRODISC, 0, MACH_ATMOS, {"clear 0 464 640 16"}},
        {"no bar, Oric-1 keyboard", 2, DRV_NONE, 1, MACH_ORIC1, {"clear 0 464 640 16", "image 12 0 480"}},
        {"bar, Pravetz keyboard", 1, DRV_NONE, 1, MACH_PRAVETZ,
         {"image 0 0 464", "part 0 538 464 538 0 72 16", "part 0 516 464 516 0 16 16", "image 6 616 464",
          "image 14 0 480"}},
        {"no bar, Telestrat keyboard", 2, DRV_NONE, 1, MACH_TELESTRAT, {"clear 0 464 640 16", "image 13 0 480"}},
    };
    for (const Case& c : cases) {
        // A new session has its flags set, so the first frame draws every piece that belongs to
        // the mode.
        Rig r;
        r.s->gui.statusbar_mode = c.mode;
        r.m->drive_type = c.drive;
        r.m->kbd.show_keyboard = c.show_keyboard;
        r.m->type = c.type;
        Calls want = {"begin", "screen 1"};
        want.insert(want.end(), c.calls.begin(), c.calls.end());
        want.push_back("end");
        // Compares the whole list, so an extra call or another order fails as well.
        EXPECT_EQ(r.frame(), want) << c.name;
        // One sum covers the four flags: if one stayed set, its piece would be drawn again at each
        // frame.
        EXPECT_EQ(r.s->statusbar_dirty + r.s->gui.disk_icons_dirty + r.s->gui.avi_icon_dirty + r.s->gui.tape_icon_dirty, 0)
            << c.name << ": every flag is consumed";
        // What a real renderer consumes while it draws.
        for (int& row : r.m->ula.row_dirty) row = 0;
        r.s->gui.fps_text_changed = 0;
        r.s->gui.status_msg_clear = 0;
        // Not even "begin" may be called, so an idle picture costs no presentation.
        EXPECT_EQ(r.frame(), Calls{}) << c.name << ": nothing changed, so the picture is not presented again";
        r.s->gui.force_present = 1;
        EXPECT_EQ(r.frame(), (Calls{"begin", "screen 1", "end"})) << c.name << ": a forced frame draws nothing dirty";
    }
}

TEST(DrawScreen, SingleIconFlagsRedrawOnlyTheirIcon)
{
    Rig r;
    r.s->gui.statusbar_mode = 0;
    // Uses up the flags of a new session, so that the next frames show the effect of one flag
    // each.
    r.frame();
    r.s->gui.tape_icon_dirty = 1;
    EXPECT_EQ(r.frame(), (Calls{"begin", "screen 1", "image 6 616 464", "end"}));
    r.s->gui.avi_icon_dirty = 1;
    // The tape icon is missing here, which also proves that its flag was consumed by the frame
    // before.
    EXPECT_EQ(r.frame(), (Calls{"begin", "screen 1", "part 0 516 464 516 0 16 16", "end"}));
}

// The tape icon shows the deck as the machine has it, and a change of the deck is drawn at the
// next frame without anyone setting a flag.
TEST(DrawScreen, TapeIconFollowsTheDeck)
{
    // The deck's state as the machine's fields hold it, with the icon it must lead to. The
    // recording case has no tape bytes: an open output file is enough.
    struct Case {
        const char* name;
        int tape_bytes, motor, at_end, recording;
        int image;
    } cases[] = {
        {"no tape", 0, 0, 0, 0, IMG_TAPE_EJECTED},
        {"tape in, stopped before its end", 64, 0, 0, 0, IMG_TAPE_PAUSE},
        {"tape playing", 64, 1, 0, 0, IMG_TAPE_PLAY},
        {"tape stopped at its end", 64, 0, 1, 0, IMG_TAPE_STOP},
        {"recording", 0, 1, 0, 1, IMG_TAPE_RECORD},
    };
    for (const Case& c : cases) {
        Rig r;
        r.s->gui.statusbar_mode = 1;
        r.frame();
        // The rows are cleared in place of a renderer; otherwise each frame would be presented and
        // the empty lists below could not occur.
        for (int& row : r.m->ula.row_dirty) row = 0;
        ASSERT_EQ(r.frame(), Calls{}) << c.name << ": an unchanged empty deck is not drawn again";
        // The buffer and tape_len are set together so that the length matches the bytes present.
        r.m->tape.tape_buf.assign(static_cast<size_t>(c.tape_bytes), 0x16);
        r.m->tape.tape_len = c.tape_bytes;
        // A position equal to the length counts as the end of the tape; 0 leaves all 64 bytes
        // ahead.
        r.m->tape_stream.tape_pos = c.at_end ? c.tape_bytes : 0;
        r.m->tape_motor = c.motor;
        // An open output file is what marks a recording. This test owns it and closes it below.
        if (c.recording) r.m->tape_deck.tape_out.f = std::tmpfile();
        const std::string icon = "image" + join({c.image, 616, 464});
        // The first case leaves the deck as it was, so its icon is already on the screen and no
        // frame is presented.
        const Calls changed = c.image == IMG_TAPE_EJECTED ? Calls{} : Calls{"begin", "screen 1", icon, "end"};
        EXPECT_EQ(r.frame(), changed) << c.name;
        // The hardware's own notice redraws the icon (and only the icons) too.
        machine_status_changed(r.m.get());
        const Calls all = r.frame();
        EXPECT_NE(std::find(all.begin(), all.end(), icon), all.end()) << c.name;
        // Image 0 at (0, 464) is the bar's background; its absence shows that the bar was not
        // redrawn whole.
        EXPECT_EQ(std::find(all.begin(), all.end(), "image 0 0 464"), all.end()) << c.name;
        if (c.recording) {
            std::fclose(r.m->tape_deck.tape_out.f);
            // Cleared before the Rig goes, so that no pointer to the closed file stays behind in
            // the machine.
            r.m->tape_deck.tape_out.f = nullptr;
        }
    }
}

TEST(DrawScreen, MonitorAndMenuStates)
{
    Rig r;
    Machine* m = r.m.get();
    HostSession* s = r.s;
    for (int slot : {PANEL_MONITOR, PANEL_CPU, PANEL_AY}) ASSERT_EQ(panel_create(s, slot, 0, 0, 10, 5, "x"), 1);
    // Static, because the hook is a plain function pointer: a lambda that captures does not
    // convert to one, while a static can be used without capture. It is set to 0 separately since
    // it outlives a run of the test.
    static int refreshed;
    refreshed = 0;
    s->gui.monitor_refresh = [](HostSession*) { ++refreshed; };
    // Chooses the panel that shares the screen with the monitor's other two.
    s->gui.monitor_info_slot = PANEL_AY;
    m->run_state = RUN_MONITOR;
    // The bar is left out in the monitor. Its flags stay set and are used by the first menu frame
    // below, which clears the area.
    EXPECT_EQ(r.frame(), (Calls{"begin", "screen 0", "panel 6", "panel 0", "panel 3", "end"}));
    // The hook is called once for the frame, so the panels hold current values when they are
    // drawn.
    EXPECT_EQ(refreshed, 1);

    m->run_state = RUN_MENU;
    EXPECT_EQ(r.frame(), (Calls{"begin", "screen 1", "clear 0 464 640 16", "end"})) << "no menu panel yet";
    ASSERT_EQ(panel_create(s, PANEL_MENU, 100, 100, 20, 10, "Main"), 1);
    // The area at y = 464 was cleared in the frame before, so just the panel is added now.
    EXPECT_EQ(r.frame(), (Calls{"begin", "screen 1", "panel 9", "end"}));
}

TEST(DrawScreen, MachineWithoutRendererDrawsNothing)
{
    auto m = std::make_unique<Machine>();
    HostSession session;
    HostSession* s = &session;
    // session_init is left out on purpose: the renderer table stays empty, which is the state
    // under test.
    s->machine = m.get();
    m->run_state = RUN_EMULATING;
    draw_screen(s);   // no table filled: the empty renderer is taken
    // draw_screen has filled the table itself, so later calls through it find functions.
    EXPECT_NE(s->render.begin_frame, nullptr);
}

// A drive's values are present, active, modified; without a disk the other two do not count. A
// tape's are recording, tape in, motor, at end, and they are tried in that order: recording wins
// even with no tape, and a running motor wins over the end of the tape.
TEST(MediaLights, IconImages)
{
    EXPECT_EQ(drive_icon_image({0, 1, 1}), IMG_DISK_EJECTED);
    EXPECT_EQ(drive_icon_image({1, 0, 0}), IMG_DISK_IDLE);
    EXPECT_EQ(drive_icon_image({1, 1, 0}), IMG_DISK_ACTIVE);
    EXPECT_EQ(drive_icon_image({1, 0, 1}), IMG_DISK_MODIFIED);
    EXPECT_EQ(drive_icon_image({1, 1, 1}), IMG_DISK_MODACTIVE);
    EXPECT_EQ(tape_icon_image({1, 0, 0, 0}), IMG_TAPE_RECORD);
    EXPECT_EQ(tape_icon_image({0, 0, 1, 0}), IMG_TAPE_EJECTED);
    EXPECT_EQ(tape_icon_image({0, 1, 1, 1}), IMG_TAPE_PLAY);
    EXPECT_EQ(tape_icon_image({0, 1, 0, 0}), IMG_TAPE_PAUSE);
    EXPECT_EQ(tape_icon_image({0, 1, 0, 1}), IMG_TAPE_STOP);
}

// --- Text panels ---------------------------------------------------------------------------
std::string row_text(const TextPanel* p, int row)
{
    // The cells lie row after row without terminators, so the length is given explicitly.
    return std::string(reinterpret_cast<const char*>(p->chars) + row * p->cols, p->cols);
}

TEST(Panels, CreateFramesWithTitleInTheSchemeInUse)
{
    Rig r;
    HostSession* s = r.s;
    ASSERT_EQ(panel_create(s, PANEL_VIA, 400, 228, 16, 4, "VIA"), 1);
    EXPECT_EQ(g_calls, Calls{"created 4"});
    const TextPanel* p = panel_get(s, PANEL_VIA);
    ASSERT_NE(p, nullptr);
    // The codes below 0x20 are frame characters. The row adds up to the width: one corner, two
    // bars, seven characters of title, five bars and a corner make 16.
    EXPECT_EQ(row_text(p, 0), std::string("\x01\x02\x02[ VIA ]\x02\x02\x02\x02\x02\x04"));
    EXPECT_EQ(row_text(p, 1), std::string("\x05              \x05"));
    EXPECT_EQ(row_text(p, 3), std::string("\x09\x02\x02\x02\x02\x02\x02\x02\x02\x02\x02\x02\x02\x02\x02\x0b"));
    // The colours fill the whole panel, frame included, so later text finds defined cells around
    // it.
    for (int i = 0; i < p->cols * p->rows; ++i) {
        EXPECT_EQ(p->fg_plane[i], 2);
        EXPECT_EQ(p->bg_plane[i], 3);
    }
    // The cursor starts inside the frame, not at the corner.
    EXPECT_EQ(p->cur_col, 1);
    EXPECT_EQ(p->cur_row, 1);
    EXPECT_EQ(p->dirty, 1);

    // Re-creating a slot frees the old panel first; a bad slot or size changes nothing.
    g_calls.clear();
    // The scheme is read when a panel is created, so the change shows in the next one: background
    // 10 instead of 3.
    s->gui.menu_scheme = MACH_ORIC1;
    ASSERT_EQ(panel_create(s, PANEL_VIA, 0, 0, 8, 3, nullptr), 1);
    EXPECT_EQ(g_calls, (Calls{"freed 4", "created 4"}));
    EXPECT_EQ(panel_get(s, PANEL_VIA)->bg_plane[0], 10);
    // PANEL_SLOTS is the count of slots and so one past the last valid index.
    EXPECT_EQ(panel_create(s, PANEL_SLOTS, 0, 0, 8, 3, nullptr), 0);
    EXPECT_EQ(panel_create(s, PANEL_VIA, 0, 0, 0, 3, nullptr), 0);
    // The refused call with 0 columns came before anything was freed: the panel of 8 columns is
    // still there.
    EXPECT_EQ(panel_get(s, PANEL_VIA)->cols, 8);
}

TEST(Panels, PrintWrapsAndStaysInside)
{
    Rig r;
    HostSession* s = r.s;
    // With 10 columns and 4 rows a cell's index is row x 10 + column; text has columns 1 to 8 of
    // rows 1 and 2 inside the frame.
    ASSERT_EQ(panel_create(s, PANEL_MONITOR, 0, 0, 10, 4, nullptr), 1);
    TextPanel* p = panel_get(s, PANEL_MONITOR);
    p->cur_fg = 0x107;   // only the low byte is a colour
    p->cur_bg = 9;

    // From the starting cell (1, 1) this moves to column 1 of row 2.
    panel_print(p, "\n");
    EXPECT_EQ(p->cur_col, 1);
    EXPECT_EQ(p->cur_row, 2) << "a new line starts at column 1, never column 0";

    p->cur_row = 1;
    panel_print(p, "ABCDEFGH");   // cols - 2 characters: up to the frame, no wrap yet
    // The literal is split because a hex escape takes every hex digit that follows: "\x05ABCDEF"
    // would be read as one number.
    EXPECT_EQ(row_text(p, 1), std::string("\x05" "ABCDEFGH\x05"));
    EXPECT_EQ(p->cur_col, 9);
    EXPECT_EQ(p->cur_row, 1);
    EXPECT_EQ(p->fg_plane[1 * 10 + 1], 7);
    EXPECT_EQ(p->bg_plane[1 * 10 + 1], 9);
    // "I" lands in column 9, after which "J" starts row 2 at column 1. The "\r" between them
    // leaves no character.
    panel_print(p, "I\rJ");   // the last column overwrites the frame, then the text wraps
    EXPECT_EQ(row_text(p, 1), std::string("\x05" "ABCDEFGHI"));
    EXPECT_EQ(p->chars[2 * 10 + 1], 'J');
    EXPECT_EQ(p->cur_col, 2);
    EXPECT_EQ(p->cur_row, 2);

    // Text running past the last row, or printed from outside the panel, is dropped.
    const std::string long_text(500, 'x');
    // Starts at column 2 of row 2: 8 characters fill that row, 9 more fill row 3 from column 1,
    // and the rest have no row to go to.
    panel_print(p, long_text.c_str());
    // Neither character reaches column 0: they would stand at columns -5 and -4.
    panel_printf(p, -5, 2, "%s", "yy");
    panel_printf(p, 3, 1000, "zz");
    EXPECT_EQ(row_text(p, 3), std::string("\x09xxxxxxxxx")) << "the bottom frame row is the last row written";
    EXPECT_EQ(p->chars[2 * 10 + 0], 0x05) << "writes at negative columns are dropped";
    // A null text is accepted and prints nothing.
    panel_print(p, nullptr);
    EXPECT_EQ(p->dirty, 1);
}

TEST(Panels, PrintfPlacesAndReportsFormattingErrors)
{
    Rig r;
    ASSERT_EQ(panel_create(r.s, PANEL_CPU, 0, 0, 20, 4, nullptr), 1);
    TextPanel* p = panel_get(r.s, PANEL_CPU);
    EXPECT_EQ(panel_printf(p, 2, 2, "PC=%04X", 0xC000), 0);
    EXPECT_EQ(row_text(p, 2).substr(2, 7), "PC=C000");
    // Seven characters from column 2 leave the cursor at column 9.
    EXPECT_EQ(p->cur_col, 9);

    // A wide character the C locale cannot encode makes the formatting fail.
    std::setlocale(LC_ALL, "C");
    const std::string before = row_text(p, 1);
    EXPECT_EQ(panel_printf(p, 1, 1, "%ls", L"\u00e9"), -1);
    // The text is formatted before it is placed, so a failure leaves the row as it was.
    EXPECT_EQ(row_text(p, 1), before);
}

// --- BMP images -----------------------------------------------------------------------------
std::vector<uint8_t> make_bmp(int w, int h, int bpp = 24, int compression = 0, uint32_t offset = 54)
{
    // BMP rows are padded to a multiple of 4 bytes: 18 pixels take 54 bytes and get 56, 19 take 57
    // and get 60. Negative sizes count by their absolute value here.
    const size_t stride = (static_cast<size_t>(w < 0 ? -w : w) * 3 + 3) & ~size_t{3};
    // Filled with zeros, which also supplies the padding and the high bytes of the 16-bit header
    // fields written below as single bytes.
    std::vector<uint8_t> b(offset + stride * (h < 0 ? -h : h), 0);
    // Writes a 32-bit value low byte first, as the BMP header stores it.
    auto p32 = [&](size_t at, uint32_t v) { for (int i = 0; i < 4; ++i) b[at + i] = (v >> (8 * i)) & 0xFF; };
    b[0] = 'B';
    b[1] = 'M';
    p32(10, offset);
    p32(14, 40);
    p32(18, static_cast<uint32_t>(w));
    // A height of -16 becomes 0xFFFFFFF0, the form's mark for rows stored top first. The pixel
    // loops below do not run then, so those pixels stay zero.
    p32(22, static_cast<uint32_t>(h));
    b[26] = 1;
    b[28] = static_cast<uint8_t>(bpp);
    p32(30, static_cast<uint32_t>(compression));
    // Pixel (x, y) of the picture (y = 0 top) gets B = x, G = y, R = 200.
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            // Rows are stored from the bottom up: with h = 16, picture row 0 is the last one in
            // the file.
            uint8_t* px = &b[offset + (h - 1 - y) * stride + x * 3];
            px[0] = static_cast<uint8_t>(x);
            px[1] = static_cast<uint8_t>(y);
            px[2] = 200;
        }
    return b;
}

TEST(Bmp, ParseChecksFormAndSize)
{
    // Kept whole so that the two cut cases can drop bytes from it: the header loses its last byte,
    // the pixels theirs.
    const std::vector<uint8_t> good = make_bmp(18, 16);
    struct Case {
        const char* name;
        std::vector<uint8_t> bytes;
        BmpResult result;
    } cases[] = {
        {"good", make_bmp(18, 16), BMP_OK},
        {"pixels after a larger header", make_bmp(18, 16, 24, 0, 138), BMP_OK},
        {"8 bits per pixel", make_bmp(18, 16, 8), BMP_WRONG_FORM},
        {"RLE", make_bmp(18, 16, 24, 1), BMP_WRONG_FORM},
        {"top-down", make_bmp(18, -16), BMP_WRONG_FORM},
        {"one pixel wider", make_bmp(19, 16), BMP_WRONG_FORM},
        {"header cut", std::vector<uint8_t>(good.begin(), good.begin() + 53), BMP_SHORT},
        {"pixels cut", std::vector<uint8_t>(good.begin(), good.end() - 1), BMP_SHORT},
    };
    for (const Case& c : cases) {
        // The size set beforehand is what the file has to match; it is not taken from the file.
        GuiImage img{"t.bmp", 18, 16, nullptr};
        EXPECT_EQ(bmp_parse(&img, c.bytes.data(), c.bytes.size()), c.result) << c.name;
        if (c.result == BMP_OK) {
            ASSERT_NE(img.pixels, nullptr);
            // The four corners are enough to show a flipped picture, a wrong row length or swapped
            // colours.
            for (int y : {0, 15})
                for (int x : {0, 17}) {
                    // The parsed picture has no padding: 18 x 3 = 54 bytes a row. Red comes first,
                    // while the file stores blue first.
                    const uint8_t* px = img.pixels + (y * 18 + x) * 3;
                    EXPECT_EQ(px[0], 200) << c.name;
                    EXPECT_EQ(px[1], y) << c.name << " rows are stored top row first";
                    EXPECT_EQ(px[2], x) << c.name;
                }
        }
        // The caller owns the pixels and releases them with free, which also accepts the null that
        // img starts with.
        std::free(img.pixels);
    }
}

std::string g_message;
// The host takes a plain function pointer, so the text goes to a global. Each message replaces the
// one before.
void capture_message(Machine*, const char*, const char* text) { g_message = text; }

TEST(Bmp, LoadReportsWithTheFileName)
{
    TempDir dir;
    Rig r;
    r.m->host.message = capture_message;
    const std::string wrong = dir.path + "/statusbar.bmp";
    // One pixel wider than the 640 asked for, with all else in order, so the size alone is
    // refused.
    const std::vector<uint8_t> bytes = make_bmp(641, 16);
    FILE* f = std::fopen(wrong.c_str(), "wb");
    ASSERT_NE(f, nullptr);
    std::fwrite(bytes.data(), 1, bytes.size(), f);
    // Closed before loading, so that the buffered bytes are in the file when it is read.
    std::fclose(f);
    // img keeps a pointer into the string, so wrong has to live as long as the pointer is used;
    // the same holds for missing below.
    GuiImage img{wrong.c_str(), 640, 16, nullptr};
    EXPECT_EQ(bmp_load(r.m.get(), &img), 0);
    // The message names the size that is wanted, not the 641 found in the file.
    EXPECT_EQ(g_message, "'" + wrong + "' needs to be a 640x16, uncompressed, 24-bit BMP image\n");
    const std::string missing = dir.path + "/none.bmp";
    img.file = missing.c_str();
    EXPECT_EQ(bmp_load(r.m.get(), &img), 0);
    EXPECT_EQ(g_message, "Unable to open '" + missing + "'\n");
    // After two failed loads nothing was allocated, so there is nothing to release.
    EXPECT_EQ(img.pixels, nullptr);
}

TEST(Bmp, WrittenScreenshotReadsBack)
{
    TempDir dir;
    const std::string path = dir.path + "/shot.bmp";
    std::vector<uint32_t> rgb(18 * 16);
    // Steps by different amounts per channel: pixel 1 is 0x010203, so red, green and blue differ
    // and a swap would show.
    for (size_t i = 0; i < rgb.size(); ++i) rgb[i] = static_cast<uint32_t>(i * 0x010203u) & 0xFFFFFF;
    // A width of 18 needs 2 bytes of padding per row, so writer and reader must agree on it as
    // well.
    ASSERT_EQ(bmp_write_rgb(path.c_str(), rgb.data(), 18, 16), 1);
    const std::string bytes = read_file(path);
    GuiImage img{"shot", 18, 16, nullptr};
    // Parses the bytes from memory, so the name in img need not be a real file.
    ASSERT_EQ(bmp_parse(&img, reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size()), BMP_OK);
    for (size_t i = 0; i < rgb.size(); ++i)
        ASSERT_EQ(static_cast<uint32_t>((img.pixels[3 * i] << 16) | (img.pixels[3 * i + 1] << 8) | img.pixels[3 * i + 2]), rgb[i]);
    std::free(img.pixels);
    // The directory does not exist, so the file cannot be opened and 0 is returned.
    EXPECT_EQ(bmp_write_rgb((dir.path + "/no/such/dir.bmp").c_str(), rgb.data(), 18, 16), 0);
}

} // namespace
