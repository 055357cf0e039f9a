// The record of nvm.ByteArray on this port: the flash area behind it is opened on first use
// and kept in the port's own state, so the record holds nothing else.
#pragma once

#include "py/obj.h"

typedef struct {
    vn_obj_base_t base;
} nvm_bytearray_obj_t;
