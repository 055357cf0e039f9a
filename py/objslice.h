// slice (the record layouts are in py/obj.h).
#pragma once

#include "py/obj.h"

// A slice in caller storage: for a type with VN_TYPE_FLAG_STACK_SLICE the interpreter builds
// x[a:b] on the native stack instead of the heap. Such a slice is valid only during the
// subscript call, so the subscr slot must not keep it.
inline void vn_obj_slice_init(vn_obj_slice_t *slice, vn_obj_t start, vn_obj_t stop, vn_obj_t step) {
    slice->base.type = &vn_type_slice;
    slice->start = start;
    slice->stop = stop;
    slice->step = step;
}
