#include "snapshot/rewind.h"

#include <cstring>
#include <deque>
#include <memory>
#include <vector>

#include "core/machine.h"
#include "snapshot/snapshot.h"

struct RewindEntry {
    uint64_t time;     // emulated cycles since the ring began
    size_t size;       // bytes of the snapshot
    std::vector<std::shared_ptr<const std::vector<uint8_t>>> chunks;
};

struct RewindRing {
    uint64_t now = 0;          // emulated cycles since the ring began
    uint32_t last_cycle = 0;   // cpu.cycle_count at the last frame end
    int64_t since = 0;         // cycles since the last snapshot is due (may run half a frame ahead)
    bool started = false;
    bool enabled = true;
    std::deque<RewindEntry> entries;   // oldest first
    std::vector<uint8_t> scratch;      // the snapshot being taken, kept for its capacity
};

void RewindRingFree::operator()(RewindRing* r) const { delete r; }

namespace {

RewindRing* ring(Machine* m)
{
    if (!m->rewind) m->rewind.reset(new RewindRing);
    return m->rewind.get();
}

// Cuts the snapshot into chunks, sharing each one that equals the newest entry's chunk at the
// same place.
RewindEntry make_entry(const std::vector<uint8_t>& bytes, uint64_t time, const RewindEntry* before)
{
    RewindEntry e{time, bytes.size(), {}};
    const size_t n = (bytes.size() + REWIND_CHUNK - 1) / REWIND_CHUNK;
    e.chunks.reserve(n);
    for (size_t i = 0; i < n; ++i) {
        const size_t from = i * REWIND_CHUNK;
        const size_t len = std::min(REWIND_CHUNK, bytes.size() - from);
        if (before && i < before->chunks.size()) {
            const auto& old = before->chunks[i];
            if (old->size() == len && !std::memcmp(old->data(), bytes.data() + from, len)) {
                e.chunks.push_back(old);
                continue;
            }
        }
        e.chunks.push_back(std::make_shared<const std::vector<uint8_t>>(bytes.begin() + long(from),
                                                                        bytes.begin() + long(from + len)));
    }
    return e;
}

void take(Machine* m, RewindRing* r)
{
    snapshot_encode(m, &r->scratch);
    const RewindEntry* before = r->entries.empty() ? nullptr : &r->entries.back();
    r->entries.push_back(make_entry(r->scratch, r->now, before));
    while (r->entries.size() > size_t(REWIND_SECONDS)) r->entries.pop_front();
}

} // namespace

void rewind_frame_end(Machine* m)
{
    RewindRing* r = ring(m);
    if (!r->enabled) return;
    const uint32_t cycle = m->cpu.cycle_count;
    // The ring's first frame: the one that just ended took a frame's cycles.
    if (!r->started) {
        r->started = true;
        r->last_cycle = cycle - static_cast<uint32_t>(m->ula.frame_lines * m->ula.cycles_per_line);
    }
    uint32_t ran = cycle - r->last_cycle;
    r->last_cycle = cycle;
    // A machine set up again starts its count from 0: no time passed.
    if (ran > 4 * REWIND_PERIOD_CYCLES) ran = 0;
    r->now += ran;
    r->since += ran;
    // A second is due at the frame end nearest to it (the first frame after a reset is short).
    if (r->since + REWIND_PERIOD_CYCLES / 100 < REWIND_PERIOD_CYCLES) return;
    r->since -= REWIND_PERIOD_CYCLES;
    if (r->since >= REWIND_PERIOD_CYCLES || r->since < -int64_t(REWIND_PERIOD_CYCLES)) r->since = 0;
    take(m, r);
}

int rewind_step(Machine* m, int seconds, std::string* error)
{
    RewindRing* r = ring(m);
    int done = 0;
    for (; done < seconds; ++done) {
        // The newest snapshot at least half a second before the present moment.
        const uint64_t limit = r->now >= REWIND_PERIOD_CYCLES / 2 ? r->now - REWIND_PERIOD_CYCLES / 2 : 0;
        while (!r->entries.empty() && (r->entries.back().time > limit || r->now < REWIND_PERIOD_CYCLES / 2))
            r->entries.pop_back();
        if (r->entries.empty()) break;
        const RewindEntry& e = r->entries.back();
        std::vector<uint8_t> bytes;
        bytes.reserve(e.size);
        for (const auto& c : e.chunks) bytes.insert(bytes.end(), c->begin(), c->end());
        std::string why;
        if (!snapshot_load_bytes(m, bytes.data(), bytes.size(), SNAP_LOAD_REWIND, &why)) {
            // Another machine was set up since: its past is not this one's.
            rewind_clear(m);
            break;
        }
        r = ring(m);
        r->now = e.time;
        r->since = 0;
        r->last_cycle = m->cpu.cycle_count;
    }
    if (done == 0 && error->empty()) *error = "Nothing to rewind";
    return done;
}

void rewind_set_enabled(Machine* m, int on)
{
    rewind_clear(m);
    ring(m)->enabled = on != 0;
}

void rewind_clear(Machine* m)
{
    if (!m->rewind) return;
    RewindRing* r = m->rewind.get();
    r->entries.clear();
    r->since = 0;
    r->started = false;
}

int rewind_count(const Machine* m) { return m->rewind ? int(m->rewind->entries.size()) : 0; }

size_t rewind_memory(const Machine* m)
{
    if (!m->rewind) return 0;
    size_t total = 0;
    const RewindEntry* before = nullptr;
    for (const RewindEntry& e : m->rewind->entries) {
        for (size_t i = 0; i < e.chunks.size(); ++i)
            if (!before || i >= before->chunks.size() || before->chunks[i] != e.chunks[i]) total += e.chunks[i]->size();
        total += e.chunks.size() * sizeof(e.chunks[0]) + sizeof e;
        before = &e;
    }
    return total;
}
