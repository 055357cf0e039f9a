// The display system's functions that the run loop calls.
#pragma once

#include <stdint.h>

#include "py/obj.h"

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
// The primary display (supervisor.runtime.display): the display in the slot when it is the
// primary one, else None. Setting takes None or the display in the slot; anything else raises
// TypeError.
vn_obj_t common_hal_displayio_get_primary_display(void);
void common_hal_displayio_set_primary_display(vn_obj_t display);
