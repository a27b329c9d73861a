#pragma once
// What the benchmarks share: the "--mib N" option of the file benchmarks (the
// size of the file they make), wall-clock seconds and the peak memory so far.
#include <sys/resource.h>

#include <chrono>
#include <cstdlib>
#include <cstring>

inline long long mibArgument(int argc, char** argv, long long fallback)
{
    for (int i = 1; i < argc; ++i)
        if (!std::strcmp(argv[i], "--mib") && i + 1 < argc)
            return std::atoll(argv[i + 1]);
    return fallback;
}

inline double seconds(std::chrono::steady_clock::time_point since)
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - since).count();
}

// The process's peak resident memory so far, in kB.
inline long peakKb()
{
    rusage u {};
    getrusage(RUSAGE_SELF, &u);
    return u.ru_maxrss;
}
