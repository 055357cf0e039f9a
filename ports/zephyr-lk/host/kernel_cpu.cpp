// Host kernel: the "processor" lock (see kernel_internal.h), interrupt context, the scheduler
// lock, the interrupt mask, and thread records.
//
// Each context's own state is thread-local: its interrupt mask, its scheduler-lock depth and
// whether it is running an interrupt handler. The cpu_lock is held exactly while the mask is
// non-zero, the scheduler-lock depth is non-zero, or an interrupt handler runs (each of these
// holds one level of the recursive lock).
#include <pthread.h>

#include <mutex>

#include "host/host.h"
#include "host/kernel_internal.h"
#include "rtos/log.h"

LOG_MODULE_REGISTER(kernel);

namespace lk_host {
namespace {

std::recursive_mutex &cpu() {
    static std::recursive_mutex &m = *new std::recursive_mutex;
    return m;
}

thread_local uint32_t irq_mask = 0;
thread_local uint32_t sched_depth = 0;
thread_local uint32_t isr_depth = 0;

}  // namespace

void cpu_lock() { cpu().lock(); }
void cpu_unlock() { cpu().unlock(); }

}  // namespace lk_host

bool k_is_in_isr(void) { return lk_host::isr_depth != 0; }

void k_sched_lock(void) {
    lk_host::cpu_lock();
    lk_host::sched_depth++;
}

void k_sched_unlock(void) {
    if (lk_host::sched_depth == 0) {
        LOG_ERR("k_sched_unlock without k_sched_lock");
        return;
    }
    lk_host::sched_depth--;
    lk_host::cpu_unlock();
}

uint32_t arch_irq_mask_raise(uint32_t level) {
    uint32_t previous = lk_host::irq_mask;
    if (level == 0) {
        return previous;
    }
    if (previous == 0) {
        lk_host::cpu_lock();
    }
    lk_host::irq_mask = level;
    return previous;
}

void arch_irq_mask_restore(uint32_t previous) {
    uint32_t now = lk_host::irq_mask;
    if (now != 0 && previous == 0) {
        lk_host::irq_mask = 0;
        lk_host::cpu_unlock();
    } else if (now == 0 && previous != 0) {
        lk_host::cpu_lock();
        lk_host::irq_mask = previous;
    } else {
        lk_host::irq_mask = previous;
    }
}

void lk_host_run_as_isr(void (*fn)(void *arg), void *arg) {
    lk_host::cpu_lock();
    // An interrupt handler starts with its own (unmasked) view of the mask.
    uint32_t saved_mask = lk_host::irq_mask;
    lk_host::irq_mask = 0;
    lk_host::isr_depth++;
    fn(arg);
    lk_host::isr_depth--;
    if (lk_host::irq_mask != 0) {
        LOG_ERR("interrupt handler returned with the interrupt mask raised");
        lk_host::irq_mask = 0;
        lk_host::cpu_unlock();
    }
    lk_host::irq_mask = saved_mask;
    lk_host::cpu_unlock();
}

// ---- threads ----------------------------------------------------------------------------------

namespace {

struct ThreadRecord {
    struct k_thread thread;
    bool filled;
};

thread_local ThreadRecord current_thread = {};

void fill_stack_info(struct k_thread *t) {
    pthread_attr_t attr;
    void *addr = nullptr;
    size_t size = 0;
    if (pthread_getattr_np(pthread_self(), &attr) == 0) {
        pthread_attr_getstack(&attr, &addr, &size);
        pthread_attr_destroy(&attr);
    }
    t->stack_info.start = (uintptr_t)addr;
    t->stack_info.size = size;
    // Nothing at the top of a host thread's stack is reserved from the thread's own use.
    t->stack_info.delta = 0;
}

}  // namespace

k_tid_t k_current_get(void) {
    if (!current_thread.filled) {
        fill_stack_info(&current_thread.thread);
        // Threads start at the default preemptible priority of the RTOS's threads.
        current_thread.thread.prio = 0;
        current_thread.filled = true;
    }
    return &current_thread.thread;
}

// Priorities are recorded, not applied: the host's scheduler gives every thread its share, so
// the main thread's polling cannot starve the others here either.
void k_thread_priority_set(k_tid_t thread, int prio) {
    if (thread != nullptr) {
        thread->prio = prio;
    }
}

int k_thread_priority_get(k_tid_t thread) { return thread != nullptr ? thread->prio : 0; }
