// Calls: through a type's call slot, method calls with an optional self, the star form that
// expands *args and **kwargs, and the protected calls used for callbacks.
//
// Argument arrays are n_args positional values followed by n_kw (name, value) pairs, names as
// interned strings. Temporary arrays come from the pystack, never from the heap: a call that
// raises gives them back through the unwinding (py/pystack.h), and a normal return frees them
// in reverse order of allocation.
#include <cstring>

#include "py/objexcept.h"
#include "py/runtime.h"

vn_obj_t vn_call_function_n_kw(vn_obj_t fun, size_t n_args, size_t n_kw, const vn_obj_t *args) {
    const vn_obj_type_t *type = vn_obj_get_type(fun);
    if (VN_LIKELY(VN_OBJ_TYPE_HAS_SLOT(type, call))) {
        return VN_OBJ_TYPE_GET_SLOT(type, call)(fun, n_args, n_kw, args);
    }
    vn_raise_TypeError_varg(VN_ERROR_TEXT("'%q' object isn't callable"), static_cast<qstr>(type->name));
}

vn_obj_t vn_call_function_0(vn_obj_t fun) {
    return vn_call_function_n_kw(fun, 0, 0, nullptr);
}

vn_obj_t vn_call_function_1(vn_obj_t fun, vn_obj_t arg) {
    return vn_call_function_n_kw(fun, 1, 0, &arg);
}

vn_obj_t vn_call_function_2(vn_obj_t fun, vn_obj_t arg1, vn_obj_t arg2) {
    vn_obj_t args[2] = {arg1, arg2};
    return vn_call_function_n_kw(fun, 2, 0, args);
}

// args[0] is the function, args[1] self or null, then the arguments.
vn_obj_t vn_call_method_n_kw(size_t n_args, size_t n_kw, const vn_obj_t *args) {
    size_t adjust = args[1] == VN_OBJ_NULL ? 0 : 1;
    return vn_call_function_n_kw(args[0], n_args + adjust, n_kw, args + 2 - adjust);
}

vn_obj_t vn_call_method_self_n_kw(vn_obj_t meth, vn_obj_t self, size_t n_args, size_t n_kw, const vn_obj_t *args) {
    size_t n_words = n_args + 2 * n_kw;
    vn_obj_t *all = vn_pystack_new<vn_obj_t>(1 + n_words);
    all[0] = self;
    if (n_words != 0) {
        memcpy(all + 1, args, n_words * sizeof(vn_obj_t));
    }
    vn_obj_t result = vn_call_function_n_kw(meth, n_args + 1, n_kw, all);
    vn_pystack_free(all);
    return result;
}

// ---- The star form ---------------------------------------------------------------------------

// The growing argument array of a star call. It is the topmost pystack allocation whenever it
// grows (the iterations that fill it give back whatever they took), so it normally grows in
// place; if something else is on top it moves, and the whole area is freed from `first` at
// the end.
struct star_args_t {
    vn_obj_t *first;  // the first allocation: freeing it frees every later one
    vn_obj_t *args;
    size_t alloc;     // words
    size_t len;       // words in use
};

static size_t pystack_bytes(size_t words) {
    return VN_ALIGN_UP(words * sizeof(vn_obj_t), size_t(8));
}

static void star_args_reserve(star_args_t *a, size_t extra) {
    if (a->len + extra <= a->alloc) {
        return;
    }
    size_t new_alloc = a->alloc * 2;
    if (new_alloc < a->len + extra) {
        new_alloc = a->len + extra;
    }
    uint8_t *end = reinterpret_cast<uint8_t *>(a->args) + pystack_bytes(a->alloc);
    if (VN_STATE_THREAD(pystack_cur) == end) {
        // Topmost: give it back and take it again, larger; the contents stay where they are.
        vn_pystack_free(a->args);
        vn_obj_t *same = vn_pystack_new<vn_obj_t>(new_alloc);
        VN_ASSERT(same == a->args);
        (void)same;
    } else {
        vn_obj_t *moved = vn_pystack_new<vn_obj_t>(new_alloc);
        memcpy(moved, a->args, a->len * sizeof(vn_obj_t));
        a->args = moved;
    }
    a->alloc = new_alloc;
}

static void star_args_push(star_args_t *a, vn_obj_t o) {
    star_args_reserve(a, 1);
    a->args[a->len++] = o;
}

static bool is_tuple_or_list(vn_obj_t o) {
    return vn_obj_is_type(o, &vn_type_tuple) || vn_obj_is_type(o, &vn_type_list);
}

// A `**` argument's keys must be strings; they are passed as interned strings.
static vn_obj_t kw_name(vn_obj_t key) {
    if (VN_OBJ_IS_QSTR(key)) {
        return key;
    }
    if (!vn_obj_is_str(key)) {
        vn_raise_TypeError(VN_ERROR_TEXT("keywords must be strings"));
    }
    return VN_OBJ_NEW_QSTR(vn_obj_str_get_qstr(key));
}

static void push_kw_pair(star_args_t *a, vn_obj_t key, vn_obj_t value) {
    star_args_reserve(a, 2);
    a->args[a->len++] = kw_name(key);
    a->args[a->len++] = value;
}

// A `**` argument: a dict contributes its entries; any other mapping is walked through its
// keys() and __getitem__.
static void push_kw_mapping(star_args_t *a, vn_obj_t mapping) {
    if (vn_obj_is_dict_or_ordereddict(mapping)) {
        vn_map_t *map = vn_obj_dict_get_map(mapping);
        for (size_t i = 0; i < map->alloc; i++) {
            if (vn_map_slot_is_filled(map, i)) {
                push_kw_pair(a, map->table[i].key, map->table[i].value);
            }
        }
        return;
    }
    // keys() first: an object that is no mapping at all is reported by the method a mapping
    // is asked for first.
    vn_obj_t keys[2];
    vn_load_method(mapping, VN_QSTR_keys, keys);
    vn_obj_t getitem[3];
    vn_load_method(mapping, VN_QSTR___getitem__, getitem);
    vn_obj_t key_seq = vn_call_method_n_kw(0, 0, keys);
    vn_obj_iter_buf_t iter_buf;
    vn_obj_t iter = vn_getiter(key_seq, &iter_buf);
    vn_obj_t key;
    while ((key = vn_iternext(iter)) != VN_OBJ_STOP_ITERATION) {
        getitem[2] = key;
        vn_obj_t value = vn_call_method_n_kw(1, 0, getitem);
        push_kw_pair(a, key, value);
    }
}

// A rough size of what a `*` or `**` argument will add, so that the array rarely grows.
static size_t star_estimate(vn_obj_t o, size_t words_per_item) {
    if (is_tuple_or_list(o)) {
        size_t len;
        vn_obj_t *items;
        vn_obj_get_array(o, &len, &items);
        return len * words_per_item;
    }
    if (vn_obj_is_dict_or_ordereddict(o)) {
        return vn_obj_dict_len(o) * words_per_item;
    }
    return 4 * words_per_item;
}

vn_obj_t vn_call_method_n_kw_var(bool have_self, size_t n_args_n_kw, const vn_obj_t *args) {
    size_t n_args = n_args_n_kw & 0xff;
    size_t n_kw = (n_args_n_kw >> 8) & 0xff;
    vn_obj_t fun = args[0];
    const vn_obj_t *self_and_args = args + 1;
    const vn_obj_t *pos = self_and_args + (have_self ? 1 : 0);
    const vn_obj_t *kw = pos + n_args;
    vn_uint_t star_bits = static_cast<vn_uint_t>(VN_OBJ_SMALL_INT_VALUE(kw[2 * n_kw]));

    size_t estimate = (have_self ? 1 : 0);
    for (size_t i = 0; i < n_args; i++) {
        estimate += (i < 32 && (star_bits & (1u << i))) ? star_estimate(pos[i], 1) : 1;
    }
    size_t n_kw_words = 0;
    for (size_t i = 0; i < n_kw; i++) {
        n_kw_words += kw[2 * i] == VN_OBJ_NULL ? star_estimate(kw[2 * i + 1], 2) : 2;
    }
    estimate += n_kw_words;

    star_args_t a;
    a.alloc = estimate > 0 ? estimate : 1;
    a.args = vn_pystack_new<vn_obj_t>(a.alloc);
    a.first = a.args;
    a.len = 0;

    if (have_self) {
        a.args[a.len++] = self_and_args[0];
    }
    for (size_t i = 0; i < n_args; i++) {
        vn_obj_t arg = pos[i];
        if (i >= 32 || !(star_bits & (1u << i))) {
            star_args_push(&a, arg);
        } else if (is_tuple_or_list(arg)) {
            size_t len;
            vn_obj_t *items;
            vn_obj_get_array(arg, &len, &items);
            star_args_reserve(&a, len);
            memcpy(a.args + a.len, items, len * sizeof(vn_obj_t));
            a.len += len;
        } else {
            vn_obj_iter_buf_t iter_buf;
            vn_obj_t iter = vn_getiter(arg, &iter_buf);
            vn_obj_t item;
            while ((item = vn_iternext(iter)) != VN_OBJ_STOP_ITERATION) {
                star_args_push(&a, item);
            }
        }
    }
    size_t n_pos_total = a.len;
    for (size_t i = 0; i < n_kw; i++) {
        if (kw[2 * i] == VN_OBJ_NULL) {
            push_kw_mapping(&a, kw[2 * i + 1]);
        } else {
            push_kw_pair(&a, kw[2 * i], kw[2 * i + 1]);
        }
    }
    size_t n_kw_total = (a.len - n_pos_total) / 2;

    vn_obj_t result = vn_call_function_n_kw(fun, n_pos_total, n_kw_total, a.args);
    vn_pystack_free(a.first);
    return result;
}

// ---- Protected calls -------------------------------------------------------------------------

vn_obj_t vn_call_function_1_protected(vn_obj_t fun, vn_obj_t arg) {
    nlr_buf_t nlr;
    if (nlr_push(&nlr) == 0) {
        vn_obj_t result = vn_call_function_1(fun, arg);
        nlr_pop();
        return result;
    }
    vn_obj_print_exception(&vn_plat_print, nlr.ret_val);
    return VN_OBJ_NULL;
}

vn_obj_t vn_call_function_2_protected(vn_obj_t fun, vn_obj_t arg1, vn_obj_t arg2) {
    nlr_buf_t nlr;
    if (nlr_push(&nlr) == 0) {
        vn_obj_t result = vn_call_function_2(fun, arg1, arg2);
        nlr_pop();
        return result;
    }
    vn_obj_print_exception(&vn_plat_print, nlr.ret_val);
    return VN_OBJ_NULL;
}
