// Host kernel: the clock, timeouts and time points, sleeping, and the registry of waiters that
// lets the manual test clock wake every timed wait.
//
// Real clock: kernel ticks are 100 us steps of the monotonic clock since the process started,
// plus `offset`, which keeps time continuous when a test switches from the manual clock back.
// Manual clock: `manual_now` only moves forward through lk_host_clock_advance.
#include <sched.h>

#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

#include "host/host.h"
#include "host/kernel_internal.h"

namespace lk_host {
namespace {

using steady = std::chrono::steady_clock;
using kernel_tick = std::chrono::duration<int64_t, std::ratio<1, LK_KERNEL_TICKS_PER_SEC>>;

const steady::time_point boot_time = steady::now();
std::atomic<bool> manual{false};
std::atomic<int64_t> manual_now{0};
std::atomic<int64_t> offset{0};

std::mutex waiters_mutex;
Waiter *waiters = nullptr;

k_ticks_t real_elapsed() {
    return std::chrono::duration_cast<kernel_tick>(steady::now() - boot_time).count();
}

// Wakes every registered waiter so that it re-checks its deadline against the clock.
void wake_all_waiters() {
    // Copy the pairs first: a waiter takes waiters_mutex while holding its own mutex, so its
    // mutex must not be taken here while waiters_mutex is held. The pairs stay valid after their
    // waiter left: kernel objects, and the per-thread sleep pairs, are never destroyed.
    std::vector<std::pair<std::mutex *, std::condition_variable *>> pairs;
    {
        std::lock_guard<std::mutex> g(waiters_mutex);
        for (Waiter *w = waiters; w != nullptr; w = w->next) {
            pairs.push_back({w->mutex, w->cv});
        }
    }
    for (auto &p : pairs) {
        std::lock_guard<std::mutex> g(*p.first);
        p.second->notify_all();
    }
}

}  // namespace

k_ticks_t now_ticks() {
    if (manual.load(std::memory_order_acquire)) {
        return manual_now.load(std::memory_order_acquire);
    }
    return real_elapsed() + offset.load(std::memory_order_relaxed);
}

bool clock_is_manual() { return manual.load(std::memory_order_acquire); }

steady::time_point steady_time_of(uint64_t tick) {
    int64_t real_tick = (int64_t)tick - offset.load(std::memory_order_relaxed);
    // Deadlines far in the future would overflow the clock's representation; a year is as good
    // as for ever for one wait (the loop re-checks).
    constexpr int64_t kYear = (int64_t)365 * 24 * 3600 * LK_KERNEL_TICKS_PER_SEC;
    int64_t now = real_elapsed();
    if (real_tick > now + kYear) {
        real_tick = now + kYear;
    }
    return boot_time + kernel_tick(real_tick);
}

void register_waiter(Waiter *w) {
    std::lock_guard<std::mutex> g(waiters_mutex);
    w->prev = nullptr;
    w->next = waiters;
    if (waiters != nullptr) {
        waiters->prev = w;
    }
    waiters = w;
}

void unregister_waiter(Waiter *w) {
    std::lock_guard<std::mutex> g(waiters_mutex);
    if (w->prev != nullptr) {
        w->prev->next = w->next;
    } else {
        waiters = w->next;
    }
    if (w->next != nullptr) {
        w->next->prev = w->prev;
    }
}

}  // namespace lk_host

using lk_host::now_ticks;

k_ticks_t k_uptime_ticks(void) { return now_ticks(); }

int64_t k_uptime_get(void) { return now_ticks() / (LK_KERNEL_TICKS_PER_SEC / 1000); }

k_timepoint_t sys_timepoint_calc(k_timeout_t timeout) {
    if (k_timeout_is_forever(timeout)) {
        return LK_TIMEPOINT_FOREVER;
    }
    if (k_timeout_is_absolute(timeout)) {
        return k_timepoint_t{(uint64_t)(-2 - timeout.ticks)};
    }
    k_ticks_t now = now_ticks();
    // Saturate rather than wrap for absurdly long relative timeouts.
    if (timeout.ticks > K_ABS_TICKS_MAX - now) {
        return k_timepoint_t{(uint64_t)K_ABS_TICKS_MAX};
    }
    return k_timepoint_t{(uint64_t)(now + timeout.ticks)};
}

k_timeout_t sys_timepoint_timeout(k_timepoint_t timepoint) {
    if (timepoint.tick == UINT64_MAX) {
        return K_FOREVER;
    }
    uint64_t t = timepoint.tick > (uint64_t)K_ABS_TICKS_MAX ? (uint64_t)K_ABS_TICKS_MAX
                                                            : timepoint.tick;
    return K_TIMEOUT_ABS_TICKS((k_ticks_t)t);
}

int32_t k_sleep(k_timeout_t timeout) {
    if (k_timeout_is_forever(timeout)) {
        // Nothing wakes a sleeping thread on this kernel; sleep in long steps for ever.
        for (;;) {
            std::this_thread::sleep_for(std::chrono::hours(24));
        }
    }
    k_timepoint_t deadline = sys_timepoint_calc(timeout);
    // A private mutex and condition variable nobody notifies: the wait ends by its deadline
    // (or, on the manual clock, when the clock passes it).
    // Both are made once and never destroyed (see wake_all_waiters).
    static std::mutex &sleep_mutex = *new std::mutex;
    thread_local std::condition_variable &sleep_cv = *new std::condition_variable;
    std::unique_lock<std::mutex> lock(sleep_mutex);
    lk_host::wait_until(lock, sleep_cv, deadline, [] { return false; });
    return 0;
}

int32_t k_msleep(int32_t ms) { return k_sleep(K_MSEC(ms)); }

void k_yield(void) { sched_yield(); }

// ---- test controls ----------------------------------------------------------------------------

void lk_host_clock_set_manual(bool on) {
    using namespace lk_host;
    if (on == manual.load()) {
        return;
    }
    if (on) {
        manual_now.store(real_elapsed() + offset.load());
        manual.store(true, std::memory_order_release);
    } else {
        offset.store(manual_now.load() - real_elapsed());
        manual.store(false, std::memory_order_release);
    }
    wake_all_waiters();
}

void lk_host_clock_advance(int64_t kernel_ticks) {
    using namespace lk_host;
    if (kernel_ticks <= 0 || !manual.load()) {
        return;
    }
    manual_now.fetch_add(kernel_ticks, std::memory_order_acq_rel);
    wake_all_waiters();
}
