// microcontroller.Pin: the static pin handles, and the pin ownership hooks the I/O classes use.
//
// A pin is free until a driver claims it; claiming, freeing and resetting happen on the main
// thread only. At the end of every program run all claimed pins are reset (returned to their
// power-up state and freed) except those marked never-reset, which belong to objects that
// outlive the run (displays and their buses). Pins no Python object ever claimed are never
// touched here: on this board some of them serve the Wi-Fi chip.
#pragma once

#include <stdbool.h>

#include "common-hal/microcontroller/Pin.h"
#include "py/obj.h"

extern const vn_obj_type_t mcu_pin_type;

// The pin's name: the first board name that refers to it, else its microcontroller.pin name.
qstr common_hal_mcu_pin_name(const mcu_pin_obj_t *pin);

// The object must be a Pin (TypeError naming `arg_name` otherwise).
const mcu_pin_obj_t *validate_obj_is_pin(vn_obj_t obj, qstr arg_name);
// A Pin that is free: ValueError "%q in use" with the pin's name otherwise.
const mcu_pin_obj_t *validate_obj_is_free_pin(vn_obj_t obj, qstr arg_name);
// The same, with None giving null.
const mcu_pin_obj_t *validate_obj_is_free_pin_or_none(vn_obj_t obj, qstr arg_name);
void assert_pin_free(const mcu_pin_obj_t *pin);

// ---- ownership (common-hal) ---------------------------------------------------------------------

bool common_hal_mcu_pin_is_free(const mcu_pin_obj_t *pin);
// Marks the pin as used by a driver until reset_pin (or the end of the run).
void common_hal_mcu_pin_claim(const mcu_pin_obj_t *pin);
void claim_pin(const mcu_pin_obj_t *pin);
// The pin keeps its configuration across the end of program runs until reset_pin.
void common_hal_never_reset_pin(const mcu_pin_obj_t *pin);
// Returns the pin's line to its power-up state (disconnected, no pull, no interrupts) and frees
// it; null is ignored.
void common_hal_reset_pin(const mcu_pin_obj_t *pin);
void reset_pin(const mcu_pin_obj_t *pin);
// Resets every claimed pin that is not marked never-reset (start-up and after each run).
void reset_all_pins(void);
