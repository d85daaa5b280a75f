// Oric software on the Twilighte board's CH376: a 6502 program, assembled with xa65 and run
// from the board's bank 7, drives the chip's command set the way Oric programs do (poll the
// command port, send the command, read the status) to list a directory with a wildcard,
// create, write, read back and erase files, make a directory and read the capacity.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

#include "core/emulator.h"
#include "core/machine.h"
#include "core/machine_setup.h"
#include "core/startup.h"
#include "expansions/ch376.h"
#include "support/oric_program.h"
#include "support/run_program.h"
#include "support/test_host.h"
#include "video/ula.h"

namespace {

namespace fs = std::filesystem;

// Results in page zero from $10 on; listing entries at $0500, 32 bytes each; bytes read
// back at $0600; the capacity at $0610.
const char* const PROGRAM = R"(
CMD = $0341
DAT = $0340
PTR = $00
DST = $02
  *=$c000
start:
  sei
  ldx #$ff
  txs
  lda #$15          ; set mode, SD card
  sta CMD
  lda #3
  sta DAT
  lda DAT
  sta $10
  lda #$31          ; mount
  sta CMD
  jsr status
  sta $11
  lda #<n_all       ; list "*"
  ldx #>n_all
  jsr setname
  lda #$32
  sta CMD
  jsr status
  sta $12
  lda #$00
  sta DST
  lda #$05
  sta DST+1
  lda #0
  sta $13
  lda $12
listloop:
  cmp #$1d
  bne listdone
  lda #$27
  sta CMD
  lda DAT
  ldy #0
copy:
  lda DAT
  sta (DST),y
  iny
  cpy #32
  bne copy
  clc
  lda DST
  adc #32
  sta DST
  inc $13
  lda #$33
  sta CMD
  jsr status
  jmp listloop
listdone:
  sta $14
  lda #<n_new       ; create NEW.TXT
  ldx #>n_new
  jsr setname
  lda #$34
  sta CMD
  jsr status
  sta $15
  lda #$3c          ; write 5 bytes
  sta CMD
  lda #5
  sta DAT
  lda #0
  sta DAT
  jsr status
  sta $16
  lda #$2d
  sta CMD
  lda DAT
  sta $17
  ldy #0
wr:
  lda hello,y
  sta DAT
  iny
  cpy #5
  bne wr
  jsr status
  sta $18
  lda #$3d
  sta CMD
  jsr status
  sta $19
  lda #$36          ; close
  sta CMD
  lda #0
  sta DAT
  jsr status
  sta $1a
  lda #<n_new       ; open it again and read it back
  ldx #>n_new
  jsr setname
  lda #$32
  sta CMD
  jsr status
  sta $1b
  lda #$3a
  sta CMD
  lda #5
  sta DAT
  lda #0
  sta DAT
  jsr status
  sta $1c
  lda #$27
  sta CMD
  lda DAT
  sta $1d
  ldy #0
rd:
  lda DAT
  sta $0600,y
  iny
  cpy #5
  bne rd
  lda #<n_old       ; erase OLD.TXT
  ldx #>n_old
  jsr setname
  lda #$35
  sta CMD
  jsr status
  sta $1e
  lda #<n_dir       ; make a directory and create a file in it
  ldx #>n_dir
  jsr setname
  lda #$40
  sta CMD
  jsr status
  sta $1f
  lda #<n_in
  ldx #>n_in
  jsr setname
  lda #$34
  sta CMD
  jsr status
  sta $20
  lda #$3e          ; capacity
  sta CMD
  jsr status
  sta $21
  lda #$27
  sta CMD
  lda DAT
  sta $22
  ldy #0
cap:
  lda DAT
  sta $0610,y
  iny
  cpy #4
  bne cap
  lda #1
  sta $ff
finished:
  jmp finished

; The command port reads with bit 7 clear once the chip has raised its interrupt.
status:
  lda CMD
  bmi status
  lda #$22
  sta CMD
  lda DAT
  rts

; Sends the zero-terminated name at A (low), X (high) with command $2F.
setname:
  sta PTR
  stx PTR+1
  lda #$2f
  sta CMD
  ldy #0
sn:
  lda (PTR),y
  sta DAT
  beq sndone
  iny
  bne sn
sndone:
  rts

n_all: .asc "*", 0
n_new: .asc "NEW.TXT", 0
n_old: .asc "/OLD.TXT", 0
n_dir: .asc "NEWDIR", 0
n_in:  .asc "IN.TXT", 0
hello: .asc "HELLO"
irq: rti
  .dsb $fffa-*, $ea
  .word irq, start, irq
)";

TEST(StorageProgram, OricSoftwareDrivesTheCh376OnTheTwilighteBoard)
{
    if (!have_xa()) GTEST_SKIP() << "xa65 is missing: " << XA_PATH;
    TempDir tmp;
    const fs::path dir(tmp.path), plugins = dir / "plugins" / "twilighte_board", sd = dir / "sdcard";
    fs::create_directories(plugins);
    fs::create_directories(sd);
    std::ofstream(dir / "prog.s") << PROGRAM;
    const ProgramResult r = run_program({XA_PATH, "-o", (plugins / "bank7.rom").string(), (dir / "prog.s").string()}, tmp.path);
    ASSERT_EQ(r.exit_code, 0) << r.out << r.err;
    std::ofstream(plugins / "twilighte.cfg") << "twilighte_firmware=1\ntwilbankrom07='bank7'\n";
    std::ofstream(sd / "alpha.txt") << "0123456789";
    std::ofstream(sd / "old.txt") << "old";
    fs::create_directory(sd / "docs");

    std::unique_ptr<Machine> m(new Machine{});
    TestHost host;
    const fs::path old_cwd = fs::current_path();
    fs::current_path(dir);
    startup_defaults(m.get());
    host.install(m.get());
    // The system ROM is never seen: bank 7 lies over it.
    std::snprintf(m->opt.atmosrom, sizeof m->opt.atmosrom, "%s", (plugins / "bank7").c_str());
    m->twilighte_enabled = 1;
    const bool built = ula_init(m.get()) && machine_init(m.get(), MACH_ATMOS, 1);
    fs::current_path(old_cwd);
    ASSERT_TRUE(built);
    ASSERT_TRUE(m->twilighte && m->ch376);
    m->ch376->sd_path = sd.string();

    bool done = false;
    for (int f = 0; f < 50 && !done; ++f) {
        ASSERT_EQ(run_frames(m.get(), 1), 1);
        done = m->mem[0xFF] == 1;
    }
    ASSERT_TRUE(done);
    const uint8_t* z = m->mem;
    EXPECT_EQ(z[0x10], 0x51);   // mode accepted
    EXPECT_EQ(z[0x11], 0x14);   // mounted
    EXPECT_EQ(z[0x12], 0x1D);   // a first entry
    EXPECT_EQ(z[0x13], 3);      // ALPHA.TXT, DOCS, OLD.TXT
    EXPECT_EQ(z[0x14], 0x41);   // the listing's end
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(z + 0x500), 11), "ALPHA   TXT");
    EXPECT_EQ(z[0x500 + 28], 10);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(z + 0x520), 11), "DOCS       ");
    EXPECT_EQ(z[0x520 + 11], 0x10);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(z + 0x540), 11), "OLD     TXT");
    EXPECT_EQ(z[0x15], 0x14);   // created
    EXPECT_EQ(z[0x16], 0x14);   // write request
    EXPECT_EQ(z[0x17], 5);      // bytes wanted
    EXPECT_EQ(z[0x18], 0x51);   // buffer full
    EXPECT_EQ(z[0x19], 0x14);   // written
    EXPECT_EQ(z[0x1A], 0x14);   // closed
    EXPECT_EQ(z[0x1B], 0x14);   // opened again
    EXPECT_EQ(z[0x1C], 0x1D);   // data to read
    EXPECT_EQ(z[0x1D], 5);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(z + 0x600), 5), "HELLO");
    EXPECT_EQ(z[0x1E], 0x14);   // erased
    EXPECT_EQ(z[0x1F], 0x14);   // directory made
    EXPECT_EQ(z[0x20], 0x14);   // a file inside it
    EXPECT_EQ(z[0x21], 0x14);   // capacity
    EXPECT_EQ(z[0x22], 4);
    const uint32_t sectors = uint32_t(z[0x610]) | uint32_t(z[0x611]) << 8 | uint32_t(z[0x612]) << 16 |
                             uint32_t(z[0x613]) << 24;
    EXPECT_EQ(sectors, uint32_t(std::min<uintmax_t>(fs::space(sd).capacity / 512, 0xFFFFFFFFu)));

    EXPECT_EQ(read_file((sd / "NEW.TXT").string()), "HELLO");
    EXPECT_FALSE(fs::exists(sd / "old.txt"));
    EXPECT_TRUE(fs::is_directory(sd / "NEWDIR"));
    EXPECT_TRUE(fs::exists(sd / "NEWDIR" / "IN.TXT"));
    machine_shutdown(m.get());
    ula_free(m.get());
}

} // namespace
