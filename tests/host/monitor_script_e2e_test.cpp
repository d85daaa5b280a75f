// --monitor-script on a headless run: a program of our own, assembled with xa65, stops at a
// breakpoint named by its label (-s with xa's label list, -r with the label); the script's
// commands print the registers and a memory dump on standard output, modify memory, leave,
// and the run ends with code 2 when the script has no more lines at the next stop.
#include <gtest/gtest.h>

#include <fstream>
#include <string>

#include "support/run_program.h"
#include "support/xvfb.h"

namespace {

// The ROM copies the program to $0500 and runs it there: it stores $42, $13 and $20 at
// $0400-$0402 and stops at `done`, a jump to itself.
constexpr const char* PROGRAM = R"(
* = $C000
start   ldx #0
copy    lda payload,x
        sta $0500,x
        inx
        bne copy
        jmp main
payload
* = $0500
main    ldx #$FF
        txs
        lda #$42
        sta $0400
        ldx #$10
        ldy #$20
        sty $0402
loop    inx
        stx $0401
        cpx #$13
        bne loop
done    jmp done
pend
* = payload + pend - main
        .dsb $FFFA-*, $EA
        .word start, start, start
)";

void write_text(const std::string& path, const std::string& text)
{
    std::ofstream(path, std::ios::binary) << text;
}

class MonitorScript : public testing::Test {
protected:
    TempDir dir;
    void SetUp() override
    {
        if (find_in_path("xa").empty()) GTEST_SKIP() << "xa (xa65) is not installed";
        write_text(dir.path + "/prog.s", PROGRAM);
        const ProgramResult a = run_program({"xa", "-o", "prog.rom", "-l", "prog.lab", "prog.s"}, dir.path);
        ASSERT_EQ(a.exit_code, 0) << a.err;
    }
    ProgramResult run(const std::string& script, const std::vector<std::string>& more = {})
    {
        write_text(dir.path + "/script.txt", script);
        std::vector<std::string> argv = {VM_PROGRAM, "--headless", "--atmosrom", dir.path + "/prog", "-s",
                                         "prog.lab", "--monitor-script", "script.txt", "--frames", "20"};
        argv.insert(argv.end(), more.begin(), more.end());
        return run_program(argv, dir.path);
    }
};

TEST_F(MonitorScript, BreakpointDumpsRegistersAndMemory)
{
    const ProgramResult r = run("m $0400\nmm $0403 $99\nm $0400\nq\n", {"-r", "done"});
    EXPECT_EQ(r.exit_code, 2) << r.err;
    const std::string& o = r.out;
    EXPECT_NE(o.find("PC=0517  SP=01FF  A=42  X=13  Y=20  LPC=0515\n"), std::string::npos) << o;
    EXPECT_NE(o.find("]m $0400\n0400  42 13 20 00 00 00 00 00  'B. .....'\n"), std::string::npos) << o;
    EXPECT_NE(o.find("]m $0400\n0400  42 13 20 99 00 00 00 00  'B. .....'\n"), std::string::npos) << o;
    // "q" steps the jump and resumes; the breakpoint stops it again with no line left.
    const size_t q = o.find("]q\n");
    ASSERT_NE(q, std::string::npos) << o;
    EXPECT_NE(o.find("PC=0517", q), std::string::npos) << o;
}

TEST_F(MonitorScript, ScriptEndsTheRunOrLetsItGoOn)
{
    struct Case { const char* what; const char* script; std::vector<std::string> args; int rc; const char* out; };
    const Case cases[] = {
        {"qe ends with 0", "qe\n", {"-b"}, 0, "PC=C000"},
        {"leaving lets the frames run out", "q\n", {"-b"}, 0, "]q"},
        {"a listing from the start", "d $C000\nqe\n", {"-b"}, 0, ">C000  A2 00     LDX #$00"},
        {"bad lines only answer", "\x01\x02zz\nbs\nqe\n", {"-b"}, 0, "Address expected"},
        {"no lines left: code 2", "", {"-b"}, 2, "PC=C000"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const ProgramResult r = run(c.script, c.args);
        EXPECT_EQ(r.exit_code, c.rc) << r.err << r.out;
        EXPECT_NE(r.out.find(c.out), std::string::npos) << r.out;
    }
}

// The line assembler's answers (the line as assembled, "???" for an unknown mnemonic) reach
// standard output like every other command's.
TEST_F(MonitorScript, TheLineAssemblerAnswersOnStandardOutput)
{
    const ProgramResult r = run("a $0600\nLDA #$42\nFOO\nSTA $0400\n\nm $0600\nqe\n", {"-b"});
    EXPECT_EQ(r.exit_code, 0) << r.err;
    const std::string& o = r.out;
    const size_t lda = o.find("0600  A9 42     LDA #$42\n");
    const size_t foo = o.find(" 0602  FOO  ???\n");
    const size_t sta = o.find("0602  8D 00 04  STA $0400\n");
    ASSERT_NE(lda, std::string::npos) << o;
    ASSERT_NE(foo, std::string::npos) << o;
    ASSERT_NE(sta, std::string::npos) << o;
    EXPECT_LT(lda, foo);
    EXPECT_LT(foo, sta);
    EXPECT_NE(o.find("]m $0600\n0600  A9 42 8D 00 04"), std::string::npos) << o;
}

TEST_F(MonitorScript, MissingScriptIsAnError)
{
    const ProgramResult r = run_program({VM_PROGRAM, "--headless", "--atmosrom", dir.path + "/prog",
                                         "--monitor-script", "absent.txt", "--frames", "5"},
                                        dir.path);
    EXPECT_EQ(r.exit_code, 1);
    EXPECT_NE(r.err.find("monitor script"), std::string::npos) << r.err;
}

} // namespace
