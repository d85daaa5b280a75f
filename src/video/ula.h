#pragma once
// Placeholder: the ULA state, the frame buffer and their operations are defined here.
#include <cstdint>
struct Machine;
struct UlaState { int raster_line; int frame_lines; int cycles_per_line; int frame_count; };
