// list (the record layout is in py/obj.h).
//
// Invariant: items[len..alloc) always hold the null word, so the collector, which scans the
// whole array, never keeps a removed object alive.
#pragma once

#include "py/obj.h"

// Sets up a list record in place with n null items (capacity max(n, 4)).
void vn_obj_list_init(vn_obj_list_t *o, size_t n);

// list.insert(index, obj): a negative index counts from the end; the position is clamped
// into 0..len.
vn_obj_t vn_obj_list_insert(vn_obj_t self_in, vn_obj_t index, vn_obj_t obj);

// list.pop(index) with index normalised as a sequence index; IndexError "pop from empty list".
vn_obj_t vn_obj_list_pop(vn_obj_t self_in, vn_obj_t index);

// list.extend(iterable).
vn_obj_t vn_obj_list_extend(vn_obj_t self_in, vn_obj_t iterable);
