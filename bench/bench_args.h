#pragma once
// What the benchmarks share: the "--mib N" option of the file benchmarks (the
// size of the file they make), wall-clock and processor seconds and the peak
// memory so far.
#include <fcntl.h>
#include <malloc.h>
#include <sys/resource.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <random>
#include <string>
#include <vector>

// The number after "--NAME" on the command line, or fallback.
inline long long numberArgument(int argc, char** argv, const char* name, long long fallback)
{
    for (int i = 1; i + 1 < argc; ++i)
        if (argv[i][0] == '-' && argv[i][1] == '-' && !std::strcmp(argv[i] + 2, name))
            return std::atoll(argv[i + 1]);
    return fallback;
}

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

// Processor time of the whole process so far (every thread, user and system),
// in seconds: less disturbed than the wall clock by other work on the machine.
inline double processSeconds()
{
    timespec t {};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return double(t.tv_sec) + double(t.tv_nsec) / 1e9;
}

// The process's peak resident memory so far, in kB.
inline long peakKb()
{
    rusage u {};
    getrusage(RUSAGE_SELF, &u);
    return u.ru_maxrss;
}

// A figure of /proc/self/status in kB ("VmRSS", "VmHWM"), or -1. Read with
// stdio: the file reports a size of 0, so a reader that trusts the size sees
// nothing.
inline long statusKb(const char* field)
{
    FILE* f = std::fopen("/proc/self/status", "r");
    if (!f)
        return -1;
    const std::string name = std::string(field) + ':';
    char line[256];
    long kb = -1;
    while (std::fgets(line, sizeof line, f))
        if (std::strncmp(line, name.c_str(), name.size()) == 0) {
            kb = std::strtol(line + name.size(), nullptr, 10);
            break;
        }
    std::fclose(f);
    return kb;
}

// Starts measuring the peak memory from now: freed memory goes back to the
// system and the peak is set to what is resident. Answers the resident kB, or
// -1 when the peak cannot be reset (then the whole process's peak is used).
inline long startPeak()
{
    malloc_trim(0);
    FILE* f = std::fopen("/proc/self/clear_refs", "w");
    if (!f)
        return -1;
    const bool reset = std::fputs("5", f) >= 0;
    if (std::fclose(f) != 0 || !reset)
        return -1;
    return statusKb("VmRSS");
}

// Peak memory growth in kB since startPeak() answered base (fallbackBefore:
// the process's peak then, used when the peak could not be reset).
inline long peakGrowth(long base, long fallbackBefore)
{
    const long hwm = base >= 0 ? statusKb("VmHWM") : -1;
    return hwm >= 0 ? hwm - base : peakKb() - fallbackBefore;
}

// Writes `bytes` varied bytes to a new file at path, 1 MB at a time, and syncs
// it: the seconds that took (the file is removed), -1 on a failure. The floor
// of any durable save of as many bytes.
inline double durableWriteSeconds(const char* path, long long bytes)
{
    std::vector<char> block(size_t(1) << 20);
    std::mt19937 r(3);
    for (char& c : block)
        c = char(r());
    const auto t0 = std::chrono::steady_clock::now();
    const int fd = ::open(path, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0)
        return -1;
    bool ok = true;
    for (long long at = 0; ok && at < bytes; at += (long long)block.size()) {
        const auto n = size_t(std::min<long long>((long long)block.size(), bytes - at));
        ok = ::write(fd, block.data(), n) == ssize_t(n);
    }
    ok = ::fdatasync(fd) == 0 && ok;
    ::close(fd);
    const double took = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    ::unlink(path);
    return ok ? took : -1;
}
