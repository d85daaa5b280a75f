// The file helper every loader and saver goes through: which files are read, how a save
// replaces its target, and that a save cut short, even by SIGKILL, leaves the old file whole.
#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <cstdio>
#include <fcntl.h>
#include <filesystem>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

#include "core/host_files.h"
#include "support/run_program.h"
#include "support/unprivileged.h"

namespace {

using Bytes = std::vector<uint8_t>;

Bytes bytes_of(const std::string& s) { return Bytes(s.begin(), s.end()); }

// Files are made with plain stdio, so a test's starting state does not depend on the helper being
// tested. A failed ASSERT here returns from this function only; the calling test carries on.
void put_file(const std::string& path, const std::string& text)
{
    FILE* f = std::fopen(path.c_str(), "wb");
    ASSERT_NE(f, nullptr) << path;
    std::fwrite(text.data(), 1, text.size(), f);
    std::fclose(f);
}

// Every entry of the directory but the ones named.
std::vector<std::string> others_in(const std::string& dir, const std::vector<std::string>& known)
{
    // The iterator leaves out "." and "..", and its order is unspecified, so callers compare the
    // result with an empty list or expect exactly one entry.
    std::vector<std::string> out;
    for (const auto& e : std::filesystem::directory_iterator(dir)) {
        const std::string name = e.path().filename().string();
        bool listed = false;
        for (const std::string& k : known) listed = listed || k == name;
        if (!listed) out.push_back(name);
    }
    return out;
}

class HostFiles : public testing::Test {
protected:
    TempDir dir;
    std::string path(const std::string& name) const { return dir.path + "/" + name; }
};

TEST_F(HostFiles, ReadsRegularFilesOnlyAndWithinTheLimit)
{
    put_file(path("plain"), "hello");
    put_file(path("empty"), "");
    put_file(path("big"), std::string(101, 'x'));
    ASSERT_EQ(mkfifo(path("pipe").c_str(), 0600), 0);   // no writer: a blocking open would hang
    struct Case { std::string path; int ok; Bytes bytes; std::string error; int fault; };
    // The loop reads with a limit of 100 bytes, so the 101-byte file is just one too long. Each
    // message quotes the name as the caller gave it, even when it is empty.
    const Case cases[] = {
        {path("plain"), 1, bytes_of("hello"), "", FILE_FAULT_NONE},
        {path("empty"), 1, {}, "", FILE_FAULT_NONE},
        {path("big"), 0, {}, "'" + path("big") + "': file too large", FILE_FAULT_SIZE},
        {path("missing"), 0, {}, "'" + path("missing") + "': No such file or directory", FILE_FAULT_OPEN},
        {dir.path, 0, {}, "'" + dir.path + "': is a directory", FILE_FAULT_KIND},
        {path("pipe"), 0, {}, "'" + path("pipe") + "': is not a regular file", FILE_FAULT_KIND},
        {"/dev/zero", 0, {}, "'/dev/zero': is not a regular file", FILE_FAULT_KIND},
        {"", 0, {}, "'': no file name", FILE_FAULT_OPEN},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        // Stale contents and a fault of -1 show that the call sets both itself: a refused read
        // must empty the vector, and a successful one must store FILE_FAULT_NONE.
        Bytes out = bytes_of("stale");
        std::string error;
        int fault = -1;
        EXPECT_EQ(file_read(c.path.c_str(), 100, &out, &error, &fault), c.ok);
        EXPECT_EQ(out, c.bytes);
        EXPECT_EQ(error, c.error);
        EXPECT_EQ(fault, c.fault);
    }
    Bytes out;
    EXPECT_EQ(file_read(path("big").c_str(), 101, &out, nullptr), 1) << "the limit itself is allowed";
    EXPECT_EQ(out.size(), 101u);
    EXPECT_EQ(file_read(nullptr, 100, &out, nullptr), 0);
}

TEST_F(HostFiles, ReadsTheHeadOfAFileWithItsSize)
{
    // The single 'b' at the end makes 5001 bytes. A head of 16 holds only 'a's while the size
    // still reports the whole file; asking for 10000 yields the 5001 there are and is no error.
    put_file(path("long"), std::string(5000, 'a') + "b");
    Bytes out;
    uint64_t size = 0;
    ASSERT_EQ(file_read_head(path("long").c_str(), 16, &out, &size, nullptr), 1);
    EXPECT_EQ(out, Bytes(16, 'a'));
    EXPECT_EQ(size, 5001u);
    ASSERT_EQ(file_read_head(path("long").c_str(), 10000, &out, &size, nullptr), 1);
    EXPECT_EQ(out.size(), 5001u);
    std::string error;
    EXPECT_EQ(file_read_head("/dev/zero", 16, &out, &size, &error), 0);
    EXPECT_EQ(error, "'/dev/zero': is not a regular file");
    EXPECT_EQ(file_is_regular(path("long").c_str()), 1);
    // A directory tells the two questions apart: it exists, but it is not a regular file.
    EXPECT_EQ(file_is_regular(dir.path.c_str()), 0);
    EXPECT_EQ(file_exists(dir.path.c_str()), 1);
    EXPECT_EQ(file_exists(path("none").c_str()), 0);
}

TEST_F(HostFiles, CommitReplacesAndDiscardKeepsTheOldFile)
{
    const std::string target = path("save.tap");
    put_file(target, "old contents");

    SaveFile s;
    ASSERT_EQ(save_begin(&s, target.c_str(), nullptr), 1);
    save_put(&s, "new", 3);
    EXPECT_EQ(read_file(target), "old contents") << "nothing reaches the target before the commit";
    // After the discard the same SaveFile is begun again further down, so a discarded one must be
    // reusable.
    save_discard(&s);
    EXPECT_EQ(read_file(target), "old contents");
    EXPECT_EQ(others_in(dir.path, {"save.tap"}), std::vector<std::string>{}) << "no temporary file left";

    ASSERT_EQ(file_write(target.c_str(), "new", 3, nullptr), 1);
    EXPECT_EQ(read_file(target), "new");
    EXPECT_EQ(others_in(dir.path, {"save.tap"}), std::vector<std::string>{});

    // A length field filled in afterwards, as the tape recording does.
    ASSERT_EQ(save_begin(&s, target.c_str(), nullptr), 1);
    // The length is passed explicitly because the data contains a NUL. Offsets 4 and 5 hold the
    // two dots; seeking to 4 and writing "ab" overwrites them, and seeking back to 10 lets "!"
    // become the eleventh byte.
    save_put(&s, "ORT\0..tail", 10);
    const long end = save_tell(&s);
    EXPECT_EQ(end, 10);
    ASSERT_EQ(save_seek(&s, 4), 1);
    save_put(&s, "ab", 2);
    ASSERT_EQ(save_seek(&s, end), 1);
    save_put(&s, "!", 1);
    ASSERT_EQ(save_commit(&s, nullptr), 1);
    EXPECT_EQ(read_file(target), std::string("ORT\0abtail!", 11));
}

TEST_F(HostFiles, ALinkIsFollowedAndKept)
{
    const std::string real = path("real.tap");
    const std::string link = path("link.tap");
    put_file(real, "old");
    ASSERT_EQ(symlink(real.c_str(), link.c_str()), 0);
    // Renaming a new file over the link's own name would turn the link into a regular file and
    // leave real.tap old. The save has to land on the file the link points to.
    ASSERT_EQ(file_write(link.c_str(), "new", 3, nullptr), 1);
    EXPECT_TRUE(std::filesystem::is_symlink(link));
    EXPECT_EQ(read_file(real), "new");
    EXPECT_EQ(others_in(dir.path, {"real.tap", "link.tap"}), std::vector<std::string>{});
}

TEST_F(HostFiles, SavesThatCannotBeMadeSayWhy)
{
    struct Case { std::string path; std::string error; };
    const Case cases[] = {
        {"/dev/full", "'/dev/full': is not a regular file"},
        {dir.path, "'" + dir.path + "': is a directory"},
        {path("missing/x.tap"), "'" + path("missing/x.tap") + "': No such file or directory"},
    };
    for (const Case& c : cases) {
        std::string error;
        EXPECT_EQ(file_write(c.path.c_str(), "x", 1, &error), 0) << c.path;
        EXPECT_EQ(error, c.error);
    }

    // A directory that may not be written to: the error names the file.
    const std::string ro = path("ro");
    ASSERT_EQ(mkdir(ro.c_str(), 0755), 0);
    // The unprivileged user must be able to pass through the outer directory, so that the refusal
    // comes from the mode of "ro" and not from the way to it.
    ASSERT_EQ(chmod(dir.path.c_str(), 0755), 0);
    ASSERT_EQ(chmod(ro.c_str(), 0555), 0);
    const std::string target = ro + "/x.tap";
    // Everything is folded into one bool because an EXPECT that failed in the forked child would
    // be lost to this process. 1 means refused with the right message, 0 anything else, -1 that
    // the privileges could not be dropped.
    const int refused = unprivileged([&] {
        std::string error;
        return file_write(target.c_str(), "x", 1, &error) == 0 && error == "'" + target + "': Permission denied";
    });
    EXPECT_EQ(refused, 1);
    EXPECT_FALSE(file_exists(target.c_str()));
    chmod(ro.c_str(), 0755);
}

// The program killed in the middle of a save: the old file is as it was, byte for byte.
TEST_F(HostFiles, ASaveKilledHalfwayLeavesTheOldFileWhole)
{
    const std::string target = path("game.tap");
    std::string old;
    for (int i = 0; i < 4096; ++i) old += static_cast<char>(i * 7);
    put_file(target, old);
    const std::string fresh(8192, 'N');

    int fds[2];
    ASSERT_EQ(pipe(fds), 0);
    const pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        ::close(fds[0]);
        SaveFile s;
        if (!save_begin(&s, target.c_str(), nullptr)) _exit(1);
        save_put(&s, fresh.data(), fresh.size() / 2);
        std::fflush(s.f);   // the half is in the temporary file, not only in a buffer
        if (write(fds[1], "h", 1) != 1) _exit(1);
        for (;;) pause();
    }
    ::close(fds[1]);
    char c = 0;
    ASSERT_EQ(read(fds[0], &c, 1), 1) << "the child began its save";
    ::close(fds[0]);
    ASSERT_EQ(kill(pid, SIGKILL), 0);
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL);

    EXPECT_EQ(read_file(target), old) << "the old file is intact";
    // The half-written save is only in its temporary file beside the target.
    const std::vector<std::string> left = others_in(dir.path, {"game.tap"});
    ASSERT_EQ(left.size(), 1u);
    EXPECT_EQ(left[0].rfind("game.tap.velmarune-" + std::to_string(pid) + ".", 0), 0u) << left[0];
    EXPECT_EQ(read_file(path(left[0])), fresh.substr(0, fresh.size() / 2));

    // The next save of that target clears what the killed one left.
    ASSERT_EQ(file_write(target.c_str(), "next", 4, nullptr), 1);
    EXPECT_EQ(read_file(target), "next");
    EXPECT_EQ(others_in(dir.path, {"game.tap"}), std::vector<std::string>{});
}

// Another program's save of the same file, still running, keeps its temporary file; so do
// files that only look alike.
TEST_F(HostFiles, OnlyTemporariesOfEndedProgramsAreRemoved)
{
    const std::string target = path("disk.dsk");
    put_file(target, "old");
    const std::string alive = "disk.dsk.velmarune-" + std::to_string(getppid()) + ".abcdef";
    const std::string other = "disk.dsk.velmarune-notanumber";
    const std::string neighbour = "other.dsk.velmarune-999999999.abcdef";
    for (const std::string& n : {alive, other, neighbour}) put_file(path(n), "x");
    ASSERT_EQ(file_write(target.c_str(), "new", 3, nullptr), 1);
    std::vector<std::string> left = others_in(dir.path, {"disk.dsk"});
    std::sort(left.begin(), left.end());
    std::vector<std::string> expected{alive, other, neighbour};
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(left, expected);
}

// A file marked read-only is not replaced, even by a user who could replace it.
TEST_F(HostFiles, AReadOnlyTargetIsRefusedAndLeftAsItWas)
{
    const std::string target = path("locked.dsk");
    put_file(target, "kept");
    ASSERT_EQ(chmod(target.c_str(), 0444), 0);
    std::string error;
    EXPECT_EQ(file_write(target.c_str(), "new", 3, &error), 0);
    EXPECT_EQ(error, "'" + target + "': is read-only");
    SaveFile s;
    EXPECT_EQ(save_begin(&s, target.c_str(), &error), 0);
    EXPECT_EQ(read_file(target), "kept");
    struct stat st;
    ASSERT_EQ(stat(target.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0444u);
    EXPECT_EQ(others_in(dir.path, {"locked.dsk"}), std::vector<std::string>{});
}

// A path far longer than 1023 characters is used whole: the file it names is written, not the
// one a cut prefix would name. One longer than the system takes is refused with its reason.
TEST_F(HostFiles, LongPathsAreKeptWhole)
{
    std::string deep = dir.path;
    while (deep.size() < 1100) {
        deep += "/" + std::string(60, 'd');
        ASSERT_EQ(mkdir(deep.c_str(), 0755), 0);
    }
    const std::string target = deep + "/save.tap";
    ASSERT_GT(target.size(), 1100u);
    ASSERT_EQ(file_write(target.c_str(), "whole", 5, nullptr), 1);
    EXPECT_EQ(read_file(target), "whole");
    Bytes back;
    std::string error;
    ASSERT_EQ(file_read(target.c_str(), 100, &back, &error), 1) << error;
    EXPECT_EQ(back, bytes_of("whole"));

    const std::string too_long = dir.path + "/" + std::string(5000, 'x');
    EXPECT_EQ(file_read(too_long.c_str(), 100, &back, &error), 0);
    EXPECT_EQ(error, "'" + too_long + "': File name too long");
    EXPECT_EQ(file_write(too_long.c_str(), "x", 1, &error), 0);
    EXPECT_EQ(error, "'" + too_long + "': File name too long");
}

// Outputs such as a screen dump go straight to a device or a pipe; a regular file is still
// replaced through a temporary file.
TEST_F(HostFiles, OutputsToDevicesAndPipesAreWrittenStraight)
{
    std::string error;
    EXPECT_EQ(file_write_output("/dev/null", "text", 4, &error), 1) << error;
    EXPECT_EQ(file_write("/dev/null", "text", 4, &error), 0) << "a save never goes to a device";

    const std::string fifo = path("pipe");
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    EXPECT_EQ(file_write_output(fifo.c_str(), "x", 1, &error), 0) << "nobody reads it: refused at once";
    EXPECT_EQ(error, "'" + fifo + "': No such device or address");
    const int reader = ::open(fifo.c_str(), O_RDONLY | O_NONBLOCK);
    ASSERT_GE(reader, 0);
    EXPECT_EQ(file_write_output(fifo.c_str(), "screen", 6, &error), 1) << error;
    char got[8] = {0};
    EXPECT_EQ(::read(reader, got, sizeof got), 6);
    EXPECT_EQ(std::string(got), "screen");
    ::close(reader);

    const std::string plain = path("screen.txt");
    EXPECT_EQ(file_write_output(plain.c_str(), "rows", 4, &error), 1);
    EXPECT_EQ(read_file(plain), "rows");
}

} // namespace
