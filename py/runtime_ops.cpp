// Unary and binary operators on arbitrary values.
//
// Small integers never reach a type slot: every operator on two of them (and every unary one
// the int type would answer) is done here in machine arithmetic, and only a result that leaves
// the 31-bit range is handed on. Two routes lead to big integers:
//  * +, -, * and << by less than 32: the exact result fits 64 bits and is made with
//    vn_obj_new_int_from_ll;
//  * << by 32 or more and an overflowing **: redone by the int type's binary operation
//    (vn_obj_int_binary_op) on the same small-integer operands, which promotes them.
//
// Everything else goes through the types' binary_op slots in a fixed order: the left type
// first; a declined in-place operator is retried as the plain one; a declined plain operator
// is retried as its reflected form on the right operand's type. `in` is "contains" with the
// operands swapped, and falls back to iterating the container.
#include <cstring>

#include "py/objexcept.h"
#include "py/runtime.h"

// ---- Unary operators -------------------------------------------------------------------------

// The identity hash: the object's address as a small integer. On the 32-bit target every
// object lies below 2^30, so this is the address itself; a wider host keeps the low bits.
static vn_obj_t identity_hash(vn_obj_t o) {
    return VN_OBJ_NEW_SMALL_INT(static_cast<vn_int_t>(static_cast<uint32_t>(o)));
}

// The hash of a heap str or bytes: the stored one, or computed from the bytes when it is 0
// (an object built without it). It is not written back: the object may be read-only.
static vn_obj_t str_object_hash(vn_obj_t o) {
    const vn_obj_str_t *s = VN_OBJ_TO_PTR(o);
    size_t h = s->hash != 0 ? s->hash : qstr_compute_hash(s->data, s->len);
    return VN_OBJ_NEW_SMALL_INT(static_cast<vn_int_t>(h));
}

vn_obj_t vn_unary_op(vn_unary_op_t op, vn_obj_t arg) {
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
                // -(-2^30) leaves the small range; vn_obj_new_int makes the big integer.
                return v == VN_SMALL_INT_MIN ? vn_obj_new_int(-v) : VN_OBJ_NEW_SMALL_INT(-v);
            case VN_UNARY_OP_INVERT:
                return VN_OBJ_NEW_SMALL_INT(~v);
            case VN_UNARY_OP_ABS:
                if (v >= 0) {
                    return arg;
                }
                return v == VN_SMALL_INT_MIN ? vn_obj_new_int(-v) : VN_OBJ_NEW_SMALL_INT(-v);
            default:
                break;  // float/complex conversions, sizeof: the int type's slot decides
        }
    } else if (op == VN_UNARY_OP_HASH) {
        if (VN_OBJ_IS_QSTR(arg)) {
            return VN_OBJ_NEW_SMALL_INT(static_cast<vn_int_t>(qstr_hash(VN_OBJ_QSTR_VALUE(arg))));
        }
        if (vn_obj_is_str_or_bytes(arg)) {
            return str_object_hash(arg);
        }
    }

    const vn_obj_type_t *type = vn_obj_get_type(arg);
    if (VN_OBJ_TYPE_HAS_SLOT(type, unary_op)) {
        vn_obj_t result = VN_OBJ_TYPE_GET_SLOT(type, unary_op)(op, arg);
        if (result != VN_OBJ_NULL) {
            return result;
        }
    } else if (op == VN_UNARY_OP_HASH) {
        return identity_hash(arg);
    }
    switch (op) {
        case VN_UNARY_OP_BOOL:
            return vn_const_true;
        case VN_UNARY_OP_INT_MAYBE:
        case VN_UNARY_OP_FLOAT_MAYBE:
        case VN_UNARY_OP_COMPLEX_MAYBE:
            return VN_OBJ_NULL;  // not convertible this way; the caller tries other routes
        default:
            break;
    }
    VN_ASSERT(op < VN_UNARY_OP_NUM);
    vn_raise_TypeError_varg(VN_ERROR_TEXT("unsupported type for %q: '%s'"),
                            static_cast<qstr>(vn_unary_op_method_name[op]), vn_obj_get_type_str(arg));
}

// ---- Binary operators ------------------------------------------------------------------------

static bool is_inplace(vn_binary_op_t op) {
    return op >= VN_BINARY_OP_INPLACE_OR && op <= VN_BINARY_OP_INPLACE_POWER;
}
static bool is_plain_arith(vn_binary_op_t op) {
    return op >= VN_BINARY_OP_OR && op <= VN_BINARY_OP_POWER;
}
static bool is_reverse(vn_binary_op_t op) {
    return op >= VN_BINARY_OP_REVERSE_OR && op <= VN_BINARY_OP_REVERSE_POWER;
}
static vn_binary_op_t op_plus(vn_binary_op_t op, int delta) {
    return static_cast<vn_binary_op_t>(static_cast<int>(op) + delta);
}
constexpr int VN_BINARY_OP_INPLACE_TO_PLAIN = VN_BINARY_OP_OR - VN_BINARY_OP_INPLACE_OR;
constexpr int VN_BINARY_OP_PLAIN_TO_REVERSE = VN_BINARY_OP_REVERSE_OR - VN_BINARY_OP_OR;
static_assert(VN_BINARY_OP_INPLACE_TO_PLAIN == 13 && VN_BINARY_OP_PLAIN_TO_REVERSE == 15);

// Exception matching: rhs is an exception class or a tuple of them; anything else (including
// a tuple holding a non-class) is not supported.
static bool exception_match(vn_obj_t exc, vn_obj_t rhs, bool *supported) {
    *supported = true;
    if (vn_obj_is_exception_type(rhs)) {
        return vn_obj_exception_match(exc, static_cast<const vn_obj_type_t *>(VN_OBJ_TO_PTR(rhs)));
    }
    if (vn_obj_is_type(rhs, &vn_type_tuple)) {
        size_t n;
        vn_obj_t *items;
        vn_obj_tuple_get(rhs, &n, &items);
        for (size_t i = 0; i < n; i++) {
            if (!vn_obj_is_exception_type(items[i])) {
                *supported = false;
                return false;
            }
        }
        for (size_t i = 0; i < n; i++) {
            if (vn_obj_exception_match(exc, static_cast<const vn_obj_type_t *>(VN_OBJ_TO_PTR(items[i])))) {
                return true;
            }
        }
        return false;
    }
    *supported = false;
    return false;
}

// `needle in container` for a container whose type does not answer "contains".
static vn_obj_t contains_by_iteration(vn_obj_t container, vn_obj_t needle) {
    vn_obj_iter_buf_t iter_buf;
    vn_obj_t iter = vn_getiter(container, &iter_buf);
    vn_obj_t item;
    while ((item = vn_iternext(iter)) != VN_OBJ_STOP_ITERATION) {
        if (vn_obj_equal(item, needle)) {
            return vn_const_true;
        }
    }
    return vn_const_false;
}

VN_NORETURN static void raise_unsupported(vn_binary_op_t op, vn_obj_t lhs, vn_obj_t rhs) {
    qstr name = op < VN_BINARY_OP_NUM_RUNTIME ? static_cast<qstr>(vn_binary_op_method_name[op]) : qstr(VN_QSTRnull);
    vn_raise_TypeError_varg(VN_ERROR_TEXT("unsupported types for %q: '%q', '%q'"), name,
                            vn_obj_get_type_qstr(lhs), vn_obj_get_type_qstr(rhs));
}

vn_obj_t vn_binary_op(vn_binary_op_t op, vn_obj_t lhs, vn_obj_t rhs) {
    // 1. Identity, equality and exception matching work for every type.
    switch (op) {
        case VN_BINARY_OP_IS:
            return vn_obj_new_bool(lhs == rhs);
        case VN_BINARY_OP_IS_NOT:
            return vn_obj_new_bool(lhs != rhs);
        case VN_BINARY_OP_EQUAL:
        case VN_BINARY_OP_NOT_EQUAL:
            return vn_obj_equal_not_equal(op, lhs, rhs);
        case VN_BINARY_OP_EXCEPTION_MATCH: {
            bool supported;
            bool match = exception_match(lhs, rhs, &supported);
            if (!supported) {
                raise_unsupported(op, lhs, rhs);
            }
            return vn_obj_new_bool(match);
        }
        case VN_BINARY_OP_NOT_IN:
            return vn_obj_new_bool(!vn_obj_is_true(vn_binary_op(VN_BINARY_OP_IN, lhs, rhs)));
        default:
            break;
    }

    // 2. Two small integers: machine arithmetic.
    if (VN_OBJ_IS_SMALL_INT(lhs) && op != VN_BINARY_OP_IN) {
        vn_binary_op_t plain_op = is_inplace(op) ? op_plus(op, VN_BINARY_OP_INPLACE_TO_PLAIN) : op;
        if (VN_OBJ_IS_SMALL_INT(rhs)) {
            vn_obj_t r = vn_small_int_binary_op(plain_op, lhs, rhs);
            if (r != VN_OBJ_NULL) {
                return r;
            }
        } else if (VN_OBJ_IS_FLOAT(rhs)) {
            // 3. A small integer with a float or a complex number: their arithmetic decides.
            vn_obj_t r = vn_obj_float_binary_op(plain_op, static_cast<vn_float_t>(VN_OBJ_SMALL_INT_VALUE(lhs)), rhs);
            if (r == VN_OBJ_NULL) {
                raise_unsupported(plain_op, lhs, rhs);
            }
            return r;
#if VANTOR_ENABLE_COMPLEX
        } else if (vn_obj_is_type(rhs, &vn_type_complex)) {
            vn_obj_t r = vn_obj_complex_binary_op(plain_op, static_cast<vn_float_t>(VN_OBJ_SMALL_INT_VALUE(lhs)), 0, rhs);
            if (r == VN_OBJ_NULL) {
                raise_unsupported(plain_op, lhs, rhs);
            }
            return r;
#endif
        }
    }

    // 4. `a in b` asks b whether it contains a.
    if (op == VN_BINARY_OP_IN) {
        op = VN_BINARY_OP_CONTAINS;
        vn_obj_t t = lhs;
        lhs = rhs;
        rhs = t;
    }

    // 5. The types' binary operations: in-place, then plain, then reflected on the right operand.
    for (;;) {
        const vn_obj_type_t *type = vn_obj_get_type(lhs);
        if (VN_OBJ_TYPE_HAS_SLOT(type, binary_op)) {
            vn_obj_t r = VN_OBJ_TYPE_GET_SLOT(type, binary_op)(op, lhs, rhs);
            if (r != VN_OBJ_NULL) {
                return r;
            }
        }
        if (is_inplace(op)) {
            op = op_plus(op, VN_BINARY_OP_INPLACE_TO_PLAIN);
        } else if (is_plain_arith(op)) {
            op = op_plus(op, VN_BINARY_OP_PLAIN_TO_REVERSE);
            vn_obj_t t = lhs;
            lhs = rhs;
            rhs = t;
        } else {
            break;
        }
    }

    // 6. Nothing answered.
    if (is_reverse(op)) {
        op = op_plus(op, -VN_BINARY_OP_PLAIN_TO_REVERSE);
        vn_obj_t t = lhs;
        lhs = rhs;
        rhs = t;
    }
    if (op == VN_BINARY_OP_CONTAINS) {
        return contains_by_iteration(lhs, rhs);
    }
    raise_unsupported(op, lhs, rhs);
}
