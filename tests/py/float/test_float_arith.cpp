// Float arithmetic in single precision: the operators against exact CPython results, floor
// division and modulo with every sign combination, powers, comparisons with ints of any size,
// hashing, and the unary operations.
#include <cmath>

#include "float_tables.h"
#include "../int/num_test.h"

using namespace num_test;
using namespace float_tables;

namespace {

// Copying the bytes keeps the bit pattern exact and avoids reading one type through a pointer to
// another. A plain conversion would turn the integer's value into a float instead.
vn_float_t from_bits(uint32_t b) {
    vn_float_t f;
    memcpy(&f, &b, sizeof(f));
    return f;
}

// Zero padding to eight digits makes equal bits give equal strings; the ten characters and the
// terminator fit in 16 bytes.
std::string hex(uint32_t b) {
    char t[16];
    snprintf(t, sizeof(t), "0x%08x", b);
    return t;
}

// The float result as IEEE bits, or the exception line.
std::string fop(vn_binary_op_t op, vn_obj_t a, vn_obj_t b) {
    // Stays null if the operator raises, which is why the exception is checked before the result
    // is looked at.
    vn_obj_t r = VN_OBJ_NULL;
    vn_obj_t exc = vn_test::catch_exc([&] { r = binop(op, a, b); });
    if (exc != VN_OBJ_NULL) {
        return vn_test::exception_line(exc);
    }
    // Results such as a divmod tuple or a complex power have no single float word to show, so they
    // are printed instead.
    if (!vn_obj_is_float(r)) {
        return R(r);
    }
    // Bits distinguish 0.0 from -0.0 and expose a difference in the last place that a tolerance
    // would hide.
    vn_float_t f = vn_obj_float_get(r);
    uint32_t u;
    memcpy(&u, &f, sizeof(u));
    return hex(u);
}

class FloatArith : public VnFixture {};

TEST_F(FloatArith, OperatorsRoundOnceToSingle) {
    for (const float_arith_row_t &row : ARITH_ROWS) {
        // Each row supplies one operand pair for all the operators below, so a mismatch in a
        // single operator can be told apart from a bad operand.
        vn_obj_t a = F(from_bits(row.a)), b = F(from_bits(row.b));
        SCOPED_TRACE(R(a) + " op " + R(b));
        // Exact bits matter here: rounding twice on the way to single precision can move a result
        // by one unit in the last place.
        EXPECT_EQ(fop(VN_BINARY_OP_ADD, a, b), hex(row.add));
        EXPECT_EQ(fop(VN_BINARY_OP_SUBTRACT, a, b), hex(row.sub));
        EXPECT_EQ(fop(VN_BINARY_OP_MULTIPLY, a, b), hex(row.mul));
        EXPECT_EQ(fop(VN_BINARY_OP_TRUE_DIVIDE, a, b), hex(row.div));
        EXPECT_EQ(fop(VN_BINARY_OP_FLOOR_DIVIDE, a, b), hex(row.floordiv));
        EXPECT_EQ(fop(VN_BINARY_OP_MODULO, a, b), hex(row.mod));
        // In-place addition has no expected column of its own because it must give the same value
        // as plain addition.
        EXPECT_EQ(fop(VN_BINARY_OP_INPLACE_ADD, a, b), hex(row.add));
    }
}

TEST_F(FloatArith, FloorDivisionAndModuloSigns) {
    // The quotient rounds down and the remainder takes the divisor's sign, with a = q * b + r:
    // -7.5 // 2 is floor(-3.75) = -4, leaving -7.5 + 8 = 0.5. Zero remainders follow the divisor
    // as well, so 6 % -3 is -0.0 and -6 % 3 is 0.0. An infinite dividend has neither a quotient
    // nor a remainder, so both are NaN.
    static const struct {
        float a, b;
        const char *floordiv, *mod;
    } cases[] = {
        {-7.5f, 2.0f, "-4.0", "0.5"},  {7.5f, -2.0f, "-4.0", "-0.5"}, {-7.5f, -2.0f, "3.0", "-1.5"},
        {7.5f, 2.0f, "3.0", "1.5"},    {6.0f, -3.0f, "-2.0", "-0.0"}, {-6.0f, 3.0f, "-2.0", "0.0"},
        {0.0f, -2.0f, "-0.0", "-0.0"}, {-0.0f, 2.0f, "-0.0", "0.0"},  {1.0f, __builtin_inff(), "0.0", "1.0"},
        {__builtin_inff(), 2.0f, "nan", "nan"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(std::to_string(c.a) + " // " + std::to_string(c.b));
        EXPECT_EQ(R(binop(VN_BINARY_OP_FLOOR_DIVIDE, F(c.a), F(c.b))), c.floordiv);
        EXPECT_EQ(R(binop(VN_BINARY_OP_MODULO, F(c.a), F(c.b))), c.mod);
        // divmod has to agree with the two separate operators, so its expected tuple is built from
        // the same two strings, for example "(-4.0, 0.5)".
        EXPECT_EQ(R(binop(VN_BINARY_OP_DIVMOD, F(c.a), F(c.b))), std::string("(") + c.floordiv + ", " + c.mod + ")");
    }
    // With an int on either side.
    EXPECT_EQ(R(binop(VN_BINARY_OP_MODULO, F(-7.5f), I("2"))), "0.5");
    // The int is on the left, yet the result is a float and still rounds down: -3.5 becomes -4.0.
    EXPECT_EQ(R(binop(VN_BINARY_OP_FLOOR_DIVIDE, I("-7"), F(2.0f))), "-4.0");
    // All four division operators must catch a zero divisor of either sign, as a float or as an
    // int. Since -0.0 and 0.0 have different bits, the check has to be on the value.
    for (vn_binary_op_t op : {VN_BINARY_OP_TRUE_DIVIDE, VN_BINARY_OP_FLOOR_DIVIDE, VN_BINARY_OP_MODULO,
                              VN_BINARY_OP_DIVMOD}) {
        EXPECT_EQ(fop(op, F(1.0f), F(0.0f)), "ZeroDivisionError: division by zero");
        EXPECT_EQ(fop(op, F(1.0f), F(-0.0f)), "ZeroDivisionError: division by zero");
        EXPECT_EQ(fop(op, F(1.0f), I("0")), "ZeroDivisionError: division by zero");
        EXPECT_EQ(fop(op, I("1"), F(0.0f)), "ZeroDivisionError: division by zero");
    }
}

TEST_F(FloatArith, Powers) {
    EXPECT_EQ(R(binop(VN_BINARY_OP_POWER, F(2.0f), F(0.5f))), "1.4142132");  // sqrt(2) in the float word
    // A whole-number exponent keeps a negative base in the reals, even when the exponent is itself
    // a float.
    EXPECT_EQ(R(binop(VN_BINARY_OP_POWER, F(-8.0f), F(2.0f))), "64.0");
    EXPECT_EQ(R(binop(VN_BINARY_OP_POWER, F(-2.0f), I("-1"))), "-0.5");
    EXPECT_EQ(R(binop(VN_BINARY_OP_POWER, F(0.0f), F(0.0f))), "1.0");
    EXPECT_EQ(R(binop(VN_BINARY_OP_POWER, I("2"), F(10.0f))), "1024.0");
    // 10 ** 39 lies above the largest single, about 3.4e38, and becomes infinity without an
    // exception.
    EXPECT_EQ(R(binop(VN_BINARY_OP_POWER, F(10.0f), F(39.0f))), "inf");
    // A zero base with a negative exponent would be a division by zero, so it raises instead of
    // giving infinity.
    EXPECT_EQ(fop(VN_BINARY_OP_POWER, F(0.0f), F(-1.0f)), "ZeroDivisionError: 0.0 cannot be raised to a negative power");
    // A negative base with a fractional exponent: a complex result.
    vn_obj_t c = binop(VN_BINARY_OP_POWER, F(-8.0f), binop(VN_BINARY_OP_TRUE_DIVIDE, I("1"), I("3")));
    // Stops the test on a wrong type, because the parts read below exist only in a complex.
    ASSERT_TRUE(vn_obj_is_type(c, &vn_type_complex));
    vn_float_t re, im;
    vn_obj_complex_get(c, &re, &im);
    EXPECT_NEAR(re, 1.0f, 1e-5f);
    EXPECT_NEAR(im, 1.7320508f, 1e-5f);
}

// Comparisons between ints and floats are exact, whatever the size of the int.
TEST_F(FloatArith, ComparisonsWithInts) {
    vn_obj_t inf = F(__builtin_inff());
    vn_obj_t nan = F(__builtin_nanf(""));
    // 2 ** 200 is beyond the largest single, so converting it to float would give infinity and
    // make it compare equal to inf. The table below requires it to be smaller.
    vn_obj_t p200 = binop(VN_BINARY_OP_POWER, I("2"), I("200"));
    vn_obj_t m200 = vn_obj_int_unary_op(VN_UNARY_OP_NEGATIVE, p200);
    struct cmp_t {
        vn_obj_t a;
        vn_binary_op_t op;
        vn_obj_t b;
        bool expected;
    };
    // 16777217 is 2 ** 24 + 1, which a single cannot hold; rounding it would make it equal to
    // 16777216.0. The same trap is set at 2 ** 100 + 1, while 1073741760 is the largest single
    // below 2 ** 30. With NaN on either side, not-equal is the one comparison that holds.
    const cmp_t cases[] = {
        {I("16777217"), VN_BINARY_OP_EQUAL, F(16777216.0f), false},
        {I("16777216"), VN_BINARY_OP_EQUAL, F(16777216.0f), true},
        {F(16777216.0f), VN_BINARY_OP_LESS, I("16777217"), true},
        {I("16777217"), VN_BINARY_OP_MORE, F(16777216.0f), true},
        {p200, VN_BINARY_OP_LESS, inf, true},
        {p200, VN_BINARY_OP_EQUAL, inf, false},
        {inf, VN_BINARY_OP_MORE, p200, true},
        {m200, VN_BINARY_OP_LESS, F(-3.4e38f), true},
        {F(-3.4e38f), VN_BINARY_OP_LESS_EQUAL, m200, false},
        {binop(VN_BINARY_OP_POWER, I("2"), I("100")), VN_BINARY_OP_EQUAL, F(1.2676506e30f), true},
        {binop(VN_BINARY_OP_ADD, binop(VN_BINARY_OP_POWER, I("2"), I("100")), I("1")), VN_BINARY_OP_MORE,
         F(1.2676506e30f), true},
        {I("1073741824"), VN_BINARY_OP_MORE, F(1073741760.0f), true},
        {I("-1073741825"), VN_BINARY_OP_LESS, F(-1.5f), true},
        {I("1"), VN_BINARY_OP_LESS, F(1.5f), true},
        {I("2"), VN_BINARY_OP_MORE_EQUAL, F(1.5f), true},
        {F(1.0f), VN_BINARY_OP_EQUAL, I("1"), true},
        {F(1.0f), VN_BINARY_OP_EQUAL, vn_const_true, true},
        {F(1.5f), VN_BINARY_OP_MORE, vn_const_true, true},
        {I("5"), VN_BINARY_OP_EQUAL, nan, false},
        {I("5"), VN_BINARY_OP_NOT_EQUAL, nan, true},
        {p200, VN_BINARY_OP_LESS, nan, false},
        {p200, VN_BINARY_OP_MORE_EQUAL, nan, false},
        {nan, VN_BINARY_OP_EQUAL, nan, false},
        {nan, VN_BINARY_OP_NOT_EQUAL, nan, true},
        {F(-0.0f), VN_BINARY_OP_EQUAL, F(0.0f), true},
        {F(-0.0f), VN_BINARY_OP_EQUAL, I("0"), true},
    };
    for (const cmp_t &c : cases) {
        // The result is compared with the bool object itself, so a truthy value of another type
        // would not pass.
        EXPECT_EQ(binop(c.op, c.a, c.b), vn_obj_new_bool(c.expected)) << R(c.a) << " op " << c.op << " " << R(c.b);
    }
    // The same object: NaN is still unequal to itself.
    EXPECT_FALSE(vn_obj_equal(nan, nan));
    // The counterpart to the NaN case: an ordinary float does equal itself.
    vn_obj_t x = F(1.5f);
    EXPECT_TRUE(vn_obj_equal(x, x));
}

// Equal numbers hash alike, across int and float.
TEST_F(FloatArith, Hashing) {
    // These values convert to single without loss, which the test needs: 1073741760 is 2 ** 30 -
    // 64 and the last one is -(2 ** 70). They reach well past 32 bits in both directions.
    static const char *const ints[] = {"0", "1", "-1", "1073741760", "1073741824", "-2147483648", "2147483648",
                                       "1099511627776", "-1180591620717411303424"};
    for (const char *s : ints) {
        vn_obj_t i = I(s);
        vn_obj_t f = F(vn_obj_get_float(i));
        // Equality is asserted first, because the hashes have to match only when the numbers are
        // equal.
        ASSERT_TRUE(binop(VN_BINARY_OP_EQUAL, i, f) == vn_const_true) << s;
        EXPECT_EQ(unop_text(VN_UNARY_OP_HASH, i), unop_text(VN_UNARY_OP_HASH, f)) << s;
    }
    // The fraction is dropped toward zero before hashing, so 1.5 gives 1 and -1.5 gives -1, not
    // -2.
    EXPECT_EQ(unop_text(VN_UNARY_OP_HASH, F(1.5f)), "1");
    EXPECT_EQ(unop_text(VN_UNARY_OP_HASH, F(-1.5f)), "-1");
    // At this size a single is a multiple of 2 ** 104, so the low bits of its integer value are
    // zero.
    EXPECT_EQ(unop_text(VN_UNARY_OP_HASH, F(3e38f)), "0");
    // Infinities and NaN have no integer value to hash, so they get fixed results.
    EXPECT_EQ(unop_text(VN_UNARY_OP_HASH, F(__builtin_inff())), "314159");
    EXPECT_EQ(unop_text(VN_UNARY_OP_HASH, F(-__builtin_inff())), "-314159");
    EXPECT_EQ(unop_text(VN_UNARY_OP_HASH, F(__builtin_nanf(""))), "0");
}

TEST_F(FloatArith, UnaryOperations) {
    // Negation has to flip the sign bit: computing 0 - 0.0 would give 0.0.
    EXPECT_EQ(unop_text(VN_UNARY_OP_NEGATIVE, F(0.0f)), "-0.0");
    EXPECT_EQ(unop_text(VN_UNARY_OP_NEGATIVE, F(-2.5f)), "2.5");
    // The sign must be cleared even on a zero, which a test for "less than zero" would miss.
    EXPECT_EQ(unop_text(VN_UNARY_OP_ABS, F(-0.0f)), "0.0");
    EXPECT_EQ(unop_text(VN_UNARY_OP_ABS, F(-__builtin_inff())), "inf");
    EXPECT_EQ(unop_text(VN_UNARY_OP_POSITIVE, F(-2.5f)), "-2.5");
    EXPECT_EQ(unop_text(VN_UNARY_OP_BOOL, F(0.0f)), "False");
    EXPECT_EQ(unop_text(VN_UNARY_OP_BOOL, F(-0.0f)), "False");
    // NaN is not equal to zero, so it counts as true.
    EXPECT_EQ(unop_text(VN_UNARY_OP_BOOL, F(__builtin_nanf(""))), "True");
    // Inversion is declined with a null result; no exception is raised at this level.
    EXPECT_EQ(unop_text(VN_UNARY_OP_INVERT, F(1.0f)), "<null>");
}

// Only numbers take part in float arithmetic; anything else is declined (null) so that the
// other operand's type can answer.
TEST_F(FloatArith, OtherOperandsAreDeclined) {
    EXPECT_EQ(vn_obj_float_binary_op(VN_BINARY_OP_ADD, 1.0f, vn_const_none), VN_OBJ_NULL);
    // A string is not parsed as a number here, even when its text is one.
    EXPECT_EQ(vn_obj_float_binary_op(VN_BINARY_OP_ADD, 1.0f, str("1")), VN_OBJ_NULL);
    // Both operands are floats in these two cases, so it is the operation that is declined.
    EXPECT_EQ(vn_obj_float_binary_op(VN_BINARY_OP_OR, 1.0f, F(1.0f)), VN_OBJ_NULL);
    EXPECT_EQ(vn_obj_float_binary_op(VN_BINARY_OP_MAT_MULTIPLY, 1.0f, F(1.0f)), VN_OBJ_NULL);
    // A reflected operation asked of the float on the right: 1 - 0.25.
    EXPECT_EQ(R(vn_obj_float_binary_op(VN_BINARY_OP_REVERSE_SUBTRACT, 0.25f, I("1"))), "0.75");
}

TEST_F(FloatArith, Methods) {
    // The methods are read straight from the float type's own table, so the lookup in the lambda
    // below does not go through attribute access.
    const vn_map_t *map = &VN_OBJ_TYPE_GET_SLOT(&vn_type_float, locals_dict)->map;
    auto method = [&](qstr name, vn_obj_t self) {
        for (size_t i = 0; i < map->used; ++i) {
            if (map->table[i].key == VN_OBJ_NEW_QSTR(name)) {
                vn_obj_t r = VN_OBJ_NULL;
                // Nothing binds the method to its object on this path, so self is passed by hand
                // as the one positional argument.
                vn_obj_t exc = vn_test::catch_exc([&] { r = vn_call_function_n_kw(map->table[i].value, 1, 0, &self); });
                return exc != VN_OBJ_NULL ? vn_test::exception_line(exc) : R(r);
            }
        }
        // The explicit std::string matters: a lambda's deduced return type must be the same at
        // every return.
        return std::string("<missing>");
    };
    EXPECT_EQ(method(VN_QSTR_is_integer, F(2.0f)), "True");
    EXPECT_EQ(method(VN_QSTR_is_integer, F(2.5f)), "False");
    EXPECT_EQ(method(VN_QSTR_is_integer, F(__builtin_inff())), "False");
    // The ratio is in lowest terms with the sign on the numerator, and whole numbers get the
    // denominator 1.
    EXPECT_EQ(method(VN_QSTR_as_integer_ratio, F(0.75f)), "(3, 4)");
    EXPECT_EQ(method(VN_QSTR_as_integer_ratio, F(-2.0f)), "(-2, 1)");
    EXPECT_EQ(method(VN_QSTR_as_integer_ratio, F(0.0f)), "(0, 1)");
    // The exact stored value is shown, not 1/10: the numerator is 0xcccccf and the denominator 2
    // ** 27.
    EXPECT_EQ(method(VN_QSTR_as_integer_ratio, F(0.1f)), "(13421775, 134217728)");
    // The single nearest to 1e30 is a whole number too large for a machine word, so the numerator
    // must be a big int.
    EXPECT_EQ(method(VN_QSTR_as_integer_ratio, F(1e30f)), "(1000000015047466219876688855040, 1)");
    EXPECT_EQ(method(VN_QSTR_as_integer_ratio, F(__builtin_nanf(""))), "ValueError: can't convert NaN to integer ratio");
    EXPECT_EQ(method(VN_QSTR_as_integer_ratio, F(__builtin_inff())), "OverflowError: can't convert inf to integer ratio");
}

}  // namespace
