// zip(*iterables): tuples of one item from each iterable, until any of them is exhausted.
#include "py/runtime.h"

// Construction turns the arguments into iterators held in the object; each step then pulls one
// item from each, left to right, into a new tuple until one runs out.
struct vn_obj_zip_t {
    vn_obj_base_t base;
    size_t n_iters;
    vn_obj_t iters[];
};

static vn_obj_t zip_make_new(const vn_obj_type_t *type, size_t n_args, size_t n_kw,
                             const vn_obj_t *args) {
    vn_arg_check_num(n_args, n_kw, 0, VN_FUN_ARGS_MAX, false);
    vn_obj_zip_t *o = vn_obj_malloc_var<vn_obj_zip_t, vn_obj_t>(&vn_type_zip, n_args);
    o->n_iters = n_args;
    for (size_t i = 0; i < n_args; i++) {
        o->iters[i] = vn_getiter(args[i], nullptr);
    }
    return VN_OBJ_FROM_PTR(o);
}

static vn_obj_t zip_iternext(vn_obj_t self_in) {
    vn_obj_zip_t *self = VN_OBJ_TO_PTR(self_in);
    // Without this test zip() would never end: the loop below would run zero times and yield () at
    // every step.
    if (self->n_iters == 0) {
        return VN_OBJ_STOP_ITERATION;
    }
    vn_obj_t tuple = vn_obj_new_tuple(self->n_iters, nullptr);
    vn_obj_t *items;
    size_t len;
    vn_obj_tuple_get(tuple, &len, &items);
    for (size_t i = 0; i < self->n_iters; i++) {
        vn_obj_t item = vn_iternext(self->iters[i]);
        // Items already taken in this round are lost: with inputs of 3 and 2 items, the third step
        // uses up the first input's last item, then stops.
        if (item == VN_OBJ_STOP_ITERATION) {
            vn_obj_tuple_del(tuple);  // never handed out, so it can go at once
            return VN_OBJ_STOP_ITERATION;
        }
        items[i] = item;
    }
    return tuple;
}

VN_DEFINE_CONST_OBJ_TYPE(vn_type_zip, VN_QSTR_zip, VN_TYPE_FLAG_ITER_IS_ITERNEXT,
                         make_new, zip_make_new,
                         iter, zip_iternext);
