// Bytecode function objects and closures, and the argument binder that turns a call into a
// frame.
#pragma once

#include <cstddef>
#include <cstdint>

#include "py/bc.h"
#include "py/emitglue.h"
#include "py/obj.h"
#include "py/vm.h"

// A Python function. Generator and async functions are the same record with the type
// vn_type_gen_wrap or vn_type_coro_wrap; calling those makes an instance instead of running.
struct vn_obj_fun_bc_t {
    vn_obj_base_t base;
    const vn_module_context_t *context;  // globals and the module's constant tables
    vn_raw_code_t *const *child_table;   // code records the MAKE_FUNCTION operands index
    const uint8_t *bytecode;             // the prelude, then the bytecode
    // The default positional values in order (as many as the signature's D), then the
    // keyword-default dictionary when the signature has VN_SCOPE_FLAG_DEFKWARGS.
    vn_obj_t extra_args[];
};

struct vn_obj_closure_t {
    vn_obj_base_t base;
    vn_obj_t fun;
    size_t n_closed;
    vn_obj_t closed[];  // the cells, passed as the function's leading arguments
};

// def_args is null or two words: the positional-default tuple (or null) and the
// keyword-default dictionary (or null).
vn_obj_t vn_obj_new_fun_bc(const vn_obj_t *def_args, const uint8_t *bytecode, const vn_module_context_t *context,
                           vn_raw_code_t *const *child_table);

inline bool vn_obj_is_fun_bc(vn_obj_t o) {
    return vn_obj_is_type(o, &vn_type_fun_bc) || vn_obj_is_type(o, &vn_type_gen_wrap) ||
           vn_obj_is_type(o, &vn_type_coro_wrap);
}

// The attr slot of every bytecode function type: __name__, __globals__.
void vn_obj_fun_bc_attr(vn_obj_t self_in, qstr attr, vn_obj_t *dest);

// The frame size a call of fun needs (decoded from its signature).
void vn_obj_fun_bc_frame_size(const vn_obj_fun_bc_t *fun, size_t *n_state, size_t *n_exc_stack);

// Binds a call's arguments (n_args positional values, then n_kw name/value pairs) onto the
// frame's local slots following the function's signature, wraps captured parameters in cells
// and points ip at the first instruction. code_state->fun_bc and n_state must be set. Raises
// TypeError for every mismatch, before any of the function's code runs.
void vn_setup_code_state(vn_code_state_t *code_state, size_t n_args, size_t n_kw, const vn_obj_t *args);
