// slice, and the index arithmetic that turns a slice and a length into machine integers.
#include "py/objslice.h"

#include "py/runtime.h"

// Creates Python slice objects and resolves them against a length. vn_obj_slice_indices does the
// arithmetic; the Python method indices() returns its result as a tuple, while
// vn_seq_get_fast_slice_indexes adapts it for sequence code and reports whether the step is 1. The
// bounds stay as given until then, so an unsuitable type or a zero step raises when the slice is
// used and not when it is made.
static vn_obj_slice_t *slice_ptr(vn_obj_t o) {
    VN_ASSERT(vn_obj_is_type(o, &vn_type_slice));
    return VN_OBJ_TO_PTR(o);
}

vn_obj_t vn_obj_new_slice(vn_obj_t start, vn_obj_t stop, vn_obj_t step) {
    vn_obj_slice_t *o = vn_obj_malloc<vn_obj_slice_t>(&vn_type_slice);
    o->start = start;
    o->stop = stop;
    o->step = step;
    return VN_OBJ_FROM_PTR(o);
}

// Bounds follow the usual Python rules. A negative bound counts from the end. With a positive
// step the results lie in 0..length. With a negative step a start or stop at or past the end
// becomes length - 1 and one still negative after adding the length becomes -1, the position
// before the first item (so a[-10::-1] is empty and a[2:-10:-1] runs down to a[0]).
void vn_obj_slice_indices(vn_obj_t self_in, vn_int_t length, vn_bound_slice_t *result) {
    vn_obj_slice_t *self = slice_ptr(self_in);
    vn_longint_impl_t len = length;
    vn_longint_impl_t step = self->step == vn_const_none ? 1 : vn_obj_get_int(self->step);
    if (step == 0) {
        vn_raise_ValueError_varg(VN_ERROR_TEXT("%q step cannot be zero"), VN_QSTR_slice);
    }
    vn_longint_impl_t start;
    vn_longint_impl_t stop;
    if (step > 0) {
        start = self->start == vn_const_none ? 0 : vn_obj_get_int(self->start);
        stop = self->stop == vn_const_none ? len : vn_obj_get_int(self->stop);
        // The length is added once and the clamp below catches what is still outside: for length
        // 5, a[-2:10] gives 3 and 5, and a[-9:2] gives 0 and 2.
        if (start < 0) {
            start += len;
        }
        if (stop < 0) {
            stop += len;
        }
        start = start < 0 ? 0 : start > len ? len : start;
        stop = stop < 0 ? 0 : stop > len ? len : stop;
    } else {
        start = self->start == vn_const_none ? len - 1 : vn_obj_get_int(self->start);
        stop = self->stop == vn_const_none ? -1 : vn_obj_get_int(self->stop);
        // A missing stop is already the final -1 and must skip this adjustment. Otherwise a[::-1]
        // of length 5 would turn it into 4 and come out empty instead of running from 4 down to 0.
        if (self->stop != vn_const_none) {
            if (stop < 0) {
                stop += len;
            }
            stop = stop < -1 ? -1 : stop > len - 1 ? len - 1 : stop;
        }
        // In an empty sequence a missing start is -1 at this point; adding a length of 0 leaves it
        // there, and with a missing stop the range is empty.
        if (start < 0) {
            start += len;
        }
        start = start < -1 ? -1 : start > len - 1 ? len - 1 : start;
    }
    result->start = static_cast<vn_int_t>(start);
    result->stop = static_cast<vn_int_t>(stop);
    result->step = static_cast<vn_int_t>(step);
}

bool vn_seq_get_fast_slice_indexes(vn_uint_t len, vn_obj_t slice, vn_bound_slice_t *indexes) {
    // A larger length would turn negative in the signed conversion that follows.
    VN_FATAL_IF(len > static_cast<vn_uint_t>(VN_INT_MAX));
    vn_obj_slice_indices(slice, static_cast<vn_int_t>(len), indexes);
    if (indexes->step == 1) {
        // Crossed bounds become an empty range, so callers can take stop - start as a size: [3:1]
        // over 5 items gives 3 and 3.
        if (indexes->stop < indexes->start) {
            indexes->stop = indexes->start;
        }
        return true;
    }
    // Turns stop from the first excluded index into the lowest included bound: [4:1:-1] over 5
    // items gets stop 2, and the indexes 4, 3 and 2 satisfy the condition.
    if (indexes->step < 0) {
        indexes->stop += 1;  // iteration runs while index >= stop
    }
    return false;
}

// ---- Slots -----------------------------------------------------------------------------------

static vn_obj_t slice_make_new(const vn_obj_type_t *type, size_t n_args, size_t n_kw,
                               const vn_obj_t *args) {
    if (type != &vn_type_slice) {
        vn_raise_NotImplementedError(VN_ERROR_TEXT("Cannot subclass slice"));
    }
    vn_arg_check_num(n_args, n_kw, 1, 3, false);
    // As with range, a single argument is the stop and not the start.
    if (n_args == 1) {
        return vn_obj_new_slice(vn_const_none, args[0], vn_const_none);
    }
    return vn_obj_new_slice(args[0], args[1], n_args == 3 ? args[2] : vn_const_none);
}

static void slice_print(const vn_print_t *print, vn_obj_t o_in, vn_print_kind_t kind) {
    vn_obj_slice_t *o = slice_ptr(o_in);
    vn_print_str(print, "slice(");
    vn_obj_print_helper(print, o->start, PRINT_REPR);
    vn_print_str(print, ", ");
    vn_obj_print_helper(print, o->stop, PRINT_REPR);
    vn_print_str(print, ", ");
    vn_obj_print_helper(print, o->step, PRINT_REPR);
    vn_print_str(print, ")");
}

// Slices are unhashable; every other unary operation is unsupported as well.
static vn_obj_t slice_unary_op(vn_unary_op_t op, vn_obj_t o_in) {
    return VN_OBJ_NULL;
}

static vn_obj_t slice_indices(vn_obj_t self_in, vn_obj_t length_in) {
    vn_int_t length = vn_obj_get_int(length_in);
    if (length < 0) {
        vn_raise_ValueError(VN_ERROR_TEXT("length should not be negative"));
    }
    vn_bound_slice_t bound;
    // Uses the result without the shift that vn_seq_get_fast_slice_indexes applies: slice(None,
    // None, -1).indices(5) is (4, -1, -1).
    vn_obj_slice_indices(self_in, length, &bound);
    vn_obj_t items[3] = {vn_obj_new_int(bound.start), vn_obj_new_int(bound.stop),
                         vn_obj_new_int(bound.step)};
    return vn_obj_new_tuple(3, items);
}
static VN_DEFINE_CONST_FUN_OBJ_2(slice_indices_obj, slice_indices);

// A null dest[0] on entry means a load. A plain value goes into dest[0]; for a method dest[1]
// carries the self to bind. An unknown name leaves dest as it was.
static void slice_attr(vn_obj_t self_in, qstr attr, vn_obj_t *dest) {
    if (dest[0] != VN_OBJ_NULL) {
        return;  // slices are read-only
    }
    vn_obj_slice_t *self = slice_ptr(self_in);
    switch (attr) {
        case VN_QSTR_start:
            dest[0] = self->start;
            break;
        case VN_QSTR_stop:
            dest[0] = self->stop;
            break;
        case VN_QSTR_step:
            dest[0] = self->step;
            break;
        case VN_QSTR_indices:
            dest[0] = VN_OBJ_FROM_PTR(&slice_indices_obj);
            dest[1] = self_in;
            break;
        default:
            break;
    }
}

VN_DEFINE_CONST_OBJ_TYPE(vn_type_slice, VN_QSTR_slice, VN_TYPE_FLAG_NONE,
                         unary_op, slice_unary_op,
                         attr, slice_attr,
                         make_new, slice_make_new,
                         print, slice_print);
