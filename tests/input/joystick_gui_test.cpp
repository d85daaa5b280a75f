// A keyboard joystick in the real window: keypad 8 held through the X server reaches the ALTAI
// interface's pins, which a ROM of the test's own shows on the text screen as two hex digits
// of port A (PA7 selecting joystick A); the Oric's keyboard does not get the key.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <string>
#include <thread>

#include "support/oric_program.h"
#include "support/run_program.h"
#include "support/x_window.h"
#include "support/xvfb.h"

namespace {

const char* SHOW_PORT_A = R"(
start:
  sei
  lda #$c0
  sta $0303      ; PA7 and PA6 outputs, the joystick lines inputs
  lda #$80
  sta $030f      ; PA7: joystick A
loop:
  lda $030f
  and #$3f
  tax
  lsr
  lsr
  lsr
  lsr
  tay
  lda hex,y
  sta $bb80
  txa
  and #$0f
  tay
  lda hex,y
  sta $bb81
  jmp loop
hex: .asc "0123456789ABCDEF"
)";

TEST(JoystickGui, KeypadHeldInTheWindowReachesThePins)
{
    if (find_in_path("xdotool").empty()) GTEST_SKIP() << "xdotool is not installed";
    if (!have_xa()) GTEST_SKIP() << "missing " << XA_PATH;
    Xvfb x;
    std::string why;
    if (!x.start(&why)) {
        if (find_in_path("Xvfb").empty()) GTEST_SKIP() << why;
        FAIL() << why;
    }
    TempDir dir;
    std::string text = "  *=$c000\n" + std::string(SHOW_PORT_A) + "irq: rti\n  .dsb $fffa-*, $ea\n  .word irq, start, irq\n";
    {
        FILE* f = std::fopen((dir.path + "/show.s").c_str(), "wb");
        ASSERT_NE(f, nullptr);
        std::fputs(text.c_str(), f);
        std::fclose(f);
    }
    const ProgramResult xa = run_program({XA_PATH, "-o", dir.path + "/show.rom", dir.path + "/show.s"}, dir.path);
    ASSERT_EQ(xa.exit_code, 0) << xa.out << xa.err;
    {
        FILE* f = std::fopen((dir.path + "/velmarune.cfg").c_str(), "wb");
        ASSERT_NE(f, nullptr);
        std::fputs("joyinterface = altai\njoystick_a = kbjoy1\n", f);
        std::fclose(f);
    }
    const std::vector<std::string> env = {"DISPLAY=" + x.display, "WAYLAND_DISPLAY=", "SDL_VIDEODRIVER=x11",
                                          "SDL_AUDIODRIVER=dummy"};
    std::thread keys([&] {
        const XTool xt{env, dir.path};
        const unsigned long w = xt.find("elmarune", 30000);
        if (!w) return;
        std::this_thread::sleep_for(std::chrono::milliseconds(500));
        run_program({"xdotool", "windowactivate", "--sync", std::to_string(w)}, dir.path, env, 30);
        run_program({"xdotool", "keydown", "KP_8"}, dir.path, env, 30);
    });
    const ProgramResult r = run_program({VM_PROGRAM, "-R", "soft", "--atmosrom", dir.path + "/show", "--frames", "400",
                                         "--screen-text", "screen.txt"},
                                        dir.path, env, 120);
    keys.join();
    run_program({"xdotool", "keyup", "KP_8"}, dir.path, env, 30);
    ASSERT_EQ(r.exit_code, 0) << r.err;
    const std::string screen = read_file(dir.path + "/screen.txt");
    // Up pulls bit 4 low: 0xEF, of which the program shows bits 0-5.
    EXPECT_EQ(screen.substr(0, 2), "2F") << screen;
}

} // namespace
