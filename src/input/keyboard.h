#pragma once
// Placeholder: keyboard layouts, user mappings and the typed-text queue are defined here.
#include <cstdint>
struct Machine;
struct Keyboard { int kbd_layout; };
