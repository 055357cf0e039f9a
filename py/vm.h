// Python frames and the bytecode interpreter.
//
// A frame (vn_code_state_t) is one activation of a bytecode function: its position, its value
// stack and local slots, and its exception stack. Ordinary calls take frames from the pystack
// (py/pystack.h); a generator's frame lives inside the generator object on the heap and keeps
// its contents between resumptions.
//
// Layout of state[] (n_state words), followed directly by the exception stack:
//
//   state[0]              bottom of the value stack; it grows upward
//   ...
//   state[n_state - 1 - k]  local slot k (slot 0 at the very top), null = unbound
//   exc_stack[0 .. n_exc_stack - 1]
//
// The value stack is empty when sp == &state[0] - 1. The compiler sizes n_state as the
// deepest stack plus the number of locals, so the stack never reaches the locals.
#pragma once

#include <cstddef>
#include <cstdint>

#include "py/bc.h"
#include "py/obj.h"
#include "py/runtime.h"

struct vn_obj_fun_bc_t;

// One entry per active try/with block.
struct vn_exc_stack_t {
    const uint8_t *handler;  // the handler's first instruction
    // The value-stack pointer when the block was set up, with bit 1 set when the entry is a
    // finally (or with) block; see vn_exc_stack_is_finally.
    vn_obj_t *val_sp;
    // The exception this entry's handler is handling; null while the protected block runs.
    vn_obj_t prev_exc;
};
static_assert(sizeof(vn_exc_stack_t) == 3 * sizeof(void *), "three words an entry");

inline bool vn_exc_stack_is_finally(const vn_exc_stack_t *e) {
    return (reinterpret_cast<uintptr_t>(e->val_sp) & 2) != 0;
}
inline vn_obj_t *vn_exc_stack_sp(const vn_exc_stack_t *e) {
    return reinterpret_cast<vn_obj_t *>(reinterpret_cast<uintptr_t>(e->val_sp) & ~uintptr_t(2));
}
inline vn_obj_t *vn_exc_stack_tag_sp(vn_obj_t *sp, bool is_finally) {
    return reinterpret_cast<vn_obj_t *>(reinterpret_cast<uintptr_t>(sp) | (is_finally ? 2u : 0u));
}

struct vn_code_state_t {
    vn_obj_fun_bc_t *fun_bc;  // the function being run: bytecode and module context
    // While an instruction runs, its opcode byte; saved at a yield (the resumption point);
    // null once a generator has finished.
    const uint8_t *ip;
    vn_obj_t *sp;             // top of the value stack, saved across suspensions
    uint16_t n_state;
    uint16_t exc_sp_idx;      // exception-stack entries in use, saved across suspensions
    vn_obj_dict_t *old_globals;  // the caller's globals, restored on return
    vn_obj_t state[];         // n_state words, then the exception stack
};

static_assert(offsetof(vn_code_state_t, state) == 5 * sizeof(void *),
              "the frame header is five words (20 bytes on the 32-bit target)");

// Bytes of a frame with n_state slots and n_exc_stack exception entries.
constexpr size_t vn_code_state_size(size_t n_state, size_t n_exc_stack) {
    return sizeof(vn_code_state_t) + n_state * sizeof(vn_obj_t) + n_exc_stack * sizeof(vn_exc_stack_t);
}

inline vn_exc_stack_t *vn_code_state_exc_stack(vn_code_state_t *cs) {
    return reinterpret_cast<vn_exc_stack_t *>(cs->state + cs->n_state);
}

// Runs the frame until it returns, yields or lets an exception escape. inject_exc, when not
// null, is raised at the frame's ip as if by RAISE_OBJ, unless the instruction there is
// YIELD_FROM, which passes it to the iterator it delegates to. Never raises itself: an escaping
// exception is returned (VN_VM_RETURN_EXCEPTION) in state[0].
vn_vm_return_kind_t vn_execute_bytecode(vn_code_state_t *code_state, vn_obj_t inject_exc);

// The number of four-word slots an iterator takes on the value stack.
constexpr size_t VN_OBJ_ITER_BUF_NSLOTS = sizeof(vn_obj_iter_buf_t) / sizeof(vn_obj_t);
static_assert(VN_OBJ_ITER_BUF_NSLOTS == 4);
