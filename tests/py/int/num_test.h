// Helpers shared by the number tests (tests/py/int/, tests/py/float/): numbers from text, text
// from numbers, and binary operations dispatched as the runtime does (small-integer fast path,
// the left type's slot, then the reflected operation on the right type).
#pragma once

#include <string>

#include "../vn_fixture.h"
#include "py/objint.h"
#include "py/parsenum.h"

namespace num_test {

// An int from decimal (or prefixed) text, as a literal would give it.
inline vn_obj_t I(const std::string &s) {
    return vn_parse_num_integer(s.data(), s.size(), 0, nullptr);
}

inline vn_obj_t F(vn_float_t f) {
    return vn_obj_new_float(f);
}

// repr() of an object, or "<raised Type: message>".
inline std::string R(vn_obj_t o) {
    return vn_test::to_string(o, PRINT_REPR);
}

// The binary operation through the type slots, like the runtime's dispatch.
inline vn_obj_t binop(vn_binary_op_t op, vn_obj_t lhs, vn_obj_t rhs) {
    if (op == VN_BINARY_OP_EQUAL || op == VN_BINARY_OP_NOT_EQUAL) {
        return vn_obj_equal_not_equal(op, lhs, rhs);
    }
    if (VN_OBJ_IS_SMALL_INT(lhs) && VN_OBJ_IS_SMALL_INT(rhs)) {
        return vn_small_int_binary_op(op, lhs, rhs);
    }
    const vn_obj_type_t *lt = vn_obj_get_type(lhs);
    if (VN_OBJ_TYPE_HAS_SLOT(lt, binary_op)) {
        vn_obj_t r = VN_OBJ_TYPE_GET_SLOT(lt, binary_op)(op, lhs, rhs);
        if (r != VN_OBJ_NULL) {
            return r;
        }
    }
    if (op >= VN_BINARY_OP_OR && op <= VN_BINARY_OP_POWER) {
        const vn_obj_type_t *rt = vn_obj_get_type(rhs);
        if (VN_OBJ_TYPE_HAS_SLOT(rt, binary_op)) {
            vn_obj_t r = VN_OBJ_TYPE_GET_SLOT(rt, binary_op)(static_cast<vn_binary_op_t>(op + 15), rhs, lhs);
            if (r != VN_OBJ_NULL) {
                return r;
            }
        }
    }
    vn_raise_TypeError("unsupported types");
}

// repr of the result of a binary operation, or the exception line it raised.
inline std::string op_text(vn_binary_op_t op, vn_obj_t lhs, vn_obj_t rhs) {
    vn_obj_t result = VN_OBJ_NULL;
    vn_obj_t exc = vn_test::catch_exc([&] { result = binop(op, lhs, rhs); });
    if (exc != VN_OBJ_NULL) {
        return vn_test::exception_line(exc);
    }
    return R(result);
}

inline std::string unop_text(vn_unary_op_t op, vn_obj_t o) {
    vn_obj_t result = VN_OBJ_NULL;
    vn_obj_t exc = vn_test::catch_exc([&] {
        const vn_obj_type_t *t = vn_obj_get_type(o);
        result = VN_OBJ_TYPE_GET_SLOT(t, unary_op)(op, o);
    });
    if (exc != VN_OBJ_NULL) {
        return vn_test::exception_line(exc);
    }
    return result == VN_OBJ_NULL ? std::string("<null>") : R(result);
}

// The exception line of whatever f raises, or "" if it returns.
template <typename Fn> std::string raised(Fn &&f) {
    vn_obj_t exc = vn_test::catch_exc(f);
    return exc == VN_OBJ_NULL ? std::string() : vn_test::exception_line(exc);
}

// Calls a type's constructor with positional arguments.
inline vn_obj_t make(const vn_obj_type_t *type, std::initializer_list<vn_obj_t> args) {
    return VN_OBJ_TYPE_GET_SLOT(type, make_new)(type, args.size(), 0, args.begin());
}

// A str object (not interned) with the given text.
vn_obj_t str(const std::string &s);
// A bytes object with the given content.
vn_obj_t bytes(const std::string &s);
// The content of a bytes object.
std::string bytes_content(vn_obj_t b);

}  // namespace num_test
