// Helpers shared by the sequence types (list, tuple, str, bytes, array): repetition, slice
// extraction, comparison, counting and searching.
#pragma once

#include <cstdint>

#include "py/misc.h"
#include "py/obj.h"

// item_count * times, or OverflowError "small int overflow" when the product leaves the 32-bit
// machine word of the target (the same limit on every host).
size_t vn_seq_multiply_len(size_t item_count, size_t times);

// Refuses (MemoryError) an array of n object words whose size in bytes would not fit a size_t,
// before the multiplication could wrap into a small allocation.
inline void vn_seq_check_items_alloc(size_t n) {
    if (n > (SIZE_MAX - 64) / sizeof(vn_obj_t)) {
        m_malloc_fail(SIZE_MAX);
    }
}

// Keeps a bound slice inside a sequence of length len. A bound is computed from the slice's
// fields, and converting a field can run Python code (__int__) that changes the sequence;
// clamping afterwards keeps every index the bound yields inside the current items.
void vn_seq_clamp_bound(vn_bound_slice_t *bound, size_t len);

// Writes `times` copies of the len items of item_sz bytes at `items` to dest.
void vn_seq_multiply(const void *items, size_t item_sz, size_t len, size_t times, void *dest);

// A new list of seq[start:stop:step] for a bound slice as vn_seq_get_fast_slice_indexes leaves
// it (for a negative step the stop is one above the last index taken).
vn_obj_t vn_seq_extract_slice(const vn_obj_t *seq, const vn_bound_slice_t *indexes);

// Sequence comparison for op LESS, MORE, EQUAL, LESS_EQUAL or MORE_EQUAL: items pairwise; the
// first unequal pair decides an ordering; a proper prefix is the smaller sequence.
bool vn_seq_cmp_bytes(vn_binary_op_t op, const uint8_t *data1, size_t len1, const uint8_t *data2,
                      size_t len2);
bool vn_seq_cmp_objs(vn_binary_op_t op, const vn_obj_t *items1, size_t len1, const vn_obj_t *items2,
                     size_t len2);

// seq.count(value) as a small integer.
vn_obj_t vn_seq_count_obj(const vn_obj_t *items, size_t len, vn_obj_t value);

// seq.index(value[, start[, end]]) with args = self, value, [start, [end]]; ValueError "object
// not in sequence" when absent.
vn_obj_t vn_seq_index_obj(const vn_obj_t *items, size_t len, size_t n_args, const vn_obj_t *args);

// ---- Sequences that may change while they are compared or searched --------------------------
//
// The items of a list can move (its array is reallocated) and its length can change while an
// item's __eq__ runs. These forms take the addresses of the array pointer and of the length
// and re-read both at every step, so they never read outside the current array. An immutable
// sequence passes the addresses of two local variables.
struct vn_seq_ref_t {
    vn_obj_t *const *items;
    const size_t *len;
};
bool vn_seq_cmp_refs(vn_binary_op_t op, vn_seq_ref_t a, vn_seq_ref_t b);
vn_obj_t vn_seq_count_ref(vn_seq_ref_t seq, vn_obj_t value);
vn_obj_t vn_seq_index_ref(vn_seq_ref_t seq, const vn_obj_type_t *type, size_t n_args,
                          const vn_obj_t *args);

// A small-integer multiplier for `seq * n`: true with the count (negative counts as 0) when n
// is an int or a bool, false when the operation is not for this operand.
bool vn_seq_get_repeat_count(vn_obj_t n, size_t *count);
