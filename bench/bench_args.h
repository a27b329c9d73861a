#pragma once
// The "--mib N" option the file benchmarks share: the size of the file they make.
#include <cstdlib>
#include <cstring>

inline long long mibArgument(int argc, char** argv, long long fallback)
{
    for (int i = 1; i < argc; ++i)
        if (!std::strcmp(argv[i], "--mib") && i + 1 < argc)
            return std::atoll(argv[i + 1]);
    return fallback;
}
