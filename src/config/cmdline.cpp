/*
 * Turns the program's arguments into start-up choices, in one pass from left to right.
 * parse_command_line separates each option from its value, the two option tables map its spelling
 * to an OptionId, and apply_option acts on it; a plain file name is sorted by its detected image
 * type instead. Results go partly into StartupOptions and partly straight into the machine's own
 * Options. Each step hands back GO_ON or a final result, 0 after the help text and 1 after an
 * error, and a final result ends the pass at once. startup_options_defaults belongs before the
 * pass, because parsing appends to lists and text and leaves alone whatever no argument mentions.
 */
#include "config/cmdline.h"

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <strings.h>

#include "core/host_files.h"
#include "core/machine.h"
#include "disk/media_detect.h"

namespace {

// Outside the results 0 and 1, so that "carry on" cannot be confused with "stop, all is well"
// (help shown) or "stop, error".
constexpr int GO_ON = -1;

// --- Usage ----------------------------------------------------------------------------------

constexpr const char* USAGE_LINES[] = {
    "",
    "Usage:\tvelmarune [-a|--arg [option]] [disk file] [tape file] [snapshot file]",
    "  -m / --machine     = Specify machine type. Valid types are:",
    "",
    "                       \"atmos\" or \"a\" for Oric Atmos",
    "                       \"oric1\" or \"1\" for Oric-1",
    "                       \"o16k\" for Oric-1 16k",
    "                       \"telestrat\" or \"t\" for Telestrat",
    "                       \"pravetz\", \"pravetz8d\" or \"p\" for Pravetz 8D",
    "",
    "  -d / --disk        = Specify a disk image to use in drive 0",
    "  -t / --tape        = Specify a tape image to use",
    "  -k / --drive       = Specify a disk drive controller. Valid types are:",
    "",
    "                       \"microdisc\" or \"m\" for Microdisc",
    "                       \"jasmin\" or \"j\" for Jasmin",
    "                       \"bd500\" or \"b\" for Byte Drive 500",
    "                       \"pravetz\" or \"p\" for Pravetz",
    "                       \"none\" or \"n\"",
    "",
    "  -s / --symbols     = Load symbols from a file",
    "  -f / --fullscreen  = Run velmarune fullscreen",
    "  -w / --window      = Run velmarune in a window",
    "  -R / --rendermode  = Render mode. Valid modes are:",
    "",
    "                       \"soft\" for software rendering",
    "                       \"opengl\" for OpenGL",
    "",
    "  -b / --debug       = Start velmarune in the debugger",
    "  -r / --breakpoint  = Set a breakpoint",
    "",
    "  --turbotape on|off = Enable or disable turbotape",
    "  --lightpen on|off  = Enable or disable lightpen",
    "  --vsynchack on|off = Enable or disable VSync hack",
    "  --scanlines on|off = Enable or disable scanline simulation",
    "",
    "  --serial_address N = Set serial card base address to N",
    "                       where N is decimal or hexadecimal within the range of $31c..$3fc",
    "                        (i.e. 796, 0x31c, $31C represent the same value)",
    "",
    "  --serial <type>    = Set serial card back-end emulation:",
    "",
    "                       \"none\" - no serial",
    "                       \"loopback\" - for testing - all TX data is returned to RX",
    "                       \"modem[:port]\" - emulates com port with attached modem,",
    "                                        only minimal AT command set is supported and",
    "                                        data is redirected to TCP. Default port is 23 (telnet)",
    "                       \"com:115200,8,N,1,<device>\" - use real or virtual <device> on host as emulated ACIA.",
    "                                        Baudrate, data bits, parity and stop bits can be set as needed",
    "                                  ex.:  Windows: \"com:115200,8,N,1,COM1\"",
    "                                        Linux:   \"com:19200,8,N,1,/dev/ttyS0\"",
    "                                                 \"com:115200,8,N,1,/dev/ttyUSB0\"",
    "",
    "",
    "Scripted runs (--headless: no window, no sound, warp speed; the others work with a window too):",
    "  --headless         = Run without a window",
    "  --frames N         = Run N frames, then exit",
    "  --type TEXT        = Type TEXT into the machine (\\n is RETURN)",
    "  --screen-text FILE = At exit, write the text screen to FILE (- for standard output)",
    "  --screen-png FILE  = At exit, write the 240x224 frame as a PNG image",
    "  --window-bmp FILE  = At exit (with --frames), write the window as a BMP image",
    "  --avi FILE         = Record the whole run, picture and sound, into the AVI file FILE",
    "  --atmosrom NAME    = Atmos ROM base name (NAME.rom), as the 'atmosrom' setting",
    "  --monitor-script FILE = On each entry to the monitor, run the next lines of FILE as",
    "                       monitor commands; their output goes to standard output",
    "  --save-snapshot FILE = When the run ends (after the last frame, or on quitting),",
    "                       save the machine to the snapshot FILE",
    "  Exit codes of --headless: 0 done, 1 start-up failed, 2 stopped in the monitor,",
    "                       3 a file named was not used, 4 a save failed, 5 disk changes lost,",
    "                       128 + N ended by signal N (SIGTERM, SIGINT)",
    "",
    "Runs recorded and replayed:",
    "  --record FILE      = Record every input of the run (keys, typed text, joysticks, light",
    "                       pen, media, resets, NMI, serial bytes received) with its emulated",
    "                       cycle into FILE",
    "  --replay FILE      = Run the recording in FILE again (same machine, ROMs and media,",
    "                       checked by CRC-32); with --headless, for its recorded frames",
    "",
    "Debugging from an editor (the Debug Adapter Protocol; with --headless, no window):",
    "  --dap PORT         = Serve a debugger on 127.0.0.1:PORT (0: a free port, printed)",
    "  --dap-stdio        = Serve a debugger on standard input and output",
    "                       (-s FILE.dbg names an ld65 debug file for source-level debugging)",
    "",
    "Also:",
    "  -h / --help        = Show this text",
    "  -r :FILE           = Run the lines of FILE as monitor commands at start-up",
    "                       (bs and bsm lines set several breakpoints)",
    "",
    "Turbo tape is off by default: a tape then loads at the machine's own speed, as from a",
    "cassette (a game takes a minute or more). --turbotape on, or the Hardware menu, loads at once.",
};

// Printed by refuse after an error, so that the message is not buried under the full option list.
constexpr const char* SHORT_USAGE = "Usage:\tvelmarune [-a|--arg [option]] [disk file] [tape file] [snapshot file]\n"
                                    "Run 'velmarune --help' for the options.\n";

// --- Options --------------------------------------------------------------------------------

enum OptionId {
    OPT_MACHINE, OPT_DRIVE, OPT_DISK, OPT_TAPE, OPT_SYMBOLS, OPT_BREAKPOINT, OPT_RENDERMODE,
    OPT_FULLSCREEN, OPT_WINDOW, OPT_DEBUG, OPT_HELP, OPT_HWSURFACE, OPT_SWSURFACE,
    OPT_TURBOTAPE, OPT_LIGHTPEN, OPT_VSYNCHACK, OPT_SCANLINES, OPT_SERIAL_ADDRESS, OPT_SERIAL,
    OPT_HEADLESS, OPT_FRAMES, OPT_TYPE, OPT_SCREEN_TEXT, OPT_SCREEN_PNG, OPT_WINDOW_BMP, OPT_ATMOSROM, OPT_MONITOR_SCRIPT,
    OPT_SAVE_SNAPSHOT, OPT_DAP, OPT_DAP_STDIO, OPT_AVI, OPT_RECORD, OPT_REPLAY,
    // Stands in neither table: parse_command_line starts from it and keeps it when no long name
    // matches, and apply_option then refuses the argument.
    OPT_UNKNOWN,
};

// One long spelling. The name is stored without its two dashes, and takes_value tells the parser
// whether the next argument belongs to this option.
struct LongOption {
    const char* name;
    OptionId id;
    int takes_value;
};

// Names are compared whole and without regard to case, so "--Frames 10" works but "--frames=10" is
// unknown. takes_value must agree with apply_option: with 0 there, a case that needs a value would
// get null and the value itself would be parsed as a file name.
constexpr LongOption LONG_OPTIONS[] = {
    {"machine", OPT_MACHINE, 1},        {"drive", OPT_DRIVE, 1},
    {"disk", OPT_DISK, 1},              {"tape", OPT_TAPE, 1},
    {"symbols", OPT_SYMBOLS, 1},        {"breakpoint", OPT_BREAKPOINT, 1},
    {"rendermode", OPT_RENDERMODE, 1},  {"fullscreen", OPT_FULLSCREEN, 0},
    {"window", OPT_WINDOW, 0},          {"debug", OPT_DEBUG, 0},
    {"help", OPT_HELP, 0},              {"hwsurface", OPT_HWSURFACE, 0},
    {"swsurface", OPT_SWSURFACE, 0},    {"turbotape", OPT_TURBOTAPE, 1},
    {"lightpen", OPT_LIGHTPEN, 1},      {"vsynchack", OPT_VSYNCHACK, 1},
    {"scanlines", OPT_SCANLINES, 1},    {"serial_address", OPT_SERIAL_ADDRESS, 1},
    {"serial", OPT_SERIAL, 1},
    // The headless run.
    {"headless", OPT_HEADLESS, 0},      {"frames", OPT_FRAMES, 1},
    {"type", OPT_TYPE, 1},              {"screen-text", OPT_SCREEN_TEXT, 1},
    {"screen-png", OPT_SCREEN_PNG, 1},  {"window-bmp", OPT_WINDOW_BMP, 1},  {"atmosrom", OPT_ATMOSROM, 1},
    {"monitor-script", OPT_MONITOR_SCRIPT, 1},
    {"avi", OPT_AVI, 1},
    {"save-snapshot", OPT_SAVE_SNAPSHOT, 1},
    {"dap", OPT_DAP, 1},                {"dap-stdio", OPT_DAP_STDIO, 0},
    {"record", OPT_RECORD, 1},          {"replay", OPT_REPLAY, 1},
};

// One single-letter spelling; it leads to the same OptionId as its long form, so both share one
// case in apply_option.
struct ShortOption {
    char letter;
    OptionId id;
    int takes_value;
};

// Letters are case-sensitive, unlike the long names: 'r' sets a breakpoint and 'R' the render
// mode. Each letter may appear once, as the search in parse_command_line keeps the last match.
constexpr ShortOption SHORT_OPTIONS[] = {
    {'m', OPT_MACHINE, 1}, {'d', OPT_DISK, 1},       {'t', OPT_TAPE, 1},       {'k', OPT_DRIVE, 1},
    {'s', OPT_SYMBOLS, 1}, {'r', OPT_BREAKPOINT, 1}, {'R', OPT_RENDERMODE, 1}, {'f', OPT_FULLSCREEN, 0},
    {'w', OPT_WINDOW, 0},  {'b', OPT_DEBUG, 0},      {'h', OPT_HELP, 0},
};

// Pairs a word the user may type with the number stored for it. Several names may share a value,
// but no value may be negative, because lookup uses -1 for "not found".
struct NamedValue {
    const char* name;
    int value;
};

constexpr NamedValue MACHINE_NAMES[] = {
    {"atmos", MACH_ATMOS},         {"a", MACH_ATMOS},       {"oric1", MACH_ORIC1},
    {"1", MACH_ORIC1},             {"o16k", MACH_ORIC1_16K}, {"telestrat", MACH_TELESTRAT},
    {"t", MACH_TELESTRAT},         {"pravetz", MACH_PRAVETZ}, {"pravetz8d", MACH_PRAVETZ},
    {"p", MACH_PRAVETZ},
};

constexpr NamedValue DRIVE_NAMES[] = {
    {"microdisc", DRV_MICRODISC}, {"m", DRV_MICRODISC}, {"jasmin", DRV_JASMIN}, {"j", DRV_JASMIN},
    {"bd500", DRV_BD500},         {"b", DRV_BD500},     {"pravetz", DRV_PRAVETZ}, {"p", DRV_PRAVETZ},
    {"none", DRV_NONE},           {"n", DRV_NONE},
};

// These numbers go straight into render_mode; 1 is also what startup_options_defaults puts there.
constexpr NamedValue RENDER_NAMES[] = {{"soft", 1}, {"opengl", 2}};

// Finds a word in a table, ignoring case. A null word, as when the option came last with no value
// after it, gives -1 just like an unknown one, so callers need a single test for both.
template <size_t N>
int lookup(const NamedValue (&table)[N], const char* v)
{
    if (!v) return -1;
    for (const NamedValue& n : table)
        if (!strcasecmp(v, n.name)) return n.value;
    return -1;
}

// Paths are kept whole: a cut one would name another file.
std::string cut_path(const char* s) { return s; }

// Why a file named on the command line cannot be used as a disk, tape or snapshot.
std::string why_unusable(const char* path)
{
    // One byte is requested because the contents do not matter here: the call serves to find out
    // whether the file can be read and how long it is. What remains is a readable, non-empty file
    // whose type was not recognised.
    std::vector<uint8_t> head;
    uint64_t size = 0;
    std::string error;
    if (!file_read_head(path, 1, &head, &size, &error)) return error;
    if (size == 0) return std::string("'") + path + "' is empty";
    return std::string("'") + path + "' is not a disk, tape or snapshot image";
}

// An error in the arguments: what was wrong, then the short usage line.
int refuse(Machine* m, const std::string& why)
{
    // The text may contain a file name with percent signs, so it is passed as an argument and
    // never as the format.
    show_error(m, "%s", why.c_str());
    host_print(m, "%s", SHORT_USAGE);
    return 1;
}

// "\n" in typed text is RETURN.
std::string unescape_typed(const char* s)
{
    std::string out;
    for (; *s; ++s) {
        // A backslash before any other character is copied as it stands, and a doubled one is no
        // escape: backslash, backslash, n gives one backslash and a RETURN. Looking at s[1] stays
        // within the string, since at worst it is the terminator.
        if (s[0] == '\\' && s[1] == 'n') {
            out += '\r';
            ++s;
        } else if (*s == '\n') {
            // A real line break inside the argument counts as RETURN too, so quoted multi-line
            // text can be typed.
            out += '\r';
        } else {
            out += *s;
        }
    }
    return out;
}

// A whole number with an optional sign, read by strtol in the given base; saturated to int.
int read_number(const char* s, int base, int* out)
{
    char* end = nullptr;
    errno = 0;
    const long v = std::strtol(s, &end, base);
    // No digits at all is the one failure, and it leaves *out untouched. Text after the number is
    // ignored, which parse_serial_setting relies on: "2323:ipv6" reads as 2323.
    if (end == s) return 0;
    *out = v > INT_MAX ? INT_MAX : v < INT_MIN ? INT_MIN : static_cast<int>(v);
    return 1;
}

// A disk image for the drives: it may choose the machine and the interface, unless they were
// chosen explicitly.
void add_disk(StartupOptions* o, const char* path, int kind)
{
    o->disk_path = cut_path(path);
    // The list stops growing at MAX_START_DISKS; a further disk still replaces disk_path and still
    // takes part in choosing the machine and drive.
    if (o->disk_count < MAX_START_DISKS) o->disk_list[o->disk_count++] = o->disk_path;
    // -1 means the image says nothing about the machine. An unrecognised image thus keeps the
    // current machine but still gets a Microdisc, because a disk needs some controller.
    int machine = -1, drive = DRV_MICRODISC;
    switch (kind) {
    case DETECT_MICRODISC: machine = MACH_ATMOS; break;
    case DETECT_JASMIN: machine = MACH_ATMOS; drive = DRV_JASMIN; break;
    case DETECT_TELESTRAT: machine = MACH_TELESTRAT; break;
    case DETECT_PRAVETZ: machine = MACH_PRAVETZ; drive = DRV_PRAVETZ; break;
    default: break;
    }
    // The order of arguments does not matter for the machine: an explicit choice made earlier is
    // protected by machine_given, and one made later simply overwrites this value. Among several
    // disks the last recognised one decides.
    if (machine >= 0 && !o->machine_given) o->machine = machine;
    if (!o->drive_given) o->drive = drive;
}

// Handles -d and -t, letting the detected type override the option: a tape given to -d goes to the
// tape slot and a disk given to -t to the drives, each with a notice. An unrecognised file is
// taken as what the option says, whereas bare_file refuses it.
void media_option(StartupOptions* o, Machine* m, OptionId id, const char* path)
{
    const int kind = detect_image_type(m, path);
    if (kind == DETECT_SNAPSHOT) {
        host_print(m, "'%s' seems to be a snapshot file.\n", path);
        o->snapshot_path = cut_path(path);
    } else if (id == OPT_DISK && kind == DETECT_TAPE) {
        host_print(m, "'%s' seems to be a tape image.\n", path);
        o->tape_path = cut_path(path);
    } else if (id == OPT_DISK) {
        add_disk(o, path, kind);
    } else if (detect_is_disk(kind)) {
        host_print(m, "'%s' seems to be a disk image.\n", path);
        add_disk(o, path, kind);
    } else {
        o->tape_path = cut_path(path);
    }
}

// Without an option there is no hint of what the file is meant to be, so an unrecognised type is
// an error here.
int bare_file(StartupOptions* o, Machine* m, const char* path)
{
    const int kind = detect_image_type(m, path);
    if (detect_is_disk(kind)) add_disk(o, path, kind);
    else if (kind == DETECT_SNAPSHOT) o->snapshot_path = cut_path(path);
    else if (kind == DETECT_TAPE) o->tape_path = cut_path(path);
    else return refuse(m, why_unusable(path));
    return GO_ON;
}

// One option with its value (null when there is none). `typed` is the argument as written.
int apply_option(StartupOptions* o, Machine* m, OptionId id, const char* typed, const char* v)
{
    // These settings change in the machine at once, so an error in a later argument does not undo
    // them.
    Options& opt = m->opt;
    switch (id) {
    case OPT_MACHINE: {
        const int t = lookup(MACHINE_NAMES, v);
        if (t < 0) { show_error(m, "Invalid machine type"); return 1; }
        o->machine = t;
        o->machine_given = 1;
        break;
    }
    case OPT_DRIVE: {
        const int d = lookup(DRIVE_NAMES, v);
        if (d < 0) { show_error(m, "Invalid drive type"); return 1; }
        o->drive = d;
        // Choosing "none" does not count as an explicit choice, so a disk named later may still
        // bring in its controller: "-k none -d x.dsk" ends with a drive type, while "-d x.dsk -k
        // none" ends with DRV_NONE.
        o->drive_given = d != DRV_NONE;
        break;
    }
    case OPT_DISK:
        if (!v) { show_error(m, "No disk image specified"); return 1; }
        media_option(o, m, id, v);
        break;
    case OPT_TAPE:
        if (!v) { show_error(m, "No tape image specified"); return 1; }
        media_option(o, m, id, v);
        break;
    case OPT_SYMBOLS:
        if (!v) { show_error(m, "No symbols file specified"); return 1; }
        // Files past MAX_SYMBOL_FILES are dropped without an error.
        if (static_cast<int>(o->symbol_files.size()) < MAX_SYMBOL_FILES) o->symbol_files.push_back(cut_path(v));
        break;
    case OPT_BREAKPOINT:
        if (!v) { show_error(m, "Breakpoint address or symbol expected"); return 1; }
        o->breakpoint_given = 1;
        // Kept as text, because it may be a symbol and the symbol files have so far only been
        // noted by name. A repeated option replaces the earlier text.
        o->breakpoint_text = cut_path(v);
        break;
    case OPT_RENDERMODE: {
        const int r = lookup(RENDER_NAMES, v);
        if (r < 0) { show_error(m, "Invalid render mode"); return 1; }
        o->render_mode = r;
        break;
    }
    case OPT_FULLSCREEN: o->host.fullscreen = 1; break;
    case OPT_WINDOW: o->host.fullscreen = 0; break;
    case OPT_DEBUG: o->debug_start = 1; break;
    // Stops the pass with 0, so arguments after the help option are not looked at.
    case OPT_HELP: print_usage(m); return 0;
    case OPT_HWSURFACE: o->host.hwsurface = 1; break;
    case OPT_SWSURFACE: o->host.hwsurface = 0; break;
    case OPT_TURBOTAPE:
        if (!parse_on_off(m, typed, v, &opt.turbotape)) return 1;
        break;
    case OPT_LIGHTPEN:
        if (!parse_on_off(m, typed, v, &opt.lightpen)) return 1;
        break;
    case OPT_VSYNCHACK:
        if (!parse_on_off(m, typed, v, &opt.vsynchack)) return 1;
        break;
    case OPT_SCANLINES:
        if (!parse_on_off(m, typed, v, &o->host.scanlines)) return 1;
        break;
    case OPT_SERIAL_ADDRESS:
        if (!v || !parse_serial_address(v, &opt.serial_address)) return 1;
        break;
    case OPT_SERIAL:
        if (v) parse_serial_setting(&opt, v);
        break;
    case OPT_HEADLESS: o->headless = 1; break;
    case OPT_FRAMES: {
        char* end = nullptr;
        // strtol sets errno on overflow but never clears it, so an old ERANGE would make a good
        // number look too large.
        errno = 0;
        const long n = v ? std::strtol(v, &end, 10) : -1;
        // The order matters: end is set only when v is not null. The empty string needs its own
        // test, since strtol would give 0 with *end at the terminator. "10x" fails on *end, "-1"
        // on the sign; 0 is accepted.
        if (!v || !*v || *end || n < 0 || errno == ERANGE) {
            show_error(m, "--frames needs a whole number of frames");
            return 1;
        }
        o->frames = n;
        break;
    }
    case OPT_TYPE:
        if (!v) { show_error(m, "--type needs a text"); return 1; }
        // Repeated --type options add up: "--type AB --type C" types ABC.
        o->type_text += unescape_typed(v);
        break;
    case OPT_SCREEN_TEXT:
        if (!v) { show_error(m, "--screen-text needs a file name"); return 1; }
        o->screen_text_path = v;
        break;
    case OPT_SCREEN_PNG:
        if (!v) { show_error(m, "--screen-png needs a file name"); return 1; }
        o->screen_png_path = v;
        break;
    case OPT_WINDOW_BMP:
        if (!v) { show_error(m, "--window-bmp needs a file name"); return 1; }
        o->window_bmp_path = v;
        break;
    case OPT_MONITOR_SCRIPT:
        if (!v) { show_error(m, "--monitor-script needs a file name"); return 1; }
        o->monitor_script_path = v;
        break;
    case OPT_AVI:
        if (!v || !*v) { show_error(m, "--avi needs a file name"); return 1; }
        o->avi_path = v;
        break;
    case OPT_SAVE_SNAPSHOT:
        if (!v) { show_error(m, "--save-snapshot needs a file name"); return 1; }
        o->save_snapshot_path = v;
        break;
    case OPT_DAP: {
        char* end = nullptr;
        const long port = v ? std::strtol(v, &end, 10) : -1;
        // No errno test is needed: on overflow strtol returns the largest or smallest long, and
        // both lie outside 0 to 65535.
        if (!v || !*v || *end || port < 0 || port > 65535) {
            show_error(m, "--dap needs a port number from 0 to 65535");
            return 1;
        }
        o->dap_port = static_cast<int>(port);
        break;
    }
    case OPT_DAP_STDIO:
        o->dap_stdio = 1;
        break;
    case OPT_RECORD:
    case OPT_REPLAY: {
        if (!v || !*v) { show_error(m, "%s needs a file name", typed); return 1; }
        // One case serves both options: mine is the path being set, other the one that must still
        // be empty. The clash is therefore found in either order, while repeating the same option
        // just replaces its path.
        std::string& mine = id == OPT_RECORD ? o->record_path : o->replay_path;
        const std::string& other = id == OPT_RECORD ? o->replay_path : o->record_path;
        if (!other.empty()) { show_error(m, "--record and --replay cannot be used together"); return 1; }
        mine = v;
        break;
    }
    case OPT_ATMOSROM:
        if (!v) { show_error(m, "--atmosrom needs a ROM base name"); return 1; }
        // The setting holds a name of limited length: a longer one is refused, not cut.
        if (std::strlen(v) >= sizeof opt.atmosrom) {
            show_error(m, "--atmosrom: the name is longer than %zu characters", sizeof opt.atmosrom - 1);
            return 1;
        }
        // The length test above leaves room for the terminator, so nothing is cut here.
        std::snprintf(opt.atmosrom, sizeof opt.atmosrom, "%s", v);
        break;
    case OPT_UNKNOWN: return refuse(m, std::string("Unknown option '") + typed + "'");
    }
    return GO_ON;
}

} // namespace

// Resets the whole structure first and then sets the fields whose starting value is chosen here.
void startup_options_defaults(StartupOptions* o)
{
    *o = StartupOptions{};
    o->machine = MACH_ATMOS;
    o->drive = DRV_NONE;
    o->render_mode = 1;
    // Negative means "not given", which --frames can never store; 0 would be a valid request.
    o->frames = -1;
    // Likewise negative for "not given", since port 0 is a valid argument to --dap.
    o->dap_port = -1;
}

// Returns the text instead of printing it, so that it can be used without a Machine. VM_VERSION
// has to be a string literal, as it is joined to its neighbours at compile time.
std::string usage_text()
{
    std::string s = "Velmarune " VM_VERSION " - an emulator of the Oric family of computers\n";
    for (const char* line : USAGE_LINES) {
        s += line;
        s += '\n';
    }
    return s;
}

void print_usage(Machine* m) { host_print(m, "%s", usage_text().c_str()); }

// Returns 1 when the word was understood and 0 after reporting an error; in that case *result
// keeps its value. A missing value (null) is reported like a wrong word.
int parse_on_off(Machine* m, const char* option, const char* value, int* result)
{
    if (value && !strcasecmp(value, "on")) {
        *result = 1;
        return 1;
    }
    if (value && !strcasecmp(value, "off")) {
        *result = 0;
        return 1;
    }
    show_error(m, "Parameter '%s' should be followed by 'on' or 'off'", option ? option : "");
    return 0;
}

// Accepts three spellings of one address: "$31C", "0x31c" and "796" all give 796. A result of 0
// means no number was found, and *address is then unchanged. A number out of range is moved to the
// nearest limit instead: "$400" is 1024 and becomes 1020, "100" becomes 784.
int parse_serial_address(const char* v, int* address)
{
    if (!v) return 0;
    int n = 0;
    int ok;
    if (v[0] == '$') ok = read_number(v + 1, 16, &n);
    else if (v[0] == '0') ok = (v[1] == 'x' || v[1] == 'X') && read_number(v + 2, 16, &n);
    else ok = read_number(v, 10, &n);
    if (!ok) return 0;
    // The card sits in the I/O page: keep its four registers inside $0310-$03FF.
    *address = n < 784 ? 784 : n > 1020 ? 1020 : n;
    return 1;
}

// Stores the back-end as a number: 0 none, 1 loopback, 2 modem, 3 a host device. serial_type and
// serial_last_type are always set together, and both start from 0, which is what a null or "none"
// leaves.
void parse_serial_setting(Options* opt, const char* v)
{
    opt->serial_type = opt->serial_last_type = 0;
    if (!v || !strcasecmp(v, "none")) return;
    if (!strcasecmp(v, "loopback")) {
        opt->serial_type = opt->serial_last_type = 1;
        return;
    }
    if (!strncasecmp(v, "modem", 5)) {
        opt->serial_type = opt->serial_last_type = 2;
        // 0 marks the port as not yet known; the test after the colon handling turns it, or a
        // negative number, into 23.
        opt->modem_port = 0;
        opt->modem_family = 4;
        // "modem:2323:ipv6" gives port 2323 and family 6; "modem::ipv6" has no digits between the
        // colons, so the port falls back to 23 while the family is still 6. Plain "modem" means
        // port 23 and family 4.
        if (const char* colon = std::strchr(v, ':')) {
            int port = 0;
            if (read_number(colon + 1, 10, &port)) opt->modem_port = port;
            const char* second = std::strchr(colon + 1, ':');
            if (second && !strcasecmp(second + 1, "ipv6")) opt->modem_family = 6;
        }
        if (opt->modem_port < 1) opt->modem_port = 23;
        return;
    }
    // Anything not matched above is taken as a device description and kept whole, prefix included,
    // up to the size of the buffer. Its form is not checked at this point.
    std::snprintf(opt->serial_device, sizeof opt->serial_device, "%s", v);
    opt->serial_type = opt->serial_last_type = 3;
}

// Returns GO_ON when every argument was accepted, otherwise the first final result. Arguments take
// effect as they are reached, so those before an error have already been applied.
int parse_command_line(StartupOptions* o, Machine* m, int argc, char** argv)
{
    for (int i = 1; i < argc; ++i) {
        const char* a = argv[i];
        if (!a) continue;
        const char* next = i + 1 < argc ? argv[i + 1] : nullptr;
        int rc = GO_ON;
        // At least one character must follow the dashes. A lone "-" or "--" fails both option
        // tests and is treated as a file name.
        if (a[0] == '-' && a[1] == '-' && a[2]) {
            OptionId id = OPT_UNKNOWN;
            int takes_value = 1;
            for (const LongOption& l : LONG_OPTIONS) {
                if (!strcasecmp(a + 2, l.name)) {
                    id = l.id;
                    takes_value = l.takes_value;
                    break;
                }
            }
            const char* v = nullptr;
            // The next argument is taken whatever it looks like, so "--type --headless" types the
            // text "--headless". An unknown option takes nothing, and v stays null if the command
            // line ends here.
            if (takes_value && next && id != OPT_UNKNOWN) {
                v = next;
                ++i;
            }
            rc = apply_option(o, m, id, a, v);
        } else if (a[0] == '-' && a[1] && a[1] != '-') {
            const ShortOption* s = nullptr;
            for (const ShortOption& so : SHORT_OPTIONS)
                if (so.letter == a[1]) s = &so;
            if (!s) return refuse(m, std::string("Unknown option '") + a + "'");
            const char* v = nullptr;
            if (s->takes_value) {
                // The value may be attached or separate: "-m1" and "-m 1" both choose the Oric-1.
                // When it is attached, the next argument is left for the following round.
                if (a[2]) {
                    v = a + 2;
                } else if (next) {
                    v = next;
                    ++i;
                }
            }
            rc = apply_option(o, m, s->id, a, v);
        } else {
            rc = bare_file(o, m, a);
        }
        if (rc != GO_ON) return rc;
    }
    return GO_ON;
}
