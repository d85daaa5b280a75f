/*
 * Gives the chip back what it sends, through a ring where equal indexes mean empty. lb_write moves
 * write_index, lb_read moves read_index, and neither touches the other's.
 */
#include "serial/serial_loopback.h"

namespace {

constexpr uint8_t RING_MASK = 15;

SerialLoopback* plug(void* owner) { return static_cast<SerialLoopback*>(owner); }

int lb_write(void* owner, uint8_t b)
{
    SerialLoopback* lb = plug(owner);
    // One slot stays unused: with write_index 15 and read_index 0, storing would make both 0, and
    // a full ring would look empty.
    if (((lb->write_index + 1) & RING_MASK) == lb->read_index) return 0;
    lb->ring[lb->write_index] = b;
    lb->write_index = static_cast<uint8_t>((lb->write_index + 1) & RING_MASK);
    return 1;
}

// Leaves the byte in place; lb_read takes it out.
int lb_poll(void* owner, uint8_t* b)
{
    SerialLoopback* lb = plug(owner);
    if (lb->read_index == lb->write_index) return 0;
    *b = lb->ring[lb->read_index];
    return 1;
}

int lb_read(void* owner, uint8_t* b)
{
    SerialLoopback* lb = plug(owner);
    if (!lb_poll(owner, b)) return 0;
    lb->read_index = static_cast<uint8_t>((lb->read_index + 1) & RING_MASK);
    return 1;
}

// The plug ties DCD and DSR to their active level: carrier present, data set ready.
uint8_t lb_status(void*, uint8_t s) { return static_cast<uint8_t>(s & 0x9F); }

} // namespace

void loopback_install(SerialLoopback* lb, AciaBackend* be)
{
    *lb = SerialLoopback{};
    *be = AciaBackend{lb, lb_status, lb_poll, lb_read, lb_write, nullptr};
}
