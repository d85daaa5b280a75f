#include "gui/font.h"

// Blank glyphs until the drawn font arrives.
const uint8_t GUI_FONT[128][12] = {};
