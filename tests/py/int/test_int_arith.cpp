// Integer arithmetic across the small/big boundary, against tables computed by CPython
// (gen_tables.py). Every result is also checked for its representation: a value in the small
// range must come back as a small integer and anything else as a big one.
#include "int_tables.h"
#include "num_test.h"

using namespace num_test;
using namespace int_tables;

namespace {


// The repr of the result, or "Z" for ZeroDivisionError, with the representation checked.
std::string result_text(vn_binary_op_t op, vn_obj_t a, vn_obj_t b) {
    vn_obj_t r = VN_OBJ_NULL;
    vn_obj_t exc = vn_test::catch_exc([&] { r = binop(op, a, b); });
    if (exc != VN_OBJ_NULL) {
        return vn_obj_exception_match(exc, &vn_type_ZeroDivisionError) ? "Z" : vn_test::exception_line(exc);
    }
    std::string s = R(r);
    if (vn_obj_is_int(r)) {
        long long v = 0;
        bool fits = s.size() < 12 && (v = std::stoll(s), VN_SMALL_INT_FITS(v));
        EXPECT_EQ(VN_OBJ_IS_SMALL_INT(r), fits) << "representation of " << s;
    }
    return s;
}

class IntArith : public VnFixture {};

TEST_F(IntArith, BinaryOperationsAtTheBoundaries) {
    for (const arith_row_t &row : ARITH_ROWS) {
        vn_obj_t a = I(row.a), b = I(row.b);
        SCOPED_TRACE(std::string(row.a) + " op " + row.b);
        EXPECT_EQ(result_text(VN_BINARY_OP_ADD, a, b), row.add);
        EXPECT_EQ(result_text(VN_BINARY_OP_SUBTRACT, a, b), row.sub);
        EXPECT_EQ(result_text(VN_BINARY_OP_MULTIPLY, a, b), row.mul);
        EXPECT_EQ(result_text(VN_BINARY_OP_FLOOR_DIVIDE, a, b), row.floordiv);
        EXPECT_EQ(result_text(VN_BINARY_OP_MODULO, a, b), row.mod);
        EXPECT_EQ(result_text(VN_BINARY_OP_AND, a, b), row.and_);
        EXPECT_EQ(result_text(VN_BINARY_OP_OR, a, b), row.or_);
        EXPECT_EQ(result_text(VN_BINARY_OP_XOR, a, b), row.xor_);
        EXPECT_EQ(result_text(VN_BINARY_OP_LESS, a, b), row.less ? "True" : "False");
        EXPECT_EQ(result_text(VN_BINARY_OP_MORE_EQUAL, a, b), row.less ? "False" : "True");
        if (std::string(row.b) != "0") {
            EXPECT_EQ(result_text(VN_BINARY_OP_DIVMOD, a, b), std::string("(") + row.floordiv + ", " + row.mod + ")");
        }
        // In-place forms behave like the plain ones.
        EXPECT_EQ(result_text(VN_BINARY_OP_INPLACE_SUBTRACT, a, b), row.sub);
        EXPECT_EQ(result_text(VN_BINARY_OP_INPLACE_MODULO, a, b), row.mod);
    }
}

TEST_F(IntArith, UnaryOperations) {
    for (const unary_row_t &row : UNARY_ROWS) {
        vn_obj_t a = I(row.a);
        SCOPED_TRACE(row.a);
        EXPECT_EQ(unop_text(VN_UNARY_OP_NEGATIVE, a), row.neg);
        EXPECT_EQ(unop_text(VN_UNARY_OP_INVERT, a), row.inv);
        EXPECT_EQ(unop_text(VN_UNARY_OP_ABS, a), row.abs);
        EXPECT_EQ(unop_text(VN_UNARY_OP_POSITIVE, a), row.a);
        EXPECT_EQ(unop_text(VN_UNARY_OP_HASH, a), std::to_string(row.hash));
        EXPECT_EQ(unop_text(VN_UNARY_OP_BOOL, a), std::string(row.a) == "0" ? "False" : "True");
        EXPECT_EQ(vn_obj_int_bit_length_impl(a), row.bit_length);
    }
}

TEST_F(IntArith, Powers) {
    for (const pow_row_t &row : POW_ROWS) {
        SCOPED_TRACE(std::string(row.a) + " ** " + std::to_string(row.n));
        EXPECT_EQ(result_text(VN_BINARY_OP_POWER, I(row.a), VN_OBJ_NEW_SMALL_INT(row.n)), row.pow);
    }
    // A big exponent still works where the result stays small.
    vn_obj_t big_exp = I("100000000000000000000");
    EXPECT_EQ(result_text(VN_BINARY_OP_POWER, I("1"), big_exp), "1");
    EXPECT_EQ(result_text(VN_BINARY_OP_POWER, I("-1"), big_exp), "1");
    EXPECT_EQ(result_text(VN_BINARY_OP_POWER, I("0"), big_exp), "0");
    // A negative exponent gives a float.
    EXPECT_EQ(result_text(VN_BINARY_OP_POWER, I("2"), I("-1")), "0.5");
    EXPECT_EQ(result_text(VN_BINARY_OP_POWER, I("4294967296"), I("-2")), "5.421011e-20");
    EXPECT_EQ(op_text(VN_BINARY_OP_POWER, I("0"), I("-1")), "ZeroDivisionError: 0.0 cannot be raised to a negative power");
}

TEST_F(IntArith, Shifts) {
    for (const shift_row_t &row : SHIFT_ROWS) {
        SCOPED_TRACE(std::string(row.a) + " shift " + std::to_string(row.n));
        EXPECT_EQ(result_text(VN_BINARY_OP_LSHIFT, I(row.a), VN_OBJ_NEW_SMALL_INT(row.n)), row.shl);
        EXPECT_EQ(result_text(VN_BINARY_OP_RSHIFT, I(row.a), VN_OBJ_NEW_SMALL_INT(row.n)), row.shr);
    }
    for (const char *a : {"5", "100000000000000000000"}) {
        EXPECT_EQ(op_text(VN_BINARY_OP_LSHIFT, I(a), I("-1")), "ValueError: negative shift count");
        EXPECT_EQ(op_text(VN_BINARY_OP_RSHIFT, I(a), I("-1")), "ValueError: negative shift count");
    }
    // The count must be a machine integer.
    EXPECT_EQ(op_text(VN_BINARY_OP_LSHIFT, I("100000000000000000000"), I("100000000000000000000")),
              "OverflowError: overflow converting long int to machine word");
}

// The edge cases the integer design calls out, one by one.
TEST_F(IntArith, NamedEdgeCases) {
    vn_obj_t big = binop(VN_BINARY_OP_ADD, I("1073741823"), I("1"));
    EXPECT_FALSE(VN_OBJ_IS_SMALL_INT(big));
    EXPECT_EQ(R(big), "1073741824");
    vn_obj_t back = binop(VN_BINARY_OP_SUBTRACT, big, I("1"));
    EXPECT_TRUE(VN_OBJ_IS_SMALL_INT(back));
    EXPECT_EQ(back, VN_OBJ_NEW_SMALL_INT(1073741823));

    vn_obj_t q = binop(VN_BINARY_OP_FLOOR_DIVIDE, I("-1073741824"), I("-1"));
    EXPECT_FALSE(VN_OBJ_IS_SMALL_INT(q));
    EXPECT_EQ(R(q), "1073741824");
    vn_obj_t n = vn_obj_int_unary_op(VN_UNARY_OP_NEGATIVE, I("-1073741824"));
    EXPECT_FALSE(VN_OBJ_IS_SMALL_INT(n));
    EXPECT_EQ(R(n), "1073741824");
    // The most negative small integer stays small when it comes back from the big side.
    EXPECT_EQ(vn_obj_int_unary_op(VN_UNARY_OP_NEGATIVE, n), VN_OBJ_NEW_SMALL_INT(-1073741824));

    EXPECT_EQ(R(binop(VN_BINARY_OP_POWER, I("2"), I("100"))), "1267650600228229401496703205376");
    EXPECT_EQ(R(binop(VN_BINARY_OP_POWER, I("0"), I("0"))), "1");

    static const struct {
        const char *a, *b, *floordiv, *mod;
    } signs[] = {
        {"-7", "2", "-4", "1"},
        {"7", "-2", "-4", "-1"},
        {"-7", "-2", "3", "-1"},
        {"7", "2", "3", "1"},
        {"-70000000000000000000", "20000000000000000000", "-4", "10000000000000000000"},
        {"70000000000000000000", "-20000000000000000000", "-4", "-10000000000000000000"},
        {"-70000000000000000000", "-20000000000000000000", "3", "-10000000000000000000"},
        {"-70000000000000000000", "2", "-35000000000000000000", "0"},
        {"-70000000000000000001", "2", "-35000000000000000001", "1"},
        {"7", "-20000000000000000000", "-1", "-19999999999999999993"},
    };
    for (const auto &c : signs) {
        SCOPED_TRACE(std::string(c.a) + " // " + c.b);
        EXPECT_EQ(R(binop(VN_BINARY_OP_FLOOR_DIVIDE, I(c.a), I(c.b))), c.floordiv);
        EXPECT_EQ(R(binop(VN_BINARY_OP_MODULO, I(c.a), I(c.b))), c.mod);
    }

    vn_obj_t p70 = binop(VN_BINARY_OP_POWER, I("2"), I("70"));
    vn_obj_t m70 = vn_obj_int_unary_op(VN_UNARY_OP_NEGATIVE, p70);
    EXPECT_EQ(R(binop(VN_BINARY_OP_RSHIFT, m70, I("1"))), "-590295810358705651712");
    EXPECT_EQ(R(binop(VN_BINARY_OP_RSHIFT, binop(VN_BINARY_OP_SUBTRACT, m70, I("1")), I("1"))),
              "-590295810358705651713");  // rounds toward negative infinity
    EXPECT_EQ(R(binop(VN_BINARY_OP_RSHIFT, I("-1"), I("100"))), "-1");
    EXPECT_EQ(R(binop(VN_BINARY_OP_AND, p70, I("-1"))), R(p70));

    vn_obj_t p40 = binop(VN_BINARY_OP_POWER, I("2"), I("40"));
    EXPECT_EQ(vn_obj_int_unary_op(VN_UNARY_OP_HASH, p40), VN_OBJ_NEW_SMALL_INT(0));
}

TEST_F(IntArith, DivisionByZero) {
    for (const char *a : {"0", "5", "-5", "100000000000000000000"}) {
        for (vn_binary_op_t op : {VN_BINARY_OP_FLOOR_DIVIDE, VN_BINARY_OP_MODULO, VN_BINARY_OP_DIVMOD,
                                  VN_BINARY_OP_TRUE_DIVIDE}) {
            EXPECT_EQ(op_text(op, I(a), I("0")), "ZeroDivisionError: division by zero") << a << " op " << op;
        }
    }
}

// Mixed operands: bool acts as 0/1 on either side, floats switch to float arithmetic.
TEST_F(IntArith, MixedOperands) {
    vn_obj_t big = I("100000000000000000000");
    EXPECT_EQ(op_text(VN_BINARY_OP_ADD, big, vn_const_true), "100000000000000000001");
    EXPECT_EQ(op_text(VN_BINARY_OP_MULTIPLY, big, vn_const_false), "0");
    // (bool's own slot hands `True - big` to the runtime as `1 - big`, which reaches the int
    // slot; the slot takes a bool operand directly as well.)
    EXPECT_EQ(R(vn_obj_int_binary_op(VN_BINARY_OP_SUBTRACT, vn_const_true, big)), "-99999999999999999999");
    EXPECT_EQ(R(vn_obj_int_binary_op(VN_BINARY_OP_LSHIFT, vn_const_true, I("70"))), "1180591620717411303424");
    EXPECT_EQ(op_text(VN_BINARY_OP_ADD, big, F(0.5f)), "1e+20");
    EXPECT_EQ(op_text(VN_BINARY_OP_TRUE_DIVIDE, I("7"), I("2")), "3.5");
    EXPECT_EQ(op_text(VN_BINARY_OP_EQUAL, big, big), "True");
    EXPECT_EQ(op_text(VN_BINARY_OP_EQUAL, big, I("100000000000000000001")), "False");
    EXPECT_EQ(op_text(VN_BINARY_OP_NOT_EQUAL, big, I("5")), "True");
    // @ is no integer operation.
    EXPECT_EQ(vn_obj_int_binary_op(VN_BINARY_OP_MAT_MULTIPLY, big, big), VN_OBJ_NULL);
    // A reflected operation asked of the int on the right.
    EXPECT_EQ(R(vn_obj_int_binary_op(VN_BINARY_OP_REVERSE_SUBTRACT, I("1"), big)), "99999999999999999999");
}

// True division of big integers rounds once, however far outside the float range the
// operands are.
TEST_F(IntArith, TrueDivisionOfLargeOperands) {
    vn_obj_t a = binop(VN_BINARY_OP_POWER, I("10"), I("50"));
    vn_obj_t b = binop(VN_BINARY_OP_POWER, I("10"), I("49"));
    EXPECT_EQ(op_text(VN_BINARY_OP_TRUE_DIVIDE, a, b), "10.0");
    EXPECT_EQ(op_text(VN_BINARY_OP_TRUE_DIVIDE, b, a), "0.1");
    EXPECT_EQ(op_text(VN_BINARY_OP_TRUE_DIVIDE, I("1"), a), "0.0");
    EXPECT_EQ(op_text(VN_BINARY_OP_TRUE_DIVIDE, a, I("-3")), "-inf");
    vn_obj_t c = binop(VN_BINARY_OP_POWER, I("3"), I("200"));
    EXPECT_EQ(op_text(VN_BINARY_OP_TRUE_DIVIDE, binop(VN_BINARY_OP_MULTIPLY, c, I("7")), c), "7.0");
}

// `int * sequence` is handed to the sequence's own operation as `sequence * int`.
vn_obj_t repeat_binary_op(vn_binary_op_t op, vn_obj_t lhs, vn_obj_t rhs) {
    if (op == VN_BINARY_OP_MULTIPLY && VN_OBJ_IS_SMALL_INT(rhs)) {
        return VN_OBJ_NEW_SMALL_INT(1000 + VN_OBJ_SMALL_INT_VALUE(rhs));
    }
    return VN_OBJ_NULL;
}

}  // namespace

VN_DEFINE_CONST_OBJ_TYPE(int_test_repeat_type, VN_QSTR_list, VN_TYPE_FLAG_NONE, binary_op, repeat_binary_op);

namespace {

TEST_F(IntArith, TimesASequenceSwapsTheOperands) {
    static const vn_obj_base_t seq = {&int_test_repeat_type};
    EXPECT_EQ(vn_obj_int_binary_op(VN_BINARY_OP_MULTIPLY, I("3"), VN_OBJ_FROM_PTR(&seq)), VN_OBJ_NEW_SMALL_INT(1003));
    EXPECT_EQ(vn_obj_int_binary_op(VN_BINARY_OP_ADD, I("3"), VN_OBJ_FROM_PTR(&seq)), VN_OBJ_NULL);
}

// Operations write into fresh results: when an allocation fails the operands are unchanged.
TEST_F(IntArith, MemoryErrorLeavesOperandsIntact) {
    vn_obj_t a = I("123456789012345678901234567890");
    vn_obj_t b = I("987654321098765432109876543210");
    for (long n = 0; n < 4; ++n) {
        gc_fail_after(n);
        vn_obj_t exc = vn_test::catch_exc([&] { binop(VN_BINARY_OP_MULTIPLY, a, b); });
        gc_fail_after(-1);
        if (exc != VN_OBJ_NULL) {
            EXPECT_TRUE(vn_obj_exception_match(exc, &vn_type_MemoryError));
        }
        EXPECT_EQ(R(a), "123456789012345678901234567890");
        EXPECT_EQ(R(b), "987654321098765432109876543210");
    }
    EXPECT_EQ(R(binop(VN_BINARY_OP_MULTIPLY, a, b)), "121932631137021795226185032733622923332237463801111263526900");
}

}  // namespace
