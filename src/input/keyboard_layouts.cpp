// Keyboard tables: the three host layouts (matrix position -> host key code) and the key
// rectangles and codes of the three on-screen keyboard images.
#include "input/keyboard.h"

namespace {

constexpr SDL_Keycode NONE = 0;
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

struct LayoutChange { int row, bit; SDL_Keycode code; };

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

struct LayoutRows { SDL_Keycode key[KBD_MATRIX_KEYS]; };

template <size_t N>
constexpr LayoutRows derive(const LayoutChange (&changes)[N]) {
    LayoutRows out{};
    for (int i = 0; i < KBD_MATRIX_KEYS; i++) out.key[i] = QWERTY[i];
    for (const LayoutChange& c : changes) out.key[c.row * 8 + c.bit] = c.code;
    return out;
}

constexpr LayoutRows AZERTY = derive(AZERTY_CHANGES);
constexpr LayoutRows QWERTZ = derive(QWERTZ_CHANGES);

// --- On-screen keyboards ----------------------------------------------------------------
constexpr bool modifier(SDL_Keycode c) {
    return c == SDLK_LCTRL || c == SDLK_LSHIFT || c == SDLK_LALT || c == SDLK_RSHIFT;
}

// Where each key is drawn on the on-screen keyboard pictures (images/gfx_*kbd.bmp, made by
// scripts/make_images.py --rects): x, y, width, height in key-table order; a zero-size
// rectangle cannot be clicked.
struct Rect { int x, y, w, h; };

constexpr Rect ORIC1_RECTS[VKBD_KEY_COUNT] = {
    { 62,  34,  36,  36},  //  0 1
    {102,  34,  36,  36},  //  1 2
    {142,  34,  36,  36},  //  2 3
    {182,  34,  36,  36},  //  3 4
    {222,  34,  36,  36},  //  4 5
    {262,  34,  36,  36},  //  5 6
    {302,  34,  36,  36},  //  6 7
    {342,  34,  36,  36},  //  7 8
    {382,  34,  36,  36},  //  8 9
    {422,  34,  36,  36},  //  9 0
    {462,  34,  36,  36},  // 10 minus
    {502,  34,  36,  36},  // 11 =
    {542,  34,  36,  36},  // 12 backslash
    { 42,  74,  36,  36},  // 13 ESCAPE
    { 82,  74,  36,  36},  // 14 q
    {122,  74,  36,  36},  // 15 w
    {162,  74,  36,  36},  // 16 e
    {202,  74,  36,  36},  // 17 r
    {242,  74,  36,  36},  // 18 t
    {282,  74,  36,  36},  // 19 y
    {322,  74,  36,  36},  // 20 u
    {362,  74,  36,  36},  // 21 i
    {402,  74,  36,  36},  // 22 o
    {442,  74,  36,  36},  // 23 p
    {482,  74,  36,  36},  // 24 [
    {522,  74,  36,  36},  // 25 ]
    {562,  74,  36,  36},  // 26 BACKSPACE
    { 42, 114,  46,  36},  // 27 LCTRL
    { 92, 114,  36,  36},  // 28 a
    {132, 114,  36,  36},  // 29 s
    {172, 114,  36,  36},  // 30 d
    {212, 114,  36,  36},  // 31 f
    {252, 114,  36,  36},  // 32 g
    {292, 114,  36,  36},  // 33 h
    {332, 114,  36,  36},  // 34 j
    {372, 114,  36,  36},  // 35 k
    {412, 114,  36,  36},  // 36 l
    {452, 114,  36,  36},  // 37 ;
    {492, 114,  36,  36},  // 38 quote
    {532, 114,  66,  36},  // 39 RETURN
    { 42, 154,  66,  36},  // 40 LSHIFT
    {112, 154,  36,  36},  // 41 z
    {152, 154,  36,  36},  // 42 x
    {192, 154,  36,  36},  // 43 c
    {232, 154,  36,  36},  // 44 v
    {272, 154,  36,  36},  // 45 b
    {312, 154,  36,  36},  // 46 n
    {352, 154,  36,  36},  // 47 m
    {392, 154,  36,  36},  // 48 comma
    {432, 154,  36,  36},  // 49 period
    {472, 154,  36,  36},  // 50 slash
    {512, 154,  86,  36},  // 51 RSHIFT
    {102, 194,  36,  36},  // 52 LEFT
    {142, 194,  36,  36},  // 53 DOWN
    {182, 194, 276,  36},  // 54 SPACE
    {462, 194,  36,  36},  // 55 UP
    {502, 194,  36,  36},  // 56 RIGHT
    {  0,   0,   0,   0},  // 57 RALT
    {  0,   0,   0,   0},  // 58 SPACE (spare, not drawn)
    {  0,   0,   0,   0},  // 59 SPACE (spare, not drawn)
    {  0,   0,   0,   0},  // 60 SPACE (spare, not drawn)
    {  0,   0,   0,   0},  // 61 SPACE (spare, not drawn)
};

constexpr Rect ATMOS_RECTS[VKBD_KEY_COUNT] = {
    { 62,  34,  36,  36},  //  0 1
    {102,  34,  36,  36},  //  1 2
    {142,  34,  36,  36},  //  2 3
    {182,  34,  36,  36},  //  3 4
    {222,  34,  36,  36},  //  4 5
    {262,  34,  36,  36},  //  5 6
    {302,  34,  36,  36},  //  6 7
    {342,  34,  36,  36},  //  7 8
    {382,  34,  36,  36},  //  8 9
    {422,  34,  36,  36},  //  9 0
    {462,  34,  36,  36},  // 10 minus
    {502,  34,  36,  36},  // 11 =
    {542,  34,  36,  36},  // 12 backslash
    { 42,  74,  36,  36},  // 13 ESCAPE
    { 82,  74,  36,  36},  // 14 q
    {122,  74,  36,  36},  // 15 w
    {162,  74,  36,  36},  // 16 e
    {202,  74,  36,  36},  // 17 r
    {242,  74,  36,  36},  // 18 t
    {282,  74,  36,  36},  // 19 y
    {322,  74,  36,  36},  // 20 u
    {362,  74,  36,  36},  // 21 i
    {402,  74,  36,  36},  // 22 o
    {442,  74,  36,  36},  // 23 p
    {482,  74,  36,  36},  // 24 [
    {522,  74,  36,  36},  // 25 ]
    {562,  74,  36,  36},  // 26 BACKSPACE
    { 42, 114,  46,  36},  // 27 LCTRL
    { 92, 114,  36,  36},  // 28 a
    {132, 114,  36,  36},  // 29 s
    {172, 114,  36,  36},  // 30 d
    {212, 114,  36,  36},  // 31 f
    {252, 114,  36,  36},  // 32 g
    {292, 114,  36,  36},  // 33 h
    {332, 114,  36,  36},  // 34 j
    {372, 114,  36,  36},  // 35 k
    {412, 114,  36,  36},  // 36 l
    {452, 114,  36,  36},  // 37 ;
    {492, 114,  36,  36},  // 38 quote
    {532, 114,  66,  36},  // 39 RETURN
    { 42, 154,  66,  36},  // 40 LSHIFT
    {112, 154,  36,  36},  // 41 z
    {152, 154,  36,  36},  // 42 x
    {192, 154,  36,  36},  // 43 c
    {232, 154,  36,  36},  // 44 v
    {272, 154,  36,  36},  // 45 b
    {312, 154,  36,  36},  // 46 n
    {352, 154,  36,  36},  // 47 m
    {392, 154,  36,  36},  // 48 comma
    {432, 154,  36,  36},  // 49 period
    {472, 154,  36,  36},  // 50 slash
    {512, 154,  86,  36},  // 51 RSHIFT
    {112, 194,  36,  36},  // 52 LEFT
    {152, 194,  36,  36},  // 53 DOWN
    {192, 194, 276,  36},  // 54 SPACE
    {472, 194,  36,  36},  // 55 UP
    {512, 194,  36,  36},  // 56 RIGHT
    {552, 194,  46,  36},  // 57 RALT
    {  0,   0,   0,   0},  // 58 SPACE (spare, not drawn)
    {  0,   0,   0,   0},  // 59 SPACE (spare, not drawn)
    {  0,   0,   0,   0},  // 60 SPACE (spare, not drawn)
    {  0,   0,   0,   0},  // 61 SPACE (spare, not drawn)
};

constexpr Rect PRAVETZ_RECTS[VKBD_KEY_COUNT] = {
    { 42,  34,  36,  36},  //  0 1
    { 82,  34,  36,  36},  //  1 2
    {122,  34,  36,  36},  //  2 3
    {162,  34,  36,  36},  //  3 4
    {202,  34,  36,  36},  //  4 5
    {242,  34,  36,  36},  //  5 6
    {282,  34,  36,  36},  //  6 7
    {322,  34,  36,  36},  //  7 8
    {362,  34,  36,  36},  //  8 9
    {402,  34,  36,  36},  //  9 0
    {442,  34,  36,  36},  // 10 shift+;
    {482,  34,  36,  36},  // 11 minus
    {522,  34,  36,  36},  // 12 ;
    { 42,  74,  36,  36},  // 13 ESCAPE
    { 82,  74,  36,  36},  // 14 q
    {122,  74,  36,  36},  // 15 w
    {162,  74,  36,  36},  // 16 e
    {202,  74,  36,  36},  // 17 r
    {242,  74,  36,  36},  // 18 t
    {282,  74,  36,  36},  // 19 y
    {322,  74,  36,  36},  // 20 u
    {362,  74,  36,  36},  // 21 i
    {402,  74,  36,  36},  // 22 o
    {442,  74,  36,  36},  // 23 p
    {482,  74,  36,  36},  // 24 shift+2
    {522,  74,  36,  36},  // 25 backslash
    {562,  74,  36,  36},  // 26 BACKSPACE
    { 42, 114,  46,  36},  // 27 LCTRL
    { 92, 114,  36,  36},  // 28 a
    {132, 114,  36,  36},  // 29 s
    {172, 114,  36,  36},  // 30 d
    {212, 114,  36,  36},  // 31 f
    {252, 114,  36,  36},  // 32 g
    {292, 114,  36,  36},  // 33 h
    {332, 114,  36,  36},  // 34 j
    {372, 114,  36,  36},  // 35 k
    {412, 114,  36,  36},  // 36 l
    {452, 114,  36,  36},  // 37 [
    {492, 114,  36,  36},  // 38 ]
    {532, 114,  66,  36},  // 39 RETURN
    { 42, 154,  66,  36},  // 40 LSHIFT
    {112, 154,  36,  36},  // 41 z
    {152, 154,  36,  36},  // 42 x
    {192, 154,  36,  36},  // 43 c
    {232, 154,  36,  36},  // 44 v
    {272, 154,  36,  36},  // 45 b
    {312, 154,  36,  36},  // 46 n
    {352, 154,  36,  36},  // 47 m
    {392, 154,  36,  36},  // 48 comma
    {432, 154,  36,  36},  // 49 period
    {472, 154,  36,  36},  // 50 slash
    {512, 154,  86,  36},  // 51 RSHIFT
    {112, 194,  36,  36},  // 52 LEFT
    {152, 194,  36,  36},  // 53 DOWN
    {192, 194, 276,  36},  // 54 SPACE
    {472, 194,  36,  36},  // 55 UP
    {512, 194,  36,  36},  // 56 RIGHT
    {552, 194,  46,  36},  // 57 RALT
    {562,  34,  36,  36},  // 58 shift+6
    { 42, 194,  56,  36},  // 59 SPACE (types 0x14)
    {  0,   0,   0,   0},  // 60 SPACE (spare, not drawn)
    {  0,   0,   0,   0},  // 61 SPACE (spare, not drawn)
};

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
    KeySet s{};
    for (int k = 0; k < VKBD_KEY_COUNT; k++) {
        const Rect& r = rects[k];
        s.key[k] = VKey{int16_t(r.x), int16_t(r.y), int16_t(r.w), int16_t(r.h),
                        codes[k], alt[k], uint8_t(modifier(codes[k]) ? 1 : 0)};
    }
    return s;
}

constexpr KeySet ORIC1_KEYS = build(ORIC1_RECTS, ATMOS_CODES, ATMOS_CODES);
constexpr KeySet ATMOS_KEYS = build(ATMOS_RECTS, ATMOS_CODES, ATMOS_CODES);
constexpr KeySet PRAVETZ_KEYS = build(PRAVETZ_RECTS, PRAVETZ_CODES, PRAVETZ_ALT_CODES);

} // namespace

const SDL_Keycode* const LAYOUT_TABLE[KBD_LAYOUT_COUNT] = {QWERTY, AZERTY.key, QWERTZ.key};

const VKey* const VKBD_KEYS[VKBD_IMAGE_COUNT] = {ORIC1_KEYS.key, ATMOS_KEYS.key, PRAVETZ_KEYS.key};
