#pragma once
// Diagnostics of the hub's locking, for the two-process checks of the hub's
// own test programs. No program of the suite calls these.
#include <cstdint>

namespace kv {

// Takes the state's lock and ends the process at once with `code`, leaving the
// lock held by a dead owner (the next user must recover it).
[[noreturn]] void hubHoldLockAndExit(int code);

// True when the state is the shared file (false: the private fallback copy).
bool hubUsesSharedFile();

} // namespace kv
