// Runtime operations and the interpreter state's lifecycle.
//
// The generic operations that the bytecode interpreter, the built-in functions and every native
// module use on arbitrary values: names, operators, attributes, calls, iteration, unpacking,
// import hooks, raising, argument parsing, and the pending-exception scheduler. Every function
// here may raise (through py/nlr.h) unless its name ends in _maybe or it says otherwise.
#pragma once

#include <cstdarg>
#include <cstddef>
#include <cstdint>

#include "py/nlr.h"
#include "py/obj.h"
#include "py/objexcept.h"
#include "py/pystack.h"
#include "py/stackctrl.h"
#include "py/vnprint.h"
#include "py/vnstate.h"

// ---- Lifecycle -------------------------------------------------------------------------------

// Initialise the interpreter state (after gc_init and vn_pystack_init): interned strings, no
// pending exception, the pre-made exceptions, sys.modules, __main__, sys.path [""], sys.argv [].
void vn_init();
void vn_deinit();

// ---- Pending exceptions and the scheduler ----------------------------------------------------

enum vn_handle_pending_behaviour_t : uint8_t {
    VN_HANDLE_PENDING_CALLBACKS_ONLY = 0,
    VN_HANDLE_PENDING_CALLBACKS_AND_EXCEPTIONS = 1,
    VN_HANDLE_PENDING_CALLBACKS_AND_CLEAR_EXCEPTIONS = 2,
};

void vn_sched_keyboard_interrupt();   // callable from interrupt context
void vn_sched_exception(vn_obj_t exc); // make exc pending (interrupt context allowed)
void vn_handle_pending(bool raise_exc);
void vn_handle_pending_internal(vn_handle_pending_behaviour_t behaviour);
void vn_event_handle_nowait();
void vn_event_wait_indefinite();
void vn_event_wait_ms(vn_uint_t timeout_ms);
// The pending exception as it is now, or null. Interrupt handlers and other threads store it,
// so it is read atomically; relaxed is enough (it compiles to a plain load), because acting on
// it goes through vn_handle_pending_internal, whose exchange orders the taking.
inline vn_obj_t vn_pending_exception_peek() {
    return __atomic_load_n(&VN_STATE_THREAD(vn_pending_exception), __ATOMIC_RELAXED);
}
inline bool vn_pending_exception_is_set() {
    return vn_pending_exception_peek() != VN_OBJ_NULL;
}

// ---- Special-method names --------------------------------------------------------------------

extern const qstr_short_t vn_unary_op_method_name[VN_UNARY_OP_NUM];
extern const qstr_short_t vn_binary_op_method_name[VN_BINARY_OP_NUM_RUNTIME];

// ---- Names (py/runtime.cpp, the interpreter's part) ------------------------------------------

inline vn_obj_dict_t *vn_locals_get() {
    return VN_STATE_THREAD(dict_locals);
}
inline void vn_locals_set(vn_obj_dict_t *d) {
    VN_STATE_THREAD(dict_locals) = d;
}
inline vn_obj_dict_t *vn_globals_get() {
    return VN_STATE_THREAD(dict_globals);
}
inline void vn_globals_set(vn_obj_dict_t *d) {
    VN_STATE_THREAD(dict_globals) = d;
}

// Restores the globals and locals when a jump leaves the region that changed them.
struct nlr_jump_callback_node_globals_locals_t {
    nlr_jump_callback_node_t callback;
    vn_obj_dict_t *globals;
    vn_obj_dict_t *locals;
};
void vn_globals_locals_set_from_nlr_jump_callback(nlr_jump_callback_node_t *node);

vn_obj_t vn_load_name(qstr qst);
vn_obj_t vn_load_global(qstr qst);
vn_obj_t vn_load_build_class();
void vn_store_name(qstr qst, vn_obj_t obj);
void vn_store_global(qstr qst, vn_obj_t obj);
void vn_delete_name(qstr qst);
void vn_delete_global(qstr qst);

// ---- Operators -------------------------------------------------------------------------------

vn_obj_t vn_unary_op(vn_unary_op_t op, vn_obj_t arg);
vn_obj_t vn_binary_op(vn_binary_op_t op, vn_obj_t lhs, vn_obj_t rhs);

// ---- Attributes ------------------------------------------------------------------------------

vn_obj_t vn_load_attr(vn_obj_t base, qstr attr);
void vn_convert_member_lookup(vn_obj_t obj, const vn_obj_type_t *type, vn_obj_t member, vn_obj_t *dest);
void vn_load_method(vn_obj_t base, qstr attr, vn_obj_t *dest);
void vn_load_method_maybe(vn_obj_t base, qstr attr, vn_obj_t *dest);
void vn_load_method_protected(vn_obj_t obj, qstr attr, vn_obj_t *dest, bool catch_all_exc);
void vn_load_super_method(qstr attr, vn_obj_t *dest);
void vn_store_attr(vn_obj_t base, qstr attr, vn_obj_t val);
inline void vn_delete_attr(vn_obj_t base, qstr attr) {
    vn_store_attr(base, attr, VN_OBJ_NULL);
}

// ---- Calls -----------------------------------------------------------------------------------

vn_obj_t vn_call_function_0(vn_obj_t fun);
vn_obj_t vn_call_function_1(vn_obj_t fun, vn_obj_t arg);
vn_obj_t vn_call_function_2(vn_obj_t fun, vn_obj_t arg1, vn_obj_t arg2);
vn_obj_t vn_call_function_n_kw(vn_obj_t fun, size_t n_args, size_t n_kw, const vn_obj_t *args);
vn_obj_t vn_call_method_n_kw(size_t n_args, size_t n_kw, const vn_obj_t *args);
vn_obj_t vn_call_method_n_kw_var(bool have_self, size_t n_args_n_kw, const vn_obj_t *args);
vn_obj_t vn_call_method_self_n_kw(vn_obj_t meth, vn_obj_t self, size_t n_args, size_t n_kw,
                                  const vn_obj_t *args);
vn_obj_t vn_call_function_1_protected(vn_obj_t fun, vn_obj_t arg);
vn_obj_t vn_call_function_2_protected(vn_obj_t fun, vn_obj_t arg1, vn_obj_t arg2);

struct vn_call_args_t {
    vn_obj_t fun;
    size_t n_args;
    size_t n_kw;
    size_t n_alloc;
    vn_obj_t *args;
};

// Checks the argument counts of a native function against its signature (see
// VN_OBJ_FUN_MAKE_SIG); raises TypeError with the fixed messages.
void vn_arg_check_num_sig(size_t n_args, size_t n_kw, uint32_t sig);
inline void vn_arg_check_num(size_t n_args, size_t n_kw, size_t n_args_min, size_t n_args_max,
                             bool takes_kw) {
    vn_arg_check_num_sig(n_args, n_kw,
                         VN_OBJ_FUN_MAKE_SIG(static_cast<uint32_t>(n_args_min),
                                             static_cast<uint32_t>(n_args_max), takes_kw));
}

// ---- Native argument parsing (py/argcheck.cpp) -----------------------------------------------

enum : uint16_t {
    VN_ARG_BOOL = 0x001,
    VN_ARG_INT = 0x002,
    VN_ARG_OBJ = 0x003,
    VN_ARG_KIND_MASK = 0x0ff,
    VN_ARG_REQUIRED = 0x100,
    VN_ARG_KW_ONLY = 0x200,
};

union vn_arg_val_t {
    bool u_bool;
    vn_int_t u_int;
    vn_obj_t u_obj;
    vn_rom_error_text_t u_rom_obj;
};

struct vn_arg_t {
    uint16_t qst;    // argument name
    uint16_t flags;  // kind | VN_ARG_REQUIRED | VN_ARG_KW_ONLY
    vn_arg_val_t defval;
};

// An arg descriptor in a constant table:
//     { VN_QSTR_start, VN_ARG_INT, {.u_int = 0} },
void vn_arg_parse_all(size_t n_pos, const vn_obj_t *pos, vn_map_t *kws, size_t n_allowed,
                      const vn_arg_t *allowed, vn_arg_val_t *out_vals);
void vn_arg_parse_all_kw_array(size_t n_pos, size_t n_kw, const vn_obj_t *args, size_t n_allowed,
                               const vn_arg_t *allowed, vn_arg_val_t *out_vals);

vn_int_t vn_arg_validate_int(vn_int_t i, vn_int_t required_i, qstr arg_name);
vn_int_t vn_arg_validate_int_min(vn_int_t i, vn_int_t min, qstr arg_name);
vn_int_t vn_arg_validate_int_max(vn_int_t i, vn_int_t max, qstr arg_name);
vn_int_t vn_arg_validate_int_range(vn_int_t i, vn_int_t min, vn_int_t max, qstr arg_name);
size_t vn_arg_validate_length(size_t length, size_t required_length, qstr arg_name);
size_t vn_arg_validate_length_min(size_t length, size_t min, qstr arg_name);
size_t vn_arg_validate_length_max(size_t length, size_t max, qstr arg_name);
size_t vn_arg_validate_length_range(size_t length, size_t min, size_t max, qstr arg_name);
vn_int_t vn_arg_validate_index_range(vn_int_t index, vn_int_t min, vn_int_t max, qstr arg_name);
vn_obj_t vn_arg_validate_type(vn_obj_t obj, const vn_obj_type_t *type, qstr arg_name);
vn_obj_t vn_arg_validate_type_or_none(vn_obj_t obj, const vn_obj_type_t *type, qstr arg_name);
vn_obj_t vn_arg_validate_type_int(vn_obj_t obj, qstr arg_name);
vn_obj_t vn_arg_validate_type_string(vn_obj_t obj, qstr arg_name);  // str (interned or object)
vn_obj_t vn_arg_validate_type_float(vn_obj_t obj, qstr arg_name);
vn_float_t vn_arg_validate_obj_float_non_negative(vn_obj_t float_in, vn_float_t default_for_null, qstr arg_name);
VN_NORETURN void vn_arg_error_invalid(qstr arg_name);
VN_NORETURN void vn_arg_error_unimpl_kw();
VN_NORETURN void vn_arg_error_terse_mismatch();

// ---- Iteration and unpacking -----------------------------------------------------------------

vn_obj_t vn_getiter(vn_obj_t o, vn_obj_iter_buf_t *iter_buf);
vn_obj_t vn_iternext_allow_raise(vn_obj_t o);  // null = exhausted; StopIteration may propagate
vn_obj_t vn_iternext(vn_obj_t o);              // null = exhausted (value in stop_iteration_arg)

enum vn_vm_return_kind_t : uint8_t {
    VN_VM_RETURN_NORMAL = 0,
    VN_VM_RETURN_YIELD = 1,
    VN_VM_RETURN_EXCEPTION = 2,
};
vn_vm_return_kind_t vn_resume(vn_obj_t self_in, vn_obj_t send_value, vn_obj_t throw_value, vn_obj_t *ret_val);

inline vn_obj_t vn_make_stop_iteration(vn_obj_t o) {
    VN_STATE_THREAD(stop_iteration_arg) = o;
    return VN_OBJ_STOP_ITERATION;
}

void vn_unpack_sequence(vn_obj_t seq, size_t num, vn_obj_t *items);
void vn_unpack_ex(vn_obj_t seq, size_t num, vn_obj_t *items);
vn_obj_t vn_store_map(vn_obj_t map, vn_obj_t key, vn_obj_t value);

// ---- Import ----------------------------------------------------------------------------------

vn_obj_t vn_import_name(qstr name, vn_obj_t fromlist, vn_obj_t level);
vn_obj_t vn_import_from(vn_obj_t module, qstr name);
void vn_import_all(vn_obj_t module);

// ---- Raising (py/runtime.cpp and py/objexcept.cpp) -------------------------------------------

vn_obj_t vn_make_raise_obj(vn_obj_t o);
VN_NORETURN void vn_raise_msg(const vn_obj_type_t *exc_type, vn_rom_error_text_t msg);
VN_NORETURN void vn_raise_msg_varg(const vn_obj_type_t *exc_type, vn_rom_error_text_t fmt, ...);
VN_NORETURN void vn_raise_msg_str(const vn_obj_type_t *exc_type, const char *msg);
VN_NORETURN void vn_raise_type_arg(const vn_obj_type_t *exc_type, vn_obj_t arg);
VN_NORETURN void vn_raise_ValueError(vn_rom_error_text_t msg);
VN_NORETURN void vn_raise_ValueError_varg(vn_rom_error_text_t fmt, ...);
VN_NORETURN void vn_raise_TypeError(vn_rom_error_text_t msg);
VN_NORETURN void vn_raise_TypeError_varg(vn_rom_error_text_t fmt, ...);
VN_NORETURN void vn_raise_AttributeError(vn_rom_error_text_t msg);
VN_NORETURN void vn_raise_RuntimeError(vn_rom_error_text_t msg);
VN_NORETURN void vn_raise_RuntimeError_varg(vn_rom_error_text_t fmt, ...);
VN_NORETURN void vn_raise_IndexError(vn_rom_error_text_t msg);
VN_NORETURN void vn_raise_IndexError_varg(vn_rom_error_text_t fmt, ...);
VN_NORETURN void vn_raise_NotImplementedError(vn_rom_error_text_t msg);
VN_NORETURN void vn_raise_NotImplementedError_varg(vn_rom_error_text_t fmt, ...);
VN_NORETURN void vn_raise_OverflowError_varg(vn_rom_error_text_t fmt, ...);
VN_NORETURN void vn_raise_OSError(int errno_);
VN_NORETURN void vn_raise_OSError_msg(vn_rom_error_text_t msg);
VN_NORETURN void vn_raise_OSError_msg_varg(vn_rom_error_text_t fmt, ...);
VN_NORETURN void vn_raise_OSError_errno_str(int errno_, vn_obj_t str);
VN_NORETURN void vn_raise_ConnectionError(vn_rom_error_text_t msg);
VN_NORETURN void vn_raise_BrokenPipeError();
VN_NORETURN void vn_raise_ZeroDivisionError();
VN_NORETURN void vn_raise_StopIteration(vn_obj_t arg);
VN_NORETURN void vn_raise_TypeError_int_conversion(vn_obj_t arg);
VN_NORETURN void vn_raise_recursion_depth();
VN_NORETURN void vn_raise_MemoryError();
