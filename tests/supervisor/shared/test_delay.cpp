// vn_hal_delay_ms: how long it waits, what ends it early, and the work it keeps running.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "../../ports/zephyr-lk/standins.h"
#include "../../ports/zephyr-lk/test_support.h"
#include "supervisor/background_callback.h"
#include "supervisor/port.h"

void vn_hal_delay_ms(uint32_t ms);

namespace {

struct Delay : ::testing::Test {
    ManualClock clock;  // kernel time moves only when a test moves it
    void SetUp() override {
        port_init();
        lk_test_interrupted = false;
    }
    void TearDown() override { lk_test_interrupted = false; }
};

// Runs vn_hal_delay_ms(ms) on this thread while `helper` acts from another; a guard releases a
// delay that does not end by itself within the bound, so a failure is reported, not hung.
template <class Helper>
void delay_with(uint32_t ms, Helper helper, ManualClock &clock) {
    std::atomic<bool> done{false};
    std::thread t([&] {
        helper(done);
        if (!wait_for([&] { return done.load(); })) {
            lk_test_interrupted = true;
            port_wake_main_task();
            clock.advance(1000 * 10 * (int64_t)ms);
        }
    });
    vn_hal_delay_ms(ms);
    done = true;
    t.join();
}

TEST_F(Delay, ZeroReturnsAtOnce) {
    int64_t start = k_uptime_ticks();
    delay_with(0, [](std::atomic<bool> &) {}, clock);
    EXPECT_EQ(k_uptime_ticks(), start) << "returned without time passing";
    EXPECT_FALSE(lk_test_interrupted) << "the guard had to end it";
}

TEST_F(Delay, LastsUntilTheTimeHasPassed) {
    int64_t start = k_uptime_ticks();
    std::atomic<int64_t> returned_at{0};
    delay_with(
        50,
        [&](std::atomic<bool> &done) {
            // One millisecond at a time until the delay returns (bounded, for a broken one).
            for (int ms = 0; ms < 20000 && !done; ms++) {
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
                clock.advance(10);
            }
        },
        clock);
    returned_at = k_uptime_ticks();
    EXPECT_FALSE(lk_test_interrupted);
    EXPECT_GE(returned_at - start, 500);
}

TEST_F(Delay, CtrlCEndsItEarly) {
    int64_t start = k_uptime_ticks();
    delay_with(
        10000,
        [](std::atomic<bool> &) {
            lk_test_interrupted = true;  // what the interrupt character does
            port_wake_main_task();
        },
        clock);
    EXPECT_EQ(k_uptime_ticks(), start);
}

std::atomic<bool> ran{false};
std::thread::id ran_on;
void note_run(void *) {
    ran_on = std::this_thread::get_id();
    ran = true;
}

TEST_F(Delay, KeepsBackgroundWorkRunning) {
    static background_callback_t cb;
    ran = false;
    delay_with(
        1000,
        [](std::atomic<bool> &done) {
            background_callback_add(&cb, note_run, nullptr);
            if (wait_for([] { return ran.load(); })) {
                lk_host_clock_advance(10000);
            }
        },
        clock);
    EXPECT_TRUE(ran);
    EXPECT_EQ(ran_on, std::this_thread::get_id()) << "callbacks run on the delaying thread";
    EXPECT_FALSE(lk_test_interrupted);
}

}  // namespace
