#include "yield_process.h"

#include <time.h>

TYieldProcessProc Global_YieldProcessProc = nullptr;
std::uint8_t global_panic_state = 0;

namespace {

std::chrono::nanoseconds coarseMonotonic()
{
    timespec ts {};
    ::clock_gettime(CLOCK_MONOTONIC_COARSE, &ts);
    return std::chrono::seconds(ts.tv_sec) + std::chrono::nanoseconds(ts.tv_nsec);
}

kv::YieldClock yieldClock = &coarseMonotonic;
bool sliceStarted = false; // false until the first run: the first call yields
std::chrono::nanoseconds lastRun { 0 };
bool yielding = false;

void runYieldProcedure(TYieldProcessProc proc)
{
    struct Guard {
        Guard() { yielding = true; }
        ~Guard() { yielding = false; }
    } guard;
    proc();
    lastRun = yieldClock();
    sliceStarted = true;
}

} // namespace

void MyYieldProcess()
{
    const TYieldProcessProc proc = Global_YieldProcessProc;
    if (!proc || yielding)
        return;
    if (sliceStarted && yieldClock() - lastRun < kv::kYieldInterval)
        return;
    runYieldProcedure(proc);
}

void MyYieldProcessNow()
{
    const TYieldProcessProc proc = Global_YieldProcessProc;
    if (!proc || yielding)
        return;
    runYieldProcedure(proc);
}

namespace kv {

void setYieldClock(YieldClock clock)
{
    yieldClock = clock ? clock : &coarseMonotonic;
    sliceStarted = false;
    lastRun = std::chrono::nanoseconds(0);
}

} // namespace kv
