// Non-local return: how Python exceptions cross native code.
//
// A function that wants to catch pushes a buffer, runs the protected code and pops the buffer:
//
//     nlr_buf_t nlr;
//     if (nlr_push(&nlr) == 0) {
//         ... code that may raise ...
//         nlr_pop();
//     } else {
//         vn_obj_t exc = nlr.ret_val;   // the buffer is already unlinked here
//     }
//
// nlr_jump (the raise primitive, also reached through nlr_raise and every vn_raise_*) stores
// the value in the innermost buffer, runs the jump callbacks registered inside its region,
// gives back the pystack taken since the push, unlinks the buffer and resumes at the push,
// which then returns non-zero.
//
// Mechanism: the compiler's own __builtin_setjmp/__builtin_longjmp. The push saves only the
// frame pointer, the stack pointer and the resume address (the compiler spills every other
// register around the push point), so installing a handler costs a few stores and a jump is a
// few loads. Under AddressSanitizer the jump first tells the runtime that the frames in between
// are abandoned, so their poisoned redzones are cleared.
//
// Rules that keep this sound in C++ (the frames between a push and a jump are discarded
// without running any destructor):
//  1. No object with a non-trivial destructor may be alive in a frame between a push and a
//     jump that can pass through it. Firmware code does not use such objects anyway (no
//     exceptions, no allocating containers); RAII guards must not cross a raising call.
//     Resources held across such calls are released by a jump callback instead.
//  2. nlr_push is a macro and must be called in the function that owns the buffer, and that
//     function must not return while the buffer is linked (pop it first on every path).
//  3. A local variable that is changed after the push and read after the jump must be
//     volatile (as with setjmp).
//  4. Nothing jumps from another thread or from an interrupt handler: those post a pending
//     exception that the interpreter raises at its next check.
#pragma once

#include <cstddef>
#include <cstdint>

#include "py/vnconfig.h"

typedef uintptr_t vn_obj_t;

// Words of resume state; the push uses five of them (the compiler's setjmp buffer size).
#define VN_NLR_REGS_NUM (16)

struct nlr_jump_callback_node_t;

struct nlr_buf_t {
    nlr_buf_t *prev;
    vn_obj_t ret_val;
    void *regs[VN_NLR_REGS_NUM];
    uint8_t *pystack;  // pystack position at push time
    // The innermost jump callback at push time: a jump runs exactly the callbacks registered
    // after it. (Comparing stack addresses instead is not reliable: once the compiler inlines
    // the protected code, a callback node and the buffer share one frame in any order.)
    nlr_jump_callback_node_t *jump_callback_top;
};

typedef void (*nlr_jump_callback_fun_t)(nlr_jump_callback_node_t *node);
struct nlr_jump_callback_node_t {
    nlr_jump_callback_node_t *prev;
    nlr_jump_callback_fun_t fun;
};

// Links buf as the innermost handler (the first half of nlr_push).
void nlr_push_tail(nlr_buf_t *buf);

#define nlr_push(buf) (nlr_push_tail(buf), __builtin_setjmp((buf)->regs))

void nlr_pop();
VN_NORETURN void nlr_jump(vn_obj_t val);
VN_NORETURN inline void nlr_raise(vn_obj_t val) {
    nlr_jump(val);
}

// Called when a jump finds no handler at all. The run loop supplies the real one (a restart
// into safe mode); the core's weak fallback reports and stops.
VN_NORETURN void nlr_jump_fail(vn_obj_t val);

void nlr_push_jump_callback(nlr_jump_callback_node_t *node, nlr_jump_callback_fun_t fun);
void nlr_pop_jump_callback(bool run_callback);
// Unlinks and runs, innermost first, the callbacks registered since nlr was pushed.
void nlr_call_jump_callbacks(nlr_buf_t *nlr);

// The innermost handler, or null.
nlr_buf_t *nlr_top();
