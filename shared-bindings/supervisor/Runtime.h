// supervisor.runtime: the one Runtime object, whose properties describe and steer the present run.
#pragma once

#include "py/obj.h"

typedef struct {
    vn_obj_base_t base;
} supervisor_runtime_obj_t;

extern const vn_obj_type_t supervisor_runtime_type;
extern const supervisor_runtime_obj_t common_hal_supervisor_runtime_obj;
