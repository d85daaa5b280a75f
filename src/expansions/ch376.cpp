/*
 * Serves a storage controller's commands from a host directory, byte by byte. A command byte
 * either acts at once or is kept in cmd, which then decides what later data bytes mean; names,
 * file chunks and results share buf, with buf_count and buf_index. Operations end in raise or
 * fail, which set the status and the interrupt flag a program polls. A program sets the mode,
 * mounts, sends a name and then opens or creates a file, which moves in chunks of at most 255
 * bytes. Names become host paths through take_name, entry_path and confined.
 */
#include "expansions/ch376.h"

#include <algorithm>
#include <cstring>
#include <system_error>

namespace fs = std::filesystem;

namespace {

constexpr uint8_t PORT_RAISED = 0x7F;
constexpr uint8_t FILE_SIZE_KEY = 0x68;   // the data byte command 0x0C expects
constexpr uint8_t FAT32 = 12;             // the file-system type the query reports

// Host attribute bits as the chip's directory entries carry them.
constexpr uint8_t ATTR_READ_ONLY = 0x01, ATTR_HIDDEN = 0x02, ATTR_DIRECTORY = 0x10, ATTR_ARCHIVE = 0x20;

// The three texts are padded to their field widths because cmd_mount copies them with memcpy,
// without a terminator.
const char DEVICE_VENDOR[] = "VMARUNE ";            // 8 characters
const char DEVICE_PRODUCT[] = "CH376 EMULATOR  ";   // 16 characters
const char DEVICE_REVISION[] = "1.00";              // 4 characters

// Folds ASCII letters and ignores the locale, so bytes above 0x7F in a host name stay as they are.
char upper(char c) { return c >= 'a' && c <= 'z' ? char(c - 'a' + 'A') : c; }

std::string upper(std::string s)
{
    for (char& c : s) c = upper(c);
    return s;
}

// Least significant byte first: 512 becomes 00 02 00 00.
void put32(uint8_t* p, uint32_t v)
{
    for (int i = 0; i < 4; ++i) p[i] = uint8_t(v >> (8 * i));
}

uint32_t clamp32(uint64_t v) { return v > 0xFFFFFFFFu ? 0xFFFFFFFFu : uint32_t(v); }

// Ends an operation with the interrupt raised; the flag stays up until the next command byte or a
// fail clears it.
void raise(Ch376* ch, uint8_t status)
{
    ch->int_status = status;
    ch->port_flag = PORT_RAISED;
}

// Sets a status without the interrupt. It is not kept for errors: a listing that runs out and a
// filled write buffer end here too, with CH376_DIR_OPENED and CH376_ACCEPTED.
void fail(Ch376* ch, uint8_t status)
{
    ch->int_status = status;
    ch->port_flag = 0;
}

// Can be called with no file open. Clearing the stream state drops error bits that would otherwise
// remain for its next use.
void close_file(Ch376* ch)
{
    if (ch->file_open) ch->file.close();
    ch->file.clear();
    ch->file_open = false;
    ch->file_path.clear();
    ch->file_pos = 0;
}

void close_listing(Ch376* ch)
{
    ch->listing_open = false;
    ch->listing.clear();
    ch->listing_next = 0;
}

// `p` (canonical) is the medium's directory or lies inside it, within the chip's path length.
bool inside_root(const Ch376* ch, const fs::path& p)
{
    // Outside the medium the relative form starts with "..": root /m/usb and p /m/x give ../x. The
    // medium itself gives ".", which passes.
    const fs::path rel = p.lexically_relative(ch->root);
    if (rel.empty()) return false;
    const auto first = rel.begin();
    if (first != rel.end() && first->string() == "..") return false;
    return rel.string().size() <= size_t(CH376_DIR_PATH_MAX);
}

// The canonical form of `p` (symbolic links followed), when it lies inside the medium; empty
// otherwise. A link that leads nowhere is refused too: creating through it would make its
// target, wherever that is.
fs::path confined(const Ch376* ch, const fs::path& p)
{
    std::error_code ec;
    // weakly_canonical accepts a missing last part, which creating a file or directory needs.
    // Links go to canonical instead, which fails when the target is missing.
    const bool link = fs::is_symlink(fs::symlink_status(p, ec));
    const fs::path c = link ? fs::canonical(p, ec) : fs::weakly_canonical(p, ec);
    if (ec || !inside_root(ch, c)) return {};
    return c;
}

// A name the program may use for one entry of the current directory: a single component in the
// 8.3 form, which also rules out "." and "..", separators and anything absolute.
bool valid_component(const std::string& name)
{
    if (name.empty() || name == "." || name == "..") return false;
    for (char c : name)
        if (c == '/' || c == '\\' || uint8_t(c) < 0x20 || c == 0x7F) return false;
    // The converted name is thrown away; what counts is whether the lengths and dots fit.
    char n83[11];
    return ch376_name_83(name, n83);
}

// The host entry of the current directory that `name` stands for: the entry of that exact name,
// else one whose name differs only in case (the chip's names are upper case, host names often
// are not), else the name itself for something to be created.
fs::path entry_path(const Ch376* ch, const std::string& name)
{
    std::error_code ec;
    const fs::path exact = ch->cwd / name;
    // symlink_status looks at the entry itself, so a link counts as present even when its target
    // is gone.
    if (fs::symlink_status(exact, ec).type() != fs::file_type::not_found && !ec) return exact;
    const std::string want = upper(name);
    for (fs::directory_iterator it(ch->cwd, ec), end; !ec && it != end; it.increment(ec))
        if (upper(it->path().filename().string()) == want) return it->path();
    return exact;
}

// The name held in `buf` as the host sees it: spaces removed, a trailing dot dropped; a leading
// "/" makes the medium's directory current and is skipped.
std::string take_name(Ch376* ch)
{
    std::string s;
    // A padded name works too: "GAME    .TAP" becomes "GAME.TAP".
    for (int i = 0; i < CH376_NAME_CHARS && ch->buf[i]; ++i)
        if (ch->buf[i] != ' ') s += char(ch->buf[i]);
    if (!s.empty() && s.back() == '.') s.pop_back();
    if (!s.empty() && s[0] == '/') {
        // The move to root remains even when the command then fails, since the callers do not
        // restore cwd.
        ch->cwd = ch->root;
        s.erase(0, 1);
    }
    return s;
}

// A '*' stands for one position here, just as '?' does; start_listing has already spread it over
// the rest of the pattern.
bool matches(const char pattern[11], const char name[11])
{
    for (int i = 0; i < 11; ++i)
        if (pattern[i] != '*' && pattern[i] != '?' && pattern[i] != name[i]) return false;
    return true;
}

// The queries follow links, so a link shows its target's attributes. When the status cannot be
// read, the read-only bit is left out.
uint8_t attributes_of(const fs::directory_entry& e, const std::string& name)
{
    std::error_code ec;
    uint8_t a = e.is_directory(ec) ? ATTR_DIRECTORY : ATTR_ARCHIVE;
    const fs::perms p = e.status(ec).permissions();
    if (!ec && (p & fs::perms::owner_write) == fs::perms::none) a |= ATTR_READ_ONLY;
    if (!name.empty() && name[0] == '.') a |= ATTR_HIDDEN;
    return a;
}

// Takes a snapshot of cwd, so files made or erased during a listing do not shift listing_next.
// Names without an 8.3 form are left out.
void read_listing(Ch376* ch)
{
    std::error_code ec;
    std::vector<std::pair<std::string, Ch376ListEntry>> found;
    for (fs::directory_iterator it(ch->cwd, ec), end; !ec && it != end; it.increment(ec)) {
        const std::string name = it->path().filename().string();
        Ch376ListEntry e{};
        if (!ch376_name_83(name, e.name83)) continue;
        // An entry that leads out of the medium (a link) is not shown, nor its size.
        if (confined(ch, it->path()).empty()) continue;
        std::error_code sec;
        e.attr = attributes_of(*it, name);
        // Directories, and files whose size cannot be read, are listed with size 0.
        e.size = it->is_regular_file(sec) ? clamp32(it->file_size(sec)) : 0;
        if (sec) e.size = 0;
        found.emplace_back(name, e);
    }
    // The directory iterator promises no order; sorting makes listings repeatable.
    std::sort(found.begin(), found.end(), [](const auto& a, const auto& b) { return upper(a.first) < upper(b.first); });
    ch->listing.clear();
    for (const auto& f : found) ch->listing.push_back(f.second);
    ch->listing_next = 0;
    ch->listing_open = true;
}

// Puts the next match into buf as a 32-byte directory record: name in bytes 0 to 10, attributes in
// 11, size in 28 to 31, the rest zero. When none is left, CH376_DIR_OPENED comes without the
// interrupt, which tells it from an opened directory. A further call finds the listing closed and
// ends the same way.
void next_entry(Ch376* ch)
{
    while (ch->listing_open && ch->listing_next < ch->listing.size()) {
        const Ch376ListEntry& e = ch->listing[ch->listing_next++];
        if (!matches(ch->pattern, e.name83)) continue;
        std::memset(ch->buf, 0, CH376_ENTRY_BYTES);
        std::memcpy(ch->buf, e.name83, 11);
        ch->buf[11] = e.attr;
        put32(ch->buf + 28, e.size);
        ch->buf_count = CH376_ENTRY_BYTES;
        raise(ch, CH376_DATA_READY);
        return;
    }
    close_listing(ch);
    fail(ch, CH376_DIR_OPENED);
}

// Makes an 11-character pattern and delivers the first match at once. From the first '*' on, each
// position accepts anything, the extension included: "AB*.TXT" becomes "AB" and nine stars.
// Positions the name leaves blank match blanks.
void start_listing(Ch376* ch, const std::string& name)
{
    char n83[11];
    if (name == "*") {
        std::memset(ch->pattern, '*', 11);
    } else if (ch376_name_83(name, n83)) {
        bool star = false;
        for (int i = 0; i < 11; ++i) {
            star = star || n83[i] == '*';
            ch->pattern[i] = star ? '*' : n83[i];
        }
    } else {
        // A pattern that cannot be converted matches nothing.
        std::memset(ch->pattern, 0, 11);
    }
    read_listing(ch);
    next_entry(ch);
}

// Closes the previous file first, so a failed open leaves none open. Opening for reading and
// writing without trunc keeps the contents and does not create a missing file.
bool open_existing(Ch376* ch, const fs::path& p)
{
    close_file(ch);
    std::error_code ec;
    if (!fs::is_regular_file(p, ec)) return false;
    ch->file.open(p, std::ios::in | std::ios::out | std::ios::binary);
    // A file the host will not let us write is still read; writes to it then fail.
    if (!ch->file.is_open()) {
        ch->file.clear();
        ch->file.open(p, std::ios::in | std::ios::binary);
    }
    if (!ch->file.is_open()) return false;
    ch->file_open = true;
    ch->file_path = p;
    ch->file_pos = 0;
    return true;
}

// An empty name opens cwd, a wildcard starts a listing, and a single entry is either entered as
// the new cwd or opened as the file. is_dir records directory or file for cmd_erase. The wildcard
// test must come before valid_component, because "*" passes that check and would be looked up as a
// host entry.
void cmd_open(Ch376* ch)
{
    if (!ch->mounted) return fail(ch, CH376_REFUSED);
    const std::string name = take_name(ch);
    if (name.empty()) {
        ch->is_dir = 1;
        return raise(ch, CH376_DIR_OPENED);
    }
    if (name.find_first_of("*?") != std::string::npos) return start_listing(ch, name);
    if (!valid_component(name)) return fail(ch, CH376_MISSING);
    const fs::path p = confined(ch, entry_path(ch, name));
    if (p.empty()) return fail(ch, CH376_MISSING);
    std::error_code ec;
    if (fs::is_directory(p, ec)) {
        // p comes from confined, so cwd stays canonical and inside root.
        ch->cwd = p;
        ch->is_dir = 1;
        return raise(ch, CH376_DIR_OPENED);
    }
    if (!open_existing(ch, p)) return fail(ch, CH376_MISSING);
    ch->is_dir = 0;
    raise(ch, CH376_SUCCESS);
}

// Leaves the new or emptied file open at position 0. Case does not make a new file: creating
// "SAVE.DAT" empties an existing "save.dat" when there is no exact match. An empty name succeeds
// without touching a file.
void cmd_create(Ch376* ch)
{
    if (!ch->mounted) return fail(ch, CH376_REFUSED);
    const std::string name = take_name(ch);
    if (!name.empty()) {
        if (!valid_component(name)) return fail(ch, CH376_MISSING);
        const fs::path p = confined(ch, entry_path(ch, name));
        std::error_code ec;
        // Only a regular file is emptied: a directory, device or pipe is left alone.
        if (p.empty()) return fail(ch, CH376_MISSING);
        const fs::file_type t = fs::status(p, ec).type();
        if (t != fs::file_type::not_found && t != fs::file_type::regular) return fail(ch, CH376_MISSING);
        // Closed after the checks, so a refused name leaves the previous file open.
        close_file(ch);
        ch->file.open(p, std::ios::in | std::ios::out | std::ios::trunc | std::ios::binary);
        if (!ch->file.is_open()) {
            ch->file.clear();
            return fail(ch, CH376_MISSING);
        }
        ch->file_open = true;
        ch->file_path = p;
        ch->file_pos = 0;
    }
    raise(ch, CH376_SUCCESS);
}

// is_dir chooses what goes: the current directory when set, the named entry when clear. The name
// must be non-empty in both cases.
void cmd_erase(Ch376* ch)
{
    if (!ch->mounted) return fail(ch, CH376_REFUSED);
    const std::string name = take_name(ch);
    if (name.empty()) return fail(ch, CH376_MISSING);
    // Some hosts refuse to remove an open file. The file stays closed even when the erase then
    // fails.
    close_file(ch);
    std::error_code ec;
    if (ch->is_dir) {
        // The directory opened last; the medium's own directory is never removed.
        if (ch->cwd == ch->root) return fail(ch, CH376_MISSING);
        const fs::path parent = ch->cwd.parent_path();
        // fs::remove takes a directory only when it is empty, so one with contents ends in
        // CH376_MISSING.
        if (!fs::remove(ch->cwd, ec) || ec) return fail(ch, CH376_MISSING);
        ch->cwd = parent;
        ch->is_dir = 0;
        return raise(ch, CH376_SUCCESS);
    }
    if (!valid_component(name)) return fail(ch, CH376_MISSING);
    // The entry itself goes (a link, not what it leads to), once it is known to stay inside.
    const fs::path entry = entry_path(ch, name);
    const fs::path target = confined(ch, entry);
    if (target.empty() || !fs::is_regular_file(target, ec)) return fail(ch, CH376_MISSING);
    if (!fs::remove(entry, ec) || ec) return fail(ch, CH376_MISSING);
    raise(ch, CH376_SUCCESS);
}

// A directory that exists already counts as success, and old or new it becomes cwd.
void cmd_make_dir(Ch376* ch)
{
    if (!ch->mounted) return fail(ch, CH376_REFUSED);
    const std::string name = take_name(ch);
    if (!name.empty()) {
        if (!valid_component(name)) return fail(ch, CH376_MISSING);
        const fs::path p = confined(ch, entry_path(ch, name));
        if (p.empty()) return fail(ch, CH376_MISSING);
        std::error_code ec;
        if (fs::is_regular_file(p, ec)) return fail(ch, CH376_NAME_IS_FILE);
        if (!fs::is_directory(p, ec)) {
            if (!fs::create_directory(p, ec) || ec) return fail(ch, CH376_MISSING);
        }
        ch->cwd = p;
    }
    raise(ch, CH376_SUCCESS);
}

// Everything is closed before the medium is looked up, so a failed mount leaves the chip
// unmounted. Modes other than 3 and 6 leave root empty and end in CH376_DISK_ERROR.
void cmd_mount(Ch376* ch)
{
    ch376_close_all(ch);
    const std::string& path = ch->usb_mode == 3 ? ch->sd_path : ch->usb_path;
    std::error_code ec;
    fs::path root;
    if (ch->usb_mode == 3 || ch->usb_mode == 6) {
        // The root must be canonical because inside_root compares it, part by part, with canonical
        // paths.
        root = fs::canonical(fs::absolute(path, ec), ec);
        if (ec || !fs::is_directory(root, ec)) root.clear();
    }
    if (root.empty()) return fail(ch, CH376_DISK_ERROR);
    ch->root = ch->cwd = root;
    ch->mounted = true;
    std::memset(ch->buf, 0, 36);
    std::memcpy(ch->buf + 8, DEVICE_VENDOR, 8);
    std::memcpy(ch->buf + 16, DEVICE_PRODUCT, 16);
    std::memcpy(ch->buf + 32, DEVICE_REVISION, 4);
    ch->buf_count = 36;
    raise(ch, CH376_SUCCESS);
}

// Both capacity commands fill the same nine bytes: total sectors, free sectors, file-system type.
// count limits what can be read: 4 stops after the total. A medium of 1 GiB has 2097152 sectors.
void cmd_capacity(Ch376* ch, uint8_t count)
{
    std::error_code ec;
    const fs::space_info s = ch->mounted ? fs::space(ch->root, ec) : fs::space_info{};
    if (!ch->mounted || ec) return fail(ch, CH376_REFUSED);
    // Counted in 512-byte sectors, as far as 32 bits reach.
    put32(ch->buf, clamp32(s.capacity / 512));
    put32(ch->buf + 4, clamp32(s.available / 512));
    ch->buf[8] = FAT32;
    ch->buf_count = count;
    raise(ch, CH376_SUCCESS);
}

// Reads the next part of the request that 0x3A started. For 600 bytes the chunks are 255, 255 and
// 90; one more call finds remaining at 0 and reports CH376_SUCCESS. The end of the file stops it
// sooner: with 300 bytes left they are 255 and 45, then CH376_SUCCESS with an empty buffer.
void read_chunk(Ch376* ch)
{
    const unsigned want = std::min<unsigned>(ch->remaining, 255);
    if (!ch->file_open) {
        ch->buf_count = 0;
        return fail(ch, CH376_REFUSED);
    }
    // A read that met the end of the file leaves error bits that would make later operations fail.
    // The seek is needed because writes move the same stream position and data_seek changes just
    // file_pos.
    ch->file.clear();
    ch->file.seekg(std::streamoff(ch->file_pos));
    ch->file.read(reinterpret_cast<char*>(ch->buf), std::streamsize(want));
    const auto got = static_cast<unsigned>(ch->file.gcount());
    if (ch->file.bad()) {
        ch->file.clear();
        ch->buf_count = 0;
        return fail(ch, CH376_REFUSED);
    }
    ch->file.clear();
    ch->file_pos += got;
    ch->remaining = uint16_t(ch->remaining - got);
    ch->buf_count = uint8_t(got);
    raise(ch, want > 0 && got > 0 ? CH376_DATA_READY : CH376_SUCCESS);
}

// Writes the bytes collected by 0x2D, then announces the next chunk. A request of 600 bytes goes
// as 255, 255 and 90, with CH376_DATA_WANTED after the first two and CH376_SUCCESS after the last.
// On failure file_pos and remaining keep their values.
void write_chunk(Ch376* ch)
{
    const unsigned n = ch->buf_count;
    ch->buf_count = 0;
    if (!ch->file_open) return fail(ch, CH376_REFUSED);
    ch->file.clear();
    ch->file.seekp(std::streamoff(ch->file_pos));
    ch->file.write(reinterpret_cast<const char*>(ch->buf), std::streamsize(n));
    ch->file.flush();   // a full disk shows here, not at some later close
    if (!ch->file) {
        ch->file.clear();
        return fail(ch, CH376_REFUSED);
    }
    ch->file_pos += n;
    ch->remaining = uint16_t(ch->remaining > n ? ch->remaining - n : 0);
    if (ch->remaining == 0) return raise(ch, CH376_SUCCESS);
    ch->buf_count = uint8_t(std::min<unsigned>(ch->remaining, 255));
    raise(ch, CH376_DATA_WANTED);
}

// Asks the host for the size by path, not through the stream; chunks just written are counted
// because write_chunk flushes them.
void data_file_size(Ch376* ch, uint8_t d)
{
    if (d != FILE_SIZE_KEY) return fail(ch, CH376_REFUSED);
    uint32_t size = 0xFFFFFFFFu;
    std::error_code ec;
    if (ch->file_open) {
        const uint64_t s = fs::file_size(ch->file_path, ec);
        // A size beyond the chip's 32-bit counter cannot be told: all ones, as for no file.
        if (!ec && s <= 0xFFFFFFFFu) size = uint32_t(s);
    }
    put32(ch->buf, size);
    ch->buf_count = 4;
    // Results of 0x0C are read straight from the first byte, without the length that 0x27 gives
    // first.
    ch->buf_index = 0;
    raise(ch, CH376_SUCCESS);
}

// Collects four bytes, lowest first: 00 02 00 00 seeks to 512. The offset is not compared with the
// file size; past the end, the next read gets nothing and reports CH376_SUCCESS.
void data_seek(Ch376* ch, uint8_t d)
{
    if (ch->buf_index >= 4) return;
    ch->arg[ch->buf_index++] = d;
    if (ch->buf_index < 4) return;
    const uint32_t offset = uint32_t(ch->arg[0]) | uint32_t(ch->arg[1]) << 8 | uint32_t(ch->arg[2]) << 16 |
                            uint32_t(ch->arg[3]) << 24;
    if (!ch->file_open) return fail(ch, CH376_REFUSED);
    ch->file_pos = offset;
    put32(ch->buf, offset);
    ch->buf_count = 4;
    raise(ch, CH376_SUCCESS);
}

// The next buffered byte of a result; past its last byte, 0xFF (0 when there was none).
uint8_t next_byte(Ch376* ch)
{
    // buf_count falls to 0 with the last byte, so the index tells a finished result from one that
    // had no bytes.
    if (ch->buf_count == 0) return ch->buf_index != 0 && ch->buf_index != 255 ? 0xFF : 0;
    if (ch->buf_index >= ch->buf_count) return 0xFF;
    const uint8_t v = ch->buf[ch->buf_index++];
    if (ch->buf_index == ch->buf_count) ch->buf_count = 0;
    return v;
}

} // namespace

// "readme.md" gives "README", two spaces, "MD" and one space. out gets no terminator, and on
// failure it holds spaces, because the lengths are checked before copying. Characters are not
// checked, so wildcards pass, which start_listing needs.
bool ch376_name_83(const std::string& host_name, char out[11])
{
    std::memset(out, ' ', 11);
    if (host_name.empty()) return false;
    const size_t dot = host_name.find('.');
    const std::string base = host_name.substr(0, dot);
    const std::string ext = dot == std::string::npos ? std::string() : host_name.substr(dot + 1);
    if (base.size() > 8 || ext.size() > 3 || ext.find('.') != std::string::npos) return false;
    for (size_t i = 0; i < base.size(); ++i) out[i] = upper(base[i]);
    for (size_t i = 0; i < ext.size(); ++i) out[8 + i] = upper(ext[i]);
    return true;
}

// The two media paths are relative, so the working directory at mount time decides where they
// lead.
void ch376_create(Ch376* ch)
{
    ch376_close_all(ch);
    ch->cmd = ch->int_status = ch->port_flag = ch->usb_mode = 0;
    std::memset(ch->buf, 0, sizeof ch->buf);
    std::memset(ch->arg, 0, sizeof ch->arg);
    ch->buf_count = 0;
    ch->buf_index = 0;
    ch->remaining = 0;
    ch->is_dir = 0;
    std::memset(ch->pattern, 0, sizeof ch->pattern);
    ch->sd_path = "sdcard/";
    ch->usb_path = "usbdrive/";
}

// Leaves the mode, buf and the other registers alone; with the mode still set, a new mount is
// enough to go on.
void ch376_close_all(Ch376* ch)
{
    close_listing(ch);
    close_file(ch);
    ch->mounted = false;
    ch->root.clear();
    ch->cwd.clear();
}

// Commands that do not store themselves in cmd act at once and leave the data port serving the
// previous one, so a program sends 0x22 before it reads their status.
void ch376_write_command(Ch376* ch, uint8_t c)
{
    // Cleared first, so the flag tells of this command and not of an earlier one.
    ch->port_flag = 0;
    if (ch->cmd == 0x06) ch->buf[0] = uint8_t(~c);
    switch (c) {
    case 0x01: case 0x06: case 0x0C: case 0x15: case 0x22: case 0x36:
        ch->cmd = c;
        break;
    case 0x27: case 0x2D:
        ch->cmd = c;
        // 255 marks that the length has not been read yet; the first data read returns it and
        // moves the index to 0.
        ch->buf_index = 255;
        break;
    case 0x2F: case 0x39: case 0x3A: case 0x3C:
        ch->cmd = c;
        ch->buf_index = 0;
        // Ends the string at once, so opening without sending characters means the empty name.
        if (c == 0x2F) ch->buf[0] = 0;
        break;
    case 0x31: cmd_mount(ch); break;
    case 0x32: cmd_open(ch); break;
    case 0x33: next_entry(ch); break;
    case 0x34: cmd_create(ch); break;
    case 0x35: cmd_erase(ch); break;
    case 0x3B:
        ch->cmd = c;
        read_chunk(ch);
        break;
    case 0x3D: write_chunk(ch); break;
    case 0x3E: cmd_capacity(ch, 4); break;
    case 0x3F: cmd_capacity(ch, 9); break;
    case 0x40: cmd_make_dir(ch); break;
    default:
        ch->int_status = CH376_REFUSED;
        break;
    }
}

void ch376_write_data(Ch376* ch, uint8_t d)
{
    switch (ch->cmd) {
    // The complement lets a program detect the chip: 0x57 comes back as 0xA8 through the default
    // case of ch376_read_data.
    case 0x06: ch->buf[0] = uint8_t(~d); break;
    case 0x0C: data_file_size(ch, d); break;
    case 0x15:
        ch376_close_all(ch);
        // Other modes are stored as 0, which reads back as CH376_REFUSED.
        ch->usb_mode = (d == 3 || d == 6) ? d : 0;
        break;
    case 0x2D:
        // The length must be read first, since that read moves buf_index from 255 to 0. The byte
        // that completes the chunk sets CH376_ACCEPTED, and the data waits in buf for 0x3D.
        if (ch->buf_count != 0 && ch->buf_index != 255) {
            if (ch->buf_index < ch->buf_count) {
                ch->buf[ch->buf_index++] = d;
                if (ch->buf_index == ch->buf_count) fail(ch, CH376_ACCEPTED);
            }
        } else {
            ch->int_status = CH376_REFUSED;
        }
        break;
    case 0x2F:
        // At most 14 characters are kept, so the terminator lands at buf[14] at the furthest.
        if (ch->buf_index < CH376_NAME_CHARS) {
            ch->buf[ch->buf_index++] = d;
            ch->buf[ch->buf_index] = 0;
        }
        break;
    case 0x36:
        if (!ch->file_open) {
            ch->int_status = CH376_REFUSED;
            break;
        }
        close_file(ch);
        raise(ch, CH376_SUCCESS);
        break;
    case 0x39: data_seek(ch, d); break;
    case 0x3A:
    case 0x3C:
        if (ch->buf_index >= 2) break;
        ch->arg[ch->buf_index++] = d;
        if (ch->buf_index < 2) break;
        // Low byte first: 0x58, 0x02 is 600. A read fetches its first chunk here, while a write
        // just sets how many bytes 0x2D takes.
        ch->remaining = uint16_t(ch->arg[0] | ch->arg[1] << 8);
        if (ch->cmd == 0x3A) {
            read_chunk(ch);
        } else {
            ch->buf_count = uint8_t(ch->remaining < 256 ? ch->remaining : 255);
            raise(ch, CH376_SUCCESS);
        }
        break;
    default:
        break;
    }
}

uint8_t ch376_read_command(const Ch376* ch) { return ch->port_flag; }

uint8_t ch376_read_data(Ch376* ch)
{
    switch (ch->cmd) {
    case 0x01: return 0x43;
    case 0x15: return ch->usb_mode ? CH376_ACCEPTED : CH376_REFUSED;
    // Reading the status does not lower the interrupt flag.
    case 0x22: return ch->int_status;
    case 0x0C: return next_byte(ch);
    case 0x27:
        // A 4-byte result reads as 4, its four bytes, then 0xFF.
        if (ch->buf_index == 255) {
            ch->buf_index = 0;
            return ch->buf_count;
        }
        return next_byte(ch);
    case 0x2D:
        // The first read gives the size of the chunk to send, later ones 0xFF; 0 means no bytes
        // are wanted.
        if (ch->buf_count != 0 && ch->buf_index == 255) {
            ch->buf_index = 0;
            return ch->buf_count;
        }
        return ch->buf_count != 0 ? 0xFF : 0;
    default: return ch->buf[0];
    }
}
