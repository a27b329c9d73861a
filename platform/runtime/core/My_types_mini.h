#pragma once
// The running program's tool number.
#include <cstdint>

// Set once at start-up by SetCurrentTool (My_types.h); 0 until then.
extern uint8_t current_tool_var;
