// Bound methods: a function paired with the object it was looked up on. Made only when a method
// is used as a value (`f = obj.method`); method calls go through the load-method protocol and
// never create one.
#include "py/obj.h"
#include "py/runtime.h"
#include "py/vnprint.h"

static void bound_meth_print(const vn_print_t *print, vn_obj_t self_in, vn_print_kind_t kind) {
    (void)kind;
    const vn_obj_bound_meth_t *self = VN_OBJ_TO_PTR(self_in);
    vn_print_str(print, "<bound_method ");
    vn_obj_print_helper(print, self->meth, PRINT_REPR);
    vn_print_str(print, " of ");
    vn_obj_print_helper(print, self->self, PRINT_REPR);
    vn_print_str(print, ">");
}

static vn_obj_t bound_meth_call(vn_obj_t self_in, size_t n_args, size_t n_kw, const vn_obj_t *args) {
    const vn_obj_bound_meth_t *self = VN_OBJ_TO_PTR(self_in);
    return vn_call_method_self_n_kw(self->meth, self->self, n_args, n_kw, args);
}

static vn_obj_t bound_meth_unary_op(vn_unary_op_t op, vn_obj_t self_in) {
    const vn_obj_bound_meth_t *self = VN_OBJ_TO_PTR(self_in);
    if (op == VN_UNARY_OP_HASH) {
        return VN_OBJ_NEW_SMALL_INT(static_cast<vn_int_t>(static_cast<uint32_t>(self->meth ^ self->self)));
    }
    return VN_OBJ_NULL;
}

static vn_obj_t bound_meth_binary_op(vn_binary_op_t op, vn_obj_t lhs_in, vn_obj_t rhs_in) {
    if (op != VN_BINARY_OP_EQUAL || !vn_obj_is_type(rhs_in, &vn_type_bound_meth)) {
        return VN_OBJ_NULL;
    }
    const vn_obj_bound_meth_t *lhs = VN_OBJ_TO_PTR(lhs_in);
    const vn_obj_bound_meth_t *rhs = VN_OBJ_TO_PTR(rhs_in);
    return vn_obj_new_bool(lhs->meth == rhs->meth && lhs->self == rhs->self);
}

// Loads are forwarded to the function (its __name__, for example); nothing can be stored.
static void bound_meth_attr(vn_obj_t self_in, qstr attr, vn_obj_t *dest) {
    if (dest[0] != VN_OBJ_NULL) {
        return;
    }
    const vn_obj_bound_meth_t *self = VN_OBJ_TO_PTR(self_in);
    if (attr == VN_QSTR___self__) {
        dest[0] = self->self;
        return;
    }
    vn_load_method_maybe(self->meth, attr, dest);
    if (dest[1] != VN_OBJ_NULL) {
        // A method of the function object itself: keep it callable as a plain value.
        dest[0] = vn_obj_new_bound_meth(dest[0], dest[1]);
        dest[1] = VN_OBJ_NULL;
    }
}

VN_DEFINE_CONST_OBJ_TYPE(vn_type_bound_meth, VN_QSTR_bound_method, VN_TYPE_FLAG_NONE,
                         print, bound_meth_print,
                         call, bound_meth_call,
                         unary_op, bound_meth_unary_op,
                         binary_op, bound_meth_binary_op,
                         attr, bound_meth_attr);

vn_obj_t vn_obj_new_bound_meth(vn_obj_t meth, vn_obj_t self) {
    vn_obj_bound_meth_t *o = vn_obj_malloc<vn_obj_bound_meth_t>(&vn_type_bound_meth);
    o->meth = meth;
    o->self = self;
    return VN_OBJ_FROM_PTR(o);
}
