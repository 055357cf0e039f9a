// Unary and binary operators: the small-integer fast paths and their edges, the promotion to
// big integers, and the dispatch order through the type slots.
#include "rt_fixture.h"

using rt::eval;
using rt::I;

// Checks the results, errors and slot order of vn_unary_op and vn_binary_op. Many cases go through
// eval, which turns a result or a raised exception into text, so one expected string covers both;
// the others compare the returned object directly. The dispatch tests steer probe objects through
// shared state: probe_answers holds the operators they answer, and probe_log records each request
// as "id:operator". Both persist between operations, so a test sets the answers first and clears
// the log before comparing it again.
class OpsTest : public RtFixture {};

// One row of the table, evaluated as a op b. The expected text is either the printed result or
// "raise" with the exception line, so integers, floats, booleans, tuples and errors share a
// column.
struct binop_case {
    vn_binary_op_t op;
    vn_int_t a;
    vn_int_t b;
    const char *expect;
};

TEST_F(OpsTest, SmallIntBinary) {
    // The expected strings assume small integers from -2**30 to 2**30-1. With another range the
    // boundary rows would print different numbers: MAX + 1 is written out as 1073741824.
    const vn_int_t MIN = VN_SMALL_INT_MIN;
    const vn_int_t MAX = VN_SMALL_INT_MAX;
    // Rows sit on both sides of the edges. Division floors: 7 // -2 is -4, so 7 % -2 is 7 - (-2 *
    // -4) = -1, and -7 % 2 is -7 - (2 * -4) = 1. MIN // -1 gives 2**30, one above MAX. A right
    // shift also floors, so -9 >> 1 is -5, and a large count ends at 0 or -1. 3 ** 39 still fits
    // in 63 bits, while a negative exponent gives a float.
    const binop_case cases[] = {
        {VN_BINARY_OP_ADD, 2, 3, "5"},
        {VN_BINARY_OP_ADD, MAX, 1, "1073741824"},          // leaves the small range
        {VN_BINARY_OP_SUBTRACT, MIN, 1, "-1073741825"},
        {VN_BINARY_OP_INPLACE_ADD, 2, 3, "5"},              // in-place = plain for ints
        {VN_BINARY_OP_MULTIPLY, MAX, MAX, "1152921502459363329"},
        {VN_BINARY_OP_MULTIPLY, -7, 6, "-42"},
        {VN_BINARY_OP_LSHIFT, 1, 40, "1099511627776"},
        {VN_BINARY_OP_LSHIFT, 1, 29, "536870912"},
        {VN_BINARY_OP_LSHIFT, 1, 30, "1073741824"},
        {VN_BINARY_OP_LSHIFT, -1, 31, "-2147483648"},
        {VN_BINARY_OP_LSHIFT, 0, 1000, "0"},
        {VN_BINARY_OP_LSHIFT, 1, -1, "raise ValueError: negative shift count"},
        {VN_BINARY_OP_RSHIFT, -1, 100, "-1"},
        {VN_BINARY_OP_RSHIFT, MAX, 31, "0"},
        {VN_BINARY_OP_RSHIFT, -9, 1, "-5"},
        {VN_BINARY_OP_RSHIFT, 1, -1, "raise ValueError: negative shift count"},
        {VN_BINARY_OP_FLOOR_DIVIDE, 7, -2, "-4"},
        {VN_BINARY_OP_FLOOR_DIVIDE, -7, 2, "-4"},
        {VN_BINARY_OP_FLOOR_DIVIDE, 7, 2, "3"},
        {VN_BINARY_OP_FLOOR_DIVIDE, MIN, -1, "1073741824"},
        {VN_BINARY_OP_FLOOR_DIVIDE, 1, 0, "raise ZeroDivisionError: division by zero"},
        {VN_BINARY_OP_MODULO, 7, -2, "-1"},
        {VN_BINARY_OP_MODULO, -7, 2, "1"},
        {VN_BINARY_OP_MODULO, -6, 3, "0"},
        {VN_BINARY_OP_MODULO, 1, 0, "raise ZeroDivisionError: division by zero"},
        {VN_BINARY_OP_DIVMOD, 7, -2, "(-4, -1)"},
        {VN_BINARY_OP_DIVMOD, 7, 0, "raise ZeroDivisionError: division by zero"},
        {VN_BINARY_OP_TRUE_DIVIDE, 1, 4, "0.25"},
        {VN_BINARY_OP_TRUE_DIVIDE, 1, 0, "raise ZeroDivisionError: division by zero"},
        {VN_BINARY_OP_POWER, 2, 10, "1024"},
        {VN_BINARY_OP_POWER, 5, 0, "1"},
        {VN_BINARY_OP_POWER, -3, 3, "-27"},
        {VN_BINARY_OP_POWER, 2, 30, "1073741824"},
        {VN_BINARY_OP_POWER, 3, 39, "4052555153018976267"},
        {VN_BINARY_OP_POWER, 2, -1, "0.5"},
        {VN_BINARY_OP_POWER, 0, -1, "raise ZeroDivisionError: 0.0 cannot be raised to a negative power"},
        {VN_BINARY_OP_OR, 12, 3, "15"},
        {VN_BINARY_OP_XOR, -1, 5, "-6"},
        {VN_BINARY_OP_AND, 12, 10, "8"},
        {VN_BINARY_OP_LESS, -1, 1, "True"},
        {VN_BINARY_OP_MORE_EQUAL, 1, 1, "True"},
        {VN_BINARY_OP_MORE, 1, 1, "False"},
        {VN_BINARY_OP_LESS_EQUAL, 2, 1, "False"},
        {VN_BINARY_OP_EQUAL, 3, 3, "True"},
        {VN_BINARY_OP_NOT_EQUAL, 3, 3, "False"},
        {VN_BINARY_OP_IS, 3, 3, "True"},
        {VN_BINARY_OP_MAT_MULTIPLY, 1, 2, "raise TypeError: unsupported types for __matmul__: 'int', 'int'"},
        {VN_BINARY_OP_IN, 1, 2, "raise TypeError: 'int' object isn't iterable"},
    };
    // EXPECT_EQ doesn't stop the loop, so later rows still run after a mismatch; the streamed text
    // tells which row failed.
    for (const binop_case &c : cases) {
        EXPECT_EQ(eval([&] { return vn_binary_op(c.op, I(c.a), I(c.b)); }), c.expect)
            << "op " << int(c.op) << " on " << c.a << ", " << c.b;
    }
}

TEST_F(OpsTest, SmallIntUnary) {
    // Negating or taking the absolute value of MIN leaves the small range, because 2**30 is one
    // more than MAX. Inverting MAX does not: ~(2**30 - 1) is -2**30, exactly MIN.
    struct {
        vn_unary_op_t op;
        vn_int_t a;
        const char *expect;
    } cases[] = {
        {VN_UNARY_OP_NEGATIVE, 5, "-5"},
        {VN_UNARY_OP_NEGATIVE, VN_SMALL_INT_MIN, "1073741824"},  // -(-2**30) is a big integer
        {VN_UNARY_OP_ABS, VN_SMALL_INT_MIN, "1073741824"},
        {VN_UNARY_OP_ABS, -3, "3"},
        {VN_UNARY_OP_ABS, 3, "3"},
        {VN_UNARY_OP_INVERT, 0, "-1"},
        {VN_UNARY_OP_INVERT, VN_SMALL_INT_MAX, "-1073741824"},
        {VN_UNARY_OP_POSITIVE, -2, "-2"},
        {VN_UNARY_OP_HASH, -2, "-2"},
        {VN_UNARY_OP_INT_MAYBE, 9, "9"},
        {VN_UNARY_OP_BOOL, 0, "False"},
        {VN_UNARY_OP_BOOL, -1, "True"},
        {VN_UNARY_OP_NOT, 0, "True"},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(eval([&] { return vn_unary_op(c.op, I(c.a)); }), c.expect) << "op " << int(c.op) << " on " << c.a;
    }
}

TEST_F(OpsTest, UnaryFallbacks) {
    vn_obj_t lst = rt::list({I(1)});
    // The list stand-in answers LEN and BOOL only: hash is refused, the conversions decline.
    EXPECT_EQ(eval([&] { return vn_unary_op(VN_UNARY_OP_HASH, lst); }),
              "raise TypeError: unsupported type for __hash__: 'list'");
    EXPECT_EQ(eval([&] { return vn_unary_op(VN_UNARY_OP_NEGATIVE, lst); }),
              "raise TypeError: unsupported type for __neg__: 'list'");
    // For the conversions a null result means "can't convert" and is not an exception, so the
    // caller can try something else. These calls are compared directly with the null object.
    EXPECT_EQ(vn_unary_op(VN_UNARY_OP_INT_MAYBE, lst), VN_OBJ_NULL);
    EXPECT_EQ(vn_unary_op(VN_UNARY_OP_FLOAT_MAYBE, lst), VN_OBJ_NULL);
    EXPECT_EQ(vn_unary_op(VN_UNARY_OP_COMPLEX_MAYBE, lst), VN_OBJ_NULL);

    // A type without a unary slot: hash by address, bool falls back to True.
    vn_obj_t probe = rt::new_probe(1);
    // The address varies from run to run, so only two properties are checked: asking twice gives
    // the same value, and that value is a small integer.
    EXPECT_EQ(vn_unary_op(VN_UNARY_OP_HASH, probe), vn_unary_op(VN_UNARY_OP_HASH, probe));
    EXPECT_TRUE(VN_OBJ_IS_SMALL_INT(vn_unary_op(VN_UNARY_OP_HASH, probe)));
    EXPECT_EQ(vn_unary_op(VN_UNARY_OP_BOOL, probe), vn_const_true);
    EXPECT_EQ(vn_unary_op(VN_UNARY_OP_NOT, probe), vn_const_false);
    // Unlike hash and bool, length has no default, so the missing slot is an error.
    EXPECT_EQ(eval([&] { return vn_unary_op(VN_UNARY_OP_LEN, probe); }),
              "raise TypeError: unsupported type for __len__: 'Probe'");
}

TEST_F(OpsTest, StringHashes) {
    // Interned and heap strings with the same bytes hash alike; a stored hash of 0 is computed.
    vn_obj_t interned = rt::Q("hello");
    vn_obj_t heap = vn_obj_new_str("hello, world", 12);
    // A heap string is needed here: an interned one isn't a pointer to vn_obj_str_t, and the cast
    // below would be invalid. ASSERT leaves the test before that can happen.
    ASSERT_FALSE(VN_OBJ_IS_QSTR(heap));
    // Zero marks the hash as not yet computed, so the operator must work it out from the 12 bytes
    // instead of reading the field.
    static_cast<vn_obj_str_t *>(VN_OBJ_TO_PTR(heap))->hash = 0;
    size_t expect = qstr_compute_hash(reinterpret_cast<const uint8_t *>("hello, world"), 12);
    EXPECT_EQ(vn_unary_op(VN_UNARY_OP_HASH, heap), I(static_cast<vn_int_t>(expect)));
    EXPECT_EQ(vn_unary_op(VN_UNARY_OP_HASH, interned),
              I(static_cast<vn_int_t>(qstr_compute_hash(reinterpret_cast<const uint8_t *>("hello"), 5))));
}

TEST_F(OpsTest, MixedWithFloat) {
    // The operands and results are exact in binary floating point, so the printed text has no
    // rounding digits.
    EXPECT_EQ(eval([&] { return vn_binary_op(VN_BINARY_OP_ADD, I(1), vn_obj_new_float(0.5f)); }), "1.5");
    EXPECT_EQ(eval([&] { return vn_binary_op(VN_BINARY_OP_INPLACE_MULTIPLY, I(3), vn_obj_new_float(0.5f)); }), "1.5");
    EXPECT_EQ(eval([&] { return vn_binary_op(VN_BINARY_OP_LESS, I(1), vn_obj_new_float(1.5f)); }), "True");
    EXPECT_EQ(eval([&] { return vn_binary_op(VN_BINARY_OP_EQUAL, I(1), vn_obj_new_float(1.0f)); }), "True");
    // An operation the float arithmetic does not have is reported, not retried elsewhere.
    EXPECT_EQ(eval([&] { return vn_binary_op(VN_BINARY_OP_OR, I(1), vn_obj_new_float(1.0f)); }),
              "raise TypeError: unsupported types for __or__: 'int', 'float'");
}

// The order of the slot dispatch: in-place on the left, then plain on the left, then the
// reflected form on the right operand.
TEST_F(OpsTest, DispatchOrder) {
    vn_obj_t a = rt::new_probe(1);
    vn_obj_t b = rt::new_probe(2);
    // Operator numbers come from the enum, so these log entries follow a renumbering. The literals
    // "1:0" and "7:36" further down don't and would need editing.
    const std::string iadd = std::to_string(VN_BINARY_OP_INPLACE_ADD);
    const std::string add = std::to_string(VN_BINARY_OP_ADD);
    const std::string radd = std::to_string(VN_BINARY_OP_REVERSE_ADD);

    rt::probe_answers = {VN_BINARY_OP_REVERSE_ADD};
    // The probes answer only the reflected add, so the first two requests are declined and the
    // full chain shows in the log.
    EXPECT_EQ(eval([&] { return vn_binary_op(VN_BINARY_OP_INPLACE_ADD, a, b); }), radd);
    EXPECT_EQ(rt::probe_log, (std::vector<std::string>{"1:" + iadd, "1:" + add, "2:" + radd}));

    // Only __add__: `a += b` ends at the plain operator.
    rt::probe_log.clear();
    rt::probe_answers = {VN_BINARY_OP_ADD};
    EXPECT_EQ(eval([&] { return vn_binary_op(VN_BINARY_OP_INPLACE_ADD, a, b); }), add);
    EXPECT_EQ(rt::probe_log, (std::vector<std::string>{"1:" + iadd, "1:" + add}));

    // `1 + probe` asks the int type first, then the probe's reflected add.
    rt::probe_log.clear();
    rt::probe_answers = {VN_BINARY_OP_REVERSE_ADD};
    EXPECT_EQ(eval([&] { return vn_binary_op(VN_BINARY_OP_ADD, I(1), a); }), radd);
    // The 1 before the colon is the id of probe a, not the integer operand; the int type's own
    // refusal leaves no entry.
    EXPECT_EQ(rt::probe_log, (std::vector<std::string>{"1:" + radd}));

    // Nobody answers: the message names the plain operator and the operands in their order.
    rt::probe_answers = {};
    // The in-place form was tried first, yet the error says __sub__, not __isub__.
    EXPECT_EQ(eval([&] { return vn_binary_op(VN_BINARY_OP_INPLACE_SUBTRACT, a, I(1)); }),
              "raise TypeError: unsupported types for __sub__: 'Probe', 'int'");
    EXPECT_EQ(eval([&] { return vn_binary_op(VN_BINARY_OP_MAT_MULTIPLY, rt::list({}), rt::list({})); }),
              "raise TypeError: unsupported types for __matmul__: 'list', 'list'");
    // Comparisons have no reflected retry.
    rt::probe_log.clear();
    EXPECT_EQ(eval([&] { return vn_binary_op(VN_BINARY_OP_LESS, a, b); }),
              "raise TypeError: unsupported types for __lt__: 'Probe', 'Probe'");
    // A single entry shows that the right-hand probe was never asked.
    EXPECT_EQ(rt::probe_log, (std::vector<std::string>{"1:0"}));
}

TEST_F(OpsTest, ContainsFallsBackToIteration) {
    vn_obj_t t = rt::tuple({I(1), rt::Q("x"), I(3)});
    EXPECT_EQ(vn_binary_op(VN_BINARY_OP_IN, rt::Q("x"), t), vn_const_true);
    EXPECT_EQ(vn_binary_op(VN_BINARY_OP_IN, I(4), t), vn_const_false);
    // The counter yields 0, 1, 2 and so on below its limit, so 2 is found with limit 5 but not
    // with limit 2.
    EXPECT_EQ(vn_binary_op(VN_BINARY_OP_IN, I(2), rt::new_counter(5)), vn_const_true);
    EXPECT_EQ(vn_binary_op(VN_BINARY_OP_NOT_IN, I(2), rt::new_counter(2)), vn_const_true);
    // A type that answers "contains" itself is asked with the container first.
    vn_obj_t p = rt::new_probe(7);
    rt::probe_answers = {VN_BINARY_OP_CONTAINS};
    // The container's answer comes back as it is, here the operator number, without conversion to
    // True or False.
    EXPECT_EQ(eval([&] { return vn_binary_op(VN_BINARY_OP_IN, I(1), p); }), std::to_string(VN_BINARY_OP_CONTAINS));
    EXPECT_EQ(rt::probe_log, (std::vector<std::string>{"7:36"}));
}

TEST_F(OpsTest, ExceptionMatch) {
    vn_obj_t exc = vn_obj_new_exception(&vn_type_KeyError);
    vn_obj_t lookup = VN_OBJ_FROM_PTR(&vn_type_LookupError);
    vn_obj_t value = VN_OBJ_FROM_PTR(&vn_type_ValueError);
    // KeyError derives from LookupError, so a base class matches too.
    EXPECT_EQ(vn_binary_op(VN_BINARY_OP_EXCEPTION_MATCH, exc, lookup), vn_const_true);
    EXPECT_EQ(vn_binary_op(VN_BINARY_OP_EXCEPTION_MATCH, exc, value), vn_const_false);
    EXPECT_EQ(vn_binary_op(VN_BINARY_OP_EXCEPTION_MATCH, exc, rt::tuple({value, lookup})), vn_const_true);
    EXPECT_EQ(vn_binary_op(VN_BINARY_OP_EXCEPTION_MATCH, exc, rt::tuple({value})), vn_const_false);
    // The invalid member is an error even though lookup, placed before it, already matches. The
    // message names the whole tuple as the operand, not the integer inside it.
    EXPECT_EQ(eval([&] { return vn_binary_op(VN_BINARY_OP_EXCEPTION_MATCH, exc, rt::tuple({lookup, I(1)})); }),
              "raise TypeError: unsupported types for : 'KeyError', 'tuple'");
    EXPECT_EQ(eval([&] { return vn_binary_op(VN_BINARY_OP_EXCEPTION_MATCH, exc, I(1)); }),
              "raise TypeError: unsupported types for : 'KeyError', 'int'");
}
