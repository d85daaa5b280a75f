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

#include "support/run_program.h"
#include "support/x_window.h"
#include "support/xvfb.h"

namespace {

const char* PROGRAM_C = R"(#include <stdio.h>
int total;
int add(int a, int b)
{
    int s = a + b;
    return s;
}
int main(void)
{
    int i, x = 0;
    for (i = 0; i < 5; ++i) {
        x = add(x, i);
    }
    total = x;
    printf("T=%d\n", total);
    return 0;
}
)";

std::string node_modules() { return std::string(VM_SOURCE_DIR) + "/.deps/node/node_modules"; }

struct DapE2e : testing::Test {
    TempDir dir;
    std::string why;

    void SetUp() override
    {
        if (find_in_path("node").empty()) GTEST_SKIP() << "node is not installed";
        if (!file_exists(node_modules() + "/@vscode/debugadapter-testsupport/package.json"))
            GTEST_SKIP() << "the test client is missing: " << node_modules() << "/@vscode/debugadapter-testsupport (scripts/install-deps.sh installs it)";
        if (find_in_path("cl65").empty()) GTEST_SKIP() << "cl65 (cc65) is not installed";
        std::string missing;
        if (!link_shared_roms(dir.path, {"basic11b"}, &missing)) GTEST_SKIP() << "missing " << missing;
        std::ofstream(dir.path + "/prog.c") << PROGRAM_C;
        // An auto-running tape, and the debug file.
        const ProgramResult cc = run_program({"cl65", "-t", "atmos", "-g", "-Wl", "--dbgfile,prog.dbg", "-Wl", "-D,__AUTORUN__=0xC7",
                                              "prog.c", "-o", "prog.tap"},
                                             dir.path);
        ASSERT_EQ(cc.exit_code, 0) << cc.out << cc.err;
    }

    std::vector<std::string> program_args() const
    {
        return {"--turbotape", "on", "-t", "prog.tap", "--frames", "3000"};
    }

    ProgramResult client(const std::string& mode, const std::string& program)
    {
        return run_program({"node", std::string(VM_SOURCE_DIR) + "/tests/host/dap_client.js", mode, program,
                            dir.path + "/prog.dbg", dir.path + "/prog.c"},
                           dir.path, {"NODE_PATH=" + node_modules()}, 120);
    }

    int port_of(BackgroundProgram& p)
    {
        int port = -1;
        poll_until(20000, [&] {
            const std::string err = p.err();
            const size_t at = err.find("listening on 127.0.0.1:");
            if (at != std::string::npos) port = std::atoi(err.c_str() + at + 23);
            return port > 0;
        });
        return port;
    }
};

const char* STEPS[] = {"stopped at line 12 with i = 0", "continued to line 12 with i = 1",
                       "stepped into add, called from main at line 12", "next to lines 5 and 6 with a = 0, b = 1, s = 1",
                       "stepped out to main", "stopped on the write to total", "evaluated x = 10", "ran to the end"};

void expect_whole_session(const ProgramResult& r)
{
    EXPECT_EQ(r.exit_code, 0) << r.out << r.err;
    for (const char* step : STEPS) EXPECT_NE(r.out.find(step), std::string::npos) << "missing: " << step << "\n" << r.out << r.err;
}

TEST_F(DapE2e, ASessionOverTcpStopsStepsAndReadsTheProgramsVariables)
{
    std::vector<std::string> argv = {VM_PROGRAM, "--dap", "0"};
    for (const std::string& a : program_args()) argv.push_back(a);
    BackgroundProgram p;
    ASSERT_TRUE(p.start(argv, dir.path, {}));
    const int port = port_of(p);
    ASSERT_GT(port, 0) << p.err();
    expect_whole_session(client(std::to_string(port), "-"));
    EXPECT_TRUE(p.wait(20000)) << "the program went on after the client disconnected";
    EXPECT_EQ(p.exit_code, 0) << p.err();
}

TEST_F(DapE2e, ASessionOverStandardInputAndOutput)
{
    std::string cmd = "exec '" + std::string(VM_PROGRAM) + "' --dap-stdio";
    for (const std::string& a : program_args()) cmd += " " + a;
    std::ofstream(dir.path + "/adapter.sh") << cmd << " 2>adapter.err\n";
    expect_whole_session(client("stdio", dir.path + "/adapter.sh"));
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
    std::vector<std::string> argv = {VM_PROGRAM, "--dap", "0"};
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
