// Bytecode function objects: creation from code records, calling (a frame on the pystack, the
// argument binder, the interpreter), attributes and printing.
#include <cstring>

#include "py/objfun.h"
#include "py/objgenerator.h"
#include "py/runtime.h"
#include "py/vnprint.h"

// Builds function objects around bytecode and runs them. Creation turns a code record into an
// object holding its module context, child table, bytecode and default values. A call sizes a
// frame from that object, binds the arguments into it and runs the interpreter with the module's
// globals installed. Generator and coroutine functions are built the same way and differ in the
// type pointer set afterwards; closures pair such a function with captured values.
qstr vn_obj_fun_get_name(vn_obj_t fun_in) {
    const vn_obj_fun_bc_t *fun = VN_OBJ_TO_PTR(fun_in);
    const uint8_t *ip = fun->bytecode;
    vn_bc_signature_t sig;
    // Each decode advances ip, so signature and sizes must be read, though unused here, to reach
    // the name's index.
    vn_bc_decode_signature(&ip, &sig);
    size_t n_info, n_cell;
    vn_bc_decode_sizes(&ip, &n_info, &n_cell);
    return vn_module_qstr(&fun->context->constants, vn_bc_decode_uint(&ip));
}

static void fun_bc_print(const vn_print_t *print, vn_obj_t o, vn_print_kind_t kind) {
    (void)kind;
    vn_printf(print, "<function %q at %p>", vn_obj_fun_get_name(o), reinterpret_cast<void *>(o));
}

// Calling: a frame on the pystack for exactly the duration of the call.
static vn_obj_t fun_bc_call(vn_obj_t self_in, size_t n_args, size_t n_kw, const vn_obj_t *args) {
    vn_cstack_check();
    vn_obj_fun_bc_t *self = VN_OBJ_TO_PTR(self_in);
    size_t n_state, n_exc_stack;
    vn_obj_fun_bc_frame_size(self, &n_state, &n_exc_stack);
    vn_code_state_t *code_state = static_cast<vn_code_state_t *>(vn_pystack_alloc(vn_code_state_size(n_state, n_exc_stack)));
    code_state->fun_bc = self;
    code_state->n_state = static_cast<uint16_t>(n_state);
    vn_setup_code_state(code_state, n_args, n_kw, args);

    // Globals are switched only after the arguments are bound, and restored for both outcomes,
    // since the interpreter reports an exception through its return kind.
    code_state->old_globals = vn_globals_get();
    vn_globals_set(self->context->module.globals);
    vn_vm_return_kind_t kind = vn_execute_bytecode(code_state, VN_OBJ_NULL);
    vn_globals_set(code_state->old_globals);

    // Read before the frame is freed: a normal return leaves its value at sp, an exception is left
    // in state[0].
    vn_obj_t result = kind == VN_VM_RETURN_NORMAL ? *code_state->sp : code_state->state[0];
    VN_ASSERT(kind == VN_VM_RETURN_NORMAL || kind == VN_VM_RETURN_EXCEPTION);
    vn_pystack_free(code_state);
    // Raising comes last because nlr_raise does not return; the globals and the frame are already
    // dealt with.
    if (kind != VN_VM_RETURN_NORMAL) {
        nlr_raise(result);
    }
    return result;
}

void vn_obj_fun_bc_attr(vn_obj_t self_in, qstr attr, vn_obj_t *dest) {
    if (dest[0] != VN_OBJ_NULL) {
        return;  // functions have no writable attributes
    }
    const vn_obj_fun_bc_t *self = VN_OBJ_TO_PTR(self_in);
    // For any other name dest[0] stays null.
    if (attr == VN_QSTR___name__) {
        dest[0] = VN_OBJ_NEW_QSTR(vn_obj_fun_get_name(self_in));
    } else if (attr == VN_QSTR___globals__) {
        dest[0] = VN_OBJ_FROM_PTR(self->context->module.globals);
    }
}

VN_DEFINE_CONST_OBJ_TYPE(vn_type_fun_bc, VN_QSTR_function, VN_TYPE_FLAG_BINDS_SELF,
                         print, fun_bc_print,
                         attr, vn_obj_fun_bc_attr,
                         call, fun_bc_call);

// def_args is null or a pair: a tuple of positional defaults and the keyword defaults, either of
// which may be null. They are stored behind the object, positional ones first: with two positional
// defaults and keyword defaults, n_extra is 3 and the latter land in extra_args[2].
vn_obj_t vn_obj_new_fun_bc(const vn_obj_t *def_args, const uint8_t *bytecode, const vn_module_context_t *context,
                           vn_raw_code_t *const *child_table) {
    size_t n_def = 0;
    size_t n_extra = 0;
    vn_obj_t *def_items = nullptr;
    vn_obj_t kw_defaults = VN_OBJ_NULL;
    if (def_args != nullptr) {
        if (def_args[0] != VN_OBJ_NULL) {
            vn_obj_tuple_get(def_args[0], &n_def, &def_items);
            n_extra = n_def;
        }
        if (def_args[1] != VN_OBJ_NULL) {
            kw_defaults = def_args[1];
            n_extra += 1;
        }
    }
    vn_obj_fun_bc_t *o = vn_obj_malloc_var<vn_obj_fun_bc_t, vn_obj_t>(&vn_type_fun_bc, n_extra);
    o->context = context;
    o->child_table = child_table;
    o->bytecode = bytecode;
    if (n_def != 0) {
        memcpy(o->extra_args, def_items, n_def * sizeof(vn_obj_t));
    }
    if (kw_defaults != VN_OBJ_NULL) {
        o->extra_args[n_def] = kw_defaults;
    }
    return VN_OBJ_FROM_PTR(o);
}

vn_obj_t vn_make_function_from_proto_fun(const void *proto_fun, const vn_module_context_t *context,
                                         const vn_obj_t *def_args) {
    const uint8_t *fun_data;
    vn_raw_code_t *const *children = nullptr;
    const vn_obj_type_t *type = &vn_type_fun_bc;
    // A pointer that is not a raw code record is taken as the bytecode itself, with no children
    // and the plain function type.
    if (vn_proto_fun_is_raw_code(proto_fun)) {
        const vn_raw_code_t *rc = static_cast<const vn_raw_code_t *>(proto_fun);
        VN_FATAL_IF(rc->kind != VN_CODE_BYTECODE);
        fun_data = rc->fun_data;
        children = rc->children;
        // Async is tested first, so a record with both flags set becomes a coroutine function.
        if (rc->is_async) {
            type = &vn_type_coro_wrap;
        } else if (rc->is_generator) {
            type = &vn_type_gen_wrap;
        }
    } else {
        fun_data = static_cast<const uint8_t *>(proto_fun);
    }
    vn_obj_t fun = vn_obj_new_fun_bc(def_args, fun_data, context, children);
    // The constructor sets the plain function type, so it is replaced here.
    static_cast<vn_obj_base_t *>(VN_OBJ_TO_PTR(fun))->type = type;
    return fun;
}

vn_obj_t vn_make_closure_from_proto_fun(const void *proto_fun, const vn_module_context_t *context,
                                        size_t n_closed_over, const vn_obj_t *args) {
    vn_obj_t fun;
    if (n_closed_over & VN_CLOSURE_HAS_DEFARGS) {
        fun = vn_make_function_from_proto_fun(proto_fun, context, args);
        // The defaults pair precedes the captured values: with the flag and a count of 3, args[0]
        // and args[1] are defaults and args[2] to args[4] are captured.
        args += 2;
    } else {
        fun = vn_make_function_from_proto_fun(proto_fun, context, nullptr);
    }
    return vn_obj_new_closure(fun, n_closed_over & 0xff, args);
}
