// enumerate(iterable, start=0): yields (count, item) pairs.
#include "py/runtime.h"

// Pairs each item of a wrapped iterator with a running count. Construction parses the arguments,
// gets the source's iterator and turns the start value into an int object. Each step pulls one
// item, builds the tuple from the current count and only then moves the count on.
struct vn_obj_enumerate_t {
    vn_obj_base_t base;
    vn_obj_t iter;
    vn_obj_t cur;  // the next count (an int object)
};

static vn_obj_t enumerate_make_new(const vn_obj_type_t *type, size_t n_args, size_t n_kw,
                                   const vn_obj_t *args) {
    enum { ARG_iterable, ARG_start };
    static const vn_arg_t allowed[] = {
        {VN_QSTR_iterable, VN_ARG_REQUIRED | VN_ARG_OBJ, {.u_obj = VN_OBJ_NULL}},
        {VN_QSTR_start, VN_ARG_INT, {.u_int = 0}},
    };
    vn_arg_val_t vals[VN_ARRAY_SIZE(allowed)];
    vn_arg_parse_all_kw_array(n_args, n_kw, args, VN_ARRAY_SIZE(allowed), allowed, vals);
    vn_obj_enumerate_t *o = vn_obj_malloc<vn_obj_enumerate_t>(&vn_type_enumerate);
    o->iter = vn_getiter(vals[ARG_iterable].u_obj, nullptr);
    o->cur = vn_obj_new_int(vals[ARG_start].u_int);
    return VN_OBJ_FROM_PTR(o);
}

static vn_obj_t enumerate_iternext(vn_obj_t self_in) {
    vn_obj_enumerate_t *self = VN_OBJ_TO_PTR(self_in);
    // The source is advanced first, so at its end no tuple is built and the count stays as it was.
    vn_obj_t item = vn_iternext(self->iter);
    if (item == VN_OBJ_STOP_ITERATION) {
        return VN_OBJ_STOP_ITERATION;
    }
    vn_obj_t pair[2] = {self->cur, item};
    // The tuple takes the old count: with start=5 the first step returns (5, item) and leaves 6 in
    // cur.
    vn_obj_t result = vn_obj_new_tuple(2, pair);
    // The count goes on past the small-integer range as an ordinary int.
    self->cur = VN_OBJ_IS_SMALL_INT(self->cur) && self->cur != VN_OBJ_NEW_SMALL_INT(VN_SMALL_INT_MAX)
                    ? VN_OBJ_NEW_SMALL_INT(VN_OBJ_SMALL_INT_VALUE(self->cur) + 1)
                    : vn_binary_op(VN_BINARY_OP_ADD, self->cur, VN_OBJ_NEW_SMALL_INT(1));
    return result;
}

// With this flag the iter slot holds the step function itself.
VN_DEFINE_CONST_OBJ_TYPE(vn_type_enumerate, VN_QSTR_enumerate, VN_TYPE_FLAG_ITER_IS_ITERNEXT,
                         make_new, enumerate_make_new,
                         iter, enumerate_iternext);
