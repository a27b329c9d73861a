#pragma once
// Unit: My_types_mini (the running program's tool number)
// The running program's tool number.
#include <cstdint>

// Set once at start-up by SetCurrentTool (tool_tables.h); 0 until then.
extern uint8_t current_tool_var;
