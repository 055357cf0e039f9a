// Pin ownership hooks of the microcontroller module.
#pragma once

// Returns every pin not marked never-reset to its start-up state (start-up and after each run).
void reset_all_pins(void);
