/*
 * Defines the shared main-window token as one global integer.
 */
#include "own_window_handle.h"

int32_t global_own_HWnd = 0;
