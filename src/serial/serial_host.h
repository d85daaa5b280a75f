#pragma once
// What the serial back-ends need of the host: a millisecond clock, TCP connections and a
// serial device. The host fills the table (host/serial_posix.h for POSIX sockets and termios);
// a test may put its own in place. Nothing here ever blocks the caller: connections are
// dialled in the background and polled, every socket and device is non-blocking.
//
// Every entry receives `context` first. Handles are small non-negative integers; -1 is none.
// Error texts are the system's description of the failure, written into `err` (size `n`).
#include <cstddef>
#include <cstdint>

constexpr long SERIAL_IO_WAIT = -1;     // nothing to read, or no room to write, just now
constexpr long SERIAL_IO_BROKEN = -2;   // the connection or device failed

// How a dial ended (dial_poll).
constexpr int SERIAL_DIAL_PENDING = 0;
constexpr int SERIAL_DIAL_CONNECTED = 1;
constexpr int SERIAL_DIAL_NO_SOCKET = -1;    // no socket could be created
constexpr int SERIAL_DIAL_UNRESOLVED = -2;   // the host name did not resolve
constexpr int SERIAL_DIAL_FAILED = -3;       // no address accepted the connection in time

struct SerialHostOps {
    void* context;
    // Milliseconds since some fixed point.
    unsigned (*ticks_ms)(void* context);

    // A listening TCP socket on `port` (family 6: IPv6, else IPv4), backlog 1, non-blocking.
    // -1 on failure, with `err` beginning "getaddrinfo error: " or "bind error: ".
    int (*tcp_listen)(void* context, int port, int family, char* err, size_t n);
    // A waiting incoming connection (non-blocking), or -1 when none waits.
    int (*tcp_accept)(void* context, int listener);
    // Starts dialling host:port; the attempt gives up after `timeout_ms`. Returns a dial
    // handle, or -1 when none can be started (then as SERIAL_DIAL_NO_SOCKET).
    int (*dial_start)(void* context, const char* host, int port, int family, unsigned timeout_ms);
    // SERIAL_DIAL_*; on CONNECTED *fd is the connection (non-blocking), on a failure `err` says
    // why. A finished dial's handle is released by this call.
    int (*dial_poll)(void* context, int dial, int* fd, char* err, size_t n);
    // Gives a running dial up (its connection, if it comes, is closed).
    void (*dial_cancel)(void* context, int dial);
    // Bytes sent (0 ... n), SERIAL_IO_WAIT or SERIAL_IO_BROKEN.
    long (*tcp_send)(void* context, int fd, const uint8_t* data, size_t n);
    // Bytes received (1 ... n), 0 when the remote side closed the connection, SERIAL_IO_WAIT
    // or SERIAL_IO_BROKEN.
    long (*tcp_recv)(void* context, int fd, uint8_t* data, size_t n);
    void (*tcp_close)(void* context, int fd);

    // Opens a serial device for reading and writing, exclusively and non-blocking, with the
    // rate, data bits, parity ('N', 'E', 'O') and stop bits, raw, no flow control, no time-outs.
    // -1 on failure with `err` set.
    int (*tty_open)(void* context, const char* path, int baud, int bits, char parity, int stop, char* err, size_t n);
    long (*tty_read)(void* context, int fd, uint8_t* data, size_t n);
    long (*tty_write)(void* context, int fd, const uint8_t* data, size_t n);
    void (*tty_close)(void* context, int fd);
};
