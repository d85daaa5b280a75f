// The modem as a user reaches it: the headless program started with "--serial modem", a BASIC
// program typed in that dials a listener of the test's on 127.0.0.1 and prints what comes in.
#include <gtest/gtest.h>

#include <string>
#include <thread>

#include "support/run_program.h"
#include "support/tcp_peer.h"

namespace {

TEST(ModemE2e, BasicProgramDialsOutAndPrintsWhatComesIn)
{
    TempDir dir;
    std::string missing;
    if (!link_shared_roms(dir.path, {"basic11b"}, &missing)) GTEST_SKIP() << "missing " << missing;
    TcpPeer remote;
    ASSERT_TRUE(remote.listen_any());
    const std::string basic =
        "10 POKE#31F,30:POKE#31E,11\\n"
        "20 A$=\"ATD127.0.0.1:" + std::to_string(remote.port) + "\"+CHR$(13)\\n"
        "30 FORI=1TOLEN(A$)\\n"
        "40 REPEAT:UNTILPEEK(#31D)AND16\\n"
        "50 POKE#31C,ASC(MID$(A$,I,1)):NEXT\\n"
        "60 IFPEEK(#31D)AND8THENPRINTCHR$(PEEK(#31C));\\n"
        "70 GOTO60\\n"
        "RUN\\n";
    ProgramResult r;
    std::thread run([&] {
        r = run_program({VM_PROGRAM, "--headless", "--serial", "modem:" + std::to_string(free_tcp_port()), "--frames",
                         "4000", "--type", basic, "--screen-text", "-"},
                        dir.path);
    });
    const bool called = remote.accept_within(60000);
    if (called) remote.send_all({'H', 'E', 'L', 'L', 'O', 13, 10});
    run.join();
    ASSERT_TRUE(called) << r.err;
    ASSERT_EQ(r.exit_code, 0) << r.err;
    EXPECT_NE(r.out.find("CONNECT"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("HELLO"), std::string::npos) << r.out;
}

// A call to a port nobody answers ends in BUSY, and the run goes on to its end.
TEST(ModemE2e, RefusedCallSaysBusy)
{
    TempDir dir;
    std::string missing;
    if (!link_shared_roms(dir.path, {"basic11b"}, &missing)) GTEST_SKIP() << "missing " << missing;
    const std::string basic =
        "10 POKE#31F,30:POKE#31E,11\\n"
        "20 A$=\"ATD127.0.0.1:" + std::to_string(free_tcp_port()) + "\"+CHR$(13)\\n"
        "30 FORI=1TOLEN(A$)\\n"
        "40 REPEAT:UNTILPEEK(#31D)AND16\\n"
        "50 POKE#31C,ASC(MID$(A$,I,1)):NEXT\\n"
        "60 IFPEEK(#31D)AND8THENPRINTCHR$(PEEK(#31C));\\n"
        "70 GOTO60\\n"
        "RUN\\n";
    const ProgramResult r = run_program({VM_PROGRAM, "--headless", "--serial", "modem", "--frames", "3000", "--type",
                                         basic, "--screen-text", "-"},
                                        dir.path);
    ASSERT_EQ(r.exit_code, 0) << r.err;
    EXPECT_NE(r.out.find("BUSY"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("socket_bind, connect error: Connection refused"), std::string::npos) << r.out;
}

} // namespace

namespace {

// A host port that cannot be used is reported, and the run goes on without the card.
TEST(SerialE2e, BadHostPortIsReportedAndTheRunGoesOn)
{
    TempDir dir;
    std::string missing;
    if (!link_shared_roms(dir.path, {"basic11b"}, &missing)) GTEST_SKIP() << "missing " << missing;
    const struct { const char* setting; const char* message; } cases[] = {
        {"com:9600,8,N,1,/dev/no-such-port", "Serial port /dev/no-such-port: No such file or directory"},
        {"com:14400,8,N,1,/dev/ttyS0", "the rate \"14400\" is not one of"},
        {"com:9600,8", "expected com:<baud>,<bits>,<parity>,<stop>,<device>"},
    };
    for (const auto& c : cases) {
        const ProgramResult r = run_program({VM_PROGRAM, "--headless", "--serial", c.setting, "--frames", "400",
                                             "--screen-text", "-"},
                                            dir.path);
        EXPECT_EQ(r.exit_code, 0) << c.setting << ": " << r.err;
        EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
        EXPECT_NE(r.out.find("Ready"), std::string::npos) << r.out;
    }
}

} // namespace
