#pragma once
// An X server of our own (Xvfb) on a free display, which it reports through -displayfd, for
// tests that open real windows. The destructor stops it.
#include <sys/types.h>

#include <string>

struct Xvfb {
    pid_t pid = -1;
    std::string display;   // ":N" once started

    // Starts the server; false with the reason in *why (Xvfb missing, or it did not start).
    bool start(std::string* why, const char* screen = "1024x768x24");
    ~Xvfb();
};

// The full path of a program found in PATH, or "".
std::string find_in_path(const char* name);
