// Argument counting, parsing and validation for native functions, and the native function
// objects that use them.
#include <cstring>

#include "../vn_fixture.h"

using vn_test::catch_exc;
using vn_test::exception_line;

namespace {

// Builds the value word directly. Results are compared with EXPECT_EQ on that word, so I(42)
// matches any small integer 42.
vn_obj_t I(vn_int_t v) {
    return VN_OBJ_NEW_SMALL_INT(v);
}
vn_obj_t Q(qstr q) {
    return VN_OBJ_NEW_QSTR(q);
}

// f(start, stop=10, *, step=1, key): start required.
const vn_arg_t allowed[] = {
    {VN_QSTR_start, VN_ARG_INT | VN_ARG_REQUIRED, {.u_int = 0}},
    {VN_QSTR_stop, VN_ARG_INT, {.u_int = 10}},
    {VN_QSTR_step, VN_ARG_INT | VN_ARG_KW_ONLY, {.u_int = 1}},
    {VN_QSTR_key, VN_ARG_OBJ | VN_ARG_KW_ONLY, {.u_obj = vn_const_none}},
    {VN_QSTR_reverse, VN_ARG_BOOL | VN_ARG_KW_ONLY, {.u_bool = false}},
};

// Fields follow the order of the allowed table, so parse() can fill them by index.
struct parsed_t {
    vn_int_t start, stop, step;
    vn_obj_t key;
    bool reverse;
};

// Lays the values out flat, positionals first and then key, value, key, value, and hands that
// array to the parser. Each keyword takes two entries, hence kw_pairs.size() / 2. Both lists
// together must fit the 16 slots.
parsed_t parse(std::initializer_list<vn_obj_t> pos, std::initializer_list<vn_obj_t> kw_pairs) {
    vn_obj_t args[16] = {};
    size_t n = 0;
    for (vn_obj_t a : pos) {
        args[n++] = a;
    }
    for (vn_obj_t a : kw_pairs) {
        args[n++] = a;
    }
    // One result per entry of allowed, in table order. The 5 must follow the table's length, and
    // the union member read below must match the entry's type flag.
    vn_arg_val_t vals[5];
    vn_arg_parse_all_kw_array(pos.size(), kw_pairs.size() / 2, args, 5, allowed, vals);
    return {vals[0].u_int, vals[1].u_int, vals[2].u_int, vals[3].u_obj, vals[4].u_bool};
}

// Weights the first argument by ten so that swapped arguments show: (4, 2) gives 42, while the
// reverse order would give 24.
vn_obj_t two_args(vn_obj_t a, vn_obj_t b) {
    return I(VN_OBJ_SMALL_INT_VALUE(a) * 10 + VN_OBJ_SMALL_INT_VALUE(b));
}
// Returns the count it was handed, which lets a test see what the call slot passed on.
vn_obj_t between(size_t n, const vn_obj_t *args) {
    (void)args;
    return I(static_cast<vn_int_t>(n));
}
// Adds the three integers so that one number shows both given values and defaults.
vn_obj_t with_kw(size_t n, const vn_obj_t *args, vn_map_t *kw) {
    vn_arg_val_t vals[5];
    vn_arg_parse_all(n, args, kw, 5, allowed, vals);
    return I(vals[0].u_int + vals[1].u_int + vals[2].u_int);
}
VN_DEFINE_CONST_FUN_OBJ_2(two_args_obj, two_args);
VN_DEFINE_CONST_FUN_OBJ_VAR_BETWEEN(between_obj, 1, 2, between);
VN_DEFINE_CONST_FUN_OBJ_KW(with_kw_obj, 1, with_kw);

// Calls through the call slot of the object's type, as a caller knowing only the object would.
// args holds the positionals followed by the key and value pairs, so the positional count is what
// remains: three entries with n_kw = 1 leave 3 - 2 = 1.
vn_obj_t call(const void *fun, std::initializer_list<vn_obj_t> args, size_t n_kw = 0) {
    vn_obj_t f = reinterpret_cast<vn_obj_t>(fun);
    const vn_obj_type_t *t = vn_obj_get_type(f);
    return VN_OBJ_TYPE_GET_SLOT(t, call)(f, args.size() - 2 * n_kw, n_kw, args.begin());
}

}  // namespace

class ArgTest : public VnFixture {};

TEST_F(ArgTest, ParsesPositionalsKeywordsAndDefaults) {
    parsed_t p = parse({I(1)}, {});
    EXPECT_EQ(p.start, 1);
    EXPECT_EQ(p.stop, 10);
    EXPECT_EQ(p.step, 1);
    EXPECT_EQ(p.key, vn_const_none);
    EXPECT_FALSE(p.reverse);
    // The keywords come in a different order from the table, so they must be matched by name. The
    // 3 for reverse has to come back as true.
    p = parse({I(1), I(5)}, {Q(VN_QSTR_reverse), I(3), Q(VN_QSTR_step), I(2)});
    EXPECT_EQ(p.stop, 5);
    EXPECT_EQ(p.step, 2);
    EXPECT_TRUE(p.reverse) << "a bool argument goes through the truth test";
    // A required argument may also arrive by keyword, since start isn't marked keyword-only.
    p = parse({}, {Q(VN_QSTR_stop), I(4), Q(VN_QSTR_start), I(3)});
    EXPECT_EQ(p.start, 3);
    EXPECT_EQ(p.stop, 4);
}

// Each case breaks one rule. Three positionals are too many because only start and stop accept a
// position, and a keyword repeating a filled positional is reported as unexpected. The lambdas
// capture nothing, so they convert to plain function pointers.
TEST_F(ArgTest, ParseErrors) {
    struct {
        void (*f)();
        const char *line;
    } cases[] = {
        {[] { parse({}, {}); }, "TypeError: 'start' argument required"},
        {[] { parse({I(1), I(2), I(3)}, {}); }, "TypeError: extra positional arguments given"},
        {[] { parse({I(1)}, {Q(VN_QSTR_value), I(2)}); }, "TypeError: unexpected keyword argument 'value'"},
        {[] { parse({I(1)}, {Q(VN_QSTR_start), I(2)}); }, "TypeError: unexpected keyword argument 'start'"},
        {[] { parse({Q(VN_QSTR_len)}, {}); }, "TypeError: can't convert str to int"},
    };
    for (auto c : cases) {
        EXPECT_EQ(exception_line(catch_exc(c.f)), c.line);
    }
}

// The wording depends on the bounds: equal bounds give "takes 2", too few under a range gives the
// shortfall (2 - 0 = 2 missing), and too many gives the upper bound. In the first case the count
// is within 0 to 3, so only the keyword can be at fault.
TEST_F(ArgTest, ArgumentCounts) {
    struct {
        size_t n_args, n_kw, min, max;
        bool kw;
        const char *line;
    } cases[] = {
        {1, 1, 0, 3, false, "TypeError: function doesn't take keyword arguments"},
        {1, 0, 2, 2, false, "TypeError: function takes 2 positional arguments but 1 were given"},
        {0, 0, 2, 3, false, "TypeError: function missing 2 required positional arguments"},
        {3, 0, 1, 2, false, "TypeError: function expected at most 2 arguments, got 3"},
        {9, 4, 0, VN_FUN_ARGS_MAX, true, nullptr},
    };
    for (auto c : cases) {
        vn_obj_t exc = catch_exc([&] { vn_arg_check_num(c.n_args, c.n_kw, c.min, c.max, c.kw); });
        // A null line marks a call that must be accepted; catch_exc then returns VN_OBJ_NULL.
        if (c.line == nullptr) {
            EXPECT_EQ(exc, VN_OBJ_NULL);
        } else {
            EXPECT_EQ(exception_line(exc), c.line);
        }
    }
}

TEST_F(ArgTest, NativeFunctionObjects) {
    EXPECT_EQ(call(&two_args_obj, {I(4), I(2)}), I(42));
    EXPECT_EQ(call(&between_obj, {I(0), I(0)}), I(2));
    // start = 1 is given, stop keeps its default 10 and step = 5 comes by keyword: 1 + 10 + 5 =
    // 16.
    EXPECT_EQ(call(&with_kw_obj, {I(1), Q(VN_QSTR_step), I(5)}, 1), I(16));
    EXPECT_EQ(exception_line(catch_exc([] { call(&two_args_obj, {I(1)}); })),
              "TypeError: function takes 2 positional arguments but 1 were given");
    EXPECT_EQ(exception_line(catch_exc([] { call(&between_obj, {I(1), I(2), I(3)}); })),
              "TypeError: function expected at most 2 arguments, got 3");
    // One positional is within the bounds 1 and 2, so the refusal is due to the keyword alone.
    EXPECT_EQ(exception_line(catch_exc([] { call(&between_obj, {I(1), Q(VN_QSTR_key), I(3)}, 1); })),
              "TypeError: function doesn't take keyword arguments");
    const vn_obj_type_t *t = vn_obj_get_type(VN_OBJ_FROM_PTR(&two_args_obj));
    EXPECT_EQ(t->name, VN_QSTR_function);
    // Compares the whole flag word, so an additional flag on the type fails here too.
    EXPECT_EQ(t->flags, VN_TYPE_FLAG_BINDS_SELF | VN_TYPE_FLAG_NATIVE_FUN);
    EXPECT_TRUE(vn_obj_is_callable(VN_OBJ_FROM_PTR(&two_args_obj)));
    EXPECT_FALSE(vn_obj_is_callable(I(1)));
}

// The table holds calls that must raise, with the argument's name and the violated bound in the
// message. The index check is the exception: it raises IndexError with a fixed text.
TEST_F(ArgTest, Validators) {
    struct {
        void (*f)();
        const char *line;
    } cases[] = {
        {[] { vn_arg_validate_int_min(-1, 0, VN_QSTR_start); }, "ValueError: start must be >= 0"},
        {[] { vn_arg_validate_int_max(9, 8, VN_QSTR_start); }, "ValueError: start must be <= 8"},
        {[] { vn_arg_validate_int_range(5, 0, 3, VN_QSTR_step); }, "ValueError: step must be 0-3"},
        {[] { vn_arg_validate_length(2, 3, VN_QSTR_key); }, "ValueError: key length must be 3"},
        {[] { vn_arg_validate_length_min(1, 2, VN_QSTR_key); }, "ValueError: key length must be >= 2"},
        {[] { vn_arg_validate_length_max(5, 4, VN_QSTR_key); }, "ValueError: key length must be <= 4"},
        {[] { vn_arg_validate_length_range(9, 1, 4, VN_QSTR_key); }, "ValueError: key length must be 1-4"},
        {[] { vn_arg_validate_index_range(7, 0, 6, VN_QSTR_index); }, "IndexError: index out of range"},
        {[] { vn_arg_validate_type(I(1), &vn_type_tuple, VN_QSTR_value); },
         "TypeError: value must be of type tuple, not int"},
        {[] { vn_arg_validate_type_or_none(I(1), &vn_type_tuple, VN_QSTR_value); },
         "TypeError: value must be of type tuple or None, not int"},
        {[] { vn_arg_validate_type_int(vn_const_none, VN_QSTR_value); },
         "TypeError: value must be of type int, not NoneType"},
        {[] { vn_arg_validate_type_float(vn_const_none, VN_QSTR_value); },
         "TypeError: value must be of type float, not NoneType"},
        {[] { vn_arg_validate_obj_float_non_negative(vn_obj_new_float(-0.5f), 1.0f, VN_QSTR_value); },
         "ValueError: value must be >= 0"},
        {[] { vn_arg_error_invalid(VN_QSTR_key); }, "ValueError: Invalid key"},
        {[] { vn_arg_error_unimpl_kw(); },
         "NotImplementedError: keyword argument(s) not implemented - use normal args instead"},
    };
    for (auto c : cases) {
        EXPECT_EQ(exception_line(catch_exc(c.f)), c.line);
    }
    // A validator that accepts its input returns it, so a caller can check and use a value in one
    // expression.
    EXPECT_EQ(vn_arg_validate_int_range(2, 0, 3, VN_QSTR_step), 2);
    EXPECT_EQ(vn_arg_validate_type_or_none(vn_const_none, &vn_type_tuple, VN_QSTR_value), vn_const_none);
    // True passes the integer check and comes back as the same object, not as 1.
    EXPECT_EQ(vn_arg_validate_type_int(vn_const_true, VN_QSTR_value), vn_const_true);
    // A null object stands for an argument not given and yields the default, here 2.5.
    EXPECT_EQ(vn_arg_validate_obj_float_non_negative(VN_OBJ_NULL, 2.5f, VN_QSTR_value), 2.5f);
}
