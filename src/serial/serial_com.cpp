/*
 * Checks a "com:" description, opens the device it names and carries bytes between it and the
 * chip. com_parse yields the settings, com_install opens the port with them and fills the
 * AciaBackend the chip works through. Received bytes take two steps: com_service moves them from
 * the device into the ring in SerialCom, and com_poll and com_read hand them on from there. Sent
 * bytes have no queue and go straight to the device. An fd of -1 means that no port is open.
 */
#include "serial/serial_com.h"

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

constexpr int RATES[] = {110, 300, 600, 1200, 2400, 4800, 9600, 19200, 38400, 57600, 115200};

SerialCom* com_of(void* owner) { return static_cast<SerialCom*>(owner); }

// A whole decimal number; false when the text is not one.
bool read_int(const std::string& s, int* v)
{
    // Nine digits at most keep the value, up to 999999999, within an int for atoi.
    if (s.empty() || s.size() > 9) return false;
    for (char c : s)
        if (!std::isdigit(static_cast<unsigned char>(c))) return false;
    *v = std::atoi(s.c_str());
    return true;
}

// "COM3" gives /dev/ttyS2. "COM0" and "COMX" fail the number test and are taken as plain names
// under /dev. The caller has already refused an empty name.
std::string device_path(const std::string& name)
{
    if (name[0] == '/') return name;
    if (name.size() > 3 && (name[0] == 'C' || name[0] == 'c') && (name[1] == 'O' || name[1] == 'o') &&
        (name[2] == 'M' || name[2] == 'm')) {
        int n = 0;
        if (read_int(name.substr(3), &n) && n >= 1) return "/dev/ttyS" + std::to_string(n - 1);
    }
    return "/dev/" + name;
}

int com_write(void* owner, uint8_t b)
{
    SerialCom* c = com_of(owner);
    // Anything but one byte written, be it a wait or a failure, returns 0: the byte was not taken.
    return c->host->tty_write(c->host->context, c->fd, &b, 1) == 1;
}

// Shows the oldest byte but leaves it queued; com_read builds on this and then removes it.
int com_poll(void* owner, uint8_t* b)
{
    SerialCom* c = com_of(owner);
    if (!c->count) return 0;
    *b = c->queue[c->head];
    return 1;
}

int com_read(void* owner, uint8_t* b)
{
    SerialCom* c = com_of(owner);
    if (!com_poll(owner, b)) return 0;
    c->head = (c->head + 1) % SERIAL_COM_QUEUE;
    --c->count;
    return 1;
}

// The port's modem lines are not looked at: never carrier, never data set ready.
uint8_t com_status(void*, uint8_t s) { return static_cast<uint8_t>(s | 0x60); }

void com_be_close(void* owner) { com_close(com_of(owner)); }

} // namespace

int com_parse(const char* text, SerialComSettings* out, std::string* error)
{
    const std::string t = text ? text : "";
    // Sets the error and returns 0, so each check below can leave in one statement with *out
    // untouched.
    const auto bad = [&](const std::string& why) {
        *error = "Serial port \"" + t + "\": " + why;
        return 0;
    };
    if (t.compare(0, 4, "com:") != 0) return bad("expected com:<baud>,<bits>,<parity>,<stop>,<device>");
    std::string fields[5];
    size_t at = 4;
    // Four commas end the first four fields; the rest of the text is the device, further commas
    // included.
    for (int i = 0; i < 4; ++i) {
        const size_t comma = t.find(',', at);
        if (comma == std::string::npos) return bad("expected com:<baud>,<bits>,<parity>,<stop>,<device>");
        fields[i] = t.substr(at, comma - at);
        at = comma + 1;
    }
    fields[4] = t.substr(at);
    SerialComSettings s;
    bool rate_ok = false;
    if (read_int(fields[0], &s.baud))
        for (int r : RATES) rate_ok = rate_ok || r == s.baud;
    if (!rate_ok) return bad("the rate \"" + fields[0] + "\" is not one of 110 ... 115200");
    if (!read_int(fields[1], &s.bits) || s.bits < 5 || s.bits > 8) return bad("data bits must be 5 to 8");
    // The length test must come first: strchr also finds the terminating zero, so an empty field
    // would otherwise pass.
    if (fields[2].size() != 1 || !std::strchr("NnEeOo", fields[2][0])) return bad("parity must be N, E or O");
    s.parity = static_cast<char>(std::toupper(static_cast<unsigned char>(fields[2][0])));
    if (!read_int(fields[3], &s.stop) || (s.stop != 1 && s.stop != 2)) return bad("stop bits must be 1 or 2");
    if (fields[4].empty() || fields[4].find_first_of(" \t") != std::string::npos) return bad("no device named");
    s.path = device_path(fields[4]);
    *out = s;
    return 1;
}

int com_install(SerialCom* c, const SerialHostOps* host, const SerialComSettings& s, AciaBackend* be,
                std::string* error)
{
    // Set before anything can fail, so com_service and com_close do nothing after a failed
    // install.
    c->fd = -1;
    c->head = c->count = 0;
    c->host = host;
    if (!host || !host->tty_open) {
        *error = "Serial port " + s.path + ": no serial ports on this host";
        return 0;
    }
    char err[256] = "";
    c->fd = host->tty_open(host->context, s.path.c_str(), s.baud, s.bits, s.parity, s.stop, err, sizeof err);
    if (c->fd < 0) {
        *error = "Serial port " + s.path + ": " + err;
        return 0;
    }
    *be = AciaBackend{c, com_status, com_poll, com_read, com_write, com_be_close};
    return 1;
}

void com_service(SerialCom* c)
{
    if (c->fd < 0) return;
    while (c->count < SERIAL_COM_QUEUE) {
        const size_t tail = (c->head + c->count) % SERIAL_COM_QUEUE;
        // One read fills one unbroken stretch of the ring. With head 4000 and count 50, tail is
        // 4050 and room 46; if those 46 arrive, the next turn starts at 0 with room 4000.
        const size_t room = tail >= c->head ? SERIAL_COM_QUEUE - tail : c->head - tail;
        const size_t want = room < SERIAL_COM_QUEUE - c->count ? room : SERIAL_COM_QUEUE - c->count;
        const long got = c->host->tty_read(c->host->context, c->fd, c->queue + tail, want);
        if (got <= 0) return;
        c->count += static_cast<size_t>(got);
        // A short read means the device has no more for now, which saves a further call.
        if (static_cast<size_t>(got) < want) return;
    }
}

void com_close(SerialCom* c)
{
    if (c->fd >= 0 && c->host && c->host->tty_close) c->host->tty_close(c->host->context, c->fd);
    c->fd = -1;
}
