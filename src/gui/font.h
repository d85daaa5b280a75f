/*
 * Shares one glyph table: 128 character codes, 12 bytes each.
 */
#pragma once
#include <cstdint>
extern const uint8_t GUI_FONT[128][12];
