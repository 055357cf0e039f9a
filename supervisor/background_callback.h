// Background callbacks: work handed to the main thread.
//
// Any context (interrupts, other threads, the main thread itself) queues a record; the main
// thread runs the queue from its wait loops, its delays and the interpreter's pending-work
// checks. Records are owned by their users, usually static; the queue only links them through
// `next`/`prev`, so queuing never allocates and takes constant time.
//
// Invariants: a record is queued exactly when its `prev` is set or it is the queue head; a
// record is never queued twice. A record may be re-queued from its own callback; it then runs in
// the next run of the queue, not the current one.
#pragma once

#include <stddef.h>

typedef void (*background_callback_fun)(void *data);

typedef struct background_callback {
    background_callback_fun fun;
    void *data;
    struct background_callback *next;
    struct background_callback *prev;
} background_callback_t;

// Sets `fun` and `data` and queues the record (a record already queued keeps its place and runs
// with the new pair).
void background_callback_add(background_callback_t *cb, background_callback_fun fun, void *data);
// Queues the record with its present `fun` and `data`.
void background_callback_add_core(background_callback_t *cb);
// Runs everything queued so far (main thread only). Does nothing when called from inside a
// callback.
void background_callback_run_all(void);
// True when something is queued.
bool background_callback_pending(void);
// After an interpreter instance: drops the records whose storage or data lie on the
// garbage-collected heap, keeping the others in order.
void background_callback_reset(void);
// Marks the data of every queued record, so queued work keeps its data alive.
void background_callback_gc_collect(void);
