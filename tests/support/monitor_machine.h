#pragma once
// A machine built in memory for the monitor's tests: RAM and ROM laid out as machine set-up
// does (ROM bytes $EA, so listings of it are NOPs), the chips initialised and the memory map
// installed, with a fresh monitor state beside it. Also a scratch directory under the build
// tree for the file commands.
#include <memory>
#include <string>

#include "core/machine.h"
#include "monitor/monitor_state.h"

struct MonitorMachineDeleter {
    void operator()(Machine* m) const;
};
using MonitorMachinePtr = std::unique_ptr<Machine, MonitorMachineDeleter>;

MonitorMachinePtr make_monitor_machine(MachineType type, int drive = DRV_NONE);

// Runs a command; returns the console lines it added.
std::vector<std::string> mon_run(MonitorState* ms, Machine* m, const std::string& line);
// As the command line enters it (empty lines repeat).
std::vector<std::string> mon_type(MonitorState* ms, Machine* m, const std::string& line);

// An empty directory of its own under the build tree ("<build>/monitor_tests/<name>").
std::string monitor_scratch_dir(const std::string& name);
