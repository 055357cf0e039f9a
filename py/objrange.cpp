// range and its iterator.
//
// start, stop and step are machine integers; every derived value (length, an item, the
// bounds of a sliced range, the iterator's next value) is computed in 64 bits, so no
// intermediate result can wrap around.
#include "py/objrange.h"

#include "py/runtime.h"

// Represents a range as three integers and works out everything else on demand, so no item is ever
// stored. Construction converts the arguments and rejects a zero step; after that the slots in
// this code only read the range. The length computed by vn_obj_range_len is the common basis for
// truth, len(), hashing, equality, indexing and slicing, while iteration and integer membership
// work straight from the bounds. Iterating copies the three numbers into a separate cursor object,
// so several loops over one range do not disturb each other.
static vn_obj_range_t *range_ptr(vn_obj_t o) {
    VN_ASSERT(vn_obj_is_type(o, &vn_type_range));
    return VN_OBJ_TO_PTR(o);
}

// The caller must have ruled out a zero step, since the assertion is the only check here and
// vn_obj_range_len divides by the step.
vn_obj_t vn_obj_new_range(vn_int_t start, vn_int_t stop, vn_int_t step) {
    VN_ASSERT(step != 0);
    vn_obj_range_t *o = vn_obj_malloc<vn_obj_range_t>(&vn_type_range);
    o->start = start;
    o->stop = stop;
    o->step = step;
    return VN_OBJ_FROM_PTR(o);
}

vn_longint_impl_t vn_obj_range_len(const vn_obj_range_t *self) {
    vn_longint_impl_t start = self->start;
    vn_longint_impl_t stop = self->stop;
    vn_longint_impl_t step = self->step;
    // Division truncates toward zero, so the distance is first extended by one less than the
    // step's size to count a partial last step. range(0, 10, 3) gives (10 + 2) / 3 = 4 values, and
    // range(10, 0, -3) gives (-10 - 2) / -3 = 4. Bounds that run against the step can give a
    // negative quotient, which becomes 0 below.
    vn_longint_impl_t len =
        step > 0 ? (stop - start + step - 1) / step : (stop - start + step + 1) / step;
    return len < 0 ? 0 : len;
}

// A derived bound or step as a machine integer.
static vn_int_t range_fit(vn_longint_impl_t v) {
    if (v < VN_INT_MIN || v > VN_INT_MAX) {
        vn_raise_msg(&vn_type_OverflowError, VN_ERROR_TEXT("small int overflow"));
    }
    return static_cast<vn_int_t>(v);
}

// ---- Iterator --------------------------------------------------------------------------------

static vn_obj_t range_it_iternext(vn_obj_t self_in) {
    vn_obj_range_it_t *it = VN_OBJ_TO_PTR(self_in);
    // The stop is exclusive in both directions. Once this holds, cur no longer changes, so further
    // calls keep reporting the end.
    if (it->step > 0 ? it->cur >= it->stop : it->cur <= it->stop) {
        return VN_OBJ_STOP_ITERATION;
    }
    vn_int_t value = it->cur;
    // Widened before adding, because the step after the last value may leave the vn_int_t range.
    // Storing stop in that case makes the next call end the iteration.
    vn_longint_impl_t next = static_cast<vn_longint_impl_t>(value) + it->step;
    // Past the machine word means past the stop as well.
    it->cur = next < VN_INT_MIN || next > VN_INT_MAX ? it->stop : static_cast<vn_int_t>(next);
    return vn_obj_new_int(value);
}

VN_DEFINE_CONST_OBJ_TYPE(vn_type_range_it, VN_QSTR_iterator, VN_TYPE_FLAG_ITER_IS_ITERNEXT,
                         iter, range_it_iternext);

static vn_obj_t range_getiter(vn_obj_t self_in, vn_obj_iter_buf_t *iter_buf) {
    vn_obj_range_t *self = range_ptr(self_in);
    // The caller's buffer avoids a heap allocation; without one, a buffer of the same size is
    // allocated. Neither path sets the object header, so the type is filled in by hand.
    vn_obj_range_it_t *it = reinterpret_cast<vn_obj_range_it_t *>(
        iter_buf != nullptr ? iter_buf : m_new_obj<vn_obj_iter_buf_t>());
    it->base.type = &vn_type_range_it;
    it->cur = self->start;
    it->stop = self->stop;
    it->step = self->step;
    return VN_OBJ_FROM_PTR(it);
}

// ---- Slots -----------------------------------------------------------------------------------

static vn_obj_t range_make_new(const vn_obj_type_t *type, size_t n_args, size_t n_kw,
                               const vn_obj_t *args) {
    vn_arg_check_num(n_args, n_kw, 1, 3, false);
    vn_int_t start = 0;
    vn_int_t stop;
    vn_int_t step = 1;
    if (n_args == 1) {
        stop = vn_obj_get_int(args[0]);
    } else {
        start = vn_obj_get_int(args[0]);
        stop = vn_obj_get_int(args[1]);
        if (n_args == 3) {
            step = vn_obj_get_int(args[2]);
            // Checked before construction so that Python code gets a ValueError rather than
            // reaching the assertion in vn_obj_new_range.
            if (step == 0) {
                vn_raise_ValueError(VN_ERROR_TEXT("range step cannot be zero"));
            }
        }
    }
    return vn_obj_new_range(start, stop, step);
}

static void range_print(const vn_print_t *print, vn_obj_t self_in, vn_print_kind_t kind) {
    vn_obj_range_t *self = range_ptr(self_in);
    vn_printf(print, "range(%d, %d", static_cast<int>(self->start), static_cast<int>(self->stop));
    if (self->step == 1) {
        vn_print_str(print, ")");
    } else {
        vn_printf(print, ", %d)", static_cast<int>(self->step));
    }
}

static vn_obj_t range_unary_op(vn_unary_op_t op, vn_obj_t self_in) {
    vn_obj_range_t *self = range_ptr(self_in);
    vn_longint_impl_t len = vn_obj_range_len(self);
    switch (op) {
        case VN_UNARY_OP_BOOL:
            return vn_obj_new_bool(len > 0);
        case VN_UNARY_OP_LEN:
            return vn_obj_new_int_from_ll(len);
        case VN_UNARY_OP_HASH: {
            // Equal ranges (the same values) hash alike; see range_equal.
            uint32_t hash = static_cast<uint32_t>(len);
            // The start counts only if there is a value, and the step only if there are two,
            // matching what range_equal compares. range(0, 3, 2) and range(0, 4, 2) both yield 0,
            // 2 and both hash to (2 * 31 + 0) * 31 + 2 = 1924.
            if (len > 0) {
                hash = hash * 31u + static_cast<uint32_t>(self->start);
            }
            if (len > 1) {
                hash = hash * 31u + static_cast<uint32_t>(self->step);
            }
            return VN_OBJ_NEW_SMALL_INT(static_cast<vn_int_t>(hash));
        }
        default:
            return VN_OBJ_NULL;
    }
}

// Two ranges are equal when they yield the same values.
static bool range_equal(vn_obj_range_t *a, vn_obj_range_t *b) {
    vn_longint_impl_t len = vn_obj_range_len(a);
    if (len != vn_obj_range_len(b)) {
        return false;
    }
    // With equal lengths, stop need not be compared. Empty ranges are equal whatever their bounds,
    // and a single value makes the step irrelevant.
    return len == 0 || (a->start == b->start && (len == 1 || a->step == b->step));
}

static vn_obj_t range_binary_op(vn_binary_op_t op, vn_obj_t lhs, vn_obj_t rhs) {
    vn_obj_range_t *self = range_ptr(lhs);
    if (op == VN_BINARY_OP_EQUAL) {
        if (!vn_obj_is_type(rhs, &vn_type_range)) {
            return vn_const_false;
        }
        return vn_obj_new_bool(range_equal(self, VN_OBJ_TO_PTR(rhs)));
    }
    if (op == VN_BINARY_OP_CONTAINS && (VN_OBJ_IS_SMALL_INT(rhs) || vn_obj_is_bool(rhs))) {
        // Integers are tested arithmetically; anything else is compared item by item.
        vn_longint_impl_t v = vn_obj_get_int(rhs);
        vn_longint_impl_t start = self->start;
        vn_longint_impl_t stop = self->stop;
        vn_longint_impl_t step = self->step;
        // The bounds swap roles for a negative step. In range(10, 0, -3), 4 lies inside and -6 %
        // -3 is 0, so it is a member; 5 leaves -2 and is not.
        bool inside = step > 0 ? start <= v && v < stop : stop < v && v <= start;
        return vn_obj_new_bool(inside && (v - start) % step == 0);
    }
    return VN_OBJ_NULL;
}

static vn_obj_t range_subscr(vn_obj_t self_in, vn_obj_t index, vn_obj_t value) {
    if (value != VN_OBJ_SENTINEL) {
        return VN_OBJ_NULL;  // ranges are read-only
    }
    vn_obj_range_t *self = range_ptr(self_in);
    vn_longint_impl_t len = vn_obj_range_len(self);
    vn_longint_impl_t start = self->start;
    vn_longint_impl_t step = self->step;
    if (vn_obj_is_type(index, &vn_type_slice)) {
        vn_bound_slice_t s;
        // The slice is resolved to positions, which are then mapped to values. range(0, 10,
        // 2)[1:3] has length 5 and becomes range(2, 6, 2), yielding 2 and 4. A length, bound or
        // step that does not fit vn_int_t raises OverflowError instead of being truncated.
        vn_obj_slice_indices(index, range_fit(len), &s);
        return vn_obj_new_range(range_fit(start + step * s.start), range_fit(start + step * s.stop),
                                range_fit(step * s.step));
    }
    size_t i = vn_get_index(&vn_type_range, static_cast<size_t>(len), index, false);
    return vn_obj_new_int_from_ll(start + step * static_cast<vn_longint_impl_t>(i));
}

static void range_attr(vn_obj_t self_in, qstr attr, vn_obj_t *dest) {
    // A non-null dest[0] on entry marks a store or delete; returning with dest untouched leaves it
    // unhandled. On a load, an unknown name likewise leaves dest[0] null.
    if (dest[0] != VN_OBJ_NULL) {
        return;  // ranges are read-only
    }
    vn_obj_range_t *self = range_ptr(self_in);
    switch (attr) {
        case VN_QSTR_start:
            dest[0] = vn_obj_new_int(self->start);
            break;
        case VN_QSTR_stop:
            dest[0] = vn_obj_new_int(self->stop);
            break;
        case VN_QSTR_step:
            dest[0] = vn_obj_new_int(self->step);
            break;
        default:
            break;
    }
}

VN_DEFINE_CONST_OBJ_TYPE(vn_type_range, VN_QSTR_range, VN_TYPE_FLAG_NONE,
                         make_new, range_make_new,
                         print, range_print,
                         unary_op, range_unary_op,
                         binary_op, range_binary_op,
                         attr, range_attr,
                         subscr, range_subscr,
                         iter, range_getiter);
