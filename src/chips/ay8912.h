#pragma once
// Placeholder: the AY-3-8912 record and its operations are defined here.
#include <cstdint>
struct Machine;
struct Ay8912 { uint8_t regs[16]; uint8_t key_matrix[8]; Machine* machine; };
