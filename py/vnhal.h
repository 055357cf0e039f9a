// The hooks the interpreter core needs from the platform. The core includes no supervisor or
// port header; everything it needs from below comes through these functions.
//
// Every hook has a weak fallback in py/vnhal.cpp so that the core links and runs on its own
// (unit tests, bring-up). The platform replaces a hook by defining it normally; the defining
// file must be part of the link for another reason as well (it normally is: the hook sits next
// to the service it wraps), because a weak fallback already satisfies the reference.
#pragma once

#include <cstddef>
#include <cstdint>

#include "py/vnconfig.h"

// Console output: the single funnel of program output (raw bytes).
void vn_hal_stdout_tx_strn(const char *str, size_t len);
// The same with every LF not preceded by CR written as CR LF: all Python printing uses this.
void vn_hal_stdout_tx_strn_cooked(const char *str, size_t len);
void vn_hal_stdout_tx_str(const char *str);

// Time: milliseconds since start (wraps), and a delay that keeps background work running and
// ends early when an exception becomes pending.
vn_uint_t vn_hal_ticks_ms();
uint64_t vn_hal_ticks_ms64();
void vn_hal_delay_ms(vn_uint_t ms);

// True while an exception (Ctrl-C, reload) is pending for the interpreter.
bool vn_hal_is_interrupted();

// Run the queued background work (the background-callback queue).
void vn_hal_run_background_tasks();

// Wake the interpreter thread from an interruptible wait (a keyboard interrupt was scheduled).
// May be called from interrupt context.
void vn_hal_signal_interrupt();

// The outer (port) heap, from which the collected heap grows. Areas are not DMA-capable.
void *vn_hal_heap_area_alloc(size_t n_bytes);
void vn_hal_heap_area_free(void *ptr);
size_t vn_hal_heap_largest_free();   // largest block vn_hal_heap_area_alloc could give now

// Extra collection roots held by the platform (called by the core's fallback gc_collect; the run
// loop's gc_collect marks its roots itself).
void vn_hal_gc_collect_roots();

// An allocation was attempted with no heap at all (no interpreter instance): the platform
// restarts into safe mode. Does not return.
VN_NORETURN void vn_hal_gc_alloc_outside_vm();
