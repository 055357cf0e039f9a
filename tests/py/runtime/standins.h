// Weak stand-ins for the built-in types the runtime works on (tuple, list, dict, str, int,
// float, module, the builtins table, property and friends) while their own files are not yet
// part of the core. A real definition linked into the program replaces the stand-in.
//
// Include in exactly one .cpp of a test folder. The stand-ins do what the runtime's tests need
// and no more: integers beyond the small range are 64-bit values in a box, dictionaries are
// ordered arrays, and the builtins table holds a handful of names.
#pragma once

#include <cstdio>
#include <cstring>

#include "py/obj.h"
#include "py/objexcept.h"
#include "py/runtime.h"
#include "py/vnprint.h"

#define RT_STANDIN __attribute__((weak))

#define RT_STANDIN_TYPE(type_name, name_qstr, flags_, ...)                                      \
    static constexpr vn_obj_type_builder_t type_name##_rt_builder_ =                            \
        vn_obj_type_builder_t((name_qstr), (flags_)) VN_TYPE_PAIRS(__VA_ARGS__);                \
    extern const vn_obj_type_n_t<type_name##_rt_builder_.count> type_name##_rt_standin_         \
        __asm__(#type_name) RT_STANDIN;                                                         \
    constexpr vn_obj_type_n_t<type_name##_rt_builder_.count> type_name##_rt_standin_ =          \
        vn_obj_type_shrink<type_name##_rt_builder_.count>(type_name##_rt_builder_)

// A boxed integer outside the small range.
struct rt_bigint_t {
    vn_obj_base_t base;
    long long value;
};

namespace rt_standin {

inline const uint8_t *str_data(vn_obj_t o, size_t *len) {
    if (VN_OBJ_IS_QSTR(o)) {
        return qstr_data(VN_OBJ_QSTR_VALUE(o), len);
    }
    const vn_obj_str_t *s = VN_OBJ_TO_PTR(o);
    *len = s->len;
    return s->data;
}

inline void str_print(const vn_print_t *print, vn_obj_t o, vn_print_kind_t kind) {
    size_t len;
    const uint8_t *d = str_data(o, &len);
    bool quote = (kind & 0x7f) == PRINT_REPR;
    if (quote) {
        print->print_strn(print->data, "'", 1);
    }
    print->print_strn(print->data, reinterpret_cast<const char *>(d), len);
    if (quote) {
        print->print_strn(print->data, "'", 1);
    }
}

inline vn_obj_t str_unary_op(vn_unary_op_t op, vn_obj_t o) {
    size_t len;
    str_data(o, &len);
    if (op == VN_UNARY_OP_LEN) {
        return VN_OBJ_NEW_SMALL_INT(static_cast<vn_int_t>(len));
    }
    if (op == VN_UNARY_OP_BOOL) {
        return vn_obj_new_bool(len != 0);
    }
    return VN_OBJ_NULL;
}

inline void seq_print(const vn_print_t *print, vn_obj_t o, const char *open, const char *close) {
    size_t len;
    vn_obj_t *items;
    vn_obj_get_array(o, &len, &items);
    vn_print_str(print, open);
    for (size_t i = 0; i < len; i++) {
        if (i > 0) {
            vn_print_str(print, ", ");
        }
        vn_obj_print_helper(print, items[i], PRINT_REPR);
    }
    if (len == 1 && open[0] == '(') {
        vn_print_str(print, ",");
    }
    vn_print_str(print, close);
}
inline void tuple_print(const vn_print_t *print, vn_obj_t o, vn_print_kind_t) {
    seq_print(print, o, "(", ")");
}
inline void list_print(const vn_print_t *print, vn_obj_t o, vn_print_kind_t) {
    seq_print(print, o, "[", "]");
}

inline vn_obj_t seq_unary_op(vn_unary_op_t op, vn_obj_t o) {
    size_t len;
    vn_obj_t *items;
    vn_obj_get_array(o, &len, &items);
    if (op == VN_UNARY_OP_LEN) {
        return VN_OBJ_NEW_SMALL_INT(static_cast<vn_int_t>(len));
    }
    if (op == VN_UNARY_OP_BOOL) {
        return vn_obj_new_bool(len != 0);
    }
    return VN_OBJ_NULL;
}

inline vn_obj_t seq_subscr(vn_obj_t o, vn_obj_t index, vn_obj_t value) {
    size_t len;
    vn_obj_t *items;
    vn_obj_get_array(o, &len, &items);
    if (value != VN_OBJ_SENTINEL) {
        return VN_OBJ_NULL;
    }
    return items[vn_get_index(vn_obj_get_type(o), len, index, false)];
}

inline vn_obj_t seq_binary_op(vn_binary_op_t op, vn_obj_t lhs, vn_obj_t rhs) {
    if (op == VN_BINARY_OP_EQUAL && vn_obj_get_type(lhs) == vn_obj_get_type(rhs)) {
        size_t n1, n2;
        vn_obj_t *i1, *i2;
        vn_obj_get_array(lhs, &n1, &i1);
        vn_obj_get_array(rhs, &n2, &i2);
        if (n1 != n2) {
            return vn_const_false;
        }
        for (size_t i = 0; i < n1; i++) {
            if (!vn_obj_equal(i1[i], i2[i])) {
                return vn_const_false;
            }
        }
        return vn_const_true;
    }
    return VN_OBJ_NULL;
}

inline vn_obj_t list_getiter(vn_obj_t o, vn_obj_iter_buf_t *iter_buf) {
    return vn_obj_generic_subscript_getiter(o, iter_buf);
}

inline void type_print(const vn_print_t *print, vn_obj_t o, vn_print_kind_t) {
    const vn_obj_type_t *t = VN_OBJ_TO_PTR(o);
    vn_printf(print, "<class '%q'>", static_cast<qstr>(t->name));
}

inline vn_obj_t type_call(vn_obj_t self, size_t n_args, size_t n_kw, const vn_obj_t *args) {
    const vn_obj_type_t *t = VN_OBJ_TO_PTR(self);
    if (!VN_OBJ_TYPE_HAS_SLOT(t, make_new)) {
        vn_raise_TypeError_varg("can't create '%q' instances", static_cast<qstr>(t->name));
    }
    return VN_OBJ_TYPE_GET_SLOT(t, make_new)(t, n_args, n_kw, args);
}

inline long long int_value(vn_obj_t o) {
    if (VN_OBJ_IS_SMALL_INT(o)) {
        return VN_OBJ_SMALL_INT_VALUE(o);
    }
    return static_cast<const rt_bigint_t *>(VN_OBJ_TO_PTR(o))->value;
}

inline void int_print(const vn_print_t *print, vn_obj_t o, vn_print_kind_t) {
    char buf[24];
    snprintf(buf, sizeof(buf), "%lld", int_value(o));
    vn_print_str(print, buf);
}

inline vn_obj_t int_unary_op(vn_unary_op_t op, vn_obj_t o) {
    if (VN_OBJ_IS_SMALL_INT(o)) {
        return VN_OBJ_NULL;  // the runtime handles small integers itself
    }
    long long v = int_value(o);
    switch (op) {
        case VN_UNARY_OP_NEGATIVE:
            return vn_obj_new_int_from_ll(-v);
        case VN_UNARY_OP_BOOL:
            return vn_const_true;
        case VN_UNARY_OP_HASH:
            return VN_OBJ_NEW_SMALL_INT(static_cast<vn_int_t>(v & 0x3fffffff));
        default:
            return VN_OBJ_NULL;
    }
}

inline vn_obj_t float_unary_op(vn_unary_op_t op, vn_obj_t o) {
    vn_float_t f = vn_obj_float_get(o);
    switch (op) {
        case VN_UNARY_OP_BOOL:
            return vn_obj_new_bool(f != 0);
        case VN_UNARY_OP_HASH:
            return VN_OBJ_NEW_SMALL_INT(static_cast<vn_int_t>(f));
        case VN_UNARY_OP_NEGATIVE:
            return vn_obj_new_float(-f);
        default:
            return VN_OBJ_NULL;
    }
}

inline void float_print(const vn_print_t *print, vn_obj_t o, vn_print_kind_t) {
    vn_print_float(print, vn_obj_float_get(o), 'g', PF_FLAG_ALWAYS_DECIMAL, ' ', 0, 99);
}

inline vn_obj_t float_binary_op_slot(vn_binary_op_t op, vn_obj_t lhs, vn_obj_t rhs) {
    return vn_obj_float_binary_op(op, vn_obj_float_get(lhs), rhs);
}

// Module attributes: the globals dictionary.
inline void module_attr(vn_obj_t self_in, qstr attr, vn_obj_t *dest) {
    vn_obj_module_t *self = VN_OBJ_TO_PTR(self_in);
    if (dest[0] == VN_OBJ_NULL) {
        vn_map_elem_t *elem = vn_map_lookup(&self->globals->map, VN_OBJ_NEW_QSTR(attr), VN_MAP_LOOKUP);
        if (elem != nullptr) {
            dest[0] = elem->value;
        }
    } else {
        vn_obj_dict_store(VN_OBJ_FROM_PTR(self->globals), VN_OBJ_NEW_QSTR(attr), dest[1]);
        dest[0] = VN_OBJ_NULL;
    }
}

inline vn_obj_t builtin_next(vn_obj_t o) {
    vn_obj_t r = vn_iternext(o);
    if (r == VN_OBJ_STOP_ITERATION) {
        vn_raise_StopIteration(VN_STATE_THREAD(stop_iteration_arg));
    }
    return r;
}

}  // namespace rt_standin

RT_STANDIN_TYPE(vn_type_type, VN_QSTR_type, VN_TYPE_FLAG_NONE, print, rt_standin::type_print, call,
                rt_standin::type_call);
RT_STANDIN_TYPE(vn_type_object, VN_QSTR_object, VN_TYPE_FLAG_NONE);
RT_STANDIN_TYPE(vn_type_int, VN_QSTR_int, VN_TYPE_FLAG_PRINT_JSON, print, rt_standin::int_print, unary_op,
                rt_standin::int_unary_op, binary_op, vn_obj_int_binary_op);
RT_STANDIN_TYPE(vn_type_float, VN_QSTR_float,
                VN_TYPE_FLAG_EQ_NOT_REFLEXIVE | VN_TYPE_FLAG_EQ_CHECKS_OTHER_TYPE | VN_TYPE_FLAG_PRINT_JSON,
                print, rt_standin::float_print, unary_op, rt_standin::float_unary_op, binary_op,
                rt_standin::float_binary_op_slot);
RT_STANDIN_TYPE(vn_type_complex, VN_QSTR_, VN_TYPE_FLAG_NONE);
RT_STANDIN_TYPE(vn_type_str, VN_QSTR_str, VN_TYPE_FLAG_PRINT_JSON, print, rt_standin::str_print, unary_op,
                rt_standin::str_unary_op, binary_op, vn_obj_str_binary_op);
RT_STANDIN_TYPE(vn_type_bytes, VN_QSTR_bytes, VN_TYPE_FLAG_NONE, binary_op, vn_obj_str_binary_op);
RT_STANDIN_TYPE(vn_type_tuple, VN_QSTR_tuple, VN_TYPE_FLAG_PRINT_JSON, print, rt_standin::tuple_print, unary_op,
                rt_standin::seq_unary_op, binary_op, rt_standin::seq_binary_op, subscr, rt_standin::seq_subscr,
                iter, vn_obj_tuple_getiter);
RT_STANDIN_TYPE(vn_type_list, VN_QSTR_list, VN_TYPE_FLAG_PRINT_JSON, print, rt_standin::list_print, unary_op,
                rt_standin::seq_unary_op, binary_op, rt_standin::seq_binary_op, subscr, rt_standin::seq_subscr,
                iter, rt_standin::list_getiter);
RT_STANDIN_TYPE(vn_type_dict, VN_QSTR_dict, VN_TYPE_FLAG_PRINT_JSON);
RT_STANDIN_TYPE(vn_type_ordereddict, VN_QSTR_dict, VN_TYPE_FLAG_PRINT_JSON);
RT_STANDIN_TYPE(vn_type_module, VN_QSTR_, VN_TYPE_FLAG_NONE, attr, rt_standin::module_attr);
RT_STANDIN_TYPE(vn_type_staticmethod, VN_QSTR_staticmethod, VN_TYPE_FLAG_NONE);
RT_STANDIN_TYPE(vn_type_classmethod, VN_QSTR_classmethod, VN_TYPE_FLAG_NONE);
RT_STANDIN_TYPE(vn_type_property, VN_QSTR_, VN_TYPE_FLAG_NONE);
RT_STANDIN_TYPE(vn_type_super, VN_QSTR_super, VN_TYPE_FLAG_NONE);

extern const vn_rom_obj_tuple_t<0> vn_const_empty_tuple_rt_standin_ __asm__("vn_const_empty_tuple_obj") RT_STANDIN;
const vn_rom_obj_tuple_t<0> vn_const_empty_tuple_rt_standin_ = {{&vn_type_tuple}, 0, {}};

// The builtins table: the names the tests look up.
static const vn_rom_map_elem_t rt_builtins_table[] = {
    {VN_ROM_QSTR(VN_QSTR___name__), VN_ROM_QSTR(VN_QSTR_builtins)},
    {VN_ROM_QSTR(VN_QSTR_next), VN_ROM_PTR(&vn_builtin_next_obj)},
    {VN_ROM_QSTR(VN_QSTR___build_class__), VN_ROM_PTR(&vn_identity_obj)},
    {VN_ROM_QSTR(VN_QSTR_int), VN_ROM_PTR(&vn_type_int)},
};
static VN_DEFINE_CONST_DICT(rt_builtins_dict, rt_builtins_table);
extern const vn_obj_module_t vn_module_builtins RT_STANDIN;
const vn_obj_module_t vn_module_builtins = {{&vn_type_module}, const_cast<vn_obj_dict_t *>(&rt_builtins_dict)};

RT_STANDIN vn_obj_t vn_builtin_next_fun(vn_obj_t o) {
    return rt_standin::builtin_next(o);
}
extern const vn_obj_fun_builtin_fixed_t vn_builtin_next_obj RT_STANDIN;
const vn_obj_fun_builtin_fixed_t vn_builtin_next_obj = {{&vn_type_fun_builtin_1}, {._1 = vn_builtin_next_fun}};

// The import default records its arguments and returns a fixed module given by the test.
namespace rt {
extern vn_obj_t import_args[5];
extern vn_obj_t import_result;
}  // namespace rt
RT_STANDIN vn_obj_t vn_builtin___import___default(size_t n_args, const vn_obj_t *args) {
    for (size_t i = 0; i < n_args && i < 5; i++) {
        rt::import_args[i] = args[i];
    }
    return rt::import_result;
}

// ---- Strings ---------------------------------------------------------------------------------

RT_STANDIN vn_obj_t vn_obj_str_binary_op(vn_binary_op_t op, vn_obj_t lhs, vn_obj_t rhs) {
    if (op == VN_BINARY_OP_EQUAL && vn_obj_is_str(rhs)) {
        return vn_obj_new_bool(vn_obj_str_equal(lhs, rhs));
    }
    return VN_OBJ_NULL;
}

RT_STANDIN vn_obj_t vn_obj_new_str(const char *data, size_t len) {
    qstr q = qstr_find_strn(data, len);
    if (q != VN_QSTRnull) {
        return VN_OBJ_NEW_QSTR(q);
    }
    vn_obj_str_t *s = vn_obj_malloc<vn_obj_str_t>(&vn_type_str);
    char *buf = static_cast<char *>(m_malloc_without_collect(len + 1));
    memcpy(buf, data, len);
    buf[len] = '\0';
    s->data = reinterpret_cast<const uint8_t *>(buf);
    s->len = len;
    s->hash = qstr_compute_hash(s->data, len);
    return VN_OBJ_FROM_PTR(s);
}

RT_STANDIN qstr vn_obj_str_get_qstr(vn_obj_t o) {
    size_t len;
    const uint8_t *d = rt_standin::str_data(o, &len);
    return qstr_from_strn(reinterpret_cast<const char *>(d), len);
}

RT_STANDIN const char *vn_obj_str_get_data(vn_obj_t o, size_t *len) {
    return reinterpret_cast<const char *>(rt_standin::str_data(o, len));
}

// ---- Tuples and lists ------------------------------------------------------------------------

RT_STANDIN vn_obj_t vn_obj_new_tuple(size_t n, const vn_obj_t *items) {
    if (n == 0) {
        return vn_const_empty_tuple;
    }
    vn_obj_tuple_t *t = vn_obj_malloc_var<vn_obj_tuple_t, vn_obj_t>(&vn_type_tuple, n);
    t->len = n;
    if (items != nullptr) {
        memcpy(t->items, items, n * sizeof(vn_obj_t));
    }
    return VN_OBJ_FROM_PTR(t);
}

RT_STANDIN void vn_obj_tuple_get(vn_obj_t self_in, size_t *len, vn_obj_t **items) {
    vn_obj_tuple_t *t = VN_OBJ_TO_PTR(self_in);
    *len = t->len;
    *items = t->items;
}

RT_STANDIN vn_obj_t vn_obj_tuple_getiter(vn_obj_t o, vn_obj_iter_buf_t *iter_buf) {
    return vn_obj_generic_subscript_getiter(o, iter_buf);
}

RT_STANDIN vn_obj_t vn_obj_new_list(size_t n, const vn_obj_t *items) {
    vn_obj_list_t *l = vn_obj_malloc<vn_obj_list_t>(&vn_type_list);
    l->alloc = n < 4 ? 4 : n;
    l->len = n;
    l->items = m_new<vn_obj_t>(l->alloc);
    if (items != nullptr) {
        memcpy(l->items, items, n * sizeof(vn_obj_t));
    }
    return VN_OBJ_FROM_PTR(l);
}

RT_STANDIN vn_obj_t vn_obj_list_append(vn_obj_t self_in, vn_obj_t arg) {
    vn_obj_list_t *l = VN_OBJ_TO_PTR(self_in);
    if (l->len == l->alloc) {
        l->items = m_renew(l->items, l->alloc * 2);
        l->alloc *= 2;
    }
    l->items[l->len++] = arg;
    return vn_const_none;
}

RT_STANDIN void vn_obj_list_get(vn_obj_t self_in, size_t *len, vn_obj_t **items) {
    vn_obj_list_t *l = VN_OBJ_TO_PTR(self_in);
    *len = l->len;
    *items = l->items;
}

RT_STANDIN void vn_obj_list_set_len(vn_obj_t self_in, size_t len) {
    vn_obj_list_t *l = VN_OBJ_TO_PTR(self_in);
    l->len = len;
}

// ---- Dictionaries: ordered arrays --------------------------------------------------------------

RT_STANDIN void vn_obj_dict_init(vn_obj_dict_t *dict, size_t n_args) {
    dict->base.type = &vn_type_dict;
    dict->map.all_keys_are_qstrs = 1;
    dict->map.is_fixed = 0;
    dict->map.is_ordered = 1;
    dict->map.used = 0;
    dict->map.alloc = n_args;
    dict->map.table = n_args ? m_new<vn_map_elem_t>(n_args) : nullptr;
}

RT_STANDIN vn_obj_t vn_obj_new_dict(size_t n_args) {
    vn_obj_dict_t *d = vn_obj_malloc<vn_obj_dict_t>(&vn_type_dict);
    vn_obj_dict_init(d, n_args);
    return VN_OBJ_FROM_PTR(d);
}

RT_STANDIN vn_map_elem_t *vn_map_lookup(vn_map_t *map, vn_obj_t index, vn_map_lookup_kind_t kind) {
    for (size_t i = 0; i < map->used; i++) {
        if (map->table[i].key == index || vn_obj_equal(map->table[i].key, index)) {
            if (kind == VN_MAP_LOOKUP_REMOVE_IF_FOUND) {
                static vn_map_elem_t removed;
                removed = map->table[i];
                memmove(&map->table[i], &map->table[i + 1], (map->used - i - 1) * sizeof(vn_map_elem_t));
                map->used--;
                map->table[map->used].key = VN_OBJ_NULL;
                map->table[map->used].value = VN_OBJ_NULL;
                return &removed;
            }
            return &map->table[i];
        }
    }
    if (kind != VN_MAP_LOOKUP_ADD_IF_NOT_FOUND) {
        return nullptr;
    }
    if (map->used == map->alloc) {
        map->table = m_renew(map->table, map->alloc + 4);
        memset(map->table + map->alloc, 0, 4 * sizeof(vn_map_elem_t));
        map->alloc += 4;
    }
    vn_map_elem_t *e = &map->table[map->used++];
    e->key = index;
    return e;
}

RT_STANDIN vn_obj_t vn_obj_dict_store(vn_obj_t self_in, vn_obj_t key, vn_obj_t value) {
    vn_obj_dict_t *d = VN_OBJ_TO_PTR(self_in);
    vn_map_lookup(&d->map, key, VN_MAP_LOOKUP_ADD_IF_NOT_FOUND)->value = value;
    return self_in;
}

RT_STANDIN vn_obj_t vn_obj_dict_get(vn_obj_t self_in, vn_obj_t key) {
    vn_obj_dict_t *d = VN_OBJ_TO_PTR(self_in);
    vn_map_elem_t *e = vn_map_lookup(&d->map, key, VN_MAP_LOOKUP);
    return e != nullptr ? e->value : VN_OBJ_NULL;
}

RT_STANDIN vn_obj_t vn_obj_dict_delete(vn_obj_t self_in, vn_obj_t key) {
    vn_obj_dict_t *d = VN_OBJ_TO_PTR(self_in);
    if (vn_map_lookup(&d->map, key, VN_MAP_LOOKUP_REMOVE_IF_FOUND) == nullptr) {
        vn_raise_type_arg(&vn_type_KeyError, key);
    }
    return self_in;
}

RT_STANDIN size_t vn_obj_dict_len(vn_obj_t self_in) {
    return vn_obj_dict_get_map(self_in)->used;
}

// ---- Integers: small, or a boxed 64-bit value ---------------------------------------------------

RT_STANDIN vn_obj_t vn_obj_new_int_from_ll(long long value) {
    if (VN_SMALL_INT_FITS(value)) {
        return VN_OBJ_NEW_SMALL_INT(static_cast<vn_int_t>(value));
    }
    rt_bigint_t *b = vn_obj_malloc<rt_bigint_t>(&vn_type_int);
    b->value = value;
    return VN_OBJ_FROM_PTR(b);
}

RT_STANDIN vn_obj_t vn_obj_new_int(vn_int_t value) {
    return vn_obj_new_int_from_ll(value);
}

RT_STANDIN vn_obj_t vn_obj_new_int_from_ull(unsigned long long value) {
    return vn_obj_new_int_from_ll(static_cast<long long>(value));
}

RT_STANDIN vn_int_t vn_obj_int_get_checked(vn_obj_t o) {
    long long v = rt_standin::int_value(o);
    if (v < VN_INT_MIN || v > VN_INT_MAX) {
        vn_raise_OverflowError_varg("overflow converting long int to machine word");
    }
    return static_cast<vn_int_t>(v);
}
RT_STANDIN vn_int_t vn_obj_int_get_truncated(vn_obj_t o) {
    return static_cast<vn_int_t>(rt_standin::int_value(o));
}
RT_STANDIN vn_float_t vn_obj_int_as_float_impl(vn_obj_t o) {
    return static_cast<vn_float_t>(rt_standin::int_value(o));
}

// The big-integer side of arithmetic: what the runtime hands over when small integers overflow.
RT_STANDIN vn_obj_t vn_obj_int_binary_op(vn_binary_op_t op, vn_obj_t lhs, vn_obj_t rhs) {
    if (!vn_obj_is_int(lhs) || !vn_obj_is_int(rhs)) {
        return VN_OBJ_NULL;
    }
    long long a = rt_standin::int_value(lhs);
    long long b = rt_standin::int_value(rhs);
    if (op >= VN_BINARY_OP_INPLACE_OR && op <= VN_BINARY_OP_INPLACE_POWER) {
        op = static_cast<vn_binary_op_t>(op + 13);
    }
    switch (op) {
        case VN_BINARY_OP_EQUAL:
            return vn_obj_new_bool(a == b);
        case VN_BINARY_OP_LESS:
            return vn_obj_new_bool(a < b);
        case VN_BINARY_OP_ADD:
            return vn_obj_new_int_from_ll(a + b);
        case VN_BINARY_OP_SUBTRACT:
            return vn_obj_new_int_from_ll(a - b);
        case VN_BINARY_OP_MULTIPLY:
            return vn_obj_new_int_from_ll(a * b);
        case VN_BINARY_OP_LSHIFT:
            VN_FATAL_IF(b > 62);
            return vn_obj_new_int_from_ll(a * (1ll << b));
        case VN_BINARY_OP_POWER: {
            long long r = 1;
            for (long long i = 0; i < b; i++) {
                VN_FATAL_IF(__builtin_mul_overflow(r, a, &r));
            }
            return vn_obj_new_int_from_ll(r);
        }
        default:
            return VN_OBJ_NULL;
    }
}

// ---- Floats: enough arithmetic for the mixed cases ----------------------------------------------

RT_STANDIN vn_obj_t vn_obj_float_binary_op(vn_binary_op_t op, vn_float_t a, vn_obj_t rhs) {
    vn_float_t b;
    if (!vn_obj_get_float_maybe(rhs, &b)) {
        return VN_OBJ_NULL;
    }
    if (op >= VN_BINARY_OP_INPLACE_OR && op <= VN_BINARY_OP_INPLACE_POWER) {
        op = static_cast<vn_binary_op_t>(op + 13);
    }
    switch (op) {
        case VN_BINARY_OP_EQUAL:
            return vn_obj_new_bool(a == b);
        case VN_BINARY_OP_LESS:
            return vn_obj_new_bool(a < b);
        case VN_BINARY_OP_ADD:
            return vn_obj_new_float(a + b);
        case VN_BINARY_OP_MULTIPLY:
            return vn_obj_new_float(a * b);
        case VN_BINARY_OP_POWER: {
            if (a == 0 && b < 0) {
                vn_raise_ZeroDivisionError();
            }
            vn_float_t r = 1;
            for (int i = 0; i < -static_cast<int>(b); i++) {
                r /= a;
            }
            return vn_obj_new_float(r);
        }
        default:
            return VN_OBJ_NULL;
    }
}

RT_STANDIN vn_obj_t vn_obj_complex_binary_op(vn_binary_op_t, vn_float_t, vn_float_t, vn_obj_t) {
    VN_UNREACHABLE();
}
RT_STANDIN void vn_obj_complex_get(vn_obj_t, vn_float_t *, vn_float_t *) {
    VN_UNREACHABLE();
}

// ---- Classes: native parents only --------------------------------------------------------------

RT_STANDIN bool vn_obj_is_subclass_fast(vn_obj_t object, vn_obj_t classinfo) {
    const vn_obj_type_t *t = VN_OBJ_TO_PTR(object);
    for (;;) {
        if (VN_OBJ_FROM_PTR(t) == classinfo) {
            return true;
        }
        if (!VN_OBJ_TYPE_HAS_SLOT(t, parent)) {
            return false;
        }
        t = static_cast<const vn_obj_type_t *>(VN_OBJ_TYPE_GET_SLOT(t, parent));
    }
}

RT_STANDIN vn_obj_t vn_obj_cast_to_native_base(vn_obj_t self_in, vn_obj_t native_type) {
    return vn_obj_get_type(self_in) == VN_OBJ_TO_PTR(native_type) ? self_in : VN_OBJ_NULL;
}

RT_STANDIN bool vn_obj_int_digits(vn_obj_t x, unsigned base, char base_char, vstr_t *out) {
    (void)base_char;
    VN_FATAL_IF(base != 10);
    long long v = rt_standin::int_value(x);
    char buf[24];
    int n = snprintf(buf, sizeof(buf), "%llu", static_cast<unsigned long long>(v < 0 ? -v : v));
    vstr_add_strn(out, buf, static_cast<size_t>(n));
    return v < 0;
}
