// Port services: idling with wake-up deadlines, the time base, the stack bounds, the console
// channel and freeing objects from either heap.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <unistd.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "../standins.h"
#include "../test_support.h"
#include "host/console.h"
#include "supervisor/port.h"

namespace {

struct Port : ::testing::Test {
    ManualClock clock;
    void SetUp() override { port_init(); }
};

// Idles on this thread and returns the kernel tick at which the idle ended. A helper thread
// moves the clock to one tick before `expected`, gives a wrongly early idle the chance to
// return, then to `expected`; an idle still asleep after the bound is released with a large
// step, so a failure shows as a late return instead of a hang.
int64_t idle_and_watch(ManualClock &clock, int64_t expected) {
    std::atomic<bool> done{false};
    std::thread helper([&] {
        int64_t now = k_uptime_ticks();
        if (expected - 1 > now) {
            clock.advance(expected - 1 - now);
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        if (!done) {
            clock.advance(expected - k_uptime_ticks());
        }
        if (!wait_for([&] { return done.load(); })) {
            clock.advance(100 * LK_KERNEL_TICKS_PER_SEC);
            port_wake_main_task();
        }
    });
    port_idle_until_interrupt();
    int64_t at = k_uptime_ticks();
    done = true;
    helper.join();
    return at;
}

// Idles with the clock standing still, for an idle that should end at once; a guard releases
// one that does not after the bound. Returns the kernel tick at which the idle ended.
int64_t idle_expecting_no_wait(ManualClock &clock) {
    std::atomic<bool> done{false};
    std::thread guard([&] {
        if (!wait_for([&] { return done.load(); })) {
            clock.advance(100 * LK_KERNEL_TICKS_PER_SEC);
            port_wake_main_task();
        }
    });
    port_idle_until_interrupt();
    int64_t at = k_uptime_ticks();
    done = true;
    guard.join();
    return at;
}

int64_t kernel_ticks_of(uint32_t ticks) { return (int64_t)(((uint64_t)ticks * 10000) >> 10); }

TEST_F(Port, EarliestWakeUpDeadlineWins) {
    const std::vector<std::vector<uint32_t>> cases = {
        {100, 10},  // a later request does not postpone an earlier one
        {10, 100},
        {50},
        // Long enough that a 32-bit product of ticks and 10,000 would wrap to a short wait.
        {500000},
    };
    for (const auto &requests : cases) {
        int64_t start = k_uptime_ticks();
        int64_t expected = INT64_MAX;
        for (uint32_t r : requests) {
            port_interrupt_after_ticks(r);
            expected = std::min(expected, start + kernel_ticks_of(r));
        }
        EXPECT_EQ(idle_and_watch(clock, expected), expected)
            << "requests " << ::testing::PrintToString(requests);
    }
}

TEST_F(Port, DeadlineOfZeroMakesTheIdleReturnAtOnce) {
    int64_t start = k_uptime_ticks();
    port_interrupt_after_ticks(0);
    EXPECT_EQ(idle_expecting_no_wait(clock), start);
}

TEST_F(Port, IdleConsumesItsDeadlineAndOtherwiseSleepsUntilWoken) {
    int64_t start = k_uptime_ticks();
    port_interrupt_after_ticks(0);
    port_idle_until_interrupt();
    // No deadline now: only a wake-up ends the idle, and time does not move.
    std::atomic<bool> done{false};
    std::thread waker([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
        port_wake_main_task();
        wait_for([&] { return done.load(); });
    });
    port_idle_until_interrupt();
    done = true;
    waker.join();
    EXPECT_EQ(k_uptime_ticks(), start);
}

TEST_F(Port, WakeUpBeforeTheIdleIsNotLost) {
    port_wake_main_task();
    int64_t start = k_uptime_ticks();
    port_interrupt_after_ticks(1000);
    EXPECT_EQ(idle_expecting_no_wait(clock), start)
        << "the earlier wake-up should have ended the idle at once";
}

TEST_F(Port, TaskSleepTreatsNegativeAsZero) {
    int64_t start = k_uptime_ticks();
    port_task_sleep_ms(-5);
    port_task_sleep_ms(0);
    EXPECT_EQ(k_uptime_ticks(), start);
}

TEST_F(Port, RawTicksAreFractionsOfASecond) {
    uint8_t sub = 0xAA;
    uint64_t t0 = port_get_raw_ticks(&sub);
    EXPECT_LT(sub, 32);
    clock.advance(LK_KERNEL_TICKS_PER_SEC);
    uint64_t t1 = port_get_raw_ticks(nullptr);
    EXPECT_NEAR((double)(t1 - t0), 1024.0, 1.0);
    // 5 kernel ticks are 16.38 subticks: the count of subticks moves within the tick.
    uint8_t a, b;
    uint64_t ta = port_get_raw_ticks(&a);
    clock.advance(5);
    uint64_t tb = port_get_raw_ticks(&b);
    uint64_t moved = (tb * 32 + b) - (ta * 32 + a);
    EXPECT_TRUE(moved == 16 || moved == 17) << moved;
}

TEST(PortStack, BoundsEncloseTheRunningFrame) {
    volatile char here = 0;
    char *limit = port_stack_get_limit();
    char *top = port_stack_get_top();
    EXPECT_LT(limit, top);
    // The frame may sit on a sanitizer's own stack; only a real frame address is checked.
    char *frame = (char *)__builtin_frame_address(0);
    EXPECT_TRUE(frame > limit && frame < top);
    (void)here;
}

TEST(PortSerial, WithoutAConsoleItAnswersNothing) {
    lk_host_console_close();
    port_serial_init();
    EXPECT_FALSE(port_serial_connected());
    EXPECT_EQ((uint8_t)port_serial_read(), 0xFF);
    EXPECT_EQ(port_serial_bytes_available(), 0u);
    port_serial_write_substring("dropped", 7);
}

TEST(PortSerial, ForwardsToTheConsoleDevice) {
    const char *path = lk_host_console_open_pty();
    ASSERT_NE(path, nullptr);
    port_serial_init();
    int peer = open(path, O_RDWR | O_NOCTTY);
    ASSERT_GE(peer, 0);
    ASSERT_TRUE(wait_for([] { return port_serial_connected(); }));
    port_serial_write_substring("hello\r\n", 7);
    char got[16] = {};
    size_t n = 0;
    while (n < 7) {
        struct pollfd p = {peer, POLLIN, 0};
        ASSERT_EQ(poll(&p, 1, 10000), 1);
        ssize_t r = read(peer, got + n, sizeof got - 1 - n);
        ASSERT_GT(r, 0);
        n += (size_t)r;
    }
    EXPECT_STREQ(got, "hello\r\n");
    ASSERT_EQ(write(peer, "k", 1), 1);
    ASSERT_TRUE(wait_for([] { return port_serial_bytes_available() == 1; }));
    EXPECT_EQ(port_serial_read(), 'k');
    EXPECT_EQ((uint8_t)port_serial_read(), 0xFF) << "nothing left";
    close(peer);
    lk_host_console_close();
    port_serial_init();
}

TEST(LarkspinFreeObj, FreesOnTheHeapTheObjectLivesOn) {
    lk_test_gc_freed = nullptr;
    larkspin_free_obj(0);
    larkspin_free_obj(0xe);  // None
    EXPECT_EQ(lk_test_gc_freed, nullptr);

    larkspin_free_obj((vn_obj_t)(lk_test_gc_heap + 64));
    EXPECT_EQ(lk_test_gc_freed, lk_test_gc_heap + 64);

    port_heap_init();
    size_t used = port_heap_get_used_size();
    void *block = port_malloc(100, false);
    ASSERT_NE(block, nullptr);
    lk_test_gc_freed = nullptr;
    larkspin_free_obj((vn_obj_t)block);
    EXPECT_EQ(lk_test_gc_freed, nullptr);
    EXPECT_EQ(port_heap_get_used_size(), used);
    EXPECT_TRUE(port_heap_verify());
}

}  // namespace
