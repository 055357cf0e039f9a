// filter(function, iterable): the items for which function(item) (or the item itself, when
// function is None) is true.
#include "py/runtime.h"

// Works lazily: construction only stores the test and an iterator over the second argument, and
// each request for a next item pulls from that iterator until one passes, so rejected items are
// consumed on the way and nothing is buffered.
struct vn_obj_filter_t {
    vn_obj_base_t base;
    vn_obj_t fun;
    vn_obj_t iter;
};

static vn_obj_t filter_make_new(const vn_obj_type_t *type, size_t n_args, size_t n_kw,
                                const vn_obj_t *args) {
    vn_arg_check_num(n_args, n_kw, 2, 2, false);
    vn_obj_filter_t *o = vn_obj_malloc<vn_obj_filter_t>(&vn_type_filter);
    o->fun = args[0];
    o->iter = vn_getiter(args[1], nullptr);
    return VN_OBJ_FROM_PTR(o);
}

static vn_obj_t filter_iternext(vn_obj_t self_in) {
    vn_obj_filter_t *self = VN_OBJ_TO_PTR(self_in);
    vn_obj_t item;
    while ((item = vn_iternext(self->iter)) != VN_OBJ_STOP_ITERATION) {
        // With None the item is its own test and no call is made: from 0, 3 the 0 is skipped and 3
        // returned.
        vn_obj_t test = self->fun == vn_const_none ? item : vn_call_function_1(self->fun, item);
        if (vn_obj_is_true(test)) {
            return item;
        }
    }
    return VN_OBJ_STOP_ITERATION;
}

VN_DEFINE_CONST_OBJ_TYPE(vn_type_filter, VN_QSTR_filter, VN_TYPE_FLAG_ITER_IS_ITERNEXT,
                         make_new, filter_make_new,
                         iter, filter_iternext);
