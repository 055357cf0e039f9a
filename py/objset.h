// set and frozenset (the record layout is in py/obj.h).
#pragma once

#include "py/obj.h"

// The hash of a frozenset is this start value plus the hashes of its elements (modulo 2^32,
// then taken as a small integer), so it does not depend on the order of the table's slots.
// The value is arbitrary but fixed, so that hashes are the same on every build and board.
constexpr vn_int_t VN_FROZENSET_HASH_START = 0x1b873593;

inline bool vn_obj_is_set_or_frozenset(vn_obj_t o) {
    return vn_obj_is_type(o, &vn_type_set) || vn_obj_is_type(o, &vn_type_frozenset);
}

// A new empty set or frozenset with room for n keys before its first growth.
vn_obj_t vn_obj_new_set_of_type(const vn_obj_type_t *type, size_t n);
