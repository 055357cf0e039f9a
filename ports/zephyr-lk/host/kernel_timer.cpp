// Host kernel: timers and the system work queue.
//
// Timers. One service thread keeps every running timer's next expiry and sleeps until the
// earliest (lk_host::wait_until, so the manual clock drives it too). An expiry function runs in
// interrupt context: with the cpu_lock held (no other context is "on the processor") and
// k_is_in_isr() true. The service thread lets go of its own mutex before it takes the cpu_lock,
// and checks under the cpu_lock that the timer was not stopped or restarted meanwhile, so
// k_timer_stop called with interrupts masked never waits for an expiry and an expiry never runs
// after the stop that preceded it.
//
// A periodic timer that falls behind (a stopped process, a busy host) fires once and resumes on
// its period grid; missed periods are counted in its status but not replayed.
//
// Work queue. One thread runs handlers in order of their due time; an item is in at most one of
// the states idle, scheduled (waiting for its delay), queued (due), running.
#include <map>
#include <mutex>
#include <thread>
#include <vector>

#include "host/host.h"
#include "host/kernel_internal.h"

namespace {

using lk_host::wait_until;

struct TimerImpl {
    bool active = false;
    int64_t next = 0;    // kernel tick of the next expiry
    int64_t period = 0;  // 0: one-shot
    uint32_t status = 0;
    uint64_t generation = 0;  // bumped by every start and stop
};

struct TimerService {
    std::mutex mutex;
    std::condition_variable cv;
    std::vector<struct k_timer *> timers;  // every timer ever started
    uint64_t changes = 0;
    bool started = false;
};

TimerService &timers() {
    static TimerService &s = *new TimerService;
    return s;
}

TimerImpl &timer_impl(struct k_timer *t) { return lk_host::lazy_impl<TimerImpl>(t->impl); }

struct Due {
    struct k_timer *timer;
    uint64_t generation;
};

void timer_thread() {
    TimerService &s = timers();
    std::unique_lock<std::mutex> lock(s.mutex);
    std::vector<Due> due;
    for (;;) {
        k_timepoint_t earliest = LK_TIMEPOINT_FOREVER;
        for (struct k_timer *t : s.timers) {
            TimerImpl &impl = timer_impl(t);
            if (impl.active && (uint64_t)impl.next < earliest.tick) {
                earliest.tick = (uint64_t)impl.next;
            }
        }
        uint64_t seen = s.changes;
        wait_until(lock, s.cv, earliest, [&] { return s.changes != seen; });
        int64_t now = lk_host::now_ticks();
        due.clear();
        for (struct k_timer *t : s.timers) {
            TimerImpl &impl = timer_impl(t);
            if (!impl.active || impl.next > now) {
                continue;
            }
            due.push_back({t, impl.generation});
            if (impl.period > 0) {
                int64_t behind = (now - impl.next) / impl.period;
                impl.status += 1 + (uint32_t)behind;
                impl.next += (behind + 1) * impl.period;
            } else {
                impl.status++;
                impl.active = false;
            }
        }
        lock.unlock();
        for (const Due &d : due) {
            if (d.timer->expiry_fn == nullptr) {
                continue;
            }
            lk_host_run_as_isr(
                [](void *p) {
                    const Due *due = static_cast<const Due *>(p);
                    bool current;
                    {
                        std::lock_guard<std::mutex> g(timers().mutex);
                        current = timer_impl(due->timer).generation == due->generation;
                    }
                    if (current) {
                        due->timer->expiry_fn(due->timer);
                    }
                },
                const_cast<Due *>(&d));
        }
        lock.lock();
    }
}

int64_t ticks_of(k_timeout_t t) {
    if (k_timeout_is_forever(t)) {
        return -1;
    }
    if (k_timeout_is_absolute(t)) {
        int64_t left = (-2 - t.ticks) - lk_host::now_ticks();
        return left < 0 ? 0 : left;
    }
    return t.ticks;
}

}  // namespace

void k_timer_init(struct k_timer *timer, k_timer_expiry_t expiry_fn, k_timer_stop_t stop_fn) {
    k_timer_stop(timer);
    timer->expiry_fn = expiry_fn;
    timer->stop_fn = stop_fn;
    timer->user_data = nullptr;
    TimerService &s = timers();
    std::lock_guard<std::mutex> g(s.mutex);
    timer_impl(timer).status = 0;
}

void k_timer_start(struct k_timer *timer, k_timeout_t duration, k_timeout_t period) {
    TimerService &s = timers();
    std::lock_guard<std::mutex> g(s.mutex);
    TimerImpl &impl = timer_impl(timer);
    bool known = false;
    for (struct k_timer *t : s.timers) {
        known = known || t == timer;
    }
    if (!known) {
        s.timers.push_back(timer);
    }
    int64_t first = ticks_of(duration);
    impl.generation++;
    impl.status = 0;
    if (first < 0) {
        // A start with a delay of for ever is a stop.
        impl.active = false;
    } else {
        int64_t p = ticks_of(period);
        impl.active = true;
        impl.next = lk_host::now_ticks() + first;
        impl.period = p > 0 ? p : 0;
    }
    s.changes++;
    if (!s.started) {
        s.started = true;
        std::thread(timer_thread).detach();
    }
    s.cv.notify_all();
}

void k_timer_stop(struct k_timer *timer) {
    bool was_active;
    {
        TimerService &s = timers();
        std::lock_guard<std::mutex> g(s.mutex);
        TimerImpl &impl = timer_impl(timer);
        was_active = impl.active;
        impl.active = false;
        impl.generation++;
        s.changes++;
        s.cv.notify_all();
    }
    if (was_active && timer->stop_fn != nullptr) {
        timer->stop_fn(timer);
    }
}

uint32_t k_timer_status_get(struct k_timer *timer) {
    TimerService &s = timers();
    std::lock_guard<std::mutex> g(s.mutex);
    TimerImpl &impl = timer_impl(timer);
    uint32_t status = impl.status;
    impl.status = 0;
    return status;
}

int lk_host_timers_running(void) {
    TimerService &s = timers();
    std::lock_guard<std::mutex> g(s.mutex);
    int n = 0;
    for (struct k_timer *t : s.timers) {
        n += timer_impl(t).active ? 1 : 0;
    }
    return n;
}

// ---- the system work queue --------------------------------------------------------------------

namespace {

enum class WorkState { idle, scheduled, queued, running };

struct WorkItem {
    WorkState state = WorkState::idle;
    int64_t due = 0;
    uint64_t order = 0;  // submission order among items due at the same tick
};

struct WorkQueue {
    std::mutex mutex;
    std::condition_variable cv;
    std::map<struct k_work *, WorkItem> items;
    uint64_t changes = 0;
    uint64_t next_order = 0;
    bool started = false;
    std::thread::id thread;
};

WorkQueue &workq() {
    static WorkQueue &q = *new WorkQueue;
    return q;
}

void work_thread() {
    WorkQueue &q = workq();
    std::unique_lock<std::mutex> lock(q.mutex);
    for (;;) {
        // The next item to run: the earliest due, then the earliest submitted.
        struct k_work *next = nullptr;
        WorkItem *best = nullptr;
        for (auto &[work, item] : q.items) {
            if (item.state != WorkState::scheduled && item.state != WorkState::queued) {
                continue;
            }
            if (best == nullptr || item.due < best->due ||
                (item.due == best->due && item.order < best->order)) {
                best = &item;
                next = work;
            }
        }
        int64_t now = lk_host::now_ticks();
        if (best == nullptr || best->due > now) {
            k_timepoint_t until = best == nullptr ? LK_TIMEPOINT_FOREVER
                                                  : k_timepoint_t{(uint64_t)best->due};
            uint64_t seen = q.changes;
            wait_until(lock, q.cv, until, [&] { return q.changes != seen; });
            continue;
        }
        best->state = WorkState::running;
        k_work_handler_t handler = next->handler;
        lock.unlock();
        if (handler != nullptr) {
            handler(next);
        }
        lock.lock();
        WorkItem &item = q.items[next];
        if (item.state == WorkState::running) {
            item.state = WorkState::idle;
        }
        q.changes++;
        q.cv.notify_all();
    }
}

// Schedules `work` after `delay`; `replace` moves an existing schedule. Returns 1 when this call
// scheduled it, 0 when it was already pending and is left as it was.
int schedule(struct k_work *work, k_timeout_t delay, bool replace) {
    WorkQueue &q = workq();
    std::lock_guard<std::mutex> g(q.mutex);
    WorkItem &item = q.items[work];
    bool pending = item.state == WorkState::scheduled || item.state == WorkState::queued;
    if (pending && !replace) {
        return 0;
    }
    if (k_timeout_is_forever(delay)) {
        return 0;
    }
    int64_t now = lk_host::now_ticks();
    item.due = now + ticks_of(delay);
    item.order = q.next_order++;
    // A running item may be scheduled again; the new schedule starts when it returns.
    item.state = item.due <= now ? WorkState::queued : WorkState::scheduled;
    q.changes++;
    if (!q.started) {
        q.started = true;
        std::thread t(work_thread);
        q.thread = t.get_id();
        t.detach();
    }
    q.cv.notify_all();
    return 1;
}

}  // namespace

void k_work_init(struct k_work *work, k_work_handler_t handler) { work->handler = handler; }

int k_work_submit(struct k_work *work) { return schedule(work, K_NO_WAIT, false); }

void k_work_init_delayable(struct k_work_delayable *dwork, k_work_handler_t handler) {
    dwork->work.handler = handler;
}

int k_work_schedule(struct k_work_delayable *dwork, k_timeout_t delay) {
    return schedule(&dwork->work, delay, false);
}

int k_work_reschedule(struct k_work_delayable *dwork, k_timeout_t delay) {
    return schedule(&dwork->work, delay, true);
}

int k_work_cancel_delayable(struct k_work_delayable *dwork) {
    WorkQueue &q = workq();
    std::lock_guard<std::mutex> g(q.mutex);
    auto it = q.items.find(&dwork->work);
    if (it == q.items.end()) {
        return 0;
    }
    if (it->second.state == WorkState::scheduled || it->second.state == WorkState::queued) {
        it->second.state = WorkState::idle;
        q.changes++;
        q.cv.notify_all();
    }
    return it->second.state == WorkState::running ? 1 : 0;
}

bool k_work_cancel_delayable_sync(struct k_work_delayable *dwork) {
    WorkQueue &q = workq();
    std::unique_lock<std::mutex> lock(q.mutex);
    auto it = q.items.find(&dwork->work);
    if (it == q.items.end()) {
        return false;
    }
    WorkItem &item = it->second;
    bool was_pending = item.state != WorkState::idle;
    if (item.state == WorkState::scheduled || item.state == WorkState::queued) {
        item.state = WorkState::idle;
        q.changes++;
        q.cv.notify_all();
    }
    if (std::this_thread::get_id() != q.thread) {
        wait_until(lock, q.cv, LK_TIMEPOINT_FOREVER,
                   [&] { return item.state != WorkState::running; });
    }
    return was_pending;
}
