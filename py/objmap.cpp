// map(function, *iterables): function applied to one item of every iterable at a time,
// until any of them is exhausted.
#include "py/runtime.h"

struct vn_obj_map_t {
    vn_obj_base_t base;
    size_t n_iters;
    vn_obj_t fun;
    vn_obj_t iters[];
};

static vn_obj_t map_make_new(const vn_obj_type_t *type, size_t n_args, size_t n_kw,
                             const vn_obj_t *args) {
    vn_arg_check_num(n_args, n_kw, 2, VN_FUN_ARGS_MAX, false);
    vn_obj_map_t *o = vn_obj_malloc_var<vn_obj_map_t, vn_obj_t>(&vn_type_map, n_args - 1);
    o->n_iters = n_args - 1;
    o->fun = args[0];
    for (size_t i = 0; i < n_args - 1; i++) {
        o->iters[i] = vn_getiter(args[i + 1], nullptr);
    }
    return VN_OBJ_FROM_PTR(o);
}

static vn_obj_t map_iternext(vn_obj_t self_in) {
    vn_obj_map_t *self = VN_OBJ_TO_PTR(self_in);
    // The arguments of one call: on the native stack for the usual few iterables.
    vn_obj_t local_args[4] = {};
    vn_obj_t *args = self->n_iters <= VN_ARRAY_SIZE(local_args) ? local_args : m_new<vn_obj_t>(self->n_iters);
    for (size_t i = 0; i < self->n_iters; i++) {
        vn_obj_t item = vn_iternext(self->iters[i]);
        if (item == VN_OBJ_STOP_ITERATION) {
            if (args != local_args) {
                m_del(args);
            }
            return VN_OBJ_STOP_ITERATION;
        }
        args[i] = item;
    }
    vn_obj_t result = vn_call_function_n_kw(self->fun, self->n_iters, 0, args);
    if (args != local_args) {
        m_del(args);
    }
    return result;
}

VN_DEFINE_CONST_OBJ_TYPE(vn_type_map, VN_QSTR_map, VN_TYPE_FLAG_ITER_IS_ITERNEXT,
                         make_new, map_make_new,
                         iter, map_iternext);
