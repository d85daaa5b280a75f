/*
 * Emulates a bank-switching board whose banks are filled from a configuration file. twilighte_load
 * reads the file and hands its text to twilighte_load_config, which gathers image names, loads the
 * images and sets the registers. After that, register writes select a bank, and twilighte_read and
 * twilighte_write ask twilighte_effective_bank which RAM or ROM bank to use. Loading must come
 * first, as it clears the banks and gives the registers their starting values.
 */
#include "expansions/twilighte.h"

#include <cctype>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <system_error>
#include <vector>

#include "core/host_files.h"
#include "core/host_hooks.h"

namespace fs = std::filesystem;

namespace {

constexpr size_t LINE_MAX_CHARS = 1023;
constexpr size_t CONFIG_MAX_BYTES = size_t(1) << 20;
constexpr uint8_t BANK_TYPE_SRAM = 0x20;

// key must be in lower case, since just the line's letters are folded.
bool starts_with_nocase(const std::string& line, const char* key)
{
    const size_t n = std::strlen(key);
    if (line.size() < n) return false;
    for (size_t i = 0; i < n; ++i) {
        char c = line[i];
        if (c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
        if (c != key[i]) return false;
    }
    return true;
}

size_t skip_blanks(const std::string& s, size_t i)
{
    while (i < s.size() && (s[i] == ' ' || s[i] == '\t')) ++i;
    return i;
}

// The value after "=": a decimal number or "$" and a hexadecimal one; false when there is no "=".
bool parse_firmware(const std::string& line, size_t from, long* v)
{
    size_t i = skip_blanks(line, from);
    if (i >= line.size() || line[i] != '=') return false;
    i = skip_blanks(line, i + 1);
    // Text without digits gives 0, which twilighte_load_config raises to 1.
    int base = 10;
    if (i < line.size() && line[i] == '$') {
        base = 16;
        ++i;
    }
    *v = std::strtol(line.c_str() + i, nullptr, base);
    return true;
}

// The name in single quotes after "=", with \\ and \' as escapes. False when the line has no
// such value.
bool parse_quoted(const std::string& line, size_t from, std::string* out)
{
    size_t i = skip_blanks(line, from);
    if (i >= line.size() || line[i] != '=') return false;
    i = skip_blanks(line, i + 1);
    if (i >= line.size() || line[i] != '\'') return false;
    out->clear();
    for (++i; i < line.size(); ++i) {
        char c = line[i];
        // The first unescaped quote ends the value and the rest of the line is ignored. An empty
        // value counts as none.
        if (c == '\'') return !out->empty();
        // A backslash before another character is kept: 'a\b' stays as it is, while 'a\'b' gives
        // a'b.
        if (c == '\\' && i + 1 < line.size() && (line[i + 1] == '\\' || line[i + 1] == '\'')) c = line[++i];
        *out += c;
    }
    return false;
}

// Where the image named `name` lies: the name as given from the working directory when that
// falls inside the board's directory, else the name inside that directory. Empty when it
// would lead out of it (an absolute name, a "..", a link pointing elsewhere).
std::string image_path(const std::string& dir, const std::string& name)
{
    const fs::path n(name);
    if (n.is_absolute() || n.has_root_name()) return {};
    for (const fs::path& part : n)
        if (part == "..") return {};
    std::error_code ec;
    const fs::path base = fs::weakly_canonical(fs::absolute(dir, ec), ec);
    if (ec) return {};
    // With dir "twil" below the working directory, "twil/a.rom" fits as given, while "a.rom"
    // becomes "twil/a.rom". The file need not exist yet; load_image reports a missing one when it
    // tries to read it.
    for (const fs::path& candidate : {n, fs::path(dir) / n}) {
        const fs::path c = fs::weakly_canonical(fs::absolute(candidate, ec), ec);
        if (ec) continue;
        const fs::path rel = c.lexically_relative(base);
        if (!rel.empty() && *rel.begin() != ".." && rel != ".") return candidate.string();
    }
    return {};
}

// The limit passed to file_read matters for the copy: an image larger than the bank would put its
// start before the bank. The space in front of a shorter image keeps the zeros
// twilighte_load_config put there.
bool load_image(Machine* m, const std::string& dir, const std::string& name, uint8_t* bank)
{
    const std::string file = name + ".rom";
    const std::string path = image_path(dir, file);
    if (path.empty()) {
        show_error(m, "'%s' lies outside %s\n", file.c_str(), dir.c_str());
        return false;
    }
    std::vector<uint8_t> bytes;
    std::string error;
    int fault = FILE_FAULT_NONE;
    if (!file_read(path.c_str(), TWIL_BANK_SIZE, &bytes, &error, &fault)) {
        if (fault == FILE_FAULT_SIZE) show_error(m, "ROM '%s' exceeds %d bytes.\n", path.c_str(), TWIL_BANK_SIZE);
        else if (fault == FILE_FAULT_READ || fault == FILE_FAULT_KIND) show_error(m, "Unable to read '%s'\n", path.c_str());
        else show_error(m, "Unable to open '%s'\n", path.c_str());
        return false;
    }
    // A shorter image ends where the bank ends.
    std::memcpy(bank + (TWIL_BANK_SIZE - bytes.size()), bytes.data(), bytes.size());
    return true;
}

} // namespace

// A null dir_arg means TWIL_DIR, an empty one the working directory. Returns 1 on success, 0 after
// showing an error.
int twilighte_load(Machine* m, TwilighteBoard* b, const char* dir_arg)
{
    const std::string dir = dir_arg ? dir_arg : TWIL_DIR;
    const std::string config = dir + (dir.empty() || dir.back() == '/' ? "" : "/") + "twilighte.cfg";
    std::vector<uint8_t> bytes;
    std::string error;
    if (!file_read(config.c_str(), CONFIG_MAX_BYTES, &bytes, &error)) {
        show_error(m, "%s not found\n", config.c_str());
        return 0;
    }
    return twilighte_load_config(m, b, bytes.data(), bytes.size(), dir.c_str());
}

// Works in two passes: the lines fill tables of names, then the images are loaded in bank order. A
// line that cannot be parsed is shown and skipped, but an image that cannot be loaded returns 0
// and leaves the board partly filled, so the caller must not use it.
int twilighte_load_config(Machine* m, TwilighteBoard* b, const uint8_t* text, size_t size, const char* dir_arg)
{
    const std::string dir = dir_arg ? dir_arg : TWIL_DIR;
    const std::string config = dir + (dir.empty() || dir.back() == '/' ? "" : "/") + "twilighte.cfg";
    const std::vector<uint8_t> bytes(text, text + size);
    std::memset(b->ram_banks, 0, sizeof b->ram_banks);
    std::memset(b->rom_banks, 0, sizeof b->rom_banks);
    b->firmware = 0;
    std::string rom_name[TWIL_BANKS], ram_name[TWIL_BANKS];
    size_t pos = 0;
    int line_no = 0;
    while (pos < bytes.size()) {
        size_t end = pos;
        while (end < bytes.size() && bytes[end] != '\n') ++end;
        std::string line(bytes.begin() + long(pos), bytes.begin() + long(end));
        // Steps over the newline. After a last line without one, pos passes the size and the loop
        // ends.
        pos = end + 1;
        ++line_no;
        if (!line.empty() && line.back() == '\r') line.pop_back();
        if (line.size() > LINE_MAX_CHARS) {
            show_error(m, "%s: line %d is longer than %d characters\n", config.c_str(), line_no, int(LINE_MAX_CHARS));
            continue;
        }
        if (starts_with_nocase(line, "twilighte_firmware")) {
            long v = 0;
            // Limits the value to 1 to 3: 0 becomes 1 and 9 becomes 3. Without such a line
            // firmware stays 0.
            if (parse_firmware(line, std::strlen("twilighte_firmware"), &v)) b->firmware = uint32_t(v < 1 ? 1 : v > 3 ? 3 : v);
            continue;
        }
        for (int kind = 0; kind < 2; ++kind) {
            const char* prefix = kind == 0 ? "twilbankrom" : "twilbankram";
            if (!starts_with_nocase(line, prefix)) continue;
            const size_t p = std::strlen(prefix);
            // Two digits number the bank: "twilbankrom07" is 7. A missing digit gives 0, which the
            // test below rejects along with bank 0 itself; bank 0 is plain RAM and takes no image.
            const int n = line.size() >= p + 2 && std::isdigit(uint8_t(line[p])) && std::isdigit(uint8_t(line[p + 1]))
                              ? (line[p] - '0') * 10 + (line[p + 1] - '0') : 0;
            std::string value;
            if (n < 1 || n >= TWIL_BANKS || !parse_quoted(line, p + 2, &value)) {
                show_error(m, "%s: line %d is not understood: %s\n", config.c_str(), line_no, line.c_str());
                break;
            }
            std::string& slot = kind == 0 ? rom_name[n] : ram_name[n];
            if (slot.empty()) slot = value;   // only the first line of each bank counts
        }
    }
    for (int n = 1; n < TWIL_BANKS; ++n) {
        for (int kind = 0; kind < 2; ++kind) {
            const std::string& name = kind == 0 ? rom_name[n] : ram_name[n];
            if (name.empty()) continue;
            uint8_t* bank = kind == 0 ? b->rom_banks[n] : b->ram_banks[n];
            if (!load_image(m, dir, name, bank)) {
                show_error(m, "Cannot load %s", name.c_str());
                return 0;
            }
        }
    }
    // Neither 0x81 nor a firmware of 0 to 3 sets BANK_TYPE_SRAM, so banks 1 to 4 start as ROM. The
    // starting bank agrees with the port registers: 0x07 & 0xA7 & 7 is 7.
    b->twil_reg = uint8_t(0x81 | b->firmware);
    b->bank_reg = 0;
    b->ddra = 0xA7;
    b->ora = 0x07;
    b->ddrb = 0xC0;
    b->orb = 0x00;
    b->bank = 7;
    std::memset(b->ram_banks[0], 0, TWIL_BANK_SIZE);
    return 1;
}

uint8_t twilighte_read_reg(const TwilighteBoard* b, uint16_t addr)
{
    switch (addr) {
    case 0x0320: return b->orb;
    case 0x0321: return b->ora;
    case 0x0322: return b->ddrb;
    case 0x0323: return b->ddra;
    case 0x0342: return b->twil_reg;
    case 0x0343: return b->bank_reg;
    default: return 0;
    }
}

// Port values are masked by their direction register as they are written, so a later change of
// direction leaves orb, ora and bank alone. With ddra at 0xA7, writing 0x05 to 0x0321 selects bank
// 5; with ddra at 0x03, writing 0x07 selects bank 3.
void twilighte_write_reg(TwilighteBoard* b, uint16_t addr, uint8_t v)
{
    switch (addr) {
    case 0x0320: b->orb = v & b->ddrb; break;
    case 0x0321:
        b->ora = v & b->ddra;
        b->bank = v & b->ddra & 7;
        break;
    case 0x0322: b->ddrb = v; break;
    case 0x0323: b->ddra = v; break;
    case 0x0342: b->twil_reg = v; break;
    case 0x0343: b->bank_reg = v; break;
    default: break;
    }
}

// Returns an index and sets ram to tell which array it belongs to. Bank 0 is RAM and 5 to 7 are
// ROM whatever the registers hold; 1 to 4 are moved by bank_reg. With bank_reg 1, bank 1 becomes 1
// + 4 + 4 = 9; with bank_reg 6, bank 4 reaches 32 and wraps to 0.
int twilighte_effective_bank(const TwilighteBoard* b, bool* ram)
{
    if (b->bank == 0) {
        *ram = true;
        return 0;
    }
    if (b->bank >= 5) {
        *ram = false;
        return b->bank;
    }
    // A bank set beyond the 32 banks wraps round them.
    const int n = b->bank_reg == 0 ? b->bank : (b->bank + 4 * b->bank_reg + 4) % TWIL_BANKS;
    *ram = (b->twil_reg & BANK_TYPE_SRAM) != 0;
    return n;
}

// The mask folds the offset into 16 KB, so 0x4001 reads the same byte as 0x0001.
uint8_t twilighte_read(const TwilighteBoard* b, uint16_t offset)
{
    bool ram = false;
    const int n = twilighte_effective_bank(b, &ram);
    return ram ? b->ram_banks[n][offset & 0x3FFF] : b->rom_banks[n][offset & 0x3FFF];
}

// Writes that fall in a ROM bank are dropped, so the loaded ROM images keep their contents.
void twilighte_write(TwilighteBoard* b, uint16_t offset, uint8_t v)
{
    bool ram = false;
    const int n = twilighte_effective_bank(b, &ram);
    if (ram) b->ram_banks[n][offset & 0x3FFF] = v;
}
