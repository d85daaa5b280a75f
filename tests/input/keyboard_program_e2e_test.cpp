// The user's path for typed text into a program that scans the keyboard itself: the real
// program, headless, loads the scanner (tests/support/key_scanner.h) from a tape with CLOAD,
// and the text of --type, which BASIC's key routine would have taken, reaches the program
// through the keyboard matrix.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "support/key_scanner.h"
#include "support/oric_program.h"
#include "support/run_dir.h"
#include "support/run_program.h"
#include "support/tape_synth.h"

namespace {

TEST(TypedText, ReachesAProgramLoadedFromTapeThatScansTheKeyboardItself)
{
    if (!have_xa()) GTEST_SKIP() << "missing " << XA_PATH;
    TempDir dir;
    std::string missing;
    if (!make_atmos_run_dir(dir.path, &missing)) GTEST_SKIP() << "missing " << missing;
    const std::string src = dir.path + "/scan.s", bin = dir.path + "/scan.bin";
    std::FILE* f = std::fopen(src.c_str(), "wb");
    ASSERT_NE(f, nullptr);
    std::fputs(key_scanner_source(15).c_str(), f);
    std::fclose(f);
    const ProgramResult xa = run_program({XA_PATH, "-o", bin, src}, dir.path);
    ASSERT_EQ(xa.exit_code, 0) << xa.out << xa.err;
    const std::string code = read_file(bin);
    ASSERT_FALSE(code.empty());
    // A machine-code program at $0500 that runs once loaded.
    const std::vector<uint8_t> tap =
        tape_synth_program("SCAN", 0x0500, std::vector<uint8_t>(code.begin(), code.end()), 0x80, 0xC7);
    f = std::fopen((dir.path + "/scan.tap").c_str(), "wb");
    ASSERT_NE(f, nullptr);
    std::fwrite(tap.data(), 1, tap.size(), f);
    std::fclose(f);

    const ProgramResult r = run_program({VM_PROGRAM, "--headless", "--turbotape", "on", "-t", "scan.tap", "--type",
                                         "Typed: \"E:C+D\" (1*2)$<?> LL77\\n", "--frames", "600", "--screen-text", "-"},
                                        dir.path, {}, 120);
    ASSERT_EQ(r.exit_code, 0) << r.err;
    EXPECT_NE(r.out.find("TYPED: \"E:C+D\" (1*2)$<?> LL77"), std::string::npos) << r.out;
}

} // namespace
