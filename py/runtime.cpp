// The interpreter state's lifecycle, pending exceptions, and the raising helpers.
//
// The generic operations declared in py/runtime.h (names, operators, attributes, calls,
// iteration, import) live in their own files next to this one.
#include "py/runtime.h"

#include <cstring>

#include "py/gc.h"
#include "py/objexcept.h"
#include "py/qstr.h"
#include "py/vnhal.h"

// Holds the interpreter's global state, sets it up for a run, delivers exceptions scheduled from
// other contexts, and builds and raises exceptions for the rest of the runtime. vn_init has to
// come before the other functions, because they work on the state it fills. A scheduled exception
// waits in one pending word until the main thread polls through vn_handle_pending_internal, which
// takes it out and either raises or drops it. The raising helpers build an exception object and
// end in nlr_raise, which jumps to the nearest handler, so control does not come back to their
// callers.
vn_state_ctx_t vn_state_ctx;

// ---- Special-method names, indexed by operation code ----------------------------------------

const qstr_short_t vn_unary_op_method_name[VN_UNARY_OP_NUM] = {
    VN_QSTR___pos__, VN_QSTR___neg__, VN_QSTR___invert__, VN_QSTRnull, VN_QSTR___bool__, VN_QSTR___len__,
    VN_QSTR___hash__, VN_QSTR___abs__, VN_QSTR___int__, VN_QSTR___float__, VN_QSTR___complex__, VN_QSTRnull,
};

// The position is the operation code, so entries cannot be moved or dropped without changing the
// codes too. A null entry means the operation has no method name here. The reflected names repeat
// the order of the forward ones 15 places later: __or__ is at 22 and __ror__ at 37, __pow__ at 34
// and __rpow__ at 49.
const qstr_short_t vn_binary_op_method_name[VN_BINARY_OP_NUM_RUNTIME] = {
    VN_QSTR___lt__, VN_QSTR___gt__, VN_QSTR___eq__, VN_QSTR___le__, VN_QSTR___ge__, VN_QSTR___ne__,
    // 6..13: in, is, exception match, and in-place |= ^= &= <<= >>= have no method of their own
    VN_QSTRnull, VN_QSTRnull, VN_QSTRnull, VN_QSTRnull, VN_QSTRnull, VN_QSTRnull, VN_QSTRnull, VN_QSTRnull,
    VN_QSTR___iadd__, VN_QSTR___isub__,
    VN_QSTRnull, VN_QSTRnull, VN_QSTRnull, VN_QSTRnull, VN_QSTRnull, VN_QSTRnull,
    VN_QSTR___or__, VN_QSTR___xor__, VN_QSTR___and__, VN_QSTR___lshift__, VN_QSTR___rshift__, VN_QSTR___add__,
    VN_QSTR___sub__, VN_QSTR___mul__, VN_QSTR___matmul__, VN_QSTR___floordiv__, VN_QSTR___truediv__,
    VN_QSTR___mod__, VN_QSTR___pow__, VN_QSTR___divmod__, VN_QSTR___contains__,
    VN_QSTR___ror__, VN_QSTR___rxor__, VN_QSTR___rand__, VN_QSTR___rlshift__, VN_QSTR___rrshift__,
    VN_QSTR___radd__, VN_QSTR___rsub__, VN_QSTR___rmul__, VN_QSTR___rmatmul__, VN_QSTR___rfloordiv__,
    VN_QSTR___rtruediv__, VN_QSTR___rmod__, VN_QSTR___rpow__,
};
static_assert(VN_QSTR___xor__ < 256, "operator names fit one byte (static pool)");

// ---- Lifecycle -------------------------------------------------------------------------------

void vn_init() {
    // This comes first because it makes the build-time pool the newest again. Names interned by an
    // earlier run are forgotten, and their numbers will be given out anew, so no qstr from that
    // run may be kept.
    qstr_init();
    // Atomic like the other accesses to this word, which interrupt context may write.
    __atomic_store_n(&VN_STATE_THREAD(vn_pending_exception), VN_OBJ_NULL, __ATOMIC_SEQ_CST);
    VN_STATE_THREAD(stop_iteration_arg) = VN_OBJ_NULL;
    VN_STATE_THREAD(nlr_jump_callback_top) = nullptr;
    VN_STATE_VM(m_tracked_head) = nullptr;

    // The pre-made exceptions: the emergency object (used when even an exception cannot be
    // allocated), its traceback, and the two raised by the supervisor.
    vn_obj_exception_initialize0(&VN_STATE_VM(vn_emergency_exception_obj), &vn_type_MemoryError);
    // This record is part of the state and starts with no data block and zero capacity, so
    // preparing it needs no allocation.
    vn_obj_traceback_t *etb = &VN_STATE_VM(vn_emergency_traceback_obj);
    etb->base.type = &vn_type_traceback;
    etb->alloc = 0;
    etb->len = 0;
    etb->data = nullptr;
    vn_obj_exception_initialize0(&VN_STATE_VM(vn_kbd_exception), &vn_type_KeyboardInterrupt);
    vn_obj_exception_initialize0(&VN_STATE_VM(vn_reload_exception), &vn_type_ReloadException);
    VN_STATE_VM(vn_gen_exit_exception) = VN_OBJ_NULL;

    VN_STATE_VM(vn_optimise_value) = 0;
    memset(VN_STATE_VM(map_lookup_cache), 0, sizeof(VN_STATE_VM(map_lookup_cache)));

    vn_obj_dict_init(&VN_STATE_VM(vn_loaded_modules_dict), 3);
    vn_obj_dict_init(&VN_STATE_VM(dict_main), 1);
    vn_obj_dict_store(VN_OBJ_FROM_PTR(&VN_STATE_VM(dict_main)), VN_OBJ_NEW_QSTR(VN_QSTR___name__),
                      VN_OBJ_NEW_QSTR(VN_QSTR___main__));
    // Locals and globals are the same dict at the top level, so a name assigned by the main
    // program is at once a global.
    vn_locals_set(&VN_STATE_VM(dict_main));
    vn_globals_set(&VN_STATE_VM(dict_main));
    VN_STATE_VM(vn_module_builtins_override_dict) = nullptr;

    VN_STATE_VM(vn_sys_path_obj) = vn_obj_new_list(0, nullptr);
    vn_obj_list_append(VN_STATE_VM(vn_sys_path_obj), VN_OBJ_NEW_QSTR(VN_QSTR_));
    VN_STATE_VM(vn_sys_argv_obj) = vn_obj_new_list(0, nullptr);
    VN_STATE_VM(vn_sys_exc_info) = VN_OBJ_NULL;
    // Clear each slot so that no object reference from an earlier run survives in it.
    for (vn_obj_t &r : VN_STATE_VM(vn_root_spare)) {
        r = VN_OBJ_NULL;
    }
    // Set last, so the flag is true only when everything above has been filled in.
    VN_STATE_VM(vn_initialised) = true;
}

void vn_deinit() {
    // Only the flag changes. The dicts, lists and exceptions stay as they are until the next
    // vn_init overwrites them.
    VN_STATE_VM(vn_initialised) = false;
}

// ---- Pending exceptions ----------------------------------------------------------------------

void vn_sched_exception(vn_obj_t exc) {
    // Store first, then signal, so that whatever the signal wakes already finds the exception.
    // There is one slot: scheduling again before the main thread polls replaces the earlier
    // exception.
    __atomic_store_n(&VN_STATE_THREAD(vn_pending_exception), exc, __ATOMIC_SEQ_CST);
    vn_hal_signal_interrupt();
}

void vn_sched_keyboard_interrupt() {
    // Only the pending word is written here: this runs in a console's receive context, while
    // the main thread may be appending traceback entries to the same object (a second Ctrl-C
    // while the first KeyboardInterrupt propagates). Its traceback is emptied when the main
    // thread takes it (vn_handle_pending_internal).
    vn_sched_exception(VN_OBJ_FROM_PTR(&VN_STATE_VM(vn_kbd_exception)));
}

// Taking the pending exception is one atomic exchange, so a write from interrupt context
// between the test and the clearing cannot be lost.
static vn_obj_t take_pending() {
    // The test spares the usual case, nothing pending, the cost of an exchange. If another
    // exception is stored between the two steps, the exchange simply returns the newer one.
    if (!vn_pending_exception_is_set()) {
        return VN_OBJ_NULL;
    }
    return __atomic_exchange_n(&VN_STATE_THREAD(vn_pending_exception), VN_OBJ_NULL, __ATOMIC_SEQ_CST);
}

// The behaviour decides the fate of the pending exception: callbacks-only leaves it for a later
// call, the clearing mode takes it and drops it, and the raising mode takes it and does not return
// if there was one.
void vn_handle_pending_internal(vn_handle_pending_behaviour_t behaviour) {
    if (behaviour == VN_HANDLE_PENDING_CALLBACKS_ONLY) {
        return;
    }
    vn_obj_t exc = take_pending();
    if (exc != VN_OBJ_NULL && behaviour == VN_HANDLE_PENDING_CALLBACKS_AND_EXCEPTIONS) {
        if (exc == VN_OBJ_FROM_PTR(&VN_STATE_VM(vn_kbd_exception))) {
            // A KeyboardInterrupt starts with an empty traceback each time it is raised.
            vn_obj_exception_clear_traceback(exc);
        }
        // The pending word is already null here, so a handler that polls again does not get the
        // same exception twice.
        nlr_raise(exc);
    }
}

// Passing false discards a pending exception for good; it does not postpone it.
void vn_handle_pending(bool raise_exc) {
    vn_handle_pending_internal(raise_exc ? VN_HANDLE_PENDING_CALLBACKS_AND_EXCEPTIONS
                                         : VN_HANDLE_PENDING_CALLBACKS_AND_CLEAR_EXCEPTIONS);
}

void vn_event_handle_nowait() {
    // Background tasks run before the check, so an exception they schedule is raised by this same
    // call.
    vn_hal_run_background_tasks();
    vn_handle_pending_internal(VN_HANDLE_PENDING_CALLBACKS_AND_EXCEPTIONS);
}

// Returns after a single poll, so a caller waiting for a condition must loop and test it itself.
// It may also leave by raising a pending exception.
void vn_event_wait_indefinite() {
    vn_event_handle_nowait();
}

// The timeout has no influence on how long this takes; callers have to measure elapsed time
// themselves.
void vn_event_wait_ms(vn_uint_t timeout_ms) {
    (void)timeout_ms;
    vn_event_handle_nowait();
}

// ---- Raising ---------------------------------------------------------------------------------

vn_obj_t vn_make_raise_obj(vn_obj_t o) {
    if (vn_obj_is_exception_type(o)) {
        // An exception class is instantiated with no arguments.
        return vn_call_function_n_kw(o, 0, 0, nullptr);
    }
    // An instance is handed back unchanged, so raising it again keeps the object's identity.
    if (vn_obj_is_exception_instance(o)) {
        return o;
    }
    // The TypeError is returned, not raised, so the caller can raise the result in the same way
    // for each kind of operand.
    return vn_obj_new_exception_msg(&vn_type_TypeError, VN_ERROR_TEXT("exceptions must derive from BaseException"));
}

void vn_raise_msg(const vn_obj_type_t *exc_type, vn_rom_error_text_t msg) {
    // A null message gives an exception without arguments. No else is needed, as nlr_raise does
    // not return.
    if (msg == nullptr) {
        nlr_raise(vn_obj_new_exception(exc_type));
    }
    nlr_raise(vn_obj_new_exception_msg(exc_type, msg));
}

void vn_raise_msg_varg(const vn_obj_type_t *exc_type, vn_rom_error_text_t fmt, ...) {
    va_list args;
    va_start(args, fmt);
    vn_obj_t exc = vn_obj_new_exception_msg_vlist(exc_type, fmt, args);
    // The argument list must be ended before the raise, because the jump leaves this function for
    // good.
    va_end(args);
    nlr_raise(exc);
}

void vn_raise_msg_str(const vn_obj_type_t *exc_type, const char *msg) {
    vn_raise_msg(exc_type, msg);
}

void vn_raise_type_arg(const vn_obj_type_t *exc_type, vn_obj_t arg) {
    nlr_raise(vn_obj_new_exception_arg1(exc_type, arg));
}

// A name added to this list needs a type object called vn_type_ plus that name, since the
// expansion pastes the two together.
#define VN_RAISE_SHORTHANDS(X)                                                                  \
    X(ValueError) X(TypeError) X(AttributeError) X(RuntimeError) X(IndexError)                  \
    X(NotImplementedError)

#define VN_X(name)                                                                              \
    void vn_raise_##name(vn_rom_error_text_t msg) {                                             \
        vn_raise_msg(&vn_type_##name, msg);                                                     \
    }
// Expands to six functions; the first is vn_raise_ValueError(msg), which forwards to vn_raise_msg
// with &vn_type_ValueError.
VN_RAISE_SHORTHANDS(VN_X)
#undef VN_X

#define VN_RAISE_VARG(fn, type)                                                                 \
    void fn(vn_rom_error_text_t fmt, ...) {                                                     \
        va_list args;                                                                           \
        va_start(args, fmt);                                                                    \
        vn_obj_t exc = vn_obj_new_exception_msg_vlist(&vn_type_##type, fmt, args);              \
        va_end(args);                                                                           \
        nlr_raise(exc);                                                                         \
    }
VN_RAISE_VARG(vn_raise_ValueError_varg, ValueError)
VN_RAISE_VARG(vn_raise_TypeError_varg, TypeError)
VN_RAISE_VARG(vn_raise_RuntimeError_varg, RuntimeError)
VN_RAISE_VARG(vn_raise_IndexError_varg, IndexError)
VN_RAISE_VARG(vn_raise_NotImplementedError_varg, NotImplementedError)
VN_RAISE_VARG(vn_raise_OverflowError_varg, OverflowError)
VN_RAISE_VARG(vn_raise_OSError_msg_varg, OSError)
#undef VN_RAISE_VARG

void vn_raise_OSError(int errno_) {
    // The number becomes the exception's only argument, with the sign it is given. Callers holding
    // a negative result negate it first, as vn_reader_new_stream does: -5 from a read hook arrives
    // as 5.
    vn_raise_type_arg(&vn_type_OSError, VN_OBJ_NEW_SMALL_INT(errno_));
}

void vn_raise_OSError_msg(vn_rom_error_text_t msg) {
    // Here the only argument is the text, so a handler cannot count on the first argument of an
    // OSError being a number.
    vn_raise_msg(&vn_type_OSError, msg);
}

void vn_raise_OSError_errno_str(int errno_, vn_obj_t str) {
    vn_obj_t args[2] = {VN_OBJ_NEW_SMALL_INT(errno_), str};
    nlr_raise(vn_obj_new_exception_args(&vn_type_OSError, 2, args));
}

void vn_raise_ConnectionError(vn_rom_error_text_t msg) {
    vn_raise_msg(&vn_type_ConnectionError, msg);
}

void vn_raise_BrokenPipeError() {
    vn_raise_type_arg(&vn_type_BrokenPipeError, VN_OBJ_NEW_SMALL_INT(32));
}

void vn_raise_ZeroDivisionError() {
    vn_raise_msg(&vn_type_ZeroDivisionError, VN_ERROR_TEXT("division by zero"));
}

void vn_raise_StopIteration(vn_obj_t arg) {
    // VN_OBJ_NULL means no value at all. Python's None is a real object and would be passed on as
    // the argument.
    if (arg == VN_OBJ_NULL) {
        nlr_raise(vn_obj_new_exception(&vn_type_StopIteration));
    }
    vn_raise_type_arg(&vn_type_StopIteration, arg);
}

void vn_raise_TypeError_int_conversion(vn_obj_t arg) {
    // The message names the argument's type, not its value.
    vn_raise_msg_varg(&vn_type_TypeError, VN_ERROR_TEXT("can't convert %s to int"), vn_obj_get_type_str(arg));
}

void vn_raise_recursion_depth() {
    vn_raise_msg(&vn_type_RuntimeError, VN_ERROR_TEXT("maximum recursion depth exceeded"));
}

void vn_raise_MemoryError() {
    nlr_raise(vn_obj_new_exception(&vn_type_MemoryError));
}
