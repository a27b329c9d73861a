/*
 * Checks that kv::UsableProcessors counts the processors in the calling thread's affinity set, not
 * all in the machine, by narrowing the set to one and then two processors and restoring it at the
 * end.
 */
#include "kv_processors.h"

#include <gtest/gtest.h>

#include <sched.h>

#include <thread>

TEST(UsableProcessors, FollowTheSetTheThreadIsBoundTo)
{
    cpu_set_t was;
    CPU_ZERO(&was);
    ASSERT_EQ(sched_getaffinity(0, sizeof was, &was), 0);
    const int all = CPU_COUNT(&was);
    EXPECT_EQ(kv::UsableProcessors(), all);
    EXPECT_LE(all, int(std::thread::hardware_concurrency()));

    // Bound to one processor of its set, then to two when it has two.
    int first = -1, second = -1;
    // Finds the set's first two processors; second stays -1 on a one-processor set, which skips
    // the two-processor step.
    for (int c = 0; c < CPU_SETSIZE && second < 0; ++c)
        if (CPU_ISSET(c, &was))
            (first < 0 ? first : second) = c;
    cpu_set_t one;
    CPU_ZERO(&one);
    CPU_SET(first, &one);
    ASSERT_EQ(sched_setaffinity(0, sizeof one, &one), 0);
    EXPECT_EQ(kv::UsableProcessors(), 1);
    if (second >= 0) {
        CPU_SET(second, &one);
        ASSERT_EQ(sched_setaffinity(0, sizeof one, &one), 0);
        EXPECT_EQ(kv::UsableProcessors(), 2);
    }
    ASSERT_EQ(sched_setaffinity(0, sizeof was, &was), 0);
}
