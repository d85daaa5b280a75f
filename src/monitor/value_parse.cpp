#include "monitor/value_parse.h"

namespace {

int digit_value(char c, int base)
{
    int d = -1;
    if (c >= '0' && c <= '9') d = c - '0';
    else if (c >= 'a' && c <= 'f') d = c - 'a' + 10;
    else if (c >= 'A' && c <= 'F') d = c - 'A' + 10;
    return d >= 0 && d < base ? d : -1;
}

} // namespace

int parse_number(const char* text, int* pos, long* value)
{
    int p = *pos;
    while (text[p] == ' ' || text[p] == '\t') ++p;
    int base = 10;
    if (text[p] == '%') {
        base = 2;
        ++p;
    } else if (text[p] == '$' || text[p] == '#') {
        base = 16;
        ++p;
    }
    long v = 0;
    int digits = 0;
    for (int d; (d = digit_value(text[p], base)) >= 0; ++p, ++digits) {
        // Far beyond any address: keep the value from overflowing on absurd input.
        if (v < 0x10000000L) v = v * base + d;
    }
    if (!digits) return 0;
    *value = v;
    *pos = p;
    return 1;
}
