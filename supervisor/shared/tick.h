// The supervisor tick: a 1 ms periodic call, running only while some user needs it, and the
// millisecond clocks.
//
// supervisor_tick runs in interrupt context: it only counts down and queues the background tick,
// which then runs on the main thread.
#pragma once

#include <stdint.h>

// Called every millisecond from the tick timer while the tick is enabled (interrupt context).
void supervisor_tick(void);
// Counted requests for the tick: the timer runs while more enables than disables are in force.
// Extra disables are ignored.
void supervisor_enable_tick(void);
void supervisor_disable_tick(void);
// The number of users holding the tick now.
uint32_t supervisor_tick_enable_count(void);
// Milliseconds since start-up; ms32 is the low 32 bits of ms64.
uint64_t supervisor_ticks_ms64(void);
uint32_t supervisor_ticks_ms32(void);
// The main-thread half of the tick (a background callback function).
void supervisor_background_tick(void *unused);
// port_get_raw_ticks at the end of the last background tick (0 before the first).
uint64_t supervisor_last_finished_tick(void);
