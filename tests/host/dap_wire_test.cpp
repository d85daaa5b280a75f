// The debugger's message reader: bodies behind Content-Length headers, however the bytes are
// cut, and the headers it refuses.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "host/dap_wire.h"

namespace {

// Feeds raw bytes to the message reader in pieces of a chosen size and collects the bodies it
// hands out, or the error that stopped it. One test checks that good framing survives any of four
// cuts, the other that broken headers end in an error and no body.
struct Outcome {
    std::vector<std::string> bodies;
    bool bad = false;
    std::string error;
};

Outcome read_in_pieces(const std::string& bytes, size_t piece)
{
    DapReader r;
    Outcome out;
    // A refused stream gets no further bytes. The last piece may be short, hence the std::min.
    for (size_t at = 0; at < bytes.size() && !out.bad; at += piece) {
        dap_feed(&r, bytes.data() + at, std::min(piece, bytes.size() - at));
        std::string body;
        // One feed can complete several messages, so the reader is drained before the next piece
        // goes in.
        int got;
        while ((got = dap_next(&r, &body, &out.error)) == DAP_MESSAGE) out.bodies.push_back(body);
        out.bad = got == DAP_BAD;
    }
    return out;
}

TEST(DapWire, BodiesComeWholeWhateverTheCuts)
{
    // The second message is framed by hand to cover an extra header, a lower-case name and two
    // spaces before the number. Pieces of 1 split even the \r\n pairs; a piece of 1000 brings both
    // messages in one feed.
    const std::string two = dap_frame("{\"a\":1}") + "X-Other: 1\r\ncontent-length:  2\r\n\r\n{}";
    for (size_t piece : {1u, 3u, 7u, 1000u}) {
        const Outcome o = read_in_pieces(two, piece);
        EXPECT_FALSE(o.bad) << piece << ": " << o.error;
        EXPECT_EQ(o.bodies, (std::vector<std::string>{"{\"a\":1}", "{}"})) << piece;
    }
}

TEST(DapWire, RefusesWhatIsNoHeader)
{
    const struct {
        const char* name;
        std::string bytes;
        const char* error;
    } cases[] = {
        {"no colon", "hello\r\n\r\n", "without a colon"},
        {"no length", "Content-Type: x\r\n\r\n{}", "without a Content-Length"},
        {"letters", "Content-Length: 1x\r\n\r\n{}", "not a number"},
        {"empty number", "Content-Length:\r\n\r\n", "without a number"},
        {"over the limit", "Content-Length: " + std::to_string(DAP_BODY_MAX + 1) + "\r\n\r\n", "longer than the limit"},
        {"huge number", "Content-Length: 999999999999999999999999\r\n\r\n", "not a number up to"},
        {"endless header", std::string(DAP_HEADER_MAX + 10, 'A'), "longer than"},
    };
    for (const auto& c : cases) {
        // The endless header has no line end and the over-limit case sends no body, so both must
        // be refused on what has arrived so far.
        const Outcome o = read_in_pieces(c.bytes, 5);
        EXPECT_TRUE(o.bad) << c.name;
        EXPECT_NE(o.error.find(c.error), std::string::npos) << c.name << ": " << o.error;
        EXPECT_TRUE(o.bodies.empty()) << c.name;
    }
}

} // namespace
