/*
 * Prepares a temporary directory with a compiled C program, runs a Node.js client against a debug
 * adapter, and checks the steps it prints. SetUp must succeed first, because the tape and debug
 * file it builds are what program_args and client name. The program text and the expected steps
 * belong together: the steps quote its line numbers and values.
 */
#pragma once
// A debugging session as the tests drive it: a C program built with cc65 (an auto-running tape
// and ld65's debug file), Microsoft's test client for debug adapters run by Node.js on
// tests/host/dap_client.js, and the steps that script prints as it passes them.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "support/run_program.h"
#include "support/x_window.h"
#include "support/xvfb.h"

inline const char* PROGRAM_C = R"(#include <stdio.h>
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

inline std::string node_modules() { return std::string(VM_SOURCE_DIR) + "/.deps/node/node_modules"; }

struct DapSession : testing::Test {
    TempDir dir;
    std::string why;

    void SetUp() override
    {
        // A missing tool or ROM skips the test, while a program that fails to compile is a real
        // failure.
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
        // The tape is named relative to the temporary directory, so the emulator has to be started
        // there.
        return {"--turbotape", "on", "-t", "prog.tap", "--frames", "3000"};
    }

    // The session of tests/host/dap_client.js; with `tape`, the launch request names it.
    ProgramResult client(const std::string& mode, const std::string& program, const std::string& tape = "")
    {
        std::vector<std::string> argv = {"node", std::string(VM_SOURCE_DIR) + "/tests/host/dap_client.js", mode, program,
                                         dir.path + "/prog.dbg", dir.path + "/prog.c"};
        if (!tape.empty()) argv.push_back(tape);
        // NODE_PATH lets the script find its modules, which are installed outside its own
        // directory tree.
        return run_program(argv, dir.path, {"NODE_PATH=" + node_modules()}, 120);
    }

    // Reads the port from the program's error output; the marker is 23 characters long, and atoi
    // stops after the digits. The result is not positive if no port appears in time, so callers
    // must check it.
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

// With i = 1 the call is add(0, 1), so s = 1; the final x is 0+1+2+3+4 = 10.
inline const char* STEPS[] = {"stopped at line 12 with i = 0", "continued to line 12 with i = 1",
                       "stepped into add, called from main at line 12", "next to lines 5 and 6 with a = 0, b = 1, s = 1",
                       "stepped out to main", "stopped on the write to total", "evaluated x = 10", "ran to the end"};

// Looks for each step on its own, so their order is not checked, and one run reports all the
// missing ones.
inline void expect_whole_session(const ProgramResult& r)
{
    EXPECT_EQ(r.exit_code, 0) << r.out << r.err;
    for (const char* step : STEPS) EXPECT_NE(r.out.find(step), std::string::npos) << "missing: " << step << "\n" << r.out << r.err;
}

