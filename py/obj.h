// The object word and the type records.
//
// Every Python value is one word, vn_obj_t. The low bits select what the word holds; the tests
// are applied in this order (32-bit patterns; on a 64-bit host every non-pointer word keeps
// the same 32-bit pattern with the upper bits zero):
//
//   xxxx...xxx1  small integer: value = (int32)word >> 1, range -2^30 .. 2^30-1
//   xxxx...xx00  pointer to an object whose first field is vn_obj_base_t (0 = null word)
//   0000 0000 0qqq ... qqqq 0110   interned string (word & 0xff80000f == 0x6), qstr = word >> 4
//   0000 0000 0nnn ... nnnn 1110   immediate object (word & 0xff80000f == 0xe): None 0xe,
//                                   False 0x1e, True 0x3e
//   anything else (xx10)           single-precision float, packed (below)
//
// A float with IEEE bits b is stored as ((b & ~3) | 2) + 0x80800000 (mod 2^32); reading back
// refills the two lost mantissa bits with a copy of the two above them. The addition moves the
// exponent field so that only NaN payloads could ever look like a qstr or an immediate, and
// every NaN is stored as the one quiet NaN 0x7fc00000 (word 0x00400002), so none does.
//
// Two words are reserved and are never objects: the null word 0 (no value; "stop" from an
// iterator step; "not supported" from a slot) and the sentinel 4 (a pointer-shaped value that
// never points at anything; asks the subscr slot for a load and the attr slot for a store).
//
// Type records (vn_obj_type_t) are constant tables: flags, name, and twelve one-byte slot
// indices into a trailing array holding only the slots the type has. A slot index of 0 means
// absent; a present slot's value is slots[index - 1]. Built-in types are defined with
// VN_DEFINE_CONST_OBJ_TYPE, whose constexpr builder computes the indices and sizes the array.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "py/misc.h"
#include "py/qstr.h"
#include "py/vnconfig.h"

typedef uintptr_t vn_obj_t;

static_assert(sizeof(vn_obj_t) == sizeof(void *), "the object word holds a pointer");

// ---- Word encoding ---------------------------------------------------------------------------

constexpr vn_obj_t VN_OBJ_NULL = 0;
constexpr vn_obj_t VN_OBJ_SENTINEL = 4;
constexpr vn_obj_t VN_OBJ_STOP_ITERATION = VN_OBJ_NULL;

constexpr vn_int_t VN_SMALL_INT_MIN = -(vn_int_t(1) << 30);
constexpr vn_int_t VN_SMALL_INT_MAX = (vn_int_t(1) << 30) - 1;

// Debug decode checks: a wrong decode fails at once in debug builds.
#define VN_OBJ_CHECK(cond) VN_ASSERT(cond)

constexpr bool VN_OBJ_IS_SMALL_INT(vn_obj_t o) {
    return (o & 1) != 0;
}
constexpr bool VN_OBJ_IS_OBJ(vn_obj_t o) {
    return (o & 3) == 0;
}
constexpr bool VN_OBJ_IS_QSTR(vn_obj_t o) {
    return (o & ~vn_obj_t(0x007ffff0)) == 0x6;
}
constexpr bool VN_OBJ_IS_IMMEDIATE_OBJ(vn_obj_t o) {
    return (o & ~vn_obj_t(0x007ffff0)) == 0xe;
}
constexpr bool VN_OBJ_IS_FLOAT(vn_obj_t o) {
    return (o & 3) == 2 && !VN_OBJ_IS_QSTR(o) && !VN_OBJ_IS_IMMEDIATE_OBJ(o);
}
constexpr bool VN_SMALL_INT_FITS(vn_longint_impl_t v) {
    return v >= VN_SMALL_INT_MIN && v <= VN_SMALL_INT_MAX;
}

inline vn_int_t VN_OBJ_SMALL_INT_VALUE(vn_obj_t o) {
    VN_OBJ_CHECK(VN_OBJ_IS_SMALL_INT(o));
    return static_cast<int32_t>(static_cast<uint32_t>(o)) >> 1;
}
constexpr vn_obj_t VN_OBJ_NEW_SMALL_INT(vn_int_t v) {
    return static_cast<vn_obj_t>((static_cast<uint32_t>(v) << 1) | 1u);
}
inline qstr VN_OBJ_QSTR_VALUE(vn_obj_t o) {
    VN_OBJ_CHECK(VN_OBJ_IS_QSTR(o));
    return static_cast<qstr>(o >> 4);
}
constexpr vn_obj_t VN_OBJ_NEW_QSTR(qstr q) {
    return (static_cast<vn_obj_t>(q) << 4) | 0x6;
}
inline vn_uint_t VN_OBJ_IMMEDIATE_OBJ_VALUE(vn_obj_t o) {
    VN_OBJ_CHECK(VN_OBJ_IS_IMMEDIATE_OBJ(o));
    return static_cast<vn_uint_t>(o >> 4);
}
constexpr vn_obj_t VN_OBJ_NEW_IMMEDIATE_OBJ(vn_uint_t n) {
    return (static_cast<vn_obj_t>(n) << 4) | 0xe;
}

constexpr vn_obj_t vn_const_none = VN_OBJ_NEW_IMMEDIATE_OBJ(0);
constexpr vn_obj_t vn_const_false = VN_OBJ_NEW_IMMEDIATE_OBJ(1);
constexpr vn_obj_t vn_const_true = VN_OBJ_NEW_IMMEDIATE_OBJ(3);
constexpr vn_obj_t vn_const_empty_str = VN_OBJ_NEW_QSTR(VN_QSTR_);

static_assert(vn_const_none == 0xe && vn_const_false == 0x1e && vn_const_true == 0x3e);
static_assert(VN_OBJ_NEW_SMALL_INT(-1) == 0xffffffffu && VN_OBJ_NEW_SMALL_INT(0) == 1);
static_assert(VN_OBJ_NEW_SMALL_INT(VN_SMALL_INT_MIN) == 0x80000001u);
static_assert(VN_OBJ_IS_QSTR(VN_OBJ_NEW_QSTR(0x7ffff)) && VN_OBJ_IS_IMMEDIATE_OBJ(vn_const_true));

constexpr vn_obj_t vn_obj_new_bool(bool b) {
    return b ? vn_const_true : vn_const_false;
}

// Floats. The pack/unpack work on the IEEE bit pattern; NaNs are made canonical.
constexpr uint32_t VN_FLOAT_WORD_OFFSET = 0x80800000u;
constexpr uint32_t VN_FLOAT_CANONICAL_NAN = 0x7fc00000u;

inline vn_obj_t vn_obj_new_float(vn_float_t f) {
    uint32_t b;
    memcpy(&b, &f, sizeof(b));
    if ((b & 0x7f800000u) == 0x7f800000u && (b & 0x007fffffu) != 0) {
        b = VN_FLOAT_CANONICAL_NAN;
    }
    return static_cast<vn_obj_t>(static_cast<uint32_t>(((b & ~3u) | 2u) + VN_FLOAT_WORD_OFFSET));
}
inline vn_float_t vn_obj_float_get(vn_obj_t o) {
    VN_OBJ_CHECK(VN_OBJ_IS_FLOAT(o));
    uint32_t w = static_cast<uint32_t>(o);
    uint32_t b = ((w - VN_FLOAT_WORD_OFFSET) & ~3u) | ((w >> 2) & 3u);
    vn_float_t f;
    memcpy(&f, &b, sizeof(f));
    return f;
}

// Pointers. VN_OBJ_TO_PTR converts implicitly to any object pointer type:
//     vn_obj_list_t *self = VN_OBJ_TO_PTR(self_in);
struct vn_obj_ptr_cast_t {
    vn_obj_t o;
    template <typename T> operator T *() const {
        return reinterpret_cast<T *>(o);
    }
};
inline vn_obj_ptr_cast_t VN_OBJ_TO_PTR(vn_obj_t o) {
    VN_OBJ_CHECK(VN_OBJ_IS_OBJ(o));
    return vn_obj_ptr_cast_t{o};
}
template <typename T> inline vn_obj_t VN_OBJ_FROM_PTR(const T *p) {
    return reinterpret_cast<vn_obj_t>(p);
}

// ---- Object header and type record -----------------------------------------------------------

struct vn_obj_type_t;

struct vn_obj_base_t {
    const vn_obj_type_t *type;
};

// A read-only object that has only a type (the "empty" objects of built-in types).
struct vn_obj_empty_t {
    vn_obj_base_t base;
};

// Print kinds.
enum vn_print_kind_t : uint8_t {
    PRINT_STR = 0,
    PRINT_REPR = 1,
    PRINT_EXC = 2,            // the last line of a traceback
    PRINT_JSON = 3,
    PRINT_RAW = 4,            // bytes written unquoted
    PRINT_EXC_SUBCLASS = 0x80,  // modifier: a Python subclass already printed its name
};

// A print target: all output is (data, bytes, length) through print_strn.
typedef void (*vn_print_strn_t)(void *data, const char *str, size_t len);
struct vn_print_t {
    void *data;
    vn_print_strn_t print_strn;
};

// Print target with the separators of JSON printing (set by the json module).
struct vn_print_ext_t {
    vn_print_t base;
    const char *item_separator;
    const char *key_separator;
};

// Buffer protocol.
struct vn_buffer_info_t {
    void *buf;
    size_t len;
    int typecode;  // array element code; 'B' for byte strings
};
enum : uint8_t {
    VN_BUFFER_READ = 1,
    VN_BUFFER_WRITE = 2,
    VN_BUFFER_RW = 3,
    VN_BUFFER_RAISE_IF_UNSUPPORTED = 4,
};

// Caller-provided storage for a simple iterator: base plus three words, often on the native
// stack, so that iterating a list or a range needs no heap block.
struct vn_obj_iter_buf_t {
    vn_obj_base_t base;
    vn_obj_t buf[3];
};

// Operation codes, shared by the compiler, the interpreter and the type slots. The values are
// fixed: the bytecode and the special-method tables are indexed by them.
#define VN_UNARY_OP_LIST(X)                                                                     \
    X(POSITIVE, 0) X(NEGATIVE, 1) X(INVERT, 2) X(NOT, 3) X(BOOL, 4) X(LEN, 5) X(HASH, 6)        \
    X(ABS, 7) X(INT_MAYBE, 8) X(FLOAT_MAYBE, 9) X(COMPLEX_MAYBE, 10) X(SIZEOF, 11)
enum vn_unary_op_t : uint8_t {
#define VN_X(name, value) VN_UNARY_OP_##name = value,
    VN_UNARY_OP_LIST(VN_X)
#undef VN_X
    VN_UNARY_OP_NUM = 12,
};

// The thirteen arithmetic operators, in the order shared by the in-place, plain and reflected
// groups.
#define VN_BINARY_ARITH_LIST(X)                                                                 \
    X(OR) X(XOR) X(AND) X(LSHIFT) X(RSHIFT) X(ADD) X(SUBTRACT) X(MULTIPLY) X(MAT_MULTIPLY)      \
    X(FLOOR_DIVIDE) X(TRUE_DIVIDE) X(MODULO) X(POWER)
enum vn_binary_op_t : uint8_t {
    VN_BINARY_OP_LESS = 0,
    VN_BINARY_OP_MORE = 1,
    VN_BINARY_OP_EQUAL = 2,
    VN_BINARY_OP_LESS_EQUAL = 3,
    VN_BINARY_OP_MORE_EQUAL = 4,
    VN_BINARY_OP_NOT_EQUAL = 5,
    VN_BINARY_OP_IN = 6,
    VN_BINARY_OP_IS = 7,
    VN_BINARY_OP_EXCEPTION_MATCH = 8,
#define VN_X(name) VN_BINARY_OP_INPLACE_##name,
    VN_BINARY_ARITH_LIST(VN_X)
#undef VN_X
#define VN_X(name) VN_BINARY_OP_##name,
    VN_BINARY_ARITH_LIST(VN_X)
#undef VN_X
    VN_BINARY_OP_DIVMOD = 35,
    VN_BINARY_OP_CONTAINS = 36,
#define VN_X(name) VN_BINARY_OP_REVERSE_##name,
    VN_BINARY_ARITH_LIST(VN_X)
#undef VN_X
    VN_BINARY_OP_NOT_IN = 50,
    VN_BINARY_OP_IS_NOT = 51,
    VN_BINARY_OP_NUM_BYTECODE = 35,  // operations 0..34 have bytecodes
    VN_BINARY_OP_NUM_RUNTIME = 50,   // operations 0..49 reach the type slots
};
static_assert(VN_BINARY_OP_INPLACE_OR == 9 && VN_BINARY_OP_INPLACE_POWER == 21);
static_assert(VN_BINARY_OP_INPLACE_ADD == 14 && VN_BINARY_OP_ADD == 27 && VN_BINARY_OP_OR == 22);
static_assert(VN_BINARY_OP_POWER == 34 && VN_BINARY_OP_REVERSE_OR == 37);
static_assert(VN_BINARY_OP_REVERSE_ADD == 42 && VN_BINARY_OP_REVERSE_POWER == 49);

// Slot functions.
typedef vn_obj_t (*vn_make_new_fun_t)(const vn_obj_type_t *type, size_t n_args, size_t n_kw,
                                      const vn_obj_t *args);
typedef void (*vn_print_fun_t)(const vn_print_t *print, vn_obj_t o, vn_print_kind_t kind);
typedef vn_obj_t (*vn_call_fun_t)(vn_obj_t fun, size_t n_args, size_t n_kw, const vn_obj_t *args);
typedef vn_obj_t (*vn_unary_op_fun_t)(vn_unary_op_t op, vn_obj_t o);
typedef vn_obj_t (*vn_binary_op_fun_t)(vn_binary_op_t op, vn_obj_t lhs, vn_obj_t rhs);
typedef void (*vn_attr_fun_t)(vn_obj_t self_in, qstr attr, vn_obj_t *dest);
typedef vn_obj_t (*vn_subscr_fun_t)(vn_obj_t self_in, vn_obj_t index, vn_obj_t value);
typedef vn_obj_t (*vn_getiter_fun_t)(vn_obj_t self_in, vn_obj_iter_buf_t *iter_buf);
typedef vn_obj_t (*vn_iternext_fun_t)(vn_obj_t self_in);
typedef int (*vn_buffer_fun_t)(vn_obj_t obj, vn_buffer_info_t *bufinfo, vn_uint_t flags);

// The iter slot in iteration kind "custom": a get-iterator and a next-item function.
struct vn_getiter_iternext_custom_t {
    vn_getiter_fun_t getiter;
    vn_iternext_fun_t iternext;
};

struct vn_obj_dict_t;

// One slot value; which member is live is given by the slot it sits in.
union vn_type_slot_t {
    vn_make_new_fun_t make_new;
    vn_print_fun_t print;
    vn_call_fun_t call;
    vn_unary_op_fun_t unary_op;
    vn_binary_op_fun_t binary_op;
    vn_attr_fun_t attr;
    vn_subscr_fun_t subscr;
    vn_getiter_fun_t iter;                         // iter slot, kind VN_TYPE_FLAG_ITER_IS_GETITER
    vn_iternext_fun_t iternext;                    // iter slot, kind VN_TYPE_FLAG_ITER_IS_ITERNEXT
    const vn_getiter_iternext_custom_t *iter_custom;  // iter slot, kind VN_TYPE_FLAG_ITER_IS_CUSTOM
    vn_buffer_fun_t buffer;
    const void *protocol;                          // first field of the record: its name qstr
    const void *parent;                            // a type record, or a tuple of them
    const vn_obj_dict_t *locals_dict;
};

// Type flags.
enum : uint16_t {
    VN_TYPE_FLAG_NONE = 0x0000,
    VN_TYPE_FLAG_SUBCLASSED = 0x0001,
    VN_TYPE_FLAG_SPECIAL_ACCESSORS = 0x0002,
    VN_TYPE_FLAG_EQ_NOT_REFLEXIVE = 0x0004,
    VN_TYPE_FLAG_EQ_CHECKS_OTHER_TYPE = 0x0008,
    VN_TYPE_FLAG_EQ_HAS_NEQ_TEST = 0x0010,
    VN_TYPE_FLAG_BINDS_SELF = 0x0020,
    VN_TYPE_FLAG_NATIVE_FUN = 0x0040,
    VN_TYPE_FLAG_ITER_IS_GETITER = 0x0000,
    VN_TYPE_FLAG_ITER_IS_ITERNEXT = 0x0080,
    VN_TYPE_FLAG_ITER_IS_CUSTOM = 0x0100,
    VN_TYPE_FLAG_ITER_IS_STREAM = 0x0180,
    VN_TYPE_FLAG_ITER_MASK = 0x0180,
    VN_TYPE_FLAG_USER_CLASS = 0x0200,
    VN_TYPE_FLAG_STACK_SLICE = 0x0400,
    VN_TYPE_FLAG_PRINT_JSON = 0x0800,
};
// The design's shorter names for two of them.
constexpr uint16_t VN_TYPE_FLAG_EQ_OTHER_TYPES = VN_TYPE_FLAG_EQ_CHECKS_OTHER_TYPE;
constexpr uint16_t VN_TYPE_FLAG_EQ_HAS_NE = VN_TYPE_FLAG_EQ_HAS_NEQ_TEST;
constexpr uint16_t VN_TYPE_FLAG_JSON = VN_TYPE_FLAG_PRINT_JSON;

// The twelve slots, in the order of their index bytes.
#define VN_TYPE_SLOT_LIST(X)                                                                    \
    X(make_new, make_new, vn_make_new_fun_t)                                                    \
    X(print, print, vn_print_fun_t)                                                             \
    X(call, call, vn_call_fun_t)                                                                \
    X(unary_op, unary_op, vn_unary_op_fun_t)                                                    \
    X(binary_op, binary_op, vn_binary_op_fun_t)                                                 \
    X(attr, attr, vn_attr_fun_t)                                                                \
    X(subscr, subscr, vn_subscr_fun_t)                                                          \
    X(iter, iter, vn_getiter_fun_t)                                                             \
    X(buffer, buffer, vn_buffer_fun_t)                                                          \
    X(protocol, protocol, const void *)                                                         \
    X(parent, parent, const void *)                                                             \
    X(locals_dict, locals_dict, const vn_obj_dict_t *)

#define VN_TYPE_HEADER_FIELDS                                                                   \
    vn_obj_base_t base; /* always the type `type` */                                            \
    uint16_t flags;                                                                             \
    uint16_t name; /* qstr */                                                                   \
    uint8_t slot_index_make_new;                                                                \
    uint8_t slot_index_print;                                                                   \
    uint8_t slot_index_call;                                                                    \
    uint8_t slot_index_unary_op;                                                                \
    uint8_t slot_index_binary_op;                                                               \
    uint8_t slot_index_attr;                                                                    \
    uint8_t slot_index_subscr;                                                                  \
    uint8_t slot_index_iter;                                                                    \
    uint8_t slot_index_buffer;                                                                  \
    uint8_t slot_index_protocol;                                                                \
    uint8_t slot_index_parent;                                                                  \
    uint8_t slot_index_locals_dict;

// The type record as every user sees it: the header and as many slots as the type has.
struct vn_obj_type_t {
    VN_TYPE_HEADER_FIELDS
    vn_type_slot_t slots[];
};

// The same layout with a fixed number of slots: what the definitions actually allocate.
template <size_t N> struct vn_obj_type_n_t {
    VN_TYPE_HEADER_FIELDS
    vn_type_slot_t slots[N];
};

// The full-size record used for Python classes (allocated on the heap, all twelve slots).
typedef vn_obj_type_n_t<12> vn_obj_full_type_t;

static_assert(offsetof(vn_obj_type_t, flags) == sizeof(void *));
static_assert(offsetof(vn_obj_type_t, slot_index_make_new) == sizeof(void *) + 4);
static_assert(offsetof(vn_obj_type_t, slots) == sizeof(void *) + 16, "header is 16 bytes on 32-bit");
static_assert(offsetof(vn_obj_type_n_t<3>, slots) == offsetof(vn_obj_type_t, slots));
static_assert(sizeof(vn_type_slot_t) == sizeof(void *));

// Slot access. A present slot is non-null by construction.
#define VN_OBJ_TYPE_HAS_SLOT(t, f) ((t)->slot_index_##f != 0)
#define VN_OBJ_TYPE_GET_SLOT(t, f) (vn_obj_type_slot_checked((t), (t)->slot_index_##f).f)
#define VN_OBJ_TYPE_GET_SLOT_OR_NULL(t, f)                                                      \
    (VN_OBJ_TYPE_HAS_SLOT(t, f) ? VN_OBJ_TYPE_GET_SLOT(t, f) : decltype(VN_OBJ_TYPE_GET_SLOT(t, f)){})
// Only for full-size records (Python classes, built at run time).
#define VN_OBJ_TYPE_SET_SLOT(t, f, v, n) ((t)->slot_index_##f = (n), (t)->slots[(n) - 1].f = (v))
// The iter slot read as one of its three forms (see the iteration-kind flags).
#define VN_OBJ_TYPE_GET_SLOT_ITERNEXT(t) (vn_obj_type_slot_checked((t), (t)->slot_index_iter).iternext)
#define VN_OBJ_TYPE_GET_SLOT_ITER_CUSTOM(t)                                                     \
    (vn_obj_type_slot_checked((t), (t)->slot_index_iter).iter_custom)

inline const vn_type_slot_t &vn_obj_type_slot_checked(const vn_obj_type_t *t, uint8_t index) {
    VN_ASSERT(index >= 1 && index <= 12);
    return t->slots[index - 1];
}

// Constant type records.
//
//     VN_DEFINE_CONST_OBJ_TYPE(vn_type_list, VN_QSTR_list, VN_TYPE_FLAG_PRINT_JSON,
//         make_new, list_make_new,
//         print, list_print,
//         locals_dict, &list_locals_dict);
//
// The slot/value pairs may come in any order; each value is checked against the slot's
// function type. The record is emitted at compile time with exactly as many slots as named,
// under the name the headers declare as `extern const vn_obj_type_t`. Use it at global scope
// (not inside a namespace): the record is bound to the plain symbol name.
struct vn_obj_type_builder_t {
    vn_obj_full_type_t t{};
    uint8_t count = 0;
    constexpr vn_obj_type_builder_t(qstr name, uint16_t flags) {
        t.name = static_cast<uint16_t>(name);
        t.flags = flags;
    }
#define VN_X(slot, member, fun_t)                                                               \
    constexpr vn_obj_type_builder_t &slot(fun_t v) {                                            \
        t.slots[count].member = v;                                                              \
        t.slot_index_##slot = ++count;                                                          \
        return *this;                                                                           \
    }
    VN_TYPE_SLOT_LIST(VN_X)
#undef VN_X
    // The iter slot in its other two forms.
    constexpr vn_obj_type_builder_t &iter(vn_iternext_fun_t v) {
        t.slots[count].iternext = v;
        t.slot_index_iter = ++count;
        return *this;
    }
    constexpr vn_obj_type_builder_t &iter(const vn_getiter_iternext_custom_t *v) {
        t.slots[count].iter_custom = v;
        t.slot_index_iter = ++count;
        return *this;
    }
};
extern const vn_obj_type_t vn_type_type;
template <size_t N> constexpr vn_obj_type_n_t<N> vn_obj_type_shrink(const vn_obj_type_builder_t &b) {
    vn_obj_type_n_t<N> r{};
    r.base.type = &vn_type_type;
    r.flags = b.t.flags;
    r.name = b.t.name;
#define VN_X(slot, member, fun_t) r.slot_index_##slot = b.t.slot_index_##slot;
    VN_TYPE_SLOT_LIST(VN_X)
#undef VN_X
    for (size_t i = 0; i < N; i++) {
        r.slots[i] = b.t.slots[i];
    }
    return r;
}

// Turns "slot, value, slot, value, ..." into ".slot(value).slot(value)...".
#define VN_TYPE_PAIRS_0()
#define VN_TYPE_PAIRS_2(s, v) .s(v)
#define VN_TYPE_PAIRS_4(s, v, ...) .s(v) VN_TYPE_PAIRS_2(__VA_ARGS__)
#define VN_TYPE_PAIRS_6(s, v, ...) .s(v) VN_TYPE_PAIRS_4(__VA_ARGS__)
#define VN_TYPE_PAIRS_8(s, v, ...) .s(v) VN_TYPE_PAIRS_6(__VA_ARGS__)
#define VN_TYPE_PAIRS_10(s, v, ...) .s(v) VN_TYPE_PAIRS_8(__VA_ARGS__)
#define VN_TYPE_PAIRS_12(s, v, ...) .s(v) VN_TYPE_PAIRS_10(__VA_ARGS__)
#define VN_TYPE_PAIRS_14(s, v, ...) .s(v) VN_TYPE_PAIRS_12(__VA_ARGS__)
#define VN_TYPE_PAIRS_16(s, v, ...) .s(v) VN_TYPE_PAIRS_14(__VA_ARGS__)
#define VN_TYPE_PAIRS_18(s, v, ...) .s(v) VN_TYPE_PAIRS_16(__VA_ARGS__)
#define VN_TYPE_PAIRS_20(s, v, ...) .s(v) VN_TYPE_PAIRS_18(__VA_ARGS__)
#define VN_TYPE_PAIRS_22(s, v, ...) .s(v) VN_TYPE_PAIRS_20(__VA_ARGS__)
#define VN_TYPE_PAIRS_24(s, v, ...) .s(v) VN_TYPE_PAIRS_22(__VA_ARGS__)
#define VN_TYPE_NARGS_(_1, _2, _3, _4, _5, _6, _7, _8, _9, _10, _11, _12, _13, _14, _15, _16,   \
                       _17, _18, _19, _20, _21, _22, _23, _24, N, ...)                          \
    N
#define VN_TYPE_NARGS(...)                                                                      \
    VN_TYPE_NARGS_(__VA_ARGS__ __VA_OPT__(, ) 24, 23, 22, 21, 20, 19, 18, 17, 16, 15, 14, 13,   \
                   12, 11, 10, 9, 8, 7, 6, 5, 4, 3, 2, 1, 0)
#define VN_TYPE_CAT_(a, b) a##b
#define VN_TYPE_CAT(a, b) VN_TYPE_CAT_(a, b)
#define VN_TYPE_PAIRS(...) VN_TYPE_CAT(VN_TYPE_PAIRS_, VN_TYPE_NARGS(__VA_ARGS__))(__VA_ARGS__)

// The record is defined under an assembler name equal to the C++ name, because its real type
// (vn_obj_type_n_t<N>) differs from the declared one (vn_obj_type_t, whose slots array is
// open); both have the same layout, and this keeps the record a compile-time constant.
#define VN_DEFINE_CONST_OBJ_TYPE(type_name, name_qstr, flags_, ...)                            \
    extern const vn_obj_type_t type_name;                                                       \
    static constexpr vn_obj_type_builder_t type_name##_builder_ =                               \
        vn_obj_type_builder_t((name_qstr), (flags_)) VN_TYPE_PAIRS(__VA_ARGS__);                \
    extern const vn_obj_type_n_t<type_name##_builder_.count> type_name##_record_                \
        __asm__(#type_name);                                                                    \
    constexpr vn_obj_type_n_t<type_name##_builder_.count> type_name##_record_ =                 \
        vn_obj_type_shrink<type_name##_builder_.count>(type_name##_builder_)

// ---- Maps and dictionaries (data model; the operations live in py/map.cpp) --------------------

struct vn_map_elem_t {
    vn_obj_t key;
    vn_obj_t value;
};

// A read-only table entry; the same layout as vn_map_elem_t.
struct vn_rom_map_elem_t {
    vn_obj_t key;
    vn_obj_t value;
};
static_assert(sizeof(vn_rom_map_elem_t) == sizeof(vn_map_elem_t));

struct vn_map_t {
    size_t all_keys_are_qstrs : 1;  // keys compare by word identity
    size_t is_fixed : 1;            // read-only table built into the firmware
    size_t is_ordered : 1;          // insertion-ordered array, searched linearly
    size_t used : (8 * sizeof(size_t) - 3);
    size_t alloc;
    vn_map_elem_t *table;
};

enum vn_map_lookup_kind_t : uint8_t {
    VN_MAP_LOOKUP = 0,
    VN_MAP_LOOKUP_ADD_IF_NOT_FOUND = 1,
    VN_MAP_LOOKUP_REMOVE_IF_FOUND = 2,
    VN_MAP_LOOKUP_ADD_IF_NOT_FOUND_OR_REMOVE_IF_FOUND = 3,  // sets only
};

// A slot of a hash table holds a live entry unless its key is null (empty) or the sentinel
// (deleted).
inline bool vn_map_slot_is_filled(const vn_map_t *map, size_t pos) {
    VN_ASSERT(pos < map->alloc);
    return map->table[pos].key != VN_OBJ_NULL && map->table[pos].key != VN_OBJ_SENTINEL;
}

struct vn_set_t {
    size_t alloc;
    size_t used;
    vn_obj_t *table;
};
inline bool vn_set_slot_is_filled(const vn_set_t *set, size_t pos) {
    VN_ASSERT(pos < set->alloc);
    return set->table[pos] != VN_OBJ_NULL && set->table[pos] != VN_OBJ_SENTINEL;
}

void vn_map_init(vn_map_t *map, size_t n);
void vn_map_init_fixed_table(vn_map_t *map, size_t n, const vn_obj_t *table);
vn_map_t *vn_map_new(size_t n);
void vn_map_deinit(vn_map_t *map);
void vn_map_free(vn_map_t *map);
vn_map_elem_t *vn_map_lookup(vn_map_t *map, vn_obj_t index, vn_map_lookup_kind_t lookup_kind);
vn_obj_t vn_map_rehash(vn_map_t *map);
void vn_map_clear(vn_map_t *map);
void vn_map_dump(vn_map_t *map);

void vn_set_init(vn_set_t *set, size_t n);
vn_obj_t vn_set_lookup(vn_set_t *set, vn_obj_t index, vn_map_lookup_kind_t lookup_kind);
void vn_set_rehash(vn_set_t *set);
vn_obj_t vn_set_remove_first(vn_set_t *set);
void vn_set_clear(vn_set_t *set);

struct vn_obj_dict_t {
    vn_obj_base_t base;
    vn_map_t map;
};

// Read-only tables. Entries are built with the VN_ROM_* word makers:
//     static const vn_rom_map_elem_t list_locals_dict_table[] = {
//         { VN_ROM_QSTR(VN_QSTR_append), VN_ROM_PTR(&list_append_obj) },
//     };
//     static VN_DEFINE_CONST_DICT(list_locals_dict, list_locals_dict_table);
#define VN_ROM_QSTR(q) (VN_OBJ_NEW_QSTR(q))
#define VN_ROM_INT(i) (VN_OBJ_NEW_SMALL_INT(i))
#define VN_ROM_PTR(p) (reinterpret_cast<vn_obj_t>(p))
#define VN_ROM_NONE (vn_const_none)
#define VN_ROM_FALSE (vn_const_false)
#define VN_ROM_TRUE (vn_const_true)

#define VN_DEFINE_CONST_MAP(map_name, table_name)                                              \
    const vn_map_t map_name = {                                                                 \
        1, 1, 1, VN_ARRAY_SIZE(table_name), VN_ARRAY_SIZE(table_name),                          \
        const_cast<vn_map_elem_t *>(reinterpret_cast<const vn_map_elem_t *>(table_name))}

#define VN_DEFINE_CONST_DICT_WITH_SIZE(dict_name, table_name, n)                               \
    const vn_obj_dict_t dict_name = {                                                           \
        {&vn_type_dict},                                                                        \
        {1, 1, 1, (n), (n),                                                                     \
         const_cast<vn_map_elem_t *>(reinterpret_cast<const vn_map_elem_t *>(table_name))}}
#define VN_DEFINE_CONST_DICT(dict_name, table_name)                                            \
    VN_DEFINE_CONST_DICT_WITH_SIZE(dict_name, table_name, VN_ARRAY_SIZE(table_name))

// ---- Native function objects -----------------------------------------------------------------

typedef vn_obj_t (*vn_fun_0_t)();
typedef vn_obj_t (*vn_fun_1_t)(vn_obj_t);
typedef vn_obj_t (*vn_fun_2_t)(vn_obj_t, vn_obj_t);
typedef vn_obj_t (*vn_fun_3_t)(vn_obj_t, vn_obj_t, vn_obj_t);
typedef vn_obj_t (*vn_fun_var_t)(size_t n, const vn_obj_t *args);
typedef vn_obj_t (*vn_fun_kw_t)(size_t n, const vn_obj_t *args, vn_map_t *kw_args);

// Fixed arity 0..3: called with exactly that many positional arguments, no keywords.
struct vn_obj_fun_builtin_fixed_t {
    vn_obj_base_t base;
    union {
        vn_fun_0_t _0;
        vn_fun_1_t _1;
        vn_fun_2_t _2;
        vn_fun_3_t _3;
    } fun;
};

// Variable arity. sig: bit 0 takes keywords, bits 1..16 the maximum and bits 17..31 the
// minimum number of positional arguments (maximum 0xffff = unbounded).
struct vn_obj_fun_builtin_var_t {
    vn_obj_base_t base;
    uint32_t sig;
    union {
        vn_fun_var_t var;
        vn_fun_kw_t kw;
    } fun;
};

constexpr uint32_t VN_FUN_ARGS_MAX = 0xffff;
constexpr uint32_t VN_OBJ_FUN_MAKE_SIG(uint32_t n_args_min, uint32_t n_args_max, bool takes_kw) {
    return (n_args_min << 17) | (n_args_max << 1) | (takes_kw ? 1u : 0u);
}
constexpr uint32_t VN_OBJ_FUN_SIG_MIN(uint32_t sig) {
    return sig >> 17;
}
constexpr uint32_t VN_OBJ_FUN_SIG_MAX(uint32_t sig) {
    return (sig >> 1) & 0xffff;
}
constexpr bool VN_OBJ_FUN_SIG_TAKES_KW(uint32_t sig) {
    return sig & 1;
}

extern const vn_obj_type_t vn_type_fun_builtin_0;
extern const vn_obj_type_t vn_type_fun_builtin_1;
extern const vn_obj_type_t vn_type_fun_builtin_2;
extern const vn_obj_type_t vn_type_fun_builtin_3;
extern const vn_obj_type_t vn_type_fun_builtin_var;

#define VN_DEFINE_CONST_FUN_OBJ_0(obj_name, fun_name)                                          \
    const vn_obj_fun_builtin_fixed_t obj_name = {{&vn_type_fun_builtin_0}, {._0 = fun_name}}
#define VN_DEFINE_CONST_FUN_OBJ_1(obj_name, fun_name)                                          \
    const vn_obj_fun_builtin_fixed_t obj_name = {{&vn_type_fun_builtin_1}, {._1 = fun_name}}
#define VN_DEFINE_CONST_FUN_OBJ_2(obj_name, fun_name)                                          \
    const vn_obj_fun_builtin_fixed_t obj_name = {{&vn_type_fun_builtin_2}, {._2 = fun_name}}
#define VN_DEFINE_CONST_FUN_OBJ_3(obj_name, fun_name)                                          \
    const vn_obj_fun_builtin_fixed_t obj_name = {{&vn_type_fun_builtin_3}, {._3 = fun_name}}
#define VN_DEFINE_CONST_FUN_OBJ_VAR(obj_name, n_args_min, fun_name)                            \
    const vn_obj_fun_builtin_var_t obj_name = {                                                 \
        {&vn_type_fun_builtin_var}, VN_OBJ_FUN_MAKE_SIG(n_args_min, VN_FUN_ARGS_MAX, false),    \
        {.var = fun_name}}
#define VN_DEFINE_CONST_FUN_OBJ_VAR_BETWEEN(obj_name, n_args_min, n_args_max, fun_name)        \
    const vn_obj_fun_builtin_var_t obj_name = {                                                 \
        {&vn_type_fun_builtin_var}, VN_OBJ_FUN_MAKE_SIG(n_args_min, n_args_max, false),         \
        {.var = fun_name}}
#define VN_DEFINE_CONST_FUN_OBJ_KW(obj_name, n_args_min, fun_name)                             \
    const vn_obj_fun_builtin_var_t obj_name = {                                                 \
        {&vn_type_fun_builtin_var}, VN_OBJ_FUN_MAKE_SIG(n_args_min, VN_FUN_ARGS_MAX, true),     \
        {.kw = fun_name}}

#define VN_DECLARE_CONST_FUN_OBJ_0(obj_name) extern const vn_obj_fun_builtin_fixed_t obj_name
#define VN_DECLARE_CONST_FUN_OBJ_1(obj_name) extern const vn_obj_fun_builtin_fixed_t obj_name
#define VN_DECLARE_CONST_FUN_OBJ_2(obj_name) extern const vn_obj_fun_builtin_fixed_t obj_name
#define VN_DECLARE_CONST_FUN_OBJ_3(obj_name) extern const vn_obj_fun_builtin_fixed_t obj_name
#define VN_DECLARE_CONST_FUN_OBJ_VAR(obj_name) extern const vn_obj_fun_builtin_var_t obj_name
#define VN_DECLARE_CONST_FUN_OBJ_VAR_BETWEEN(obj_name) extern const vn_obj_fun_builtin_var_t obj_name
#define VN_DECLARE_CONST_FUN_OBJ_KW(obj_name) extern const vn_obj_fun_builtin_var_t obj_name

// Static and class method wrappers (the records of staticmethod/classmethod objects).
struct vn_rom_obj_static_class_method_t {
    vn_obj_base_t base;
    vn_obj_t fun;
};
#define VN_DEFINE_CONST_STATICMETHOD_OBJ(obj_name, fun_name)                                   \
    const vn_rom_obj_static_class_method_t obj_name = {{&vn_type_staticmethod}, VN_ROM_PTR(fun_name)}
#define VN_DEFINE_CONST_CLASSMETHOD_OBJ(obj_name, fun_name)                                    \
    const vn_rom_obj_static_class_method_t obj_name = {{&vn_type_classmethod}, VN_ROM_PTR(fun_name)}

// ---- Core object records ---------------------------------------------------------------------

struct vn_obj_singleton_t {  // Ellipsis, NotImplemented
    vn_obj_base_t base;
    qstr name;
};

struct vn_obj_tuple_t {
    vn_obj_base_t base;
    size_t len;
    vn_obj_t items[];
};
// A read-only tuple with n items in a constant table.
template <size_t N> struct vn_rom_obj_tuple_t {
    vn_obj_base_t base;
    size_t len;
    vn_obj_t items[N];
};

static_assert(sizeof(vn_obj_iter_buf_t) == 4 * sizeof(void *), "base plus three words");
static_assert(sizeof(vn_map_elem_t) == 2 * sizeof(vn_obj_t));
static_assert(sizeof(vn_map_t) == 3 * sizeof(void *));
static_assert(offsetof(vn_obj_tuple_t, items) == 2 * sizeof(void *));

struct vn_obj_list_t {
    vn_obj_base_t base;
    size_t alloc;
    size_t len;
    vn_obj_t *items;
};

struct vn_obj_str_t {  // str and bytes
    vn_obj_base_t base;
    size_t hash;       // qstr hash of the bytes, 0 = not computed yet
    size_t len;        // bytes
    const uint8_t *data;  // len bytes and a zero byte
};
static_assert(sizeof(vn_obj_str_t) == 4 * sizeof(void *));
#define VN_DEFINE_STR_OBJ(obj_name, str)                                                       \
    const vn_obj_str_t obj_name = {{&vn_type_str}, 0, sizeof(str) - 1, reinterpret_cast<const uint8_t *>(str)}

struct vn_obj_int_t;       // arbitrary-precision integer (py/objint.h)
struct vn_obj_float_t;     // only for the type record; values are packed in the word
struct vn_obj_module_t {
    vn_obj_base_t base;
    vn_obj_dict_t *globals;
};

struct vn_obj_set_t {
    vn_obj_base_t base;
    vn_set_t set;
};

struct vn_obj_slice_t {
    vn_obj_base_t base;
    vn_obj_t start;
    vn_obj_t stop;
    vn_obj_t step;
};

// Bound slice: start, stop, step as machine integers after applying a length.
struct vn_bound_slice_t {
    vn_int_t start;
    vn_int_t stop;
    vn_int_t step;
};

struct vn_obj_cell_t {
    vn_obj_base_t base;
    vn_obj_t obj;  // null = empty
};

struct vn_obj_bound_meth_t {
    vn_obj_base_t base;
    vn_obj_t meth;
    vn_obj_t self;
};

// Type records defined by the core and by the built-in types. Each is defined in the file that
// implements the type.
extern const vn_obj_type_t vn_type_type;
extern const vn_obj_type_t vn_type_object;
extern const vn_obj_type_t vn_type_NoneType;
extern const vn_obj_type_t vn_type_bool;
extern const vn_obj_type_t vn_type_int;
extern const vn_obj_type_t vn_type_str;
extern const vn_obj_type_t vn_type_bytes;
extern const vn_obj_type_t vn_type_bytearray;
extern const vn_obj_type_t vn_type_memoryview;
extern const vn_obj_type_t vn_type_float;
extern const vn_obj_type_t vn_type_complex;
extern const vn_obj_type_t vn_type_tuple;
extern const vn_obj_type_t vn_type_list;
extern const vn_obj_type_t vn_type_map;        // the map() iterator
extern const vn_obj_type_t vn_type_enumerate;
extern const vn_obj_type_t vn_type_filter;
extern const vn_obj_type_t vn_type_deque;
extern const vn_obj_type_t vn_type_dict;
extern const vn_obj_type_t vn_type_ordereddict;
extern const vn_obj_type_t vn_type_dict_view;
extern const vn_obj_type_t vn_type_range;
extern const vn_obj_type_t vn_type_set;
extern const vn_obj_type_t vn_type_frozenset;
extern const vn_obj_type_t vn_type_slice;
extern const vn_obj_type_t vn_type_zip;
extern const vn_obj_type_t vn_type_array;
extern const vn_obj_type_t vn_type_super;
extern const vn_obj_type_t vn_type_gen_wrap;
extern const vn_obj_type_t vn_type_gen_instance;
extern const vn_obj_type_t vn_type_coro_wrap;
extern const vn_obj_type_t vn_type_coro_instance;
extern const vn_obj_type_t vn_type_fun_bc;
extern const vn_obj_type_t vn_type_closure;
extern const vn_obj_type_t vn_type_cell;
extern const vn_obj_type_t vn_type_bound_meth;
extern const vn_obj_type_t vn_type_checked_fun;
extern const vn_obj_type_t vn_type_module;
extern const vn_obj_type_t vn_type_staticmethod;
extern const vn_obj_type_t vn_type_classmethod;
extern const vn_obj_type_t vn_type_property;
extern const vn_obj_type_t vn_type_stringio;
extern const vn_obj_type_t vn_type_bytesio;
extern const vn_obj_type_t vn_type_reversed;
extern const vn_obj_type_t vn_type_polymorph_iter;
extern const vn_obj_type_t vn_type_singleton;    // Ellipsis, NotImplemented
extern const vn_obj_type_t vn_type_traceback;

// Exception types.
#define VN_EXCEPTION_TYPE_LIST(X)                                                               \
    X(BaseException) X(Exception) X(GeneratorExit) X(KeyboardInterrupt) X(SystemExit)           \
    X(ReloadException) X(ArithmeticError) X(AssertionError) X(AttributeError) X(EOFError)       \
    X(ImportError) X(LookupError) X(MemoryError) X(NameError) X(OSError) X(RuntimeError)        \
    X(StopAsyncIteration) X(StopIteration) X(SyntaxError) X(TypeError) X(ValueError)            \
    X(Warning) X(OverflowError) X(ZeroDivisionError) X(IndexError) X(KeyError)                  \
    X(ConnectionError) X(TimeoutError) X(gaierror) X(BrokenPipeError) X(NotImplementedError)    \
    X(IndentationError) X(UnicodeError) X(FutureWarning)
#define VN_X(name) extern const vn_obj_type_t vn_type_##name;
VN_EXCEPTION_TYPE_LIST(VN_X)
#undef VN_X

// Constant objects.
extern const vn_obj_singleton_t vn_const_ellipsis_obj;
extern const vn_obj_singleton_t vn_const_notimplemented_obj;
extern const vn_obj_str_t vn_const_empty_bytes_obj;
extern const vn_obj_tuple_t vn_const_empty_tuple_obj;
extern const vn_obj_dict_t vn_const_empty_dict_obj;
struct vn_obj_traceback_t;
extern const vn_obj_traceback_t vn_const_empty_traceback_obj;
#define vn_const_ellipsis (VN_OBJ_FROM_PTR(&vn_const_ellipsis_obj))
#define vn_const_notimplemented (VN_OBJ_FROM_PTR(&vn_const_notimplemented_obj))
#define vn_const_empty_bytes (VN_OBJ_FROM_PTR(&vn_const_empty_bytes_obj))
#define vn_const_empty_tuple (VN_OBJ_FROM_PTR(&vn_const_empty_tuple_obj))

// Native function objects defined by the core (py/objfun_builtin.cpp) and by the built-ins
// (vn_builtin_next_obj, py/modbuiltins.cpp).
VN_DECLARE_CONST_FUN_OBJ_1(vn_identity_obj);
VN_DECLARE_CONST_FUN_OBJ_1(vn_builtin_next_obj);

// The generic iterator (type `iterator`): an object that carries its own next-item function.
// Used by vn_obj_generic_subscript_getiter and by any native type whose iterator needs no type
// of its own; fits a vn_obj_iter_buf_t.
struct vn_obj_polymorph_iter_t {
    vn_obj_base_t base;
    vn_iternext_fun_t iternext;
    vn_obj_t obj;
    vn_obj_t cur;  // a small int for the subscript iterator
};
static_assert(sizeof(vn_obj_polymorph_iter_t) <= sizeof(vn_obj_iter_buf_t));

// ---- Generic object operations (py/obj.cpp) --------------------------------------------------

// Type tests.
inline bool vn_obj_is_type(vn_obj_t o, const vn_obj_type_t *t) {
    return VN_OBJ_IS_OBJ(o) && o != VN_OBJ_NULL &&
           reinterpret_cast<const vn_obj_base_t *>(o)->type == t;
}
inline bool vn_obj_is_bool(vn_obj_t o) {
    return o == vn_const_false || o == vn_const_true;
}
inline bool vn_obj_is_small_int(vn_obj_t o) {
    return VN_OBJ_IS_SMALL_INT(o);
}
inline bool vn_obj_is_int(vn_obj_t o) {  // small or arbitrary-precision, not bool
    return VN_OBJ_IS_SMALL_INT(o) || vn_obj_is_type(o, &vn_type_int);
}
inline bool vn_obj_is_float(vn_obj_t o) {
    return VN_OBJ_IS_FLOAT(o);
}
bool vn_obj_is_str(vn_obj_t o);          // interned or a str object (not a subclass)
bool vn_obj_is_str_or_bytes(vn_obj_t o); // any type using the string binary operation
inline bool vn_obj_is_integer(vn_obj_t o) {  // int or bool
    return vn_obj_is_int(o) || vn_obj_is_bool(o);
}
bool vn_obj_is_dict_or_ordereddict(vn_obj_t o);
// Classes defined in Python (py/objtype.cpp).
bool vn_obj_is_subclass_fast(vn_obj_t object, vn_obj_t classinfo);
// The object itself if its type is exactly native_type, the embedded native object of an
// instance of a Python subclass of native_type, else null.
vn_obj_t vn_obj_cast_to_native_base(vn_obj_t self_in, vn_obj_t native_type);

const vn_obj_type_t *vn_obj_get_type(vn_obj_t o);
const char *vn_obj_get_type_str(vn_obj_t o);
qstr vn_obj_get_type_qstr(vn_obj_t o);

void *vn_obj_malloc_helper(size_t num_bytes, const vn_obj_type_t *type);
void *vn_obj_malloc_with_finaliser_helper(size_t num_bytes, const vn_obj_type_t *type);
// Typed forms: a new object record of type T with base.type set.
template <typename T> inline T *vn_obj_malloc(const vn_obj_type_t *type) {
    return static_cast<T *>(vn_obj_malloc_helper(sizeof(T), type));
}
template <typename T, typename V> inline T *vn_obj_malloc_var(const vn_obj_type_t *type, size_t n) {
    return static_cast<T *>(vn_obj_malloc_helper(sizeof(T) + sizeof(V) * n, type));
}
template <typename T> inline T *vn_obj_malloc_with_finaliser(const vn_obj_type_t *type) {
    return static_cast<T *>(vn_obj_malloc_with_finaliser_helper(sizeof(T), type));
}

void vn_obj_print_helper(const vn_print_t *print, vn_obj_t o_in, vn_print_kind_t kind);
void vn_obj_print(vn_obj_t o, vn_print_kind_t kind);  // to the system standard output
void vn_obj_print_exception(const vn_print_t *print, vn_obj_t exc);
void vn_obj_print_exception_with_limit(const vn_print_t *print, vn_obj_t exc, vn_int_t limit);

bool vn_obj_is_true(vn_obj_t arg);
bool vn_obj_is_callable(vn_obj_t o_in);
vn_obj_t vn_obj_equal_not_equal(vn_binary_op_t op, vn_obj_t o1, vn_obj_t o2);
bool vn_obj_equal(vn_obj_t o1, vn_obj_t o2);

inline bool vn_obj_is_integer_zero(vn_obj_t o) {
    return o == VN_OBJ_NEW_SMALL_INT(0);
}

vn_int_t vn_obj_get_int(vn_obj_t arg);
vn_int_t vn_obj_get_int_truncated(vn_obj_t arg);
bool vn_obj_get_int_maybe(vn_obj_t arg, vn_int_t *value);
vn_float_t vn_obj_get_float(vn_obj_t self_in);
bool vn_obj_get_float_maybe(vn_obj_t arg, vn_float_t *value);
void vn_obj_get_complex(vn_obj_t self_in, vn_float_t *real, vn_float_t *imag);
bool vn_obj_get_complex_maybe(vn_obj_t self_in, vn_float_t *real, vn_float_t *imag);
void vn_obj_get_array(vn_obj_t o, size_t *len, vn_obj_t **items);
void vn_obj_get_array_fixed_n(vn_obj_t o, size_t len, vn_obj_t **items);
size_t vn_get_index(const vn_obj_type_t *type, size_t len, vn_obj_t index, bool is_slice);
vn_obj_t vn_obj_id(vn_obj_t o_in);
// The hash rules (what VN_UNARY_OP_HASH answers): a small int hashes to itself, a float to its
// value truncated to an integer, a string or bytes value to the qstr hash of its bytes (computed
// and stored on first use), any other object to its type's unary_op answer, or to its address
// when the type has no unary_op slot at all; a type that has the slot but declines raises
// TypeError("unsupported type for __hash__: '<type>'").
vn_obj_t vn_obj_hash(vn_obj_t o_in);
vn_obj_t vn_obj_len(vn_obj_t o_in);
vn_obj_t vn_obj_len_maybe(vn_obj_t o_in);  // small-int length or null
vn_obj_t vn_obj_subscr(vn_obj_t base, vn_obj_t index, vn_obj_t val);
vn_obj_t vn_identity(vn_obj_t self);
vn_obj_t vn_identity_getiter(vn_obj_t self, vn_obj_iter_buf_t *iter_buf);
vn_obj_t vn_obj_generic_subscript_getiter(vn_obj_t obj, vn_obj_iter_buf_t *iter_buf);
bool vn_get_buffer(vn_obj_t obj, vn_buffer_info_t *bufinfo, vn_uint_t flags);
void vn_get_buffer_raise(vn_obj_t obj, vn_buffer_info_t *bufinfo, vn_uint_t flags);

// Protocols: a type's protocol slot points at a record whose first field is the name.
struct vn_protocol_base_t {
    uint16_t name;  // qstr
};
const void *vn_proto_get(uint16_t name, vn_obj_t obj);
const void *vn_proto_get_or_throw(uint16_t name, vn_obj_t obj);

// ---- Operations of the built-in types (declared here, defined by their files) ---------------

// Strings and bytes (py/objstr.cpp).
vn_obj_t vn_obj_new_str(const char *data, size_t len);
vn_obj_t vn_obj_new_str_via_qstr(const char *data, size_t len);
vn_obj_t vn_obj_new_str_from_vstr(vstr_t *vstr);
vn_obj_t vn_obj_new_str_type_from_vstr(const vn_obj_type_t *type, vstr_t *vstr);
vn_obj_t vn_obj_new_str_of_type(const vn_obj_type_t *type, const uint8_t *data, size_t len);
vn_obj_t vn_obj_new_bytes(const uint8_t *data, size_t len);
vn_obj_t vn_obj_new_bytes_of_zeros(size_t len);
vn_obj_t vn_obj_new_bytearray(size_t n, const void *items);
vn_obj_t vn_obj_new_bytearray_by_ref(size_t n, void *items);
vn_obj_t vn_obj_str_binary_op(vn_binary_op_t op, vn_obj_t lhs_in, vn_obj_t rhs_in);
bool vn_obj_str_equal(vn_obj_t s1, vn_obj_t s2);
qstr vn_obj_str_get_qstr(vn_obj_t self_in);
const char *vn_obj_str_get_str(vn_obj_t self_in);
const char *vn_obj_str_get_data(vn_obj_t self_in, size_t *len);
vn_obj_t vn_obj_str_intern(vn_obj_t str);
void vn_str_print_quoted(const vn_print_t *print, const uint8_t *str_data, size_t str_len, bool is_bytes);
void vn_str_print_json(const vn_print_t *print, const uint8_t *str_data, size_t str_len);

// Integers (py/objint.cpp).
vn_obj_t vn_obj_new_int(vn_int_t value);
vn_obj_t vn_obj_new_int_from_uint(vn_uint_t value);
vn_obj_t vn_obj_new_int_from_ll(long long val);
vn_obj_t vn_obj_new_int_from_ull(unsigned long long val);
vn_obj_t vn_obj_new_int_from_str_len(const char **str, size_t len, bool neg, unsigned int base);
vn_obj_t vn_obj_new_int_from_float(vn_float_t val);
vn_int_t vn_obj_int_get_truncated(vn_obj_t self_in);
vn_int_t vn_obj_int_get_checked(vn_obj_t self_in);  // OverflowError if it does not fit
vn_float_t vn_obj_int_as_float_impl(vn_obj_t self_in);
vn_obj_t vn_obj_int_binary_op(vn_binary_op_t op, vn_obj_t lhs_in, vn_obj_t rhs_in);
vn_obj_t vn_small_int_binary_op(vn_binary_op_t op, vn_obj_t lhs_in, vn_obj_t rhs_in);
// Appends the digits of |x| (an int object, not a small int) in base 2..36 to out, using
// base_char ('a' or 'A') for digits above 9; returns whether x is negative. Used by the
// printer for everything beyond the small-integer range.
bool vn_obj_int_digits(vn_obj_t x, unsigned base, char base_char, vstr_t *out);

// Floats and complex numbers (py/objfloat.cpp, py/objcomplex.cpp).
vn_obj_t vn_obj_float_binary_op(vn_binary_op_t op, vn_float_t lhs_val, vn_obj_t rhs);
vn_obj_t vn_obj_new_complex(vn_float_t real, vn_float_t imag);
void vn_obj_complex_get(vn_obj_t self_in, vn_float_t *real, vn_float_t *imag);
vn_obj_t vn_obj_complex_binary_op(vn_binary_op_t op, vn_float_t lhs_real, vn_float_t lhs_imag, vn_obj_t rhs_in);

// Tuples and lists (py/objtuple.cpp, py/objlist.cpp).
vn_obj_t vn_obj_new_tuple(size_t n, const vn_obj_t *items);
void vn_obj_tuple_get(vn_obj_t self_in, size_t *len, vn_obj_t **items);
void vn_obj_tuple_del(vn_obj_t self_in);
vn_int_t vn_obj_tuple_hash(vn_obj_t self_in);
vn_obj_t vn_obj_tuple_getiter(vn_obj_t o_in, vn_obj_iter_buf_t *iter_buf);
vn_obj_t vn_obj_new_list(size_t n, const vn_obj_t *items);
vn_obj_t vn_obj_list_append(vn_obj_t self_in, vn_obj_t arg);
vn_obj_t vn_obj_list_remove(vn_obj_t self_in, vn_obj_t value);
void vn_obj_list_get(vn_obj_t self_in, size_t *len, vn_obj_t **items);
void vn_obj_list_set_len(vn_obj_t self_in, size_t len);
void vn_obj_list_store(vn_obj_t self_in, vn_obj_t index, vn_obj_t value);
vn_obj_t vn_obj_list_sort(size_t n_args, const vn_obj_t *args, vn_map_t *kwargs);

// Dictionaries and sets (py/objdict.cpp, py/objset.cpp).
vn_obj_t vn_obj_new_dict(size_t n_args);
void vn_obj_dict_init(vn_obj_dict_t *dict, size_t n_args);
size_t vn_obj_dict_len(vn_obj_t self_in);
vn_obj_t vn_obj_dict_get(vn_obj_t self_in, vn_obj_t index);
vn_obj_t vn_obj_dict_store(vn_obj_t self_in, vn_obj_t key, vn_obj_t value);
vn_obj_t vn_obj_dict_delete(vn_obj_t self_in, vn_obj_t key);
vn_obj_t vn_obj_dict_copy(vn_obj_t self_in);
inline vn_map_t *vn_obj_dict_get_map(vn_obj_t dict) {
    return &static_cast<vn_obj_dict_t *>(VN_OBJ_TO_PTR(dict))->map;
}
vn_obj_t vn_obj_new_set(size_t n_args, const vn_obj_t *items);
void vn_obj_set_store(vn_obj_t self_in, vn_obj_t item);

// Slices and ranges (py/objslice.cpp, py/objrange.cpp).
vn_obj_t vn_obj_new_slice(vn_obj_t start, vn_obj_t stop, vn_obj_t step);
void vn_obj_slice_indices(vn_obj_t self_in, vn_int_t length, vn_bound_slice_t *result);
bool vn_seq_get_fast_slice_indexes(vn_uint_t len, vn_obj_t slice, vn_bound_slice_t *indexes);

// Functions, cells, bound methods (py/objfun.cpp, py/objclosure.cpp, py/objcell.cpp,
// py/objboundmeth.cpp).
vn_obj_t vn_obj_new_cell(vn_obj_t obj);
vn_obj_t vn_obj_new_closure(vn_obj_t fun, size_t n_closed, const vn_obj_t *closed);
vn_obj_t vn_obj_new_bound_meth(vn_obj_t meth, vn_obj_t self);
qstr vn_obj_fun_get_name(vn_obj_t fun);
qstr vn_obj_code_get_name(const uint8_t *code_info);

// Modules (py/objmodule.cpp).
vn_obj_t vn_obj_new_module(qstr module_name);
inline vn_obj_dict_t *vn_obj_module_get_globals(vn_obj_t module) {
    return static_cast<vn_obj_module_t *>(VN_OBJ_TO_PTR(module))->globals;
}
