// The modem back-end driven byte by byte as the ACIA drives it, over real TCP connections on
// 127.0.0.1 (the host's POSIX sockets), with a clock of the test's own for the "+++" guard.
#include <gtest/gtest.h>

#include <unistd.h>

#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "host/serial_posix.h"
#include "serial/serial_modem.h"
#include "support/tcp_peer.h"
#include "support/test_host.h"

namespace {

unsigned test_clock(void* context) { return *static_cast<unsigned*>(context); }

struct ModemRig {
    std::unique_ptr<Machine> m = std::make_unique<Machine>();
    TestHost host;
    SerialHostOps ops = *serial_posix_ops();
    unsigned now = 5000;
    SerialModem md{};
    AciaBackend be{};

    explicit ModemRig(int port = 23, int family = 4)
    {
        host.install(m.get());
        ops.context = &now;
        ops.ticks_ms = test_clock;
        modem_install(&md, m.get(), &ops, port, family, &be);
    }
    ~ModemRig() { modem_close(&md); }

    void type(const std::string& s)
    {
        for (char c : s) EXPECT_EQ(be.be_write(be.owner, static_cast<uint8_t>(c)), 1);
    }
    // Everything the modem has for the ACIA now.
    std::string take()
    {
        std::string out;
        uint8_t b;
        while (be.be_read(be.owner, &b)) out += static_cast<char>(b);
        return out;
    }
    // Services the modem (and takes what it has) until `text` has come, for at most ~5 s.
    bool wait_for(const std::string& text, std::string* got)
    {
        for (int i = 0; i < 5000; ++i) {
            modem_service(&md);
            *got += take();
            if (got->find(text) != std::string::npos) return true;
            usleep(1000);
        }
        return false;
    }
    std::string printed() const { return host.printed(); }
};

std::string framed(const std::string& reply) { return "\r\n" + reply + "\r\n"; }

TEST(SerialModem, CommandModeReplies)
{
    const struct { const char* typed; const char* answer; } cases[] = {
        {"AT\r", "AT\r\nOK\r\n"},
        {"at\r", "at\r\nOK\r\n"},
        {"\r", "\r\n"},
        {"ATD\r", "ATD\r\nERROR\r\n"},
        {"ATDT\r", "ATDT\r\nERROR\r\n"},
        {"ATX\r", "ATX\r\nERROR\r\n"},
        {"ATZ\r", "ATZ\r\nOK\r\n"},
        {"AT&F\r", "AT&F\r\nOK\r\n"},
        {"ATH0\r", "ATH0\r\nOK\r\n"},
        {"ATS0=0\r", "ATS0=0\r\nAUTOANSWER OFF\r\n"},
        {"ATS0?\r", "ATS0?\r\nAUTOANSWER OFF\r\n"},
        // Backspace takes the last typed character back (and echoes nothing).
        {"ATX\bZ\r", "ATXZ\r\nOK\r\n"},
        {"AT\x7f\x7f\r", "AT\r\n"},
    };
    for (const auto& c : cases) {
        ModemRig r;
        r.type(c.typed);
        EXPECT_EQ(r.take(), c.answer) << c.typed;
    }
}

TEST(SerialModem, DialsOutAndCarriesDataBothWaysUntilTheRemoteCloses)
{
    TcpPeer remote;
    ASSERT_TRUE(remote.listen_any());
    ModemRig r;
    r.type("ATDT127.0.0.1:" + std::to_string(remote.port) + "\r");
    std::string got;
    ASSERT_TRUE(remote.accept_within(5000));
    ASSERT_TRUE(r.wait_for(framed("CONNECT"), &got)) << got;
    EXPECT_TRUE(r.md.connected);
    // The status says carrier and data set ready.
    EXPECT_EQ(r.be.be_status(r.be.owner, 0x70) & 0x60, 0);

    std::vector<uint8_t> down(4096), up;
    for (size_t i = 0; i < down.size(); ++i) down[i] = static_cast<uint8_t>(i * 7 + 3);
    ASSERT_TRUE(remote.send_all(down));
    std::string received;
    for (int i = 0; i < 5000 && received.size() < down.size(); ++i) {
        modem_service(&r.md);
        received += r.take();
        if (received.size() < down.size()) usleep(1000);
    }
    ASSERT_EQ(received, std::string(down.begin(), down.end()));
    for (size_t i = 0; i < 4096; ++i) {
        // The modem refuses a byte only while its send queue is full; serviced, it takes it.
        int taken = r.be.be_write(r.be.owner, static_cast<uint8_t>(i ^ 0x55));
        for (int k = 0; !taken && k < 1000; ++k) {
            modem_service(&r.md);
            taken = r.be.be_write(r.be.owner, static_cast<uint8_t>(i ^ 0x55));
        }
        ASSERT_TRUE(taken);
    }
    for (int i = 0; i < 5000 && up.size() < 4096; ++i) {
        modem_service(&r.md);
        remote.receive_for(&up, 1);
    }
    ASSERT_EQ(up.size(), 4096u);
    for (size_t i = 0; i < up.size(); ++i) ASSERT_EQ(up[i], static_cast<uint8_t>(i ^ 0x55)) << i;

    remote.close_connection();
    got.clear();
    ASSERT_TRUE(r.wait_for(framed("NO CARRIER"), &got)) << got;
    EXPECT_FALSE(r.md.connected);
    // Back in command mode.
    r.type("AT\r");
    EXPECT_EQ(r.take(), "AT" + framed("OK"));
}

TEST(SerialModem, FailedCallsGiveTheirResultCodes)
{
    const int closed_port = free_tcp_port();
    const struct { std::string dial; std::string console; } cases[] = {
        {"ATD127.0.0.1:" + std::to_string(closed_port), "socket_bind, connect error: Connection refused"},
        // A name no resolver can look up (it is never sent to one: it has an empty label).
        {"ATDno..such..host:23", "socket_connect, getaddrinfo error: "},
        {"ATD  127.0.0.1:" + std::to_string(closed_port) + "  ", "socket_bind, connect error: "},
    };
    for (const auto& c : cases) {
        ModemRig r;
        r.type(c.dial + "\r");
        std::string got;
        ASSERT_TRUE(r.wait_for(framed("BUSY"), &got)) << c.dial << ": " << got;
        EXPECT_NE(r.printed().find(c.console), std::string::npos) << r.printed();
        EXPECT_FALSE(r.md.connected);
    }
}

// A call that nobody answers: the dial gives up at its time-out, never holding the caller.
TEST(SerialModem, UnansweredDialGivesUpAtItsTimeout)
{
    TcpPeer remote;
    // A backlog of 0 with calls already queued: further calls get no answer at all.
    ASSERT_TRUE(remote.listen_any(0));
    TcpPeer fillers[4];
    for (TcpPeer& f : fillers) f.connect_nowait(remote.port);
    const SerialHostOps* px = serial_posix_ops();
    const int dial = px->dial_start(px->context, "127.0.0.1", remote.port, 4, 300);
    ASSERT_GE(dial, 0);
    int fd = -1, result = SERIAL_DIAL_PENDING;
    char err[256] = "";
    for (int i = 0; i < 3000 && result == SERIAL_DIAL_PENDING; ++i) {
        result = px->dial_poll(px->context, dial, &fd, err, sizeof err);
        if (result == SERIAL_DIAL_PENDING) usleep(1000);
    }
    if (result == SERIAL_DIAL_CONNECTED) {
        px->tcp_close(px->context, fd);
        GTEST_SKIP() << "this host's loopback answers calls beyond the backlog";
    }
    EXPECT_EQ(result, SERIAL_DIAL_FAILED);
    EXPECT_STREQ(err, "Connection timed out");
}

TEST(SerialModem, TypingDuringADialGivesItUp)
{
    TcpPeer remote;
    ASSERT_TRUE(remote.listen_any(0));
    TcpPeer fillers[4];
    for (TcpPeer& f : fillers) f.connect_nowait(remote.port);
    ModemRig r;
    r.type("ATD127.0.0.1:" + std::to_string(remote.port) + "\r");
    r.take();
    r.type("x");
    EXPECT_EQ(r.take(), framed("NO CARRIER"));
    EXPECT_EQ(r.md.dial, -1);
}

TEST(SerialModem, EscapeNeedsTheGuardTimeAndHangsUp)
{
    for (int guard = 0; guard < 2; ++guard) {
        TcpPeer remote;
        ASSERT_TRUE(remote.listen_any());
        ModemRig r;
        r.type("ATD127.0.0.1:" + std::to_string(remote.port) + "\r");
        std::string got;
        ASSERT_TRUE(remote.accept_within(5000));
        ASSERT_TRUE(r.wait_for(framed("CONNECT"), &got));
        r.type("x");
        r.now += guard ? 1001 : 1000;
        r.type("+++");
        EXPECT_EQ(r.md.escaped, guard) << "guard " << guard;
        // The plus signs went out as data either way.
        std::vector<uint8_t> up;
        for (int i = 0; i < 2000 && up.size() < 4; ++i) {
            modem_service(&r.md);
            remote.receive_for(&up, 1);
        }
        EXPECT_EQ(std::string(up.begin(), up.end()), "x+++");
        if (!guard) continue;
        r.type("ATO\r");
        EXPECT_FALSE(r.md.escaped);
        r.now += 2000;
        r.type("y");
        r.now += 2000;
        r.type("+++");
        ASSERT_TRUE(r.md.escaped);
        r.take();
        r.type("ATH0\r");
        EXPECT_EQ(r.take(), "ATH0" + framed("OK"));
        EXPECT_FALSE(r.md.connected);
        std::vector<uint8_t> rest;
        bool open = true;
        for (int i = 0; i < 2000 && open; ++i) open = remote.receive_for(&rest, 1);
        EXPECT_FALSE(open) << "the remote side sees the hang-up";
    }
}

TEST(SerialModem, AnswersAnIncomingCall)
{
    const int port = free_tcp_port();
    ModemRig r(port);
    r.type("ATS0=1\r");
    EXPECT_EQ(r.take(), "ATS0=1" + framed("AUTOANSWER ON"));
    r.type("ATS0?\r");
    EXPECT_EQ(r.take(), "ATS0?" + framed("AUTOANSWER ON"));
    // Listening: DCD active, DSR still not ready.
    EXPECT_EQ(r.be.be_status(r.be.owner, 0x70) & 0x60, 0x20);
    TcpPeer caller;
    ASSERT_TRUE(caller.connect_to(port));
    std::string got;
    ASSERT_TRUE(r.wait_for(framed("CONNECT"), &got)) << got;
    EXPECT_EQ(got, framed("RING") + framed("CONNECT"));
    ASSERT_TRUE(caller.send_all({'h', 'i'}));
    got.clear();
    ASSERT_TRUE(r.wait_for("hi", &got));
    r.type("ok");
    std::vector<uint8_t> up;
    for (int i = 0; i < 2000 && up.size() < 2; ++i) {
        modem_service(&r.md);
        caller.receive_for(&up, 1);
    }
    EXPECT_EQ(std::string(up.begin(), up.end()), "ok");
    // A second caller waits until the first hangs up.
    TcpPeer second;
    ASSERT_TRUE(second.connect_to(port));
    caller.close_connection(true);
    got.clear();
    ASSERT_TRUE(r.wait_for(framed("NO CARRIER"), &got)) << got;
    ASSERT_TRUE(r.wait_for(framed("NO CARRIER") + framed("RING") + framed("CONNECT"), &got)) << got;
    EXPECT_TRUE(r.md.connected);
}

// By name and by number, with IPv4 and with IPv6 sockets (an IPv4 address through its
// IPv6 mapping), out and in.
TEST(SerialModem, DialsByNameAndAnswersWithEitherFamily)
{
    const struct { const char* host; int family; } cases[] = {
        {"localhost", 4}, {"127.0.0.1", 4}, {"127.0.0.1", 6}, {"localhost", 6}};
    for (const auto& c : cases) {
        TcpPeer remote;
        ASSERT_TRUE(remote.listen_any());
        ModemRig r(free_tcp_port(), c.family);
        r.type(std::string("ATDT") + c.host + ":" + std::to_string(remote.port) + "\r");
        std::string got;
        ASSERT_TRUE(r.wait_for(framed("CONNECT"), &got)) << c.host << " family " << c.family << ": " << got
                                                         << r.printed();
        ASSERT_TRUE(remote.accept_within(5000));
        remote.close_connection();
        ASSERT_TRUE(r.wait_for(framed("NO CARRIER"), &got));
        r.type("ATA\r");
        ASSERT_TRUE(r.wait_for(framed("AUTOANSWER ON"), &got)) << got << r.printed();
        TcpPeer caller;
        ASSERT_TRUE(caller.connect_to(r.md.port)) << "family " << c.family;
        ASSERT_TRUE(r.wait_for(framed("RING") + framed("CONNECT"), &got)) << got;
    }
}

TEST(SerialModem, ListeningOnAPortInUseSaysError)
{
    TcpPeer holder;
    ASSERT_TRUE(holder.listen_any());
    ModemRig r(holder.port);
    r.type("ATA\r");
    EXPECT_EQ(r.take(), "ATA" + framed("ERROR"));
    EXPECT_NE(r.printed().find("socket_bind, bind error: "), std::string::npos) << r.printed();
}

// A remote side that sends 10 MB at once: the modem holds at most its queue, takes the rest
// as the ACIA reads, and every byte arrives in order.
TEST(SerialModem, FloodIsHeldBackAndArrivesInOrder)
{
    TcpPeer remote;
    ASSERT_TRUE(remote.listen_any());
    ModemRig r;
    r.type("ATD127.0.0.1:" + std::to_string(remote.port) + "\r");
    std::string got;
    ASSERT_TRUE(remote.accept_within(5000));
    ASSERT_TRUE(r.wait_for(framed("CONNECT"), &got));
    constexpr size_t TOTAL = 10u << 20;
    std::vector<uint8_t> flood(TOTAL);
    for (size_t i = 0; i < TOTAL; ++i) flood[i] = static_cast<uint8_t>(i % 251);
    std::thread sender([&] { remote.send_all(flood); });
    size_t seen = 0;
    bool in_order = true;
    for (long round = 0; round < 2000000 && seen < TOTAL; ++round) {
        modem_service(&r.md);
        ASSERT_LE(r.md.rx_count, MODEM_RX_QUEUE);
        uint8_t b;
        // The ACIA reads a few hundred bytes between two services.
        for (int k = 0; k < 4096 && r.be.be_read(r.be.owner, &b); ++k, ++seen)
            in_order = in_order && b == static_cast<uint8_t>(seen % 251);
        if (!r.md.rx_count) usleep(100);
    }
    sender.join();
    EXPECT_EQ(seen, TOTAL);
    EXPECT_TRUE(in_order);
}

TEST(SerialModem, DroppedConnectionHangsUp)
{
    TcpPeer remote;
    ASSERT_TRUE(remote.listen_any());
    ModemRig r;
    r.type("ATD127.0.0.1:" + std::to_string(remote.port) + "\r");
    std::string got;
    ASSERT_TRUE(remote.accept_within(5000));
    ASSERT_TRUE(r.wait_for(framed("CONNECT"), &got));
    ASSERT_TRUE(remote.send_all({1, 2, 3}));
    remote.close_connection(true);
    got.clear();
    ASSERT_TRUE(r.wait_for(framed("NO CARRIER"), &got)) << got;
    EXPECT_FALSE(r.md.connected);
    // Sending into the dead line is refused by nothing and goes nowhere: command mode echoes.
    r.type("AT\r");
    EXPECT_EQ(r.take(), "AT" + framed("OK"));
}

} // namespace
