// Stand-ins for the parts of the interpreter the parser tests need before the real ones exist:
// the core's shared stand-ins, plus arithmetic complete enough for constant folding, a wide
// integer type for results beyond the small-integer range, complex numbers and bytes (their
// printable types are in early_standins.cpp). All of them are weak, so the real runtime
// replaces them as soon as it is linked.
//
// The shared stand-ins define their own (minimal) vn_binary_op and vn_unary_op; they are
// renamed on inclusion so that the definitions below are the ones the program uses.
#include <cmath>
#include <cstdio>

#include "py/obj.h"
#include "py/objexcept.h"
#include "py/runtime.h"

// Integer arguments are widened to a signed 128-bit value by get_int, computed there, and turned
// back by new_int into a small integer when they fit or a heap object when they don't. Operations
// that can leave 128 bits pass an overflow flag through checked, which raises OverflowError
// instead of returning a wrapped value. Operand pairs with a float go through get_real and are
// computed in double. What neither path handles ends in the renamed shared version. The errno
// table is separate from this and is empty until errno_standin_prepare fills it.
vn_obj_t vn_binary_op_shared_standin(vn_binary_op_t op, vn_obj_t lhs, vn_obj_t rhs);
vn_obj_t vn_unary_op_shared_standin(vn_unary_op_t op, vn_obj_t arg);
#define vn_binary_op vn_binary_op_shared_standin
#define vn_unary_op vn_unary_op_shared_standin
#include "../vn_standins.h"
#undef vn_binary_op
#undef vn_unary_op

namespace {

// Integers outside the small range, as a 128-bit value.
struct wide_int_t {
    // Kept first, so that a pointer to the object is also a pointer to its type header.
    vn_obj_base_t base;
    // Outside the small range, since new_int is the one place that makes these objects; a given
    // integer therefore has one representation.
    __int128 value;
};

// Writes the digits backwards from the end of the buffer, lowest first, so nothing has to be
// reversed. The longest text, -2^127, takes 39 digits, a sign and the terminator: 41 of the 48
// bytes.
void wide_print(const vn_print_t *print, vn_obj_t o, vn_print_kind_t) {
    const wide_int_t *w = VN_OBJ_TO_PTR(o);
    __int128 v = w->value;
    char buf[48];
    size_t n = sizeof(buf);
    buf[--n] = '\0';
    bool neg = v < 0;
    // Negated as unsigned because the magnitude of -2^127 does not fit the signed type.
    unsigned __int128 u = neg ? -static_cast<unsigned __int128>(v) : static_cast<unsigned __int128>(v);
    // Tests at the end so that zero would still give one digit.
    do {
        buf[--n] = static_cast<char>('0' + static_cast<int>(u % 10));
        u /= 10;
    } while (u != 0);
    if (neg) {
        buf[--n] = '-';
    }
    vn_print_str(print, buf + n);
}

} // namespace

VN_STANDIN_TYPE(wide_int_standin_type, VN_QSTR_int, VN_TYPE_FLAG_NONE, print, wide_print);

namespace {

// The single address that new_int stores in an object and get_int compares with; the two must
// agree or wide values would stop being recognised as integers.
const vn_obj_type_t *wide_int_type() {
    return reinterpret_cast<const vn_obj_type_t *>(&wide_int_standin_type_standin_);
}

[[noreturn]] void too_big() {
    vn_raise_msg(&vn_type_OverflowError, "integer beyond the stand-in's 128 bits");
}

// The caller computes flag and value beforehand with an overflow builtin, so on overflow v is the
// wrapped result and is dropped by the raise.
__int128 checked(bool overflowed, __int128 v) {
    if (overflowed) {
        too_big();
    }
    return v;
}

// Range-checks before the narrowing cast, so the cast loses nothing. 1073741823 stays small, while
// 1073741824 is put in a wide_int_t.
vn_obj_t new_int(__int128 v) {
    if (v >= VN_SMALL_INT_MIN && v <= VN_SMALL_INT_MAX) {
        return VN_OBJ_NEW_SMALL_INT(static_cast<vn_int_t>(v));
    }
    wide_int_t *w = vn_obj_malloc<wide_int_t>(wide_int_type());
    w->value = v;
    return VN_OBJ_FROM_PTR(w);
}

// Leaves *v unset when it returns false, so callers read it only after a true result.
bool get_int(vn_obj_t o, __int128 *v) {
    if (VN_OBJ_IS_SMALL_INT(o)) {
        *v = VN_OBJ_SMALL_INT_VALUE(o);
        return true;
    }
    if (vn_obj_is_type(o, wide_int_type())) {
        *v = static_cast<const wide_int_t *>(VN_OBJ_TO_PTR(o))->value;
        return true;
    }
    return false;
}

// Tries integers first, which is what lets 1.5 * 2 be computed as 1.5 * 2.0. Integers beyond 2^53
// may be rounded here.
bool get_real(vn_obj_t o, double *v) {
    __int128 i;
    if (get_int(o, &i)) {
        *v = static_cast<double>(i);
        return true;
    }
    if (VN_OBJ_IS_FLOAT(o)) {
        *v = vn_obj_float_get(o);
        return true;
    }
    return false;
}

bool is_complex(vn_obj_t o) {
    return vn_obj_is_type(o, &vn_type_complex);
}

// Must keep the same layout as the struct of this name in early_standins.cpp, whose print function
// reads the objects allocated here.
struct complex_t {
    vn_obj_base_t base;
    float real, imag;
};

} // namespace

VN_STANDIN vn_obj_t vn_obj_new_complex(vn_float_t real, vn_float_t imag) {
    complex_t *c = vn_obj_malloc<complex_t>(&vn_type_complex);
    c->real = real;
    c->imag = imag;
    return VN_OBJ_FROM_PTR(c);
}

// Copies the data, so the caller's buffer may change afterwards. The extra byte holds a
// terminating zero that len does not count; zeros inside the data are kept.
VN_STANDIN vn_obj_t vn_obj_new_bytes(const uint8_t *data, size_t len) {
    vn_obj_str_t *s = vn_obj_malloc<vn_obj_str_t>(&vn_type_bytes);
    uint8_t *buf = static_cast<uint8_t *>(m_malloc_without_collect(len + 1));
    memcpy(buf, data, len);
    buf[len] = 0;
    s->data = buf;
    s->len = len;
    return VN_OBJ_FROM_PTR(s);
}

// Expects bare digits of the given base, with underscores allowed between them, and leaves *str
// where it was. In base 16, "7f" gives 7, then 7 * 16 + 15 = 127.
VN_STANDIN vn_obj_t vn_obj_new_int_from_str_len(const char **str, size_t len, bool neg, unsigned int base) {
    __int128 v = 0;
    for (size_t i = 0; i < len; ++i) {
        char c = (*str)[i];
        if (c == '_') {
            continue;
        }
        // Setting bit 0x20 maps upper-case letters to lower case, so 'F' and 'f' both give 15.
        int d = c <= '9' ? c - '0' : (c | 0x20) - 'a' + 10;
        bool o = __builtin_mul_overflow(v, static_cast<__int128>(base), &v);
        // Ors into the flag, because the addition may succeed on a product that has already
        // wrapped.
        o |= __builtin_add_overflow(v, static_cast<__int128>(d), &v);
        checked(o, v);
    }
    // v is at most 2^127 - 1 here, so its negation always fits.
    return new_int(neg ? -v : v);
}

// Hands out the tuple's own array, not a copy.
VN_STANDIN void vn_obj_tuple_get(vn_obj_t self_in, size_t *len, vn_obj_t **items) {
    vn_obj_tuple_t *t = VN_OBJ_TO_PTR(self_in);
    *len = t->len;
    *items = t->items;
}

VN_STANDIN void vn_map_init(vn_map_t *map, size_t n) {
    map->all_keys_are_qstrs = 1;
    map->is_fixed = 0;
    map->is_ordered = 1;
    map->used = 0;
    map->alloc = n;
    // An empty map gets no table at all and costs no allocation.
    map->table = n ? m_new<vn_map_elem_t>(n) : nullptr;
}

VN_STANDIN void vn_map_deinit(vn_map_t *map) {
    m_free(map->table);
    map->table = nullptr;
    map->used = map->alloc = 0;
}

// An operator missing from a switch breaks out of it and reaches the shared version at the end.
VN_STANDIN vn_obj_t vn_unary_op(vn_unary_op_t op, vn_obj_t arg) {
    __int128 i;
    if (get_int(arg, &i)) {
        switch (op) {
            case VN_UNARY_OP_POSITIVE: return arg;
            case VN_UNARY_OP_NEGATIVE: {
                __int128 r = 0;
                // Subtracts from zero with a check because -2^127 has no positive counterpart.
                bool o = __builtin_sub_overflow(static_cast<__int128>(0), i, &r);
                return new_int(checked(o, r));
            }
            // Equals -i - 1, so ~5 is -6; it cannot overflow.
            case VN_UNARY_OP_INVERT: return new_int(~i);
            case VN_UNARY_OP_BOOL: return vn_obj_new_bool(i != 0);
            default: break;
        }
    }
    if (VN_OBJ_IS_FLOAT(arg)) {
        float f = vn_obj_float_get(arg);
        switch (op) {
            case VN_UNARY_OP_POSITIVE: return arg;
            case VN_UNARY_OP_NEGATIVE: return vn_obj_new_float(-f);
            case VN_UNARY_OP_BOOL: return vn_obj_new_bool(f != 0);
            default: break;
        }
    }
    return vn_unary_op_shared_standin(op, arg);
}

// The order matters: complex operands are caught first, then integer pairs, so that the
// floating-point part sees arithmetic only when a float is involved.
VN_STANDIN vn_obj_t vn_binary_op(vn_binary_op_t op, vn_obj_t lhs, vn_obj_t rhs) {
    if (is_complex(lhs) || is_complex(rhs)) {
        // enough to show that a complex result is not folded
        return vn_obj_new_complex(0, 1);
    }
    __int128 a, b;
    if (get_int(lhs, &a) && get_int(rhs, &b)) {
        switch (op) {
            case VN_BINARY_OP_OR: return new_int(a | b);
            case VN_BINARY_OP_XOR: return new_int(a ^ b);
            case VN_BINARY_OP_AND: return new_int(a & b);
            case VN_BINARY_OP_LSHIFT:
            case VN_BINARY_OP_RSHIFT:
                // Rejected first, as a negative count is undefined in the C++ shifts below.
                if (b < 0) {
                    vn_raise_ValueError("negative shift count");
                }
                if (op == VN_BINARY_OP_RSHIFT) {
                    // From 127 places on only the sign is left, so the answer is given directly:
                    // -1 for a negative value, otherwise 0.
                    return new_int(b >= 127 ? (a < 0 ? -1 : 0) : a >> static_cast<int>(b));
                }
                // Limits the magnitude of the result to 2^126 by comparing before shifting: 3 <<
                // 125 has the limit 2^1, and 3 exceeds it.
                if (a != 0 && (b >= 126 || (a < 0 ? -a : a) > (static_cast<__int128>(1) << (126 - static_cast<int>(b))))) {
                    too_big();
                }
                return new_int(a * (static_cast<__int128>(1) << static_cast<int>(b)));
            case VN_BINARY_OP_ADD: {
                __int128 r = 0;
                bool o = __builtin_add_overflow(a, b, &r);
                return new_int(checked(o, r));
            }
            case VN_BINARY_OP_SUBTRACT: {
                __int128 r = 0;
                bool o = __builtin_sub_overflow(a, b, &r);
                return new_int(checked(o, r));
            }
            case VN_BINARY_OP_MULTIPLY: {
                __int128 r = 0;
                bool o = __builtin_mul_overflow(a, b, &r);
                return new_int(checked(o, r));
            }
            case VN_BINARY_OP_FLOOR_DIVIDE:
            case VN_BINARY_OP_MODULO: {
                if (b == 0) {
                    vn_raise_ZeroDivisionError();
                }
                // The one quotient that can overflow is -2^127 / -1, so the negation is tried
                // before dividing.
                if (b == -1) {
                    __int128 r = 0;
                    bool o = __builtin_sub_overflow(static_cast<__int128>(0), a, &r);
                    checked(o, r);
                }
                __int128 q = a / b;
                // C++ truncates toward zero, Python rounds down. For -7 // 2, q is -3 with a
                // remainder, the signs differ, and q becomes -4; the modulo is then -7 - (-4 * 2)
                // = 1.
                if ((a % b != 0) && ((a < 0) != (b < 0))) {
                    --q;
                }
                return new_int(op == VN_BINARY_OP_FLOOR_DIVIDE ? q : a - q * b);
            }
            case VN_BINARY_OP_TRUE_DIVIDE:
                if (b == 0) {
                    vn_raise_ZeroDivisionError();
                }
                return vn_obj_new_float(static_cast<float>(static_cast<double>(a) / static_cast<double>(b)));
            case VN_BINARY_OP_POWER: {
                if (b < 0) {
                    return vn_obj_new_float(static_cast<float>(std::pow(static_cast<double>(a), static_cast<double>(b))));
                }
                // Bases 0, 1 and -1 never grow, so they are answered without the loop whatever the
                // exponent. 0 ** 0 is 1.
                if (a == 0 || a == 1) {
                    return new_int(b == 0 ? 1 : a);
                }
                if (a == -1) {
                    return new_int(b % 2 == 0 ? 1 : -1);
                }
                // Any other base has magnitude 2 or more and must overflow past 127, which also
                // bounds the loop. (-2) ** 127 still fits exactly.
                if (b > 127) {
                    too_big();
                }
                __int128 r = 1;
                for (__int128 k = 0; k < b; ++k) {
                    bool o = __builtin_mul_overflow(r, a, &r);
                    checked(o, r);
                }
                return new_int(r);
            }
            case VN_BINARY_OP_LESS: return vn_obj_new_bool(a < b);
            default: break;
        }
    }
    double x, y;
    // Integer pairs with an operator not listed above also come here; they match no case and go on
    // to the shared version.
    if (get_real(lhs, &x) && get_real(rhs, &y)) {
        switch (op) {
            case VN_BINARY_OP_ADD: return vn_obj_new_float(static_cast<float>(x + y));
            case VN_BINARY_OP_SUBTRACT: return vn_obj_new_float(static_cast<float>(x - y));
            case VN_BINARY_OP_MULTIPLY: return vn_obj_new_float(static_cast<float>(x * y));
            case VN_BINARY_OP_TRUE_DIVIDE:
                if (y == 0) {
                    vn_raise_ZeroDivisionError();
                }
                return vn_obj_new_float(static_cast<float>(x / y));
            default: break;
        }
    }
    return vn_binary_op_shared_standin(op, lhs, rhs);
}

// A small errno module for the folding of errno.NAME; weak, so the real module wins when it is
// linked. Its names are interned at run time, so errno_standin_prepare() fills the table again
// for every test (the fixture starts each test with fresh interned strings).
namespace {
vn_map_elem_t errno_standin_elems[3];
vn_obj_dict_t errno_standin_globals;
} // namespace

// A const object at namespace scope is local to its file by default; this declaration makes it
// visible to the linker, and weak.
extern const vn_obj_module_t vn_module_errno __attribute__((weak));
const vn_obj_module_t vn_module_errno = {{nullptr}, &errno_standin_globals};

// Must run before a test parses errno names, as the table holds interned strings of the current
// test. The last entry is deliberately not an integer, and used and alloc must match the number of
// entries.
void errno_standin_prepare() {
    errno_standin_elems[0] = {VN_OBJ_NEW_QSTR(qstr_from_str("ENOENT")), VN_OBJ_NEW_SMALL_INT(2)};
    errno_standin_elems[1] = {VN_OBJ_NEW_QSTR(qstr_from_str("EROFS")), VN_OBJ_NEW_SMALL_INT(30)};
    errno_standin_elems[2] = {VN_OBJ_NEW_QSTR(qstr_from_str("errorcode")), vn_const_none};
    vn_map_t *map = &errno_standin_globals.map;
    map->all_keys_are_qstrs = 1;
    map->is_fixed = 1;
    map->is_ordered = 1;
    map->used = 3;
    map->alloc = 3;
    map->table = errno_standin_elems;
}
