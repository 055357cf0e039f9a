// PLACEHOLDER for the display system: this build has no display. The display engineer replaces
// the bodies.
#include "shared-bindings/displayio/__init__.h"
#include "shared-module/displayio/background.h"

void common_hal_displayio_auto_primary_display(void) {}
void reset_displays(void) {}
uint32_t maybe_refresh_epaperdisplay(void) {
    return 0;
}
void displayio_gc_collect(void) {}

void displayio_background(void) {}
