#pragma once
// Unit: My_kpsmall (the message-loop yield and the panic state)
// Keeping the window alive during long work on the one GUI thread, and the
// panic state that Stop raises.
//
// The GUI installs its event-loop step in Global_YieldProcessProc; engines and
// tests leave it null. Long work calls MyYieldProcess() as often as it likes
// (even per character): the procedure runs at most once per time slice (~25 ms),
// and never inside itself.
#include <chrono>
#include <cstdint>

using TYieldProcessProc = void (*)();

// The installed yield procedure (the message-loop step); null when none.
extern TYieldProcessProc Global_YieldProcessProc;

// 0 while work may go on. Long work clears it when it starts and tests it at
// every step; Stop and Esc raise it (higher values ask for a quicker stop).
extern std::uint8_t global_panic_state;

// Runs the yield procedure when the time slice since its last run is over.
void MyYieldProcess();

// Runs the yield procedure at once (unless it is already running) and starts a new slice.
void MyYieldProcessNow();

namespace kv {

inline constexpr std::chrono::milliseconds kYieldInterval { 25 };

// The clock MyYieldProcess reads: a monotonic time. The default is the system's
// coarse monotonic clock, which is cheap enough to read per character.
using YieldClock = std::chrono::nanoseconds (*)();

// While one lives, MyYieldProcess and MyYieldProcessNow do nothing on the
// thread that made it, and the progress shown is left alone from it: for work
// done on a thread of its own beside the one that runs the message loop,
// which alone may yield to it and speak to the window.
class TQuietThreadScope {
public:
    TQuietThreadScope();
    ~TQuietThreadScope();
    TQuietThreadScope(const TQuietThreadScope&) = delete;
    TQuietThreadScope& operator=(const TQuietThreadScope&) = delete;

private:
    bool was_;
};

// Whether a TQuietThreadScope lives on this thread.
bool QuietThread();

// Replaces the clock (null restores the default) and starts afresh, so the next
// MyYieldProcess runs the procedure. For tests.
void setYieldClock(YieldClock clock);

} // namespace kv
