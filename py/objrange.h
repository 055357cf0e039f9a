// range.
#pragma once

#include "py/obj.h"

struct vn_obj_range_t {
    vn_obj_base_t base;
    vn_int_t start;
    vn_int_t stop;
    vn_int_t step;  // never 0
};

// Its iterator, built in the caller's iterator buffer.
struct vn_obj_range_it_t {
    vn_obj_base_t base;
    vn_int_t cur;
    vn_int_t stop;
    vn_int_t step;
};
static_assert(sizeof(vn_obj_range_it_t) <= sizeof(vn_obj_iter_buf_t),
              "the range iterator lives in the caller's iterator buffer");

extern const vn_obj_type_t vn_type_range_it;

vn_obj_t vn_obj_new_range(vn_int_t start, vn_int_t stop, vn_int_t step);

// The number of values a range yields (at most 2^32 - 1, so wider than vn_int_t).
vn_longint_impl_t vn_obj_range_len(const vn_obj_range_t *self);
