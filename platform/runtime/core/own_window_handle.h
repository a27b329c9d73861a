#pragma once
// Unit: Kvdef_mini (the program's own main-window handle)
// Small shared globals of the runtime.
#include <cstdint>

// The running program's main-window token; 0 until the main window is created.
extern int32_t global_own_HWnd;
