#pragma once
// A host for tests: fills the machine's host interface with functions that record what the
// emulated hardware asked of the host, so a test reads it back instead of capturing output.
#include <cstdint>
#include <string>
#include <vector>

#include "core/machine.h"

struct TestHost {
    std::vector<std::string> messages;   // every box, "title: text"
    std::vector<std::string> boxes;      // every box's text alone
    std::vector<std::string> prints;     // standard output, piece by piece
    std::vector<std::string> console;    // monitor console lines
    std::vector<std::string> statuses;   // status messages
    int status_changes = 0;
    std::string printer;                 // what reached the printer's sink
    int printer_closes = 0;
    int printer_fails = 0;               // 1: the sink refuses every byte
    std::vector<int> pauses;             // audio_pause calls, in order
    int audio_playing = 0;               // what audio_playing answers
    int yes = 0;                         // what yes/no questions answer
    std::vector<int> requests;           // request_file calls, their kinds in order
    std::vector<std::string> request_dirs;   // the directory each request opened in
    std::string chosen;                  // what the requester answers; "" cancels

    // Installs the recorder in m's host interface (context included).
    void install(Machine* m);
    static TestHost* of(Machine* m) { return static_cast<TestHost*>(m->host.context); }
    // The last status message, or "" when none was shown.
    std::string status() const { return statuses.empty() ? std::string() : statuses.back(); }
    std::string printed() const;
};
