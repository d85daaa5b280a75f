#pragma once
// Settings of the emulated machine that the configuration file, the command line and the
// menus change. Each member is named after its configuration key.
#include <cstdint>

struct Options {
    // ROM base names, without ".rom".
    char oric1rom[1024];
    char atmosrom[1024];
    char pravetzrom[1024];
    char mdiscrom[1024];
    char jasminrom[1024];
    char bd500rom[1024];
    char pravetz8drom[1024];
    char telebank[8][1024];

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
    char tapepath[1024]; // directory of the tape file requesters, auto-insert and turbo saves
    int serial_address;
    int serial_type;
    int diskautosave;
    int pravdiskautoboot;
};

// The built-in defaults, before the configuration file and the command line.
void options_defaults(Options* o);
