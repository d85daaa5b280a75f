#pragma once
// The tape in memory: one byte buffer in one of two forms.
//
//   TAP form  the bytes the Oric ROM writes: sync bytes 0x16, "$", a 9-byte header
//             (two spare bytes, type, autorun, end address high/low, start address
//             high/low, one spare), a zero-terminated name, then end - start + 1 data
//             bytes; programs follow one another. The transport sends them as a bit
//             stream (tape_stream.h).
//   ORT form  "ORT" 0, the initial signal level, then pulse codes, each the time until
//             the next level change in units of 2 CPU cycles:
//               0-251  that many units          252 b     b units (for 252-255)
//               253 h l  a 16-bit count         254       end of tape
//               255 h l  an embedded TAP block: the next (h << 8 | l) bytes are TAP bytes
//             WAV recordings are converted to this form on loading (tape_wav.h).
//
// Loading never shows anything itself: a loader returns 1 or 0 and, when the failure
// deserves a message box, points `*message` at one of the texts below (title
// TAPE_MESSAGE_TITLE), or at the record's `load_error` for a file refused by the file helper;
// silent failures leave it null. Every loader takes bytes and a
// length and checks each offset against the length before reading.
//
// The record owns its buffer; tape_free may be called any number of times, and a freed
// record can be loaded again.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

constexpr const char* TAPE_MESSAGE_TITLE = "Velmarune Request";
constexpr const char* TAPE_MSG_INVALID_WAV = "Invalid wav file";
constexpr const char* TAPE_MSG_UNRECOGNISED = "Unrecognised tape format";

// TAP and ORT files larger than this are refused; WAV recordings, and the tape in memory (a
// converted recording, a snapshot's tape), may reach the second limit.
constexpr size_t TAPE_MAX_FILE = size_t(16) << 20;
constexpr size_t TAPE_MAX_WAV_FILE = size_t(256) << 20;

// The status message shows for this many frames after each refresh; this much room holds it.
constexpr int TAPE_STATUS_FRAMES = 100;
constexpr size_t TAPE_STATUS_MAX = 40;

// The GUI font's tape icons and its ellipsis.
constexpr char TAPE_CHAR_ICON_LEFT = 15;
constexpr char TAPE_CHAR_ICON_RIGHT = 16;
constexpr char TAPE_CHAR_STOPPED = 17;
constexpr char TAPE_CHAR_RUNNING = 18;
constexpr char TAPE_CHAR_EJECTED = 19;
constexpr char TAPE_CHAR_ELLIPSIS = 22;

struct TapeImage {
    std::vector<uint8_t> tape_buf;  // exactly tape_len bytes; empty when no tape
    int tape_len;                   // TAP: file size + 1 (a trailing 0 byte); ORT: its size
    int tape_is_raw;                // 1: ORT form (also converted WAV), 0: TAP form
    char tape_name[32];             // display name, empty when no tape
    std::string path;               // the file's whole path, empty when no tape
    char wanted_name[17];           // name the ROM asked for (auto-insert)
    std::string load_error;         // the file helper's text for the last refused file
};

// One program found on a tape: in TAP bytes, or inside an ORT tape's embedded blocks.
struct TapeBlock {
    int sync_pos;        // first sync byte of the block's leader
    int header_pos;      // the 9 header bytes, just after "$"
    int name_pos;        // the name (its zero byte follows it)
    int data_pos;        // the first data byte
    int data_len;        // data bytes present on the tape
    int expected_len;    // end - start + 1 from the header
    uint16_t start_addr;
    uint16_t end_addr;
    uint8_t type;        // header byte 2: 0x00 BASIC, 0x80 machine code
    uint8_t autorun;     // header byte 3: non-zero runs the program after loading
    int complete;        // 1 when all expected_len data bytes are present
    int embedded;        // 1 when found inside an ORT embedded TAP block
    char name[32];       // the name, cut to 31 characters
};

void tape_init(TapeImage* t);
void tape_free(TapeImage* t);   // back to "no tape"; wanted_name is kept

// Loads a tape from bytes. The previous tape is gone afterwards, whatever the outcome.
// `path` (may be null) gives the display name. Fails for 4 bytes or less with the text in
// `load_error` ("'NAME': the file is empty", "... too short for a tape (N bytes)");
// with TAPE_MSG_INVALID_WAV for a RIFF/WAVE file that does not convert; with
// TAPE_MSG_UNRECOGNISED for anything that is neither WAV, ORT nor TAP.
int tape_load_bytes(TapeImage* t, const uint8_t* data, size_t len, const char* path,
                    const char** message);

// Reads the file and loads it as above. A file that is not there leaves the previous tape in
// place and fails silently; one that may not be opened leaves it too and fails with the file
// helper's "'NAME': REASON" (in `load_error`); a file that cannot be read fails so with the
// tape gone; one over its limit (TAPE_MAX_WAV_FILE, or TAPE_MAX_FILE when it is no WAV) fails
// with TAPE_MSG_UNRECOGNISED; a directory, pipe or device fails with the file helper's
// "'NAME': REASON" (in `load_error`), the tape gone as well.
int tape_open(TapeImage* t, const char* path, const char** message);

// Auto-insert's file part: tries `wanted`, `wanted`.tap and `wanted`.ort in `dir` (joined
// with "/" unless `dir` is empty or ends in "/") until one loads. On success wanted_name
// is emptied. `*message` is the first message a candidate produced, if none loaded.
int tape_open_wanted(TapeImage* t, const char* dir, const char* wanted, const char** message);

// Puts bytes in place as they are (a snapshot's tape), without detection.
int tape_set_contents(TapeImage* t, const uint8_t* data, size_t len, int is_raw);

// The display name for a path: the path when shorter than 32 characters, else the
// ellipsis character and its last 29 characters.
void tape_make_name(const char* path, char out[32]);

// The status-line message: icons, the motor character and the name padded to 16, or the
// ejected icon when no tape is named. Returns the length written (always terminated).
int tape_status_text(const TapeImage* t, int motor_on, char* out, size_t out_size);

// True when the first bytes of a file mark a tape: 16 16 16 16, 16 16 16 24, 16 16 24,
// "ORT" 0 or "RIFF". Looks at no more than the first 4 bytes.
int tape_detect_signature(const uint8_t* head, size_t len);

// Lists the programs on the tape: the TAP bytes, or each embedded block of an ORT tape.
// Returns the number found. `problem`, when given, gets the first header fault met ("the
// program at byte N ends at $E, below its start $S", "... has a name with no end"), or "".
int tape_list_blocks(const TapeImage* t, std::vector<TapeBlock>* out, std::string* problem = nullptr);

// The same over a run of TAP bytes; positions are offsets from `data`.
int tape_list_tap_blocks(const uint8_t* data, size_t len, std::vector<TapeBlock>* out);
