// Pins on this port: no pin is ever claimed (the drivers configure them as they go), so there is
// nothing to reset.
#include "shared-bindings/microcontroller/Pin.h"

void reset_all_pins(void) {}
