// Host kernel: event objects, mutexes, semaphores and message queues.
//
// Each object's state sits behind its `impl` slot (made on first use) and is guarded by the
// object's own mutex; waits use lk_host::wait_until with the deadline of their timeout, so a
// wait with an absolute timeout ends at that kernel tick however late it started.
#include <string.h>

#include <condition_variable>
#include <mutex>
#include <thread>

#include "host/kernel_internal.h"

namespace {

using lk_host::deadline_of;
using lk_host::lazy_impl;
using lk_host::wait_until;

// Blocking calls here share one shape: fix the deadline, lock the object's state, and if the call
// can't succeed at once, sleep in wait_until until another call changes that state and signals the
// condition variable. Sleeping releases the mutex, so the condition is tested again under the lock
// before anything is changed. A semaphore reset and a queue purge also bump a counter, which
// sleepers compare with the value they saw before waiting. For mutexes, semaphores and queues,
// K_NO_WAIT has its own error code, distinct from the -EAGAIN of a timeout.
struct EventImpl {
    std::mutex mutex;
    std::condition_variable cv;
    uint32_t events = 0;
};

// A depth of 0 means free; owner counts only while depth is above 0. The inner mutex is held just
// for the bookkeeping, not for as long as the kernel mutex is locked.
struct MutexImpl {
    std::mutex mutex;
    std::condition_variable cv;
    std::thread::id owner;
    uint32_t depth = 0;
};

struct SemImpl {
    std::mutex mutex;
    std::condition_variable cv;
    uint32_t count = 0;
    uint32_t limit = 1;
    uint64_t resets = 0;  // bumped by k_sem_reset: waiters then give up with -EAGAIN
    // False until k_sem_init or the first use through sem() has filled in count and limit.
    bool configured = false;
};

// The write position is not stored: it is read + used, wrapped at max_msgs. The message bytes live
// in the caller's buffer.
struct MsgqImpl {
    std::mutex mutex;
    std::condition_variable cv;  // any change: a message in, a message out, a purge
    uint32_t read = 0;           // index of the oldest message
    uint32_t used = 0;
    // Bumped by k_msgq_purge and k_msgq_init; senders waiting for room then give up with -EAGAIN.
    uint64_t purges = 0;
};

EventImpl &ev(struct k_event *e) { return lazy_impl<EventImpl>(e->impl); }

// Locks and releases impl.mutex before returning, so callers lock it again themselves and must not
// hold it here: std::mutex is not recursive.
SemImpl &sem(struct k_sem *s) {
    SemImpl &impl = lazy_impl<SemImpl>(s->impl);
    std::lock_guard<std::mutex> g(impl.mutex);
    if (!impl.configured) {
        // A statically defined semaphore carries its counts in the record.
        impl.count = s->initial;
        // With a limit of 0, k_sem_give could never raise the count, so 0 is taken as 1.
        impl.limit = s->limit == 0 ? 1 : s->limit;
        impl.configured = true;
    }
    return impl;
}

MsgqImpl &mq(struct k_msgq *q) { return lazy_impl<MsgqImpl>(q->impl); }

// Returns those of the requested bits that were set, or 0 on timeout; a single matching bit ends
// the wait.
uint32_t event_wait(struct k_event *event, uint32_t events, bool reset, k_timeout_t timeout,
                    bool consume) {
    EventImpl &e = ev(event);
    // Taken before the lock, so time spent getting the mutex counts against a relative timeout.
    k_timepoint_t deadline = deadline_of(timeout);
    std::unique_lock<std::mutex> lock(e.mutex);
    // Drops earlier bits for every waiter of the object. Together with K_NO_WAIT the result is
    // therefore 0.
    if (reset) {
        e.events = 0;
    }
    uint32_t matched = 0;
    if (k_timeout_eq(timeout, K_NO_WAIT)) {
        matched = e.events & events;
    } else if (wait_until(lock, e.cv, deadline, [&] { return (e.events & events) != 0; })) {
        matched = e.events & events;
    }
    // Still under the lock that covered the match, so two consuming waiters can't both get the
    // same bit. With events 0b0110 and a request for 0b0011, matched is 0b0010 and 0b0100 stays
    // set.
    if (consume) {
        e.events &= ~matched;
    }
    return matched;
}

}  // namespace

// ---- events -----------------------------------------------------------------------------------

void k_event_init(struct k_event *event) {
    EventImpl &e = ev(event);
    std::lock_guard<std::mutex> g(e.mutex);
    e.events = 0;
}

uint32_t k_event_post(struct k_event *event, uint32_t events) {
    EventImpl &e = ev(event);
    std::lock_guard<std::mutex> g(e.mutex);
    uint32_t previous = e.events;
    e.events |= events;
    // Waiters may want different bits and one post can satisfy several, so all of them re-check.
    e.cv.notify_all();
    return previous;
}

uint32_t k_event_set(struct k_event *event, uint32_t events) {
    EventImpl &e = ev(event);
    std::lock_guard<std::mutex> g(e.mutex);
    uint32_t previous = e.events;
    // Bits absent from the new value are cleared, whereas k_event_post only adds bits.
    e.events = events;
    e.cv.notify_all();
    return previous;
}

uint32_t k_event_clear(struct k_event *event, uint32_t events) {
    EventImpl &e = ev(event);
    std::lock_guard<std::mutex> g(e.mutex);
    uint32_t previous = e.events;
    // No notify, as clearing bits can't make a wait's condition true. A waiter already woken but
    // not yet running may find its bit gone and go back to sleep.
    e.events &= ~events;
    return previous;
}

uint32_t k_event_wait(struct k_event *event, uint32_t events, bool reset, k_timeout_t timeout) {
    return event_wait(event, events, reset, timeout, false);
}

uint32_t k_event_wait_safe(struct k_event *event, uint32_t events, bool reset,
                           k_timeout_t timeout) {
    return event_wait(event, events, reset, timeout, true);
}

// ---- mutexes ----------------------------------------------------------------------------------

int k_mutex_init(struct k_mutex *mutex) {
    // Creates the state early; locking would create it too. Existing state is left as it is.
    lazy_impl<MutexImpl>(mutex->impl);
    return 0;
}

int k_mutex_lock(struct k_mutex *mutex, k_timeout_t timeout) {
    MutexImpl &m = lazy_impl<MutexImpl>(mutex->impl);
    k_timepoint_t deadline = deadline_of(timeout);
    std::thread::id me = std::this_thread::get_id();
    std::unique_lock<std::mutex> lock(m.mutex);
    // The holder gets in again at once, even with K_NO_WAIT; without this branch it would wait for
    // itself. Each extra lock needs its own unlock.
    if (m.depth != 0 && m.owner == me) {
        m.depth++;
        return 0;
    }
    if (k_timeout_eq(timeout, K_NO_WAIT)) {
        if (m.depth != 0) {
            return -EBUSY;
        }
    } else if (!wait_until(lock, m.cv, deadline, [&] { return m.depth == 0; })) {
        return -EAGAIN;
    }
    m.owner = me;
    m.depth = 1;
    return 0;
}

int k_mutex_unlock(struct k_mutex *mutex) {
    MutexImpl &m = lazy_impl<MutexImpl>(mutex->impl);
    std::lock_guard<std::mutex> g(m.mutex);
    // Tested before the owner, because a free mutex has none: -EINVAL means not locked, -EPERM
    // locked by another thread.
    if (m.depth == 0) {
        return -EINVAL;
    }
    if (m.owner != std::this_thread::get_id()) {
        return -EPERM;
    }
    // After three nested locks only the third unlock frees the mutex. One waiter is woken, since
    // only one can take it.
    if (--m.depth == 0) {
        m.owner = std::thread::id();
        m.cv.notify_one();
    }
    return 0;
}

// ---- semaphores -------------------------------------------------------------------------------

int k_sem_init(struct k_sem *s, uint32_t initial_count, uint32_t limit) {
    if (limit == 0 || initial_count > limit) {
        return -EINVAL;
    }
    s->initial = initial_count;
    s->limit = limit;
    SemImpl &impl = lazy_impl<SemImpl>(s->impl);
    std::lock_guard<std::mutex> g(impl.mutex);
    impl.count = initial_count;
    impl.limit = limit;
    // Keeps sem() from loading the counts from the record again later.
    impl.configured = true;
    return 0;
}

int k_sem_take(struct k_sem *s, k_timeout_t timeout) {
    SemImpl &impl = sem(s);
    k_timepoint_t deadline = deadline_of(timeout);
    std::unique_lock<std::mutex> lock(impl.mutex);
    if (impl.count == 0 && k_timeout_eq(timeout, K_NO_WAIT)) {
        return -EBUSY;
    }
    // Only resets after this point cancel the take; earlier ones don't matter.
    uint64_t resets = impl.resets;
    wait_until(lock, impl.cv, deadline, [&] { return impl.count > 0 || impl.resets != resets; });
    // The state decides, not the wait's result, because a reset also ends the wait. If a give
    // follows the reset before this thread runs, the take still fails and leaves that unit for
    // others.
    if (impl.resets != resets || impl.count == 0) {
        return -EAGAIN;
    }
    impl.count--;
    return 0;
}

void k_sem_give(struct k_sem *s) {
    SemImpl &impl = sem(s);
    std::lock_guard<std::mutex> g(impl.mutex);
    // At the limit the unit is lost: with a limit of 1, two gives in a row allow one take.
    if (impl.count < impl.limit) {
        impl.count++;
    }
    impl.cv.notify_one();
}

void k_sem_reset(struct k_sem *s) {
    SemImpl &impl = sem(s);
    std::lock_guard<std::mutex> g(impl.mutex);
    impl.count = 0;
    impl.resets++;
    impl.cv.notify_all();
}

uint32_t k_sem_count_get(struct k_sem *s) {
    SemImpl &impl = sem(s);
    std::lock_guard<std::mutex> g(impl.mutex);
    return impl.count;
}

// ---- message queues ---------------------------------------------------------------------------

void k_msgq_init(struct k_msgq *q, char *buffer, size_t msg_size, uint32_t max_msgs) {
    MsgqImpl &impl = mq(q);
    std::lock_guard<std::mutex> g(impl.mutex);
    q->buffer = buffer;
    q->msg_size = msg_size;
    q->max_msgs = max_msgs;
    impl.read = 0;
    impl.used = 0;
    // Senders still waiting for room in the old layout give up instead of writing into the new
    // one.
    impl.purges++;
    impl.cv.notify_all();
}

int k_msgq_put(struct k_msgq *q, const void *data, k_timeout_t timeout) {
    MsgqImpl &impl = mq(q);
    k_timepoint_t deadline = deadline_of(timeout);
    std::unique_lock<std::mutex> lock(impl.mutex);
    if (impl.used >= q->max_msgs) {
        if (k_timeout_eq(timeout, K_NO_WAIT)) {
            return -ENOMSG;
        }
        uint64_t purges = impl.purges;
        wait_until(lock, impl.cv, deadline,
                   [&] { return impl.used < q->max_msgs || impl.purges != purges; });
        if (impl.purges != purges || impl.used >= q->max_msgs) {
            return -EAGAIN;
        }
    }
    // Wraps past the end: with max_msgs 4, read 3 and used 2, the slot is 5 % 4 = 1. A max_msgs of
    // 0 never gets here, as such a queue counts as full.
    uint32_t slot = (impl.read + impl.used) % q->max_msgs;
    memcpy(q->buffer + (size_t)slot * q->msg_size, data, q->msg_size);
    impl.used++;
    // Senders and receivers share one condition variable, so notify_one could wake the wrong kind.
    impl.cv.notify_all();
    return 0;
}

int k_msgq_get(struct k_msgq *q, void *data, k_timeout_t timeout) {
    MsgqImpl &impl = mq(q);
    k_timepoint_t deadline = deadline_of(timeout);
    std::unique_lock<std::mutex> lock(impl.mutex);
    if (impl.used == 0) {
        if (k_timeout_eq(timeout, K_NO_WAIT)) {
            return -ENOMSG;
        }
        // Purges are not checked here: a purge leaves the queue empty, so a receiver just keeps
        // waiting.
        if (!wait_until(lock, impl.cv, deadline, [&] { return impl.used > 0; })) {
            return -EAGAIN;
        }
    }
    memcpy(data, q->buffer + (size_t)impl.read * q->msg_size, q->msg_size);
    impl.read = (impl.read + 1) % q->max_msgs;
    impl.used--;
    impl.cv.notify_all();
    return 0;
}

int k_msgq_peek(struct k_msgq *q, void *data) {
    MsgqImpl &impl = mq(q);
    std::lock_guard<std::mutex> g(impl.mutex);
    if (impl.used == 0) {
        return -ENOMSG;
    }
    // Copies the oldest message but leaves read and used alone, so the next get returns it again.
    memcpy(data, q->buffer + (size_t)impl.read * q->msg_size, q->msg_size);
    return 0;
}

void k_msgq_purge(struct k_msgq *q) {
    MsgqImpl &impl = mq(q);
    std::lock_guard<std::mutex> g(impl.mutex);
    impl.read = 0;
    impl.used = 0;
    impl.purges++;
    impl.cv.notify_all();
}

uint32_t k_msgq_num_used_get(struct k_msgq *q) {
    MsgqImpl &impl = mq(q);
    std::lock_guard<std::mutex> g(impl.mutex);
    return impl.used;
}

uint32_t k_msgq_num_free_get(struct k_msgq *q) {
    MsgqImpl &impl = mq(q);
    std::lock_guard<std::mutex> g(impl.mutex);
    return q->max_msgs - impl.used;
}
