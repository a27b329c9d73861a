/*
 * Defines current_tool_var, the tool number, zero before any assignment.
 */
#include "current_tool.h"

uint8_t current_tool_var = 0;
