// The replay file's reader against files written from the layout, and against every way one
// can be cut short or damaged.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "replay/replay_file.h"
#include "support/replay_writer.h"

namespace {

// A valid file with nine events, the end included, which the tests below read, cut and damage.
// Cycles may repeat, as 100000 does for a key's press and release, but never go down.
ReplayBytes good_file()
{
    ReplayBytes f;
    f.header(2, 0, {{1, 0, 16384, 0xC3A92BEF}, {4, 0, 1234, 0x01020304}});
    f.event(0, 3, {'C', 'L', 'O', 'A', 'D', '"', '"', '\r'});
    f.event(100000, 1, {0x2A, 1});
    f.event(100000, 1, {0x2A, 0});
    f.event(250000, 4, {1});
    f.event(250000, 6, {10, 20});
    // A tape event's payload is eight bytes and then the name, which has neither a length nor a
    // closing 0: it runs to the end of the payload.
    std::vector<uint8_t> tape = {0x78, 0x56, 0x34, 0x12, 0x10, 0, 0, 0};
    for (char c : std::string("game.tap")) tape.push_back(static_cast<uint8_t>(c));
    f.event(300000, 7, tape);
    f.event(300000, 10, {2});
    // Ten bytes is the shape the serial cases further down vary: they change the first byte to 4,
    // or leave one byte out.
    f.event(310000, 12, {0, 3, 0, 0, 0, 0, 0, 0, 0, 'A'});
    f.end(400000, 20);
    return f;
}

TEST(ReplayFile, ReadsAFileWrittenFromTheLayout)
{
    const ReplayBytes f = good_file();
    ReplayLog log;
    std::string error;
    ASSERT_TRUE(replay_decode(f.b.data(), f.b.size(), &log, &error)) << error;
    EXPECT_EQ(log.machine_type, 2u);
    // The counts are asserted because the lines after them index into the vectors.
    ASSERT_EQ(log.needs.size(), 2u);
    EXPECT_EQ(log.needs[0].crc, 0xC3A92BEFu);
    EXPECT_EQ(log.needs[1].kind, NEED_TAPE);
    EXPECT_EQ(log.needs[1].size, 1234u);
    ASSERT_EQ(log.events.size(), 9u);
    EXPECT_EQ(log.events[1].cycle, 100000u);
    EXPECT_EQ(log.events[1].data, (std::vector<uint8_t>{0x2A, 1}));
    EXPECT_EQ(log.events[5].kind, EV_TAPE_IN);
    EXPECT_EQ(log.events.back().kind, EV_END);
    // The program's writer gives the same bytes.
    std::vector<uint8_t> again = replay_encode_header(log);
    // The end is an ordinary entry of log.events, so this loop writes it too and the result can be
    // compared with the whole file.
    for (const ReplayEvent& e : log.events) replay_encode_event(&again, e);
    EXPECT_EQ(again, f.b);
}

// Cuts at every length from 0 to one byte short of the whole. A cut that falls exactly between two
// events leaves only complete ones, and is still refused because the end event is gone.
TEST(ReplayFile, EveryCutOfAFileIsRefused)
{
    const ReplayBytes f = good_file();
    for (size_t n = 0; n < f.b.size(); ++n) {
        ReplayLog log;
        std::string error;
        EXPECT_FALSE(replay_decode(f.b.data(), n, &log, &error)) << n;
        EXPECT_FALSE(error.empty()) << n;
    }
}

TEST(ReplayFile, DamagedFilesAreRefusedWithTheirReason)
{
    struct Case {
        const char* what;
        ReplayBytes file;
        const char* reason;
    };
    std::vector<Case> cases;
    // Hands each case a new ReplayBytes to fill. A case either takes good_file and spoils one
    // byte, or writes a small file with a single fault, so that no other check can answer first.
    auto with = [](auto change) {
        ReplayBytes f;
        change(f);
        return f;
    };
    cases.push_back({"magic", with([](ReplayBytes& f) { f = good_file(); f.b[0] = 'X'; }), "not a replay file"});
    cases.push_back({"version", with([](ReplayBytes& f) { f = good_file(); f.b[8] = 9; }), "format version"});
    cases.push_back({"header size", with([](ReplayBytes& f) { f = good_file(); f.b[10] = 40; }), "header is damaged"});
    // The count at byte 24 now claims 200 needs where two are written.
    cases.push_back({"need count", with([](ReplayBytes& f) { f = good_file(); f.b[24] = 200; }), "header is damaged"});
    cases.push_back({"need kind", with([](ReplayBytes& f) { f.header(2, 0, {{9, 0, 1, 1}}).end(0, 0); }), "need of no known kind"});
    // Kind 5 with an empty payload is valid, so the step from cycle 50 back to 40 is the only
    // fault.
    cases.push_back({"time back", with([](ReplayBytes& f) { f.header(2, 0, {}).event(50, 5, {}).event(40, 5, {}).end(60, 1); }), "back in time"});
    // Keys run from 0 to 63, so 64 is the first one outside the matrix. The next case has a valid
    // key, 3, but a state other than 0 or 1.
    cases.push_back({"key out of matrix", with([](ReplayBytes& f) { f.header(2, 0, {}).event(0, 1, {64, 1}).end(0, 0); }), "key"});
    cases.push_back({"key state", with([](ReplayBytes& f) { f.header(2, 0, {}).event(0, 1, {3, 2}).end(0, 0); }), "key"});
    cases.push_back({"empty text", with([](ReplayBytes& f) { f.header(2, 0, {}).event(0, 3, {}).end(0, 0); }), "text"});
    cases.push_back({"reset kind", with([](ReplayBytes& f) { f.header(2, 0, {}).event(0, 4, {3}).end(0, 0); }), "reset"});
    cases.push_back({"nmi payload", with([](ReplayBytes& f) { f.header(2, 0, {}).event(0, 5, {1}).end(0, 0); }), "carries nothing"});
    // Eight bytes are the fixed part alone, with no name after it. The next case has a name, but
    // with a 0 in it.
    cases.push_back({"tape no name", with([](ReplayBytes& f) { f.header(2, 0, {}).event(0, 7, {1, 2, 3, 4, 5, 6, 7, 8}).end(0, 0); }), "tape"});
    cases.push_back({"tape name with 0", with([](ReplayBytes& f) { f.header(2, 0, {}).event(0, 7, {1, 2, 3, 4, 5, 6, 7, 8, 'a', 0}).end(0, 0); }), "tape"});
    cases.push_back({"disk drive", with([](ReplayBytes& f) { f.header(2, 0, {}).event(0, 10, {4}).end(0, 0); }), "drive"});
    cases.push_back({"unknown kind", with([](ReplayBytes& f) { f.header(2, 0, {}).event(0, 77, {}).end(0, 0); }), "no known kind"});
    // With no needs the header is 28 bytes, so the first event starts at 28 and its length field
    // 10 bytes later. 0xFF there claims far more payload than the file holds.
    cases.push_back({"length past end", with([](ReplayBytes& f) { f.header(2, 0, {}).end(0, 0); f.b[28 + 10] = 0xFF; }), "cut short"});
    cases.push_back({"after the end", with([](ReplayBytes& f) { f.header(2, 0, {}).end(0, 0).event(0, 5, {}); }), "follows its end"});
    cases.push_back({"no end", with([](ReplayBytes& f) { f.header(2, 0, {}).event(0, 5, {}); }), "end is missing"});
    cases.push_back({"serial call", with([](ReplayBytes& f) { f.header(2, 0, {}).event(0, 12, {4, 0, 0, 0, 0, 0, 0, 0, 0, 65}).end(0, 0); }), "serial"});
    cases.push_back({"serial size", with([](ReplayBytes& f) { f.header(2, 0, {}).event(0, 12, {0, 0, 0, 0, 0, 0, 0, 0, 65}).end(0, 0); }), "serial"});
    // Kind 11 is the end, written through event() here because that lets the payload be one byte,
    // too short for the frame count.
    cases.push_back({"end size", with([](ReplayBytes& f) { f.header(2, 0, {}).event(0, 11, {1}); }), "frame count"});
    for (const Case& c : cases) {
        ReplayLog log;
        std::string error;
        EXPECT_FALSE(replay_decode(c.file.b.data(), c.file.b.size(), &log, &error)) << c.what;
        // The reason is looked for inside the message, so wording around it may change without
        // touching this table.
        EXPECT_NE(error.find(c.reason), std::string::npos) << c.what << ": " << error;
    }
}

} // namespace
