#pragma once
// The record of a save in progress (core/host_files.h), apart from the helper's functions so
// that the records holding one need no more than this.
#include <cstdio>
#include <string>

// A save written over time (a turbo save, a tape recording). Only `f` refers to the host; the
// record is never part of saved machine state.
struct SaveFile {
    FILE* f = nullptr;
    int failed = 0;                     // a write, seek or flush failed
    int error_number = 0;               // the system's reason for the first failure
    std::string path;                   // the target, whole
    std::string temp;                   // the temporary file beside it ("" when none)
};
