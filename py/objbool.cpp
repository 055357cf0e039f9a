// bool: the immediates False (0x1e) and True (0x3e). Arithmetic treats them as the integers
// 0 and 1, which is why the type compares with other types.
#include "py/obj.h"
#include "py/runtime.h"
#include "py/vnprint.h"

// Turns the two bool immediates into text, truth values and operator results. Printing and the
// operators compare the object with vn_const_true by identity, so no heap record is read.
// Operators that need a number replace the operand with small integer 0 or 1 and dispatch again
// through the runtime.
static inline vn_obj_t bool_as_int(vn_obj_t o) {
    return VN_OBJ_NEW_SMALL_INT(o == vn_const_true ? 1 : 0);
}

static void bool_print(const vn_print_t *print, vn_obj_t self_in, vn_print_kind_t kind) {
    bool value = self_in == vn_const_true;
    // The mask drops bit 0x80, so a kind carrying that extra bit still selects the lowercase JSON
    // words.
    if ((kind & 0x7f) == PRINT_JSON) {
        vn_print_str(print, value ? "true" : "false");
    } else {
        vn_print_str(print, value ? "True" : "False");
    }
}

static vn_obj_t bool_make_new(const vn_obj_type_t *type, size_t n_args, size_t n_kw, const vn_obj_t *args) {
    (void)type;
    vn_arg_check_num(n_args, n_kw, 0, 1, false);
    return n_args == 0 ? vn_const_false : vn_obj_new_bool(vn_obj_is_true(args[0]));
}

static vn_obj_t bool_unary_op(vn_unary_op_t op, vn_obj_t o_in) {
    // Answered before the integer fallback, as null, the slot's mark for an unsupported operation.
    if (op == VN_UNARY_OP_LEN) {
        return VN_OBJ_NULL;
    }
    if (op == VN_UNARY_OP_BOOL) {
        return o_in;
    }
    return vn_unary_op(op, bool_as_int(o_in));
}

static vn_obj_t bool_binary_op(vn_binary_op_t op, vn_obj_t lhs_in, vn_obj_t rhs_in) {
    bool value = lhs_in == vn_const_true;
    // Only two bools give a bool here: True ^ True compares equal values and yields False, while
    // True & 3 falls through as 1 & 3.
    if (vn_obj_is_bool(rhs_in) && (op == VN_BINARY_OP_OR || op == VN_BINARY_OP_INPLACE_OR ||
                                   op == VN_BINARY_OP_AND || op == VN_BINARY_OP_INPLACE_AND ||
                                   op == VN_BINARY_OP_XOR || op == VN_BINARY_OP_INPLACE_XOR)) {
        bool rhs = rhs_in == vn_const_true;
        switch (op) {
            case VN_BINARY_OP_OR:
            case VN_BINARY_OP_INPLACE_OR:
                return vn_obj_new_bool(value || rhs);
            case VN_BINARY_OP_AND:
            case VN_BINARY_OP_INPLACE_AND:
                return vn_obj_new_bool(value && rhs);
            // The condition above leaves only the two XOR operators for this case.
            default:
                return vn_obj_new_bool(value != rhs);
        }
    }
    return vn_binary_op(op, VN_OBJ_NEW_SMALL_INT(value), rhs_in);
}

VN_DEFINE_CONST_OBJ_TYPE(vn_type_bool, VN_QSTR_bool, VN_TYPE_FLAG_EQ_CHECKS_OTHER_TYPE | VN_TYPE_FLAG_PRINT_JSON,
                         make_new, bool_make_new,
                         print, bool_print,
                         unary_op, bool_unary_op,
                         binary_op, bool_binary_op);
