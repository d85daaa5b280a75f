/*
 * Turns text into key presses and releases in one pass, carrying the Shift state from character to
 * character, then sorts them by time. Each character looks one ahead, to decide when its key and
 * Shift must be up.
 */
#include "support/human_typing.h"

#include <algorithm>
#include <cstring>

namespace {

// The key that types a character and whether it needs Shift; 0 for none.
int key_of(char c, bool* shifted)
{
    // The two strings pair up by position, so '(' gives '9' with Shift. A zero character is kept
    // from strchr, which would match the terminator.
    static const char SHIFTED[] = ":+\"()*$<>?!&%#@^_", BASE[] = ";='9084,./175326-";
    const char* p = c ? std::strchr(SHIFTED, c) : nullptr;
    *shifted = p != nullptr;
    if (p) return BASE[p - SHIFTED];
    if (c >= 'A' && c <= 'Z') return c - 'A' + 'a';
    if (c == '\n') return '\r';
    if (c == '\r' || c == 0x7F || (c >= ' ' && c < 0x7F)) return c;
    return 0;
}

} // namespace

std::vector<TimedKey> human_typing(const std::string& text, const HumanTiming& t)
{
    std::vector<TimedKey> out;
    bool shift_down = false;
    for (size_t i = 0; i < text.size(); ++i) {
        bool shifted, next_shifted = false;
        const int key = key_of(text[i], &shifted);
        if (!key) continue;
        // Counted from the text position, so a skipped character leaves a pause.
        const int down_at = static_cast<int>(i) * t.interval_ms;
        const int next_down_at = down_at + t.interval_ms;
        const int next = i + 1 < text.size() ? key_of(text[i + 1], &next_shifted) : 0;
        const int hold = next == key ? t.interval_ms - 12 : t.hold_ms;
        if (shifted && !shift_down) {
            out.push_back({std::max(down_at - t.shift_lead_ms, down_at - t.interval_ms + 5), TYPED_SHIFT, 1});
            shift_down = true;
        }
        if (shifted && !next_shifted) {
            out.push_back({std::min(down_at + hold + t.shift_lag_ms, next_down_at - 5), TYPED_SHIFT, 0});
            shift_down = false;
        }
        out.push_back({down_at, key, 1});
        out.push_back({down_at + hold, key, 0});
    }
    // Stable, so that with no lead Shift still precedes its key at the same millisecond.
    std::stable_sort(out.begin(), out.end(), [](const TimedKey& a, const TimedKey& b) { return a.ms < b.ms; });
    return out;
}
