// Stand-ins for what the port layer calls in other subsystems (the garbage-collected heap, the
// interpreter's pending-exception check, the drive and display background work, safe mode).
// Weak, so that a real implementation linked into the same program wins. Include this header in
// exactly one .cpp file of a test program.
//
// The fake garbage-collected heap is the byte range [lk_test_gc_heap, lk_test_gc_heap + size):
// tests place "heap" records there to see how the port treats them.
#pragma once

#include <stdint.h>
#include <stdio.h>
#include <unistd.h>

#include <atomic>

#include "rtos/kernel.h"
#include "supervisor/shared/safe_mode.h"

alignas(16) inline char lk_test_gc_heap[4096];
inline bool lk_test_gc_exists = true;
inline std::atomic<bool> lk_test_interrupted{false};
inline std::atomic<int> lk_test_filesystem_ticks{0};
inline std::atomic<bool> lk_test_filesystem_tick_in_isr{false};
inline void *lk_test_marked[16];
inline int lk_test_marked_count = 0;
inline void *lk_test_gc_freed = nullptr;

__attribute__((weak)) bool gc_ptr_on_heap(const void *ptr) {
    const char *p = (const char *)ptr;
    return lk_test_gc_exists && p >= lk_test_gc_heap && p < lk_test_gc_heap + sizeof lk_test_gc_heap;
}
__attribute__((weak)) bool gc_alloc_possible(void) { return lk_test_gc_exists; }
__attribute__((weak)) void gc_free(void *ptr) { lk_test_gc_freed = ptr; }
__attribute__((weak)) void gc_collect_ptr(void *ptr) {
    if (lk_test_marked_count < 16) {
        lk_test_marked[lk_test_marked_count++] = ptr;
    }
}
__attribute__((weak)) bool vn_hal_is_interrupted(void) { return lk_test_interrupted.load(); }
__attribute__((weak)) void filesystem_tick(void) {
    lk_test_filesystem_tick_in_isr = k_is_in_isr();
    lk_test_filesystem_ticks++;
}
__attribute__((weak)) void filesystem_background(void) {}
__attribute__((weak)) void displayio_background(void) {}
// Reports the reason and ends the process with status 3 (death tests look for both).
__attribute__((weak)) void reset_into_safe_mode(safe_mode_t reason) {
    fprintf(stderr, "reset into safe mode %d\n", (int)reason);
    fflush(stderr);
    _exit(3);
}
