#pragma once
// The configuration file "velmarune.cfg" in the working directory: the user's lasting
// settings, read once at start-up after the built-in defaults and before the command line.
// The program never writes it; an absent file is no error.
//
// One setting per line, "key = value", keys in any case, leading spaces and tabs skipped.
// A line that begins with no key, or whose key is not followed by "=", is ignored, so comments
// and blank lines need no syntax. Only the first 2047 characters of a line are read. Values:
//   flag    a word: 1 when it begins with "true" or "yes" (any case), else 0
//   choice  a word that begins with one of the key's entries (any case) followed by the end,
//           a space, a tab, CR or LF; an entry may list alternatives ("pravetz|pravetz8d");
//           no match, or "{{INVALID}}", leaves the setting as it was
//   text    in single quotes; \' and \\ stand for ' and \, any other backslash stays;
//           cut at the key's limit
//   number  "$" and hexadecimal digits, or a decimal number; clamped where the key says
//   key     a key name in single quotes (31 characters at most): one printable character
//           (taken in lower case) or a name such as 'UP', 'SPACE', 'KP_ENTER'; gives the SDL
//           key code; an unknown name leaves the setting as it was
// Nothing is reported: a setting that cannot be read keeps its previous value. A file that is
// there but is refused (a directory, a pipe or device, over CONFIG_FILE_MAX bytes) or cannot be
// read is named in an error box ("'NAME': REASON") and changes nothing.
#include <cstddef>

struct Machine;
struct StartupOptions;

constexpr const char* CONFIG_FILE_NAME = "velmarune.cfg";
constexpr size_t CONFIG_LINE_MAX = 2047;
constexpr size_t CONFIG_FILE_MAX = size_t(1) << 20;

// Reads "velmarune.cfg" from the working directory.
void config_load(StartupOptions* o, Machine* m);
// Reads the named file; 0 when it cannot be read (nothing changed).
int config_read_file(StartupOptions* o, Machine* m, const char* path);
// Reads settings from text in memory, line by line (a line ends with LF).
void config_parse_text(StartupOptions* o, Machine* m, const char* text, size_t len);
// One line, without its line break.
void config_parse_line(StartupOptions* o, Machine* m, const char* line);

// Index of the entry that the word at `word` matches (see "choice" above), or -1.
int config_match_choice(const char* word, const char* const* entries, int count);
// The SDL key code of a key name (see "key" above), or -1 when there is none.
int config_key_code(const char* name);
