/*
 * Throttles calls to the installed yield procedure. MyYieldProcess runs it when it has not yet run
 * since the clock was set, or when kYieldInterval has passed since the last run ended;
 * MyYieldProcessNow skips that time check. Both skip quiet threads and any call made while the
 * procedure is running. The slice state and the running flag are shared globals, while the quiet
 * flag is kept per thread.
 */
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
thread_local bool tQuiet = false; // a TQuietThreadScope lives on this thread

void runYieldProcedure(TYieldProcessProc proc)
{
    struct Guard {
        Guard() { yielding = true; }
        ~Guard() { yielding = false; }
    } guard;
    proc();
    // The slice is timed from the end of the run, so a slow procedure does not use up the next
    // slice.
    lastRun = yieldClock();
    sliceStarted = true;
}

} // namespace

void MyYieldProcess()
{
    if (tQuiet)
        return;
    const TYieldProcessProc proc = Global_YieldProcessProc;
    if (!proc || yielding)
        return;
    if (sliceStarted && yieldClock() - lastRun < kv::kYieldInterval)
        return;
    runYieldProcedure(proc);
}

void MyYieldProcessNow()
{
    if (tQuiet)
        return;
    const TYieldProcessProc proc = Global_YieldProcessProc;
    if (!proc || yielding)
        return;
    runYieldProcedure(proc);
}

namespace kv {

TQuietThreadScope::TQuietThreadScope()
    : was_(tQuiet)
{
    tQuiet = true;
}

TQuietThreadScope::~TQuietThreadScope() { tQuiet = was_; }

bool QuietThread() { return tQuiet; }

void setYieldClock(YieldClock clock)
{
    yieldClock = clock ? clock : &coarseMonotonic;
    sliceStarted = false;
    lastRun = std::chrono::nanoseconds(0);
}

} // namespace kv
