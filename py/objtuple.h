// tuple (the record layout is in py/obj.h).
#pragma once

#include "py/obj.h"

// The hash of a tuple is this start value plus the hashes of its items (modulo 2^32, then
// taken as a small integer). The value is arbitrary but fixed, so that hashes are the same on
// every build and board.
constexpr vn_int_t VN_TUPLE_HASH_START = 0x2545f491;

// Whether o is laid out and iterates as a tuple: a tuple, or another type that reuses the
// tuple's get-iterator (named tuples, struct_time).
bool vn_obj_is_tuple_compatible(vn_obj_t o);

// The shared slot functions, for types that reuse the tuple layout.
void vn_obj_tuple_print(const vn_print_t *print, vn_obj_t o_in, vn_print_kind_t kind);
vn_obj_t vn_obj_tuple_unary_op(vn_unary_op_t op, vn_obj_t self_in);
vn_obj_t vn_obj_tuple_binary_op(vn_binary_op_t op, vn_obj_t lhs, vn_obj_t rhs);
vn_obj_t vn_obj_tuple_subscr(vn_obj_t self_in, vn_obj_t index, vn_obj_t value);
