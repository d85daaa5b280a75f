#pragma once
// Placeholder: the VIA 6522 record and its operations are defined here.
#include <cstdint>
struct Machine;
struct Via6522 { uint8_t ifr, ier; Machine* machine; };
