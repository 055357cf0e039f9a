// Status LEDs that some boards flash for console traffic. This board has none: every hook does
// nothing, and the status brightness reads 0.
#pragma once

#include <stdint.h>

void init_rxtx_leds(void);
void toggle_rx_led(void);
void toggle_tx_led(void);
uint8_t get_status_brightness(void);
