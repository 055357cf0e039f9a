// Weak stand-ins for the parts of the core the runtime works with that are not part of it yet
// (type and object, int and float arithmetic, modules, the builtins table, property and
// friends). A real definition linked into the program replaces the stand-in.
//
// Include in exactly one .cpp of a test folder. The stand-ins do what the runtime's tests need
// and no more: integers beyond the small range are 64-bit values in a box, and the builtins
// table holds a handful of names.
#pragma once

#include <cstdio>
#include <cstring>

#include "py/obj.h"
#include "py/objexcept.h"
#include "py/runtime.h"
#include "py/vnprint.h"

// The linker prefers an ordinary definition of the same symbol over a weak one, and reports no
// duplicate.
#define RT_STANDIN __attribute__((weak))

// The builder is evaluated at compile time to count the slots, and the type object is then shrunk
// to exactly that count. Its C++ name carries a suffix while the asm label gives it the real
// symbol, so its sized type doesn't clash with the declaration of type_name in the headers. The
// extern declaration is needed because a constexpr variable would otherwise have internal linkage
// and could not be weak.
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
    // Holds only values that fail VN_SMALL_INT_FITS, because vn_obj_new_int_from_ll is where boxes
    // are made. Each value thus has one representation, and a box is never zero.
    long long value;
};

namespace rt_standin {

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

// Anything that isn't a small integer is taken to be an rt_bigint_t without a check, so callers
// must rule out other types first.
inline long long int_value(vn_obj_t o) {
    if (VN_OBJ_IS_SMALL_INT(o)) {
        return VN_OBJ_SMALL_INT_VALUE(o);
    }
    return static_cast<const rt_bigint_t *>(VN_OBJ_TO_PTR(o))->value;
}

inline void int_print(const vn_print_t *print, vn_obj_t o, vn_print_kind_t) {
    // The longest 64-bit value, sign included, takes 20 characters plus the terminator.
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
            // Goes through the common constructor, so a result that fits the small range is not
            // left in a box.
            return vn_obj_new_int_from_ll(-v);
        case VN_UNARY_OP_BOOL:
            // Zero is always a small integer, so a boxed value is true without looking at it.
            return vn_const_true;
        case VN_UNARY_OP_HASH:
            // Keeps the low 30 bits, which makes the hash non-negative even for negative values.
            // Equal values hash alike, but so may different ones: 2**62 hashes to 0.
            return VN_OBJ_NEW_SMALL_INT(static_cast<vn_int_t>(v & 0x3fffffff));
        default:
            return VN_OBJ_NULL;
    }
}

inline vn_obj_t float_unary_op(vn_unary_op_t op, vn_obj_t o) {
    vn_float_t f = vn_obj_float_get(o);
    switch (op) {
        case VN_UNARY_OP_BOOL:
            // NaN compares unequal to 0 and so counts as true, as in Python.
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
    // Only the left operand is unboxed here. The right one is passed on as an object, since it may
    // be an integer that still needs converting.
    return vn_obj_float_binary_op(op, vn_obj_float_get(lhs), rhs);
}

// Module attributes: the globals dictionary.
inline void module_attr(vn_obj_t self_in, qstr attr, vn_obj_t *dest) {
    vn_obj_module_t *self = VN_OBJ_TO_PTR(self_in);
    if (dest[0] == VN_OBJ_NULL) {
        vn_map_elem_t *elem = vn_map_lookup(&self->globals->map, VN_OBJ_NEW_QSTR(attr), VN_MAP_LOOKUP);
        // A missing name leaves dest[0] null, which tells the caller that nothing was found.
        if (elem != nullptr) {
            dest[0] = elem->value;
        }
    } else {
        vn_obj_dict_store(VN_OBJ_FROM_PTR(self->globals), VN_OBJ_NEW_QSTR(attr), dest[1]);
        // Marks the store as done; with dest[0] still set the caller would take the attribute for
        // one that can't be set.
        dest[0] = VN_OBJ_NULL;
    }
}

inline vn_obj_t builtin_next(vn_obj_t o) {
    vn_obj_t r = vn_iternext(o);
    // Native iterators report their end with a sentinel, which must not leak out as a value. It
    // becomes a StopIteration carrying the argument left in the thread state.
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
// The equality flags matter for two cases: NaN differs from itself, so identity can't stand for
// equality, and a float may equal an object of another type, as 1.0 == 1 does.
RT_STANDIN_TYPE(vn_type_float, VN_QSTR_float,
                VN_TYPE_FLAG_EQ_NOT_REFLEXIVE | VN_TYPE_FLAG_EQ_CHECKS_OTHER_TYPE | VN_TYPE_FLAG_PRINT_JSON,
                print, rt_standin::float_print, unary_op, rt_standin::float_unary_op, binary_op,
                rt_standin::float_binary_op_slot);
RT_STANDIN_TYPE(vn_type_complex, VN_QSTR_, VN_TYPE_FLAG_NONE);
RT_STANDIN_TYPE(vn_type_module, VN_QSTR_, VN_TYPE_FLAG_NONE, attr, rt_standin::module_attr);
// This type and the next two have no slots. They serve as tags in the base of a record, by which
// the runtime recognises what it has to unwrap or call.
RT_STANDIN_TYPE(vn_type_staticmethod, VN_QSTR_staticmethod, VN_TYPE_FLAG_NONE);
RT_STANDIN_TYPE(vn_type_classmethod, VN_QSTR_classmethod, VN_TYPE_FLAG_NONE);
RT_STANDIN_TYPE(vn_type_property, VN_QSTR_, VN_TYPE_FLAG_NONE);
RT_STANDIN_TYPE(vn_type_super, VN_QSTR_super, VN_TYPE_FLAG_NONE);


// The builtins table: the names the tests look up.
static const vn_rom_map_elem_t rt_builtins_table[] = {
    {VN_ROM_QSTR(VN_QSTR___name__), VN_ROM_QSTR(VN_QSTR_builtins)},
    {VN_ROM_QSTR(VN_QSTR_next), VN_ROM_PTR(&vn_builtin_next_obj)},
    {VN_ROM_QSTR(VN_QSTR___build_class__), VN_ROM_PTR(&vn_identity_obj)},
    {VN_ROM_QSTR(VN_QSTR_int), VN_ROM_PTR(&vn_type_int)},
#define RT_X(name) {VN_ROM_QSTR(VN_QSTR_##name), VN_ROM_PTR(&vn_type_##name)},
    RT_X(BaseException) RT_X(Exception) RT_X(KeyboardInterrupt) RT_X(ValueError) RT_X(TypeError)
    RT_X(StopIteration) RT_X(GeneratorExit) RT_X(RuntimeError) RT_X(NameError) RT_X(ZeroDivisionError)
    RT_X(KeyError) RT_X(AttributeError) RT_X(MemoryError)
#undef RT_X
};
static VN_DEFINE_CONST_DICT(rt_builtins_dict, rt_builtins_table);
extern const vn_obj_module_t vn_module_builtins RT_STANDIN;
// The cast only satisfies the non-const globals field; the dictionary behind it remains constant.
const vn_obj_module_t vn_module_builtins = {{&vn_type_module}, const_cast<vn_obj_dict_t *>(&rt_builtins_dict)};

RT_STANDIN vn_obj_t vn_builtin_next_fun(vn_obj_t o) {
    return rt_standin::builtin_next(o);
}
extern const vn_obj_fun_builtin_fixed_t vn_builtin_next_obj RT_STANDIN;
const vn_obj_fun_builtin_fixed_t vn_builtin_next_obj = {{&vn_type_fun_builtin_1}, {._1 = vn_builtin_next_fun}};

// The import default records its arguments and returns a fixed module given by the test.
namespace rt {
// Declared again so that this header doesn't depend on rt_fixture.h. The definitions are in
// rt_fixture.cpp, which has to be linked in.
extern vn_obj_t import_args[5];
extern vn_obj_t import_result;
}  // namespace rt
RT_STANDIN vn_obj_t vn_builtin___import___default(size_t n_args, const vn_obj_t *args) {
    // At most five arguments are kept, the size of the array. With fewer, the remaining entries
    // still hold what an earlier call left there.
    for (size_t i = 0; i < n_args && i < 5; i++) {
        rt::import_args[i] = args[i];
    }
    return rt::import_result;
}

// ---- Integers: small, or a boxed 64-bit value ---------------------------------------------------

RT_STANDIN vn_obj_t vn_obj_new_int_from_ll(long long value) {
    // Small values must never be boxed: int_unary_op relies on it when it treats each box as true.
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
    // Can fire only where vn_int_t is narrower than long long; with equal widths each boxed value
    // passes.
    if (v < VN_INT_MIN || v > VN_INT_MAX) {
        vn_raise_OverflowError_varg("overflow converting long int to machine word");
    }
    return static_cast<vn_int_t>(v);
}
RT_STANDIN vn_int_t vn_obj_int_get_truncated(vn_obj_t o) {
    // Drops the high bits instead of raising: with a 32-bit vn_int_t, 2**32 + 5 gives 5.
    return static_cast<vn_int_t>(rt_standin::int_value(o));
}
RT_STANDIN vn_obj_t vn_obj_new_int_from_float(vn_float_t f) {
    // The conversion cuts towards zero, so 2.9 gives 2 and -2.9 gives -2.
    return vn_obj_new_int_from_ll(static_cast<long long>(f));
}
RT_STANDIN vn_float_t vn_obj_int_as_float_impl(vn_obj_t o) {
    return static_cast<vn_float_t>(rt_standin::int_value(o));
}

// The big-integer side of arithmetic: what the runtime hands over when small integers overflow.
RT_STANDIN vn_obj_t vn_obj_int_binary_op(vn_binary_op_t op, vn_obj_t lhs, vn_obj_t rhs) {
    // Null instead of an exception leaves it to the caller to decide what an unsupported operand
    // means.
    if (!vn_obj_is_int(lhs) || !vn_obj_is_int(rhs)) {
        return VN_OBJ_NULL;
    }
    long long a = rt_standin::int_value(lhs);
    long long b = rt_standin::int_value(rhs);
    if (op >= VN_BINARY_OP_INPLACE_OR && op <= VN_BINARY_OP_INPLACE_POWER) {
        // Folds an in-place operation onto its plain counterpart, so one case serves both. This
        // relies on the plain group following in the same order, 13 codes later; changing the enum
        // means changing this number here and in vn_obj_float_binary_op.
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
            // 1 << 62 is the largest power of two a signed 64-bit value can hold. Multiplying by
            // it, not shifting a, also handles negative values: -3 << 2 gives -12.
            VN_FATAL_IF(b > 62);
            return vn_obj_new_int_from_ll(a * (1ll << b));
        case VN_BINARY_OP_POWER: {
            long long r = 1;
            for (long long i = 0; i < b; i++) {
                // Stops the program when the product leaves 64 bits, so no wrapped result gets
                // out. 10 ** 18 still fits, 10 ** 19 doesn't; an exponent of 0 skips the loop and
                // gives 1.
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
    // Accepts whatever converts to a float, which is how mixed cases such as 1.5 + 2 arrive here;
    // b is unset if this fails.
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
            // Must come before the loop, where dividing by zero would yield an infinity and not
            // the exception Python raises.
            if (a == 0 && b < 0) {
                vn_raise_msg(&vn_type_ZeroDivisionError, "0.0 cannot be raised to a negative power");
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

// This and vn_obj_complex_get only satisfy the linker; no test may reach them.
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
        // Compared before moving up, so a type counts as its own subclass. BagChild against Bag
        // misses once, then matches through the parent slot; a type without a parent ends the
        // search with false.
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
    // Doesn't follow parents: an instance of a native subclass gives null, which callers such as
    // bag_get must handle.
    return vn_obj_get_type(self_in) == VN_OBJ_TO_PTR(native_type) ? self_in : VN_OBJ_NULL;
}

RT_STANDIN bool vn_obj_int_digits(vn_obj_t x, unsigned base, char base_char, vstr_t *out) {
    (void)base_char;
    VN_FATAL_IF(base != 10);
    long long v = rt_standin::int_value(x);
    char buf[24];
    int n = snprintf(buf, sizeof(buf), "%llu", static_cast<unsigned long long>(v < 0 ? -v : v));
    vstr_add_strn(out, buf, static_cast<size_t>(n));
    // The sign is returned, not written: -42 appends "42" to whatever out already holds and gives
    // true, leaving the minus to the caller.
    return v < 0;
}
