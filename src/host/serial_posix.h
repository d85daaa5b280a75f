#pragma once
// The serial card's host services on a POSIX system: TCP through non-blocking sockets (a dial
// resolves and connects on a thread of its own and is polled, so the emulation never waits on
// the network), serial devices through termios, and a monotonic millisecond clock.
#include "serial/serial_host.h"

// The process's table (its context lives as long as the process).
const SerialHostOps* serial_posix_ops();
