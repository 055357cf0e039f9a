// The display system's functions that the run loop calls.
#pragma once

#include <stdint.h>

// At start-up: a display the board set up in the first slot becomes the primary display.
void common_hal_displayio_auto_primary_display(void);
// After every run: release displays made by the program, keep the board's.
void reset_displays(void);
// While the run loop waits: when the primary display is an e-paper display showing the console,
// refreshes it when allowed. Returns the time to wait before asking again, 0 when there is
// nothing more to do.
uint32_t maybe_refresh_epaperdisplay(void);
// Marks the display objects kept in static storage during a collection.
void displayio_gc_collect(void);
