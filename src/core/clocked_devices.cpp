#include "core/clocked_devices.h"

namespace {

// A polled device's IRQ output where the CPU polls it, for the interrupt decision after the
// instruction.
inline void keep_poll(Machine* m, uint8_t bit)
{
    m->irq_polled = static_cast<uint8_t>((m->irq_polled & ~bit) | (m->cpu.irq_lines & bit));
    m->irq_polled_mask |= bit;
}

} // namespace

template <int D> void device_sync_to(Machine* m, unsigned back)
{
    constexpr ClockedDevice d = CLOCKED_DEVICES[D];
    static_assert(d.polled_irq, "only a polled device is brought to a cycle inside an instruction");
    if (!d.fitted(m)) return;
    if (m->in_run) catch_up(m);
    const unsigned poll = cpu_irq_poll_back(&m->cpu);
    unsigned& pending = m->*d.pending;
    if (back < poll && pending >= poll) {
        // With no event before the poll point the line there is the line now.
        if (device_event_before(pending, m->*d.limit, poll)) device_advance<D>(m, pending - poll);
        keep_poll(m, d.polled_irq);
    }
    if (pending > back) device_advance<D>(m, pending - back);
}

template <int D> void device_sync(Machine* m)
{
    constexpr ClockedDevice d = CLOCKED_DEVICES[D];
    if constexpr (d.polled_irq != 0) {
        device_sync_to<D>(m, 0);
    } else {
        if (!d.fitted(m)) return;
        if (m->in_run) catch_up(m);
        if (m->*d.pending) device_advance<D>(m, m->*d.pending);
    }
}

template void device_sync_to<DEV_VIA>(Machine*, unsigned);
template void device_sync_to<DEV_VIA2>(Machine*, unsigned);
template void device_sync<DEV_VIA>(Machine*);
template void device_sync<DEV_VIA2>(Machine*);
template void device_sync<DEV_FDC>(Machine*);
template void device_sync<DEV_SERIAL>(Machine*);

void devices_sync(Machine* m)
{
    for_each_device([&](auto id) { device_sync<id>(m); });
}

