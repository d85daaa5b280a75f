/*
 * Builds the starting settings by zeroing the whole structure, then writing the defaults over it.
 */
#include "core/options.h"

#include <cstdio>
#include <cstring>

namespace {

// Longer text is cut to 1023 characters plus the NUL, so dst must hold OPTION_TEXT bytes.
void set_text(char* dst, const char* text) { std::snprintf(dst, OPTION_TEXT, "%s", text); }

} // namespace

void options_defaults(Options* o)
{
    *o = Options{};
    set_text(o->oric1rom, "roms/basic10");
    set_text(o->atmosrom, "roms/basic11b");
    set_text(o->pravetzrom, "roms/pravetzt");
    set_text(o->mdiscrom, "roms/microdis");
    set_text(o->jasminrom, "roms/jasmin");
    set_text(o->bd500rom, "roms/bd500");
    set_text(o->pravetz8drom, "roms/8dos2");
    // Banks 0 to 4 keep their zeroed, empty names and so are RAM.
    set_text(o->telebank[5], "roms/teleass");
    set_text(o->telebank[6], "roms/hyperbas");
    set_text(o->telebank[7], "roms/telmon24");
    o->rampattern = 0;
    o->printenable = 1;
    o->printfilter = 1;
    o->dcadjust = 1;
    // 796 is $031C, where the Telestrat map also decodes its ACIA.
    o->serial_address = 796;
    o->pravdiskautoboot = 1;

    o->rom16 = 1;

    set_text(o->tapepath, "tapes");
    set_text(o->diskpath, "disks");
    set_text(o->telediskpath, "teledisks");
    set_text(o->pravdiskpath, "pravdisks");

    o->modem_port = 23;
    o->modem_family = 4;

    o->joystick_a = 1;
    o->telejoy_a = 1;
    o->autoinsert = 1;
}
