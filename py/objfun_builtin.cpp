// Native function objects: fixed arity 0..3 and variable arity (with or without keywords).
// All have type name `function` and bind self when found in a class (a native method).
#include "py/obj.h"
#include "py/runtime.h"

// Adapts native functions to the runtime's single call signature. Each handler recovers the
// function record from self_in, checks the argument counts, and only then unpacks args into the
// native call. The check must come first, because the handlers index args without looking at
// n_args again. Fixed arities refuse keywords; the variable handler takes its limits from the
// packed signature and may pass keywords on as a map. The type records at the end tie each handler
// to its own type, so the object's type selects the arity.
static vn_obj_t fun_builtin_0_call(vn_obj_t self_in, size_t n_args, size_t n_kw, const vn_obj_t *args) {
    (void)args;
    const vn_obj_fun_builtin_fixed_t *self = VN_OBJ_TO_PTR(self_in);
    vn_arg_check_num(n_args, n_kw, 0, 0, false);
    return self->fun._0();
}

static vn_obj_t fun_builtin_1_call(vn_obj_t self_in, size_t n_args, size_t n_kw, const vn_obj_t *args) {
    const vn_obj_fun_builtin_fixed_t *self = VN_OBJ_TO_PTR(self_in);
    vn_arg_check_num(n_args, n_kw, 1, 1, false);
    return self->fun._1(args[0]);
}

static vn_obj_t fun_builtin_2_call(vn_obj_t self_in, size_t n_args, size_t n_kw, const vn_obj_t *args) {
    const vn_obj_fun_builtin_fixed_t *self = VN_OBJ_TO_PTR(self_in);
    vn_arg_check_num(n_args, n_kw, 2, 2, false);
    return self->fun._2(args[0], args[1]);
}

static vn_obj_t fun_builtin_3_call(vn_obj_t self_in, size_t n_args, size_t n_kw, const vn_obj_t *args) {
    const vn_obj_fun_builtin_fixed_t *self = VN_OBJ_TO_PTR(self_in);
    vn_arg_check_num(n_args, n_kw, 3, 3, false);
    return self->fun._3(args[0], args[1], args[2]);
}

static vn_obj_t fun_builtin_var_call(vn_obj_t self_in, size_t n_args, size_t n_kw, const vn_obj_t *args) {
    const vn_obj_fun_builtin_var_t *self = VN_OBJ_TO_PTR(self_in);
    vn_arg_check_num_sig(n_args, n_kw, self->sig);
    if (!VN_OBJ_FUN_SIG_TAKES_KW(self->sig)) {
        return self->fun.var(n_args, args);
    }
    // The keyword pairs follow the positional arguments; view them as a read-only ordered map
    // without copying.
    vn_map_t kw_args;
    // The map sits in this stack frame and its table in the caller's args, so the native function
    // may use it only during the call.
    kw_args.all_keys_are_qstrs = 1;
    kw_args.is_fixed = 1;
    kw_args.is_ordered = 1;
    kw_args.used = n_kw;
    kw_args.alloc = n_kw;
    // A name and its value occupy two consecutive words, the layout of a map element: with n_args
    // 1 and n_kw 2 the table starts at args[1] and covers four words.
    kw_args.table = reinterpret_cast<vn_map_elem_t *>(const_cast<vn_obj_t *>(args + n_args));
    return self->fun.kw(n_args, args, &kw_args);
}

#define VN_FUN_BUILTIN_FLAGS (VN_TYPE_FLAG_BINDS_SELF | VN_TYPE_FLAG_NATIVE_FUN)
VN_DEFINE_CONST_OBJ_TYPE(vn_type_fun_builtin_0, VN_QSTR_function, VN_FUN_BUILTIN_FLAGS, call, fun_builtin_0_call);
VN_DEFINE_CONST_OBJ_TYPE(vn_type_fun_builtin_1, VN_QSTR_function, VN_FUN_BUILTIN_FLAGS, call, fun_builtin_1_call);
VN_DEFINE_CONST_OBJ_TYPE(vn_type_fun_builtin_2, VN_QSTR_function, VN_FUN_BUILTIN_FLAGS, call, fun_builtin_2_call);
VN_DEFINE_CONST_OBJ_TYPE(vn_type_fun_builtin_3, VN_QSTR_function, VN_FUN_BUILTIN_FLAGS, call, fun_builtin_3_call);
VN_DEFINE_CONST_OBJ_TYPE(vn_type_fun_builtin_var, VN_QSTR_function, VN_FUN_BUILTIN_FLAGS, call, fun_builtin_var_call);
