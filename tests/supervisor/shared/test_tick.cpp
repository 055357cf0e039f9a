// The supervisor tick: counted enables, the timer behind it, and the two halves of each tick.
#include <gtest/gtest.h>

#include "../../ports/zephyr-lk/standins.h"
#include "../../ports/zephyr-lk/test_support.h"
#include "supervisor/background_callback.h"
#include "supervisor/port.h"
#include "supervisor/shared/tick.h"

namespace {

struct Tick : ::testing::Test {
    void SetUp() override { port_init(); }
    void TearDown() override {
        while (supervisor_tick_enable_count() > 0) {
            supervisor_disable_tick();
        }
        background_callback_run_all();
    }
};

TEST_F(Tick, EnablesAreCountedAndExtraDisablesIgnored) {
    ASSERT_EQ(lk_host_timers_running(), 0);
    supervisor_enable_tick();
    supervisor_enable_tick();
    EXPECT_EQ(supervisor_tick_enable_count(), 2u);
    EXPECT_EQ(lk_host_timers_running(), 1);
    supervisor_disable_tick();
    EXPECT_EQ(lk_host_timers_running(), 1) << "one user still holds the tick";
    supervisor_disable_tick();
    supervisor_disable_tick();
    supervisor_disable_tick();
    EXPECT_EQ(supervisor_tick_enable_count(), 0u);
    EXPECT_EQ(lk_host_timers_running(), 0);
    // The count did not go below zero: one enable starts the tick again, one disable stops it.
    supervisor_enable_tick();
    EXPECT_EQ(lk_host_timers_running(), 1);
    supervisor_disable_tick();
    EXPECT_EQ(lk_host_timers_running(), 0);
}

TEST_F(Tick, EachMillisecondCountsInInterruptContextAndQueuesTheBackgroundTick) {
    ManualClock clock;
    clock.advance(LK_KERNEL_TICKS_PER_SEC);  // away from time 0, so the finish time is visible
    int before = lk_test_filesystem_ticks;
    uint64_t finished_before = supervisor_last_finished_tick();
    supervisor_enable_tick();
    for (int ms = 1; ms <= 3; ms++) {
        clock.advance(10);  // one millisecond
        ASSERT_TRUE(wait_for([&] { return lk_test_filesystem_ticks == before + ms; }));
    }
    EXPECT_TRUE(lk_test_filesystem_tick_in_isr);
    EXPECT_TRUE(background_callback_pending());
    EXPECT_EQ(supervisor_last_finished_tick(), finished_before) << "main-thread half not run yet";
    background_callback_run_all();
    EXPECT_EQ(supervisor_last_finished_tick(), port_get_raw_ticks(nullptr));
    EXPECT_FALSE(background_callback_pending()) << "three ticks queued one background tick";
}

TEST_F(Tick, MillisecondsFollowKernelTime) {
    ManualClock clock;
    uint64_t ms = supervisor_ticks_ms64();
    clock.advance(7 * LK_KERNEL_TICKS_PER_SEC);
    uint64_t later = supervisor_ticks_ms64();
    // Ticks are 1/1024 s, so a whole second of them may round either way by one millisecond.
    EXPECT_NEAR((double)(later - ms), 7000.0, 1.0);
    EXPECT_EQ(supervisor_ticks_ms32(), (uint32_t)supervisor_ticks_ms64());
}

}  // namespace
