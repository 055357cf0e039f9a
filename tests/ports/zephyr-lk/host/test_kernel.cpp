// The host kernel: time, events with absolute deadlines, timers in interrupt context,
// mutexes, semaphores, message queues and the work queue. Time is the manual clock throughout.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "../test_support.h"
#include "host/host.h"
#include "rtos/kernel.h"

namespace {

// Runs `wait` on a thread and reports the kernel tick at which it returned. The clock is moved
// to one tick before `deadline` (a wrongly early return would show then) and then to it.
template <class Wait>
int64_t returns_at(ManualClock &clock, int64_t deadline, Wait wait) {
    std::atomic<bool> done{false};
    std::atomic<int64_t> at{-1};
    std::thread t([&] {
        wait();
        at = k_uptime_ticks();
        done = true;
    });
    // With the clock at 1000 and a deadline of 1250 this advances 249, to 1249.
    clock.advance(deadline - 1 - k_uptime_ticks());
    // Real time for the thread to return if it wrongly would. A thread that starts waiting only
    // now does no harm, since the deadlines passed in are absolute.
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
    // After an early return the last tick is not added, and the reported tick is below the
    // deadline.
    if (!done) {
        clock.advance(1);
    }
    if (!wait_for([&] { return done.load(); })) {
        // The late tick then fails the caller's comparison, where otherwise the join would hang.
        clock.advance(1000000);  // release a wait that missed its deadline
    }
    t.join();
    return at;
}

TEST(KernelTime, TimeoutsAndTimePoints) {
    ManualClock clock;
    int64_t now = k_uptime_ticks();
    EXPECT_EQ(sys_timepoint_calc(K_NO_WAIT).tick, (uint64_t)now);
    // 3 ms are 30 ticks, so one tick is 0.1 ms.
    EXPECT_EQ(sys_timepoint_calc(K_MSEC(3)).tick, (uint64_t)now + 30);
    EXPECT_EQ(sys_timepoint_calc(K_TIMEOUT_ABS_TICKS(now + 5)).tick, (uint64_t)now + 5);
    EXPECT_EQ(sys_timepoint_calc(K_TIMEOUT_ABS_TICKS(-7)).tick, 0u) << "below 1 means tick 0";
    EXPECT_EQ(sys_timepoint_calc(K_FOREVER).tick, UINT64_MAX);
    EXPECT_TRUE(k_timeout_is_forever(sys_timepoint_timeout(LK_TIMEPOINT_FOREVER)));
    k_timepoint_t tp = sys_timepoint_calc(K_TICKS(42));
    // Turning a time point into a timeout and back must give the same tick; the manual clock does
    // not move in between.
    EXPECT_EQ(sys_timepoint_calc(sys_timepoint_timeout(tp)).tick, tp.tick);
    // A 64-bit count: time far beyond 32 bits of ticks (five days) is just a number.
    clock.advance((int64_t)5 * 24 * 3600 * LK_KERNEL_TICKS_PER_SEC);
    // Five days are 432000 s, or 4320000000 ticks at 10000 per second, just above the 32-bit limit
    // of 4294967295.
    EXPECT_GT(k_uptime_ticks(), (int64_t)UINT32_MAX);
    EXPECT_EQ(k_uptime_get(), k_uptime_ticks() / 10);
}

TEST(KernelEvent, WaitEndsAtItsAbsoluteDeadline) {
    ManualClock clock;
    static k_event ev;
    k_event_init(&ev);
    int64_t deadline = k_uptime_ticks() + 250;
    // Starts at a value no wait here returns, so the 0 below must come from the call.
    uint32_t got = 99;
    EXPECT_EQ(returns_at(clock, deadline,
                         [&] { got = k_event_wait(&ev, 1, false, K_TIMEOUT_ABS_TICKS(deadline)); }),
              deadline);
    EXPECT_EQ(got, 0u) << "timed out";
}

TEST(KernelEvent, PostedBitsEndTheWait) {
    static k_event ev;
    k_event_init(&ev);
    std::thread poster([] {
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
        // Posts bits 0x2 and 0x4 together. The wait below asks for 0x4 alone and gets only that
        // bit back, though both are set.
        k_event_post(&ev, 0x6);
    });
    EXPECT_EQ(k_event_wait(&ev, 0x4, false, K_FOREVER), 0x4u);
    poster.join();
    EXPECT_EQ(k_event_wait(&ev, 0x2, false, K_NO_WAIT), 0x2u) << "plain wait keeps the bits";
    EXPECT_EQ(k_event_wait_safe(&ev, 0x6, false, K_NO_WAIT), 0x6u);
    EXPECT_EQ(k_event_wait(&ev, 0x6, false, K_NO_WAIT), 0u) << "the safe wait consumed them";
    k_event_post(&ev, 1);
    EXPECT_EQ(k_event_wait(&ev, 1, true, K_NO_WAIT), 0u) << "reset clears before waiting";
}

std::atomic<int> expiries{0};
std::atomic<bool> expiry_in_isr{false};
void on_expiry(k_timer *) {
    expiry_in_isr = k_is_in_isr();
    expiries++;
}

TEST(KernelTimer, PeriodicExpiriesRunInInterruptContext) {
    ManualClock clock;
    static k_timer t;
    k_timer_init(&t, on_expiry, nullptr);
    expiries = 0;
    EXPECT_FALSE(k_is_in_isr());
    k_timer_start(&t, K_TICKS(10), K_TICKS(10));
    for (int n = 1; n <= 3; n++) {
        clock.advance(10);
        // Advancing one period at a time and waiting for its expiry ties each count to one period,
        // without assuming that the handler has finished when advance returns.
        ASSERT_TRUE(wait_for([&] { return expiries == n; })) << n;
    }
    EXPECT_TRUE(expiry_in_isr);
    EXPECT_EQ(lk_host_timers_running(), 1);
    k_timer_stop(&t);
    EXPECT_EQ(lk_host_timers_running(), 0);

    k_timer_start(&t, K_TICKS(5), K_NO_WAIT);  // one shot
    clock.advance(5);
    // Three periodic expiries came before, so the single one makes four.
    ASSERT_TRUE(wait_for([&] { return expiries == 4; }));
    // Waits, since the handler's count may be visible before the timer is marked as stopped.
    EXPECT_TRUE(wait_for([] { return lk_host_timers_running() == 0; }));
}

TEST(KernelMutex, RecursiveForItsOwnerExclusiveForOthers) {
    static k_mutex m;
    k_mutex_init(&m);
    ASSERT_EQ(k_mutex_lock(&m, K_FOREVER), 0);
    // The owner now holds it twice, so it takes two unlocks to free it and a third is an error.
    ASSERT_EQ(k_mutex_lock(&m, K_NO_WAIT), 0);
    int other = 0, other_unlock = 0;
    // Joined at once, so the plain variables it writes can be read safely afterwards. Its lock
    // does not wait and so cannot block the join.
    std::thread([&] {
        other = k_mutex_lock(&m, K_NO_WAIT);
        other_unlock = k_mutex_unlock(&m);
    }).join();
    EXPECT_EQ(other, -EBUSY);
    // Unlocking another thread's mutex is refused with a different code from unlocking one that
    // nobody holds, which gives -EINVAL below.
    EXPECT_EQ(other_unlock, -EPERM);
    EXPECT_EQ(k_mutex_unlock(&m), 0);
    EXPECT_EQ(k_mutex_unlock(&m), 0);
    EXPECT_EQ(k_mutex_unlock(&m), -EINVAL);
}

void give(void *sem) { k_sem_give(static_cast<k_sem *>(sem)); }

TEST(KernelSemaphore, CountsUpToItsLimitAndTimesOut) {
    ManualClock clock;
    static k_sem s;
    // An initial count of 3 is above the limit of 2.
    EXPECT_EQ(k_sem_init(&s, 3, 2), -EINVAL);
    ASSERT_EQ(k_sem_init(&s, 0, 2), 0);
    for (int i = 0; i < 5; i++) {
        lk_host_run_as_isr(give, &s);  // allowed from interrupts
    }
    // Five gives against a limit of 2: the surplus three are dropped.
    EXPECT_EQ(k_sem_count_get(&s), 2u);
    EXPECT_EQ(k_sem_take(&s, K_NO_WAIT), 0);
    EXPECT_EQ(k_sem_take(&s, K_NO_WAIT), 0);
    EXPECT_EQ(k_sem_take(&s, K_NO_WAIT), -EBUSY);
    int result = 0;
    int64_t deadline = k_uptime_ticks() + 100;
    auto take = [&] { result = k_sem_take(&s, K_TIMEOUT_ABS_TICKS(deadline)); };
    EXPECT_EQ(returns_at(clock, deadline, take), deadline);
    // A wait that timed out is told apart from a take that was not allowed to wait, which gives
    // -EBUSY.
    EXPECT_EQ(result, -EAGAIN);
}

TEST(KernelMessageQueue, FifoWithBoundedRoom) {
    static char buffer[3 * sizeof(int)];
    static k_msgq q;
    k_msgq_init(&q, buffer, sizeof(int), 3);
    std::vector<int> got;
    for (int round = 0; round < 3; round++) {  // wraps around the ring several times
        for (int i = 0; i < 3; i++) {
            int v = round * 10 + i;
            ASSERT_EQ(k_msgq_put(&q, &v, K_NO_WAIT), 0);
        }
        // Were this fourth message accepted, a -1 would turn up in the collected list.
        int extra = -1;
        EXPECT_EQ(k_msgq_put(&q, &extra, K_NO_WAIT), -ENOMSG);
        EXPECT_EQ(k_msgq_num_free_get(&q), 0u);
        int v;
        // Draining to empty gives the next round its full room of three.
        while (k_msgq_get(&q, &v, K_NO_WAIT) == 0) {
            got.push_back(v);
        }
    }
    EXPECT_EQ(got, std::vector<int>({0, 1, 2, 10, 11, 12, 20, 21, 22}));
    int v = 7;
    k_msgq_put(&q, &v, K_NO_WAIT);
    k_msgq_purge(&q);
    EXPECT_EQ(k_msgq_num_used_get(&q), 0u);
}

std::atomic<int> work_runs{0};
// Starts out true, so the later check for false also proves that the handler stored it.
std::atomic<bool> work_in_isr{true};
void on_work(k_work *) {
    work_in_isr = k_is_in_isr();
    work_runs++;
}

TEST(KernelWork, DelayableItemRunsOnceAfterItsDelay) {
    ManualClock clock;
    static k_work_delayable w;
    k_work_init_delayable(&w, on_work);
    work_runs = 0;
    EXPECT_EQ(k_work_schedule(&w, K_MSEC(10)), 1);
    EXPECT_EQ(k_work_schedule(&w, K_MSEC(1)), 0) << "already scheduled: left as it was";
    // 10 ms are 100 ticks. Had the second call moved the item to 1 ms, it would have run at tick
    // 10, well within these 99.
    clock.advance(99);
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
    EXPECT_EQ(work_runs, 0) << "ran before its delay";
    clock.advance(1);
    ASSERT_TRUE(wait_for([] { return work_runs == 1; }));
    EXPECT_FALSE(work_in_isr) << "work runs on a thread";

    EXPECT_EQ(k_work_schedule(&w, K_MSEC(10)), 1);
    EXPECT_EQ(k_work_cancel_delayable(&w), 0);
    // Unlike schedule, this sets a new delay even for a pending item; here the item was just
    // cancelled, and 2 ms are the 20 ticks advanced below.
    EXPECT_EQ(k_work_reschedule(&w, K_MSEC(2)), 1);
    clock.advance(20);
    ASSERT_TRUE(wait_for([] { return work_runs == 2; }));
    // The synchronous form also waits for a handler that is still finishing.
    k_work_cancel_delayable_sync(&w);
}

}  // namespace
