// The drive slots as the user meets them, through the recording test host: the question
// before a modified disk goes out and the save requester after a yes, F7 and Shift+F7, and the
// autosave's wait of 20 frames after the last byte written.
#include <gtest/gtest.h>

#include <SDL2/SDL_keycode.h>

#include <cstdio>
#include <string>

#include "core/emulator.h"
#include "core/hotkeys.h"
#include "disk/disk_drive.h"
#include "disk/interfaces.h"
#include "support/disk_writers.h"
#include "support/monitor_machine.h"
#include "support/run_program.h"
#include "support/test_host.h"

namespace {

// A hotkey acts when it is released.
void press(Machine* m, SDL_Keycode key, int shift)
{
    // Both events carry the same shift state, so the release that acts sees what the press saw.
    emu_key(m, key, 1, shift);
    emu_key(m, key, 0, shift);
}

// Compared as a whole string, so the line break and the wording count. The drive number is part of
// the text, which makes it fit drive 0 alone.
constexpr const char* QUESTION = "The disk in drive 0 is modified.\nWould you like to save the changes?";

// Returns void because gtest's ASSERT macros leave the function with a plain return. A failed
// ASSERT ends this helper, not the test that called it.
void write_bytes(const std::string& path, const Bytes& b)
{
    FILE* f = std::fopen(path.c_str(), "wb");
    ASSERT_NE(f, nullptr) << path;
    ASSERT_EQ(std::fwrite(b.data(), 1, b.size(), f), b.size());
    std::fclose(f);
}

// An Atmos with a Microdisc, the recording host and GAME.DSK (a small formatted disk) in drive
// 0, which `touch` modifies as the controller would.
struct DriveRig {
    // Declared before the other members because game is built from dir.path and members are
    // initialised in declaration order.
    TempDir dir;
    MonitorMachinePtr m = make_monitor_machine(MACH_ATMOS, DRV_MICRODISC);
    TestHost host;
    std::string game = dir.path + "/GAME.DSK";
    std::string original;

    DriveRig()
    {
        // The host goes in before the disk does, so whatever the insert prints is at hand for the
        // failure text in the last line.
        host.install(m.get());
        m->fdc_fitted = 1;
        // This folder is where the save requester is expected to open; the eject test compares
        // request_dirs with it.
        std::snprintf(m->opt.diskpath, sizeof m->opt.diskpath, "%s", dir.path.c_str());
        disk_interface_install(m.get());
        disk_interface_reset(m.get(), DISK_POWER_ON);
        write_bytes(game, test_mfm_disk(1, 2, 9, 1));
        // Read back before the insert, so a later comparison shows whether anything has rewritten
        // the file.
        original = read_file(game);
        // An EXPECT, because gtest's fatal assertions cannot be used in a constructor.
        EXPECT_TRUE(disk_insert(m.get(), game.c_str(), 0)) << host.printed();
    }
    // Null once the drive is empty. The machine owns the image, so the pointer is good only until
    // the disk leaves the drive.
    DiskImage* disk() { return m->fdc.disks[0].get(); }
    // A byte of the first sector's data changed and the track marked written.
    void touch(uint8_t v = 0xA5)
    {
        DiskImage* d = disk();
        // The sector list must describe track 0 side 0 before sectors[0] is used.
        track_cache_load(d, 0, 0);
        // dam is the offset of the data mark in the whole image, so the byte after it is the first
        // of the sector's data. The bytes around it, the field's CRC included, are left as they
        // are.
        d->data[d->sectors[0].dam + 1] = v;
        disk_mark_written(d, 0, 0);
    }
    // What GAME.DSK's first sector holds on the disk's file (-1 when unreadable).
    static int first_byte(const std::string& path)
    {
        const std::string s = read_file(path);
        const Bytes b(s.begin(), s.end());
        // The header takes 256 bytes and the first track follows it, so a shorter file has no
        // track to look at.
        if (b.size() < 256) return -1;
        const std::vector<RawSector> sectors = test_mfm_sectors(b, 0, 0);
        // A data byte lies in 0 to 255, so -1 cannot be mistaken for one.
        return sectors.empty() || sectors[0].data.empty() ? -1 : sectors[0].data[0];
    }
};

// Answering no, or yes and then cancelling the requester, both let the disk go with its changes
// lost. A save that was asked for and failed is the one case that keeps the disk in.
TEST(DiskDrive, EjectOfAModifiedDiskAsksThenSavesWhereTheUserChooses)
{
    const struct {
        const char* name;
        int yes;
        const char* chosen;   // relative to the rig's folder; "" cancels the requester
        int ejected;
        bool saved;
    } cases[] = {
        {"no", 0, "", 1, false},
        {"yes_cancelled", 1, "", 1, false},
        {"yes_chosen", 1, "COPY.DSK", 1, true},
        {"yes_unwritable", 1, "no/such/dir/COPY.DSK", 0, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        DriveRig r;
        r.touch();
        r.host.yes = c.yes;
        // An empty answer stays empty and does not become the folder's own path, since empty is
        // what stands for a cancelled requester.
        r.host.chosen = c.chosen[0] ? r.dir.path + "/" + c.chosen : "";
        EXPECT_EQ(disk_eject(r.m.get(), 0), c.ejected);
        // Fatal, because boxes[0] is read next. At least one box is asked for, which leaves room
        // for more after the question.
        ASSERT_EQ(r.host.boxes.size() >= 1, true);
        EXPECT_EQ(r.host.boxes[0], QUESTION);
        if (c.yes) {
            ASSERT_EQ(r.host.requests.size(), 1u);
            // The drive number is or'ed into the request code; for drive 0 that leaves the code
            // unchanged.
            EXPECT_EQ(r.host.requests[0], HOST_REQUEST_DISK_SAVE | 0);
            EXPECT_EQ(r.host.request_dirs[0], r.dir.path);
        } else {
            EXPECT_TRUE(r.host.requests.empty()) << "no save asked for: no requester";
        }
        EXPECT_EQ(read_file(r.game), r.original) << "the disk's own file is never written here";
        EXPECT_EQ(file_exists(r.dir.path + "/COPY.DSK"), c.saved);
        if (c.saved) {
            // 0xA5 is the default value of touch(), so the copy holds the change and not the disk
            // as it was loaded.
            EXPECT_EQ(DriveRig::first_byte(r.dir.path + "/COPY.DSK"), 0xA5);
        }
        EXPECT_EQ(r.disk() == nullptr, c.ejected == 1);
        if (!c.ejected) {
            EXPECT_TRUE(disk_modified(r.m.get(), 0)) << "a failed save keeps the changes in the drive";
            EXPECT_NE(r.host.status().find("Save failed"), std::string::npos) << r.host.status();
        }
    }
}

// The rig is used without touch(), so eject has no changes to ask about and empties the drive at
// once.
TEST(DiskDrive, UnmodifiedDiskGoesOutWithoutAQuestion)
{
    DriveRig r;
    EXPECT_EQ(disk_eject(r.m.get(), 0), 1);
    EXPECT_TRUE(r.host.boxes.empty());
    EXPECT_TRUE(r.host.requests.empty());
    EXPECT_EQ(r.disk(), nullptr);
}

TEST(DiskDrive, F7SavesModifiedDisksToTheirFilesAndShiftF7WhereChosen)
{
    {
        // The baseline: with no changes, F7 leaves the file byte for byte as it was.
        SCOPED_TRACE("F7, nothing modified");
        DriveRig r;
        press(r.m.get(), SDLK_F7, 0);
        EXPECT_EQ(read_file(r.game), r.original);
        EXPECT_TRUE(r.host.requests.empty());
    }
    {
        SCOPED_TRACE("F7");
        DriveRig r;
        r.touch();
        press(r.m.get(), SDLK_F7, 0);
        EXPECT_EQ(DriveRig::first_byte(r.game), 0xA5);
        EXPECT_FALSE(disk_modified(r.m.get(), 0));
        EXPECT_TRUE(r.host.requests.empty()) << "plain F7 asks for no name";
        EXPECT_NE(r.host.status().find("Saved 0 GAME.DSK"), std::string::npos) << r.host.status();
        EXPECT_NE(r.disk(), nullptr) << "the disk stays in";
    }
    {
        SCOPED_TRACE("Shift+F7");
        DriveRig r;
        // A value other than the default of touch(), to tell this write from the one in the F7
        // case.
        r.touch(0x3C);
        r.host.chosen = r.dir.path + "/OTHER.DSK";
        press(r.m.get(), SDLK_F7, 1);
        ASSERT_EQ(r.host.requests.size(), 1u);
        EXPECT_EQ(r.host.requests[0], HOST_REQUEST_DISK_SAVE | 0);
        EXPECT_EQ(DriveRig::first_byte(r.dir.path + "/OTHER.DSK"), 0x3C);
        EXPECT_EQ(read_file(r.game), r.original);
        // Saving under another name also clears the modified state, although GAME.DSK itself still
        // has the old bytes.
        EXPECT_FALSE(disk_modified(r.m.get(), 0));
    }
}

TEST(DiskDrive, AutosaveWaitsTwentyFramesAfterTheLastByteWritten)
{
    DriveRig r;
    r.m->opt.diskautosave = 1;
    r.touch(0x11);
    // Starting at 1 gives one tick fewer than the limit: 19 calls for a wait of 20.
    for (unsigned f = 1; f < DISK_AUTOSAVE_FRAMES; ++f) disk_autosave_tick(r.m.get());
    EXPECT_EQ(read_file(r.game), r.original) << "19 frames: not yet";
    r.touch(0x22);   // a new byte starts the count again
    for (unsigned f = 1; f < DISK_AUTOSAVE_FRAMES; ++f) disk_autosave_tick(r.m.get());
    // 38 ticks have gone by since the first write, so the file can be unchanged only if the second
    // write restarted the count.
    EXPECT_EQ(read_file(r.game), r.original);
    disk_autosave_tick(r.m.get());
    EXPECT_EQ(DriveRig::first_byte(r.game), 0x22) << "the 20th frame after the last write saves";
    EXPECT_FALSE(disk_modified(r.m.get(), 0));
    EXPECT_TRUE(r.host.boxes.empty()) << "the autosave asks nothing";

    r.m->opt.diskautosave = 0;
    r.touch(0x33);
    // 40 ticks, twice the wait, with a modified disk in the drive.
    for (unsigned f = 0; f < 2 * DISK_AUTOSAVE_FRAMES; ++f) disk_autosave_tick(r.m.get());
    EXPECT_EQ(DriveRig::first_byte(r.game), 0x22) << "with the setting off nothing is saved";
}

} // namespace

namespace {

// A geometry word no writer uses is named when the disk goes in; the disk still goes in.
TEST(DiskDrive, AGeometryWordOutOfItsRangeIsNamed)
{
    // One rig serves all the cases: the test disks go into drive 1 and GAME.DSK stays in drive 0.
    DriveRig r;
    struct Case { uint32_t geometry; const char* says; };
    const Case cases[] = {
        {1, nullptr},
        {2, nullptr},
        {0xFFFFFFFFu, "the header's geometry word is 4294967295 ($FFFFFFFF), where 1 or 2 is expected"},
        {0x7FFFFFFFu, "the header's geometry word is 2147483647 ($7FFFFFFF), where 1 or 2 is expected"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.geometry);
        Bytes b = test_mfm_disk(1, 2, 9, 1);
        // The word lies at offset 16 of the header, low byte first: 0x7FFFFFFF is stored as FF FF
        // FF 7F.
        for (int i = 0; i < 4; ++i) b[16 + i] = static_cast<uint8_t>(c.geometry >> (8 * i));
        const std::string path = r.dir.path + "/G.DSK";
        write_bytes(path, b);
        // The host keeps its messages from one insert to the next, so they are dropped before the
        // one under test.
        r.host.messages.clear();
        EXPECT_EQ(disk_insert(r.m.get(), path.c_str(), 1), 1);
        if (!c.says) {
            EXPECT_EQ(r.host.messages, std::vector<std::string>{});
        } else {
            ASSERT_EQ(r.host.messages.size(), 1u);
            EXPECT_NE(r.host.messages[0].find("'" + path + "': " + c.says), std::string::npos) << r.host.messages[0];
        }
        // The odd word is kept as read; the message does not come with a correction to 1 or 2.
        EXPECT_EQ(r.m->fdc.disks[1]->geometry, c.geometry);
    }
}

} // namespace
