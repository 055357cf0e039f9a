// reversed(seq): seq.__reversed__() when it has one, otherwise seq[len - 1], ..., seq[0]
// through the subscript operation.
#include "py/runtime.h"

struct vn_obj_reversed_t {
    vn_obj_base_t base;
    vn_obj_t seq;
    size_t remaining;  // items not yet yielded; the next one is seq[remaining - 1]
};

static vn_obj_t reversed_make_new(const vn_obj_type_t *type, size_t n_args, size_t n_kw,
                                  const vn_obj_t *args) {
    vn_arg_check_num(n_args, n_kw, 1, 1, false);
    vn_obj_t seq = args[0];
    vn_obj_t dest[2];
    vn_load_method_maybe(seq, VN_QSTR___reversed__, dest);
    if (dest[0] != VN_OBJ_NULL) {
        return vn_call_method_n_kw(0, 0, dest);
    }
    vn_obj_reversed_t *o = vn_obj_malloc<vn_obj_reversed_t>(&vn_type_reversed);
    o->seq = seq;
    o->remaining = static_cast<size_t>(vn_obj_get_int(vn_obj_len(seq)));
    return VN_OBJ_FROM_PTR(o);
}

static vn_obj_t reversed_iternext(vn_obj_t self_in) {
    vn_obj_reversed_t *self = VN_OBJ_TO_PTR(self_in);
    // A sequence that shrank below the next index is finished.
    vn_obj_t len = vn_obj_len_maybe(self->seq);
    if (len != VN_OBJ_NULL && VN_OBJ_IS_SMALL_INT(len) &&
        static_cast<vn_uint_t>(VN_OBJ_SMALL_INT_VALUE(len)) < self->remaining) {
        self->remaining = 0;
    }
    if (self->remaining == 0) {
        return VN_OBJ_STOP_ITERATION;
    }
    self->remaining--;
    return vn_obj_subscr(self->seq, VN_OBJ_NEW_SMALL_INT(static_cast<vn_int_t>(self->remaining)),
                         VN_OBJ_SENTINEL);
}

VN_DEFINE_CONST_OBJ_TYPE(vn_type_reversed, VN_QSTR_reversed, VN_TYPE_FLAG_ITER_IS_ITERNEXT,
                         make_new, reversed_make_new,
                         iter, reversed_iternext);
