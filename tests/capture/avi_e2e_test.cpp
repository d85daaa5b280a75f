// --avi FILE on the built program, checked with Debian's ffprobe and ffmpeg: a headless
// recording of Oricium loading to its title, its stream layout, frame count and rate, its
// frames against the headless --screen-png pictures of the same frames, the AY's tone in its
// sound, and a recording cut short by a full disk.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "support/run_program.h"

namespace {

const std::string FFMPEG = "/usr/bin/ffmpeg", FFPROBE = "/usr/bin/ffprobe";

bool have_ffmpeg() { return file_exists(FFMPEG) && file_exists(FFPROBE); }

// "key=value" lines of ffprobe for one stream.
std::string probe(const std::string& dir, const std::string& file, const std::string& stream, const std::string& entries)
{
    const ProgramResult r = run_program({FFPROBE, "-v", "error", "-count_frames", "-select_streams", stream, "-show_entries",
                                         "stream=" + entries, "-of", "default=noprint_wrappers=1", file},
                                        dir);
    return r.exit_code == 0 ? r.out : "ffprobe failed: " + r.err;
}

// A picture as 240 x 224 RGB bytes, decoded by ffmpeg (an AVI frame by number, or a PNG).
std::string rgb_of(const std::string& dir, const std::string& file, int frame = -1)
{
    std::vector<std::string> argv = {FFMPEG, "-v", "error", "-i", file};
    if (frame >= 0) argv.insert(argv.end(), {"-vf", "select=eq(n\\," + std::to_string(frame) + ")", "-vframes", "1"});
    const std::string out = dir + "/pic.rgb";
    argv.insert(argv.end(), {"-f", "rawvideo", "-pix_fmt", "rgb24", "-y", out});
    const ProgramResult r = run_program(argv, dir);
    return r.exit_code == 0 ? read_file(out) : "ffmpeg failed: " + r.err;
}

std::vector<int16_t> sound_of(const std::string& dir, const std::string& file)
{
    const std::string out = dir + "/sound.raw";
    const ProgramResult r = run_program({FFMPEG, "-v", "error", "-i", file, "-map", "0:a", "-f", "s16le", "-y", out}, dir);
    const std::string pcm = r.exit_code == 0 ? read_file(out) : "";
    std::vector<int16_t> s(pcm.size() / 2);
    std::memcpy(s.data(), pcm.data(), s.size() * 2);
    return s;
}

struct RunDir {
    TempDir dir;
    std::string missing;
    bool ok = link_shared_roms(dir.path, {"basic11b"}, &missing);
};

TEST(AviE2e, OriciumsTitleRecordedHeadlessWithSound)
{
    const std::string tape = shared_path("testdata/media/Oricium12.tap");
    if (!file_exists(tape)) GTEST_SKIP() << "missing " << tape;
    if (!have_ffmpeg()) GTEST_SKIP() << "missing " << FFMPEG << " or " << FFPROBE;
    RunDir rd;
    if (!rd.ok) GTEST_SKIP() << "missing " << rd.missing;
    const std::string& d = rd.dir.path;
    const std::vector<std::string> common = {VM_PROGRAM, "--headless", "--turbotape", "on"};
    auto run = [&](std::vector<std::string> extra) {
        std::vector<std::string> argv = common;
        argv.insert(argv.end(), extra.begin(), extra.end());
        argv.push_back(tape);
        return run_program(argv, d, {}, 600);
    };
    // Ten seconds: the game loads (about 300 frames) and shows its title.
    ProgramResult r = run({"--frames", "500", "--avi", "title.avi"});
    ASSERT_EQ(r.exit_code, 0) << r.err;
    EXPECT_EQ(probe(d, "title.avi", "v:0", "codec_name,width,height,r_frame_rate,nb_read_frames"),
              "codec_name=msrle\nwidth=240\nheight=224\nr_frame_rate=50/1\nnb_read_frames=500\n");
    EXPECT_EQ(probe(d, "title.avi", "a:0", "codec_name,sample_rate,channels"),
              "codec_name=pcm_s16le\nsample_rate=44100\nchannels=1\n");
    // Ten seconds of sound to go with the ten seconds of pictures.
    const std::vector<int16_t> sound = sound_of(d, "title.avi");
    EXPECT_NEAR(double(sound.size()), 441000.0, 900.0);
    for (int frame : {1, 250, 500}) {
        SCOPED_TRACE(frame);
        r = run({"--frames", std::to_string(frame), "--screen-png", "f.png"});
        ASSERT_EQ(r.exit_code, 0) << r.err;
        const std::string want = rgb_of(d, "f.png");
        ASSERT_EQ(want.size(), 240u * 224u * 3u) << want.substr(0, 200);
        EXPECT_TRUE(rgb_of(d, "title.avi", frame - 1) == want);
    }
    // The title is on the last frame, not the first.
    EXPECT_FALSE(rgb_of(d, "title.avi", 0) == rgb_of(d, "title.avi", 499));
}

// BASIC plays a tone of 1 MHz / (16 x 200) = 312.5 Hz on channel A; the recording's sound
// crosses its middle that many times a second.
TEST(AviE2e, TheAysToneInTheSound)
{
    if (!have_ffmpeg()) GTEST_SKIP() << "missing " << FFMPEG;
    RunDir rd;
    if (!rd.ok) GTEST_SKIP() << "missing " << rd.missing;
    const ProgramResult r = run_program({VM_PROGRAM, "--headless", "--frames", "300", "--type", "PLAY 1,0,0,0:SOUND 1,200,15\\n",
                                         "--avi", "tone.avi"},
                                        rd.dir.path);
    ASSERT_EQ(r.exit_code, 0) << r.err;
    const std::vector<int16_t> s = sound_of(rd.dir.path, "tone.avi");
    ASSERT_GT(s.size(), 88200u);
    const std::vector<int16_t> last(s.end() - 44100, s.end());
    int lo = 32767, hi = -32768;
    for (int16_t v : last) lo = std::min<int>(lo, v), hi = std::max<int>(hi, v);
    ASSERT_GT(hi - lo, 4000);
    const int mid = (lo + hi) / 2;
    int rises = 0;
    for (size_t i = 1; i < last.size(); ++i) rises += last[i - 1] < mid && last[i] >= mid;
    EXPECT_NEAR(rises, 312.5, 2.0);
}

// The disk fills up (the file size limit of the process stands for it): the run goes on, and
// the file holds whole frames up to where it stopped, readable by ffmpeg.
TEST(AviE2e, ARecordingCutShortByAFullDiskIsStillValid)
{
    if (!have_ffmpeg()) GTEST_SKIP() << "missing " << FFMPEG;
    RunDir rd;
    if (!rd.ok) GTEST_SKIP() << "missing " << rd.missing;
    // 200 blocks of 512 bytes: the boot screen's first frames and a few seconds of sound.
    const std::string cmd = "trap '' XFSZ; ulimit -f 200; exec '" + std::string(VM_PROGRAM) +
                            "' --headless --frames 400 --type 'PRINT 1\\n' --avi full.avi --screen-text -";
    const ProgramResult r = run_program({"/bin/sh", "-c", cmd}, rd.dir.path);
    ASSERT_EQ(r.exit_code, 0) << r.err;
    EXPECT_NE(r.out.find("ORIC EXTENDED BASIC"), std::string::npos);
    const uintmax_t size = std::filesystem::file_size(rd.dir.path + "/full.avi");
    EXPECT_LE(size, 200u * 512u);
    const std::string layout = probe(rd.dir.path, "full.avi", "v:0", "codec_name,nb_read_frames");
    ASSERT_EQ(layout.rfind("codec_name=msrle\nnb_read_frames=", 0), 0u) << layout;
    const int frames = std::stoi(layout.substr(layout.find("frames=") + 7));
    EXPECT_GT(frames, 0);
    EXPECT_LT(frames, 400);
    const ProgramResult decode = run_program({FFMPEG, "-v", "error", "-i", "full.avi", "-f", "null", "-"}, rd.dir.path);
    EXPECT_EQ(decode.exit_code, 0);
    EXPECT_EQ(decode.err, "");
}

TEST(AviE2e, AFileThatCannotBeMadeEndsTheStart)
{
    RunDir rd;
    if (!rd.ok) GTEST_SKIP() << "missing " << rd.missing;
    const ProgramResult r = run_program({VM_PROGRAM, "--headless", "--frames", "10", "--avi", "no/such/dir/x.avi"}, rd.dir.path);
    EXPECT_EQ(r.exit_code, 1);
    EXPECT_NE(r.err.find("Unable to create the AVI file 'no/such/dir/x.avi'"), std::string::npos) << r.err;
    const ProgramResult none = run_program({VM_PROGRAM, "--headless", "--avi"}, rd.dir.path);
    EXPECT_EQ(none.exit_code, 1);
    EXPECT_NE(none.err.find("--avi needs a file name"), std::string::npos) << none.err;
}

} // namespace
