/*
 * Turns a host file or a caller's bytes into the tape held in memory, and lists the programs on
 * it. The opening functions read the file and pass its bytes to the loader, which drops the old
 * tape, tells WAV, ORT and TAP apart by their first bytes and stores either TAP bytes or a raw
 * stream, WAV being converted to the latter. The raw flag set there decides how the listing walks
 * the buffer later. Message pointers handed out refer to fixed texts or to the tape's own
 * load_error, so the latter kind last only until that string changes.
 */
#include "tape/tape_image.h"

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <functional>
#include <string>
#include <strings.h>

#include "core/host_files.h"
#include "tape/tape_wav.h"

namespace {

constexpr uint8_t SYNC_BYTE = 0x16;
constexpr uint8_t START_BYTE = 0x24;  // "$"
// Bytes between the start byte and the name. The listing uses 2 (type), 3 (autorun), 4-5 (end
// address) and 6-7 (start address), high byte first.
constexpr int HEADER_BYTES = 9;
constexpr size_t WAV_MIN_SIZE = 36;

void set_message(const char** message, const char* text) {
    if (message) *message = text;
}

int is_wav(const uint8_t* d, size_t len) {
    return len >= WAV_MIN_SIZE && std::memcmp(d, "RIFF", 4) == 0 && std::memcmp(d + 8, "WAVE", 4) == 0;
}

// The fourth byte compared is the literal's closing zero, so the file must begin with "ORT" and a
// 0 byte.
int is_ort(const uint8_t* d, size_t len) { return len >= 4 && std::memcmp(d, "ORT", 4) == 0; }

int is_tap(const uint8_t* d, size_t len) {
    return len >= 3 && d[0] == SYNC_BYTE && d[1] == SYNC_BYTE && d[2] == SYNC_BYTE;
}

// `path` is the file to read, `display` the name to show. A return of 0 with *message still null
// means that there was no path or no such file.
int open_as(TapeImage* t, const char* path, const char* display, const char** message) {
    set_message(message, nullptr);
    if (!path) return 0;
    std::vector<uint8_t> bytes;
    std::string error;
    int fault = FILE_FAULT_NONE;
    if (!file_read(path, TAPE_MAX_WAV_FILE, &bytes, &error, &fault)) {
        if (fault == FILE_FAULT_OPEN) {
            // A file that is there but may not be read is named with the reason; the previous
            // tape stays. One that is not there at all is no message (auto-insert tries names).
            if (file_exists(path)) {
                t->load_error = error;
                set_message(message, t->load_error.c_str());
            }
            return 0;
        }
        // Past this point the previous tape is gone whatever happens.
        tape_free(t);
        if (fault == FILE_FAULT_SIZE) {
            set_message(message, TAPE_MSG_UNRECOGNISED);
        } else {
            t->load_error = error;
            set_message(message, t->load_error.c_str());
        }
        return 0;
    }
    if (!tape_load_bytes(t, bytes.data(), bytes.size(), display, message)) return 0;
    // Has to follow the load, which puts the display name into t->path.
    t->path = path;   // the whole path, whatever name is shown
    return 1;
}

// Bytes handed in from the tape's own buffer are copied before that buffer is freed.
// (The length is cut to what the buffer holds.)
void keep_if_own(const TapeImage* t, const uint8_t** data, size_t* len, std::vector<uint8_t>* own) {
    // Without a buffer nothing can overlap, and the caller's pointer is used as it is.
    if (!*data || t->tape_buf.empty()) return;
    const uint8_t* b = t->tape_buf.data();
    const uint8_t* e = b + t->tape_buf.size();
    // std::less orders pointers into unrelated arrays too, where the plain < operator promises no
    // result.
    if (std::less_equal<const uint8_t*>()(b, *data) && std::less<const uint8_t*>()(*data, e)) {
        // With a 100-byte buffer, a pointer to byte 90 and a length of 20, the length becomes 10.
        if (*len > size_t(e - *data)) *len = size_t(e - *data);
        // The copy lives in the caller's vector, so it outlasts the tape_free that follows.
        own->assign(*data, *data + *len);
        *data = own->data();
    }
}

std::string join_path(const char* dir, const std::string& name) {
    std::string p = dir ? dir : "";
    if (!p.empty() && p.back() != '/') p += '/';
    return p + name;
}

// The entry of `dir` whose name equals `name` without regard to case, "" when there is none.
// Names that the ROM passes are typed in capitals, while tape files are often named in small
// letters (or the other way round).
std::string find_nocase(const char* dir, const std::string& name) {
    // With the error code a directory that cannot be read ends the loop instead of throwing, and
    // the result is whatever was found so far.
    std::error_code ec;
    const std::filesystem::path where = dir && dir[0] ? dir : ".";
    std::string found;
    for (std::filesystem::directory_iterator it(where, ec), end; !ec && it != end; it.increment(ec)) {
        const std::string entry = it->path().filename().string();
        if (strcasecmp(entry.c_str(), name.c_str()) != 0) continue;
        // Of several spellings, the same one is taken every time.
        if (found.empty() || entry < found) found = entry;
    }
    return found;
}

// Notes the first fault found in a header, at the byte where its leader begins.
void note_problem(std::string* problem, size_t at, const std::string& what) {
    if (problem && problem->empty()) *problem = "the program at byte " + std::to_string(at) + " " + what;
}

std::string hex4(int v) {
    char b[8];
    std::snprintf(b, sizeof b, "$%04X", v & 0xFFFF);
    return b;
}

// Walks leader, start byte, header, name and data, block after block. `base` is where `d` lies in
// the whole tape, so that the positions stored count from the tape's beginning even for a block
// inside a raw stream.
void list_tap(const uint8_t* d, size_t len, int base, int embedded, std::vector<TapeBlock>* out,
              std::string* problem = nullptr) {
    size_t p = 0;
    while (p < len) {
        if (d[p] != SYNC_BYTE) {
            p++;
            continue;
        }
        size_t sync = p;
        while (p < len && d[p] == SYNC_BYTE) p++;
        // One sync byte is leader enough here. Without a start byte after the run the search goes
        // on from the byte that ended it.
        if (p >= len || d[p] != START_BYTE) continue;
        size_t header = p + 1;
        // Any later header would have even fewer bytes left, so the walk can end.
        if (len - header < size_t(HEADER_BYTES)) break;
        size_t name = header + HEADER_BYTES;
        size_t q = name;
        while (q < len && d[q] != 0) q++;
        if (q >= len) {
            note_problem(problem, size_t(base) + sync, "has a name with no end (no 0 byte after it)");
            break;
        }
        const uint8_t* h = d + header;
        int end = (h[4] << 8) | h[5];
        int start = (h[6] << 8) | h[7];
        // Equal addresses pass: that is a program of one byte. After a refused header the search
        // resumes right behind its start byte, so a leader within the header bytes is still found.
        if (end < start) {
            note_problem(problem, size_t(base) + sync, "ends at " + hex4(end) + ", below its start " + hex4(start));
            p = header;
            continue;
        }
        TapeBlock b{};
        b.sync_pos = base + int(sync);
        b.header_pos = base + int(header);
        b.name_pos = base + int(name);
        b.data_pos = base + int(q + 1);
        // Both addresses are included: $0501 to $0600 gives 256 bytes.
        b.expected_len = end - start + 1;
        size_t avail = len - (q + 1);
        // A program cut short by the end of the tape is still listed, with the bytes that are
        // there and `complete` at 0.
        b.data_len = avail < size_t(b.expected_len) ? int(avail) : b.expected_len;
        b.complete = b.data_len == b.expected_len;
        b.start_addr = uint16_t(start);
        b.end_addr = uint16_t(end);
        b.type = h[2];
        b.autorun = h[3];
        b.embedded = embedded;
        size_t name_len = q - name;
        // Only the stored copy of the name is cut; data_pos comes from the real end of the name.
        if (name_len > sizeof b.name - 1) name_len = sizeof b.name - 1;
        std::memcpy(b.name, d + name, name_len);
        b.name[name_len] = 0;
        out->push_back(b);
        // Jumps over the data, so that sync bytes inside a program are not taken for the next
        // leader.
        p = q + 1 + size_t(b.data_len);
    }
}

}  // namespace

void tape_init(TapeImage* t) {
    tape_free(t);
    t->wanted_name[0] = 0;
}

// Leaves wanted_name and load_error as they are; tape_init clears the first itself.
void tape_free(TapeImage* t) {
    t->tape_buf.clear();
    t->tape_buf.shrink_to_fit();
    t->tape_len = 0;
    t->tape_is_raw = 0;
    t->tape_name[0] = 0;
    t->path.clear();
}

// `path` only labels the tape; no file is read. From the tape_free on, the old tape is gone even
// when the new bytes are refused.
int tape_load_bytes(TapeImage* t, const uint8_t* data, size_t len, const char* path,
                    const char** message) {
    set_message(message, nullptr);
    std::vector<uint8_t> own;
    // Must come before tape_free, since `data` may point into the buffer freed there.
    keep_if_own(t, &data, &len, &own);
    tape_free(t);
    if (!data && len) return 0;
    if (len <= 4) {
        // Nothing a loader could play: said, as a file of another kind is.
        t->load_error = std::string("'") + (path ? path : "tape") + "': " +
                        (len == 0 ? std::string("the file is empty") : "too short for a tape (" + std::to_string(len) + " bytes)");
        set_message(message, t->load_error.c_str());
        return 0;
    }
    // The larger limit is for WAV alone; other kinds must keep to TAPE_MAX_FILE.
    if (len > TAPE_MAX_WAV_FILE || (len > TAPE_MAX_FILE && !is_wav(data, len))) {
        set_message(message, TAPE_MSG_UNRECOGNISED);
        return 0;
    }
    if (is_wav(data, len)) {
        std::vector<uint8_t> ort;
        // The converted stream is held to the size limit as well, as it may differ in length from
        // the recording.
        if (!tape_wav_to_ort(data, len, &ort) || ort.size() > TAPE_MAX_WAV_FILE) {
            set_message(message, TAPE_MSG_INVALID_WAV);
            return 0;
        }
        t->tape_buf = std::move(ort);
        t->tape_is_raw = 1;
    } else if (is_ort(data, len)) {
        t->tape_buf.assign(data, data + len);
        t->tape_is_raw = 1;
    } else if (is_tap(data, len)) {
        // The buffer is one byte longer than the file; the transport sends that 0 too.
        t->tape_buf.assign(data, data + len);
        t->tape_buf.push_back(0);
        t->tape_is_raw = 0;
    } else {
        set_message(message, TAPE_MSG_UNRECOGNISED);
        return 0;
    }
    // Counts the added zero of a TAP: a file of 100 bytes gives 101.
    t->tape_len = int(t->tape_buf.size());
    tape_make_name(path, t->tape_name);
    t->path = path ? path : "";
    return 1;
}

int tape_open(TapeImage* t, const char* path, const char** message) {
    return open_as(t, path, path, message);
}

// Tries up to six names. For "GAME" beside a file game.tap, on a host that minds case, the three
// exact names fail and the second round finds game.tap through "GAME.tap". A candidate that is
// read but refused has already emptied the tape, and the search still goes on.
int tape_open_wanted(TapeImage* t, const char* dir, const char* wanted, const char** message) {
    set_message(message, nullptr);
    if (!wanted) return 0;
    // The copy is bounded, so `wanted` needs no closing zero within that length, and it stays good
    // when wanted_name is cleared.
    std::string name(wanted, strnlen(wanted, sizeof t->wanted_name - 1));
    if (name.empty()) return 0;
    // Each candidate may replace the text of the one before: the first is kept as a copy.
    std::string first;
    bool have_first = false;
    // The names as given first; then the same names spelt in any case.
    for (const bool any_case : {false, true}) {
        for (const char* ext : {"", ".tap", ".ort"}) {
            std::string candidate = name + ext;
            if (any_case) {
                const std::string spelt = find_nocase(dir, candidate);
                // The same spelling was already tried in the first round.
                if (spelt.empty() || spelt == candidate) continue;
                candidate = spelt;
            }
            std::string path = join_path(dir, candidate);
            const char* m = nullptr;
            if (open_as(t, path.c_str(), candidate.c_str(), &m)) {
                t->wanted_name[0] = 0;
                return 1;
            }
            if (!have_first && m) {
                first = m;
                have_first = true;
            }
        }
    }
    if (have_first) {
        // The text moves into the tape because `first` ends with this function, while the caller
        // keeps the pointer.
        t->load_error = first;
        set_message(message, t->load_error.c_str());
    }
    return 0;
}

// Takes the bytes as they are: no format check, no added zero, and the kind as the caller gives
// it. Zero length leaves an empty tape and counts as success.
int tape_set_contents(TapeImage* t, const uint8_t* data, size_t len, int is_raw) {
    std::vector<uint8_t> own;
    keep_if_own(t, &data, &len, &own);
    tape_free(t);
    if (len > TAPE_MAX_WAV_FILE || (len > 0 && !data)) return 0;
    if (len > 0) t->tape_buf.assign(data, data + len);
    t->tape_len = int(len);
    t->tape_is_raw = is_raw ? 1 : 0;
    return 1;
}

void tape_make_name(const char* path, char out[32]) {
    if (!path) {
        out[0] = 0;
        return;
    }
    size_t n = std::strlen(path);
    if (n < 32) {
        std::memcpy(out, path, n + 1);
        return;
    }
    // For 40 characters this copies the last 30 and the closing zero; the ellipsis then replaces
    // the first of them, leaving 29 of the path.
    std::memcpy(out, path + n - 30, 31);
    out[0] = TAPE_CHAR_ELLIPSIS;
}

int tape_status_text(const TapeImage* t, int motor_on, char* out, size_t out_size) {
    if (!out || out_size == 0) return 0;
    int n;
    if (t->tape_name[0]) {
        n = std::snprintf(out, out_size, "%c%c%c %-16s", TAPE_CHAR_ICON_LEFT, TAPE_CHAR_ICON_RIGHT,
                          motor_on ? TAPE_CHAR_RUNNING : TAPE_CHAR_STOPPED, t->tape_name);
    } else {
        n = std::snprintf(out, out_size, "%c%c%c", TAPE_CHAR_ICON_LEFT, TAPE_CHAR_ICON_RIGHT,
                          TAPE_CHAR_EJECTED);
    }
    if (n < 0) {
        out[0] = 0;
        return 0;
    }
    // snprintf returns the length the full text would have. With room for 8 and a text of 20 the
    // result is 7, the characters really written.
    return size_t(n) < out_size ? n : int(out_size - 1);
}

// Needs only the first four bytes, so it asks less than a load does: "RIFF" is enough here, while
// is_wav also wants "WAVE" at byte 8.
int tape_detect_signature(const uint8_t* head, size_t len) {
    if (!head) return 0;
    if (len >= 3 && head[0] == SYNC_BYTE && head[1] == SYNC_BYTE && head[2] == START_BYTE) return 1;
    if (len < 4) return 0;
    if (head[0] == SYNC_BYTE && head[1] == SYNC_BYTE && head[2] == SYNC_BYTE &&
        (head[3] == SYNC_BYTE || head[3] == START_BYTE))
        return 1;
    return std::memcmp(head, "ORT", 4) == 0 || std::memcmp(head, "RIFF", 4) == 0;
}

int tape_list_tap_blocks(const uint8_t* data, size_t len, std::vector<TapeBlock>* out) {
    out->clear();
    if (data) list_tap(data, len, 0, 0, out);
    return int(out->size());
}

int tape_list_blocks(const TapeImage* t, std::vector<TapeBlock>* out, std::string* problem) {
    out->clear();
    if (problem) problem->clear();
    const uint8_t* d = t->tape_buf.data();
    size_t len = t->tape_buf.size();
    if (size_t(t->tape_len) < len) len = size_t(t->tape_len);
    if (!t->tape_is_raw) {
        // The zero byte after the file's own bytes ends no name the file left open.
        if (problem && len > 0) {
            std::vector<TapeBlock> own;
            // This pass only gathers the problem, its blocks being dropped. Were the added zero
            // included, a file ending inside a name would seem to close it and go unreported.
            list_tap(d, len - 1, 0, 0, &own, problem);
        }
        if (len > 0) list_tap(d, len, 0, 0, out);
        return int(out->size());
    }
    // Steps through the raw stream by code: up to 251 takes one byte, 252 two, 253 three, 254 ends
    // the walk, and 255 leads a run of TAP bytes with a 16-bit length. A wrong step would read
    // operands as codes.
    size_t p = 5;
    while (p < len) {
        uint8_t c = d[p];
        if (c <= 251) {
            p += 1;
        } else if (c == 252) {
            p += 2;
        } else if (c == 253) {
            p += 3;
        } else if (c == 254) {
            break;
        } else {
            if (len - p < 3) break;
            // High byte first: 255, 1, 4 announces 260 bytes, and the walk moves on by 263. A run
            // longer than what is left ends the listing.
            size_t n = size_t((d[p + 1] << 8) | d[p + 2]);
            if (len - p - 3 < n) break;
            list_tap(d + p + 3, n, int(p + 3), 1, out, problem);
            p += 3 + n;
        }
    }
    return int(out->size());
}
