// Shared machinery of the host kernel (not part of the RTOS interface).
//
// Every blocking wait of the host kernel goes through wait_until(), which knows both clocks: the
// real monotonic clock, where a wait with a deadline is a condition-variable wait with that
// deadline, and the manual test clock, where time only moves through lk_host_clock_advance and
// every waiter is woken to re-check its deadline when it does. Waiters register their
// (mutex, condition variable) pair for the length of the wait so that the clock can reach them.
//
// The "CPU": on the board, a raised interrupt mask or a locked scheduler keeps every other
// context off the processor. On the host all contexts really run at once, so the same exclusion
// is one recursive lock, `cpu_lock`, held by whichever context is "on the processor" in that
// sense: a thread that raised the interrupt mask or locked the scheduler, and every interrupt
// handler for the whole of its run. Lock order: cpu_lock before any kernel object's own mutex;
// no kernel object's mutex is held while taking cpu_lock.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>

#include "rtos/kernel.h"

namespace lk_host {

// Kernel ticks now, on whichever clock is in force.
k_ticks_t now_ticks();

// Waits (with `lock` held on entry and on return) until pred() is true or kernel time reaches
// `deadline` (UINT64_MAX: no deadline). Returns the last value of pred().
template <class Pred>
bool wait_until(std::unique_lock<std::mutex> &lock, std::condition_variable &cv,
                k_timepoint_t deadline, Pred pred);

// The recursive "processor" lock described above.
void cpu_lock();
void cpu_unlock();

// The deadline of a kernel timeout taken now.
inline k_timepoint_t deadline_of(k_timeout_t timeout) { return sys_timepoint_calc(timeout); }

// Makes the object of type T behind a kernel object's `impl` slot, once, race-free.
template <class T>
T &lazy_impl(void *&slot);

// Hooks run just before the process re-executes itself for a warm reset (console restore).
void add_reset_hook(void (*hook)());
void run_reset_hooks();

// ---- template definitions ---------------------------------------------------------------------

struct Waiter {
    std::mutex *mutex;
    std::condition_variable *cv;
    Waiter *next;
    Waiter *prev;
};
void register_waiter(Waiter *w);
void unregister_waiter(Waiter *w);
bool clock_is_manual();
// The real-clock instant of kernel tick `tick` (for condition-variable deadlines).
std::chrono::steady_clock::time_point steady_time_of(uint64_t tick);

template <class Pred>
bool wait_until(std::unique_lock<std::mutex> &lock, std::condition_variable &cv,
                k_timepoint_t deadline, Pred pred) {
    Waiter w{lock.mutex(), &cv, nullptr, nullptr};
    register_waiter(&w);
    bool ok;
    for (;;) {
        ok = pred();
        if (ok) {
            break;
        }
        if (deadline.tick != UINT64_MAX && (uint64_t)now_ticks() >= deadline.tick) {
            break;
        }
        if (deadline.tick == UINT64_MAX || clock_is_manual()) {
            cv.wait(lock);
        } else {
            cv.wait_until(lock, steady_time_of(deadline.tick));
        }
    }
    unregister_waiter(&w);
    return ok;
}

template <class T>
T &lazy_impl(void *&slot) {
    std::atomic_ref<void *> ref(slot);
    void *p = ref.load(std::memory_order_acquire);
    if (p == nullptr) {
        T *made = new T();
        void *expected = nullptr;
        if (ref.compare_exchange_strong(expected, made, std::memory_order_acq_rel)) {
            p = made;
        } else {
            delete made;
            p = expected;
        }
    }
    return *static_cast<T *>(p);
}

}  // namespace lk_host
