#pragma once
// The program's version text, as the banner and the usage text print it.
const char* vm_version();
