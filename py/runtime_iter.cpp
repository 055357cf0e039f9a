// Iteration, resumption of iterators by `yield from`, and sequence unpacking.
//
// A step of a native iterator returns the null word at the end; the value a Python-level
// `StopIteration` carried, or a generator's return value, is left in the thread's
// stop_iteration_arg. Simple iterators live in a caller-provided four-word buffer (often on
// the native stack or in the interpreter's value stack) so that iterating a list or a range
// allocates nothing.
#include <cstring>

#include "py/objexcept.h"
#include "py/objgenerator.h"
#include "py/runtime.h"

// ---- The index iterator for objects with __getitem__ -----------------------------------------

// Iterates obj[0], obj[1], ... through the object's __getitem__ until it raises IndexError (or
// StopIteration). Fits a vn_obj_iter_buf_t: the method pair and the next index.
struct getitem_iter_t {
    vn_obj_base_t base;
    vn_obj_t meth;
    vn_obj_t self;
    vn_obj_t index;  // small int
};
static_assert(sizeof(getitem_iter_t) <= sizeof(vn_obj_iter_buf_t));

static vn_obj_t getitem_iter_iternext(vn_obj_t self_in) {
    getitem_iter_t *self = VN_OBJ_TO_PTR(self_in);
    nlr_buf_t nlr;
    if (nlr_push(&nlr) == 0) {
        vn_obj_t args[3] = {self->meth, self->self, self->index};
        vn_obj_t value = vn_call_method_n_kw(1, 0, args);
        self->index = VN_OBJ_NEW_SMALL_INT(VN_OBJ_SMALL_INT_VALUE(self->index) + 1);
        nlr_pop();
        return value;
    }
    if (vn_obj_exception_match(nlr.ret_val, &vn_type_IndexError) ||
        vn_obj_exception_match(nlr.ret_val, &vn_type_StopIteration)) {
        return VN_OBJ_STOP_ITERATION;
    }
    nlr_jump(nlr.ret_val);
}

VN_DEFINE_CONST_OBJ_TYPE(vn_type_getitem_iter, VN_QSTR_iterator, VN_TYPE_FLAG_ITER_IS_ITERNEXT,
                         iter, getitem_iter_iternext);

// ---- Getting an iterator ---------------------------------------------------------------------

vn_obj_t vn_getiter(vn_obj_t o, vn_obj_iter_buf_t *iter_buf) {
    const vn_obj_type_t *type = vn_obj_get_type(o);
    uint16_t kind = type->flags & VN_TYPE_FLAG_ITER_MASK;
    if (kind == VN_TYPE_FLAG_ITER_IS_STREAM) {
        return o;  // a stream iterates its own lines
    }
    if (VN_OBJ_TYPE_HAS_SLOT(type, iter)) {
        if (kind == VN_TYPE_FLAG_ITER_IS_ITERNEXT) {
            return o;  // its own iterator
        }
        vn_getiter_fun_t getiter = kind == VN_TYPE_FLAG_ITER_IS_CUSTOM ? VN_OBJ_TYPE_GET_SLOT_ITER_CUSTOM(type)->getiter
                                                                       : VN_OBJ_TYPE_GET_SLOT(type, iter);
        if (iter_buf == nullptr && !(type->flags & VN_TYPE_FLAG_USER_CLASS)) {
            iter_buf = m_new_obj<vn_obj_iter_buf_t>();
        }
        vn_obj_t iter = getiter(o, iter_buf);
        if (iter != VN_OBJ_NULL) {
            return iter;
        }
    }
    // Anything with __getitem__ can be iterated by index.
    vn_obj_t dest[2];
    vn_load_method_maybe(o, VN_QSTR___getitem__, dest);
    if (dest[0] != VN_OBJ_NULL) {
        getitem_iter_t *it = iter_buf != nullptr ? reinterpret_cast<getitem_iter_t *>(iter_buf)
                                                 : reinterpret_cast<getitem_iter_t *>(m_new_obj<vn_obj_iter_buf_t>());
        it->base.type = &vn_type_getitem_iter;
        it->meth = dest[0];
        it->self = dest[1];
        it->index = VN_OBJ_NEW_SMALL_INT(0);
        return VN_OBJ_FROM_PTR(it);
    }
    vn_raise_TypeError_varg(VN_ERROR_TEXT("'%q' object isn't iterable"), static_cast<qstr>(type->name));
}

// ---- Stepping --------------------------------------------------------------------------------

// A stream's next line, through its readline method; an empty line is the end.
static vn_obj_t stream_iternext(vn_obj_t self) {
    vn_obj_t dest[2];
    vn_load_method(self, VN_QSTR_readline, dest);
    vn_obj_t line = vn_call_method_n_kw(0, 0, dest);
    vn_obj_t len = vn_obj_len(line);
    return len == VN_OBJ_NEW_SMALL_INT(0) ? VN_OBJ_STOP_ITERATION : line;
}

// The next-item function of a natively iterating type, or null.
static vn_iternext_fun_t native_iternext(const vn_obj_type_t *type) {
    uint16_t kind = type->flags & VN_TYPE_FLAG_ITER_MASK;
    if (kind == VN_TYPE_FLAG_ITER_IS_STREAM) {
        return VN_OBJ_TYPE_HAS_SLOT(type, iter) ? VN_OBJ_TYPE_GET_SLOT_ITERNEXT(type) : stream_iternext;
    }
    if (!VN_OBJ_TYPE_HAS_SLOT(type, iter)) {
        return nullptr;
    }
    switch (kind) {
        case VN_TYPE_FLAG_ITER_IS_ITERNEXT:
            return VN_OBJ_TYPE_GET_SLOT_ITERNEXT(type);
        case VN_TYPE_FLAG_ITER_IS_CUSTOM:
            return VN_OBJ_TYPE_GET_SLOT_ITER_CUSTOM(type)->iternext;
        default:
            return nullptr;
    }
}

VN_NORETURN static void raise_not_iterator(vn_obj_t o) {
    vn_raise_TypeError_varg(VN_ERROR_TEXT("'%q' object isn't an iterator"), vn_obj_get_type_qstr(o));
}

vn_obj_t vn_iternext_allow_raise(vn_obj_t o) {
    vn_cstack_check();
    const vn_obj_type_t *type = vn_obj_get_type(o);
    vn_iternext_fun_t next = native_iternext(type);
    if (next != nullptr) {
        VN_STATE_THREAD(stop_iteration_arg) = VN_OBJ_NULL;
        return next(o);
    }
    vn_obj_t dest[2];
    vn_load_method_maybe(o, VN_QSTR___next__, dest);
    if (dest[0] == VN_OBJ_NULL) {
        raise_not_iterator(o);
    }
    return vn_call_method_n_kw(0, 0, dest);
}

vn_obj_t vn_iternext(vn_obj_t o) {
    vn_cstack_check();
    const vn_obj_type_t *type = vn_obj_get_type(o);
    vn_iternext_fun_t next = native_iternext(type);
    if (next != nullptr) {
        VN_STATE_THREAD(stop_iteration_arg) = VN_OBJ_NULL;
        return next(o);
    }
    vn_obj_t dest[2];
    vn_load_method_maybe(o, VN_QSTR___next__, dest);
    if (dest[0] == VN_OBJ_NULL) {
        raise_not_iterator(o);
    }
    nlr_buf_t nlr;
    if (nlr_push(&nlr) == 0) {
        vn_obj_t value = vn_call_method_n_kw(0, 0, dest);
        nlr_pop();
        return value;
    }
    if (vn_obj_exception_match(nlr.ret_val, &vn_type_StopIteration)) {
        VN_STATE_THREAD(stop_iteration_arg) = vn_obj_exception_get_value(nlr.ret_val);
        return VN_OBJ_STOP_ITERATION;
    }
    nlr_jump(nlr.ret_val);
}

// ---- Resumption (yield from) -----------------------------------------------------------------

static bool is_gen_instance(vn_obj_t o) {
    return vn_obj_is_type(o, &vn_type_gen_instance) || vn_obj_is_type(o, &vn_type_coro_instance);
}

vn_vm_return_kind_t vn_resume(vn_obj_t self_in, vn_obj_t send_value, vn_obj_t throw_value, vn_obj_t *ret_val) {
    VN_ASSERT((send_value != VN_OBJ_NULL) != (throw_value != VN_OBJ_NULL));
    if (is_gen_instance(self_in)) {
        return vn_obj_gen_resume(self_in, send_value, throw_value, ret_val);
    }

    vn_obj_t dest[3];
    if (send_value != VN_OBJ_NULL) {
        if (send_value == vn_const_none) {
            vn_iternext_fun_t next = native_iternext(vn_obj_get_type(self_in));
            if (next != nullptr) {
                VN_STATE_THREAD(stop_iteration_arg) = VN_OBJ_NULL;
                vn_obj_t value = next(self_in);
                if (value != VN_OBJ_STOP_ITERATION) {
                    *ret_val = value;
                    return VN_VM_RETURN_YIELD;
                }
                vn_obj_t arg = VN_STATE_THREAD(stop_iteration_arg);
                *ret_val = arg != VN_OBJ_NULL ? arg : vn_const_none;
                return VN_VM_RETURN_NORMAL;
            }
            vn_load_method_maybe(self_in, VN_QSTR___next__, dest);
            if (dest[0] != VN_OBJ_NULL) {
                *ret_val = vn_call_method_n_kw(0, 0, dest);
                return VN_VM_RETURN_YIELD;
            }
        }
        vn_load_method(self_in, VN_QSTR_send, dest);
        dest[2] = send_value;
        *ret_val = vn_call_method_n_kw(1, 0, dest);
        return VN_VM_RETURN_YIELD;
    }

    // Anything thrown is an exception from here on (a class is instantiated, anything else
    // becomes the TypeError of a bad raise).
    throw_value = vn_make_raise_obj(throw_value);
    if (vn_obj_exception_match(throw_value, &vn_type_GeneratorExit)) {
        vn_load_method_maybe(self_in, VN_QSTR_close, dest);
        if (dest[0] != VN_OBJ_NULL) {
            *ret_val = vn_call_method_n_kw(0, 0, dest);
            return VN_VM_RETURN_NORMAL;
        }
    } else {
        vn_load_method_maybe(self_in, VN_QSTR_throw, dest);
        if (dest[0] != VN_OBJ_NULL) {
            dest[2] = throw_value;
            *ret_val = vn_call_method_n_kw(1, 0, dest);
            return VN_VM_RETURN_YIELD;
        }
    }
    // Nothing to pass the exception to: it comes back to the caller, who raises it.
    if (vn_obj_exception_match(throw_value, &vn_type_StopIteration)) {
        *ret_val = vn_obj_new_exception_msg(&vn_type_RuntimeError, VN_ERROR_TEXT("generator raised StopIteration"));
    } else {
        *ret_val = throw_value;
    }
    return VN_VM_RETURN_EXCEPTION;
}

// ---- Unpacking -------------------------------------------------------------------------------

VN_NORETURN static void raise_too_few(size_t found) {
    vn_raise_ValueError_varg(VN_ERROR_TEXT("need more than %d values to unpack"), static_cast<int>(found));
}

VN_NORETURN static void raise_too_many(size_t expected) {
    vn_raise_ValueError_varg(VN_ERROR_TEXT("too many values to unpack (expected %d)"), static_cast<int>(expected));
}

static bool get_tuple_or_list(vn_obj_t seq, size_t *len, vn_obj_t **items) {
    if (vn_obj_is_type(seq, &vn_type_tuple) || vn_obj_is_type(seq, &vn_type_list)) {
        vn_obj_get_array(seq, len, items);
        return true;
    }
    return false;
}

// items receives the values last first, so that the first value ends on top of a value stack
// that grows upward from items.
void vn_unpack_sequence(vn_obj_t seq, size_t num, vn_obj_t *items) {
    size_t len;
    vn_obj_t *seq_items;
    if (get_tuple_or_list(seq, &len, &seq_items)) {
        if (len < num) {
            raise_too_few(len);
        }
        if (len > num) {
            raise_too_many(num);
        }
        for (size_t i = 0; i < num; i++) {
            items[i] = seq_items[num - 1 - i];
        }
        return;
    }
    vn_obj_iter_buf_t iter_buf;
    vn_obj_t iter = vn_getiter(seq, &iter_buf);
    for (size_t i = 0; i < num; i++) {
        vn_obj_t item = vn_iternext(iter);
        if (item == VN_OBJ_STOP_ITERATION) {
            raise_too_few(i);
        }
        items[num - 1 - i] = item;
    }
    if (vn_iternext(iter) != VN_OBJ_STOP_ITERATION) {
        raise_too_many(num);
    }
}

// num_in = n_left | n_right << 8. items receives, bottom up: the n_right trailing values (last
// first), the list of the middle values, then the n_left leading values (last first).
void vn_unpack_ex(vn_obj_t seq, size_t num_in, vn_obj_t *items) {
    size_t n_left = num_in & 0xff;
    size_t n_right = (num_in >> 8) & 0xff;
    size_t top = n_left + n_right;  // index of the first leading value
    size_t len;
    vn_obj_t *seq_items;
    if (get_tuple_or_list(seq, &len, &seq_items)) {
        if (len < n_left + n_right) {
            raise_too_few(len);
        }
        for (size_t i = 0; i < n_left; i++) {
            items[top - i] = seq_items[i];
        }
        items[n_right] = vn_obj_new_list(len - n_left - n_right, seq_items + n_left);
        for (size_t i = 0; i < n_right; i++) {
            items[i] = seq_items[len - 1 - i];
        }
        return;
    }
    vn_obj_iter_buf_t iter_buf;
    vn_obj_t iter = vn_getiter(seq, &iter_buf);
    for (size_t i = 0; i < n_left; i++) {
        vn_obj_t item = vn_iternext(iter);
        if (item == VN_OBJ_STOP_ITERATION) {
            raise_too_few(i);
        }
        items[top - i] = item;
    }
    vn_obj_t rest = vn_obj_new_list(0, nullptr);
    items[n_right] = rest;  // reachable from the frame while the iteration runs
    vn_obj_t item;
    while ((item = vn_iternext(iter)) != VN_OBJ_STOP_ITERATION) {
        vn_obj_list_append(rest, item);
    }
    size_t rest_len;
    vn_obj_t *rest_items;
    vn_obj_list_get(rest, &rest_len, &rest_items);
    if (rest_len < n_right) {
        raise_too_few(n_left + rest_len);
    }
    for (size_t i = 0; i < n_right; i++) {
        items[i] = rest_items[rest_len - 1 - i];
    }
    vn_obj_list_set_len(rest, rest_len - n_right);
}
