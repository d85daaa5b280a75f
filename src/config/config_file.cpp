/*
 * Reads settings from "name = value" lines and stores them in the start-up options, the machine's
 * options, its keyboard and the host's settings. A file read whole is cut into lines; each line's
 * name is looked up in one constant table, whose row says how the value is read and which setter
 * stores it. Faults travel back as message text, an empty string meaning success, and are gathered
 * into a single error box. Lines take effect as they are read, so a later line overrides an
 * earlier one, a fault undoes nothing before it, and settings not named keep what the caller put
 * there beforehand.
 */
#include "config/config_file.h"

#include <SDL2/SDL_keycode.h>
#include <cctype>
#include <cstdio>
#include <cstring>
#include <string>
#include <strings.h>
#include <vector>

#include "config/cmdline.h"
#include "core/host_files.h"
#include "core/machine.h"

namespace {

// --- Values ---------------------------------------------------------------------------------

bool is_blank(char c) { return c == ' ' || c == '\t'; }
// The terminating zero counts as an end, so a word that closes the line matches like one followed
// by a blank or by the "\r" of a CRLF file.
bool ends_word(char c) { return c == 0 || c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

const char* skip_blanks(const char* p)
{
    while (is_blank(*p)) ++p;
    return p;
}

// Only the first letters are compared, so whatever follows the word is ignored. A result of 0
// means "not affirmative", not "no": the caller still has to test for the negative words.
int read_flag(const char* p) { return !strncasecmp(p, "true", 4) || !strncasecmp(p, "yes", 3); }

// The text between single quotes. Returns "" when it was read, else what is wrong with it (no
// opening quote, no closing quote, longer than `limit`); `out` is then left alone.
std::string read_text(const char* p, std::string* out, size_t limit)
{
    if (*p != '\'') return "the value needs single quotes";
    ++p;
    std::string t;
    for (; *p && *p != '\'' && *p != '\r' && *p != '\n'; ++p) {
        char c = *p;
        // A backslash is dropped only before a quote or another backslash; elsewhere it is kept,
        // so 'C:\roms' needs no doubling. A path ending in a backslash does: in 'C:\roms\' the
        // last quote is taken as text and the value is reported as not closed, while 'C:\roms\\'
        // works.
        if (c == '\\' && (p[1] == '\'' || p[1] == '\\')) c = *++p;
        t += c;
    }
    // The loop also stops at the end of the line, so a value cannot run on to the next one. What
    // follows the closing quote is not looked at.
    if (*p != '\'') return "the quote is not closed";
    // The length is checked after the escapes are resolved, so a doubled backslash counts once. A
    // text that is too long is refused rather than cut.
    if (t.size() > limit) return "the text is longer than " + std::to_string(limit) + " characters";
    *out = t;
    return "";
}

// The first word of a value, for a message.
std::string word_at(const char* p)
{
    // The 40-character cap keeps a long run of garbage in the file from filling the error box.
    std::string w;
    while (*p && !ends_word(*p) && w.size() < 40) w += *p++;
    return w;
}

// "$" and hexadecimal digits, or a decimal number with an optional sign; saturated far outside
// any range a key allows. 0 when there are no digits.
int read_number(const char* p, long long* out)
{
    // Digits are added only while the value is below 2^40, so it can never pass about 2^44 and
    // cannot overflow a long long, however many digits there are. The remaining digits are still
    // consumed and counted.
    constexpr long long BIG = 1LL << 40;
    long long v = 0;
    int digits = 0;
    // The hexadecimal form takes no sign. "$31c" goes 3, then 3*16+1 = 49, then 49*16+12 = 796.
    if (*p == '$') {
        for (++p; std::isxdigit(static_cast<unsigned char>(*p)); ++p, ++digits) {
            const int d = std::isdigit(static_cast<unsigned char>(*p)) ? *p - '0' : (std::tolower(static_cast<unsigned char>(*p)) - 'a' + 10);
            if (v < BIG) v = v * 16 + d;
        }
    } else {
        const bool negative = *p == '-';
        if (*p == '-' || *p == '+') ++p;
        for (; std::isdigit(static_cast<unsigned char>(*p)); ++p, ++digits)
            if (v < BIG) v = v * 10 + (*p - '0');
        if (negative) v = -v;
    }
    // A lone "$", "-" or "+" ends here with `out` untouched. Characters after the digits are
    // ignored, so "12abc" reads as 12.
    if (!digits) return 0;
    *out = v;
    return 1;
}

// --- Key names ------------------------------------------------------------------------------

struct KeyName {
    const char* name;
    SDL_Keycode code;
};

// Names for keys that a single character cannot express, matched in any case by config_key_code.
// Some keys have two names, such as RETURN and ENTER, or DEL and DELETE.
constexpr KeyName KEY_NAMES[] = {
    {"BACKSPACE", SDLK_BACKSPACE}, {"TAB", SDLK_TAB},         {"CLEAR", SDLK_CLEAR},
    {"RETURN", SDLK_RETURN},       {"ENTER", SDLK_RETURN},    {"PAUSE", SDLK_PAUSE},
    {"ESCAPE", SDLK_ESCAPE},       {"SPACE", SDLK_SPACE},     {"HELP", SDLK_HELP},
    {"DELETE", SDLK_DELETE},       {"DEL", SDLK_DELETE},
    {"LSHIFT", SDLK_LSHIFT},       {"RSHIFT", SDLK_RSHIFT},   {"RCTRL", SDLK_RCTRL},
    {"LCTRL", SDLK_LCTRL},         {"RALT", SDLK_RALT},       {"LALT", SDLK_LALT},
    {"KP0", SDLK_KP_0},            {"KP1", SDLK_KP_1},        {"KP2", SDLK_KP_2},
    {"KP3", SDLK_KP_3},            {"KP4", SDLK_KP_4},        {"KP5", SDLK_KP_5},
    {"KP6", SDLK_KP_6},            {"KP7", SDLK_KP_7},        {"KP8", SDLK_KP_8},
    {"KP9", SDLK_KP_9},            {"KP_PERIOD", SDLK_KP_PERIOD}, {"KP_FULLSTOP", SDLK_KP_PERIOD},
    {"KP_DIVIDE", SDLK_KP_DIVIDE}, {"KP_MULTIPLY", SDLK_KP_MULTIPLY}, {"KP_MINUS", SDLK_KP_MINUS},
    {"KP_PLUS", SDLK_KP_PLUS},     {"KP_ENTER", SDLK_KP_ENTER}, {"KP_EQUALS", SDLK_KP_EQUALS},
    {"UP", SDLK_UP},               {"DOWN", SDLK_DOWN},       {"LEFT", SDLK_LEFT},
    {"RIGHT", SDLK_RIGHT},         {"INSERT", SDLK_INSERT},   {"HOME", SDLK_HOME},
    {"END", SDLK_END},             {"PAGEUP", SDLK_PAGEUP},   {"PAGEDOWN", SDLK_PAGEDOWN},
};

// Longest text accepted between the quotes of a key setting; a longer one is refused before the
// table is searched.
constexpr size_t KEY_NAME_MAX = 31;

// --- Keys of the file -----------------------------------------------------------------------

enum ValueKind { FLAG, CHOICE, TEXT, NUMBER, KEY };

// In these lists the position of an entry is the value handed to the setter, so inserting or
// reordering entries changes what is stored. "|" separates spellings that share a position:
// "pravetz" and "pravetz8d" both give 4.
constexpr const char* MACHINE_CHOICES[] = {"oric1", "oric1-16k", "atmos", "telestrat", "pravetz|pravetz8d"};
constexpr const char* DISKTYPE_CHOICES[] = {"none", "jasmin", "microdisc", "bd500", "pravetz"};
// set_swdepth turns the position into the depth by shifting, so the entries must go on doubling
// from 8.
constexpr const char* SWDEPTH_CHOICES[] = {"8", "16", "32"};
// set_rendermode adds 1 to the position, giving 1 for "soft" and 2 for "opengl", the numbering of
// StartupOptions::render_mode.
constexpr const char* RENDERMODE_CHOICES[] = {"soft", "opengl"};
constexpr const char* JOYINTERFACE_CHOICES[] = {"none", "altai|pase", "ijk"};
// Shared by the two joystick and the two telejoy settings. "none" is 0, "sdljoy0" is 3, "sdljoy9"
// is 12 and "mouse" is 13.
constexpr const char* JOYSOURCE_CHOICES[] = {"none",    "kbjoy1",  "kbjoy2",  "sdljoy0", "sdljoy1",
                                             "sdljoy2", "sdljoy3", "sdljoy4", "sdljoy5", "sdljoy6",
                                             "sdljoy7", "sdljoy8", "sdljoy9", "mouse"};

using IntSetter = void (*)(StartupOptions*, Machine*, int);
using TextSetter = void (*)(StartupOptions*, Machine*, const char*);

// One row of the settings table. `kind` decides which of the other fields count; the rest are zero
// or null. A setter is called only with a value that has already been checked, so it does no
// checking of its own.
struct ConfigKey {
    const char* name;
    ValueKind kind;
    const char* const* choices;   // CHOICE
    int choice_count;
    int limit;                    // TEXT: longest text kept
    int low, high;                // NUMBER: clamp
    IntSetter set_int;            // FLAG, CHOICE (the entry's index), NUMBER, KEY
    TextSetter set_text;          // TEXT
};

// The list's length is deduced from the array, so `choice_count` follows when an entry is added.
// These small builders fill ConfigKey by position and must change together with its fields.
template <size_t N>
constexpr ConfigKey choice(const char* name, const char* const (&list)[N], IntSetter s)
{
    return {name, CHOICE, list, static_cast<int>(N), 0, 0, 0, s, nullptr};
}
constexpr ConfigKey flag(const char* name, IntSetter s) { return {name, FLAG, nullptr, 0, 0, 0, 0, s, nullptr}; }
constexpr ConfigKey text(const char* name, int limit, TextSetter s)
{
    return {name, TEXT, nullptr, 0, limit, 0, 0, nullptr, s};
}
constexpr ConfigKey number(const char* name, int low, int high, IntSetter s)
{
    return {name, NUMBER, nullptr, 0, 0, low, high, s, nullptr};
}
constexpr ConfigKey key(const char* name, IntSetter s) { return {name, KEY, nullptr, 0, 0, 0, 0, s, nullptr}; }

// `dst` must have room for OPTION_TEXT characters, the terminating zero included; a longer text
// would be cut.
void copy_option(char* dst, const char* src) { std::snprintf(dst, OPTION_TEXT, "%s", src); }

// What a choice key's value may be, for a message: "a, b or c".
std::string choice_list(const ConfigKey& k)
{
    std::string all;
    for (int i = 0; i < k.choice_count; ++i) {
        // Spellings joined by "|" are listed as separate words, since the user may write either:
        // the joystick interfaces read "none, altai, pase or ijk".
        for (const char* c = k.choices[i]; *c; ++c) all += *c == '|' ? std::string(", ") : std::string(1, *c);
        all += i + 2 < k.choice_count ? ", " : i + 1 < k.choice_count ? " or " : "";
    }
    return all;
}

// Setters for plain members of the machine's options and of the start-up options.
template <int Options::*M>
void set_opt(StartupOptions*, Machine* m, int v) { m->opt.*M = v; }
// The member pointer is a template argument, so each use yields an ordinary function that fits the
// table's function pointer type, and the table can stay constexpr.
template <char (Options::*M)[OPTION_TEXT]>
void set_opt_text(StartupOptions*, Machine* m, const char* t) { copy_option(m->opt.*M, t); }
template <int HostSettings::*M>
void set_host(StartupOptions* o, Machine*, int v) { o->host.*M = v; }
// Two member pointers are chained: the first picks the joystick's key set within the host
// settings, the second the key within that set.
template <KbJoyKeys HostSettings::*J, SDL_Keycode KbJoyKeys::*K>
void set_joy_key(StartupOptions* o, Machine*, int v) { (o->host.*J).*K = v; }
template <int StartupOptions::*M>
void set_start(StartupOptions* o, Machine*, int v) { o->*M = v; }
template <std::string StartupOptions::*M>
void set_start_text(StartupOptions* o, Machine*, const char* t) { o->*M = t; }
template <int Keyboard::*M>
void set_kbd(StartupOptions*, Machine* m, int v) { m->kbd.*M = v; }

// The position is the shift: 0 gives 8, 1 gives 16 and 2 gives 32.
void set_swdepth(StartupOptions* o, Machine*, int v) { o->host.sw_depth = 8 << v; }   // 8, 16, 32
void set_rendermode(StartupOptions* o, Machine*, int v) { o->render_mode = v + 1; }
// The text goes through the same parser that the command line's header declares, which fills
// several serial options from one value.
void set_serial(StartupOptions*, Machine* m, const char* t) { parse_serial_setting(&m->opt, t); }
void set_ch376(StartupOptions*, Machine* m, int v) { m->ch376_enabled = v; }
void set_twilighte(StartupOptions*, Machine* m, int v) { m->twilighte_enabled = v; }
// The setting is held both by the keyboard and by the options; both are written here so that they
// agree.
void set_pravdiskautoboot(StartupOptions*, Machine* m, int v) { m->kbd.pravdiskautoboot = m->opt.pravdiskautoboot = v; }
void set_autoload(StartupOptions*, Machine* m, const char* t)
{
    std::snprintf(m->kbd.autoload_keyboard_mapping, sizeof m->kbd.autoload_keyboard_mapping, "%s", t);
}

// One less than the buffer, leaving room for the terminating zero. A text that passes this limit
// is therefore never cut by copy_option.
constexpr int OPT_TEXT_MAX = OPTION_TEXT - 1;
// The start-up options keep their paths whole.
constexpr int START_TEXT_MAX = static_cast<int>(CONFIG_FILE_MAX);

// "serial_address" comes before "serial", the one key that begins another; "telebank" and a
// digit is handled apart.
constexpr ConfigKey CONFIG_KEYS[] = {
    choice("machine", MACHINE_CHOICES, set_start<&StartupOptions::machine>),
    choice("disktype", DISKTYPE_CHOICES, set_start<&StartupOptions::drive>),
    flag("debug", set_start<&StartupOptions::debug_start>),
    flag("fullscreen", set_host<&HostSettings::fullscreen>),
    flag("hwsurface", set_host<&HostSettings::hwsurface>),
    flag("scanlines", set_host<&HostSettings::scanlines>),
    flag("aratio", set_host<&HostSettings::aratio>),
    flag("hstretch", set_host<&HostSettings::hstretch>),
    flag("palghosting", set_host<&HostSettings::palghosting>),
    flag("rom16", set_opt<&Options::rom16>),
    flag("dos70", set_opt<&Options::dos70>),
    text("diskimage", START_TEXT_MAX, set_start_text<&StartupOptions::disk_path>),
    text("tapeimage", START_TEXT_MAX, set_start_text<&StartupOptions::tape_path>),
    text("symbols", START_TEXT_MAX, set_start_text<&StartupOptions::symbols_path>),
    text("tapepath", OPT_TEXT_MAX, set_opt_text<&Options::tapepath>),
    text("diskpath", OPT_TEXT_MAX, set_opt_text<&Options::diskpath>),
    text("telediskpath", OPT_TEXT_MAX, set_opt_text<&Options::telediskpath>),
    text("pravdiskpath", OPT_TEXT_MAX, set_opt_text<&Options::pravdiskpath>),
    text("atmosrom", OPT_TEXT_MAX, set_opt_text<&Options::atmosrom>),
    text("oric1rom", OPT_TEXT_MAX, set_opt_text<&Options::oric1rom>),
    text("mdiscrom", OPT_TEXT_MAX, set_opt_text<&Options::mdiscrom>),
    text("bd500rom", OPT_TEXT_MAX, set_opt_text<&Options::bd500rom>),
    text("jasminrom", OPT_TEXT_MAX, set_opt_text<&Options::jasminrom>),
    text("pravetzrom", OPT_TEXT_MAX, set_opt_text<&Options::pravetzrom>),
    text("pravetz8drom", OPT_TEXT_MAX, set_opt_text<&Options::pravetz8drom>),
    number("rampattern", 0, 1, set_opt<&Options::rampattern>),
    choice("swdepth", SWDEPTH_CHOICES, set_swdepth),
    choice("rendermode", RENDERMODE_CHOICES, set_rendermode),
    flag("lightpen", set_opt<&Options::lightpen>),
    flag("printenable", set_opt<&Options::printenable>),
    flag("printfilter", set_opt<&Options::printfilter>),
    flag("dcadjust", set_opt<&Options::dcadjust>),
    flag("soundloopon", set_opt<&Options::soundloopon>),
    number("serial_address", 784, 1020, set_opt<&Options::serial_address>),
    text("serial", SERIAL_DEVICE_TEXT - 1, set_serial),
    choice("joyinterface", JOYINTERFACE_CHOICES, set_opt<&Options::joyinterface>),
    choice("joystick_a", JOYSOURCE_CHOICES, set_opt<&Options::joystick_a>),
    choice("joystick_b", JOYSOURCE_CHOICES, set_opt<&Options::joystick_b>),
    choice("telejoy_a", JOYSOURCE_CHOICES, set_opt<&Options::telejoy_a>),
    choice("telejoy_b", JOYSOURCE_CHOICES, set_opt<&Options::telejoy_b>),
    key("kbjoy1_up", set_joy_key<&HostSettings::kbjoy1, &KbJoyKeys::up>),
    key("kbjoy1_down", set_joy_key<&HostSettings::kbjoy1, &KbJoyKeys::down>),
    key("kbjoy1_left", set_joy_key<&HostSettings::kbjoy1, &KbJoyKeys::left>),
    key("kbjoy1_right", set_joy_key<&HostSettings::kbjoy1, &KbJoyKeys::right>),
    key("kbjoy1_fire1", set_joy_key<&HostSettings::kbjoy1, &KbJoyKeys::fire1>),
    key("kbjoy1_fire2", set_joy_key<&HostSettings::kbjoy1, &KbJoyKeys::fire2>),
    key("kbjoy1_fire3", set_joy_key<&HostSettings::kbjoy1, &KbJoyKeys::fire3>),
    key("kbjoy2_up", set_joy_key<&HostSettings::kbjoy2, &KbJoyKeys::up>),
    key("kbjoy2_down", set_joy_key<&HostSettings::kbjoy2, &KbJoyKeys::down>),
    key("kbjoy2_left", set_joy_key<&HostSettings::kbjoy2, &KbJoyKeys::left>),
    key("kbjoy2_right", set_joy_key<&HostSettings::kbjoy2, &KbJoyKeys::right>),
    key("kbjoy2_fire1", set_joy_key<&HostSettings::kbjoy2, &KbJoyKeys::fire1>),
    key("kbjoy2_fire2", set_joy_key<&HostSettings::kbjoy2, &KbJoyKeys::fire2>),
    key("kbjoy2_fire3", set_joy_key<&HostSettings::kbjoy2, &KbJoyKeys::fire3>),
    flag("diskautosave", set_opt<&Options::diskautosave>),
    flag("turbotape", set_opt<&Options::turbotape>),
    flag("ch376", set_ch376),
    flag("twilighte_board", set_twilighte),
    flag("pravdiskautoboot", set_pravdiskautoboot),
    flag("disable_menuscheme", set_host<&HostSettings::disable_menuscheme>),
    flag("show_keyboard", set_kbd<&Keyboard::show_keyboard>),
    flag("sticky_mod_keys", set_kbd<&Keyboard::sticky_mod_keys>),
    text("autoload_keyboard_mapping", KBD_AUTOLOAD_PATH - 1, set_autoload),
};

// The limits are ints but are converted to size_t when a text is read, where a negative one would
// become huge and switch the length check off. START_TEXT_MAX comes from a cast of a file size, so
// the compiler checks the table here.
constexpr bool text_limits_fit()
{
    for (const ConfigKey& k : CONFIG_KEYS)
        if (k.kind == TEXT && k.limit < 0) return false;
    return true;
}
static_assert(text_limits_fit(), "a text key's limit is negative");

// Reads the value of key `k` into its setting. Returns "" when it was taken, else what is wrong
// (the setting then keeps its value).
std::string apply_value(StartupOptions* o, Machine* m, const ConfigKey& k, const char* p)
{
    const std::string key = std::string("'") + k.name + "'";
    // Texts and key names are left out because read_text reports a missing value itself, as
    // missing quotes.
    if (ends_word(*p) && k.kind != TEXT && k.kind != KEY) return key + " has no value";
    switch (k.kind) {
    case FLAG:
        if (read_flag(p)) k.set_int(o, m, 1);
        else if (!strncasecmp(p, "false", 5) || !strncasecmp(p, "no", 2)) k.set_int(o, m, 0);
        else return "'" + word_at(p) + "' is neither yes nor no";
        return "";
    case CHOICE: {
        static constexpr char INVALID[] = "{{INVALID}}";
        // This exact word, in this case and standing alone, is accepted without a message and
        // leaves the setting as it was. It must be tested before the list, which would report it
        // as a fault.
        if (!std::strncmp(p, INVALID, sizeof INVALID - 1) && ends_word(p[sizeof INVALID - 1])) return "";
        const int i = config_match_choice(p, k.choices, k.choice_count);
        if (i < 0) return "'" + word_at(p) + "' is not one of " + choice_list(k);
        k.set_int(o, m, i);
        return "";
    }
    case TEXT: {
        std::string text;
        const std::string wrong = read_text(p, &text, static_cast<size_t>(k.limit));
        if (!wrong.empty()) return key + ": " + wrong;
        k.set_text(o, m, text.c_str());
        return "";
    }
    case NUMBER: {
        long long v = 0;
        if (!read_number(p, &v)) return "'" + word_at(p) + "' is not a number";
        // A number out of range is pulled to the nearest bound instead of being reported: 5 for
        // "rampattern" becomes 1, and $300 (768) for "serial_address" becomes 784. Clamping
        // happens in long long, before the cast, so the saturated values of read_number cannot
        // wrap.
        k.set_int(o, m, static_cast<int>(v < k.low ? k.low : v > k.high ? k.high : v));
        return "";
    }
    case KEY: {
        std::string name;
        const std::string wrong = read_text(p, &name, KEY_NAME_MAX);
        if (!wrong.empty()) return key + ": " + wrong;
        // The name has already been unquoted and unescaped, so the quote key is written '\'' and
        // the backslash key '\\'.
        const int code = config_key_code(name.c_str());
        if (code < 0) return "'" + name + "' is not a key name";
        k.set_int(o, m, code);
        return "";
    }
    }
    return "";
}

// The setting's name at the start of a line: letters, digits, "_" and "-".
std::string leading_name(const char* p)
{
    std::string w;
    while (std::isalnum(static_cast<unsigned char>(*p)) || *p == '_' || *p == '-') w += *p++;
    return w;
}

// At most this many faults are listed in the message; the rest are counted.
constexpr size_t FAULTS_LISTED = 20;

} // namespace

// Returns the position of the entry whose spelling equals the first word of `word`, in any case,
// or -1. `word` may be the rest of a line: anything after a blank is ignored.
int config_match_choice(const char* word, const char* const* entries, int count)
{
    if (!word || !entries) return -1;
    for (int i = 0; i < count; ++i) {
        const char* alt = entries[i];
        while (alt && *alt) {
            const char* bar = std::strchr(alt, '|');
            const size_t len = bar ? static_cast<size_t>(bar - alt) : std::strlen(alt);
            // The word must end where the spelling ends. "oric1-16k" begins with "oric1", but the
            // next character is "-", so the search goes on to entry 1. An empty spelling is
            // skipped, as it would match an empty word.
            if (len && !strncasecmp(word, alt, len) && ends_word(word[len])) return i;
            alt = bar ? bar + 1 : nullptr;
        }
    }
    return -1;
}

// Gives the SDL key code for a key's name, or -1 for a null, empty or unknown one. The codes in
// the table are positive, so -1 cannot be mistaken for a key.
int config_key_code(const char* name)
{
    if (!name || !*name) return -1;
    if (!name[1]) {
        const unsigned char c = static_cast<unsigned char>(name[0]);
        if (c < ' ' || c > '~') return -1;
        // SDL's codes for letter keys are those of the lower-case letters, so "A" and "a" both
        // give 97. Only printable ASCII gets this far; other keys need their names.
        return std::tolower(c);
    }
    for (const KeyName& k : KEY_NAMES)
        if (!strcasecmp(name, k.name)) return k.code;
    return -1;
}

// Applies one line and returns "" when it was taken or had nothing to say, else the fault without
// file name or line number, which config_parse_text adds. The line must end in a zero byte; a null
// one counts as blank.
std::string config_parse_line(StartupOptions* o, Machine* m, const char* line)
{
    if (!line) return "";
    const char* p = skip_blanks(line);
    // Blank lines and comments.
    if (*p == 0 || *p == '\r' || *p == '#' || *p == ';') return "";
    const std::string name = leading_name(p);
    if (name.empty()) return "this is not a setting (a comment begins with #)";
    const char* after = skip_blanks(p + name.size());
    // The eight bank settings share one rule and differ only in the digit, which becomes the array
    // index: "telebank3" fills entry 3. "telebank8" falls through to the table and is reported as
    // no setting.
    if (name.size() == 9 && !strncasecmp(p, "telebank", 8) && p[8] >= '0' && p[8] <= '7') {
        const int bank = p[8] - '0';
        if (*after != '=') return "'" + name + "' needs '=' and a value";
        std::string text;
        const std::string wrong = read_text(skip_blanks(after + 1), &text, OPTION_TEXT - 1);
        if (!wrong.empty()) return "'" + name + "': " + wrong;
        copy_option(m->opt.telebank[bank], text.c_str());
        return "";
    }
    for (const ConfigKey& k : CONFIG_KEYS) {
        // Whole names are compared, in any case, so "serial" does not catch a line for
        // "serial_address".
        if (strcasecmp(name.c_str(), k.name)) continue;
        if (*after != '=') return "'" + name + "' needs '=' and a value";
        return apply_value(o, m, k, skip_blanks(after + 1));
    }
    // With an "=" the line looks like a setting with a misspelt name, so the name is quoted;
    // without one it is more likely loose text, and the hint about comments helps more.
    if (*after == '=') return "'" + name + "' is not a setting";
    return "this is not a setting (a comment begins with #)";
}

// Applies every line of a text held in memory. The length alone marks its end, so `text` needs no
// terminating zero. `file_name` serves only the messages and may be null, in which case the
// standard name is shown.
void config_parse_text(StartupOptions* o, Machine* m, const char* text, size_t len, const char* file_name)
{
    if (!text) return;
    std::string faults;
    size_t count = 0;
    size_t line_no = 0;
    for (size_t at = 0; at < len;) {
        const char* nl = static_cast<const char*>(std::memchr(text + at, '\n', len - at));
        // A last line without a newline runs to the end of the text. When the text does end in a
        // newline, `at` then equals `len` and no empty extra line is counted.
        const size_t end = nl ? static_cast<size_t>(nl - text) : len;
        std::string line(text + at, end - at);
        at = end + 1;
        // Blank and comment lines are counted too, so the number in a message matches what an
        // editor shows.
        ++line_no;
        // A zero byte would end the line early: it is garbage like any other.
        if (line.find('\0') != std::string::npos) line = "\x01";
        const std::string wrong = config_parse_line(o, m, line.c_str());
        if (wrong.empty()) continue;
        // Counting goes on past the limit although the text stops growing: with 25 faults, 20 are
        // listed and the message ends with "(and 5 more)".
        if (++count <= FAULTS_LISTED)
            faults += std::string(faults.empty() ? "" : "\n") + (file_name ? file_name : CONFIG_FILE_NAME) + ", line " +
                      std::to_string(line_no) + ": " + wrong;
    }
    if (!count) return;
    if (count > FAULTS_LISTED) faults += "\n(and " + std::to_string(count - FAULTS_LISTED) + " more)";
    // The faults quote words from the file, which may contain "%", so they are passed as an
    // argument and not as the format.
    show_error(m, "%s\nThe settings named keep their values.", faults.c_str());
}

// Returns 1 when the file was read, even if some of its lines were faulty, and 0 when it was not;
// no setting has then been touched.
int config_read_file(StartupOptions* o, Machine* m, const char* path)
{
    if (!path) return 0;
    std::vector<uint8_t> text;
    std::string error;
    int fault = FILE_FAULT_NONE;
    if (!file_read(path, CONFIG_FILE_MAX, &text, &error, &fault)) {
        // An absent file is no error; one that is there but cannot be read is worth a word.
        if (fault != FILE_FAULT_OPEN || file_exists(path))
            show_error(m, "Settings not read: %s\nThe built-in settings are used.", error.c_str());
        return 0;
    }
    config_parse_text(o, m, reinterpret_cast<const char*>(text.data()), text.size(), path);
    return 1;
}

// The result is dropped on purpose of start-up going on either way: without a file, the settings
// stay as they were before the call.
void config_load(StartupOptions* o, Machine* m) { config_read_file(o, m, CONFIG_FILE_NAME); }
