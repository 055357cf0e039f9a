// Generators and coroutines: the generator-function types (calling makes an instance), the
// instance types with next/send/throw/close/pend_throw, and resumption.
#include "py/objgenerator.h"

#include <cstring>

#include "py/objexcept.h"
#include "py/objfun.h"
#include "py/vnprint.h"

// ---- Generator functions ---------------------------------------------------------------------

static vn_obj_t gen_wrap_call(vn_obj_t self_in, size_t n_args, size_t n_kw, const vn_obj_t *args) {
    vn_obj_fun_bc_t *fun = VN_OBJ_TO_PTR(self_in);
    size_t n_state, n_exc_stack;
    vn_obj_fun_bc_frame_size(fun, &n_state, &n_exc_stack);
    const vn_obj_type_t *type =
        vn_obj_is_type(self_in, &vn_type_coro_wrap) ? &vn_type_coro_instance : &vn_type_gen_instance;
    // One block holds the instance header, the code state and its trailing slots, so the frame
    // size must be known before allocating. offsetof counts what precedes the code state and
    // vn_code_state_size adds the rest.
    size_t bytes = offsetof(vn_obj_gen_instance_t, code_state) + vn_code_state_size(n_state, n_exc_stack);
    vn_obj_gen_instance_t *o = static_cast<vn_obj_gen_instance_t *>(vn_obj_malloc_helper(bytes, type));
    // None marks the new instance as idle; null here would make the first resumption fail as
    // already executing.
    o->pend_exc = vn_const_none;
    o->code_state.fun_bc = fun;
    o->code_state.n_state = static_cast<uint16_t>(n_state);
    o->code_state.old_globals = nullptr;
    // The function record and n_state must be in place before this call. A wrong argument list
    // raises here, when the generator function is called, not at the first next().
    vn_setup_code_state(&o->code_state, n_args, n_kw, args);
    return VN_OBJ_FROM_PTR(o);
}

static void gen_wrap_print(const vn_print_t *print, vn_obj_t o, vn_print_kind_t kind) {
    (void)kind;
    vn_printf(print, "<function %q at %p>", vn_obj_fun_get_name(o), reinterpret_cast<void *>(o));
}

VN_DEFINE_CONST_OBJ_TYPE(vn_type_gen_wrap, VN_QSTR_generator, VN_TYPE_FLAG_BINDS_SELF,
                         print, gen_wrap_print,
                         attr, vn_obj_fun_bc_attr,
                         call, gen_wrap_call);

VN_DEFINE_CONST_OBJ_TYPE(vn_type_coro_wrap, VN_QSTR_coroutine, VN_TYPE_FLAG_BINDS_SELF,
                         print, gen_wrap_print,
                         attr, vn_obj_fun_bc_attr,
                         call, gen_wrap_call);

// ---- Resumption ------------------------------------------------------------------------------

static vn_obj_gen_instance_t *as_gen(vn_obj_t o) {
    VN_ASSERT(vn_obj_is_type(o, &vn_type_gen_instance) || vn_obj_is_type(o, &vn_type_coro_instance));
    return VN_OBJ_TO_PTR(o);
}

// Runs the body until its next yield, return or escaping exception and reports which one happened
// as the returned kind. Exceptions from the body come back through ret_val instead of being
// raised, so each caller decides how to present them; misuse, such as re-entry, raises directly.
vn_vm_return_kind_t vn_obj_gen_resume(vn_obj_t self_in, vn_obj_t send_value, vn_obj_t throw_value, vn_obj_t *ret_val) {
    vn_cstack_check();
    vn_obj_gen_instance_t *self = as_gen(self_in);
    vn_code_state_t *cs = &self->code_state;
    if (cs->ip == nullptr) {
        *ret_val = vn_const_none;  // finished
        return VN_VM_RETURN_NORMAL;
    }
    // Null is set only around the execution below, so finding it means the body is running right
    // now and its frame must not be entered a second time.
    if (self->pend_exc == VN_OBJ_NULL) {
        vn_raise_ValueError(VN_ERROR_TEXT("generator already executing"));
    }
    // An empty value stack has sp one slot below state[0]; a frame suspended at a yield has sp on
    // the slot of the yielded value.
    if (cs->sp == &cs->state[0] - 1) {
        // Not started: there is no yield to give a value to.
        if (send_value != VN_OBJ_NULL && send_value != vn_const_none) {
            // Raised before pend_exc is changed, so the generator stays idle and can still be
            // started with next().
            vn_raise_TypeError(VN_ERROR_TEXT("can't send non-None value to a just-started generator"));
        }
    } else if (send_value != VN_OBJ_NULL) {
        *cs->sp = send_value;  // the value of the suspended yield
    }

    // A queued exception wins over throw_value, and clearing pend_exc right after takes it off the
    // queue, so it is injected once. With neither set, inject is null and the body just continues.
    vn_obj_t inject = self->pend_exc != vn_const_none ? self->pend_exc : throw_value;
    self->pend_exc = VN_OBJ_NULL;  // running
    vn_obj_dict_t *old_globals = vn_globals_get();
    // The body must see its own module's globals, which may differ from those of the code resuming
    // it. Since exceptions are returned as a kind, the one restore after the call serves all three
    // outcomes.
    vn_globals_set(cs->fun_bc->context->module.globals);
    vn_vm_return_kind_t kind = vn_execute_bytecode(cs, inject);
    vn_globals_set(old_globals);
    self->pend_exc = vn_const_none;  // idle

    switch (kind) {
        case VN_VM_RETURN_NORMAL:
            *ret_val = *cs->sp;
            // A null ip marks the frame finished; the test at the top then answers later
            // resumptions without running it.
            cs->ip = nullptr;
            break;
        case VN_VM_RETURN_YIELD:
            *ret_val = *cs->sp;
            *cs->sp = vn_const_none;  // the frame does not keep the yielded value alive
            break;
        case VN_VM_RETURN_EXCEPTION:
            cs->ip = nullptr;
            *ret_val = cs->state[0];
            // A StopIteration escaping the body would look to the consumer like an ordinary end of
            // iteration and hide the error, so it is replaced.
            if (vn_obj_exception_match(*ret_val, &vn_type_StopIteration)) {
                *ret_val = vn_obj_new_exception_msg(&vn_type_RuntimeError, VN_ERROR_TEXT("generator raised StopIteration"));
            }
            break;
    }
    return kind;
}

// Resumes and turns the outcome into a result: a yield gives its value, a return raises
// StopIteration (with the value unless it is None), an exception is raised.
static vn_obj_t gen_resume_and_raise(vn_obj_t self_in, vn_obj_t send_value, vn_obj_t throw_value) {
    vn_obj_t ret = VN_OBJ_NULL;
    switch (vn_obj_gen_resume(self_in, send_value, throw_value, &ret)) {
        case VN_VM_RETURN_YIELD:
            return ret;
        case VN_VM_RETURN_NORMAL:
            vn_raise_StopIteration(ret == vn_const_none ? VN_OBJ_NULL : ret);
        default:
            nlr_raise(ret);
    }
}

// The next-item function: the end of the iteration leaves the return value (null for None)
// in stop_iteration_arg.
static vn_obj_t gen_instance_iternext(vn_obj_t self_in) {
    vn_obj_t ret = VN_OBJ_NULL;
    // None is accepted both by a body that has not started and by one suspended at a yield, so
    // first and later steps take the same path.
    switch (vn_obj_gen_resume(self_in, vn_const_none, VN_OBJ_NULL, &ret)) {
        case VN_VM_RETURN_YIELD:
            return ret;
        case VN_VM_RETURN_NORMAL:
            // Ending through a thread-state value and a sentinel avoids creating an exception
            // object when the iteration finishes.
            VN_STATE_THREAD(stop_iteration_arg) = ret == vn_const_none ? VN_OBJ_NULL : ret;
            return VN_OBJ_STOP_ITERATION;
        default:
            nlr_raise(ret);
    }
}

static vn_obj_t gen_instance_send(vn_obj_t self_in, vn_obj_t value) {
    return gen_resume_and_raise(self_in, value, VN_OBJ_NULL);
}
static VN_DEFINE_CONST_FUN_OBJ_2(gen_instance_send_obj, gen_instance_send);

// throw(type[, value[, traceback]]): the value when it is given and not None, else the type.
static vn_obj_t gen_instance_throw(size_t n_args, const vn_obj_t *args) {
    // args[0] is the generator: throw(ValueError) arrives with two arguments and injects the type,
    // throw(ValueError, v) arrives with three and injects v.
    vn_obj_t exc = n_args >= 3 && args[2] != vn_const_none ? args[2] : args[1];
    return gen_resume_and_raise(args[0], VN_OBJ_NULL, exc);
}
static VN_DEFINE_CONST_FUN_OBJ_VAR_BETWEEN(gen_instance_throw_obj, 2, 4, gen_instance_throw);

// The GeneratorExit that close() injects: made once per interpreter instance, its traceback
// cleared before every use.
static vn_obj_t gen_exit_exception() {
    vn_obj_t exc = VN_STATE_VM(vn_gen_exit_exception);
    if (exc == VN_OBJ_NULL) {
        exc = vn_obj_new_exception(&vn_type_GeneratorExit);
        VN_STATE_VM(vn_gen_exit_exception) = exc;
    }
    vn_obj_exception_clear_traceback(exc);
    return exc;
}

// Closing a finished generator does nothing, since resumption returns None at once. Otherwise
// GeneratorExit is injected: if it escapes or the body returns, the generator counts as closed,
// another exception is passed on, and a further yield is an error. An exception queued by
// pend_throw is injected in place of GeneratorExit.
static vn_obj_t gen_instance_close(vn_obj_t self_in) {
    vn_obj_t ret = VN_OBJ_NULL;
    switch (vn_obj_gen_resume(self_in, VN_OBJ_NULL, gen_exit_exception(), &ret)) {
        case VN_VM_RETURN_YIELD:
            vn_raise_RuntimeError(VN_ERROR_TEXT("generator ignored GeneratorExit"));
        case VN_VM_RETURN_EXCEPTION:
            if (vn_obj_exception_match(ret, &vn_type_GeneratorExit)) {
                return vn_const_none;
            }
            nlr_raise(ret);
        default:
            return vn_const_none;
    }
}
static VN_DEFINE_CONST_FUN_OBJ_1(gen_instance_close_obj, gen_instance_close);

// Queues exc without running the body and returns what was queued before: on an idle generator
// with an empty queue the first call gives None, a second gives the first exception. Passing None
// cancels the queued one.
static vn_obj_t gen_instance_pend_throw(vn_obj_t self_in, vn_obj_t exc) {
    vn_obj_gen_instance_t *self = as_gen(self_in);
    // Overwriting null would make a running generator look idle and let it be re-entered.
    if (self->pend_exc == VN_OBJ_NULL) {
        vn_raise_ValueError(VN_ERROR_TEXT("generator already executing"));
    }
    vn_obj_t prev = self->pend_exc;
    self->pend_exc = exc;
    return prev;
}
static VN_DEFINE_CONST_FUN_OBJ_2(gen_instance_pend_throw_obj, gen_instance_pend_throw);

static void gen_instance_print(const vn_print_t *print, vn_obj_t self_in, vn_print_kind_t kind) {
    (void)kind;
    const vn_obj_gen_instance_t *self = as_gen(self_in);
    const char *what = vn_obj_is_type(self_in, &vn_type_coro_instance) ? "coroutine" : "generator";
    vn_printf(print, "<%s object '%q' at %p>", what, vn_obj_fun_get_name(VN_OBJ_FROM_PTR(self->code_state.fun_bc)),
              reinterpret_cast<void *>(self_in));
}

static const vn_rom_map_elem_t gen_instance_locals_table[] = {
    {VN_ROM_QSTR(VN_QSTR_close), VN_ROM_PTR(&gen_instance_close_obj)},
    {VN_ROM_QSTR(VN_QSTR_send), VN_ROM_PTR(&gen_instance_send_obj)},
    {VN_ROM_QSTR(VN_QSTR_throw), VN_ROM_PTR(&gen_instance_throw_obj)},
    {VN_ROM_QSTR(VN_QSTR_pend_throw), VN_ROM_PTR(&gen_instance_pend_throw_obj)},
};
static VN_DEFINE_CONST_DICT(gen_instance_locals_dict, gen_instance_locals_table);

// The iter slot holds the next-item function directly, as the flag declares, so a generator is its
// own iterator.
VN_DEFINE_CONST_OBJ_TYPE(vn_type_gen_instance, VN_QSTR_generator, VN_TYPE_FLAG_ITER_IS_ITERNEXT,
                         print, gen_instance_print,
                         iter, gen_instance_iternext,
                         locals_dict, &gen_instance_locals_dict);

// A coroutine is awaited through __await__, which gives the coroutine itself.
static const vn_rom_map_elem_t coro_instance_locals_table[] = {
    {VN_ROM_QSTR(VN_QSTR_close), VN_ROM_PTR(&gen_instance_close_obj)},
    {VN_ROM_QSTR(VN_QSTR_send), VN_ROM_PTR(&gen_instance_send_obj)},
    {VN_ROM_QSTR(VN_QSTR_throw), VN_ROM_PTR(&gen_instance_throw_obj)},
    {VN_ROM_QSTR(VN_QSTR_pend_throw), VN_ROM_PTR(&gen_instance_pend_throw_obj)},
    {VN_ROM_QSTR(VN_QSTR___await__), VN_ROM_PTR(&vn_identity_obj)},
};
static VN_DEFINE_CONST_DICT(coro_instance_locals_dict, coro_instance_locals_table);

VN_DEFINE_CONST_OBJ_TYPE(vn_type_coro_instance, VN_QSTR_coroutine, VN_TYPE_FLAG_ITER_IS_ITERNEXT,
                         print, gen_instance_print,
                         iter, gen_instance_iternext,
                         locals_dict, &coro_instance_locals_dict);
