// The debugger for editors, driven by Microsoft's own test client for debug adapters (run by
// Node.js) against a C program built here with cc65: over TCP on 127.0.0.1 and over standard
// input and output. A client that sends garbage is answered or dropped, and the next client
// is served. (tests/host/dap_client.js is the session; it prints each step it passed.)
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <string>

#include "support/dap_session.h"
#include "support/run_program.h"
#include "support/x_window.h"

namespace {

struct DapE2e : DapSession {};

TEST_F(DapE2e, ASessionOverTcpStopsStepsAndReadsTheProgramsVariables)
{
    std::vector<std::string> argv = {VM_PROGRAM, "--headless", "--dap", "0"};
    for (const std::string& a : program_args()) argv.push_back(a);
    BackgroundProgram p;
    ASSERT_TRUE(p.start(argv, dir.path, {}));
    const int port = port_of(p);
    ASSERT_GT(port, 0) << p.err();
    expect_whole_session(client(std::to_string(port), "-"));
    EXPECT_TRUE(p.wait(20000)) << "the program went on after the client disconnected";
    EXPECT_EQ(p.exit_code, 0) << p.err();
}

// Here the tape is named in the launch request, as an editor's launch configuration does.
TEST_F(DapE2e, ASessionOverStandardInputAndOutput)
{
    std::ofstream(dir.path + "/adapter.sh") << "exec '" << VM_PROGRAM
                                            << "' --headless --dap-stdio --turbotape on --frames 3000 2>adapter.err\n";
    expect_whole_session(client("stdio", dir.path + "/adapter.sh", dir.path + "/prog.tap"));
}

// Sends `bytes` on a fresh connection and returns what came back before the adapter closed it
// (or 2 s passed).
std::string exchange(int port, const std::string& bytes)
{
    const int fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(static_cast<uint16_t>(port));
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
        close(fd);
        return "(no connection)";
    }
    timeval tv{2, 0};
    setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
    if (write(fd, bytes.data(), bytes.size()) < 0) {}
    std::string got;
    char buf[4096];
    ssize_t n;
    while ((n = read(fd, buf, sizeof buf)) > 0) got.append(buf, static_cast<size_t>(n));
    close(fd);
    return got;
}

TEST_F(DapE2e, GarbageIsRefusedAndTheNextClientIsServed)
{
    std::vector<std::string> argv = {VM_PROGRAM, "--headless", "--dap", "0"};
    for (const std::string& a : program_args()) argv.push_back(a);
    BackgroundProgram p;
    ASSERT_TRUE(p.start(argv, dir.path, {}));
    const int port = port_of(p);
    ASSERT_GT(port, 0) << p.err();
    struct Case {
        const char* name;
        std::string bytes;
        const char* reply;   // in the answer, or "" for a dropped connection that said nothing more
    };
    const std::string body = "{\"seq\":1,\"type\":\"request\",\"command\":\"threads\",\"arguments\":7}";
    const Case cases[] = {
        {"random bytes", std::string("\x01\xff\x7fhello\r\n\r\n", 12), "a header line without a colon"},
        {"huge length", "Content-Length: 99999999999\r\n\r\n", "Content-Length that is not a number"},
        {"endless header", std::string(5000, 'A'), "a message header longer than"},
        {"not JSON", "Content-Length: 5\r\n\r\n{{{{{", "not a request"},
        {"bad argument types", "Content-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body, "\"success\":true"},
        {"unknown request", "Content-Length: 45\r\n\r\n{\"seq\":1,\"type\":\"request\",\"command\":\"fly\"}   ", "unknown request 'fly'"},
    };
    for (const Case& c : cases) {
        const std::string got = exchange(port, c.bytes);
        EXPECT_NE(got.find(c.reply), std::string::npos) << c.name << ": " << got;
        EXPECT_TRUE(p.running()) << c.name << ": the program ended\n" << p.err();
    }
    // A whole session still works afterwards.
    expect_whole_session(client(std::to_string(port), "-"));
}

} // namespace
