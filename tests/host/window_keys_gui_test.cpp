// A person typing into the real window as fast as a quick typist does: 30 keys a second
// through the X server's XTest extension, with Shift pressed before and let go after (or
// just before) the key it shifts, the next key down before the last is up, and the next
// line's first key 33 ms after RETURN. Twenty program lines typed so (one mistake put right
// with the PC's Delete key, the Oric's DEL), then LIST: the listing must be the lines as
// typed, not a key lost, added or out of place.
#include <gtest/gtest.h>

#include <X11/keysym.h>

#include <algorithm>
#include <string>
#include <thread>
#include <vector>

#include "support/human_typing.h"
#include "support/run_dir.h"
#include "support/run_program.h"
#include "support/x_window.h"
#include "support/xvfb.h"

namespace {

const char* const PAYLOADS[] = {
    "E:C+D \"Q\" (1*2)$<?>",  "LL77 A=B+C;X$=\"HI\"",    "PRINT \"E:\";@#%&!",
    "(X*Y)-(Z/2)=1:GOTO 10",  "A$=\"<TEST>\"+B$;C+D",    "1+1=2? YES! 100%",
    "SHIFT:+ \"(\" \")\" *&",  "MISSISSIPPX\x7fI 1133557799", "K=K*2+1:?K;\"OK\"",
    "\"QUOTE\" 'TICK' ^_^",   "A:B:C:D:E:F:G:H",        "X=(1+2)*(3+4)/(5-6)",
    "ZZ TOP <> ELLE @ 88",    "$1.00 + $2.00 = $3",     "HELLO, WORLD! ? ?",
    "IF A<B THEN C=D+E",      "PP QQ RR SS ++ ::",      "END:REM (C) 1983",
    "\"\"\"\"\"\" (()) **",   "LAST LINE: 200 +-*/",
};

// The ASCII keys' X key symbols are their codes; Return, Delete and Shift are the named ones.
std::vector<XKeyAt> x_keys(const std::vector<TimedKey>& keys)
{
    std::vector<XKeyAt> out;
    for (const TimedKey& k : keys) {
        const unsigned long sym = k.key == TYPED_SHIFT ? XK_Shift_L
                                  : k.key == '\r' ? XK_Return
                                  : k.key == 0x7F  ? XK_Delete
                                                   : static_cast<unsigned long>(k.key);
        out.push_back({k.ms, sym, k.down});
    }
    return out;
}

// Length of the longest common subsequence: what was typed and arrived in its place.
size_t common(const std::string& a, const std::string& b)
{
    std::vector<size_t> row(b.size() + 1, 0), next(b.size() + 1, 0);
    for (char ca : a) {
        for (size_t j = 0; j < b.size(); ++j) next[j + 1] = ca == b[j] ? row[j] + 1 : std::max(next[j], row[j + 1]);
        row.swap(next);
    }
    return row[b.size()];
}

TEST(WindowTyping, ThirtyKeysASecondWithShiftLoseNothing)
{
    if (find_in_path("xdotool").empty()) GTEST_SKIP() << "xdotool is not installed";
    Xvfb x;
    std::string why;
    if (!x.start(&why)) {
        if (find_in_path("Xvfb").empty()) GTEST_SKIP() << why;
        FAIL() << why;
    }
    TempDir dir;
    std::string missing;
    if (!make_atmos_run_dir(dir.path, &missing)) GTEST_SKIP() << "missing " << missing;
    const std::vector<std::string> env = {"DISPLAY=" + x.display, "WAYLAND_DISPLAY=", "SDL_VIDEODRIVER=x11",
                                          "SDL_AUDIODRIVER=dummy"};
    // Lines in turn let go of Shift after the key and a little before it; the typing never
    // pauses, RETURN included.
    const HumanTiming after{"Shift up after the key", 33, 55, 35, 20};
    const HumanTiming before{"Shift up before the key", 33, 55, 25, -25};
    std::vector<XKeyAt> keys;
    std::string expected;
    int line_start_ms = 0;
    for (int i = 0; i < 20; ++i) {
        const std::string line = std::to_string(10 * (i + 1)) + " REM " + PAYLOADS[i];
        std::string edited;
        for (char c : line) {
            if (c != 0x7F) edited += c;
            else if (!edited.empty()) edited.pop_back();
        }
        expected += " " + edited + "\n";
        for (XKeyAt k : x_keys(human_typing(line + "\r", i % 2 ? before : after))) {
            k.ms += line_start_ms;
            keys.push_back(k);
        }
        line_start_ms += static_cast<int>(line.size() + 1) * 33;
    }
    for (XKeyAt k : x_keys(human_typing("LIST\r", after))) {
        k.ms += line_start_ms + 500;
        keys.push_back(k);
    }
    std::stable_sort(keys.begin(), keys.end(), [](const XKeyAt& a, const XKeyAt& b) { return a.ms < b.ms; });
    std::string typing_error;
    std::thread typist([&] {
        // BASIC is up and scanning its keyboard about 2.5 s after the start.
        sleep_ms(4500);
        XTool xt{env, dir.path};
        const unsigned long w = xt.find("elmarune", 20000);
        if (!w) {
            typing_error = "no window";
            return;
        }
        xt.run({"windowfocus", "--sync", std::to_string(w)});
        if (!x_fake_keys(x.display, keys, &typing_error) && typing_error.empty()) typing_error = "typing failed";
    });
    // 4.5 s before the typing, about 22 s of it, and time for the machine to catch up.
    const ProgramResult r = run_program({VM_PROGRAM, "-R", "soft", "--frames", "2500", "--screen-text", "screen.txt"},
                                        dir.path, env, 240);
    typist.join();
    ASSERT_TRUE(typing_error.empty()) << typing_error;
    ASSERT_EQ(r.exit_code, 0) << r.err;
    const std::string text = read_file(dir.path + "/screen.txt");
    // The listing: the screen's rows after the LIST line, each without its two attribute
    // columns and trailing blanks.
    std::string listed;
    const size_t list = text.find("\n  LIST");
    ASSERT_NE(list, std::string::npos) << text;
    size_t pos = text.find('\n', list + 1) + 1;
    while (pos < text.size()) {
        const size_t end = text.find('\n', pos);
        std::string row = text.substr(pos, end - pos);
        pos = end == std::string::npos ? text.size() : end + 1;
        row = row.size() > 2 ? row.substr(2) : std::string();
        row.erase(row.find_last_not_of(' ') + 1);
        if (row.empty()) continue;
        if (row == "Ready") break;
        listed += row + "\n";
    }
    const size_t kept = common(expected, listed);
    EXPECT_EQ(expected.size() - kept, 0u) << "keys lost or out of place; listed:\n" << listed;
    EXPECT_EQ(listed.size() - kept, 0u) << "keys added; listed:\n" << listed;
    EXPECT_EQ(listed, expected);
}

} // namespace
