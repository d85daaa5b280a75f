#pragma once
// The modem on the serial card: a small Hayes command set whose calls are TCP connections.
//
// Command mode (no connection, or "+++" typed while connected): typed characters are echoed
// and collected into the command line; Return executes it. "AT" answers "OK"; "ATD host:port"
// (optionally "ATDT" / "ATDP"; port 23 when none is given) dials out; "ATA" or "ATS0=n" with
// n > 0 listens on the answer port, and an incoming call then rings ("RING") and connects;
// "ATS0=0" stops listening, "ATS0?" says whether it listens; "ATH0" / "ATZ" hang up; "ATO"
// returns to data mode. Replies are framed CR LF text CR LF: "OK", "ERROR", "CONNECT",
// "NO CARRIER", "BUSY", "NO DIALTINE", "AUTOANSWER ON", "AUTOANSWER OFF".
//
// Data mode: transmitted bytes go to the connection, received bytes come back through the
// receive queue; "+++" with more than a second between the character before it and its last
// plus sign returns to command mode (the plus signs are sent on as data).
//
// Nothing waits on the network. A dial runs in the background and gives up after
// MODEM_DIAL_TIMEOUT_MS; the network is looked at by modem_service, which the card calls every
// few hundred CPU cycles while the ACIA runs. The receive queue holds MODEM_RX_QUEUE bytes and
// takes from the connection only what fits, so a remote that sends any amount at once is
// held back by TCP itself; bytes to send wait in a queue of MODEM_TX_QUEUE bytes, and while
// that is full the modem refuses the ACIA's bytes (the chip offers them again).
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "serial/acia6551.h"
#include "serial/serial_host.h"

struct Machine;

constexpr size_t MODEM_RX_QUEUE = 65536;
constexpr size_t MODEM_COMMAND_LINE = 65536;
constexpr size_t MODEM_TX_QUEUE = 4096;
constexpr unsigned MODEM_DIAL_TIMEOUT_MS = 10000;
constexpr unsigned MODEM_ESCAPE_GUARD_MS = 1000;

struct SerialModem {
    int connected;     // a connection is up (data mode unless escaped)
    int escaped;       // command mode entered with "+++" while connected
    int listening;     // the answer port is open (auto-answer on)
    int conn_fd, listen_fd;
    int dial;          // the dial running in the background, or -1
    int port;          // the answer port
    int family;        // 6: IPv6, 4: IPv4

    std::vector<uint8_t> rx;   // receive queue towards the ACIA (a ring)
    size_t rx_head, rx_count;
    std::string command;       // the command line being typed
    std::vector<uint8_t> tx;   // bytes waiting to be sent on the connection
    uint8_t esc_chars[4];      // the last four transmitted characters and when each was sent
    unsigned esc_times[4];

    const SerialHostOps* host;
    Machine* machine;          // where console lines go
};

// Resets every member (nothing open, command mode), with the answer port and address family,
// and fills `be` with the modem's operations.
void modem_install(SerialModem* modem, Machine* machine, const SerialHostOps* host, int port, int family,
                   AciaBackend* be);
// Looks at the network: a dial's outcome, received data, a connection closed, a waiting call,
// bytes waiting to be sent.
void modem_service(SerialModem* modem);
// Hangs up and closes everything (the back-end's close operation).
void modem_close(SerialModem* modem);
