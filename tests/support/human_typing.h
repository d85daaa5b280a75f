#pragma once
// A person typing text on a US keyboard (whose symbols sit where the Oric's do), as a list of
// timed key events: each key goes down `interval_ms` after the one before and stays down
// `hold_ms` (when that is longer than the interval, the next key goes down before this one is
// up), except that a key typed again is let go first. Shift goes down `shift_lead_ms` before a
// shifted key (but after the key before it goes down) and up `shift_lag_ms` after the key's
// release (negative: before it; always before the next key goes down), held across shifted
// keys that follow one another.
#include <string>
#include <vector>

struct HumanTiming {
    const char* name;
    int interval_ms, hold_ms, shift_lead_ms, shift_lag_ms;
};

constexpr int TYPED_SHIFT = -1;   // the left Shift key

struct TimedKey {
    int ms;     // from the first key on (Shift may come a little earlier: negative)
    int key;    // the key's unshifted character ('\r' Return, 0x7F Delete, lower-case letters), or TYPED_SHIFT
    int down;
};

// Events in time order; characters that no key types are left out.
std::vector<TimedKey> human_typing(const std::string& text, const HumanTiming& t);
