#pragma once
// A file dropped on a window the way a file manager drops it: this process becomes an XDND
// drag source on the display (a window of its own owning XdndSelection), sends the target
// XdndEnter, XdndPosition and XdndDrop, and answers the target's request for the selection with
// the file's URI as text/uri-list. libX11 is loaded when first needed, as the window capture
// loads it.
//
// Every wait is bounded: the drop gives up after its deadline and says why.
#include <string>

// Drops the file (an absolute path) on the window at its centre. True once the target has
// said it finished; false with the reason otherwise.
bool xdnd_drop_file(const std::string& display, unsigned long window, const std::string& path, std::string* why,
                    int timeout_ms = 10000);
