#pragma once
// The host clipboard: the Oric's text screen copied out, clipboard text typed in.
struct Machine;
struct HostSession;

// Copies the 28 text rows to the clipboard; 0 (clipboard untouched) while the screen is hires.
int clipboard_copy_screen(HostSession* s);
// Types the clipboard's text through the key queue; without text on the clipboard, the text of
// the previous paste is typed again. Returns 1.
int clipboard_paste(HostSession* s);
