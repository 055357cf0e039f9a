// The argument binder: positional and keyword arguments onto a function's local slots.
//
// Slots follow the order the scope analysis gave them: the positional parameters (free
// variables first, passed by closures as leading arguments), the keyword-only parameters,
// then *args and **kwargs when the function has them. Slot k is state[n_state - 1 - k].
//
// The common call (positional arguments only, no keyword-only defaults) never touches a
// dictionary: it copies the arguments, fills missing trailing parameters from the defaults,
// and is done. Keywords are matched against the parameter names stored in the prelude,
// resolved through the module's qstr table.
#include <cstring>

#include "py/objfun.h"
#include "py/runtime.h"

void vn_obj_fun_bc_frame_size(const vn_obj_fun_bc_t *fun, size_t *n_state, size_t *n_exc_stack) {
    const uint8_t *ip = fun->bytecode;
    vn_bc_signature_t sig;
    vn_bc_decode_signature(&ip, &sig);
    *n_state = sig.n_state;
    *n_exc_stack = sig.n_exc_stack;
}

VN_NORETURN static void raise_positional_count(size_t expected, size_t given) {
    vn_raise_TypeError_varg(VN_ERROR_TEXT("function takes %d positional arguments but %d were given"),
                            static_cast<int>(expected), static_cast<int>(given));
}

namespace {

// The frame's local slots, addressed by slot number.
struct slots_t {
    vn_obj_t *slot0;
    vn_obj_t &operator[](size_t k) const {
        return slot0[-static_cast<ptrdiff_t>(k)];
    }
};

}  // namespace

void vn_setup_code_state(vn_code_state_t *code_state, size_t n_args, size_t n_kw, const vn_obj_t *args) {
    vn_obj_fun_bc_t *fun = code_state->fun_bc;
    const uint8_t *ip = fun->bytecode;
    vn_bc_signature_t sig;
    vn_bc_decode_signature(&ip, &sig);
    size_t n_info, n_cell;
    vn_bc_decode_sizes(&ip, &n_info, &n_cell);
    const uint8_t *info = ip;

    const size_t n_state = code_state->n_state;
    VN_ASSERT(n_state == sig.n_state);
    const size_t A = sig.n_pos_args;
    const size_t K = sig.n_kwonly_args;
    const size_t D = sig.n_def_pos_args;
    const uint8_t flags = sig.scope_flags;
    const bool has_varargs = (flags & VN_SCOPE_FLAG_VARARGS) != 0;
    const bool has_kwargs = (flags & VN_SCOPE_FLAG_VARKEYWORDS) != 0;
    const size_t varargs_slot = A + K;
    const size_t kwargs_slot = A + K + (has_varargs ? 1 : 0);
    VN_FATAL_IF(kwargs_slot + (has_kwargs ? 1 : 0) > n_state || D > A);

    code_state->sp = &code_state->state[0] - 1;
    code_state->exc_sp_idx = 0;
    memset(code_state->state, 0, n_state * sizeof(vn_obj_t));
    const slots_t slot{&code_state->state[n_state - 1]};
    const vn_obj_t *defaults = fun->extra_args;
    const vn_obj_t *kw_pairs = args + n_args;

    // Positional arguments: the surplus goes into *args.
    size_t n_pos = n_args;
    if (n_pos > A) {
        if (!has_varargs) {
            raise_positional_count(A, n_pos);
        }
        slot[varargs_slot] = vn_obj_new_tuple(n_pos - A, args + A);
        n_pos = A;
    } else {
        if (has_varargs) {
            slot[varargs_slot] = vn_const_empty_tuple;
        }
        if (n_kw == 0 && !(flags & VN_SCOPE_FLAG_DEFKWARGS)) {
            // The common path: every missing trailing parameter must have a default.
            if (n_pos + D < A) {
                raise_positional_count(A - D, n_pos);
            }
            for (size_t i = n_pos; i < A; i++) {
                slot[i] = defaults[i - (A - D)];
            }
        }
    }
    for (size_t i = 0; i < n_pos; i++) {
        slot[i] = args[i];
    }

    if (n_kw != 0 || (flags & VN_SCOPE_FLAG_DEFKWARGS)) {
        vn_obj_t kwargs = VN_OBJ_NULL;
        if (has_kwargs) {
            kwargs = vn_obj_new_dict(n_kw);
            slot[kwargs_slot] = kwargs;
        }

        // The parameter names: one var-uint qstr index each, after the simple name.
        const vn_module_constants_t *cm = &fun->context->constants;
        const uint8_t *arg_names = vn_bc_skip_uint(info);
        for (size_t i = 0; i < n_kw; i++) {
            vn_obj_t name = kw_pairs[2 * i];
            vn_obj_t value = kw_pairs[2 * i + 1];
            VN_ASSERT(VN_OBJ_IS_QSTR(name));
            qstr name_q = VN_OBJ_QSTR_VALUE(name);
            const uint8_t *p = arg_names;
            size_t j = 0;
            for (; j < A + K; j++) {
                if (vn_module_qstr(cm, vn_bc_decode_uint(&p)) == name_q) {
                    break;
                }
            }
            if (j < A + K) {
                if (slot[j] != VN_OBJ_NULL) {
                    vn_raise_TypeError_varg(VN_ERROR_TEXT("function got multiple values for argument '%q'"), name_q);
                }
                slot[j] = value;
                continue;
            }
            if (kwargs == VN_OBJ_NULL) {
                vn_raise_TypeError_varg(VN_ERROR_TEXT("unexpected keyword argument '%q'"), name_q);
            }
            vn_map_elem_t *elem = vn_map_lookup(vn_obj_dict_get_map(kwargs), name, VN_MAP_LOOKUP_ADD_IF_NOT_FOUND);
            if (elem->value != VN_OBJ_NULL) {
                vn_raise_TypeError_varg(VN_ERROR_TEXT("function got multiple values for argument '%q'"), name_q);
            }
            elem->value = value;
        }

        // Defaults fill the positional parameters still empty, last default to last parameter.
        for (size_t d = 0; d < D; d++) {
            size_t i = A - D + d;
            if (slot[i] == VN_OBJ_NULL) {
                slot[i] = defaults[d];
            }
        }
        // Walking back from the last positional parameter, the first one still empty is named
        // by its position (1 for the first parameter).
        for (size_t i = A; i-- > 0;) {
            if (slot[i] == VN_OBJ_NULL) {
                vn_raise_TypeError_varg(VN_ERROR_TEXT("function missing required positional argument #%d"),
                                        static_cast<int>(i + 1));
            }
        }

        // Keyword-only parameters: the keyword-default dictionary, or an error naming them.
        vn_obj_t kw_defaults = (flags & VN_SCOPE_FLAG_DEFKWARGS) ? defaults[D] : VN_OBJ_NULL;
        const uint8_t *p = arg_names;
        for (size_t j = 0; j < A; j++) {
            p = vn_bc_skip_uint(p);
        }
        for (size_t j = A; j < A + K; j++) {
            qstr param = vn_module_qstr(cm, vn_bc_decode_uint(&p));
            if (slot[j] != VN_OBJ_NULL) {
                continue;
            }
            vn_map_elem_t *elem = kw_defaults == VN_OBJ_NULL
                                      ? nullptr
                                      : vn_map_lookup(vn_obj_dict_get_map(kw_defaults), VN_OBJ_NEW_QSTR(param), VN_MAP_LOOKUP);
            if (elem == nullptr) {
                vn_raise_TypeError_varg(VN_ERROR_TEXT("function missing required keyword argument '%q'"), param);
            }
            slot[j] = elem->value;
        }
    } else {
        if (K > 0) {
            vn_raise_TypeError(VN_ERROR_TEXT("function missing keyword-only argument"));
        }
        if (has_kwargs) {
            slot[kwargs_slot] = vn_obj_new_dict(0);
        }
    }

    // Parameters that inner functions capture become cells now.
    const uint8_t *cells = info + n_info;
    for (size_t i = 0; i < n_cell; i++) {
        size_t k = cells[i];
        VN_ASSERT(k < n_state);
        slot[k] = vn_obj_new_cell(slot[k]);
    }
    code_state->ip = cells + n_cell;
}
