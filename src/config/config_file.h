#pragma once
// The configuration file "velmarune.cfg" in the working directory: the user's lasting
// settings, read once at start-up after the built-in defaults and before the command line.
// The program never writes it; an absent file is no error.
//
// One setting per line, "key = value", keys in any case, leading spaces and tabs skipped.
// Blank lines and lines beginning with "#" or ";" are comments. Values:
//   flag    a word: 1 when it begins with "true" or "yes", 0 when it begins with "false" or
//           "no" (any case)
//   choice  a word that begins with one of the key's entries (any case) followed by the end,
//           a space, a tab, CR or LF; an entry may list alternatives ("pravetz|pravetz8d");
//           "{{INVALID}}" leaves the setting as it was
//   text    in single quotes; \' and \\ stand for ' and \, any other backslash stays
//   number  "$" and hexadecimal digits, or a decimal number; clamped where the key says
//   key     a key name in single quotes (31 characters at most): one printable character
//           (taken in lower case) or a name such as 'UP', 'SPACE', 'KP_ENTER'; gives the SDL
//           key code
// A line that is wrong (an unknown key, no "=", a value that is none of the above, a quote not
// closed, a text longer than its key holds, garbage) is named with the file and its line
// number in one error box, and its setting keeps the value it had: never a cut path or a
// guessed value. A file that is there but is refused (a directory, a pipe or device, over
// CONFIG_FILE_MAX bytes) or cannot be read (permission denied) is named in an error box
// ("'NAME': REASON") and changes nothing.
#include <cstddef>
#include <string>

struct Machine;
struct StartupOptions;

constexpr const char* CONFIG_FILE_NAME = "velmarune.cfg";
constexpr size_t CONFIG_FILE_MAX = size_t(1) << 20;

// Reads "velmarune.cfg" from the working directory.
void config_load(StartupOptions* o, Machine* m);
// Reads the named file; 0 when it cannot be read (nothing changed).
int config_read_file(StartupOptions* o, Machine* m, const char* path);
// Reads settings from text in memory, line by line (a line ends with LF). Lines that are
// wrong are named in one error box ("FILE, line N: what is wrong"), and their settings keep
// their values.
void config_parse_text(StartupOptions* o, Machine* m, const char* text, size_t len,
                       const char* file_name = CONFIG_FILE_NAME);
// One line, without its line break. Returns "" when it was read (or is blank or a comment),
// else what is wrong with it.
std::string config_parse_line(StartupOptions* o, Machine* m, const char* line);

// Index of the entry that the word at `word` matches (see "choice" above), or -1.
int config_match_choice(const char* word, const char* const* entries, int count);
// The SDL key code of a key name (see "key" above), or -1 when there is none.
int config_key_code(const char* name);
