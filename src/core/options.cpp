#include "core/options.h"

#include <cstdio>
#include <cstring>

void options_defaults(Options* o)
{
    *o = Options{};
    std::snprintf(o->oric1rom, sizeof o->oric1rom, "roms/basic10");
    std::snprintf(o->atmosrom, sizeof o->atmosrom, "roms/basic11b");
    std::snprintf(o->pravetzrom, sizeof o->pravetzrom, "roms/pravetzt");
    std::snprintf(o->mdiscrom, sizeof o->mdiscrom, "roms/microdis");
    std::snprintf(o->jasminrom, sizeof o->jasminrom, "roms/jasmin");
    std::snprintf(o->bd500rom, sizeof o->bd500rom, "roms/bd500");
    std::snprintf(o->pravetz8drom, sizeof o->pravetz8drom, "roms/8dos2");
    std::snprintf(o->telebank[5], sizeof o->telebank[5], "roms/teleass");
    std::snprintf(o->telebank[6], sizeof o->telebank[6], "roms/hyperbas");
    std::snprintf(o->telebank[7], sizeof o->telebank[7], "roms/telmon24");
    o->rampattern = 0;
    o->printenable = 1;
    o->printfilter = 1;
    o->dcadjust = 1;
    o->serial_address = 796;
    o->pravdiskautoboot = 1;
    o->autoinsert = 1;
    std::snprintf(o->tapepath, sizeof o->tapepath, "tapes");
}
