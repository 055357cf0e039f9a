// The background-callback queue (see background_callback.h).
//
// The queue is a doubly linked list through the records themselves, guarded by the critical
// section, so it may be appended to from interrupts and other threads. A run detaches the whole
// list first and walks the detached copy with the section released around each call: records
// queued during the run (a callback re-queuing itself included) form the next queue, and a
// callback may queue freely. `background_prevention_count` makes a run from inside a callback
// (a delay called by a callback, say) do nothing instead of recursing.
//
// `callback_head` is also peeked at without the section, to skip the section when nothing is
// queued; that read is an atomic one (relaxed: a record queued just after the peek is still
// run, since queuing wakes the main thread and the next run looks again under the section).
// Every write and every read that acts on the list is made inside the section.
#include "supervisor/background_callback.h"

#include <stddef.h>

#include <atomic>

#include "shared-bindings/microcontroller/__init__.h"
#include "supervisor/port.h"

// The record's layout is shared with code that builds records statically.
static_assert(offsetof(background_callback_t, fun) == 0, "fun comes first");
static_assert(offsetof(background_callback_t, data) == sizeof(void *), "then data");
static_assert(offsetof(background_callback_t, next) == 2 * sizeof(void *), "then next");
static_assert(offsetof(background_callback_t, prev) == 3 * sizeof(void *), "then prev");

// Provided by the garbage-collected heap.
bool gc_ptr_on_heap(const void *ptr);
void gc_collect_ptr(void *ptr);

namespace {

std::atomic<background_callback_t *> callback_head{nullptr};
background_callback_t *callback_tail = nullptr;

background_callback_t *head() { return callback_head.load(std::memory_order_relaxed); }
void set_head(background_callback_t *cb) { callback_head.store(cb, std::memory_order_relaxed); }
uint32_t background_prevention_count = 0;

}  // namespace

void background_callback_add_core(background_callback_t *cb) {
    common_hal_mcu_disable_interrupts();
    if (cb->prev != nullptr || head() == cb) {
        common_hal_mcu_enable_interrupts();
        return;
    }
    cb->next = nullptr;
    cb->prev = callback_tail;
    if (callback_tail != nullptr) {
        callback_tail->next = cb;
    }
    if (head() == nullptr) {
        set_head(cb);
    }
    callback_tail = cb;
    common_hal_mcu_enable_interrupts();
    port_wake_main_task();
}

void background_callback_add(background_callback_t *cb, background_callback_fun fun, void *data) {
    // Set under the section: a run reads both as one pair.
    common_hal_mcu_disable_interrupts();
    cb->fun = fun;
    cb->data = data;
    common_hal_mcu_enable_interrupts();
    background_callback_add_core(cb);
}

bool background_callback_pending(void) { return head() != nullptr; }

void background_callback_run_all(void) {
    port_background_task();
    if (head() == nullptr) {
        return;
    }
    common_hal_mcu_disable_interrupts();
    if (background_prevention_count != 0) {
        common_hal_mcu_enable_interrupts();
        return;
    }
    background_prevention_count++;
    background_callback_t *cb = head();
    set_head(nullptr);
    callback_tail = nullptr;
    while (cb != nullptr) {
        background_callback_t *next = cb->next;
        cb->next = nullptr;
        cb->prev = nullptr;
        background_callback_fun fun = cb->fun;
        void *data = cb->data;
        common_hal_mcu_enable_interrupts();
        if (fun != nullptr) {
            fun(data);
        }
        common_hal_mcu_disable_interrupts();
        cb = next;
    }
    background_prevention_count--;
    common_hal_mcu_enable_interrupts();
}

void background_callback_reset(void) {
    common_hal_mcu_disable_interrupts();
    background_callback_t *new_head = nullptr;
    background_callback_t *new_tail = nullptr;
    background_callback_t *cb = head();
    while (cb != nullptr) {
        background_callback_t *next = cb->next;
        if (!gc_ptr_on_heap(cb) && !gc_ptr_on_heap(cb->data)) {
            cb->prev = new_tail;
            cb->next = nullptr;
            if (new_tail != nullptr) {
                new_tail->next = cb;
            } else {
                new_head = cb;
            }
            new_tail = cb;
        } else {
            // A record of the program that ended: unlink it so that nothing refers to it. Its
            // storage is about to be freed with the heap, so only clear the links of records
            // that do not themselves live there.
            if (!gc_ptr_on_heap(cb)) {
                cb->next = nullptr;
                cb->prev = nullptr;
            }
        }
        cb = next;
    }
    set_head(new_head);
    callback_tail = new_tail;
    background_prevention_count = 0;
    common_hal_mcu_enable_interrupts();
}

void background_callback_gc_collect(void) {
    // Called by the collector on the main thread. The data pointers are the roots; so is a
    // record that is itself a heap block, which must not be freed while it sits in the queue.
    // Pointers outside the heap are ignored by the collector.
    common_hal_mcu_disable_interrupts();
    for (background_callback_t *cb = head(); cb != nullptr; cb = cb->next) {
        gc_collect_ptr(cb);
        gc_collect_ptr(cb->data);
    }
    common_hal_mcu_enable_interrupts();
}
