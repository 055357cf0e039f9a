// The RTOS kernel operations the firmware uses: time, sleeping, thread priority, timers, event
// objects, the scheduler lock and interrupt masking, mutexes, semaphores, message queues and the
// system work queue.
//
// This header is the whole contract between the firmware and its kernel. On the board the kernel
// is the RTOS; on a host build ports/zephyr-lk/host/ implements the same operations with threads,
// a monotonic clock and condition variables. Nothing here names a host type: every kernel object
// is a plain record whose `impl` pointer the kernel fills in on first use, so objects may be
// statically allocated and zero-initialised (the *_DEFINE macros) or set up with the *_init calls.
//
// Time. The kernel counts time in kernel ticks, 10,000 per second, as a signed 64-bit count since
// start-up (it never wraps in practice: 2^63 ticks are 29 million years).
//
// Timeouts (`k_timeout_t`) are one 64-bit word:
//   K_TICKS_FOREVER (-1)          wait without limit
//   0 .. INT64_MAX                relative: this many ticks from now (0 = do not wait)
//   <= -2                         absolute: the deadline is kernel tick (-2 - ticks)
// An absolute timeout is the one to use for loops that wait repeatedly for the same deadline:
// it does not drift however often the wait is restarted.
//
// Contexts. Three kinds of context call these operations: threads, and "interrupt context" (the
// expiry functions of timers run there; k_is_in_isr() is true). From interrupt context only the
// non-blocking operations are allowed: k_event_set/post, k_sem_give, k_msgq_put/get with
// K_NO_WAIT, k_timer_start/stop, k_work_schedule and the interrupt mask.
#pragma once

#include <errno.h>
#include <stddef.h>
#include <stdint.h>

typedef int64_t k_ticks_t;

// Kernel ticks per second.
#define LK_KERNEL_TICKS_PER_SEC 10000

#define K_TICKS_FOREVER ((k_ticks_t)-1)

typedef struct {
    k_ticks_t ticks;
} k_timeout_t;

// The largest absolute deadline a timeout can carry.
#define K_ABS_TICKS_MAX ((k_ticks_t)(INT64_MAX - 1))

#define K_NO_WAIT (k_timeout_t{0})
#define K_FOREVER (k_timeout_t{K_TICKS_FOREVER})
#define K_TICKS(t) (k_timeout_t{(k_ticks_t)(t) < 0 ? 0 : (k_ticks_t)(t)})
#define K_MSEC(ms) K_TICKS((k_ticks_t)(ms) * (LK_KERNEL_TICKS_PER_SEC / 1000))
#define K_SECONDS(s) K_TICKS((k_ticks_t)(s) * LK_KERNEL_TICKS_PER_SEC)
// Absolute deadline at kernel tick t; t below 0 means tick 0.
#define K_TIMEOUT_ABS_TICKS(t) \
    (k_timeout_t{-2 - ((k_ticks_t)(t) < 0 ? 0 : (k_ticks_t)(t))})

static inline bool k_timeout_is_forever(k_timeout_t t) { return t.ticks == K_TICKS_FOREVER; }
static inline bool k_timeout_is_absolute(k_timeout_t t) { return t.ticks <= -2; }
static inline bool k_timeout_eq(k_timeout_t a, k_timeout_t b) { return a.ticks == b.ticks; }

// A time point: an absolute kernel tick, or UINT64_MAX for "never".
typedef struct {
    uint64_t tick;
} k_timepoint_t;

#define LK_TIMEPOINT_FOREVER (k_timepoint_t{UINT64_MAX})

// Kernel ticks since start-up; monotonic, 64-bit.
k_ticks_t k_uptime_ticks(void);
// Milliseconds since start-up.
int64_t k_uptime_get(void);
// The time point at which `timeout` (taken from now) expires.
k_timepoint_t sys_timepoint_calc(k_timeout_t timeout);
// The timeout that expires at `timepoint` (absolute; K_FOREVER for the forever time point).
k_timeout_t sys_timepoint_timeout(k_timepoint_t timepoint);
// -1, 0, 1 as a is earlier than, equal to or later than b.
static inline int sys_timepoint_cmp(k_timepoint_t a, k_timepoint_t b) {
    return a.tick < b.tick ? -1 : a.tick > b.tick ? 1 : 0;
}
static inline bool sys_timepoint_expired(k_timepoint_t tp) {
    return tp.tick != UINT64_MAX && (uint64_t)k_uptime_ticks() >= tp.tick;
}

// Blocks the calling thread for `timeout`; returns 0 (the host has no wake-up of sleeping threads).
int32_t k_sleep(k_timeout_t timeout);
int32_t k_msleep(int32_t ms);
void k_yield(void);

// ---- threads ----------------------------------------------------------------------------------

// The stack record of a thread: [start, start + size) is the stack, of which the top `delta`
// bytes are reserved by the kernel (arguments, thread-local storage) and not usable.
struct k_thread_stack_info {
    uintptr_t start;
    size_t size;
    size_t delta;
};

struct k_thread {
    struct k_thread_stack_info stack_info;
    int prio;
    void *impl;
};
typedef struct k_thread *k_tid_t;

// Priorities: 0 .. LK_NUM_PREEMPT_PRIORITIES - 1 are preemptible, higher numbers are less urgent;
// the lowest preemptible level is LK_NUM_PREEMPT_PRIORITIES - 1.
#define LK_NUM_PREEMPT_PRIORITIES 15

// The record of the calling thread (its stack_info filled in).
k_tid_t k_current_get(void);
void k_thread_priority_set(k_tid_t thread, int prio);
int k_thread_priority_get(k_tid_t thread);

// ---- interrupt context, scheduler lock, interrupt mask ----------------------------------------

// True while running in interrupt context (a timer expiry function).
bool k_is_in_isr(void);
// Nestable: while the scheduler is locked the calling thread is not preempted by other threads.
void k_sched_lock(void);
void k_sched_unlock(void);
// The processor's interrupt-priority mask: 0 masks nothing; a non-zero level holds off every
// interrupt of that urgency or less. arch_irq_mask_raise sets `level` and returns the mask that
// was in force, for arch_irq_mask_restore.
uint32_t arch_irq_mask_raise(uint32_t level);
void arch_irq_mask_restore(uint32_t previous);

// ---- timers -----------------------------------------------------------------------------------

struct k_timer;
typedef void (*k_timer_expiry_t)(struct k_timer *timer);
typedef void (*k_timer_stop_t)(struct k_timer *timer);

struct k_timer {
    k_timer_expiry_t expiry_fn;
    k_timer_stop_t stop_fn;
    void *user_data;
    void *impl;
};

#define K_TIMER_DEFINE(name, expiry, stop) struct k_timer name = {expiry, stop, nullptr, nullptr}

void k_timer_init(struct k_timer *timer, k_timer_expiry_t expiry_fn, k_timer_stop_t stop_fn);
// First expiry after `duration`, then every `period` (K_NO_WAIT or K_FOREVER: only once).
// Restarting a running timer replaces its schedule.
void k_timer_start(struct k_timer *timer, k_timeout_t duration, k_timeout_t period);
// Stops the timer; the stop function runs when it was running. An expiry that has not begun
// yet does not happen; one already running finishes.
void k_timer_stop(struct k_timer *timer);
// Number of expiries since the last call (resets it).
uint32_t k_timer_status_get(struct k_timer *timer);
static inline void k_timer_user_data_set(struct k_timer *t, void *d) { t->user_data = d; }
static inline void *k_timer_user_data_get(const struct k_timer *t) { return t->user_data; }

// ---- events -----------------------------------------------------------------------------------

struct k_event {
    void *impl;
};
#define K_EVENT_DEFINE(name) struct k_event name = {nullptr}

void k_event_init(struct k_event *event);
// ORs `events` into the set and wakes the waiters it satisfies; returns the previous set.
uint32_t k_event_post(struct k_event *event, uint32_t events);
// Replaces the set with `events` (wakes waiters it satisfies); returns the previous set.
uint32_t k_event_set(struct k_event *event, uint32_t events);
// Clears `events`; returns the previous set.
uint32_t k_event_clear(struct k_event *event, uint32_t events);
// Waits until any bit of `events` is set or the timeout passes. `reset` clears the whole set
// before waiting. Returns the matching bits, 0 on timeout; the bits stay set.
uint32_t k_event_wait(struct k_event *event, uint32_t events, bool reset, k_timeout_t timeout);
// As k_event_wait, but the matching bits are cleared as they are returned, atomically with the
// wake-up, so no event posted after the wake-up is lost.
uint32_t k_event_wait_safe(struct k_event *event, uint32_t events, bool reset,
                           k_timeout_t timeout);

// ---- mutexes (recursive, owned by the locking thread) -----------------------------------------

struct k_mutex {
    void *impl;
};
#define K_MUTEX_DEFINE(name) struct k_mutex name = {nullptr}

int k_mutex_init(struct k_mutex *mutex);
// 0 when locked; -EBUSY (K_NO_WAIT) or -EAGAIN (timeout) otherwise.
int k_mutex_lock(struct k_mutex *mutex, k_timeout_t timeout);
// 0; -EPERM when the caller does not hold it, -EINVAL when it is not locked.
int k_mutex_unlock(struct k_mutex *mutex);

// ---- semaphores -------------------------------------------------------------------------------

struct k_sem {
    void *impl;
    uint32_t initial;
    uint32_t limit;
};
#define K_SEM_MAX_LIMIT UINT32_MAX
#define K_SEM_DEFINE(name, initial, limit) struct k_sem name = {nullptr, initial, limit}

// -EINVAL when limit is 0 or initial > limit.
int k_sem_init(struct k_sem *sem, uint32_t initial_count, uint32_t limit);
// 0 when taken; -EBUSY (K_NO_WAIT) or -EAGAIN (timeout) otherwise. -EAGAIN also when the
// semaphore is reset while waiting.
int k_sem_take(struct k_sem *sem, k_timeout_t timeout);
// Adds one up to the limit; allowed from interrupt context.
void k_sem_give(struct k_sem *sem);
void k_sem_reset(struct k_sem *sem);
uint32_t k_sem_count_get(struct k_sem *sem);

// ---- message queues (fixed-size messages in a caller-provided ring buffer) --------------------

struct k_msgq {
    void *impl;
    char *buffer;
    size_t msg_size;
    uint32_t max_msgs;
};
#define K_MSGQ_DEFINE(name, msg_size, max_msgs)                               \
    static char name##_lk_buffer[(msg_size) * (max_msgs)];                   \
    struct k_msgq name = {nullptr, name##_lk_buffer, (msg_size), (max_msgs)}

void k_msgq_init(struct k_msgq *msgq, char *buffer, size_t msg_size, uint32_t max_msgs);
// 0; -ENOMSG (K_NO_WAIT, full) or -EAGAIN (timeout; or purged while waiting).
int k_msgq_put(struct k_msgq *msgq, const void *data, k_timeout_t timeout);
// 0; -ENOMSG (K_NO_WAIT, empty) or -EAGAIN (timeout).
int k_msgq_get(struct k_msgq *msgq, void *data, k_timeout_t timeout);
// Copies the oldest message without removing it: 0, or -ENOMSG when empty.
int k_msgq_peek(struct k_msgq *msgq, void *data);
void k_msgq_purge(struct k_msgq *msgq);
uint32_t k_msgq_num_used_get(struct k_msgq *msgq);
uint32_t k_msgq_num_free_get(struct k_msgq *msgq);

// ---- the system work queue --------------------------------------------------------------------
// Handlers run one at a time on the work-queue thread (a thread, not interrupt context).

struct k_work;
typedef void (*k_work_handler_t)(struct k_work *work);

struct k_work {
    k_work_handler_t handler;
    void *impl;
};

struct k_work_delayable {
    struct k_work work;
};

#define K_WORK_DELAYABLE_DEFINE(name, fn) struct k_work_delayable name = {{fn, nullptr}}

void k_work_init(struct k_work *work, k_work_handler_t handler);
// Queues the item unless it is already queued: 1 queued now, 0 already queued.
int k_work_submit(struct k_work *work);
void k_work_init_delayable(struct k_work_delayable *dwork, k_work_handler_t handler);
// Queues the item after `delay` unless it is already scheduled or queued (then nothing changes):
// 1 scheduled now, 0 already scheduled.
int k_work_schedule(struct k_work_delayable *dwork, k_timeout_t delay);
// Schedules the item after `delay`, replacing any pending schedule: 1.
int k_work_reschedule(struct k_work_delayable *dwork, k_timeout_t delay);
// Cancels a pending schedule (a handler already running finishes): 0 when nothing is pending
// any more.
int k_work_cancel_delayable(struct k_work_delayable *dwork);
// Cancels and waits for a running handler to finish (not from the handler itself).
bool k_work_cancel_delayable_sync(struct k_work_delayable *dwork);
static inline struct k_work_delayable *k_work_delayable_from_work(struct k_work *work) {
    return (struct k_work_delayable *)work;
}
