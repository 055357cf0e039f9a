// The services every port provides to the supervisor and the interpreter.
//
// Time base: a *tick* is 1/1024 s and a *subtick* 1/32768 s (32 per tick). port_get_raw_ticks
// counts ticks since start-up as 64 bits, so it never wraps.
//
// Contexts: the main thread runs the interpreter and every background callback. Only it may call
// port_idle_until_interrupt and port_interrupt_after_ticks. port_wake_main_task may be called
// from any context, interrupts included. The port heap may be used from any thread, but not from
// interrupt context.
#pragma once

#include <stddef.h>
#include <stdint.h>

#include "supervisor/shared/safe_mode.h"

// ---- start-up and reset -----------------------------------------------------------------------

// First call at power-up; returns a reason to start in safe mode, or SAFE_MODE_NONE.
safe_mode_t port_init(void);
// Returns the port's hardware to its start-up state between runs.
void reset_port(void);
// Warm-resets the processor (the saved word survives). Does not return.
[[noreturn]] void reset_cpu(void);

// ---- time -------------------------------------------------------------------------------------

// Ticks since start-up; when `subticks` is not null, the subticks (0..31) into the present tick.
uint64_t port_get_raw_ticks(uint8_t *subticks);
// Start / stop the periodic (1 ms) call of supervisor_tick.
void port_enable_tick(void);
void port_disable_tick(void);
// The next port_idle_until_interrupt returns no later than `ticks` from now. The earliest
// requested deadline wins; it is consumed by the idle.
void port_interrupt_after_ticks(uint32_t ticks);
// Sleeps until port_wake_main_task or the deadline of port_interrupt_after_ticks.
void port_idle_until_interrupt(void);
// Ends the main thread's idle sleep (or makes the next one return at once). Any context.
void port_wake_main_task(void);
// Blocks the calling thread; negative counts as 0.
void port_task_sleep_ms(int32_t ms);

// ---- memory -----------------------------------------------------------------------------------

#include "supervisor/port_heap.h"

// The main thread's stack: lowest address, and the top of its usable part.
char *port_stack_get_limit(void);
char *port_stack_get_top(void);

// One word that survives a warm reset but not a power cycle.
void port_set_saved_word(uint32_t value);
uint32_t port_get_saved_word(void);

// Extra lines for boot_out.txt.
void port_boot_info(void);

// ---- console channel --------------------------------------------------------------------------

void port_serial_early_init(void);
// Attaches the console channel; the other port_serial_* answer false, 0xFF, 0 and nothing
// before this or when the board has no console channel.
void port_serial_init(void);
bool port_serial_connected(void);
char port_serial_read(void);
uint32_t port_serial_bytes_available(void);
void port_serial_write_substring(const char *text, uint32_t length);

// ---- hooks ------------------------------------------------------------------------------------

void port_start_background_tick(void);
void port_finish_background_tick(void);
void port_background_tick(void);
// Called at the start of every background_callback_run_all.
void port_background_task(void);
// Marks the port's own heap roots during a collection.
void port_gc_collect(void);
// The board button that asks for safe mode during the start-up window.
bool port_boot_button_pressed(void);

// ---- objects that may live on either heap -----------------------------------------------------

// The interpreter's object word (one machine word; see py/obj.h).
typedef uintptr_t vn_obj_t;

// Frees an object made either on the garbage-collected heap (while it exists) or on the port
// heap. None and the null word are ignored.
void larkspin_free_obj(vn_obj_t obj);
