/*
 * Counts the processors the calling thread may run on, and always answers at least one.
 */
#include "kv_processors.h"

#include <sched.h>

#include <thread>

namespace kv {

int UsableProcessors()
{
    cpu_set_t set;
    CPU_ZERO(&set);
    if (sched_getaffinity(0, sizeof set, &set) == 0 && CPU_COUNT(&set) > 0)
        return CPU_COUNT(&set);
    // When the affinity set cannot be read or is empty, the machine's count is used instead, and 1
    // when that is unknown.
    const unsigned machine = std::thread::hardware_concurrency();
    return machine > 0 ? int(machine) : 1;
}

} // namespace kv
