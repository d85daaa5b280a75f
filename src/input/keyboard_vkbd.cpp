// The on-screen keyboard: left clicks on the keyboard image press Oric keys; modifiers may be
// sticky (latched until the next key); the define-mapping mode binds a host key to a clicked key.
#include "input/keyboard.h"

#include <cstdio>
#include <initializer_list>
#include "core/machine.h"

namespace {

// These tables share their index with mod_sticky and mod_temp, so a new modifier needs its entry
// at the same position in each.
constexpr SDL_Keycode MOD_CODE[VMOD_COUNT] = {SDLK_LCTRL, SDLK_LSHIFT, SDLK_RSHIFT, SDLK_LALT};
constexpr const char* MOD_NAME[VMOD_COUNT] = {"Ctrl", "Left shift", "Right shift", "Funct"};

// Pravetz image keys with a behaviour of their own.
constexpr int PRAVETZ_KEY_GRAVE = 24;   // with a shift held: types "`"
constexpr int PRAVETZ_KEY_CAPS = 59;    // with no shift held: types character 0x14
constexpr int LEFT_BUTTON = 1;

// The hook is optional: with none set, messages are dropped and the keys work on unchanged.
void status(Machine* m, const char* text) {
    if (m->kbd.show_status) m->kbd.show_status(m, text);
}

void status_mod(Machine* m, const char* fmt, int mod) {
    char msg[40];
    std::snprintf(msg, sizeof msg, fmt, MOD_NAME[mod]);
    status(m, msg);
}

// button_down uses the result as an index without testing for -1, so a key marked is_mod needs its
// code in MOD_CODE.
int mod_index(SDL_Keycode code) {
    for (int i = 0; i < VMOD_COUNT; i++)
        if (MOD_CODE[i] == code) return i;
    return -1;
}

// One clicked key is held at a time. The code is stored with it because a Pravetz click can send a
// code other than vk.code, and the button-up must release the one that went down.
void press(Machine* m, int key, SDL_Keycode code) {
    Keyboard& k = m->kbd;
    // A second press can come with no button-up between; without this the earlier key would stay
    // down.
    if (k.pressed_key >= 0) kbd_set_key(m, k.pressed_code, 0);
    kbd_set_key(m, code, 1);
    k.pressed_key = key;
    k.pressed_code = code;
}

// A click on a key of the Pravetz image: the code depends on the sticky shifts.
void click_pravetz(Machine* m, int key, const VKey& vk) {
    Keyboard& k = m->kbd;
    bool shift_held = k.mod_sticky[VMOD_LSHIFT] || k.mod_sticky[VMOD_RSHIFT];
    // These two keys queue a character and hold nothing down, so pressed_key is left alone.
    if (!shift_held && key == PRAVETZ_KEY_CAPS) { key_queue_append(m, "\x14"); return; }
    if (shift_held && key == PRAVETZ_KEY_GRAVE) { key_queue_append(m, "`"); return; }
    SDL_Keycode code = shift_held ? vk.alt_code : vk.code;
    // The flag asks for the opposite of the present shift state. With no shift latched, a left
    // shift goes down for this key alone; with one latched, the latched shifts are let go before
    // the key is pressed.
    if (code & VKBD_SHIFT_FLAG) {
        if (!shift_held) {
            k.mod_temp[VMOD_LSHIFT] = 1;
            kbd_set_key(m, SDLK_LSHIFT, 1);
        } else {
            for (int i : {VMOD_LSHIFT, VMOD_RSHIFT}) {
                if (!k.mod_sticky[i]) continue;
                k.mod_sticky[i] = 0;
                kbd_set_key(m, MOD_CODE[i], 0);
            }
        }
        code &= ~VKBD_SHIFT_FLAG;
    }
    press(m, key, code);
}

void button_down(Machine* m, int x, int y) {
    Keyboard& k = m->kbd;
    VkbdImage img = vkbd_image(m->type);
    int key = vkbd_key_at(img, x, y - VKBD_IMAGE_Y);
    if (key < 0) return;
    const VKey& vk = VKBD_KEYS[img][key];
    // Tested before the modifiers, so a modifier key can be mapped too, and the click presses
    // nothing.
    if (k.define_mapping) {
        k.map_pending_key = key;
        status(m, "Press the key you want to use.");
        return;
    }
    // The click toggles the latch and returns before release_pending is set, so the button-up
    // leaves the modifier down for the next key. With sticky_mod_keys off, a modifier is held like
    // an ordinary key.
    if (vk.is_mod && k.sticky_mod_keys) {
        int i = mod_index(vk.code);
        k.mod_sticky[i] ^= 1;
        kbd_set_key(m, vk.code, k.mod_sticky[i]);
        status_mod(m, k.mod_sticky[i] ? "%s pressed." : "%s released.", i);
        return;
    }
    if (img == VKBD_PRAVETZ) click_pravetz(m, key, vk);
    else press(m, key, vk.code);
    k.release_pending = 1;
}

void finish_mapping(Machine* m, SDL_Keycode host) {
    Keyboard& k = m->kbd;
    const VKey& vk = VKBD_KEYS[vkbd_image(m->type)][k.map_pending_key];
    // define_mapping stays set, so another Oric key can be clicked and mapped next.
    k.map_pending_key = -1;
    if (kbd_add_mapping(m, host, vk.code & ~VKBD_SHIFT_FLAG)) status(m, "Key mapping done.");
    else status(m, "Key mapping table is full");
}

} // namespace

VkbdImage vkbd_image(MachineType type) {
    switch (type) {
    case MACH_ORIC1: case MACH_ORIC1_16K: return VKBD_ORIC1;
    case MACH_PRAVETZ: return VKBD_PRAVETZ;
    default: return VKBD_ATMOS;
    }
}

int vkbd_key_at(VkbdImage image, int x, int y) {
    if (image < 0 || image >= VKBD_IMAGE_COUNT) return -1;
    const VKey* keys = VKBD_KEYS[image];
    for (int i = 0; i < VKBD_KEY_COUNT; i++) {
        const VKey& v = keys[i];
        // Edges are excluded: a key with x 10 and w 20 is hit from 11 to 29.
        if (x > v.x && x < v.x + v.w && y > v.y && y < v.y + v.h) return i;
    }
    return -1;
}

void vkbd_release_mods(Machine* m) {
    Keyboard& k = m->kbd;
    int released = 0, last = 0;
    for (int i = 0; i < VMOD_COUNT; i++) {
        if (k.mod_temp[i]) {
            k.mod_temp[i] = 0;
            kbd_set_key(m, MOD_CODE[i], 0);
        }
        if (k.mod_sticky[i]) {
            k.mod_sticky[i] = 0;
            kbd_set_key(m, MOD_CODE[i], 0);
            // Temporary shifts go up silently; latched ones are counted, so Ctrl and Funct
            // together give the "All keys released" text.
            released++;
            last = i;
        }
    }
    if (released == 1) status_mod(m, "%s released.", last);
    else if (released > 1) status(m, "All keys released");
}

int vkbd_mouse(Machine* m, const VkbdEvent& ev) {
    Keyboard& k = m->kbd;
    bool mapping_key = ev.kind == VKBD_KEY_DOWN && k.define_mapping && k.map_pending_key >= 0;
    if (ev.kind == VKBD_KEY_DOWN && !mapping_key) return 0;
    // Modifiers go up before the event is handled, so a new click finds the latches already
    // cleared. Ordinary key-downs have returned above and leave them pending.
    if (k.release_pending) {
        k.release_pending = 0;
        vkbd_release_mods(m);
    }
    switch (ev.kind) {
    case VKBD_KEY_DOWN:
        finish_mapping(m, ev.key);
        break;
    case VKBD_BUTTON_DOWN:
        if (ev.button == LEFT_BUTTON) button_down(m, ev.x, ev.y);
        break;
    case VKBD_BUTTON_UP:
        if (ev.button == LEFT_BUTTON && k.pressed_key >= 0) {
            kbd_set_key(m, k.pressed_code, 0);
            k.pressed_key = -1;
            k.pressed_code = 0;
        }
        break;
    }
    return 1;
}

void vkbd_define_mapping(Machine* m, int on) {
    m->kbd.define_mapping = on ? 1 : 0;
    // Switching either way drops a clicked key still waiting for its host key.
    m->kbd.map_pending_key = -1;
    if (on) status(m, "Click on an Oric key.");
}
