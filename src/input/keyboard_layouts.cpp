// Keyboard tables: the three host layouts (matrix position -> host key code) and the key
// rectangles and codes of the three on-screen keyboard images.
#include "input/keyboard.h"

namespace {

// Builds, at compile time, the constant tables that the keyboard code reads through the two
// pointer arrays at the end. The azerty and qwertz layouts are copies of the qwerty one with a few
// positions overwritten, and the Oric-1 rectangles are made from the Atmos ones in the same way.
// Rectangles, normal codes and alternate codes are then joined by key index into one record per
// on-screen key. Nothing here changes at run time, so there is no set-up call to make. A 0 marks a
// matrix position without a key, and kbd_set_key turns away code 0 before it searches, so such
// gaps never match.
constexpr SDL_Keycode NONE = 0;
// ORed into a key code to ask for Left shift as well: SH | SDLK_SEMICOLON is 0x8000 | 0x3B =
// 0x803B.
constexpr SDL_Keycode SH = VKBD_SHIFT_FLAG;

// The qwerty layout, one line per matrix row, bits 0 to 7.
constexpr SDL_Keycode QWERTY[KBD_MATRIX_KEYS] = {
    /* 0 */ SDLK_7, SDLK_n, SDLK_5, SDLK_v, SDLK_RCTRL, SDLK_1, SDLK_x, SDLK_3,
    /* 1 */ SDLK_j, SDLK_t, SDLK_r, SDLK_f, NONE, SDLK_ESCAPE, SDLK_q, SDLK_d,
    /* 2 */ SDLK_m, SDLK_6, SDLK_b, SDLK_4, SDLK_LCTRL, SDLK_z, SDLK_2, SDLK_c,
    /* 3 */ SDLK_k, SDLK_9, SDLK_SEMICOLON, SDLK_MINUS, SDLK_HASH, NONE, SDLK_BACKSLASH, SDLK_QUOTE,
    /* 4 */ SDLK_SPACE, SDLK_COMMA, SDLK_PERIOD, SDLK_UP, SDLK_LSHIFT, SDLK_LEFT, SDLK_DOWN, SDLK_RIGHT,
    /* 5 */ SDLK_u, SDLK_i, SDLK_o, SDLK_p, SDLK_LALT, SDLK_BACKSPACE, SDLK_RIGHTBRACKET, SDLK_LEFTBRACKET,
    /* 6 */ SDLK_y, SDLK_h, SDLK_g, SDLK_e, SDLK_RALT, SDLK_a, SDLK_s, SDLK_w,
    /* 7 */ SDLK_8, SDLK_l, SDLK_0, SDLK_SLASH, SDLK_RSHIFT, SDLK_RETURN, SDLK_BACKQUOTE, SDLK_EQUALS,
};

// One position to overwrite, given as matrix row and bit (both 0 to 7).
struct LayoutChange { int row, bit; SDL_Keycode code; };

// The four entries trade codes among themselves (A with Q, W with Z), so no code appears twice.
// That matters because kbd_set_key stops at the first position that matches.
constexpr LayoutChange AZERTY_CHANGES[] = {
    {1, 6, SDLK_a},
    {2, 5, SDLK_w},
    {6, 5, SDLK_q},
    {6, 7, SDLK_z},
};

constexpr LayoutChange QWERTZ_CHANGES[] = {
    {2, 5, SDLK_y},
    {6, 0, SDLK_z},
};

// A function cannot return a bare array, so the struct carries it out of derive.
struct LayoutRows { SDL_Keycode key[KBD_MATRIX_KEYS]; };

template <size_t N>
constexpr LayoutRows derive(const LayoutChange (&changes)[N]) {
    LayoutRows out{};
    for (int i = 0; i < KBD_MATRIX_KEYS; i++) out.key[i] = QWERTY[i];
    // For example {6, 7, SDLK_z} lands on 6 * 8 + 7 = 55, where qwerty has W. A position past 63
    // would stop the build, since the result must be a constant expression.
    for (const LayoutChange& c : changes) out.key[c.row * 8 + c.bit] = c.code;
    return out;
}

constexpr LayoutRows AZERTY = derive(AZERTY_CHANGES);
constexpr LayoutRows QWERTZ = derive(QWERTZ_CHANGES);

// --- On-screen keyboards ----------------------------------------------------------------
constexpr bool modifier(SDL_Keycode c) {
    // Compares whole codes, so one carrying the shift flag does not count as a modifier.
    return c == SDLK_LCTRL || c == SDLK_LSHIFT || c == SDLK_LALT || c == SDLK_RSHIFT;
}

// Where each key is drawn on the on-screen keyboard pictures (images/gfx_*kbd.bmp): the
// script that draws them writes the rectangles too.
struct Rect { int x, y, w, h; };
// `key` is the key's index in the image, from 0 to VKBD_KEY_COUNT - 1.
struct RectChange { int key; Rect rect; };

#include "input/vkbd_rects.inc"

struct RectSet { Rect key[VKBD_KEY_COUNT]; };

template <size_t N>
constexpr RectSet derive_rects(const Rect (&base)[VKBD_KEY_COUNT], const RectChange (&changes)[N]) {
    RectSet out{};
    for (int i = 0; i < VKBD_KEY_COUNT; i++) out.key[i] = base[i];
    for (const RectChange& c : changes) out.key[c.key] = c.rect;
    return out;
}

// Keys not named in ORIC1_CHANGES keep their Atmos rectangle.
constexpr RectSet ORIC1_RECTS = derive_rects(ATMOS_RECTS, ORIC1_CHANGES);

// Codes of the 62 keys of the Oric-1 and Atmos images, in key order.
constexpr SDL_Keycode ATMOS_CODES[VKBD_KEY_COUNT] = {
    SDLK_1, SDLK_2, SDLK_3, SDLK_4, SDLK_5, SDLK_6, SDLK_7, SDLK_8, SDLK_9, SDLK_0,
    SDLK_MINUS, SDLK_EQUALS, SDLK_BACKSLASH, SDLK_ESCAPE,
    SDLK_q, SDLK_w, SDLK_e, SDLK_r, SDLK_t, SDLK_y, SDLK_u, SDLK_i, SDLK_o, SDLK_p,
    SDLK_LEFTBRACKET, SDLK_RIGHTBRACKET, SDLK_BACKSPACE,
    SDLK_LCTRL, SDLK_a, SDLK_s, SDLK_d, SDLK_f, SDLK_g, SDLK_h, SDLK_j, SDLK_k, SDLK_l,
    SDLK_SEMICOLON, SDLK_QUOTE, SDLK_RETURN,
    SDLK_LSHIFT, SDLK_z, SDLK_x, SDLK_c, SDLK_v, SDLK_b, SDLK_n, SDLK_m,
    SDLK_COMMA, SDLK_PERIOD, SDLK_SLASH, SDLK_RSHIFT,
    SDLK_LEFT, SDLK_DOWN, SDLK_SPACE, SDLK_UP, SDLK_RIGHT, SDLK_RALT,
    SDLK_SPACE, SDLK_SPACE, SDLK_SPACE, SDLK_SPACE,
};

// The Pravetz image: normal codes, and the codes used while a sticky shift is held.
constexpr SDL_Keycode PRAVETZ_CODES[VKBD_KEY_COUNT] = {
    SDLK_1, SDLK_2, SDLK_3, SDLK_4, SDLK_5, SDLK_6, SDLK_7, SDLK_8, SDLK_9, SDLK_0,
    SH | SDLK_SEMICOLON, SDLK_MINUS, SDLK_SEMICOLON, SDLK_ESCAPE,
    SDLK_q, SDLK_w, SDLK_e, SDLK_r, SDLK_t, SDLK_y, SDLK_u, SDLK_i, SDLK_o, SDLK_p,
    SH | SDLK_2, SDLK_BACKSLASH, SDLK_BACKSPACE,
    SDLK_LCTRL, SDLK_a, SDLK_s, SDLK_d, SDLK_f, SDLK_g, SDLK_h, SDLK_j, SDLK_k, SDLK_l,
    SDLK_LEFTBRACKET, SDLK_RIGHTBRACKET, SDLK_RETURN,
    SDLK_LSHIFT, SDLK_z, SDLK_x, SDLK_c, SDLK_v, SDLK_b, SDLK_n, SDLK_m,
    SDLK_COMMA, SDLK_PERIOD, SDLK_SLASH, SDLK_RSHIFT,
    SDLK_LEFT, SDLK_DOWN, SDLK_SPACE, SDLK_UP, SDLK_RIGHT, SDLK_RALT,
    SH | SDLK_6, SDLK_SPACE, SDLK_SPACE, SDLK_SPACE,
};

// Must stay in step with PRAVETZ_CODES index by index: key 1 gives SDLK_2 normally and SDLK_QUOTE
// here. A list that is too short still compiles, with its tail filled with 0.
constexpr SDL_Keycode PRAVETZ_ALT_CODES[VKBD_KEY_COUNT] = {
    SDLK_1, SDLK_QUOTE, SDLK_3, SDLK_4, SDLK_5, SDLK_7, SH | SDLK_QUOTE, SDLK_9, SDLK_0, SDLK_MINUS,
    SDLK_8, SH | SDLK_EQUALS, SDLK_EQUALS, SDLK_ESCAPE,
    SDLK_q, SDLK_w, SDLK_e, SDLK_r, SDLK_t, SDLK_y, SDLK_u, SDLK_i, SDLK_o, SDLK_p,
    '~', SDLK_BACKSLASH, SDLK_BACKSPACE,
    SDLK_LCTRL, SDLK_a, SDLK_s, SDLK_d, SDLK_f, SDLK_g, SDLK_h, SDLK_j, SDLK_k, SDLK_l,
    SDLK_LEFTBRACKET, SDLK_RIGHTBRACKET, SDLK_RETURN,
    SDLK_LSHIFT, SDLK_z, SDLK_x, SDLK_c, SDLK_v, SDLK_b, SDLK_n, SDLK_m,
    SDLK_COMMA, SDLK_PERIOD, SDLK_SLASH, SDLK_RSHIFT,
    SDLK_LEFT, SDLK_DOWN, SDLK_SPACE, SDLK_UP, SDLK_RIGHT, SDLK_RALT,
    SDLK_BACKQUOTE, SDLK_SPACE, SDLK_SPACE, SDLK_SPACE,
};

struct KeySet { VKey key[VKBD_KEY_COUNT]; };

constexpr KeySet build(const Rect (&rects)[VKBD_KEY_COUNT], const SDL_Keycode (&codes)[VKBD_KEY_COUNT],
                       const SDL_Keycode (&alt)[VKBD_KEY_COUNT]) {
    // The flag comes from the normal code alone. The int16_t casts are needed because brace
    // initialisation rejects narrowing from int.
    KeySet s{};
    for (int k = 0; k < VKBD_KEY_COUNT; k++) {
        const Rect& r = rects[k];
        s.key[k] = VKey{int16_t(r.x), int16_t(r.y), int16_t(r.w), int16_t(r.h),
                        codes[k], alt[k], uint8_t(modifier(codes[k]) ? 1 : 0)};
    }
    return s;
}

// Passing the same codes twice makes alt_code equal to code for each key.
constexpr KeySet ORIC1_KEYS = build(ORIC1_RECTS.key, ATMOS_CODES, ATMOS_CODES);
constexpr KeySet ATMOS_KEYS = build(ATMOS_RECTS, ATMOS_CODES, ATMOS_CODES);
constexpr KeySet PRAVETZ_KEYS = build(PRAVETZ_RECTS, PRAVETZ_CODES, PRAVETZ_ALT_CODES);

} // namespace

// Ordered as KbdLayout, whose values index it. The header's extern declaration gives this const
// array external linkage.
const SDL_Keycode* const LAYOUT_TABLE[KBD_LAYOUT_COUNT] = {QWERTY, AZERTY.key, QWERTZ.key};

// Ordered as VkbdImage; a new image needs its entry at the matching place.
const VKey* const VKBD_KEYS[VKBD_IMAGE_COUNT] = {ORIC1_KEYS.key, ATMOS_KEYS.key, PRAVETZ_KEYS.key};
