// The CH376 on a temporary directory: every command of its subset with its status values, and
// the confinement of every name the program sends to the medium's directory.
#include <gtest/gtest.h>

#include <csignal>
#include <filesystem>
#include <fstream>
#include <functional>
#include <set>
#include <string>
#include <sys/resource.h>
#include <unistd.h>
#include <vector>

#include "core/machine.h"
#include "core/machine_setup.h"
#include "core/startup.h"
#include "expansions/ch376.h"
#include "support/run_program.h"
#include "support/test_host.h"
#include "video/ula.h"

namespace {

namespace fs = std::filesystem;

// Plays the program's side of the chip's two ports: a command byte, its data bytes, then a status
// query, after which both the status value and the effect on the host's files are compared. Chip
// lays out a temporary directory with the medium in it and a neighbour that must stay as it was,
// so a name that gets out shows up as a changed tree. Names are acted on only after a mount;
// before it the chip answers 0x5F. Most tests use the chip alone, while the last one builds a
// whole machine and reaches the chip through the CPU's bus.
void put_file(const fs::path& p, size_t n, uint8_t seed = 0)
{
    std::ofstream f(p, std::ios::binary);
    // The byte at offset i is seed + 7 * i modulo 256, so a read from the wrong offset gives the
    // wrong values. With seed 9 the file starts 9, 16, 23; with seed 0 the byte at offset 100 is
    // 700 modulo 256, which is 188.
    for (size_t i = 0; i < n; ++i) f.put(char(uint8_t(seed + i * 7)));
}

std::string contents(const fs::path& p)
{
    // A file that cannot be opened gives an empty string, just as an empty file does, so callers
    // compare with contents or sizes that are not empty.
    std::ifstream f(p, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(f), {});
}

// Every entry under `dir`, as relative paths.
std::set<std::string> tree(const fs::path& dir)
{
    std::set<std::string> out;
    std::error_code ec;
    // Without the option to follow directory links, a link is listed as an entry but not entered.
    // An error ends the walk and keeps the entries found so far, since the loop tests ec after
    // each increment.
    for (fs::recursive_directory_iterator it(dir, fs::directory_options::none, ec), end; !ec && it != end;
         it.increment(ec))
        out.insert(it->path().lexically_relative(dir).string());
    return out;
}

// The chip with the SD card at <tmp>/sdcard and a directory beside it that nothing may touch.
struct Chip {
    TempDir tmp;
    Ch376 ch{};
    fs::path sd, outside;

    Chip()
    {
        sd = fs::path(tmp.path) / "sdcard";
        outside = fs::path(tmp.path) / "outside";
        fs::create_directory(sd);
        fs::create_directory(outside);
        // The ten bytes matter: later tests check this size, because a file emptied in place would
        // leave the tree of names unchanged.
        put_file(outside / "secret.txt", 10);
        ch376_create(&ch);
        // Set before any mount, which looks for this directory. The USB stick gets no directory
        // here, and the case that mounts mode 6 relies on that to get 0x1F.
        ch.sd_path = sd.string();
    }
    // The body runs before the members are destroyed, so the chip's files are closed while tmp
    // still exists.
    ~Chip() { ch376_close_all(&ch); }

    void cmd(uint8_t c) { ch376_write_command(&ch, c); }
    void data(uint8_t d) { ch376_write_data(&ch, d); }
    uint8_t read() { return ch376_read_data(&ch); }
    // Reading the command port gives the flag: the tests expect 0x7F after a command that raised
    // it and 0 after a refused name.
    uint8_t flag() const { return ch376_read_command(&ch); }
    uint8_t status()
    {
        // The flag is taken before 0x22 goes out and put back by hand afterwards, so a check that
        // runs after status() still sees what the command before the query did to it.
        const uint8_t saved = flag();
        cmd(0x22);
        const uint8_t s = read();
        ch.port_flag = saved;   // the status query itself leaves the flag to be looked at
        return s;
    }
    // Mode 3 picks the SD card and mode 6 the USB stick. The chip's reply to the mode byte is left
    // unread; only the status of 0x31 comes back, 0x14 when the directory is there and 0x1F when
    // it is not.
    uint8_t mount(uint8_t mode = 3)
    {
        cmd(0x15);
        data(mode);
        cmd(0x31);
        return status();
    }
    void name(const std::string& s)
    {
        cmd(0x2F);
        for (char c : s) data(uint8_t(c));
        // The zero byte ends the name. An empty string therefore sends 0x2F and the zero alone,
        // which is how the empty name reaches the erase command.
        data(0);
    }
    // The name must be sent first, since the command that follows works on the name the chip
    // already holds.
    uint8_t named(uint8_t command, const std::string& s)
    {
        name(s);
        cmd(command);
        return status();
    }
    // Command 0x27: the count, then the bytes.
    std::vector<uint8_t> fetch()
    {
        cmd(0x27);
        // The count is one byte, so a single fetch gives 255 bytes at most and longer data needs
        // further rounds. A count of 0 gives an empty vector, which the tests use to see that
        // nothing is left.
        const int n = read();
        std::vector<uint8_t> out;
        for (int i = 0; i < n; ++i) out.push_back(read());
        return out;
    }
    // Numbers are passed byte by byte with the low byte first, so 300 goes as 0x2C, 0x01. No
    // status is read here, which lets the caller choose between status() and fetch().
    void args(uint8_t command, std::vector<uint8_t> bytes)
    {
        cmd(command);
        for (uint8_t b : bytes) data(b);
    }
    // Writes `bytes` to the open file through 0x3C, 0x2D and 0x3D; the last status.
    uint8_t write_file(const std::string& bytes)
    {
        // The length is announced in two bytes, low byte first: 300 is 0x012C and goes out as
        // 0x2C, 0x01.
        args(0x3C, {uint8_t(bytes.size()), uint8_t(bytes.size() >> 8)});
        size_t at = 0;
        uint8_t s = status();
        // A status of 0x14 here can only be the answer to the announcement, because the same value
        // after 0x3D leaves the loop below. 0x1E means that the chip wants more.
        while (s == 0x14 || s == 0x1E) {
            cmd(0x2D);
            // The chip, not the caller, sets the size of each round. As the count is one byte, 300
            // bytes take at least two rounds, and `at` carries the position from one to the next.
            // A count of 0 ends the loop, which could not advance otherwise.
            const int n = read();
            if (n == 0) break;
            for (int i = 0; i < n; ++i) data(uint8_t(bytes[at++]));
            cmd(0x3D);
            s = status();
            if (s == 0x14) break;
        }
        return s;
    }
    // Opening a pattern gives 0x1D with the first entry ready to fetch, and 0x33 moves on to the
    // next. The closing status is added as a last element, so a listing that stops early cannot
    // pass for a complete one: an entry of the wrong size, for example, ends the list with
    // "<status 29>", which is 0x1D.
    std::vector<std::string> list(const std::string& pattern)
    {
        std::vector<std::string> names;
        uint8_t s = named(0x32, pattern);
        while (s == 0x1D) {
            const std::vector<uint8_t> e = fetch();
            if (e.size() != 32) break;
            // The first 11 bytes are eight for the name and three for the extension, filled with
            // spaces and without the dot: alpha.txt becomes "ALPHA   TXT".
            names.emplace_back(e.begin(), e.begin() + 11);
            cmd(0x33);
            s = status();
        }
        names.push_back(s == 0x41 ? "<end>" : "<status " + std::to_string(s) + ">");
        return names;
    }
};

uint32_t le32(const std::vector<uint8_t>& v, size_t at)
{
    // Each byte is widened before its shift, so a top byte of 0x80 or more does not overflow an
    // int. The bytes 2C 01 00 00 give 300.
    return uint32_t(v[at]) | uint32_t(v[at + 1]) << 8 | uint32_t(v[at + 2]) << 16 | uint32_t(v[at + 3]) << 24;
}

// One row of the table. The steps run in the order files, act, check: the host files exist before
// the chip mounts, and check sees the chip as act left it. files and check may be null and are
// then skipped.
struct Case {
    const char* what;
    std::function<void(const fs::path& sd)> files;
    // Cases of several steps return 1, 2 or 3 instead of a status when a step fails, so the number
    // in the failure message tells which one it was.
    std::function<uint8_t(Chip&)> act;   // the status (or result byte) the chip ends with
    uint8_t expect;
    std::function<bool(Chip&)> check;    // host effects; null when there are none
};

TEST(Ch376, EveryCommandOfTheSubset)
{
    // 300 is more than a one-byte count can hold, so this text cannot pass through the chip in a
    // single round.
    const std::string text300 = [] {
        std::string s;
        for (int i = 0; i < 300; ++i) s += char('A' + i % 26);
        return s;
    }();
    const Case cases[] = {
        {"version", nullptr, [](Chip& c) { c.cmd(0x01); return c.read(); }, 0x43, nullptr},
        {"existence check inverts", nullptr, [](Chip& c) { c.cmd(0x06); c.data(0x55); return c.read(); }, 0xAA, nullptr},
        {"mode 3 accepted", nullptr, [](Chip& c) { c.cmd(0x15); c.data(3); return c.read(); }, 0x51, nullptr},
        {"mode 5 refused", nullptr, [](Chip& c) { c.cmd(0x15); c.data(5); return c.read(); }, 0x5F, nullptr},
        {"unknown command", nullptr, [](Chip& c) { c.cmd(0x30); return c.status(); }, 0x5F, nullptr},
        {"command above 0x40", nullptr, [](Chip& c) { c.cmd(0x55); return c.status(); }, 0x5F, nullptr},
        {"mount", nullptr, [](Chip& c) { return c.mount(); }, 0x14,
         [](Chip& c) {
             // The flag is read before fetch() sends another command to the chip.
             const bool raised = c.flag() == 0x7F;
             const std::vector<uint8_t> info = c.fetch();
             return raised && info.size() == 36 &&
                    std::string(info.begin() + 16, info.begin() + 32) == "CH376 EMULATOR  ";
         }},
        {"mount without the directory", [](const fs::path& sd) { fs::remove(sd); },
         [](Chip& c) { return c.mount(); }, 0x1F, nullptr},
        {"mount the USB stick without its directory", nullptr, [](Chip& c) { return c.mount(6); }, 0x1F, nullptr},
        {"open without a mount", nullptr, [](Chip& c) { return c.named(0x32, "A.TXT"); }, 0x5F, nullptr},
        {"open /", nullptr, [](Chip& c) { c.mount(); return c.named(0x32, "/"); }, 0x41,
         [](Chip& c) { return c.ch.cwd == fs::canonical(c.sd) && c.flag() == 0x7F; }},
        {"open a file of a lower-case name", [](const fs::path& sd) { put_file(sd / "hello.txt", 5); },
         [](Chip& c) { c.mount(); return c.named(0x32, "HELLO.TXT"); }, 0x14,
         [](Chip& c) { return c.flag() == 0x7F && c.ch.is_dir == 0; }},
        {"open a missing file", nullptr, [](Chip& c) { c.mount(); return c.named(0x32, "NONE.TXT"); }, 0x42,
         [](Chip& c) { return c.flag() == 0; }},
        {"open a directory", [](const fs::path& sd) { fs::create_directory(sd / "SUB"); },
         [](Chip& c) { c.mount(); return c.named(0x32, "SUB"); }, 0x41,
         [](Chip& c) { return c.ch.cwd == fs::canonical(c.sd / "SUB") && c.ch.is_dir == 1; }},
        {"file size", [](const fs::path& sd) { put_file(sd / "F.BIN", 300); },
         [](Chip& c) { c.mount(); c.named(0x32, "F.BIN"); c.cmd(0x0C); c.data(0x68); return c.status(); }, 0x14,
         [](Chip& c) {
             // The act asked for a status in between, so the size is requested anew. 300 arrives
             // as 2C 01 00 00, and a fifth read gives 0xFF because nothing is left.
             c.cmd(0x0C);
             c.data(0x68);
             std::vector<uint8_t> v;
             for (int i = 0; i < 4; ++i) v.push_back(c.read());
             return le32(v, 0) == 300 && c.read() == 0xFF;
         }},
        {"file size asked with the wrong byte", nullptr, [](Chip& c) { c.cmd(0x0C); c.data(0x12); return c.status(); },
         0x5F, nullptr},
        {"file size without a file is all ones", nullptr,
         [](Chip& c) { c.cmd(0x0C); c.data(0x68); return c.read(); }, 0xFF, nullptr},
        {"read 300 bytes in chunks", [](const fs::path& sd) { put_file(sd / "F.BIN", 300); },
         [](Chip& c) {
             c.mount();
             c.named(0x32, "F.BIN");
             // 0x3A asks for 0x012C = 300 bytes. The first chunk holds 255, and 0x3B brings the
             // other 45. One more 0x3B then answers 0x14 with an empty buffer, which is how a
             // program learns that the read is complete.
             c.args(0x3A, {0x2C, 0x01});
             if (c.status() != 0x1D || c.fetch().size() != 255) return uint8_t(1);
             c.cmd(0x3B);
             if (c.status() != 0x1D || c.fetch().size() != 45) return uint8_t(2);
             c.cmd(0x3B);
             return c.status() == 0x14 && c.fetch().empty() ? uint8_t(0x14) : uint8_t(3);
         },
         0x14, nullptr},
        {"0x27 gives the count, the bytes, then 0xFF", [](const fs::path& sd) { put_file(sd / "F.BIN", 3, 9); },
         [](Chip& c) {
             c.mount();
             c.named(0x32, "F.BIN");
             c.args(0x3A, {3, 0});
             // fetch() stops at the count, so 0x27 is sent by hand here to read one byte past the
             // end.
             c.cmd(0x27);
             // The elements of a braced list are evaluated from left to right, so the five reads
             // stay in order; as arguments of a function call they would not have to.
             const std::vector<uint8_t> got = {c.read(), c.read(), c.read(), c.read(), c.read()};
             return got == std::vector<uint8_t>{3, 9, 16, 23, 0xFF} ? uint8_t(0x14) : uint8_t(0);
         },
         0x14, nullptr},
        {"seek, then read", [](const fs::path& sd) { put_file(sd / "F.BIN", 300); },
         [](Chip& c) {
             c.mount();
             c.named(0x32, "F.BIN");
             // The offset takes four bytes, low byte first. At offset 100 the pattern of put_file
             // gives 700 and 707, which are 188 and 195 once cut to a byte.
             c.args(0x39, {100, 0, 0, 0});
             if (c.status() != 0x14) return uint8_t(1);
             c.args(0x3A, {2, 0});
             const std::vector<uint8_t> got = c.fetch();
             return got == std::vector<uint8_t>{uint8_t(700), uint8_t(707)} ? uint8_t(0x14) : uint8_t(2);
         },
         0x14, nullptr},
        {"seek without a file", nullptr, [](Chip& c) { c.args(0x39, {1, 0, 0, 0}); return c.status(); }, 0x5F, nullptr},
        {"read without a file", nullptr, [](Chip& c) { c.args(0x3A, {1, 0}); return c.status(); }, 0x5F, nullptr},
        {"create", nullptr, [](Chip& c) { c.mount(); return c.named(0x34, "NEW.TXT"); }, 0x14,
         [](Chip& c) { return fs::exists(c.sd / "NEW.TXT") && fs::file_size(c.sd / "NEW.TXT") == 0 && c.flag() == 0x7F; }},
        {"create empties a file", [](const fs::path& sd) { put_file(sd / "old.txt", 50); },
         [](Chip& c) { c.mount(); return c.named(0x34, "OLD.TXT"); }, 0x14,
         [](Chip& c) { return fs::file_size(c.sd / "old.txt") == 0 && !fs::exists(c.sd / "OLD.TXT"); }},
        {"create without a mount", nullptr, [](Chip& c) { return c.named(0x34, "NEW.TXT"); }, 0x5F, nullptr},
        {"create over a directory", [](const fs::path& sd) { fs::create_directory(sd / "D"); },
         [](Chip& c) { c.mount(); return c.named(0x34, "D"); }, 0x42, nullptr},
        {"write 300 bytes", nullptr,
         [text300](Chip& c) {
             c.mount();
             c.named(0x34, "W.TXT");
             return c.write_file(text300);
         },
         0x14, [text300](Chip& c) { return contents(c.sd / "W.TXT") == text300; }},
        {"a full write buffer is accepted", nullptr,
         [](Chip& c) {
             c.mount();
             c.named(0x34, "W.TXT");
             // Two bytes are announced and two are sent, but 0x3D is held back: the status is
             // already 0x51 when the second byte fills the buffer, and the flag stays down.
             c.args(0x3C, {2, 0});
             c.cmd(0x2D);
             c.read();
             c.data('x');
             c.data('y');
             return c.status();
         },
         0x51, [](Chip& c) { return c.flag() == 0; }},
        {"write without a file", nullptr,
         [](Chip& c) { c.args(0x3C, {1, 0}); c.cmd(0x2D); c.read(); c.data(1); c.cmd(0x3D); return c.status(); }, 0x5F,
         nullptr},
        {"close", [](const fs::path& sd) { put_file(sd / "F.BIN", 3); },
         [](Chip& c) { c.mount(); c.named(0x32, "F.BIN"); c.cmd(0x36); c.data(0); return c.status(); }, 0x14,
         [](Chip& c) { return !c.ch.file_open; }},
        {"close without a file", nullptr, [](Chip& c) { c.cmd(0x36); c.data(0); return c.status(); }, 0x5F, nullptr},
        {"erase a file", [](const fs::path& sd) { put_file(sd / "gone.txt", 3); },
         [](Chip& c) { c.mount(); return c.named(0x35, "GONE.TXT"); }, 0x14,
         [](Chip& c) { return !fs::exists(c.sd / "gone.txt"); }},
        {"erase a missing file", nullptr, [](Chip& c) { c.mount(); return c.named(0x35, "NONE.TXT"); }, 0x42, nullptr},
        {"erase an empty name", nullptr, [](Chip& c) { c.mount(); return c.named(0x35, ""); }, 0x42, nullptr},
        {"erase without a mount", nullptr, [](Chip& c) { return c.named(0x35, "X"); }, 0x5F, nullptr},
        {"erase the directory opened last", [](const fs::path& sd) { fs::create_directories(sd / "A" / "B"); },
         [](Chip& c) { c.mount(); c.named(0x32, "A"); c.named(0x32, "B"); return c.named(0x35, "B"); }, 0x14,
         [](Chip& c) { return !fs::exists(c.sd / "A" / "B") && fs::exists(c.sd / "A") && c.ch.cwd == fs::canonical(c.sd / "A"); }},
        {"erase a directory that is not empty", [](const fs::path& sd) { fs::create_directory(sd / "A"); put_file(sd / "A" / "X", 1); },
         [](Chip& c) { c.mount(); c.named(0x32, "A"); return c.named(0x35, "A"); }, 0x42,
         [](Chip& c) { return fs::exists(c.sd / "A" / "X"); }},
        {"the medium's own directory is never erased", nullptr,
         [](Chip& c) { c.mount(); c.named(0x32, "/"); return c.named(0x35, "X"); }, 0x42,
         [](Chip& c) { return fs::is_directory(c.sd); }},
        {"make a directory", nullptr, [](Chip& c) { c.mount(); c.named(0x40, "NEWDIR"); return c.named(0x34, "IN.TXT"); },
         0x14, [](Chip& c) { return fs::exists(c.sd / "NEWDIR" / "IN.TXT"); }},
        {"make a directory named as a file", [](const fs::path& sd) { put_file(sd / "F", 1); },
         [](Chip& c) { c.mount(); return c.named(0x40, "F"); }, 0x43, nullptr},
        {"make an existing directory enters it", [](const fs::path& sd) { fs::create_directory(sd / "D"); },
         [](Chip& c) { c.mount(); return c.named(0x40, "D"); }, 0x14,
         [](Chip& c) { return c.ch.cwd == fs::canonical(c.sd / "D"); }},
        {"make a directory without a mount", nullptr, [](Chip& c) { return c.named(0x40, "D"); }, 0x5F, nullptr},
        {"capacity", nullptr, [](Chip& c) { c.mount(); c.cmd(0x3E); return c.status(); }, 0x14,
         [](Chip& c) {
             // Asked again because status() came between. The answer is the host's capacity in
             // sectors of 512 bytes, held at all ones when it does not fit in 32 bits, which
             // happens from about 2 TiB.
             c.cmd(0x3E);
             const std::vector<uint8_t> v = c.fetch();
             const fs::space_info s = fs::space(c.sd);
             return v.size() == 4 && le32(v, 0) == uint32_t(std::min<uintmax_t>(s.capacity / 512, 0xFFFFFFFFu));
         }},
        {"query", nullptr, [](Chip& c) { c.mount(); c.cmd(0x3F); return c.status(); }, 0x14,
         [](Chip& c) {
             c.cmd(0x3F);
             // Nine bytes: two 32-bit numbers and a last byte of 12. The numbers depend on the
             // host's disk, so the second is only required not to exceed the first.
             const std::vector<uint8_t> v = c.fetch();
             return v.size() == 9 && v[8] == 12 && le32(v, 4) <= le32(v, 0);
         }},
        {"capacity without a mount", nullptr, [](Chip& c) { c.cmd(0x3E); return c.status(); }, 0x5F, nullptr},
        {"next entry without a listing ends it", nullptr, [](Chip& c) { c.cmd(0x33); return c.status(); }, 0x41, nullptr},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.what);
        // A new chip and a new directory for each case, so no mount, open file or current
        // directory carries over and the rows can be reordered.
        Chip c;
        if (k.files) k.files(c.sd);
        EXPECT_EQ(k.act(c), k.expect);
        if (k.check) {
            EXPECT_TRUE(k.check(c));
        }
        // Checked after every case, so a command that strays out of the medium is caught even when
        // its own check looks elsewhere.
        EXPECT_EQ(tree(c.outside), std::set<std::string>{"secret.txt"});
    }
}

TEST(Ch376, ListingsWithWildcards)
{
    Chip c;
    put_file(c.sd / "alpha.txt", 12);
    put_file(c.sd / "beta.bin", 3);
    put_file(c.sd / "toolongname.txt", 1);   // more than 8 characters before the dot: not listed
    // A name with a second dot has no place in the form of eight and three, so it is left out as
    // well.
    put_file(c.sd / "two.dots.txt", 1);
    fs::create_directory(c.sd / "SUB");
    ASSERT_EQ(c.mount(), 0x14);
    // The order is part of the comparison. SUB comes after BETA because the upper-case forms are
    // compared; by the host's own spelling 'S' would sort before 'a'.
    EXPECT_EQ(c.list("*"), (std::vector<std::string>{"ALPHA   TXT", "BETA    BIN", "SUB        ", "<end>"}));
    EXPECT_EQ(c.list("A*"), (std::vector<std::string>{"ALPHA   TXT", "<end>"}));
    EXPECT_EQ(c.list("BETA.B?N"), (std::vector<std::string>{"BETA    BIN", "<end>"}));
    // The pattern would fit toolongname.txt on the host, but the answer is still an empty listing,
    // not an error.
    EXPECT_EQ(c.list("TOOLONGNAME*"), (std::vector<std::string>{"<end>"}));
    // The entry: name, attribute, size.
    c.named(0x32, "ALPHA.*");
    // Only the first entry of the listing is fetched. Byte 11 is 0x20 for a file and 0x10 for a
    // directory, and the size lies in the four bytes from 28.
    const std::vector<uint8_t> e = c.fetch();
    ASSERT_EQ(e.size(), 32u);
    EXPECT_EQ(e[11], 0x20);
    EXPECT_EQ(le32(e, 28), 12u);
    c.named(0x32, "S*");
    EXPECT_EQ(c.fetch()[11], 0x10);
}

// Names that would lead out of the medium: refused with the chip's status, nothing made
// outside (the tree beside the medium and the medium's parent are unchanged).
TEST(Ch376, EveryNameStaysInsideTheMedium)
{
    const std::string long_name(300, 'A');
    // Besides the ways up, the list holds names that are merely malformed: ABCDEFGHI has nine
    // characters before the dot, A.BCDE has four after it and A.B.C has two dots. They must be
    // refused in the same way.
    const std::vector<std::string> names = {
        "..", "../X", "../../X", "/..", "/../X", "X/..", "X/../Y", "A/../..", "../OUTSIDE", "..\\X", "SUB/../..",
        "/TMP/X", "//X", long_name, "ABCDEFGHI", "A.BCDE", "A.B.C", "./X", "OUT",   // OUT: a link out
        "OUTF.TXT", "DANGLE.TXT",   // links to a file outside, and to a name outside that does not exist
    };
    for (const std::string& n : names) {
        // Open, create, erase and make a directory: each takes a name, so each has to refuse it by
        // itself.
        for (uint8_t command : {uint8_t(0x32), uint8_t(0x34), uint8_t(0x35), uint8_t(0x40)}) {
            SCOPED_TRACE(n.substr(0, 20) + " command " + std::to_string(command));
            Chip c;
            fs::create_directory(c.sd / "SUB");
            // Three kinds of link, since each could get out differently: a directory to step into,
            // a file to read or empty, and a missing target that creating DANGLE.TXT would bring
            // into being as made.txt.
            fs::create_directory_symlink(c.outside, c.sd / "OUT");
            fs::create_symlink(c.outside / "secret.txt", c.sd / "OUTF.TXT");
            fs::create_symlink(c.outside / "made.txt", c.sd / "DANGLE.TXT");
            // Taken after the links are laid. It covers the medium too, so a refused name may not
            // leave anything behind inside it either.
            const std::set<std::string> parent_before = tree(fs::path(c.tmp.path));
            ASSERT_EQ(c.mount(), 0x14);
            const uint8_t s = c.named(command, n);
            EXPECT_TRUE(s == 0x42 || s == 0x43) << "status " << int(s);
            EXPECT_EQ(c.flag(), 0);
            EXPECT_FALSE(c.ch.file_open);
            EXPECT_EQ(tree(fs::path(c.tmp.path)), parent_before);
            // Emptying the file through the link OUTF.TXT would not change the tree, so its size
            // is checked as well.
            EXPECT_EQ(contents(c.outside / "secret.txt").size(), 10u);
            // The current directory never leaves the medium.
            EXPECT_EQ(c.ch.cwd.string().rfind(fs::canonical(c.sd).string(), 0), 0u);
        }
    }
    // A listing shows nothing that leads out.
    Chip c;
    fs::create_directory_symlink(c.outside, c.sd / "OUT");
    fs::create_symlink(c.outside / "secret.txt", c.sd / "OUTF.TXT");
    put_file(c.sd / "IN.TXT", 1);
    // The rule goes by where a link leads, not by its being a link: this one ends inside the
    // medium, so it is listed and opens.
    fs::create_symlink(c.sd / "IN.TXT", c.sd / "LINKIN.TXT");   // a link inside stays usable
    ASSERT_EQ(c.mount(), 0x14);
    EXPECT_EQ(c.list("*"), (std::vector<std::string>{"IN      TXT", "LINKIN  TXT", "<end>"}));
    EXPECT_EQ(c.named(0x32, "LINKIN.TXT"), 0x14);
}

// A file beyond the chip's 32-bit counters: its size is all ones, in a listing too.
TEST(Ch376, AFileLargerThanTheCounters)
{
    Chip c;
    std::error_code ec;
    {
        // resize_file needs a file that exists, so one byte is written and the stream is closed
        // first.
        std::ofstream(c.sd / "BIG.BIN").put('x');
    }
    // Ten bytes past 2^32: a size cut to 32 bits would read 10, which tells cutting apart from the
    // expected all ones.
    fs::resize_file(c.sd / "BIG.BIN", (uint64_t(1) << 32) + 10, ec);
    if (ec) GTEST_SKIP() << "no sparse file of 4 GB here: " << ec.message();
    ASSERT_EQ(c.mount(), 0x14);
    c.named(0x32, "BIG.*");
    EXPECT_EQ(le32(c.fetch(), 28), 0xFFFFFFFFu);
    // This status matters for the reads below, because the size also reads as 0xFF when no file is
    // open.
    ASSERT_EQ(c.named(0x32, "BIG.BIN"), 0x14);
    c.cmd(0x0C);
    c.data(0x68);
    EXPECT_EQ(c.read(), 0xFF);
    EXPECT_EQ(c.read(), 0xFF);
    EXPECT_EQ(c.read(), 0xFF);
    EXPECT_EQ(c.read(), 0xFF);
}

// A full disk (the file size limit of the process stands for it): the write is refused with
// 0x5F, the bytes that fitted stay, the chip goes on.
TEST(Ch376, AFullDiskRefusesTheWrite)
{
    Chip c;
    ASSERT_EQ(c.mount(), 0x14);
    ASSERT_EQ(c.named(0x34, "FULL.TXT"), 0x14);
    rlimit old{};
    getrlimit(RLIMIT_FSIZE, &old);
    // By default this signal ends the process when a write passes the limit. Ignored, it lets the
    // write fail with an error that the chip can turn into a status.
    const auto saved_handler = std::signal(SIGXFSZ, SIG_IGN);
    rlimit tight = old;
    // Only the soft limit is lowered. The hard limit stays, so the process may raise the soft one
    // again without special rights.
    tight.rlim_cur = 100;
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &tight), 0);
    const uint8_t s = c.write_file(std::string(300, 'z'));
    // The limit holds for the whole process, so it is lifted before the checks, which may print,
    // and before later tests write their files.
    setrlimit(RLIMIT_FSIZE, &old);
    std::signal(SIGXFSZ, saved_handler);
    EXPECT_EQ(s, 0x5F);
    EXPECT_EQ(c.flag(), 0);
    // At most the 100 bytes under the limit can have reached the file.
    EXPECT_LE(fs::file_size(c.sd / "FULL.TXT"), 100u);
    EXPECT_EQ(c.named(0x32, "/"), 0x41);
}

// A read-only file is still read; writing it is refused.
TEST(Ch376, AReadOnlyFileIsReadButNotWritten)
{
    if (geteuid() == 0) GTEST_SKIP() << "running as root: permissions do not hold";
    Chip c;
    put_file(c.sd / "RO.TXT", 4, 1);
    fs::permissions(c.sd / "RO.TXT", fs::perms::owner_read);
    ASSERT_EQ(c.mount(), 0x14);
    ASSERT_EQ(c.named(0x32, "RO.TXT"), 0x14);
    c.args(0x3A, {4, 0});
    EXPECT_EQ(c.fetch().size(), 4u);
    // The read left the position at the end of the file, so the chip goes back to the start before
    // it tries to write.
    c.args(0x39, {0, 0, 0, 0});
    EXPECT_EQ(c.write_file("abcd"), 0x5F);
    fs::permissions(c.sd / "RO.TXT", fs::perms::owner_all);
    EXPECT_EQ(contents(c.sd / "RO.TXT").size(), 4u);
}

} // namespace

namespace {

// Hostile programs: random command and data bytes, with names from a list of tricks, never
// make, change or remove anything outside the medium, and never take the chip outside it.
TEST(Ch376, RandomProgramsStayInsideTheMedium)
{
    const std::vector<std::string> names = {"..", "../X", "/..", "/../ESC.TXT", "OUT", "OUTF.TXT", "DANGLE.TXT", "A",
                                            "B.TXT", "SUB", "*", "A*", "/", "", "X/Y", std::string(40, 'Q'), "NEW.BIN"};
    // The order counts: the named branch below picks from the five entries at index 8 to 12, which
    // are 0x32 to 0x36. New commands belong before or after them only if that index is changed to
    // match.
    const uint8_t commands[] = {0x06, 0x0C, 0x15, 0x22, 0x27, 0x2D, 0x2F, 0x31, 0x32, 0x33, 0x34, 0x35,
                                0x36, 0x39, 0x3A, 0x3B, 0x3C, 0x3D, 0x3E, 0x3F, 0x40, 0x00, 0x41, 0xFF};
    Chip c;
    fs::create_directory(c.sd / "SUB");
    fs::create_directory_symlink(c.outside, c.sd / "OUT");
    fs::create_symlink(c.outside / "secret.txt", c.sd / "OUTF.TXT");
    fs::create_symlink(c.outside / "made.txt", c.sd / "DANGLE.TXT");
    const std::set<std::string> outside_before = tree(c.outside);
    const std::string parent = fs::path(c.tmp.path).string();
    // The seed is fixed, so each run plays the same programs and the step number in a failure can
    // be reached again.
    uint32_t seed = 2027;
    auto next = [&seed] {
        seed = seed * 1664525u + 1013904223u;
        // The low bits of such a generator repeat quickly, the lowest two with a period of at most
        // four, so they are dropped before r % 4 is taken from the value.
        return seed >> 8;
    };
    // One chip serves all the steps, so a command left half finished, an open file or a deep
    // current directory meets whatever comes next.
    for (int step = 0; step < 20000; ++step) {
        const uint32_t r = next();
        switch (r % 4) {
        case 0: c.cmd(commands[next() % sizeof commands]); break;
        case 1: c.data(uint8_t(next())); break;
        case 2: c.read(); break;
        default:
            c.name(names[next() % names.size()]);
            // Half of the named commands get a fresh mount after the name is sent, so the name
            // also has to stay harmless across a mount.
            if (next() % 2) c.mount(3);
            c.cmd(commands[8 + next() % 5]);   // open, next entry, create, erase, close
            break;
        }
        if (c.ch.mounted) {
            // rfind with position 0 gives 0 only when the path begins with the medium's own. The
            // canonical form is needed because the temporary directory may itself be reached
            // through a link.
            ASSERT_EQ(c.ch.cwd.string().rfind(fs::canonical(c.sd).string(), 0), 0u) << "step " << step;
        }
    }
    EXPECT_EQ(tree(c.outside), outside_before);
    EXPECT_EQ(contents(c.outside / "secret.txt").size(), 10u);
    // outside_before covers only the neighbour directory, so a file dropped right beside the
    // medium is looked for here.
    for (const auto& e : fs::directory_iterator(parent))
        EXPECT_TRUE(e.path().filename() == "sdcard" || e.path().filename() == "outside") << e.path();
}

} // namespace


namespace {

// The chip answers at $0340-$0341 on every memory map but the Pravetz 8D's with its own
// controller: its version query gives 0x43 there.
TEST(Ch376, EveryMemoryMapButThePravetzControllersDecodesIt)
{
    TempDir dir;
    // The file gets the ending .rom, but the returned path leaves it off, because the options name
    // a ROM without its ending.
    auto rom = [&](const char* name, size_t size) {
        std::ofstream(fs::path(dir.path) / (std::string(name) + ".rom"), std::ios::binary) << std::string(size, char(0xEA));
        return dir.path + "/" + name;
    };
    struct Case { const char* what; int type, drive; bool decoded; };
    const Case cases[] = {
        {"Atmos", MACH_ATMOS, DRV_NONE, true},           {"Oric-1 16K", MACH_ORIC1_16K, DRV_NONE, true},
        {"Microdisc", MACH_ATMOS, DRV_MICRODISC, true},  {"Jasmin", MACH_ATMOS, DRV_JASMIN, true},
        {"BD500", MACH_ATMOS, DRV_BD500, true},          {"Telestrat", MACH_TELESTRAT, DRV_MICRODISC, true},
        {"Pravetz 8D controller", MACH_PRAVETZ, DRV_PRAVETZ, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::unique_ptr<Machine> m(new Machine{});
        TestHost host;
        startup_defaults(m.get());
        host.install(m.get());
        const std::string sys = rom("sys", 16384);
        // The same 16 KB image serves as every system ROM. The paths are written after
        // startup_defaults, which fills in the options.
        for (char* f : {m->opt.oric1rom, m->opt.atmosrom, m->opt.pravetzrom}) std::snprintf(f, OPTION_TEXT, "%s", sys.c_str());
        for (auto& bank : m->opt.telebank) std::snprintf(bank, OPTION_TEXT, "%s", sys.c_str());
        std::snprintf(m->opt.mdiscrom, OPTION_TEXT, "%s", rom("md", 8192).c_str());
        std::snprintf(m->opt.jasminrom, OPTION_TEXT, "%s", rom("ja", 2048).c_str());
        std::snprintf(m->opt.bd500rom, OPTION_TEXT, "%s", rom("bd", 8192).c_str());
        std::snprintf(m->opt.pravetz8drom, OPTION_TEXT, "%s", rom("pr", 512).c_str());
        // The disk ROMs are loaded and the drive type is set before machine_init, which builds the
        // memory map for them.
        load_disk_roms(m.get(), c.drive);
        m->drive_type = c.drive;
        m->ch376_enabled = 1;
        ASSERT_TRUE(ula_init(m.get()));
        ASSERT_TRUE(machine_init(m.get(), c.type, 1));
        // If machine_init changed the drive type, the case would test another memory map than the
        // one it names.
        EXPECT_EQ(m->drive_type, c.drive);
        // The chip exists in the Pravetz case too, so the answer expected there depends on the
        // memory map and not on a missing chip.
        ASSERT_TRUE(m->ch376);
        // Both accesses go through the CPU's handlers, so the memory map has to pass them on: the
        // command to $0341, the reply from $0340.
        m->cpu.write(&m->cpu, 0x0341, 0x01);
        EXPECT_EQ(m->cpu.read(&m->cpu, 0x0340) == 0x43, c.decoded);
        // Each round closes its own machine before the pointer that owns it goes away.
        shutdown_all(m.get());
    }
}

} // namespace
