// The nestable critical section: nesting, exclusion of interrupt handlers and other threads,
// and the safe-mode reset on an unbalanced enable.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "../../standins.h"
#include "../../test_support.h"
#include "shared-bindings/microcontroller/__init__.h"

namespace {

std::atomic<bool> handler_ran{false};
void handler(void *) { handler_ran = true; }

// The simulated interrupt runs on its own thread, because it has to wait while this thread is
// inside the section. Two disables need two enables before it may run.
TEST(CriticalSection, HoldsOffInterruptHandlersUntilTheOutermostEnable) {
    handler_ran = false;
    common_hal_mcu_disable_interrupts();
    common_hal_mcu_disable_interrupts();
    std::thread irq([] { lk_host_run_as_isr(handler, nullptr); });
    // That something does not happen can only be checked by waiting: 20 ms gives the handler ample
    // time to run if it were let in.
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    EXPECT_FALSE(handler_ran) << "an interrupt ran inside the section";
    common_hal_mcu_enable_interrupts();
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    EXPECT_FALSE(handler_ran) << "an inner enable let an interrupt in";
    common_hal_mcu_enable_interrupts();
    EXPECT_TRUE(wait_for([] { return handler_ran.load(); }));
    irq.join();
}

// fetch_add returns the count before the addition, so anything but 0 means another user is inside.
// Overlaps are counted, not asserted, in the worker threads and checked after the joins.
std::atomic<int> inside{0};
std::atomic<int> overlap{0};
void section_user() {
    for (int i = 0; i < 2000; i++) {
        common_hal_mcu_disable_interrupts();
        if (inside.fetch_add(1) != 0) {
            overlap++;
        }
        inside.fetch_sub(1);
        common_hal_mcu_enable_interrupts();
    }
}
void section_user_isr(void *) {
    common_hal_mcu_disable_interrupts();
    if (inside.fetch_add(1) != 0) {
        overlap++;
    }
    inside.fetch_sub(1);
    common_hal_mcu_enable_interrupts();
}

// Three threads and one interrupt source enter 2000 times each, 8000 entries that compete for the
// section.
TEST(CriticalSection, ThreadsAndInterruptHandlersNeverOverlapInside) {
    overlap = 0;
    std::thread a(section_user), b(section_user);
    std::thread isr([] {
        for (int i = 0; i < 2000; i++) {
            lk_host_run_as_isr(section_user_isr, nullptr);
        }
    });
    section_user();
    a.join();
    b.join();
    isr.join();
    EXPECT_EQ(overlap, 0);
}

TEST(CriticalSectionDeathTest, UnbalancedEnableResetsIntoSafeMode) {
    // A death test runs the statement in a child process, so the reset ends that child and the
    // test program goes on.
    EXPECT_EXIT(common_hal_mcu_enable_interrupts(), ::testing::ExitedWithCode(3),
                "reset into safe mode 5");
    // Also after a balanced pair: the count is back at zero.
    EXPECT_EXIT(
        {
            common_hal_mcu_disable_interrupts();
            common_hal_mcu_enable_interrupts();
            common_hal_mcu_enable_interrupts();
        },
        ::testing::ExitedWithCode(3), "reset into safe mode 5");
}

}  // namespace
