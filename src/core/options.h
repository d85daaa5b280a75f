#pragma once
// Settings that the configuration file, the command line and the menus change. Each member is
// named after its configuration key (or, where a key's setting has a name of its own, after
// that name: `sw_depth`).
//   Options        the emulated machine's settings and its own file places (Machine::opt).
//   HostSettings   the host's: the window and the renderers, the menus' colours, the host
//                  keys of the keyboard joysticks. The configuration file and the command line
//                  leave them in StartupOptions::host, and the host session keeps them
//                  (HostSession::settings); the machine never sees them.
// Keyboard settings live in `Keyboard` (input/keyboard.h); start-up choices (machine, disk
// interface, media, render mode, debug) in `StartupOptions` (config/cmdline.h).
#include <SDL2/SDL_keycode.h>
#include <cstdint>

constexpr int OPTION_TEXT = 1024;          // texts of up to 1023 characters
constexpr int SERIAL_DEVICE_TEXT = 128;    // host serial port description, 127 characters

// The seven host keys of a keyboard joystick (SDL key codes; 0 is no key).
struct KbJoyKeys {
    SDL_Keycode up, down, left, right, fire1, fire2, fire3;
};

struct Options {
    // ROM base names, without ".rom".
    char oric1rom[OPTION_TEXT];
    char atmosrom[OPTION_TEXT];
    char pravetzrom[OPTION_TEXT];
    char mdiscrom[OPTION_TEXT];
    char jasminrom[OPTION_TEXT];
    char bd500rom[OPTION_TEXT];
    char pravetz8drom[OPTION_TEXT];
    char telebank[8][OPTION_TEXT];   // empty: a RAM bank

    int rampattern;      // 0: pages of 128 x $00 then 128 x $FF; 1: even $FF, odd $00
    int lightpen;
    int printenable;
    int printfilter;
    int dcadjust;
    int soundloopon;
    int turbotape;
    int vsynchack;
    int tapenoise;
    int autorewind;
    int autoinsert;      // a tape the ROM asks for by name is looked for in the tapes directory
    // The folders stay with the machine: the tape traps read from and save into the tapes
    // folder (auto-insert, turbo saves, the recording), and the disks are saved into theirs
    // (a disk named by a snapshot load too); the file requesters open there.
    char tapepath[1024]; // directory of the tape file requesters, auto-insert and turbo saves
    int serial_address;
    int serial_type;         // 0 none, 1 loopback, 2 modem, 3 host serial port
    int diskautosave;
    int pravdiskautoboot;    // mirrors Keyboard::pravdiskautoboot, which the keyboard reads

    // BD500 interface.
    int rom16;
    int dos70;

    // Directories of the file requesters.
    char diskpath[OPTION_TEXT];
    char telediskpath[OPTION_TEXT];
    char pravdiskpath[OPTION_TEXT];

    // Serial card back-end (read from the "serial" setting).
    int serial_last_type;    // the kind the menu restores when the card is switched back on
    int modem_port;          // listening port of the modem
    int modem_family;        // 4: IPv4 sockets, 6: IPv6 sockets
    char serial_device[SERIAL_DEVICE_TEXT];

    // Joysticks: interface 0 none, 1 ALTAI/PASE, 2 IJK; sources 0 none, 1 kbjoy1, 2 kbjoy2,
    // 3-12 host game controller 0-9, 13 mouse.
    int joyinterface;
    int joystick_a, joystick_b;
    int telejoy_a, telejoy_b;
};

struct HostSettings {
    // Window and renderers.
    int fullscreen = 0;
    int hwsurface = 1;
    int scanlines = 0;
    int aratio = 0;
    int hstretch = 0;
    int palghosting = 0;
    int sw_depth = 16;       // software renderer depth: 8, 16 or 32 (the host starts it at the desktop's)

    int disable_menuscheme = 0;   // one colour scheme of the menus for every machine

    // The host keys of the two keyboard joysticks.
    KbJoyKeys kbjoy1 = {SDLK_KP_8, SDLK_KP_2, SDLK_KP_4, SDLK_KP_6, SDLK_KP_ENTER, SDLK_KP_PLUS, SDLK_KP_MINUS};
    KbJoyKeys kbjoy2 = {SDLK_w, SDLK_s, SDLK_a, SDLK_d, SDLK_SPACE, SDLK_LALT, 0};
};

// The built-in defaults, before the configuration file and the command line.
void options_defaults(Options* o);
