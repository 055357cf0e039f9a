// nvm.ByteArray: the board's small non-volatile byte array (microcontroller.nvm), kept in a
// flash area of its own across resets and power cycles.
#pragma once

#include <stdint.h>

#include "common-hal/nvm/ByteArray.h"

extern const vn_obj_type_t nvm_bytearray_type;
// The board's one array, microcontroller.nvm.
extern const nvm_bytearray_obj_t common_hal_mcu_nvm_obj;
extern const vn_obj_module_t nvm_module;

// Bytes in the array; 0 when its flash area cannot be used.
uint32_t common_hal_nvm_bytearray_get_length(const nvm_bytearray_obj_t *self);
// Reads `len` bytes at `start_index` (within the length); false when the flash cannot be read.
bool common_hal_nvm_bytearray_get_bytes(const nvm_bytearray_obj_t *self, uint32_t start_index,
                                        uint32_t len, uint8_t *values);
// Writes `len` bytes at `start_index` (within the length); false when any step failed.
bool common_hal_nvm_bytearray_set_bytes(const nvm_bytearray_obj_t *self, uint32_t start_index,
                                        const uint8_t *values, uint32_t len);
