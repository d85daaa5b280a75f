/*
 * Implements the table of serial host calls over POSIX sockets and termios, handing out plain file
 * descriptors that the caller then reads, writes and closes. A dial goes from px_dial_start to a
 * detached thread running run_dial, which leaves its outcome in a shared Dial record; px_dial_poll
 * collects that outcome once, or px_dial_cancel gives it up. The Dialler map links the caller's
 * ids to these records, while shared ownership keeps a record alive for its thread after the id is
 * gone. Reads and writes return a byte count, SERIAL_IO_WAIT for a condition worth retrying, or
 * SERIAL_IO_BROKEN.
 */
#include "host/serial_posix.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <termios.h>
#include <unistd.h>

#include <atomic>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

namespace {

// Callers may pass a null buffer or size 0 to go without the message; a longer text is cut to fit
// and still terminated.
void set_err(char* err, size_t n, const std::string& text)
{
    if (err && n) std::snprintf(err, n, "%s", text.c_str());
}

unsigned monotonic_ms()
{
    timespec t{};
    clock_gettime(CLOCK_MONOTONIC, &t);
    // The count wraps at 32 bits, so only differences are meaningful: from 4294967290 to 10 the
    // unsigned subtraction still gives 16 ms.
    return static_cast<unsigned>(t.tv_sec * 1000u + t.tv_nsec / 1000000);
}

unsigned px_ticks(void*) { return monotonic_ms(); }

addrinfo hints_for(int family, bool passive)
{
    addrinfo h{};
    h.ai_family = family == 6 ? AF_INET6 : AF_INET;
    h.ai_socktype = SOCK_STREAM;
    // AI_PASSIVE with a null host yields the wildcard address for listening. AI_V4MAPPED lets an
    // IPv6 dial reach a host with only IPv4 addresses, through their mapped form.
    h.ai_flags = passive ? AI_PASSIVE : (family == 6 ? AI_V4MAPPED : 0);
    return h;
}

void reuse_address(int fd)
{
    const int one = 1;
    setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
}

// --- Listening and accepting -----------------------------------------------------------------
int px_listen(void*, int port, int family, char* err, size_t n)
{
    const addrinfo hints = hints_for(family, true);
    addrinfo* list = nullptr;
    const std::string service = std::to_string(port);
    const int rc = getaddrinfo(nullptr, service.c_str(), &hints, &list);
    if (rc != 0) {
        set_err(err, n, std::string("getaddrinfo error: ") + gai_strerror(rc));
        return -1;
    }
    int fd = -1, why = 0;
    // The first address that can be both bound and listened on wins. errno is saved before
    // close(), which may overwrite it, and the last failure is the one reported.
    for (addrinfo* a = list; a && fd < 0; a = a->ai_next) {
        fd = socket(a->ai_family, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
        if (fd < 0) {
            why = errno;
            continue;
        }
        reuse_address(fd);
        if (bind(fd, a->ai_addr, a->ai_addrlen) != 0 || listen(fd, 1) != 0) {
            why = errno;
            close(fd);
            fd = -1;
        }
    }
    freeaddrinfo(list);
    if (fd < 0) set_err(err, n, std::string("bind error: ") + std::strerror(why));
    return fd;
}

int px_accept(void*, int listener)
{
    if (listener < 0) return -1;
    // The flags are given again because on Linux an accepted socket does not inherit O_NONBLOCK
    // from its listener. With no caller waiting this returns -1 at once.
    return accept4(listener, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
}

// --- Dialling --------------------------------------------------------------------------------
struct Dial {
    std::mutex lock;   // the outcome is settled under it, and so is giving the dial up
    std::atomic<int> state{SERIAL_DIAL_PENDING};
    std::atomic<bool> abandoned{false};
    int fd = -1;
    std::string err;
    unsigned started = 0;
    unsigned timeout = 0;
};

struct Dialler {
    std::mutex lock;
    std::map<int, std::shared_ptr<Dial>> dials;
    int next = 1;
};

Dialler& dialler()
{
    static Dialler d;
    return d;
}

// Waits for a non-blocking connect until it completes, the deadline passes or the dial is
// given up; returns 0 or the error.
int finish_connect(int fd, const Dial& d)
{
    for (;;) {
        const unsigned spent = monotonic_ms() - d.started;
        if (d.abandoned.load() || spent >= d.timeout) return ETIMEDOUT;
        const unsigned left = d.timeout - spent;
        pollfd p{fd, POLLOUT, 0};
        // Waits in slices of at most 100 ms so that an abandoned dial is noticed soon. With a
        // timeout of 250 and 180 ms spent, the slice is the remaining 70.
        const int r = poll(&p, 1, static_cast<int>(left < 100 ? left : 100));
        if (r < 0 && errno != EINTR) return errno;
        if (r <= 0) continue;
        // Writability only says that the connect has finished, well or badly; SO_ERROR tells
        // which, with 0 for success.
        int error = 0;
        socklen_t len = sizeof error;
        if (getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &len) != 0) return errno;
        return error;
    }
}

// Takes its arguments by value because the thread outlives the call that started it. The deadline
// counts from px_dial_start, so the name lookup and all the addresses tried share one timeout.
void run_dial(std::shared_ptr<Dial> d, std::string host, int port, int family)
{
    const addrinfo hints = hints_for(family, false);
    addrinfo* list = nullptr;
    const std::string service = std::to_string(port);
    const int rc = getaddrinfo(host.c_str(), service.c_str(), &hints, &list);
    if (rc != 0) {
        d->err = gai_strerror(rc);
        d->state.store(SERIAL_DIAL_UNRESOLVED);
        return;
    }
    int why = ETIMEDOUT, fd = -1;
    for (addrinfo* a = list; a && fd < 0; a = a->ai_next) {
        fd = socket(a->ai_family, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
        if (fd < 0) {
            why = errno;
            continue;
        }
        reuse_address(fd);
        int error = connect(fd, a->ai_addr, a->ai_addrlen) == 0 ? 0 : errno;
        if (error == EINPROGRESS) error = finish_connect(fd, *d);
        if (error) {
            why = error;
            close(fd);
            fd = -1;
        }
    }
    freeaddrinfo(list);
    // Checking for abandonment and publishing the result under one lock leaves no gap for a
    // cancel: either it comes first and the socket is closed here, or it finds
    // SERIAL_DIAL_CONNECTED and closes the socket itself.
    std::lock_guard<std::mutex> g(d->lock);
    if (fd >= 0 && d->abandoned.load()) {
        close(fd);
        fd = -1;
    }
    d->fd = fd;
    if (fd < 0) d->err = std::strerror(why);
    // Stored last, since px_dial_poll reads fd and err without the lock once it sees a state other
    // than pending.
    d->state.store(fd >= 0 ? SERIAL_DIAL_CONNECTED : SERIAL_DIAL_FAILED);
}

int px_dial_start(void*, const char* host, int port, int family, unsigned timeout_ms)
{
    auto d = std::make_shared<Dial>();
    d->started = monotonic_ms();
    d->timeout = timeout_ms;
    Dialler& dl = dialler();
    int id;
    {
        std::lock_guard<std::mutex> g(dl.lock);
        id = dl.next++;
        if (dl.next <= 0) dl.next = 1;
        dl.dials[id] = d;
    }
    // Creating a thread can throw; the record entered above is then withdrawn, so no id stays
    // pending without a thread behind it.
    try {
        std::thread(run_dial, d, std::string(host ? host : ""), port, family).detach();
    } catch (...) {
        std::lock_guard<std::mutex> g(dl.lock);
        dl.dials.erase(id);
        return -1;
    }
    return id;
}

// The map's lock is released on return, before px_dial_cancel takes the dial's own lock, so the
// two are not held together.
std::shared_ptr<Dial> take_dial(int id, bool erase)
{
    Dialler& dl = dialler();
    std::lock_guard<std::mutex> g(dl.lock);
    auto it = dl.dials.find(id);
    if (it == dl.dials.end()) return nullptr;
    std::shared_ptr<Dial> d = it->second;
    if (erase) dl.dials.erase(it);
    return d;
}

void px_dial_cancel(void*, int id);

int px_dial_poll(void*, int id, int* fd, char* err, size_t n)
{
    std::shared_ptr<Dial> d = take_dial(id, false);
    if (!d) {
        set_err(err, n, "no such call");
        return SERIAL_DIAL_FAILED;
    }
    const int state = d->state.load();
    // The extra second lets finish_connect report its own timeout first: with a timeout of 5000
    // the dial stays pending here until 6000 ms have passed.
    if (state == SERIAL_DIAL_PENDING) {
        // A name lookup that hangs past the deadline ends the call all the same (the lookup
        // thread finishes on its own and closes what it finds).
        if (monotonic_ms() - d->started < d->timeout + 1000) return SERIAL_DIAL_PENDING;
        px_dial_cancel(nullptr, id);
        set_err(err, n, std::strerror(ETIMEDOUT));
        return SERIAL_DIAL_FAILED;
    }
    // The outcome is delivered once. The id is now unknown, so a later cancel cannot close the
    // descriptor, which belongs to the caller from here on.
    take_dial(id, true);
    if (state == SERIAL_DIAL_CONNECTED) *fd = d->fd;
    else set_err(err, n, d->err);
    return state;
}

void px_dial_cancel(void*, int id)
{
    std::shared_ptr<Dial> d = take_dial(id, true);
    if (!d) return;
    std::lock_guard<std::mutex> g(d->lock);
    d->abandoned.store(true);
    // A connection made before the dial saw it was given up is closed here.
    if (d->state.load() == SERIAL_DIAL_CONNECTED && d->fd >= 0) close(d->fd);
}

// --- Connections -----------------------------------------------------------------------------
long px_send(void*, int fd, const uint8_t* data, size_t n)
{
    // MSG_NOSIGNAL turns a write to a closed connection into an error instead of a SIGPIPE that
    // would end the process. The count returned may be less than n.
    const ssize_t r = send(fd, data, n, MSG_NOSIGNAL | MSG_DONTWAIT);
    if (r >= 0) return static_cast<long>(r);
    return errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR ? SERIAL_IO_WAIT : SERIAL_IO_BROKEN;
}

long px_recv(void*, int fd, uint8_t* data, size_t n)
{
    const ssize_t r = recv(fd, data, n, MSG_DONTWAIT);
    // A result of 0 for a non-empty buffer means that the other side closed the connection in
    // order.
    if (r >= 0) return static_cast<long>(r);
    return errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR ? SERIAL_IO_WAIT : SERIAL_IO_BROKEN;
}

void px_close(void*, int fd)
{
    if (fd >= 0) close(fd);
}

// --- Serial devices --------------------------------------------------------------------------
speed_t speed_of(int baud)
{
    switch (baud) {
    case 110: return B110;
    case 300: return B300;
    case 600: return B600;
    case 1200: return B1200;
    case 2400: return B2400;
    case 4800: return B4800;
    case 9600: return B9600;
    case 19200: return B19200;
    case 38400: return B38400;
    case 57600: return B57600;
    case 115200: return B115200;
    // B0 serves as the mark for an unlisted rate; px_tty_open refuses it before touching the
    // device, where B0 would mean hanging up.
    default: return B0;
    }
}

int px_tty_open(void*, const char* path, int baud, int bits, char parity, int stop, char* err, size_t n)
{
    const speed_t speed = speed_of(baud);
    if (speed == B0) {
        set_err(err, n, "rate not supported");
        return -1;
    }
    // O_NOCTTY keeps the device from becoming the process's controlling terminal, and O_NONBLOCK
    // keeps open() from waiting for a carrier.
    const int fd = open(path, O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        set_err(err, n, std::strerror(errno));
        return -1;
    }
    const auto fail = [&](const std::string& why) {
        set_err(err, n, why);
        close(fd);
        return -1;
    };
    if (!isatty(fd)) return fail("not a serial device");
    // Exclusive: no other program opens the device while the card holds it.
    if (flock(fd, LOCK_EX | LOCK_NB) != 0) return fail("in use by another program");
    // flock only binds programs that also ask for the lock; TIOCEXCL makes the kernel refuse
    // further opens by unprivileged processes.
    ioctl(fd, TIOCEXCL);
    termios t{};
    if (tcgetattr(fd, &t) != 0) return fail(std::strerror(errno));
    cfmakeraw(&t);
    cfsetispeed(&t, speed);
    cfsetospeed(&t, speed);
    // The size, parity, stop and hardware flow bits are cleared first because the device keeps its
    // earlier settings, and the size is a multi-bit field that cannot simply be ORed over.
    t.c_cflag &= ~static_cast<tcflag_t>(CSIZE | PARENB | PARODD | CSTOPB | CRTSCTS);
    t.c_cflag |= bits == 5 ? CS5 : bits == 6 ? CS6 : bits == 7 ? CS7 : CS8;
    // CLOCAL ignores the modem status lines, so a missing carrier does not matter; CREAD enables
    // the receiver.
    t.c_cflag |= CLOCAL | CREAD;
    if (parity == 'E' || parity == 'O') {
        t.c_cflag |= PARENB;
        if (parity == 'O') t.c_cflag |= PARODD;
        t.c_iflag |= INPCK;
    }
    if (stop == 2) t.c_cflag |= CSTOPB;
    // No software flow control: sending goes on whatever the other side sends.
    t.c_iflag &= ~static_cast<tcflag_t>(IXON | IXOFF | IXANY);
    t.c_cc[VMIN] = 0;
    t.c_cc[VTIME] = 0;
    if (tcsetattr(fd, TCSANOW, &t) != 0) return fail(std::strerror(errno));
    // tcsetattr succeeds if it could apply any of the changes, so the rate is read back to confirm
    // it.
    termios check{};
    if (tcgetattr(fd, &check) != 0 || cfgetospeed(&check) != speed) return fail("the device refused the rate");
    return fd;
}

long px_tty_read(void*, int fd, uint8_t* data, size_t n)
{
    const ssize_t r = read(fd, data, n);
    // With VMIN and VTIME at 0, a result of 0 can simply mean that no byte is waiting, unlike in
    // px_recv.
    if (r >= 0) return static_cast<long>(r);
    return errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR ? SERIAL_IO_WAIT : SERIAL_IO_BROKEN;
}

long px_tty_write(void*, int fd, const uint8_t* data, size_t n)
{
    const ssize_t r = write(fd, data, n);
    if (r >= 0) return static_cast<long>(r);
    return errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR ? SERIAL_IO_WAIT : SERIAL_IO_BROKEN;
}

void px_tty_close(void*, int fd)
{
    if (fd >= 0) close(fd);
}

} // namespace

const SerialHostOps* serial_posix_ops()
{
    // The entries are matched by position, so their order must follow the members of
    // SerialHostOps. The context is null because the functions ignore their first argument and
    // keep dial state in dialler().
    static const SerialHostOps ops{nullptr,      px_ticks,  px_listen,  px_accept,      px_dial_start,
                                   px_dial_poll, px_dial_cancel, px_send, px_recv,     px_close,
                                   px_tty_open,  px_tty_read,    px_tty_write, px_tty_close};
    return &ops;
}
