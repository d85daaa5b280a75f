// The host serial port back-end on a pseudo-terminal pair: the card's side opens the slave by
// its /dev/pts path through the host's termios code, the test plays the far end on the master.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <pty.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "core/emulator.h"
#include "core/machine_setup.h"
#include "host/serial_posix.h"
#include "serial/serial_card.h"
#include "serial/serial_com.h"
#include "support/oric_program.h"

namespace {

// Checks the host serial back-end from three sides: the parsing of its description, the open port
// used directly through the back-end's calls, and the whole card inside a running machine. Text
// goes through com_parse into settings, com_install opens the device and fills in the back-end,
// and com_service brings in the bytes that be_read then hands out. The tests that need a device
// take a Pty, which owns both descriptors and keeps the slave open, so the terminal's settings can
// be read back. Where the machine is used, the port and its options must be set before
// serial_card_init.
struct Pty {
    int master = -1, slave = -1;
    std::string path;
    Pty()
    {
        char name[128] = "";
        // On failure the path stays empty, which the tests check before they go on.
        if (openpty(&master, &slave, name, nullptr, nullptr) == 0) path = name;
        // Without O_NONBLOCK a read on the master would hang when nothing has arrived, and the
        // polling loops below could never give up.
        if (master >= 0) fcntl(master, F_SETFL, fcntl(master, F_GETFL) | O_NONBLOCK);
    }
    ~Pty()
    {
        if (master >= 0) close(master);
        if (slave >= 0) close(slave);
    }
};

TEST(SerialCom, ParsesTheDescription)
{
    // Accepted rows also pin the rewriting: a lower-case parity letter becomes a capital, a bare
    // name gets /dev/ in front, and COM ports count from one where ttyS counts from zero, so com3
    // gives /dev/ttyS2. In refused rows the fields after ok are not compared.
    const struct { const char* text; bool ok; int baud, bits; char parity; int stop; const char* path; } cases[] = {
        {"com:115200,8,N,1,/dev/ttyUSB0", true, 115200, 8, 'N', 1, "/dev/ttyUSB0"},
        {"com:9600,7,e,2,ttyS1", true, 9600, 7, 'E', 2, "/dev/ttyS1"},
        {"com:300,5,o,1,COM1", true, 300, 5, 'O', 1, "/dev/ttyS0"},
        {"com:110,6,N,1,com3", true, 110, 6, 'N', 1, "/dev/ttyS2"},
        {"com:14400,8,N,1,/dev/ttyS0", false, 0, 0, 0, 0, ""},
        {"com:9600,9,N,1,/dev/ttyS0", false, 0, 0, 0, 0, ""},
        {"com:9600,8,X,1,/dev/ttyS0", false, 0, 0, 0, 0, ""},
        {"com:9600,8,N,3,/dev/ttyS0", false, 0, 0, 0, 0, ""},
        {"com:9600,8,N,1,", false, 0, 0, 0, 0, ""},
        {"com:9600,8,N", false, 0, 0, 0, 0, ""},
        {"com:fast,8,N,1,/dev/ttyS0", false, 0, 0, 0, 0, ""},
        {"com:-9600,8,N,1,/dev/ttyS0", false, 0, 0, 0, 0, ""},
        {"serial", false, 0, 0, 0, 0, ""},
    };
    for (const auto& c : cases) {
        SerialComSettings s;
        std::string error;
        ASSERT_EQ(com_parse(c.text, &s, &error) == 1, c.ok) << c.text << ": " << error;
        if (!c.ok) {
            // The message has to quote the whole description, so the user can see which text was
            // refused.
            EXPECT_NE(error.find(c.text), std::string::npos) << error;
            continue;
        }
        EXPECT_EQ(s.baud, c.baud);
        EXPECT_EQ(s.bits, c.bits);
        EXPECT_EQ(s.parity, c.parity);
        EXPECT_EQ(s.stop, c.stop);
        EXPECT_EQ(s.path, c.path);
    }
}

// The chosen speed, word and parity are set on the device, and bytes go both ways.
TEST(SerialCom, PseudoTerminalBothWaysWithTheSettingsOnTheDevice)
{
    const struct { int baud; speed_t speed; int bits; char parity; int stop; } cases[] = {
        {9600, B9600, 8, 'N', 1},
        {115200, B115200, 7, 'E', 2},
        {300, B300, 5, 'O', 1},
    };
    for (const auto& c : cases) {
        Pty pty;
        ASSERT_FALSE(pty.path.empty());
        SerialCom com{};
        AciaBackend be{};
        std::string error;
        const std::string text = "com:" + std::to_string(c.baud) + "," + std::to_string(c.bits) + "," + c.parity +
                                 "," + std::to_string(c.stop) + "," + pty.path;
        SerialComSettings s;
        ASSERT_TRUE(com_parse(text.c_str(), &s, &error)) << error;
        ASSERT_TRUE(com_install(&com, serial_posix_ops(), s, &be, &error)) << error;
        termios t{};
        // Settings belong to the terminal and not to a descriptor, so the test's own slave
        // descriptor shows what com_install set through its separate open.
        ASSERT_EQ(tcgetattr(pty.slave, &t), 0);
        EXPECT_EQ(cfgetospeed(&t), c.speed) << text;
        EXPECT_EQ(cfgetispeed(&t), c.speed) << text;
        // (Linux's pseudo-terminals keep an 8-bit word without parity whatever is asked; the
        // rate and the stop bits stay as set.)
        EXPECT_EQ((t.c_cflag & CSTOPB) != 0, c.stop == 2) << text;
        // With software flow control on, the bytes 0x11 and 0x13 would be taken as stop and start
        // signals instead of data.
        EXPECT_EQ(t.c_iflag & (IXON | IXOFF), 0u) << text;
        // Canonical mode would hold input back until a line end, and echo would send the far end's
        // bytes back to it.
        EXPECT_EQ(t.c_lflag & (ICANON | ECHO), 0u) << text;

        // Out: what the ACIA sends reaches the far end.
        const std::string out = "HELLO\r\n";
        for (char ch : out) ASSERT_EQ(be.be_write(be.owner, static_cast<uint8_t>(ch)), 1);
        std::string far;
        char buf[64];
        // Up to 2000 tries with a millisecond's sleep after each empty one, so a lost byte ends in
        // a failed comparison and not in a hang.
        for (int i = 0; i < 2000 && far.size() < out.size(); ++i) {
            const ssize_t n = read(pty.master, buf, sizeof buf);
            if (n > 0) far.append(buf, static_cast<size_t>(n));
            else usleep(1000);
        }
        EXPECT_EQ(far, out);
        // In: what the far end sends waits in the queue for the ACIA.
        ASSERT_EQ(write(pty.master, "\x01\x80\xff", 3), 3);
        std::vector<uint8_t> in;
        uint8_t b;
        for (int i = 0; i < 2000 && in.size() < 3; ++i) {
            com_service(&com);
            while (be.be_read(be.owner, &b)) in.push_back(b);
            if (in.size() < 3) usleep(1000);
        }
        EXPECT_EQ(in, (std::vector<uint8_t>{0x01, 0x80, 0xFF})) << text;
        // The status passed in keeps its bit and gains 0x60: 0x10 becomes 0x70.
        EXPECT_EQ(be.be_status(be.owner, 0x10), 0x70);
        be.be_close(be.owner);
        EXPECT_EQ(com.fd, -1);
    }
}

// A description that cannot be used: the card says why and is left without a back-end.
TEST(SerialCom, BadPortsAreReportedAndLeaveTheCardEmpty)
{
    if (!have_xa()) GTEST_SKIP() << "missing " << XA_PATH;
    const struct { const char* text; const char* why; } cases[] = {
        {"com:9600,8,N,1,/dev/no-such-serial-port", "No such file or directory"},
        {"com:9600,8,N,1,/dev/null", "not a serial device"},
        {"com:14400,8,N,1,/dev/ttyS0", "is not one of"},
        {"com:9600,8,N,1", "expected com:"},
        {"com:9600,8,Q,1,/dev/ttyS0", "parity"},
    };
    OricProgram p;
    ASSERT_TRUE(p.build(std::string("start:\n") + FINISH)) << p.error;
    Machine* m = p.m.get();
    m->host.serial = serial_posix_ops();
    for (const auto& c : cases) {
        // Emptied for each case, so that the count of one below covers this case's message alone.
        p.host.boxes.clear();
        std::snprintf(m->opt.serial_device, sizeof m->opt.serial_device, "%s", c.text);
        // Set again on each pass, because the refused port before it has left serial_type at
        // SERIAL_NONE.
        m->opt.serial_type = m->opt.serial_last_type = SERIAL_COM;
        serial_card_init(m);
        EXPECT_EQ(m->opt.serial_type, SERIAL_NONE) << c.text;
        EXPECT_FALSE(m->serial.fitted) << c.text;
        ASSERT_EQ(p.host.boxes.size(), 1u) << c.text;
        EXPECT_NE(p.host.boxes[0].find(c.why), std::string::npos) << p.host.boxes[0];
        // The machine runs on.
        ASSERT_TRUE(p.run(2)) << p.error;
    }
}

// Run as root, the check runs in a child that has given its rights up.
TEST(SerialCom, DeviceWithoutPermissionIsRefused)
{
    Pty pty;
    ASSERT_FALSE(pty.path.empty());
    ASSERT_EQ(chmod(pty.path.c_str(), 0600), 0);
    ASSERT_EQ(chown(pty.path.c_str(), 0, 0), 0);
    SerialComSettings s;
    std::string error;
    ASSERT_TRUE(com_parse(("com:9600,8,N,1," + pty.path).c_str(), &s, &error));
    // The child works on its own copy of memory after fork, so its error text comes back through a
    // pipe.
    int fds[2];
    ASSERT_EQ(pipe(fds), 0);
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        close(fds[0]);
        // The group goes first: once the user id is given up, the process may no longer change its
        // group.
        if (geteuid() == 0 && (setgid(65534) != 0 || setuid(65534) != 0)) _exit(2);
        SerialCom com{};
        AciaBackend be{};
        std::string why;
        const int opened = com_install(&com, serial_posix_ops(), s, &be, &why);
        if (write(fds[1], why.data(), why.size()) < 0) _exit(3);
        // Exit codes tell the parent the result: 0 refused, 1 opened, 2 rights not given up, 3
        // message not written. _exit keeps the child from running the test program's exit
        // handlers.
        _exit(opened ? 1 : 0);
    }
    // The parent's copy of the write end must be closed, or the read loop would never see the end
    // of the pipe.
    close(fds[1]);
    std::string why;
    char buf[256];
    for (ssize_t n; (n = read(fds[0], buf, sizeof buf)) > 0;) why.append(buf, static_cast<size_t>(n));
    close(fds[0]);
    int status = 0;
    waitpid(child, &status, 0);
    ASSERT_TRUE(WIFEXITED(status));
    if (WEXITSTATUS(status) == 2) GTEST_SKIP() << "cannot give up root's rights here";
    EXPECT_EQ(WEXITSTATUS(status), 0);
    EXPECT_NE(why.find("Permission denied"), std::string::npos) << why;
}

// The card on a pseudo-terminal, driven by a 6502 program: it sends "OK" and then stores
// what it receives.
TEST(SerialCom, ProgramTalksThroughTheHostPort)
{
    if (!have_xa()) GTEST_SKIP() << "missing " << XA_PATH;
    Pty pty;
    ASSERT_FALSE(pty.path.empty());
    // Each byte waits for bit $10 of $031d before it goes to $031c. The zero after "OK" ends
    // sending; then bit $08 announces each of four bytes, stored at $0400 to $0403.
    const char* program = R"(
start:
  sei
  lda #$1e
  sta $031f
  lda #$0b
  sta $031e
  ldx #0
send:
  lda $031d
  and #$10
  beq send
  lda text,x
  beq receive
  sta $031c
  inx
  bne send
receive:
  ldx #0
rx:
  lda $031d
  and #$08
  beq rx
  lda $031c
  sta $0400,x
  inx
  cpx #4
  bne rx
)";
    OricProgram p;
    // The text stands after FINISH, so the processor does not run into it as code.
    ASSERT_TRUE(p.build(std::string(program) + FINISH + "text: .byt \"OK\", 0\n")) << p.error;
    Machine* m = p.m.get();
    m->host.serial = serial_posix_ops();
    std::snprintf(m->opt.serial_device, sizeof m->opt.serial_device, "com:19200,8,N,1,%s", pty.path.c_str());
    m->opt.serial_type = SERIAL_COM;
    serial_card_init(m);
    ASSERT_TRUE(m->serial.fitted);
    std::string far;
    char buf[64];
    bool sent = false;
    for (int f = 0; f < 500 && m->mem[ORIC_PROGRAM_DONE] != 1; ++f) {
        ASSERT_EQ(run_frames(m, 1), 1);
        const ssize_t n = read(pty.master, buf, sizeof buf);
        if (n > 0) far.append(buf, static_cast<size_t>(n));
        // The answer waits for the complete "OK", which may arrive over several frames, and the
        // flag keeps it from being sent again.
        if (!sent && far == "OK") sent = write(pty.master, "ABCD", 4) == 4;
        usleep(200);
    }
    EXPECT_EQ(far, "OK");
    ASSERT_EQ(m->mem[ORIC_PROGRAM_DONE], 1);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(m->mem + 0x0400), 4), "ABCD");
}

} // namespace
