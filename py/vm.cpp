// The bytecode interpreter: one activation of a bytecode function, run on its frame.
//
// The loop fetches the opcode at ip, dispatches through a table of entry points generated from
// the opcode list (py/bc0.h), and executes the instruction on the frame's value stack. With
// VANTOR_VM_COMPUTED_GOTO (the default) the table holds label addresses; otherwise a plain
// switch over the same handler numbers is used. Both tables live in read-only memory: a byte
// table from opcode to handler number, and the handlers' entry points.
//
// Hot state and where it is saved:
//   ip          local; stored into code_state->ip at every dispatch, before the instruction
//               runs, so that an exception always finds the instruction that raised it.
//   sp          local; saved into the frame only at FOR_ITER and YIELD_FROM (a StopIteration
//               there is finished by the exception procedure, which needs the stack), at a
//               yield and at the return. Any other exception gets its stack pointer from the
//               handler's exception-stack entry.
//   fastn       local; slot 0 of the locals (slot k is fastn[-k]); never changes.
//   exc_sp      volatile local: it changes after the nlr push and the exception procedure
//               reads it; saved into code_state->exc_sp_idx at a yield.
// The value stack itself is frame memory (pystack or generator object), which the collector
// scans, so nothing pushed needs any extra rooting across an allocation.
//
// What the calls an instruction makes may do:
//   may raise          every runtime operation (names, attributes, subscripts, operators,
//                      calls, iteration, imports), the pending-work check, allocation;
//   may allocate       (and so run a collection) building values, making functions, calls,
//                      almost every runtime operation;
//   may run Python     calls, attribute loads and stores (properties, __getattr__), operators
//                      and comparisons (special methods), truth tests (__bool__, __len__),
//                      iteration, subscripts, imports, `with` enter and exit;
//   none of these      constants, fast locals and cells, stack shuffles, jumps themselves,
//                      exception-stack bookkeeping.
// Python code runs in its own frame through a nested call of vn_execute_bytecode; it never
// touches this frame, so nothing has to be reloaded after a call returns.
//
// Exceptions: an nlr buffer is pushed on entry; every exception raised below arrives there, is
// matched against the exception stack, and either resumes the loop at a handler (with a fresh
// buffer) or ends the activation with VN_VM_RETURN_EXCEPTION. finally and with blocks run
// without recursion: a return or a jump through them leaves its pending value and a small
// integer marker on the value stack, and END_FINALLY / WITH_CLEANUP pick the unwinding up again.
#include <array>
#include <cstring>

#include "py/bc0.h"
#include "py/objexcept.h"
#include "py/objfun.h"
#include "py/runtime.h"
#include "py/vm.h"
#include "py/vnhal.h"

#ifndef VANTOR_VM_COMPUTED_GOTO
#define VANTOR_VM_COMPUTED_GOTO (1)
#endif

// The record of an instance of a Python class, as far as attribute loads read it: the member
// map follows the header.
struct vm_instance_view_t {
    vn_obj_base_t base;
    vn_map_t members;
};

// ---- Handler numbers -------------------------------------------------------------------------

enum vm_handler_t : uint8_t {
    VM_H_INVALID = 0,
#define VN_X(name, value, format, stack) VM_H_##name,
    VN_BC_OPCODES(VN_X)
#undef VN_X
#define VN_M(name, first, count, stack) VM_H_##name,
    VN_BC_MULTI_OPCODES(VN_M)
#undef VN_M
    VM_H_COUNT,
};

static constexpr std::array<uint8_t, 256> vm_make_handler_table() {
    std::array<uint8_t, 256> t{};
#define VN_X(name, value, format, stack) t[value] = VM_H_##name;
    VN_BC_OPCODES(VN_X)
#undef VN_X
#define VN_M(name, first, count, stack)                                                        \
    for (int i = first; i < first + count; i++) {                                              \
        t[i] = VM_H_##name;                                                                     \
    }
    VN_BC_MULTI_OPCODES(VN_M)
#undef VN_M
    return t;
}
static constexpr std::array<uint8_t, 256> vm_handler_of = vm_make_handler_table();
static_assert(vm_handler_of[0x00] == VM_H_INVALID && vm_handler_of[0xfa] == VM_H_INVALID);
static_assert(vm_handler_of[VN_BC_RETURN_VALUE] == VM_H_RETURN_VALUE);

// ---- Slow paths ------------------------------------------------------------------------------

VN_NORETURN static void raise_unbound_local() {
    vn_raise_msg(&vn_type_NameError, VN_ERROR_TEXT("local variable referenced before assignment"));
}

// The exception being handled by the innermost running handler at or below e, or null.
static vn_obj_t handled_exception(const vn_exc_stack_t *e, const vn_exc_stack_t *exc_stack) {
    for (; e >= exc_stack; e--) {
        if (e->prev_exc != VN_OBJ_NULL) {
            return e->prev_exc;
        }
    }
    return VN_OBJ_NULL;
}

static void set_context(vn_obj_t exc, vn_obj_t context) {
    if (context != VN_OBJ_NULL && context != exc && vn_obj_is_exception_instance(exc)) {
        vn_obj_exception_get_native(exc)->context = context;
    }
}

// The same for an exception caught on its way out: a context it already got where it was
// raised is kept.
static void set_context_if_unset(vn_obj_t exc, vn_obj_t context) {
    if (vn_obj_is_exception_instance(exc) && vn_obj_exception_get_native(exc)->context == VN_OBJ_NULL) {
        set_context(exc, context);
    }
}

static void add_traceback(vn_code_state_t *code_state, vn_obj_t exc, const uint8_t *ip) {
    if (!vn_obj_is_exception_instance(exc)) {
        return;
    }
    const vn_obj_fun_bc_t *fun = code_state->fun_bc;
    const vn_module_constants_t *cm = &fun->context->constants;
    vn_bc_prelude_t prelude;
    vn_bc_decode_prelude(fun->bytecode, &prelude);
    size_t line = vn_bc_get_line(prelude.line_info, prelude.line_info_top, static_cast<size_t>(ip - prelude.opcodes));
    vn_obj_exception_add_traceback(exc, vn_module_qstr(cm, 0), line, vn_module_qstr(cm, prelude.name_index));
}

static void pending_work() {
    vn_hal_run_background_tasks();
    if (VN_UNLIKELY(vn_pending_exception_is_set())) {
        vn_handle_pending_internal(VN_HANDLE_PENDING_CALLBACKS_AND_EXCEPTIONS);
    }
}

// RAISE_FROM: the cause is an exception (a class is instantiated) or None.
static vn_obj_t make_cause(vn_obj_t cause) {
    if (cause == vn_const_none || vn_obj_is_exception_instance(cause)) {
        return cause;
    }
    if (vn_obj_is_exception_type(cause)) {
        return vn_call_function_0(cause);
    }
    vn_raise_TypeError(VN_ERROR_TEXT("exception causes must derive from BaseException"));
}

// BUILD_SLICE followed by a subscript of a type that accepts a slice living only on the
// native stack: the slice is never allocated. Returns true when it did the subscript.
static bool stack_slice_subscr(vn_obj_t **sp_io, uint8_t next_op, vn_obj_t start, vn_obj_t stop, vn_obj_t step) {
    vn_obj_t *sp = *sp_io;  // sp[0] is where start was
    if (next_op == VN_BC_LOAD_SUBSCR) {
        vn_obj_t obj = sp[-1];
        if (!VN_OBJ_IS_OBJ(obj) || !(vn_obj_get_type(obj)->flags & VN_TYPE_FLAG_STACK_SLICE)) {
            return false;
        }
        vn_obj_slice_t slice = {{&vn_type_slice}, start, stop, step};
        sp[-1] = vn_obj_subscr(obj, VN_OBJ_FROM_PTR(&slice), VN_OBJ_SENTINEL);
        *sp_io = sp - 1;
        return true;
    }
    if (next_op == VN_BC_STORE_SUBSCR) {
        vn_obj_t obj = sp[-1];
        if (!VN_OBJ_IS_OBJ(obj) || !(vn_obj_get_type(obj)->flags & VN_TYPE_FLAG_STACK_SLICE)) {
            return false;
        }
        vn_obj_slice_t slice = {{&vn_type_slice}, start, stop, step};
        vn_obj_subscr(obj, VN_OBJ_FROM_PTR(&slice), sp[-2]);
        *sp_io = sp - 3;
        return true;
    }
    return false;
}

// ---- The loop --------------------------------------------------------------------------------

#if VANTOR_VM_COMPUTED_GOTO
#define VM_ENTRY(name) entry_##name
#define VM_DISPATCH()                                                                          \
    do {                                                                                        \
        code_state->ip = ip;                                                                    \
        goto *entry_table[vm_handler_of[*ip++]];                                                \
    } while (0)
#else
#define VM_ENTRY(name) case VM_H_##name
#define VM_DISPATCH() goto dispatch_loop
#endif

#define VM_PENDING_DISPATCH()                                                                  \
    do {                                                                                        \
        pending_work();                                                                         \
        VM_DISPATCH();                                                                          \
    } while (0)

// Operand decoding; ip is past the opcode.
#define DECODE_UINT vn_uint_t unum = vn_bc_decode_uint(&ip)
#define DECODE_QSTR qstr qst = vn_module_qstr(cm, vn_bc_decode_uint(&ip))
#define DECODE_SLABEL ptrdiff_t slab = vn_bc_decode_slabel(&ip)
#define DECODE_ULABEL ptrdiff_t ulab = vn_bc_decode_ulabel(&ip)

#define PUSH(v) (VN_ASSERT(sp + 1 < &code_state->state[code_state->n_state]), *++sp = (v))
#define POP() (*sp--)
#define TOP() (*sp)
#define SET_TOP(v) (*sp = (v))

// A local slot, bounds-checked in debug builds.
#define FAST(k) (*vm_fast_slot(fastn, (k), code_state))
static inline vn_obj_t *vm_fast_slot(vn_obj_t *fastn, size_t k, const vn_code_state_t *code_state) {
    VN_ASSERT(k < code_state->n_state);
    (void)code_state;
    return fastn - k;
}

static inline vn_obj_cell_t *vm_cell(vn_obj_t o) {
    VN_ASSERT(vn_obj_is_type(o, &vn_type_cell));
    return VN_OBJ_TO_PTR(o);
}

vn_vm_return_kind_t vn_execute_bytecode(vn_code_state_t *code_state, vn_obj_t inject_exc_in) {
#if VANTOR_VM_COMPUTED_GOTO
    static const void *const entry_table[VM_H_COUNT] = {
        &&entry_INVALID,
#define VN_X(name, value, format, stack) &&entry_##name,
        VN_BC_OPCODES(VN_X)
#undef VN_X
#define VN_M(name, first, count, stack) &&entry_##name,
        VN_BC_MULTI_OPCODES(VN_M)
#undef VN_M
    };
#endif

    vn_obj_t *const fastn = &code_state->state[code_state->n_state - 1];
    vn_exc_stack_t *const exc_stack = vn_code_state_exc_stack(code_state);
    vn_exc_stack_t *volatile exc_sp = exc_stack + code_state->exc_sp_idx - 1;
    volatile vn_obj_t inject_exc = inject_exc_in;
    const vn_obj_fun_bc_t *const fun = code_state->fun_bc;
    const vn_module_constants_t *const cm = &fun->context->constants;
#if VANTOR_DEBUG
    size_t n_state_dbg, n_exc_stack_dbg;
    vn_obj_fun_bc_frame_size(fun, &n_state_dbg, &n_exc_stack_dbg);
    VN_ASSERT(n_state_dbg == code_state->n_state);
#endif

    for (;;) {
        nlr_buf_t nlr;
        if (nlr_push(&nlr) == 0) {
            const uint8_t *ip = code_state->ip;
            vn_obj_t *sp = code_state->sp;
            size_t unwind_count;

            if (inject_exc != VN_OBJ_NULL && *ip != VN_BC_YIELD_FROM) {
                vn_obj_t exc = inject_exc;
                inject_exc = VN_OBJ_NULL;
                nlr_raise(vn_make_raise_obj(exc));
            }

#if !VANTOR_VM_COMPUTED_GOTO
        dispatch_loop:
            code_state->ip = ip;
            switch (vm_handler_of[*ip++]) {
#else
            VM_DISPATCH();
#endif

            // ---- Constants ----

            VM_ENTRY(LOAD_CONST_FALSE): {
                PUSH(vn_const_false);
                VM_DISPATCH();
            }
            VM_ENTRY(LOAD_CONST_NONE): {
                PUSH(vn_const_none);
                VM_DISPATCH();
            }
            VM_ENTRY(LOAD_CONST_TRUE): {
                PUSH(vn_const_true);
                VM_DISPATCH();
            }
            VM_ENTRY(LOAD_NULL): {
                PUSH(VN_OBJ_NULL);
                VM_DISPATCH();
            }

            VM_ENTRY(LOAD_CONST_SMALL_INT): {
                vn_int_t v = vn_bc_decode_int(&ip);
                VN_ASSERT(VN_SMALL_INT_FITS(v));
                PUSH(VN_OBJ_NEW_SMALL_INT(v));
                VM_DISPATCH();
            }
            VM_ENTRY(LOAD_CONST_SMALL_INT_MULTI): {
                PUSH(VN_OBJ_NEW_SMALL_INT(static_cast<vn_int_t>(ip[-1]) - VN_BC_LOAD_CONST_SMALL_INT_MULTI -
                                          VN_BC_SMALL_INT_MULTI_EXCESS));
                VM_DISPATCH();
            }
            VM_ENTRY(LOAD_CONST_STRING): {
                DECODE_QSTR;
                PUSH(VN_OBJ_NEW_QSTR(qst));
                VM_DISPATCH();
            }
            VM_ENTRY(LOAD_CONST_OBJ): {
                DECODE_UINT;
                PUSH(vn_module_obj(cm, unum));
                VM_DISPATCH();
            }

            // ---- Local slots and cells ----

            VM_ENTRY(LOAD_FAST_MULTI): {
                vn_obj_t obj = FAST(static_cast<size_t>(ip[-1] - VN_BC_LOAD_FAST_MULTI));
                if (VN_UNLIKELY(obj == VN_OBJ_NULL)) {
                    raise_unbound_local();
                }
                PUSH(obj);
                VM_DISPATCH();
            }
            VM_ENTRY(LOAD_FAST_N): {
                DECODE_UINT;
                vn_obj_t obj = FAST(unum);
                if (VN_UNLIKELY(obj == VN_OBJ_NULL)) {
                    raise_unbound_local();
                }
                PUSH(obj);
                VM_DISPATCH();
            }
            VM_ENTRY(STORE_FAST_MULTI): {
                FAST(static_cast<size_t>(ip[-1] - VN_BC_STORE_FAST_MULTI)) = POP();
                VM_DISPATCH();
            }
            VM_ENTRY(STORE_FAST_N): {
                DECODE_UINT;
                FAST(unum) = POP();
                VM_DISPATCH();
            }
            VM_ENTRY(DELETE_FAST): {
                DECODE_UINT;
                if (FAST(unum) == VN_OBJ_NULL) {
                    raise_unbound_local();
                }
                FAST(unum) = VN_OBJ_NULL;
                VM_DISPATCH();
            }
            VM_ENTRY(LOAD_DEREF): {
                DECODE_UINT;
                vn_obj_t obj = vm_cell(FAST(unum))->obj;
                if (VN_UNLIKELY(obj == VN_OBJ_NULL)) {
                    raise_unbound_local();
                }
                PUSH(obj);
                VM_DISPATCH();
            }
            VM_ENTRY(STORE_DEREF): {
                DECODE_UINT;
                vm_cell(FAST(unum))->obj = POP();
                VM_DISPATCH();
            }
            VM_ENTRY(DELETE_DEREF): {
                DECODE_UINT;
                vn_obj_cell_t *cell = vm_cell(FAST(unum));
                if (cell->obj == VN_OBJ_NULL) {
                    raise_unbound_local();
                }
                cell->obj = VN_OBJ_NULL;
                VM_DISPATCH();
            }

            // ---- Names ----

            VM_ENTRY(LOAD_NAME): {
                DECODE_QSTR;
                PUSH(vn_load_name(qst));
                VM_DISPATCH();
            }
            VM_ENTRY(LOAD_GLOBAL): {
                DECODE_QSTR;
                PUSH(vn_load_global(qst));
                VM_DISPATCH();
            }
            VM_ENTRY(STORE_NAME): {
                DECODE_QSTR;
                vn_store_name(qst, POP());
                VM_DISPATCH();
            }
            VM_ENTRY(STORE_GLOBAL): {
                DECODE_QSTR;
                vn_store_global(qst, POP());
                VM_DISPATCH();
            }
            VM_ENTRY(DELETE_NAME): {
                DECODE_QSTR;
                vn_delete_name(qst);
                VM_DISPATCH();
            }
            VM_ENTRY(DELETE_GLOBAL): {
                DECODE_QSTR;
                vn_delete_global(qst);
                VM_DISPATCH();
            }
            VM_ENTRY(LOAD_BUILD_CLASS): {
                PUSH(vn_load_build_class());
                VM_DISPATCH();
            }

            // ---- Attributes and subscripts ----

            VM_ENTRY(LOAD_ATTR): {
                DECODE_QSTR;
                vn_obj_t top = TOP();
                // An instance of a Python class: its own members first, without the general
                // lookup (and without making a bound method: members are plain values).
                if (VN_OBJ_IS_OBJ(top) &&
                    (reinterpret_cast<const vn_obj_base_t *>(top)->type->flags & VN_TYPE_FLAG_USER_CLASS)) {
                    vm_instance_view_t *inst = VN_OBJ_TO_PTR(top);
                    vn_map_elem_t *elem = vn_map_lookup(&inst->members, VN_OBJ_NEW_QSTR(qst), VN_MAP_LOOKUP);
                    if (elem != nullptr) {
                        SET_TOP(elem->value);
                        VM_DISPATCH();
                    }
                }
                SET_TOP(vn_load_attr(top, qst));
                VM_DISPATCH();
            }
            VM_ENTRY(LOAD_METHOD): {
                DECODE_QSTR;
                vn_load_method(*sp, qst, sp);
                sp += 1;
                VM_DISPATCH();
            }
            VM_ENTRY(LOAD_SUPER_METHOD): {
                // (super, class, self) -> (method, self)
                DECODE_QSTR;
                sp -= 1;
                vn_load_super_method(qst, sp - 1);
                VM_DISPATCH();
            }
            VM_ENTRY(STORE_ATTR): {
                DECODE_QSTR;
                vn_store_attr(sp[0], qst, sp[-1]);
                sp -= 2;
                VM_DISPATCH();
            }
            VM_ENTRY(LOAD_SUBSCR): {
                vn_obj_t index = POP();
                SET_TOP(vn_obj_subscr(TOP(), index, VN_OBJ_SENTINEL));
                VM_DISPATCH();
            }
            VM_ENTRY(STORE_SUBSCR): {
                // (value, object, index); a null value deletes
                vn_obj_subscr(sp[-1], sp[0], sp[-2]);
                sp -= 3;
                VM_DISPATCH();
            }

            // ---- Stack ----

            VM_ENTRY(DUP_TOP): {
                vn_obj_t top = TOP();
                PUSH(top);
                VM_DISPATCH();
            }
            VM_ENTRY(DUP_TOP_TWO): {
                sp += 2;
                sp[0] = sp[-2];
                sp[-1] = sp[-3];
                VM_DISPATCH();
            }
            VM_ENTRY(POP_TOP): {
                sp -= 1;
                VM_DISPATCH();
            }
            VM_ENTRY(ROT_TWO): {
                vn_obj_t top = sp[0];
                sp[0] = sp[-1];
                sp[-1] = top;
                VM_DISPATCH();
            }
            VM_ENTRY(ROT_THREE): {
                // a b c -> c a b
                vn_obj_t top = sp[0];
                sp[0] = sp[-1];
                sp[-1] = sp[-2];
                sp[-2] = top;
                VM_DISPATCH();
            }

            // ---- Jumps ----

            VM_ENTRY(JUMP): {
                DECODE_SLABEL;
                ip += slab;
                VM_PENDING_DISPATCH();
            }
            VM_ENTRY(POP_JUMP_IF_TRUE): {
                DECODE_SLABEL;
                if (vn_obj_is_true(POP())) {
                    ip += slab;
                }
                VM_PENDING_DISPATCH();
            }
            VM_ENTRY(POP_JUMP_IF_FALSE): {
                DECODE_SLABEL;
                if (!vn_obj_is_true(POP())) {
                    ip += slab;
                }
                VM_PENDING_DISPATCH();
            }
            VM_ENTRY(JUMP_IF_TRUE_OR_POP): {
                DECODE_ULABEL;
                if (vn_obj_is_true(TOP())) {
                    ip += ulab;
                } else {
                    sp -= 1;
                }
                VM_PENDING_DISPATCH();
            }
            VM_ENTRY(JUMP_IF_FALSE_OR_POP): {
                DECODE_ULABEL;
                if (!vn_obj_is_true(TOP())) {
                    ip += ulab;
                } else {
                    sp -= 1;
                }
                VM_PENDING_DISPATCH();
            }

            // ---- Blocks ----

            VM_ENTRY(SETUP_EXCEPT): VM_ENTRY(SETUP_FINALLY): {
                bool is_finally = ip[-1] == VN_BC_SETUP_FINALLY;
                DECODE_ULABEL;
                vn_exc_stack_t *e = exc_sp + 1;
                VN_ASSERT(static_cast<size_t>(e - exc_stack) < n_exc_stack_dbg);
                e->handler = ip + ulab;
                e->val_sp = vn_exc_stack_tag_sp(sp, is_finally);
                e->prev_exc = VN_OBJ_NULL;
                exc_sp = e;
                VM_DISPATCH();
            }
            VM_ENTRY(SETUP_WITH): {
                // (m) -> (m.__exit__, m, m.__enter__())
                DECODE_ULABEL;
                vn_obj_t obj = TOP();
                vn_load_method(obj, VN_QSTR___exit__, sp);
                vn_obj_t enter[2];
                vn_load_method(obj, VN_QSTR___enter__, enter);
                vn_obj_t ret = vn_call_method_n_kw(0, 0, enter);
                sp += 1;
                vn_exc_stack_t *e = exc_sp + 1;
                VN_ASSERT(static_cast<size_t>(e - exc_stack) < n_exc_stack_dbg);
                e->handler = ip + ulab;
                e->val_sp = vn_exc_stack_tag_sp(sp, true);
                e->prev_exc = VN_OBJ_NULL;
                exc_sp = e;
                PUSH(ret);
                VM_DISPATCH();
            }
            VM_ENTRY(WITH_CLEANUP): {
                // The exit pair sits under the block's value. The call's three arguments go
                // above the pair: the compiler reserves two slots above the value for them.
                if (TOP() == vn_const_none) {
                    // (exit, m, None) -> (None)
                    sp[1] = vn_const_none;
                    sp[2] = vn_const_none;
                    vn_call_method_n_kw(3, 0, sp - 2);
                    sp -= 2;
                    SET_TOP(vn_const_none);
                } else if (VN_OBJ_IS_SMALL_INT(TOP())) {
                    // A return or jump in progress: (exit, m, data, marker) -> (data, marker)
                    vn_obj_t data = sp[-1];
                    vn_obj_t marker = sp[0];
                    sp[-1] = vn_const_none;
                    sp[0] = vn_const_none;
                    sp[1] = vn_const_none;
                    vn_call_method_n_kw(3, 0, sp - 3);
                    sp[-3] = data;
                    sp[-2] = marker;
                    sp -= 2;
                } else {
                    // (exit, m, exc): __exit__(type, exc, None) may swallow the exception.
                    VN_ASSERT(vn_obj_is_exception_instance(TOP()));
                    vn_obj_t exc = sp[0];
                    sp[0] = VN_OBJ_FROM_PTR(vn_obj_get_type(exc));
                    sp[1] = exc;
                    sp[2] = vn_const_none;
                    vn_obj_t swallow = vn_call_method_n_kw(3, 0, sp - 2);
                    sp -= 2;
                    SET_TOP(vn_obj_is_true(swallow) ? vn_const_none : exc);
                }
                VM_DISPATCH();
            }
            VM_ENTRY(END_FINALLY): {
                VN_ASSERT(exc_sp >= exc_stack);
                exc_sp = exc_sp - 1;
                vn_obj_t top = TOP();
                if (top == vn_const_none) {
                    sp -= 1;
                } else if (VN_OBJ_IS_SMALL_INT(top)) {
                    sp -= 1;
                    vn_int_t marker = VN_OBJ_SMALL_INT_VALUE(top);
                    if (marker < 0) {
                        goto unwind_return;  // the return value is on top again
                    }
                    unwind_count = static_cast<size_t>(marker);
                    goto unwind_jump;
                } else {
                    VN_ASSERT(vn_obj_is_exception_instance(top));
                    nlr_raise(top);
                }
                VM_DISPATCH();
            }
            VM_ENTRY(POP_EXCEPT_JUMP): {
                DECODE_ULABEL;
                VN_ASSERT(exc_sp >= exc_stack);
                exc_sp = exc_sp - 1;
                ip += ulab;
                VM_PENDING_DISPATCH();
            }
            VM_ENTRY(UNWIND_JUMP): {
                DECODE_SLABEL;
                PUSH(reinterpret_cast<vn_obj_t>(ip + slab));  // the destination
                unwind_count = *ip++;                         // levels, 0x80: leaving a for loop
                goto unwind_jump;
            }
        unwind_jump:
            // (..., dest) with unwind_count levels still to leave.
            while ((unwind_count & 0x7f) > 0) {
                unwind_count -= 1;
                vn_exc_stack_t *e = exc_sp;
                VN_ASSERT(e >= exc_stack);
                if (vn_exc_stack_is_finally(e)) {
                    if (e->handler >= ip) {
                        // Not yet running: run it now; its END_FINALLY (or WITH_CLEANUP) comes
                        // back here with the count left.
                        VN_ASSERT(vn_exc_stack_sp(e) == sp - 1);
                        PUSH(VN_OBJ_NEW_SMALL_INT(static_cast<vn_int_t>(unwind_count)));
                        ip = e->handler;
                        VM_DISPATCH();
                    }
                    // Already running (the jump leaves its body): drop what it would have
                    // resumed, two words of an unwind or return, or its None/exception.
                    if (VN_OBJ_IS_SMALL_INT(sp[-1])) {
                        sp[-2] = sp[0];
                        sp -= 2;
                    } else {
                        sp[-1] = sp[0];
                        sp -= 1;
                    }
                }
                exc_sp = e - 1;
            }
            ip = reinterpret_cast<const uint8_t *>(POP());
            if (unwind_count & 0x80) {
                sp -= VN_OBJ_ITER_BUF_NSLOTS;  // the loop's iterator
            }
            VM_PENDING_DISPATCH();

            // ---- Building ----

            VM_ENTRY(BUILD_TUPLE): {
                DECODE_UINT;
                sp -= static_cast<ptrdiff_t>(unum) - 1;
                SET_TOP(vn_obj_new_tuple(unum, sp));
                VM_DISPATCH();
            }
            VM_ENTRY(BUILD_LIST): {
                DECODE_UINT;
                sp -= static_cast<ptrdiff_t>(unum) - 1;
                SET_TOP(vn_obj_new_list(unum, sp));
                VM_DISPATCH();
            }
            VM_ENTRY(BUILD_SET): {
                DECODE_UINT;
                sp -= static_cast<ptrdiff_t>(unum) - 1;
                SET_TOP(vn_obj_new_set(unum, sp));
                VM_DISPATCH();
            }
            VM_ENTRY(BUILD_MAP): {
                DECODE_UINT;
                PUSH(vn_obj_new_dict(unum));
                VM_DISPATCH();
            }
            VM_ENTRY(STORE_MAP): {
                // (dict, value, key) -> (dict)
                sp -= 2;
                vn_obj_dict_store(sp[0], sp[2], sp[1]);
                VM_DISPATCH();
            }
            VM_ENTRY(STORE_COMP): {
                DECODE_UINT;
                vn_obj_t collection = sp[-static_cast<ptrdiff_t>(unum >> 2)];
                switch (unum & 3) {
                    case 0:
                        vn_obj_list_append(collection, sp[0]);
                        sp -= 1;
                        break;
                    case 1:
                        vn_obj_dict_store(collection, sp[0], sp[-1]);
                        sp -= 2;
                        break;
                    default:
                        vn_obj_set_store(collection, sp[0]);
                        sp -= 1;
                        break;
                }
                VM_DISPATCH();
            }
            VM_ENTRY(BUILD_SLICE): {
                DECODE_UINT;
                vn_obj_t step = unum == 3 ? POP() : vn_const_none;
                vn_obj_t stop = POP();
                vn_obj_t start = TOP();
                if (stack_slice_subscr(&sp, *ip, start, stop, step)) {
                    ip += 1;  // the subscript is done
                } else {
                    SET_TOP(vn_obj_new_slice(start, stop, step));
                }
                VM_DISPATCH();
            }
            VM_ENTRY(UNPACK_SEQUENCE): {
                DECODE_UINT;
                vn_unpack_sequence(sp[0], unum, sp);
                sp += static_cast<ptrdiff_t>(unum) - 1;
                VM_DISPATCH();
            }
            VM_ENTRY(UNPACK_EX): {
                DECODE_UINT;
                vn_unpack_ex(sp[0], unum, sp);
                sp += (unum & 0xff) + ((unum >> 8) & 0xff);
                VM_DISPATCH();
            }

            // ---- Functions and calls ----

            VM_ENTRY(MAKE_FUNCTION): {
                DECODE_UINT;
                PUSH(vn_make_function_from_proto_fun(fun->child_table[unum], fun->context, nullptr));
                VM_DISPATCH();
            }
            VM_ENTRY(MAKE_FUNCTION_DEFARGS): {
                // (defaults tuple, keyword-default dict) -> (function); None means none
                DECODE_UINT;
                sp -= 1;
                vn_obj_t def_args[2] = {sp[0] == vn_const_none ? VN_OBJ_NULL : sp[0],
                                        sp[1] == vn_const_none ? VN_OBJ_NULL : sp[1]};
                SET_TOP(vn_make_function_from_proto_fun(fun->child_table[unum], fun->context, def_args));
                VM_DISPATCH();
            }
            VM_ENTRY(MAKE_CLOSURE): {
                DECODE_UINT;
                size_t n_closed = *ip++;
                sp -= static_cast<ptrdiff_t>(n_closed) - 1;
                SET_TOP(vn_make_closure_from_proto_fun(fun->child_table[unum], fun->context, n_closed, sp));
                VM_DISPATCH();
            }
            VM_ENTRY(MAKE_CLOSURE_DEFARGS): {
                // (defaults tuple, keyword-default dict, cells...) -> (closure)
                DECODE_UINT;
                size_t n_closed = *ip++;
                sp -= static_cast<ptrdiff_t>(n_closed) + 1;
                for (int i = 0; i < 2; i++) {
                    if (sp[i] == vn_const_none) {
                        sp[i] = VN_OBJ_NULL;
                    }
                }
                SET_TOP(vn_make_closure_from_proto_fun(fun->child_table[unum], fun->context,
                                                       n_closed | VN_CLOSURE_HAS_DEFARGS, sp));
                VM_DISPATCH();
            }
            VM_ENTRY(CALL_FUNCTION): {
                DECODE_UINT;
                size_t n_pos = unum & 0xff;
                size_t n_kw = (unum >> 8) & 0xff;
                sp -= n_pos + 2 * n_kw;
                SET_TOP(vn_call_function_n_kw(*sp, n_pos, n_kw, sp + 1));
                VM_DISPATCH();
            }
            VM_ENTRY(CALL_FUNCTION_VAR_KW): {
                // (fun, args..., star bitmap)
                DECODE_UINT;
                sp -= (unum & 0xff) + 2 * ((unum >> 8) & 0xff) + 1;
                SET_TOP(vn_call_method_n_kw_var(false, unum, sp));
                VM_DISPATCH();
            }
            VM_ENTRY(CALL_METHOD): {
                // (method, self or null, args...)
                DECODE_UINT;
                size_t n_pos = unum & 0xff;
                size_t n_kw = (unum >> 8) & 0xff;
                sp -= n_pos + 2 * n_kw + 1;
                SET_TOP(vn_call_method_n_kw(n_pos, n_kw, sp));
                VM_PENDING_DISPATCH();
            }
            VM_ENTRY(CALL_METHOD_VAR_KW): {
                DECODE_UINT;
                sp -= (unum & 0xff) + 2 * ((unum >> 8) & 0xff) + 2;
                vn_obj_t result;
                if (sp[1] == VN_OBJ_NULL) {
                    sp[1] = sp[0];  // no self: the function moves over the empty self slot
                    result = vn_call_method_n_kw_var(false, unum, sp + 1);
                } else {
                    result = vn_call_method_n_kw_var(true, unum, sp);
                }
                SET_TOP(result);
                VM_PENDING_DISPATCH();
            }

            VM_ENTRY(RETURN_VALUE):
        unwind_return:
            // The return value is on top. finally blocks not yet running run first, with the
            // value and the marker -1 above their saved stack pointer.
            while (exc_sp >= exc_stack) {
                vn_exc_stack_t *e = exc_sp;
                if (vn_exc_stack_is_finally(e)) {
                    if (e->handler >= ip) {
                        vn_obj_t *base = vn_exc_stack_sp(e);
                        base[1] = sp[0];
                        base[2] = VN_OBJ_NEW_SMALL_INT(-1);
                        sp = base + 2;
                        ip = e->handler;
                        VM_DISPATCH();
                    }
                    if (VN_OBJ_IS_SMALL_INT(sp[-1])) {
                        sp[-2] = sp[0];
                        sp -= 2;
                    } else {
                        sp[-1] = sp[0];
                        sp -= 1;
                    }
                }
                exc_sp = e - 1;
            }
            code_state->sp = sp;
            vn_hal_run_background_tasks();
            nlr_pop();
            return VN_VM_RETURN_NORMAL;

            // ---- Raising ----

            VM_ENTRY(RAISE_LAST): {
                vn_obj_t exc = handled_exception(exc_sp, exc_stack);
                if (exc == VN_OBJ_NULL) {
                    vn_raise_RuntimeError(VN_ERROR_TEXT("no active exception to reraise"));
                }
                nlr_raise(exc);
            }
            VM_ENTRY(RAISE_OBJ): {
                vn_obj_t exc = vn_make_raise_obj(TOP());
                set_context(exc, handled_exception(exc_sp, exc_stack));
                nlr_raise(exc);
            }
            VM_ENTRY(RAISE_FROM): {
                vn_obj_t cause = make_cause(sp[0]);
                vn_obj_t exc = vn_make_raise_obj(sp[-1]);
                set_context(exc, handled_exception(exc_sp, exc_stack));
                if (vn_obj_is_exception_instance(exc)) {
                    vn_obj_exception_t *native = vn_obj_exception_get_native(exc);
                    native->cause = cause;
                    native->suppress_context = true;
                }
                nlr_raise(exc);
            }

            // ---- Iteration ----

            VM_ENTRY(GET_ITER): {
                SET_TOP(vn_getiter(TOP(), nullptr));
                VM_DISPATCH();
            }
            VM_ENTRY(GET_ITER_STACK): {
                // The iterator takes four slots: built in place, or (null, iterator).
                vn_obj_t obj = TOP();
                vn_obj_iter_buf_t *buf = reinterpret_cast<vn_obj_iter_buf_t *>(sp);
                vn_obj_t iter = vn_getiter(obj, buf);
                if (iter != VN_OBJ_FROM_PTR(buf)) {
                    sp[0] = VN_OBJ_NULL;
                    sp[1] = iter;
                }
                sp += VN_OBJ_ITER_BUF_NSLOTS - 1;
                VM_DISPATCH();
            }
            VM_ENTRY(FOR_ITER): {
                DECODE_ULABEL;
                code_state->sp = sp;  // a StopIteration from the step ends the loop (see below)
                vn_obj_t *it = sp - (VN_OBJ_ITER_BUF_NSLOTS - 1);
                vn_obj_t iter = it[0] == VN_OBJ_NULL ? it[1] : VN_OBJ_FROM_PTR(it);
                vn_obj_t value = vn_iternext_allow_raise(iter);
                if (value == VN_OBJ_STOP_ITERATION) {
                    sp -= VN_OBJ_ITER_BUF_NSLOTS;
                    ip += ulab;
                } else {
                    PUSH(value);
                }
                VM_DISPATCH();
            }

            // ---- Generators ----

            VM_ENTRY(YIELD_VALUE): {
                code_state->ip = ip;
                code_state->sp = sp;
                code_state->exc_sp_idx = static_cast<uint16_t>(exc_sp - exc_stack + 1);
                nlr_pop();
                return VN_VM_RETURN_YIELD;
            }
            VM_ENTRY(YIELD_FROM): {
                // (delegate, value to send): resume the delegate with the value, or with the
                // exception thrown into this generator.
                vn_obj_t send_value = POP();
                vn_obj_t thrown = inject_exc == VN_OBJ_NULL ? VN_OBJ_NULL : vn_make_raise_obj(inject_exc);
                inject_exc = VN_OBJ_NULL;
                code_state->sp = sp;  // a StopIteration from the delegate gives the result
                vn_obj_t ret = VN_OBJ_NULL;
                vn_vm_return_kind_t kind =
                    vn_resume(TOP(), thrown == VN_OBJ_NULL ? send_value : VN_OBJ_NULL, thrown, &ret);
                if (kind == VN_VM_RETURN_YIELD) {
                    // Suspend here; the next resumption runs this instruction again.
                    PUSH(ret);
                    code_state->ip = ip - 1;
                    code_state->sp = sp;
                    code_state->exc_sp_idx = static_cast<uint16_t>(exc_sp - exc_stack + 1);
                    nlr_pop();
                    return VN_VM_RETURN_YIELD;
                }
                if (kind == VN_VM_RETURN_NORMAL) {
                    SET_TOP(ret);
                    if (thrown != VN_OBJ_NULL && vn_obj_exception_match(thrown, &vn_type_GeneratorExit)) {
                        // The delegate swallowed it, but this generator is being closed.
                        nlr_raise(thrown);
                    }
                    VM_DISPATCH();
                }
                sp -= 1;
                nlr_raise(vn_make_raise_obj(ret));
            }

            // ---- Imports ----

            VM_ENTRY(IMPORT_NAME): {
                // (level, fromlist) -> (module)
                DECODE_QSTR;
                vn_obj_t fromlist = POP();
                SET_TOP(vn_import_name(qst, fromlist, TOP()));
                VM_DISPATCH();
            }
            VM_ENTRY(IMPORT_FROM): {
                DECODE_QSTR;
                vn_obj_t obj = vn_import_from(TOP(), qst);
                PUSH(obj);
                VM_DISPATCH();
            }
            VM_ENTRY(IMPORT_STAR): {
                vn_import_all(POP());
                VM_DISPATCH();
            }

            // ---- Operators ----

            VM_ENTRY(UNARY_OP_MULTI): {
                vn_unary_op_t op = static_cast<vn_unary_op_t>(ip[-1] - VN_BC_UNARY_OP_MULTI);
                SET_TOP(vn_unary_op(op, TOP()));
                VM_DISPATCH();
            }
            VM_ENTRY(BINARY_OP_MULTI): {
                vn_binary_op_t op = static_cast<vn_binary_op_t>(ip[-1] - VN_BC_BINARY_OP_MULTI);
                vn_obj_t rhs = POP();
                vn_obj_t lhs = TOP();
                if (VN_OBJ_IS_SMALL_INT(lhs) && VN_OBJ_IS_SMALL_INT(rhs)) {
                    vn_int_t a = VN_OBJ_SMALL_INT_VALUE(lhs);
                    vn_int_t b = VN_OBJ_SMALL_INT_VALUE(rhs);
                    switch (op) {
                        case VN_BINARY_OP_ADD:
                        case VN_BINARY_OP_INPLACE_ADD:
                            // Two 31-bit values: the sum fits 32 bits; only the range is checked.
                            if (VN_SMALL_INT_FITS(a + b)) {
                                SET_TOP(VN_OBJ_NEW_SMALL_INT(a + b));
                                VM_DISPATCH();
                            }
                            break;
                        case VN_BINARY_OP_SUBTRACT:
                        case VN_BINARY_OP_INPLACE_SUBTRACT:
                            if (VN_SMALL_INT_FITS(a - b)) {
                                SET_TOP(VN_OBJ_NEW_SMALL_INT(a - b));
                                VM_DISPATCH();
                            }
                            break;
                        case VN_BINARY_OP_LESS:
                            SET_TOP(vn_obj_new_bool(a < b));
                            VM_DISPATCH();
                        case VN_BINARY_OP_MORE:
                            SET_TOP(vn_obj_new_bool(a > b));
                            VM_DISPATCH();
                        case VN_BINARY_OP_LESS_EQUAL:
                            SET_TOP(vn_obj_new_bool(a <= b));
                            VM_DISPATCH();
                        case VN_BINARY_OP_MORE_EQUAL:
                            SET_TOP(vn_obj_new_bool(a >= b));
                            VM_DISPATCH();
                        case VN_BINARY_OP_EQUAL:
                            SET_TOP(vn_obj_new_bool(a == b));
                            VM_DISPATCH();
                        case VN_BINARY_OP_NOT_EQUAL:
                            SET_TOP(vn_obj_new_bool(a != b));
                            VM_DISPATCH();
                        default:
                            break;
                    }
                }
                SET_TOP(vn_binary_op(op, lhs, rhs));
                VM_DISPATCH();
            }

            VM_ENTRY(INVALID): {
                // Not code the compiler makes: the activation ends here, whatever handlers
                // the frame has.
                vn_obj_t exc = vn_obj_new_exception_msg(&vn_type_NotImplementedError, VN_ERROR_TEXT("opcode"));
                add_traceback(code_state, exc, code_state->ip);
                code_state->state[0] = exc;
                nlr_pop();
                return VN_VM_RETURN_EXCEPTION;
            }

#if !VANTOR_VM_COMPUTED_GOTO
                default:
                    VN_UNREACHABLE();
            }
#endif
        }

        // ---- The exception procedure ----
        vn_obj_t exc = nlr.ret_val;
        const uint8_t *ip = code_state->ip;
        const uint8_t op = *ip;

        if (vn_obj_is_exception_instance(exc) && vn_obj_exception_match(exc, &vn_type_StopIteration)) {
            if (op == VN_BC_FOR_ITER) {
                // The iterator's __next__ ended the loop.
                const uint8_t *p = ip + 1;
                ptrdiff_t ulab = vn_bc_decode_ulabel(&p);
                code_state->ip = p + ulab;
                code_state->sp -= VN_OBJ_ITER_BUF_NSLOTS;
                continue;
            }
            if (op == VN_BC_YIELD_FROM) {
                // The delegate finished with this value.
                *code_state->sp = vn_obj_exception_get_value(exc);
                code_state->ip = ip + 1;
                continue;
            }
        }

        if (op != VN_BC_END_FINALLY && op != VN_BC_RAISE_LAST) {
            add_traceback(code_state, exc, ip);  // a re-raise keeps the traceback it has
        }
        // An exception that arrives while this frame handles another one (in an except or
        // finally block, directly or from a call) was raised during that handling.
        set_context_if_unset(exc, handled_exception(exc_sp, exc_stack));

        // Entries whose handler is at or before ip are the code now running: they are done.
        vn_exc_stack_t *e = exc_sp;
        while (e >= exc_stack && e->handler <= ip) {
            e -= 1;
        }
        if (e < exc_stack) {
            exc_sp = e;
            code_state->state[0] = exc;
            return VN_VM_RETURN_EXCEPTION;
        }
        e->prev_exc = exc;
        exc_sp = e;
        vn_obj_t *sp = vn_exc_stack_sp(e);
        *++sp = exc;
        code_state->sp = sp;
        code_state->ip = e->handler;
    }
}
