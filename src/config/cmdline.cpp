#include "config/cmdline.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <strings.h>

#include "core/machine.h"
#include "tape/tape_image.h"

namespace {

struct MachineName { const char* name; int type; };
constexpr MachineName MACHINE_NAMES[] = {
    {"atmos", MACH_ATMOS}, {"a", MACH_ATMOS},
    {"oric1", MACH_ORIC1}, {"1", MACH_ORIC1},
    {"o16k", MACH_ORIC1_16K},
    {"telestrat", MACH_TELESTRAT}, {"t", MACH_TELESTRAT},
    {"pravetz", MACH_PRAVETZ}, {"pravetz8d", MACH_PRAVETZ}, {"p", MACH_PRAVETZ},
};

int machine_from_name(const char* v)
{
    for (const MachineName& n : MACHINE_NAMES)
        if (!strcasecmp(v, n.name)) return n.type;
    return -1;
}

// "\n" in typed text is RETURN.
std::string unescape_typed(const char* s)
{
    std::string out;
    for (; *s; ++s) {
        if (s[0] == '\\' && s[1] == 'n') {
            out += '\r';
            ++s;
        } else if (*s == '\n') {
            out += '\r';
        } else {
            out += *s;
        }
    }
    return out;
}

void copy_text(char* dst, size_t size, const char* src) { std::snprintf(dst, size, "%s", src); }

// 1 on, 0 off, -1 anything else.
int on_off(const char* v)
{
    if (v && !strcasecmp(v, "on")) return 1;
    if (v && !strcasecmp(v, "off")) return 0;
    return -1;
}

// A bare file is taken by what its first bytes say it is.
bool looks_like_tape(const char* path)
{
    uint8_t head[4] = {0};
    FILE* f = std::fopen(path, "rb");
    if (!f) return false;
    const size_t n = std::fread(head, 1, sizeof head, f);
    std::fclose(f);
    return tape_detect_signature(head, n);
}

} // namespace

void startup_options_defaults(StartupOptions* o)
{
    *o = StartupOptions{};
    o->machine = MACH_ATMOS;
    o->drive = DRV_NONE;
    o->render_mode = 1;
    o->frames = -1;
}

void print_usage()
{
    std::printf("Velmarune %s - an emulator of the Oric family of computers\n", VM_VERSION);
    std::printf("Usage:\tvelmarune [-a|--arg [option]] [disk file] [tape file] [snapshot file]\n");
    std::printf("\n");
    std::printf("  -m / --machine   = Set machine type: atmos, oric1, o16k, telestrat, pravetz\n");
    std::printf("  -t / --tape        = Specify a tape image to use\n");
    std::printf("  -h / --help      = This help\n");
    std::printf("\n");
    std::printf("  --turbotape on|off = Enable or disable turbotape\n");
    std::printf("\n");
    std::printf("Headless mode (no window, no sound, warp speed):\n");
    std::printf("  --headless              = Run without a window\n");
    std::printf("  --frames N              = Run N frames, then exit\n");
    std::printf("  --type TEXT             = Type TEXT into the machine (\\n is RETURN)\n");
    std::printf("  --screen-text FILE      = At exit, write the text screen to FILE (- for standard output)\n");
    std::printf("  --screen-png FILE       = At exit, write the 240x224 frame as a PNG image\n");
    std::printf("  --atmosrom NAME         = Atmos ROM base name (NAME.rom), as the 'atmosrom' setting\n");
}

int parse_command_line(StartupOptions* o, Machine* m, int argc, char** argv)
{
    for (int i = 1; i < argc; ++i) {
        const char* a = argv[i];
        const bool has_next = i + 1 < argc;
        if (a[0] == '-' && a[1] == '-' && a[2]) {
            const char* name = a + 2;
            if (!strcasecmp(name, "help")) { print_usage(); return 0; }
            if (!strcasecmp(name, "headless")) { o->headless = 1; continue; }
            if (!strcasecmp(name, "fullscreen") || !strcasecmp(name, "window") || !strcasecmp(name, "debug") ||
                !strcasecmp(name, "hwsurface") || !strcasecmp(name, "swsurface")) {
                if (!strcasecmp(name, "debug")) o->debug_start = 1;
                continue;
            }
            const char* v = has_next ? argv[++i] : nullptr;
            if (!strcasecmp(name, "machine")) {
                const int t = v ? machine_from_name(v) : -1;
                if (t < 0) { show_error(m, "Invalid machine type"); return 1; }
                o->machine = t;
                o->machine_given = 1;
            } else if (!strcasecmp(name, "tape")) {
                if (!v) { show_error(m, "No tape image specified"); return 1; }
                o->tape_path = v;
            } else if (!strcasecmp(name, "turbotape")) {
                const int on = on_off(v);
                if (on < 0) { show_error(m, "Parameter '%s' should be followed by 'on' or 'off'", a); return 1; }
                m->opt.turbotape = on;
            } else if (!strcasecmp(name, "frames")) {
                char* end = nullptr;
                const long n = v ? std::strtol(v, &end, 10) : -1;
                if (!v || *end || n < 0) {
                    std::fprintf(stderr, "velmarune: --frames needs a whole number of frames\n");
                    return 1;
                }
                o->frames = n;
            } else if (!strcasecmp(name, "type")) {
                if (!v) { std::fprintf(stderr, "velmarune: --type needs a text\n"); return 1; }
                o->type_text += unescape_typed(v);
            } else if (!strcasecmp(name, "screen-text")) {
                if (!v) { std::fprintf(stderr, "velmarune: --screen-text needs a file name\n"); return 1; }
                o->screen_text_path = v;
            } else if (!strcasecmp(name, "screen-png")) {
                if (!v) { std::fprintf(stderr, "velmarune: --screen-png needs a file name\n"); return 1; }
                o->screen_png_path = v;
            } else if (!strcasecmp(name, "atmosrom")) {
                if (!v) { std::fprintf(stderr, "velmarune: --atmosrom needs a ROM base name\n"); return 1; }
                copy_text(m->opt.atmosrom, sizeof m->opt.atmosrom, v);
            }
            // An unrecognised long option swallows its value without a message.
            continue;
        }
        if (a[0] == '-' && a[1] && a[1] != '-') {
            const char letter = a[1];
            const char* v = nullptr;
            if (std::strchr("mdtksrR", letter)) {
                if (a[2]) v = a + 2;
                else if (has_next) v = argv[++i];
            }
            if (letter == 'h') { print_usage(); return 0; }
            if (letter == 'm') {
                const int t = v ? machine_from_name(v) : -1;
                if (t < 0) { show_error(m, "Invalid machine type"); return 1; }
                o->machine = t;
                o->machine_given = 1;
            }
            if (letter == 't') {
                if (!v) { show_error(m, "No tape image specified"); return 1; }
                o->tape_path = v;
            }
            if (letter == 'b') o->debug_start = 1;
            continue;
        }
        // A bare file: tapes are recognised so far; disks and snapshots come with their loaders.
        if (looks_like_tape(a)) {
            o->tape_path = a;
            continue;
        }
        print_usage();
        return 1;
    }
    return -1;
}
