/*
 * Turns the bytes the chip writes into command lines or data for a TCP connection, and queues
 * replies, echoes and received data in one ring for it to read. md_write picks the path: in data
 * mode a byte joins tx and is checked for the escape, otherwise it edits the command line, which
 * execute runs on Return. The network side happens in modem_service, which settles a dial, moves
 * data both ways and then accepts a waiting call. modem_install must come first, because handles
 * of -1 are what tell the other functions that nothing is open.
 */
#include "serial/serial_modem.h"

#include <cctype>
#include <cstdlib>
#include <cstring>

#include "core/host_hooks.h"

namespace {

SerialModem* modem_of(void* owner) { return static_cast<SerialModem*>(owner); }

// Without a host clock every time is 0, so the guard time is never exceeded and "+++" stays plain
// data.
unsigned now_ms(const SerialModem* md) { return md->host && md->host->ticks_ms ? md->host->ticks_ms(md->host->context) : 0; }

// --- Receive queue ---------------------------------------------------------------------------
size_t rx_free(const SerialModem* md) { return MODEM_RX_QUEUE - md->rx_count; }

// A byte of a reply or an echo: when the queue is full the oldest byte makes room.
void rx_push(SerialModem* md, uint8_t b)
{
    if (md->rx_count == MODEM_RX_QUEUE) {
        md->rx_head = (md->rx_head + 1) % MODEM_RX_QUEUE;
        --md->rx_count;
    }
    md->rx[(md->rx_head + md->rx_count) % MODEM_RX_QUEUE] = b;
    ++md->rx_count;
}

// An empty text gives a single CR LF, which is how an empty command line is answered.
void reply(SerialModem* md, const char* text)
{
    rx_push(md, 13);
    rx_push(md, 10);
    if (!*text) return;
    for (const char* p = text; *p; ++p) rx_push(md, static_cast<uint8_t>(*p));
    rx_push(md, 13);
    rx_push(md, 10);
}

void console(SerialModem* md, const char* head, const char* text)
{
    if (md->machine) host_print(md->machine, "%s%s\n", head, text);
}

// --- Connections -----------------------------------------------------------------------------
void close_fd(SerialModem* md, int* fd)
{
    if (*fd >= 0 && md->host && md->host->tcp_close) md->host->tcp_close(md->host->context, *fd);
    *fd = -1;
}

// Bytes not yet sent are dropped, but the receive queue is kept, so data that arrived before the
// end can still be read. The answer port stays open for the next call.
void hang_up(SerialModem* md)
{
    close_fd(md, &md->conn_fd);
    md->connected = md->escaped = 0;
    md->tx.clear();
}

void cancel_dial(SerialModem* md)
{
    if (md->dial >= 0 && md->host && md->host->dial_cancel) md->host->dial_cancel(md->host->context, md->dial);
    md->dial = -1;
}

// Success shows only in md->listening, which callers test before they reply. When the port is
// already open, nothing is bound a second time.
void start_listening(SerialModem* md)
{
    if (md->listening) return;
    if (!md->host || !md->host->tcp_listen) {
        console(md, "socket_bind, bind error: ", "no network on this host");
        return;
    }
    char err[256] = "";
    const int fd = md->host->tcp_listen(md->host->context, md->port, md->family, err, sizeof err);
    if (fd < 0) {
        console(md, "socket_bind, ", err);
        return;
    }
    md->listen_fd = fd;
    md->listening = 1;
}

void stop_listening(SerialModem* md)
{
    close_fd(md, &md->listen_fd);
    md->listening = 0;
}

std::string trim(const std::string& s)
{
    size_t b = 0, e = s.size();
    while (b < e && s[b] == ' ') ++b;
    while (e > b && s[e - 1] == ' ') --e;
    return s.substr(b, e - b);
}

// A decimal number as the whole text; 0 when it is not one.
long number_of(const std::string& s)
{
    if (s.empty()) return 0;
    char* end = nullptr;
    const long n = std::strtol(s.c_str(), &end, 10);
    // Trailing text voids the number, so "23X" gives 0. A sign is accepted and "-5" stays -5, so
    // callers check the range themselves.
    return *end ? 0 : n;
}

void dial(SerialModem* md, const std::string& text)
{
    const std::string s = trim(text);
    std::string host = s;
    int port = 23;
    const size_t colon = s.rfind(':');
    if (colon != std::string::npos) {
        host = s.substr(0, colon);
        const long p = number_of(s.substr(colon + 1));
        // "HOST:6502" dials port 6502, while "HOST:70000" and "HOST:X" fall back to 23.
        port = p > 0 && p <= 65535 ? static_cast<int>(p) : 23;
    }
    const int d = md->host && md->host->dial_start
                      ? md->host->dial_start(md->host->context, host.c_str(), port, md->family, MODEM_DIAL_TIMEOUT_MS)
                      : -1;
    // Only a dial that cannot start is answered here; service_dial reports the outcome of one that
    // did.
    if (d < 0) {
        reply(md, "NO DIALTINE");
        return;
    }
    md->dial = d;
}

bool starts_with(const std::string& line, const char* prefix)
{
    const size_t n = std::strlen(prefix);
    return line.size() >= n && line.compare(0, n, prefix) == 0;
}

void execute(SerialModem* md, std::string line)
{
    // This also changes a host name to upper case, which is harmless since DNS ignores case.
    for (char& c : line) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    // md_write passes a line on during a connection only when escaped is set. ATD and the ATS0
    // commands answer "ERROR" here until the call is hung up.
    if (md->connected) {
        // Escaped: command mode with the connection held.
        if (line.empty()) reply(md, "");
        else if (line == "ATA" || line == "ATO" || line == "ATH1") md->escaped = 0;
        else if (line == "ATH0" || starts_with(line, "ATZ")) {
            hang_up(md);
            reply(md, "OK");
        } else reply(md, "ERROR");
        return;
    }
    if (line.empty()) reply(md, "");
    else if (line == "AT") reply(md, "OK");
    else if (line == "ATA") {
        start_listening(md);
        reply(md, md->listening ? "AUTOANSWER ON" : "ERROR");
    } else if (starts_with(line, "ATS0=")) {
        // Text that is no number counts as 0, so "ATS0=X" also stops listening.
        if (number_of(trim(line.substr(5))) <= 0) {
            stop_listening(md);
            reply(md, "AUTOANSWER OFF");
        } else {
            start_listening(md);
            reply(md, md->listening ? "AUTOANSWER ON" : "ERROR");
        }
    } else if (line == "ATS0?") reply(md, md->listening ? "AUTOANSWER ON" : "AUTOANSWER OFF");
    else if (line == "ATH0") reply(md, "OK");
    else if (line == "ATH1" || starts_with(line, "ATZ") || starts_with(line, "AT&F")) reply(md, "OK");
    else if (starts_with(line, "ATD")) {
        // Skips the tone or pulse letter: "ATDTHOST:23" and "ATDHOST:23" both dial "HOST:23".
        size_t from = 3;
        if (line.size() > 3 && (line[3] == 'P' || line[3] == 'T')) from = 4;
        const std::string number = line.substr(from);
        if (number.empty()) reply(md, "ERROR");
        else dial(md, number);
    } else reply(md, "ERROR");
}

// --- Back-end operations ---------------------------------------------------------------------
int md_write(void* owner, uint8_t c)
{
    SerialModem* md = modem_of(owner);
    if (md->connected && !md->escaped) {
        // Refused before the escape history is touched, so a byte offered again is recorded once.
        if (md->tx.size() >= MODEM_TX_QUEUE) return 0;
        md->tx.push_back(c);
        // The escape history: "+++" after more than the guard time since the character before.
        std::memmove(md->esc_chars, md->esc_chars + 1, 3);
        std::memmove(md->esc_times, md->esc_times + 1, 3 * sizeof md->esc_times[0]);
        md->esc_chars[3] = c;
        md->esc_times[3] = now_ms(md);
        // With a character at 5000 ms and plus signs at 6200, 6300 and 6400, the difference is
        // 1400 and the modem escapes; with the last at 5300 it is 300 and it does not. The
        // unsigned subtraction also holds when the clock wraps.
        if (md->esc_chars[1] == '+' && md->esc_chars[2] == '+' && md->esc_chars[3] == '+' &&
            md->esc_times[3] - md->esc_times[0] > MODEM_ESCAPE_GUARD_MS)
            md->escaped = 1;
        return 1;
    }
    if (md->dial >= 0) {
        // A key typed while the call is being made gives it up, as on a real modem.
        cancel_dial(md);
        reply(md, "NO CARRIER");
        return 1;
    }
    // A line at its limit loses its oldest character, so it cannot grow further.
    if (md->command.size() >= MODEM_COMMAND_LINE) md->command.erase(0, 1);
    md->command.push_back(static_cast<char>(c));
    if (c == 13) {
        md->command.pop_back();
        // Copied and cleared before it runs, so the next line starts empty whatever the command
        // does.
        const std::string line = md->command;
        md->command.clear();
        execute(md, line);
    } else if (c == 8 || c == 126 || c == 127) {
        // The rubout and the character before it go.
        md->command.pop_back();
        // A rubout on an empty line has nothing more to remove. After "ATX" the two pops leave
        // "AT".
        if (!md->command.empty()) md->command.pop_back();
    } else {
        rx_push(md, c);
    }
    return 1;
}

// Leaves the byte queued; md_read calls this and then advances the head.
int md_poll(void* owner, uint8_t* b)
{
    SerialModem* md = modem_of(owner);
    if (!md->rx_count) return 0;
    *b = md->rx[md->rx_head];
    return 1;
}

int md_read(void* owner, uint8_t* b)
{
    SerialModem* md = modem_of(owner);
    if (!md_poll(owner, b)) return 0;
    md->rx_head = (md->rx_head + 1) % MODEM_RX_QUEUE;
    --md->rx_count;
    return 1;
}

// Both line bits are active when 0. From 0x70, a connection gives 0x10 (carrier and data set
// ready), listening alone gives 0x30 (data set ready, the carrier bit as it came), and neither
// gives 0x70.
uint8_t md_status(void* owner, uint8_t s)
{
    const SerialModem* md = modem_of(owner);
    if (md->connected) return static_cast<uint8_t>(s & 0x9F);
    if (md->listening) return static_cast<uint8_t>(s & 0xBF);
    return static_cast<uint8_t>(s | 0x60);
}

void md_close(void* owner) { modem_close(modem_of(owner)); }

void service_dial(SerialModem* md)
{
    int fd = -1;
    char err[256] = "";
    const int r = md->host->dial_poll(md->host->context, md->dial, &fd, err, sizeof err);
    if (r == SERIAL_DIAL_PENDING) return;
    // dial_poll has released the finished handle, so it must be forgotten here or cancel_dial
    // would use it again.
    md->dial = -1;
    switch (r) {
    case SERIAL_DIAL_CONNECTED:
        // The connection belongs to the modem from here on, and hang_up closes it.
        md->conn_fd = fd;
        md->connected = 1;
        md->escaped = 0;
        reply(md, "CONNECT");
        break;
    case SERIAL_DIAL_UNRESOLVED:
        console(md, "socket_connect, getaddrinfo error: ", err);
        reply(md, "BUSY");
        break;
    case SERIAL_DIAL_NO_SOCKET:
        reply(md, "NO DIALTINE");
        break;
    default:
        console(md, "socket_bind, connect error: ", err);
        reply(md, "BUSY");
        break;
    }
}

void service_connection(SerialModem* md)
{
    const SerialHostOps* h = md->host;
    // Sending comes before the escaped test, so bytes queued earlier, the plus signs among them,
    // still go out in command mode.
    if (!md->tx.empty()) {
        const long sent = h->tcp_send(h->context, md->conn_fd, md->tx.data(), md->tx.size());
        if (sent == SERIAL_IO_BROKEN) {
            hang_up(md);
            reply(md, "NO CARRIER");
            return;
        }
        // A partial send keeps the rest in order: of 100 bytes with 60 sent, 40 wait for the next
        // pass. SERIAL_IO_WAIT is negative and removes nothing.
        if (sent > 0) md->tx.erase(md->tx.begin(), md->tx.begin() + sent);
    }
    // While escaped nothing is received, so remote data does not mix with command replies. A close
    // by the remote side is then not read until data mode returns.
    if (md->escaped) return;
    // Only what fits: the rest waits at the remote side, held back by TCP.
    while (rx_free(md)) {
        const size_t tail = (md->rx_head + md->rx_count) % MODEM_RX_QUEUE;
        // The read goes straight into the ring and must stop at its end. With rx_head 65000 and
        // rx_count 100, tail is 65100 and room 436; the next turn continues at 0.
        const size_t room = tail >= md->rx_head ? MODEM_RX_QUEUE - tail : md->rx_head - tail;
        const size_t want = room < rx_free(md) ? room : rx_free(md);
        const long got = h->tcp_recv(h->context, md->conn_fd, md->rx.data() + tail, want);
        if (got == SERIAL_IO_WAIT) return;
        if (got == 0 || got == SERIAL_IO_BROKEN) {
            hang_up(md);
            reply(md, "NO CARRIER");
            return;
        }
        md->rx_count += static_cast<size_t>(got);
        if (static_cast<size_t>(got) < want) return;
    }
}

} // namespace

// Handles are overwritten without being closed, so a modem in use has to go through modem_close
// first.
void modem_install(SerialModem* md, Machine* machine, const SerialHostOps* host, int port, int family,
                   AciaBackend* be)
{
    md->connected = md->escaped = md->listening = 0;
    md->conn_fd = md->listen_fd = md->dial = -1;
    md->port = port > 0 ? port : 23;
    md->family = family == 6 ? 6 : 4;
    // The ring needs its full size at once, because service_connection writes into its storage
    // directly.
    md->rx.assign(MODEM_RX_QUEUE, 0);
    md->rx_head = md->rx_count = 0;
    md->command.clear();
    md->tx.clear();
    md->tx.reserve(MODEM_TX_QUEUE);
    std::memset(md->esc_chars, 0, sizeof md->esc_chars);
    std::memset(md->esc_times, 0, sizeof md->esc_times);
    md->host = host;
    md->machine = machine;
    *be = AciaBackend{md, md_status, md_poll, md_read, md_write, md_close};
}

// The order lets a dial that has just connected move data in the same pass, and a listening modem
// whose call has just ended accept the next one.
void modem_service(SerialModem* md)
{
    if (!md->host) return;
    if (md->dial >= 0) service_dial(md);
    if (md->connected) service_connection(md);
    // While a call is up no other is accepted; it stays waiting at the listening socket.
    if (!md->connected && md->listening && md->host->tcp_accept) {
        const int fd = md->host->tcp_accept(md->host->context, md->listen_fd);
        if (fd >= 0) {
            md->conn_fd = fd;
            md->connected = 1;
            md->escaped = 0;
            reply(md, "RING");
            reply(md, "CONNECT");
        }
    }
}

// Each helper checks its handle and resets it to -1, so a second call closes nothing twice.
void modem_close(SerialModem* md)
{
    cancel_dial(md);
    hang_up(md);
    stop_listening(md);
}
