// Helpers shared by the sequence types (see py/sequence.h).
#include "py/sequence.h"

#include <cstring>

#include "py/runtime.h"

// The product is formed in 64 bits and then compared with the limit, because a wrapped size would
// lead to a buffer too small for the copies.
size_t vn_seq_multiply_len(size_t item_count, size_t times) {
    uint64_t product = static_cast<uint64_t>(item_count) * static_cast<uint64_t>(times);
    // Dividing back catches a wrap of the 64-bit product itself, possible where size_t has 64
    // bits. A `times` of 0 skips the division and gives length 0.
    if ((times != 0 && product / times != item_count) || product > VN_UINT_MAX) {
        vn_raise_msg(&vn_type_OverflowError, VN_ERROR_TEXT("small int overflow"));
    }
    return static_cast<size_t>(product);
}

void vn_seq_clamp_bound(vn_bound_slice_t *bound, size_t len) {
    // The length becomes signed so that n - 1 below is -1 for an empty sequence instead of a huge
    // unsigned value.
    vn_longint_impl_t n = static_cast<vn_longint_impl_t>(len);
    if (bound->step > 0) {
        // Indices run start, start + step, ... while below stop.
        if (bound->start < 0) {
            bound->start = 0;
        }
        if (bound->stop > n) {
            bound->stop = static_cast<vn_int_t>(n);
        }
        // An inverted range becomes an empty one, so stop - start is never negative. With len 5,
        // start 7 and stop 9, stop drops to 5 and is then raised to 7.
        if (bound->stop < bound->start) {
            bound->stop = bound->start;
        }
    } else {
        // Indices run start, start + step, ... while at or above stop.
        if (bound->start > n - 1) {
            // For an empty sequence start becomes -1, below the lowest stop of 0, so a downward
            // walk takes nothing.
            bound->start = static_cast<vn_int_t>(n - 1);
        }
        if (bound->stop < 0) {
            bound->stop = 0;
        }
    }
}

void vn_seq_multiply(const void *items, size_t item_sz, size_t len, size_t times, void *dest) {
    size_t chunk = item_sz * len;
    // With nothing to copy, items and dest are not touched, so either may be null, and a large
    // `times` costs no looping.
    if (chunk == 0) {
        return;
    }
    uint8_t *out = static_cast<uint8_t *>(dest);
    for (size_t i = 0; i < times; i++) {
        memcpy(out, items, chunk);
        out += chunk;
    }
}

vn_obj_t vn_seq_extract_slice(const vn_obj_t *seq, const vn_bound_slice_t *indexes) {
    vn_int_t start = indexes->start;
    vn_int_t stop = indexes->stop;
    vn_int_t step = indexes->step;
    vn_obj_t list = vn_obj_new_list(0, nullptr);
    // The stop is inclusive going down and exclusive going up: 4, 0, -2 takes items 4, 2 and 0,
    // while 0, 4, 2 takes 0 and 2. The step must not be 0, or the upward loop would not advance.
    if (step < 0) {
        for (vn_int_t i = start; i >= stop; i += step) {
            vn_obj_list_append(list, seq[i]);
        }
    } else {
        for (vn_int_t i = start; i < stop; i += step) {
            vn_obj_list_append(list, seq[i]);
        }
    }
    return list;
}

bool vn_seq_cmp_bytes(vn_binary_op_t op, const uint8_t *data1, size_t len1, const uint8_t *data2,
                      size_t len2) {
    if (op == VN_BINARY_OP_EQUAL) {
        return len1 == len2 && (len1 == 0 || memcmp(data1, data2, len1) == 0);
    }
    // a < b is the same as b > a, so swapping the operands leaves only MORE and MORE_EQUAL to
    // decide below.
    if (op == VN_BINARY_OP_LESS || op == VN_BINARY_OP_LESS_EQUAL) {
        const uint8_t *d = data1;
        data1 = data2;
        data2 = d;
        size_t l = len1;
        len1 = len2;
        len2 = l;
        op = op == VN_BINARY_OP_LESS ? VN_BINARY_OP_MORE : VN_BINARY_OP_MORE_EQUAL;
    }
    size_t common = len1 < len2 ? len1 : len2;
    int res = common == 0 ? 0 : memcmp(data1, data2, common);
    if (res != 0) {
        return res > 0;
    }
    // One sequence is a prefix of the other. For "ab" < "abc" the swap made "abc" the first
    // operand, and 3 > 2 gives true.
    if (len1 != len2) {
        return len1 > len2;
    }
    return op == VN_BINARY_OP_MORE_EQUAL;
}

bool vn_seq_cmp_refs(vn_binary_op_t op, vn_seq_ref_t a, vn_seq_ref_t b) {
    if (op == VN_BINARY_OP_EQUAL && *a.len != *b.len) {
        return false;
    }
    if (op == VN_BINARY_OP_LESS || op == VN_BINARY_OP_LESS_EQUAL) {
        vn_seq_ref_t t = a;
        a = b;
        b = t;
        op = op == VN_BINARY_OP_LESS ? VN_BINARY_OP_MORE : VN_BINARY_OP_MORE_EQUAL;
    }
    for (size_t i = 0; i < *a.len && i < *b.len; i++) {
        // Both items are fetched before the comparison runs, so the ordering below is applied to
        // the very pair found unequal, even if __eq__ replaced them in the sequence.
        vn_obj_t x = (*a.items)[i];
        vn_obj_t y = (*b.items)[i];
        if (!vn_obj_equal(x, y)) {
            if (op == VN_BINARY_OP_EQUAL) {
                return false;
            }
            return vn_obj_is_true(vn_binary_op(op, x, y));
        }
    }
    // The lengths are read again: an __eq__ may have resized a sequence, so even EQUAL can arrive
    // here with different lengths.
    if (*a.len != *b.len) {
        return op != VN_BINARY_OP_EQUAL && *a.len > *b.len;
    }
    // Everything matched, which satisfies EQUAL and MORE_EQUAL but not the strict MORE.
    return op != VN_BINARY_OP_MORE;
}

bool vn_seq_cmp_objs(vn_binary_op_t op, const vn_obj_t *items1, size_t len1, const vn_obj_t *items2,
                     size_t len2) {
    // The cast only fits the pointer to the reference type; the comparison does not write through
    // it. The locals and the length parameters outlive the call, so their addresses stay valid.
    vn_obj_t *p1 = const_cast<vn_obj_t *>(items1);
    vn_obj_t *p2 = const_cast<vn_obj_t *>(items2);
    return vn_seq_cmp_refs(op, {&p1, &len1}, {&p2, &len2});
}

vn_obj_t vn_seq_count_ref(vn_seq_ref_t seq, vn_obj_t value) {
    vn_int_t count = 0;
    for (size_t i = 0; i < *seq.len; i++) {
        if (vn_obj_equal((*seq.items)[i], value)) {
            count++;
        }
    }
    return VN_OBJ_NEW_SMALL_INT(count);
}

vn_obj_t vn_seq_count_obj(const vn_obj_t *items, size_t len, vn_obj_t value) {
    vn_obj_t *p = const_cast<vn_obj_t *>(items);
    return vn_seq_count_ref({&p, &len}, value);
}

vn_obj_t vn_seq_index_ref(vn_seq_ref_t seq, const vn_obj_type_t *type, size_t n_args,
                          const vn_obj_t *args) {
    size_t start = 0;
    size_t stop = *seq.len;
    if (n_args >= 3) {
        start = vn_get_index(type, *seq.len, args[2], true);
        if (n_args >= 4) {
            stop = vn_get_index(type, *seq.len, args[3], true);
        }
    }
    // stop is fixed before the search, so items appended meanwhile are not visited, while the
    // second test ends the loop early if the sequence shrinks.
    for (size_t i = start; i < stop && i < *seq.len; i++) {
        if (vn_obj_equal((*seq.items)[i], args[1])) {
            return VN_OBJ_NEW_SMALL_INT(static_cast<vn_int_t>(i));
        }
    }
    vn_raise_ValueError(VN_ERROR_TEXT("object not in sequence"));
}

vn_obj_t vn_seq_index_obj(const vn_obj_t *items, size_t len, size_t n_args, const vn_obj_t *args) {
    vn_obj_t *p = const_cast<vn_obj_t *>(items);
    return vn_seq_index_ref({&p, &len}, vn_obj_get_type(args[0]), n_args, args);
}

// When the result is false, *count is left unset and the caller must not use it.
bool vn_seq_get_repeat_count(vn_obj_t n, size_t *count) {
    if (!vn_obj_is_integer(n)) {
        return false;
    }
    vn_int_t value = vn_obj_get_int(n);
    *count = value < 0 ? 0 : static_cast<size_t>(value);
    return true;
}
