#pragma once
// The Oric keyboard: an 8 x 8 switch matrix scanned by the ROM through the VIA and the AY.
//
// Matrix: `key_matrix[8]`, one byte per row, bit set = key down; a position is
// row * 8 + bit (0-63). The ROM selects a row with VIA PB0-PB2 (the port wiring stores it in
// `kbd_row`) and a column mask in AY register 14; PB3 senses "a key is down in the selected row
// in a column whose select bit is 0". The keyboard knows neither chip: the port wiring hands
// it the row and the column mask.
//
// Host keys are SDL 2 key codes. A host press goes through `kbd_host_key`: "<" is the Oric
// backslash key, a user mapping may replace the code, an unmapped Delete is the Oric's DEL (as
// Backspace is), then `kbd_set_key` finds the code in the active layout table (qwerty, azerty
// or qwertz) and presses or releases its matrix key.
//
// Key events reach the matrix through a queue (`key_events`), in the order they came (but the
// release of a key already seen goes past a press that waits), and each waits there until the
// machine has seen the one before it on the same key: the ROM scans the
// keyboard only every 30 ms (Atmos), while a fast typist or xdotool presses and releases a key
// within one such gap, or presses the next before the last is up. A key is seen by a read of the
// sense line (`kbd_sense_read`, from the port wiring) with its row selected and its column
// selected in the column mask; it stays as it is for KBD_SCAN_HOLD_LINES after that, so that a
// scan that found it goes on to find which key it was. A press also waits until every earlier
// press of a key outside the modifier column is seen (so the ROM takes them in order), and the
// release of a modifier (column 4: Shift, Ctrl, Funct) waits for the same (so Shift is down for
// the key it shifts). Presses are put in only between two passes over the keyboard (a read that
// follows a quiet time of KBD_PASS_GAP_LINES), so that one pass never sees Shift up and its key
// down where the host pressed them together. A key that the program does not read is taken as
// seen after KBD_UNSEEN_PASSES passes over the keyboard. A program that reads the keyboard
// without a quiet time counts a pass every KBD_PASS_MAX_LINES.
//
// Typed text (paste, start-up keys) sits in `key_queue` and is handed to the ROM one character
// per visit of its key-read routine ($E905 on the Oric-1, $EB78 on the Atmos and Pravetz 8D):
// `kbd_queue_trap` runs once per instruction, after the prestep and before the execution. When
// the routine has not been called for KBD_ROUTINE_IDLE_LINES and a program reads the keyboard
// itself (from outside the system ROM), the next character is typed on the matrix instead,
// through the same queue: its Shift or Ctrl, the key, the key's release and the modifier's,
// each seen by the program's own scan, and the next character only after every key is seen up.
// A key that the ROM's interrupt scan has put in its key latch ($02DF) is read before the trap
// hands over anything more.
//
// The on-screen keyboard (`vkbd_*`) keeps 62 key rectangles per keyboard image and turns left
// clicks into key presses, with sticky modifiers and a define-mapping mode.
//
// Callbacks (all may be null; each receives the machine): `sense_changed` when a key of the
// selected row changes (recompute PB3 from `kbd_sense_bit`, without looking at AY register 7);
// `show_status` for a status-line message; `show_notice` for a message box titled
// "Velmarune Request". They are not saved state and survive `kbd_init`.
#include <SDL2/SDL_keycode.h>
#include <cstddef>
#include <cstdint>
#include "core/types.h"

struct Machine;

enum KbdLayout : int { KBD_QWERTY = 0, KBD_AZERTY = 1, KBD_QWERTZ = 2, KBD_LAYOUT_COUNT = 3 };

// A key event on its way to the matrix.
struct KeyEvent {
    uint8_t pos;      // matrix position, row * 8 + column
    uint8_t down;     // 1 press, 0 release
    uint8_t typed;    // part of a character typed from the text queue
};
enum KeyPhase : uint8_t { KEY_SETTLED = 0, KEY_UNSEEN = 1, KEY_SEEN = 2 };

constexpr int KBD_MATRIX_KEYS = 64;
constexpr int KBD_MAX_USER_MAPS = 65;
constexpr int KBD_QUEUE_SIZE = 65536;       // typed text waiting for the ROM, in bytes
constexpr int KBD_EVENT_QUEUE = 256;        // key events waiting for the matrix
constexpr uint32_t KBD_SCAN_HOLD_LINES = 128;       // a key seen stays so for 8 ms
constexpr uint32_t KBD_PASS_GAP_LINES = 16;         // a read 1 ms after the last starts a pass
constexpr uint32_t KBD_PASS_MAX_LINES = 256;        // reads without a gap: a pass every 16 ms
constexpr uint32_t KBD_UNSEEN_PASSES = 4;           // a key not read in 4 passes is taken as seen
constexpr uint32_t KBD_ROUTINE_IDLE_LINES = 1560;   // 100 ms without a call of the key routine
constexpr int KBD_KMA_MAX_LINE = 4095;      // longest .kma line taken (longer ones are skipped)
constexpr int KBD_AUTOLOAD_PATH = 4096;     // "autoload_keyboard_mapping", 4095 characters + 0

// A virtual-keyboard code with this bit set means "with Left shift pressed".
constexpr SDL_Keycode VKBD_SHIFT_FLAG = 0x8000;
constexpr int VKBD_KEY_COUNT = 62;
constexpr int VKBD_IMAGE_Y = 480;           // the keyboard image's top line in the GUI plane

// The host layout tables: 64 host key codes indexed by matrix position, 0 = no key.
extern const SDL_Keycode* const LAYOUT_TABLE[KBD_LAYOUT_COUNT];

// One key of an on-screen keyboard image, in image pixels.
struct VKey {
    int16_t x, y, w, h;
    SDL_Keycode code;       // key pressed normally (VKBD_SHIFT_FLAG: with Left shift)
    SDL_Keycode alt_code;   // Pravetz image: key pressed while a sticky shift is held
    uint8_t is_mod;         // code is LCTRL, LSHIFT, LALT or RSHIFT
};

enum VkbdImage : int { VKBD_ORIC1 = 0, VKBD_ATMOS = 1, VKBD_PRAVETZ = 2, VKBD_IMAGE_COUNT = 3 };
// The 62 keys of each image (the Oric-1 and Atmos images share their rectangles and codes).
extern const VKey* const VKBD_KEYS[VKBD_IMAGE_COUNT];

// Modifiers of the on-screen keyboard, in this order.
enum VkbdMod : int { VMOD_CTRL = 0, VMOD_LSHIFT = 1, VMOD_RSHIFT = 2, VMOD_FUNCT = 3, VMOD_COUNT = 4 };

enum VkbdEventKind : int { VKBD_BUTTON_DOWN = 0, VKBD_BUTTON_UP = 1, VKBD_KEY_DOWN = 2 };
struct VkbdEvent {
    VkbdEventKind kind;
    int button;         // button events: 1 = left
    int x, y;           // button events: pointer position in the GUI plane (640 wide)
    SDL_Keycode key;    // key events: the host key code
};

struct Keyboard {
    // Layout and user mappings.
    int kbd_layout;                                 // KbdLayout; set-up resets it to 0
    uint8_t key_matrix[8];                          // one byte per row, bit set = key down
    int kbd_row;                                    // row selected by PB0-PB2 (port wiring)
    SDL_Keycode user_map_host[KBD_MAX_USER_MAPS];
    SDL_Keycode user_map_oric[KBD_MAX_USER_MAPS];   // a code of the active layout table
    int user_map_count;

    // Key events on their way to the matrix (not saved: they are the host keyboard's).
    // Waiting: key_events[key_event_head ..] in a ring, key_event_count of them.
    KeyEvent key_events[KBD_EVENT_QUEUE];
    int key_event_head;
    int key_event_count;
    uint8_t key_logical[8];                         // the matrix once every waiting event is in
    // Each key's latest event: settled, in but not seen, or seen and holding.
    uint8_t key_phase[KBD_MATRIX_KEYS];             // KeyPhase
    uint32_t key_since[KBD_MATRIX_KEYS];            // KEY_UNSEEN: pass count when put in; KEY_SEEN: line seen
    int keys_unsettled;                             // keys whose phase is not KEY_SETTLED
    // The machine's reads of the sense line.
    int reads_seen;                                 // a read came since the matrix was cleared
    uint32_t last_read_line;                        // line clock of the latest read
    uint32_t pass_start_line;                       // line clock of the first read of this pass
    uint32_t pass_count;                            // passes over the keyboard so far
    // Typed text through the matrix.
    int typed_in_matrix;                            // a typed character's events are in the queue or unseen
    int typed_key;                                  // its key's position
    int typed_mod;                                  // its modifier's position, or -1
    uint32_t routine_line;                          // line clock of the latest visit of the key routine

    // Typed-text queue: characters key_queue[key_queue_pos .. key_queue_len - 1] wait.
    uint8_t key_queue[KBD_QUEUE_SIZE];
    int key_queue_len;
    int key_queue_pos;

    // Options (configuration keys of the same names).
    int show_keyboard;
    int sticky_mod_keys;
    int pravdiskautoboot;
    char autoload_keyboard_mapping[KBD_AUTOLOAD_PATH];

    // On-screen keyboard state.
    int define_mapping;             // the define-mapping mode is on
    int map_pending_key;            // key clicked in that mode, awaiting a host key; -1 none
    uint8_t mod_sticky[VMOD_COUNT];
    uint8_t mod_temp[VMOD_COUNT];
    int release_pending;            // release modifiers at the next mouse or mapping event
    int pressed_key;                // key held by the left button; -1 none
    SDL_Keycode pressed_code;       // the matrix code it pressed

    // Callbacks.
    void (*sense_changed)(Machine*);
    void (*show_status)(Machine*, const char* text);
    void (*show_notice)(Machine*, const char* text);
};

// --- Matrix and host keys -------------------------------------------------------------------
// Start-up: option defaults, mappings, queue and on-screen keyboard cleared; callbacks kept.
void kbd_init(Machine* m);
// Press (down = 1) or release a host key.
void kbd_host_key(Machine* m, SDL_Keycode code, int down);
// Press or release the matrix key of a layout code, through the event queue (at once when
// nothing waits); 1 when the active layout holds the code.
int kbd_set_key(Machine* m, SDL_Keycode code, int down);
// Press or release the matrix key at `pos` (0-63) through the event queue: where every key
// event joins it (kbd_set_key's host keys and a replay's).
void kbd_matrix_event(Machine* m, int pos, int down);
// Every key of the matrix up (machine set-up and reset), waiting events dropped; nothing is told.
void kbd_matrix_clear(Keyboard& k);
// The matrix taken as it stands (a snapshot loaded into it): nothing waits, every key is seen.
void kbd_events_drop(Keyboard& k);
// Every key up at once, waiting events included, and the on-screen keyboard's held key
// forgotten (the host window lost the focus); the sense line is told.
void kbd_release_all(Machine* m);
// The raster lines run so far, from the ULA's frame and line counts (wrapping).
uint32_t kbd_line_clock(const Machine* m);
// The sense line is read with row `kbd_row` and column mask `columns` (AY register 14);
// `sensing`: the column mask reaches the keyboard (AY port A is an output); `line_clock`: the
// raster lines run so far (any count that goes up by one a line, wrapping). Waiting events that
// may go in do so first (a typed character's among them); then the keys this read sees are seen.
void kbd_sense_read(Machine* m, uint8_t columns, int sensing, uint32_t line_clock);
// Key events waiting for the matrix, or not yet seen by the machine.
inline int kbd_events_pending(const Keyboard& k) { return k.key_event_count > 0 || k.keys_unsettled > 0; }
// PB3 as the keyboard drives it: 0x08 when a key is down in row `kbd_row` in a column whose
// bit of `columns` (AY register 14) is 0, else 0.
int kbd_sense_bit(const Keyboard& k, uint8_t columns);
// Empty the user mapping table ("Reset mapping").
void kbd_reset_mapping(Machine* m);
// Add or replace the mapping of a host code; 0 when the table is full (nothing changed).
int kbd_add_mapping(Machine* m, SDL_Keycode host, SDL_Keycode oric);

// --- Typed-text queue -------------------------------------------------------------------
// Append text; "\n" is taken as RETURN ("\r"). All or nothing: 0 when it does not fit.
int key_queue_append(Machine* m, const char* text);
// Append "CALL800\r" when "pravdiskautoboot" is on.
void key_queue_call800(Machine* m);
inline int key_queue_pending(const Keyboard& k) { return k.key_queue_pos < k.key_queue_len; }
// The ROM's key-read entry and the address it continues at with the key (Telemon's, in bank 7,
// on the Telestrat); -1 for a machine with none.
int kbd_key_read_entry(MachineType type);
int kbd_key_read_exit(MachineType type);
// Once per instruction, after the prestep: when the ROM is at its key-read entry, hand it the
// next queued character. 1 when a character was delivered.
int kbd_queue_trap(Machine* m);

// --- Mapping files (.kma) ---------------------------------------------------------------
int kma_save(Machine* m, const char* path);
int kma_load(Machine* m, const char* path);
// Parse .kma text from memory into the (cleared) table; returns the number of mappings.
int kma_parse(Machine* m, const uint8_t* data, size_t len);
// Load the "autoload_keyboard_mapping" file when one is named; 1 when loaded.
int kbd_autoload(Machine* m);

// --- On-screen keyboard -----------------------------------------------------------------
VkbdImage vkbd_image(MachineType type);
// Index of the key under a point of the image (strictly inside its rectangle), or -1.
int vkbd_key_at(VkbdImage image, int x, int y);
// A mouse button event, or a host key press (taken only while a clicked key awaits its mapping).
// 0 when the event was not taken.
int vkbd_mouse(Machine* m, const VkbdEvent& ev);
// Turn the define-mapping mode on or off ("Click on an Oric key." when turned on).
void vkbd_define_mapping(Machine* m, int on);
// Release temporary and sticky modifiers, with the "released" messages.
void vkbd_release_mods(Machine* m);
