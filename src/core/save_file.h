#pragma once
// The record of a save in progress (core/host_files.h), apart from the helper's functions so
// that the records holding one need no more than this.
#include <cstdio>

constexpr int FILE_PATH_TEXT = 1024;

// A save written over time (a turbo save, a tape recording). Plain data: it can sit in a
// record that is copied; only `f` refers to the host.
struct SaveFile {
    FILE* f;
    int failed;                         // a write, seek or flush failed
    int error_number;                   // the system's reason for the first failure
    char path[FILE_PATH_TEXT];          // the target
    char temp[FILE_PATH_TEXT + 16];     // the temporary file beside it
};
