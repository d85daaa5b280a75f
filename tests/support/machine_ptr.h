#pragma once
// A Machine on the heap that is shut down and freed with its owner.
#include <memory>

#include "core/machine.h"
#include "core/startup.h"

struct MachineDeleter {
    void operator()(Machine* m) const
    {
        shutdown_all(m);
        delete m;
    }
};
using MachinePtr = std::unique_ptr<Machine, MachineDeleter>;
