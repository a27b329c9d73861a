/*
 * Defines global_own_HWnd, a 32-bit global starting at zero.
 */
#include "Kvdef_mini.h"

int32_t global_own_HWnd = 0;
