// Non-local return (the mechanism and its rules: py/nlr.h), the native stack check and the
// pystack.
#include "py/nlr.h"

#include "py/pystack.h"
#include "py/runtime.h"
#include "py/stackctrl.h"
#include "py/vnstate.h"

#if defined(__SANITIZE_ADDRESS__)
#define VN_NLR_ASAN 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define VN_NLR_ASAN 1
#endif
#endif
#ifdef VN_NLR_ASAN
extern "C" void __asan_handle_no_return(void);
#endif

static_assert(VN_NLR_REGS_NUM >= 5, "the compiler's setjmp buffer is five words");

// Links a record the caller owns, without copying it, so buf must stay alive until nlr_pop or
// nlr_jump unlinks it. The pystack position and callback head saved here are what nlr_jump later
// unwinds to.
void nlr_push_tail(nlr_buf_t *buf) {
    buf->prev = VN_STATE_THREAD(nlr_top);
    buf->ret_val = VN_OBJ_NULL;
    buf->pystack = VN_STATE_THREAD(pystack_cur);
    buf->jump_callback_top = VN_STATE_THREAD(nlr_jump_callback_top);
    VN_STATE_THREAD(nlr_top) = buf;
}

// For leaving a region normally: only the record is unlinked. Pystack blocks and jump callbacks
// from the region stay as they are, so the region must have released them itself.
void nlr_pop() {
    nlr_buf_t *top = VN_STATE_THREAD(nlr_top);
    VN_ASSERT(top != nullptr);
    VN_STATE_THREAD(nlr_top) = top->prev;
}

nlr_buf_t *nlr_top() {
    return VN_STATE_THREAD(nlr_top);
}

void nlr_jump(vn_obj_t val) {
    nlr_buf_t *top = VN_STATE_THREAD(nlr_top);
    if (top == nullptr) {
        nlr_jump_fail(val);
    }
    top->ret_val = val;
    // Callbacks run before the pystack is cut back, so blocks allocated in the region are not
    // reused while they run. The region is still linked too: a jump raised by a callback lands
    // here again, replaces ret_val and carries on with the remaining callbacks.
    nlr_call_jump_callbacks(top);
    VN_STATE_THREAD(pystack_cur) = top->pystack;
    // Unlinked before the jump, so an exception raised by the handler goes to the enclosing
    // region; the handler must not call nlr_pop for this one.
    VN_STATE_THREAD(nlr_top) = top->prev;
#ifdef VN_NLR_ASAN
    // The frames between here and the push are abandoned: clear their poisoned redzones.
    __asan_handle_no_return();
#endif
    __builtin_longjmp(top->regs, 1);
}

void nlr_push_jump_callback(nlr_jump_callback_node_t *node, nlr_jump_callback_fun_t fun) {
    node->prev = VN_STATE_THREAD(nlr_jump_callback_top);
    node->fun = fun;
    VN_STATE_THREAD(nlr_jump_callback_top) = node;
}

void nlr_pop_jump_callback(bool run_callback) {
    nlr_jump_callback_node_t *top = VN_STATE_THREAD(nlr_jump_callback_top);
    VN_ASSERT(top != nullptr);
    VN_STATE_THREAD(nlr_jump_callback_top) = top->prev;
    if (run_callback) {
        top->fun(top);
    }
}

// The callbacks registered inside the region of `nlr` are those linked after its push.
void nlr_call_jump_callbacks(nlr_buf_t *nlr) {
    nlr_jump_callback_node_t *top;
    while ((top = VN_STATE_THREAD(nlr_jump_callback_top)) != nlr->jump_callback_top) {
        VN_FATAL_IF(top == nullptr);  // a callback registered in the region was popped twice
        // Unlinking first means a callback that itself jumps is not run a second time.
        VN_STATE_THREAD(nlr_jump_callback_top) = top->prev;
        top->fun(top);
    }
}

// ---- Native stack depth ----------------------------------------------------------------------

void vn_stack_ctrl_init() {
    volatile int here = 0;
    VN_STATE_THREAD(stack_top) = reinterpret_cast<char *>(const_cast<int *>(&here));
}

void vn_stack_set_top(void *top) {
    VN_STATE_THREAD(stack_top) = static_cast<char *>(top);
}

void vn_stack_set_limit(size_t limit) {
    VN_STATE_THREAD(stack_limit) = limit;
}

// Kept out of line so that the local lies in a frame of its own, below the caller's. The stack
// grows downward: with top at 0x2000 and the local at 0x1c00 the usage is 0x400 bytes. An address
// at or above top counts as 0 instead of wrapping.
__attribute__((noinline)) size_t vn_stack_usage() {
    volatile int here = 0;
    char *sp = reinterpret_cast<char *>(const_cast<int *>(&here));
    char *top = VN_STATE_THREAD(stack_top);
    return top > sp ? static_cast<size_t>(top - sp) : 0;
}

void vn_stack_check() {
    size_t limit = VN_STATE_THREAD(stack_limit);
    // A limit of 0 turns the check off.
    if (limit != 0 && vn_stack_usage() >= limit) {
        vn_raise_recursion_depth();
    }
}

// ---- Pystack ---------------------------------------------------------------------------------

void vn_pystack_init(void *start, void *end) {
    VN_STATE_THREAD(pystack_start) = static_cast<uint8_t *>(start);
    VN_STATE_THREAD(pystack_end) = static_cast<uint8_t *>(end);
    VN_STATE_THREAD(pystack_cur) = static_cast<uint8_t *>(start);
}

void *vn_pystack_alloc(size_t n_bytes) {
    // Rounds up to a multiple of 8, keeping later blocks on the same alignment: 13 becomes 16, and
    // 16 stays 16.
    n_bytes = (n_bytes + 7) & ~size_t(7);
    uint8_t *cur = VN_STATE_THREAD(pystack_cur);
    // Comparing with the space left avoids forming a pointer past the end; a request that exactly
    // fills the space succeeds.
    if (cur == nullptr || n_bytes > static_cast<size_t>(VN_STATE_THREAD(pystack_end) - cur)) {
        vn_raise_msg(&vn_type_RuntimeError, VN_ERROR_TEXT("pystack exhausted"));
    }
    VN_STATE_THREAD(pystack_cur) = cur + n_bytes;
    return cur;
}

// Frees ptr and everything allocated after it, so blocks must be released in reverse order or all
// at once through the oldest.
void vn_pystack_free(void *ptr) {
    uint8_t *p = static_cast<uint8_t *>(ptr);
    VN_FATAL_IF(p < VN_STATE_THREAD(pystack_start) || p > VN_STATE_THREAD(pystack_cur));
    VN_STATE_THREAD(pystack_cur) = p;
}

size_t vn_pystack_usage() {
    return static_cast<size_t>(VN_STATE_THREAD(pystack_cur) - VN_STATE_THREAD(pystack_start));
}

size_t vn_pystack_limit() {
    return static_cast<size_t>(VN_STATE_THREAD(pystack_end) - VN_STATE_THREAD(pystack_start));
}
