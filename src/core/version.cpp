/*
 * Hands out VM_VERSION through a function, so callers need only its declaration.
 */
#include "core/version.h"

const char* vm_version() { return VM_VERSION; }
