/*
 * Holds the storage for current_tool_var, which reads zero until set.
 */
#include "My_types_mini.h"

uint8_t current_tool_var = 0;
