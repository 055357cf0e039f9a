// Minimal stand-ins for parts of the interpreter that other files of the core provide (str,
// tuple, list, dict, int, the runtime's operators, attribute lookup and calls). They are weak:
// when the real definition is linked into a test program it replaces the stand-in.
//
// Include this header in exactly one .cpp of a test folder that needs it. The stand-ins do the
// least the core's own tests rely on; they are not models of the real types.
#pragma once

#include <cstring>

#include "py/obj.h"
#include "py/objexcept.h"
#include "py/runtime.h"
#include "py/vnprint.h"

// The type records and the vn_ functions below carry this attribute. The helpers in namespace
// vn_standin do not, because they are reached through the records and have no real definition to
// give way to.
#define VN_STANDIN __attribute__((weak))

// A weak constant type record (the same expansion as VN_DEFINE_CONST_OBJ_TYPE).
#define VN_STANDIN_TYPE(type_name, name_qstr, flags_, ...)                                      \
    static constexpr vn_obj_type_builder_t type_name##_standin_builder_ =                       \
        vn_obj_type_builder_t((name_qstr), (flags_)) VN_TYPE_PAIRS(__VA_ARGS__);                \
    extern const vn_obj_type_n_t<type_name##_standin_builder_.count> type_name##_standin_       \
        __asm__(#type_name) VN_STANDIN;                                                         \
    constexpr vn_obj_type_n_t<type_name##_standin_builder_.count> type_name##_standin_ =        \
        vn_obj_type_shrink<type_name##_standin_builder_.count>(type_name##_standin_builder_)

namespace vn_standin {

// A string object has two forms: an interned qstr, whose number is held in the object word, and a
// heap vn_obj_str_t. Both come out as a pointer and a length, so callers need not tell them apart.
// There is no type check, so o must be one of the two.
inline const uint8_t *str_data(vn_obj_t o, size_t *len) {
    if (VN_OBJ_IS_QSTR(o)) {
        return qstr_data(VN_OBJ_QSTR_VALUE(o), len);
    }
    const vn_obj_str_t *s = VN_OBJ_TO_PTR(o);
    *len = s->len;
    return s->data;
}

// The top bit of the low byte of kind is masked off before the comparison, so a repr request with
// that bit set still gets its quotes. The bytes between the quotes are written as they are.
inline void str_print(const vn_print_t *print, vn_obj_t o, vn_print_kind_t kind) {
    size_t len;
    const uint8_t *d = str_data(o, &len);
    if ((kind & 0x7f) == PRINT_REPR) {
        print->print_strn(print->data, "'", 1);
        print->print_strn(print->data, reinterpret_cast<const char *>(d), len);
        print->print_strn(print->data, "'", 1);
    } else {
        print->print_strn(print->data, reinterpret_cast<const char *>(d), len);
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
    // Null means "not handled here". vn_unary_op reads it that way and goes on to its own defaults
    // or raises a TypeError.
    return VN_OBJ_NULL;
}

inline void tuple_print(const vn_print_t *print, vn_obj_t o, vn_print_kind_t kind) {
    (void)kind;
    const vn_obj_tuple_t *t = VN_OBJ_TO_PTR(o);
    vn_print_str(print, "(");
    for (size_t i = 0; i < t->len; i++) {
        if (i > 0) {
            vn_print_str(print, ", ");
        }
        // Items print as repr whatever kind the caller asked for, so a tuple holding the string a
        // shows it in quotes: ('a',).
        vn_obj_print_helper(print, t->items[i], PRINT_REPR);
    }
    // A single item needs the trailing comma, since (1) would read as a parenthesised number; the
    // output is (1,).
    if (t->len == 1) {
        vn_print_str(print, ",");
    }
    vn_print_str(print, ")");
}

inline vn_obj_t tuple_unary_op(vn_unary_op_t op, vn_obj_t o) {
    const vn_obj_tuple_t *t = VN_OBJ_TO_PTR(o);
    if (op == VN_UNARY_OP_LEN) {
        return VN_OBJ_NEW_SMALL_INT(static_cast<vn_int_t>(t->len));
    }
    return VN_OBJ_NULL;
}

// Shared by the tuple and list records, since vn_obj_get_array gives the items of both.
inline vn_obj_t seq_subscr(vn_obj_t o, vn_obj_t index, vn_obj_t value) {
    size_t len;
    vn_obj_t *items;
    vn_obj_get_array(o, &len, &items);
    // The sentinel as value marks a load. Any other value is a store or a delete, and the null
    // returned refuses it.
    if (value != VN_OBJ_SENTINEL) {
        return VN_OBJ_NULL;
    }
    return items[vn_get_index(vn_obj_get_type(o), len, index, false)];
}

inline vn_obj_t list_unary_op(vn_unary_op_t op, vn_obj_t o) {
    const vn_obj_list_t *l = VN_OBJ_TO_PTR(o);
    if (op == VN_UNARY_OP_LEN) {
        return VN_OBJ_NEW_SMALL_INT(static_cast<vn_int_t>(l->len));
    }
    return VN_OBJ_NULL;
}

inline void type_print(const vn_print_t *print, vn_obj_t o, vn_print_kind_t kind) {
    (void)kind;
    const vn_obj_type_t *t = VN_OBJ_TO_PTR(o);
    vn_printf(print, "<class '%q'>", static_cast<qstr>(t->name));
}

inline vn_obj_t type_call(vn_obj_t self, size_t n_args, size_t n_kw, const vn_obj_t *args) {
    const vn_obj_type_t *t = VN_OBJ_TO_PTR(self);
    // The raise must not return: past this test the slot is fetched and called without another
    // check.
    if (!VN_OBJ_TYPE_HAS_SLOT(t, make_new)) {
        vn_raise_TypeError_varg("can't create '%q' instances", static_cast<qstr>(t->name));
    }
    // The type itself goes first, so one make_new function can tell which type it was called for;
    // the arguments pass through unchanged.
    return VN_OBJ_TYPE_GET_SLOT(t, make_new)(t, n_args, n_kw, args);
}

inline void int_print(const vn_print_t *print, vn_obj_t o, vn_print_kind_t kind) {
    (void)kind;
    // The value is decoded straight from the object word, so o must be a small integer. The cast
    // gives the argument the width that %d reads.
    vn_printf(print, "%d", static_cast<int>(VN_OBJ_SMALL_INT_VALUE(o)));
}

inline void float_print(const vn_print_t *print, vn_obj_t o, vn_print_kind_t kind) {
    (void)kind;
    vn_print_float(print, vn_obj_float_get(o), 'g', PF_FLAG_ALWAYS_DECIMAL, ' ', 0, 99);
}

// Float equality and ordering, enough for the equality rules (NaN, mixed int/float).
inline vn_obj_t float_binary_op(vn_binary_op_t op, vn_obj_t lhs, vn_obj_t rhs) {
    vn_float_t a = vn_obj_float_get(lhs);
    vn_float_t b;
    // An integer on the right is converted here, which lets 1.0 == 1 compare as two floats. An
    // operand that has no float value gives null, for the caller to handle.
    if (!vn_obj_get_float_maybe(rhs, &b)) {
        return VN_OBJ_NULL;
    }
    switch (op) {
        case VN_BINARY_OP_EQUAL:
            // The C++ comparison already follows the NaN rule: when either side is NaN the result
            // is false, even for the same object.
            return vn_obj_new_bool(a == b);
        case VN_BINARY_OP_LESS:
            return vn_obj_new_bool(a < b);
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
            // Truncation makes equal numbers hash alike: 2.0 hashes to 2, as the integer 2 does.
            // 2.5 also gives 2, which is only a collision and is settled by the equality test.
            return VN_OBJ_NEW_SMALL_INT(static_cast<vn_int_t>(f));
        default:
            return VN_OBJ_NULL;
    }
}

// Goes back to vn_binary_op, which must therefore never use this slot for integers, or the two
// would call each other without end. Its test against vn_type_int keeps that rule.
inline vn_obj_t int_binary_op(vn_binary_op_t op, vn_obj_t lhs, vn_obj_t rhs) {
    return vn_binary_op(op, lhs, rhs);
}

// The call back into vn_unary_op ends there, because small integers are answered before that
// function looks at any type slot.
inline vn_obj_t int_unary_op(vn_unary_op_t op, vn_obj_t o) {
    return vn_unary_op(op, o);
}

}  // namespace vn_standin

// After the flags come pairs of slot name and function. The records refer to functions defined
// further down or elsewhere, which works because their addresses are constants settled at link
// time.
VN_STANDIN_TYPE(vn_type_type, VN_QSTR_type, VN_TYPE_FLAG_NONE, print, vn_standin::type_print, call,
                vn_standin::type_call);
VN_STANDIN_TYPE(vn_type_int, VN_QSTR_int, VN_TYPE_FLAG_PRINT_JSON, print, vn_standin::int_print, unary_op,
                vn_standin::int_unary_op, binary_op, vn_standin::int_binary_op);
// A NaN differs even from itself and a float can equal an integer, so this record carries both
// equality flags. The other records need neither.
VN_STANDIN_TYPE(vn_type_float, VN_QSTR_float,
                VN_TYPE_FLAG_EQ_NOT_REFLEXIVE | VN_TYPE_FLAG_EQ_CHECKS_OTHER_TYPE | VN_TYPE_FLAG_PRINT_JSON,
                print, vn_standin::float_print, unary_op, vn_standin::float_unary_op, binary_op,
                vn_standin::float_binary_op);
// A record without slots gives the type an address to compare against and a name, and no
// behaviour.
VN_STANDIN_TYPE(vn_type_complex, VN_QSTR_, VN_TYPE_FLAG_NONE);
VN_STANDIN_TYPE(vn_type_str, VN_QSTR_str, VN_TYPE_FLAG_PRINT_JSON, print, vn_standin::str_print, unary_op,
                vn_standin::str_unary_op, binary_op, vn_obj_str_binary_op);
VN_STANDIN_TYPE(vn_type_bytes, VN_QSTR_bytes, VN_TYPE_FLAG_NONE, binary_op, vn_obj_str_binary_op);
VN_STANDIN_TYPE(vn_type_tuple, VN_QSTR_tuple, VN_TYPE_FLAG_PRINT_JSON, print, vn_standin::tuple_print, unary_op,
                vn_standin::tuple_unary_op, subscr, vn_standin::seq_subscr, iter, vn_obj_tuple_getiter);
VN_STANDIN_TYPE(vn_type_list, VN_QSTR_list, VN_TYPE_FLAG_PRINT_JSON, unary_op, vn_standin::list_unary_op, subscr,
                vn_standin::seq_subscr);
// No slots are needed here: the dictionary functions below work on the object's map directly.
VN_STANDIN_TYPE(vn_type_dict, VN_QSTR_dict, VN_TYPE_FLAG_PRINT_JSON);
VN_STANDIN_TYPE(vn_type_module, VN_QSTR_, VN_TYPE_FLAG_NONE);
VN_STANDIN_TYPE(vn_type_ordereddict, VN_QSTR_dict, VN_TYPE_FLAG_PRINT_JSON);

// A const object at namespace scope has internal linkage by default. Declaring it extern first
// makes the symbol visible to the linker, and the asm label gives it the name other code refers
// to.
extern const vn_rom_obj_tuple_t<0> vn_const_empty_tuple_standin_ __asm__("vn_const_empty_tuple_obj") VN_STANDIN;
const vn_rom_obj_tuple_t<0> vn_const_empty_tuple_standin_ = {{&vn_type_tuple}, 0, {}};

// Fills the binary_op slot of both the str and the bytes record. It answers equality against a
// string on the right and returns null for everything else.
VN_STANDIN vn_obj_t vn_obj_str_binary_op(vn_binary_op_t op, vn_obj_t lhs, vn_obj_t rhs) {
    if (op == VN_BINARY_OP_EQUAL && vn_obj_is_str(rhs)) {
        return vn_obj_new_bool(vn_obj_str_equal(lhs, rhs));
    }
    return VN_OBJ_NULL;
}

VN_STANDIN vn_obj_t vn_obj_new_str(const char *data, size_t len) {
    // Text that is already interned comes back as its qstr, so the same name is one object word
    // wherever it is used. Text not yet interned is not added to the pool; it gets a heap object
    // instead.
    qstr q = qstr_find_strn(data, len);
    if (q != VN_QSTRnull) {
        return VN_OBJ_NEW_QSTR(q);
    }
    vn_obj_str_t *s = vn_obj_malloc<vn_obj_str_t>(&vn_type_str);
    // One byte more than the text, for a closing zero that len does not count: "abc" takes 4 bytes
    // and has len 3.
    char *buf = static_cast<char *>(m_malloc_without_collect(len + 1));
    memcpy(buf, data, len);
    buf[len] = '\0';
    s->data = reinterpret_cast<const uint8_t *>(buf);
    s->len = len;
    // The hash is stored with the string and must match its bytes, so the data has to be complete
    // before this line.
    s->hash = qstr_compute_hash(s->data, len);
    return VN_OBJ_FROM_PTR(s);
}

// Interns the text if needed. A qstr passed in is looked up again by its bytes and gives the same
// number back.
VN_STANDIN qstr vn_obj_str_get_qstr(vn_obj_t o) {
    size_t len;
    const uint8_t *d = vn_standin::str_data(o, &len);
    return qstr_from_strn(reinterpret_cast<const char *>(d), len);
}

VN_STANDIN vn_obj_t vn_obj_new_tuple(size_t n, const vn_obj_t *items) {
    if (n == 0) {
        // All empty tuples are this one constant object, so no allocation is made for them.
        return vn_const_empty_tuple;
    }
    vn_obj_tuple_t *t = vn_obj_malloc_var<vn_obj_tuple_t, vn_obj_t>(&vn_type_tuple, n);
    t->len = n;
    // With null items the tuple has its length but no contents from here; the caller has to fill
    // in all n slots.
    if (items != nullptr) {
        memcpy(t->items, items, n * sizeof(vn_obj_t));
    }
    return VN_OBJ_FROM_PTR(t);
}

VN_STANDIN vn_obj_t vn_obj_tuple_getiter(vn_obj_t o, vn_obj_iter_buf_t *iter_buf) {
    return vn_obj_generic_subscript_getiter(o, iter_buf);
}

VN_STANDIN vn_obj_t vn_obj_new_list(size_t n, const vn_obj_t *items) {
    vn_obj_list_t *l = vn_obj_malloc<vn_obj_list_t>(&vn_type_list);
    // A capacity of at least 4 is also what lets append grow by doubling: from 0 it would stay at
    // 0.
    l->alloc = n < 4 ? 4 : n;
    l->len = n;
    l->items = m_new<vn_obj_t>(l->alloc);
    if (items != nullptr) {
        memcpy(l->items, items, n * sizeof(vn_obj_t));
    }
    return VN_OBJ_FROM_PTR(l);
}

VN_STANDIN vn_obj_t vn_obj_list_append(vn_obj_t self_in, vn_obj_t arg) {
    vn_obj_list_t *l = VN_OBJ_TO_PTR(self_in);
    if (l->len == l->alloc) {
        // The capacity is changed only after m_renew has returned. If the allocation raises, the
        // list still has its old array and the matching size. Starting from 4, the fifth append
        // makes it 8.
        l->items = m_renew(l->items, l->alloc * 2);
        l->alloc *= 2;
    }
    l->items[l->len++] = arg;
    return vn_const_none;
}

// An ordered table is enough for the few dictionaries the core builds.
VN_STANDIN void vn_obj_dict_init(vn_obj_dict_t *dict, size_t n_args) {
    dict->base.type = &vn_type_dict;
    dict->map.all_keys_are_qstrs = 1;
    dict->map.is_fixed = 0;
    dict->map.is_ordered = 1;
    dict->map.used = 0;
    // n_args is only a capacity; the dictionary starts empty. With 0 there is no table at all, and
    // the first insertion in vn_map_lookup creates one.
    dict->map.alloc = n_args;
    dict->map.table = n_args ? m_new<vn_map_elem_t>(n_args) : nullptr;
}

VN_STANDIN vn_map_elem_t *vn_map_lookup(vn_map_t *map, vn_obj_t index, vn_map_lookup_kind_t kind) {
    for (size_t i = 0; i < map->used; i++) {
        // Equal words settle the match without a call, and also find a key that is not equal to
        // itself, such as NaN. Otherwise vn_obj_equal compares by value, so a heap string finds
        // the qstr with the same text.
        if (map->table[i].key == index || vn_obj_equal(map->table[i].key, index)) {
            return &map->table[i];
        }
    }
    if (kind != VN_MAP_LOOKUP_ADD_IF_NOT_FOUND) {
        return nullptr;
    }
    // The table is full, so it grows by four slots: 0, 4, 8 and so on. The new slots are cleared
    // while alloc still holds the old size, because that is where they begin.
    if (map->used == map->alloc) {
        map->table = m_renew(map->table, map->alloc + 4);
        memset(map->table + map->alloc, 0, 4 * sizeof(vn_map_elem_t));
        map->alloc += 4;
    }
    // New entries go at the end, which keeps insertion order and leaves no gaps below used. Only
    // the key is set; the caller writes the value through the returned pointer, and must do so
    // before another insertion can move the table.
    vn_map_elem_t *e = &map->table[map->used++];
    e->key = index;
    return e;
}

VN_STANDIN vn_obj_t vn_obj_dict_store(vn_obj_t self_in, vn_obj_t key, vn_obj_t value) {
    vn_obj_dict_t *d = VN_OBJ_TO_PTR(self_in);
    // The add kind never returns null, so the result can be written through at once. For a key
    // already present this replaces the value and keeps its place in the order.
    vn_map_lookup(&d->map, key, VN_MAP_LOOKUP_ADD_IF_NOT_FOUND)->value = value;
    return self_in;
}

VN_STANDIN vn_obj_t vn_obj_new_int(vn_int_t value) {
    VN_FATAL_IF(!VN_SMALL_INT_FITS(value));  // the stand-in has no big integers
    return VN_OBJ_NEW_SMALL_INT(value);
}

VN_STANDIN vn_obj_t vn_obj_new_int_from_uint(vn_uint_t value) {
    VN_FATAL_IF(value > static_cast<vn_uint_t>(VN_SMALL_INT_MAX));  // no big integers here
    return VN_OBJ_NEW_SMALL_INT(static_cast<vn_int_t>(value));
}

VN_STANDIN vn_obj_t vn_obj_new_int_from_ull(unsigned long long value) {
    if (value <= static_cast<unsigned long long>(VN_SMALL_INT_MAX)) {
        return VN_OBJ_NEW_SMALL_INT(static_cast<vn_int_t>(value));
    }
    // No big integers here: a value that keeps the identity of large addresses.
    return VN_OBJ_NEW_SMALL_INT(static_cast<vn_int_t>(value & 0x3fffffff));
}

// This function and the four after it exist so that the program links. Control must never enter
// their bodies.
VN_STANDIN vn_int_t vn_obj_int_get_checked(vn_obj_t) {
    VN_UNREACHABLE();
}
VN_STANDIN vn_int_t vn_obj_int_get_truncated(vn_obj_t) {
    VN_UNREACHABLE();
}
VN_STANDIN vn_float_t vn_obj_int_as_float_impl(vn_obj_t) {
    VN_UNREACHABLE();
}
VN_STANDIN bool vn_obj_int_digits(vn_obj_t, unsigned, char, vstr_t *) {
    VN_UNREACHABLE();
}
VN_STANDIN void vn_obj_complex_get(vn_obj_t, vn_float_t *, vn_float_t *) {
    VN_UNREACHABLE();
}

VN_STANDIN vn_obj_t vn_unary_op(vn_unary_op_t op, vn_obj_t arg) {
    // Handled first for every type: the truth test does the work and the result is inverted, so no
    // type needs a slot case for it.
    if (op == VN_UNARY_OP_NOT) {
        return vn_obj_new_bool(!vn_obj_is_true(arg));
    }
    if (VN_OBJ_IS_SMALL_INT(arg)) {
        vn_int_t v = VN_OBJ_SMALL_INT_VALUE(arg);
        switch (op) {
            case VN_UNARY_OP_BOOL:
                return vn_obj_new_bool(v != 0);
            case VN_UNARY_OP_POSITIVE:
            case VN_UNARY_OP_HASH:
            case VN_UNARY_OP_INT_MAYBE:
                return arg;
            case VN_UNARY_OP_NEGATIVE:
                // Negating the lowest small integer gives a value one above the highest, so the
                // result goes through the range check in vn_obj_new_int.
                return vn_obj_new_int(-v);
            case VN_UNARY_OP_INVERT:
                // Inverting the bits of a two's complement number stays within its range (0
                // becomes -1, and the lowest value becomes the highest), so no check is needed.
                return VN_OBJ_NEW_SMALL_INT(~v);
            case VN_UNARY_OP_ABS:
                return vn_obj_new_int(v < 0 ? -v : v);
            default:
                return VN_OBJ_NULL;
        }
    }
    const vn_obj_type_t *type = vn_obj_get_type(arg);
    if (VN_OBJ_TYPE_HAS_SLOT(type, unary_op)) {
        vn_obj_t r = VN_OBJ_TYPE_GET_SLOT(type, unary_op)(op, arg);
        if (r != VN_OBJ_NULL) {
            return r;
        }
    } else if (op == VN_UNARY_OP_HASH) {
        // Only types with no unary_op slot get here. The hash is the low 30 bits of the object
        // word, so it stands for identity rather than contents.
        return VN_OBJ_NEW_SMALL_INT(static_cast<vn_int_t>(arg & 0x3fffffff));
    }
    // An object whose type gives no answer counts as true.
    if (op == VN_UNARY_OP_BOOL) {
        return vn_const_true;
    }
    // These operators ask whether a conversion exists. Null is the answer "no", so the caller can
    // try something else without catching an exception.
    if (op == VN_UNARY_OP_INT_MAYBE || op == VN_UNARY_OP_FLOAT_MAYBE || op == VN_UNARY_OP_COMPLEX_MAYBE) {
        return VN_OBJ_NULL;
    }
    vn_raise_TypeError_varg("unsupported type for %q: '%s'", static_cast<qstr>(vn_unary_op_method_name[op]),
                            vn_obj_get_type_str(arg));
}

VN_STANDIN vn_obj_t vn_binary_op(vn_binary_op_t op, vn_obj_t lhs, vn_obj_t rhs) {
    // Both equality operators leave before the small integer path, so the switch below does not
    // have to list them.
    if (op == VN_BINARY_OP_EQUAL || op == VN_BINARY_OP_NOT_EQUAL) {
        return vn_obj_equal_not_equal(op, lhs, rhs);
    }
    if (VN_OBJ_IS_SMALL_INT(lhs) && VN_OBJ_IS_SMALL_INT(rhs)) {
        vn_int_t a = VN_OBJ_SMALL_INT_VALUE(lhs);
        vn_int_t b = VN_OBJ_SMALL_INT_VALUE(rhs);
        switch (op) {
            case VN_BINARY_OP_ADD:
                // Small integers are narrower than vn_int_t, so the sum itself cannot overflow;
                // vn_obj_new_int then checks that it still fits the small range.
                return vn_obj_new_int(a + b);
            case VN_BINARY_OP_LESS:
                return vn_obj_new_bool(a < b);
            default:
                break;
        }
    }
    const vn_obj_type_t *type = vn_obj_get_type(lhs);
    // Integers are excluded because their slot is int_binary_op, which calls this function again.
    // An operator not in the switch above thus falls through to the TypeError.
    if (VN_OBJ_TYPE_HAS_SLOT(type, binary_op) && type != &vn_type_int) {
        vn_obj_t r = VN_OBJ_TYPE_GET_SLOT(type, binary_op)(op, lhs, rhs);
        if (r != VN_OBJ_NULL) {
            return r;
        }
    }
    vn_raise_TypeError("unsupported types");
}

VN_STANDIN void vn_load_method_maybe(vn_obj_t obj, qstr attr, vn_obj_t *dest) {
    // Both words start as null, and null in dest[0] on return means the attribute was not found.
    dest[0] = dest[1] = VN_OBJ_NULL;
    const vn_obj_type_t *type = vn_obj_get_type(obj);
    if (VN_OBJ_TYPE_HAS_SLOT(type, attr)) {
        VN_OBJ_TYPE_GET_SLOT(type, attr)(obj, attr, dest);
        // An attr slot that leaves dest[0] null has not found the name, and the search goes on in
        // the type's locals_dict.
        if (dest[0] != VN_OBJ_NULL) {
            return;
        }
    }
    if (!VN_OBJ_TYPE_HAS_SLOT(type, locals_dict)) {
        return;
    }
    const vn_map_t *map = &VN_OBJ_TYPE_GET_SLOT(type, locals_dict)->map;
    for (size_t i = 0; i < map->used; i++) {
        // Attribute names are qstrs, so comparing words is enough and vn_obj_equal is not needed.
        if (map->table[i].key == VN_OBJ_NEW_QSTR(attr)) {
            dest[0] = map->table[i].value;
            // The object goes beside the function as its first argument, in the layout
            // vn_call_method_n_kw expects.
            dest[1] = obj;
            return;
        }
    }
}

VN_STANDIN void vn_load_method_protected(vn_obj_t obj, qstr attr, vn_obj_t *dest, bool catch_all_exc) {
    (void)catch_all_exc;
    nlr_buf_t nlr;
    // nlr_push returns 0 when the handler is set up and nonzero when an exception jumps back to
    // it. nlr_pop belongs to the first path only, since the jump has already removed the handler.
    if (nlr_push(&nlr) == 0) {
        vn_load_method_maybe(obj, attr, dest);
        nlr_pop();
    } else {
        // The lookup may have been cut short after writing one of the words, so both are cleared
        // to report "not found".
        dest[0] = dest[1] = VN_OBJ_NULL;
    }
}

VN_STANDIN vn_obj_t vn_call_function_n_kw(vn_obj_t fun, size_t n_args, size_t n_kw, const vn_obj_t *args) {
    const vn_obj_type_t *type = vn_obj_get_type(fun);
    if (!VN_OBJ_TYPE_HAS_SLOT(type, call)) {
        vn_raise_TypeError_varg("'%q' object isn't callable", static_cast<qstr>(type->name));
    }
    return VN_OBJ_TYPE_GET_SLOT(type, call)(fun, n_args, n_kw, args);
}

VN_STANDIN vn_obj_t vn_call_method_n_kw(size_t n_args, size_t n_kw, const vn_obj_t *args) {
    // args holds the function, then self or null, then the arguments. With self and two arguments
    // the call passes three starting at args[1]; without self it passes two starting at args[2].
    bool have_self = args[1] != VN_OBJ_NULL;
    return vn_call_function_n_kw(args[0], n_args + (have_self ? 1 : 0), n_kw, args + (have_self ? 1 : 2));
}

VN_STANDIN bool vn_obj_is_subclass_fast(vn_obj_t, vn_obj_t) {
    return false;
}

VN_STANDIN vn_obj_t vn_obj_cast_to_native_base(vn_obj_t self_in, vn_obj_t native_type) {
    // Only an exact type match counts, and the object itself is then its native base.
    return vn_obj_get_type(self_in) == VN_OBJ_TO_PTR(native_type) ? self_in : VN_OBJ_NULL;
}
