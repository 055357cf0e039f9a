// Closures: a function together with the cells of the variables it uses from enclosing
// functions. Calling one passes the cells as the function's leading positional arguments,
// which is where the scope analysis put the free variables.
#include <cstring>

#include "py/objfun.h"
#include "py/runtime.h"
#include "py/vnprint.h"

// Words of argument array a call with at most this many words builds on the native stack.
constexpr size_t CLOSURE_LOCAL_ARGS = 5;

static vn_obj_t closure_call(vn_obj_t self_in, size_t n_args, size_t n_kw, const vn_obj_t *args) {
    const vn_obj_closure_t *self = VN_OBJ_TO_PTR(self_in);
    size_t n_words = self->n_closed + n_args + 2 * n_kw;
    vn_obj_t local[CLOSURE_LOCAL_ARGS];
    vn_obj_t *all = n_words <= CLOSURE_LOCAL_ARGS ? local : m_new<vn_obj_t>(n_words);
    memcpy(all, self->closed, self->n_closed * sizeof(vn_obj_t));
    if (n_args + 2 * n_kw != 0) {
        memcpy(all + self->n_closed, args, (n_args + 2 * n_kw) * sizeof(vn_obj_t));
    }
    vn_obj_t result = vn_call_function_n_kw(self->fun, self->n_closed + n_args, n_kw, all);
    if (all != local) {
        m_del(all);
    }
    return result;
}

static void closure_print(const vn_print_t *print, vn_obj_t o_in, vn_print_kind_t kind) {
    (void)kind;
    const vn_obj_closure_t *o = VN_OBJ_TO_PTR(o_in);
    vn_printf(print, "<closure %q at %p>", vn_obj_fun_get_name(o->fun), reinterpret_cast<void *>(o_in));
}

// Attribute loads go to the function (its __name__, __globals__).
static void closure_attr(vn_obj_t self_in, qstr attr, vn_obj_t *dest) {
    if (dest[0] != VN_OBJ_NULL) {
        return;
    }
    const vn_obj_closure_t *self = VN_OBJ_TO_PTR(self_in);
    vn_load_method_maybe(self->fun, attr, dest);
}

VN_DEFINE_CONST_OBJ_TYPE(vn_type_closure, VN_QSTR_closure, VN_TYPE_FLAG_BINDS_SELF,
                         print, closure_print,
                         attr, closure_attr,
                         call, closure_call);

vn_obj_t vn_obj_new_closure(vn_obj_t fun, size_t n_closed, const vn_obj_t *closed) {
    vn_obj_closure_t *o = vn_obj_malloc_var<vn_obj_closure_t, vn_obj_t>(&vn_type_closure, n_closed);
    o->fun = fun;
    o->n_closed = n_closed;
    memcpy(o->closed, closed, n_closed * sizeof(vn_obj_t));
    return VN_OBJ_FROM_PTR(o);
}
