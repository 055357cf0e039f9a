// set and frozenset: methods, operators and comparisons, in-place forms, hashing, printing.
#include "../list/seq_test_util.h"

using namespace seq_test;

namespace {

class SetTest : public VnFixture {};

vn_obj_t set_of(std::initializer_list<int> values, const vn_obj_type_t *type = &vn_type_set) {
    return make(type, {ints(values)});
}

vn_obj_t fset(std::initializer_list<int> values) {
    return set_of(values, &vn_type_frozenset);
}

// Contents as a sorted list, independent of slot order.
std::string contents(vn_obj_t s) {
    vn_obj_t l = to_list(s);
    call(l, "sort");
    return repr(l);
}

TEST_F(SetTest, Methods) {
    struct {
        const char *what;
        vn_obj_t (*run)(vn_obj_t s);  // s = {1, 2, 3}
        const char *result;           // a set result as its sorted contents
        const char *after;
    } cases[] = {
        {"add", [](vn_obj_t s) { return call(s, "add", {I(9)}); }, "None", "[1, 2, 3, 9]"},
        {"discard", [](vn_obj_t s) { return call(s, "discard", {I(2)}); }, "None", "[1, 3]"},
        {"discard absent", [](vn_obj_t s) { return call(s, "discard", {I(7)}); }, "None", "[1, 2, 3]"},
        {"remove", [](vn_obj_t s) { return call(s, "remove", {I(1)}); }, "None", "[2, 3]"},
        {"clear", [](vn_obj_t s) { return call(s, "clear"); }, "None", "[]"},
        {"copy", [](vn_obj_t s) { return call(s, "copy"); }, "[1, 2, 3]", "[1, 2, 3]"},
        {"union", [](vn_obj_t s) { return call(s, "union", {ints({3, 4}), tuple_of({I(5)})}); }, "[1, 2, 3, 4, 5]",
         "[1, 2, 3]"},
        {"update", [](vn_obj_t s) { return call(s, "update", {ints({4}), ints({5})}); }, "None", "[1, 2, 3, 4, 5]"},
        {"intersection", [](vn_obj_t s) { return call(s, "intersection", {ints({2, 3, 4})}); }, "[2, 3]", "[1, 2, 3]"},
        {"intersection of many", [](vn_obj_t s) { return call(s, "intersection", {ints({2, 3}), ints({3})}); }, "[3]",
         "[1, 2, 3]"},
        {"intersection with itself", [](vn_obj_t s) { return call(s, "intersection", {s}); }, "[1, 2, 3]", "[1, 2, 3]"},
        {"intersection_update", [](vn_obj_t s) { return call(s, "intersection_update", {ints({2, 5})}); }, "None", "[2]"},
        {"difference", [](vn_obj_t s) { return call(s, "difference", {ints({1}), ints({3})}); }, "[2]", "[1, 2, 3]"},
        {"difference with itself", [](vn_obj_t s) { return call(s, "difference", {s}); }, "[]", "[1, 2, 3]"},
        {"difference_update", [](vn_obj_t s) { return call(s, "difference_update", {ints({2})}); }, "None", "[1, 3]"},
        {"difference_update itself", [](vn_obj_t s) { return call(s, "difference_update", {s}); }, "None", "[]"},
        {"symmetric_difference", [](vn_obj_t s) { return call(s, "symmetric_difference", {ints({3, 4})}); }, "[1, 2, 4]",
         "[1, 2, 3]"},
        // Repeated items in a non-set operand count once (toggling each would undo them).
        {"symmetric_difference repeats", [](vn_obj_t s) { return call(s, "symmetric_difference", {ints({4, 4, 3, 3})}); },
         "[1, 2, 4]", "[1, 2, 3]"},
        {"symmetric_difference itself", [](vn_obj_t s) { return call(s, "symmetric_difference", {s}); }, "[]",
         "[1, 2, 3]"},
        {"symmetric_difference_update", [](vn_obj_t s) { return call(s, "symmetric_difference_update", {ints({1, 1, 7})}); },
         "None", "[2, 3, 7]"},
        {"isdisjoint", [](vn_obj_t s) { return call(s, "isdisjoint", {ints({4, 5})}); }, "True", "[1, 2, 3]"},
        {"not disjoint", [](vn_obj_t s) { return call(s, "isdisjoint", {ints({4, 3})}); }, "False", "[1, 2, 3]"},
        {"issubset of a list", [](vn_obj_t s) { return call(s, "issubset", {ints({3, 2, 1, 0})}); }, "True", "[1, 2, 3]"},
        {"issuperset of a range", [](vn_obj_t s) { return call(s, "issuperset", {vn_obj_new_range(1, 3, 1)}); }, "True",
         "[1, 2, 3]"},
        {"not a superset", [](vn_obj_t s) { return call(s, "issuperset", {ints({4})}); }, "False", "[1, 2, 3]"},
        {"__contains__", [](vn_obj_t s) { return call(s, "__contains__", {I(2)}); }, "True", "[1, 2, 3]"},
    };
    for (auto &c : cases) {
        vn_obj_t s = set_of({1, 2, 3});
        vn_obj_t result = VN_OBJ_NULL;
        EXPECT_EQ(raises([&] { result = c.run(s); }), "") << c.what;
        EXPECT_EQ(vn_obj_is_set_or_frozenset(result) ? contents(result) : repr(result), c.result) << c.what;
        EXPECT_EQ(contents(s), c.after) << c.what;
        if (vn_obj_is_set_or_frozenset(result)) {
            EXPECT_NE(result, s) << c.what << ": a new object";
        }
    }
}

TEST_F(SetTest, Errors) {
    EXPECT_EQ(raises([] { call(set_of({}), "pop"); }), "KeyError: pop from empty set");
    EXPECT_EQ(raises([] { call(set_of({1}), "remove", {I(2)}); }), "KeyError: 2");
    EXPECT_EQ(raises([] { vn_unary_op(VN_UNARY_OP_HASH, set_of({})); }),
              "TypeError: unsupported type for __hash__: 'set'");
    EXPECT_EQ(raises([] { vn_obj_set_store(set_of({}), ints({})); }),
              "TypeError: unsupported type for __hash__: 'list'");
    EXPECT_EQ(raises([] { make(&vn_type_set, {ints({}), ints({})}); }),
              "TypeError: function expected at most 1 arguments, got 2");
    EXPECT_EQ(raises([] { vn_binary_op(VN_BINARY_OP_OR, set_of({}), ints({})); }),
              "TypeError: unsupported types for __or__: 'set', 'list'");
    vn_obj_t s = set_of({4});
    EXPECT_EQ(call(s, "pop"), I(4));
    EXPECT_FALSE(vn_obj_is_true(s));
}

TEST_F(SetTest, Operators) {
    struct {
        vn_binary_op_t op;
        const char *expect;
    } cases[] = {
        {VN_BINARY_OP_OR, "[1, 2, 3, 4]"},
        {VN_BINARY_OP_AND, "[2, 3]"},
        {VN_BINARY_OP_SUBTRACT, "[1]"},
        {VN_BINARY_OP_XOR, "[1, 4]"},
    };
    for (auto &c : cases) {
        for (const vn_obj_type_t *type : {&vn_type_set, &vn_type_frozenset}) {
            vn_obj_t a = set_of({1, 2, 3}, type);
            vn_obj_t b = fset({2, 3, 4});
            vn_obj_t r = vn_binary_op(c.op, a, b);
            EXPECT_EQ(contents(r), c.expect);
            EXPECT_EQ(vn_obj_get_type(r), type) << "the result has the left operand's type";
            EXPECT_EQ(contents(a), "[1, 2, 3]");
            // In place: a set changes itself, a frozenset gives a new object.
            vn_binary_op_t inplace = static_cast<vn_binary_op_t>(c.op - 13);
            vn_obj_t ri = vn_binary_op(inplace, a, b);
            EXPECT_EQ(contents(ri), c.expect);
            EXPECT_EQ(ri == a, type == &vn_type_set);
            EXPECT_EQ(contents(a), type == &vn_type_set ? c.expect : "[1, 2, 3]");
        }
    }
    EXPECT_TRUE(vn_obj_is_true(vn_binary_op(VN_BINARY_OP_IN, I(2), fset({1, 2}))));
    EXPECT_FALSE(vn_obj_is_true(vn_binary_op(VN_BINARY_OP_IN, I(5), set_of({1, 2}))));
    EXPECT_TRUE(vn_obj_is_true(vn_binary_op(VN_BINARY_OP_IN, vn_obj_new_float(2.0f), set_of({1, 2}))));
}

TEST_F(SetTest, Comparisons) {
    struct {
        vn_binary_op_t op;
        std::initializer_list<int> a, b;
        bool expect;
    } cases[] = {
        {VN_BINARY_OP_LESS, {1}, {1, 2}, true},           {VN_BINARY_OP_LESS, {1, 2}, {1, 2}, false},
        {VN_BINARY_OP_LESS_EQUAL, {1, 2}, {1, 2}, true},  {VN_BINARY_OP_LESS_EQUAL, {1, 3}, {1, 2}, false},
        {VN_BINARY_OP_MORE, {1, 2}, {2}, true},           {VN_BINARY_OP_MORE, {1, 2}, {3}, false},
        {VN_BINARY_OP_MORE_EQUAL, {1, 2}, {1, 2}, true},  {VN_BINARY_OP_EQUAL, {1, 2}, {2, 1}, true},
        {VN_BINARY_OP_EQUAL, {1, 2}, {1}, false},         {VN_BINARY_OP_EQUAL, {}, {}, true},
        {VN_BINARY_OP_NOT_EQUAL, {1}, {2}, true},
    };
    for (auto &c : cases) {
        for (bool frozen : {false, true}) {
            vn_obj_t a = set_of(c.a);
            vn_obj_t b = frozen ? fset(c.b) : set_of(c.b);
            EXPECT_EQ(vn_obj_is_true(vn_binary_op(c.op, a, b)), c.expect) << repr(a) << " " << int(c.op) << " " << repr(b);
        }
    }
    EXPECT_TRUE(vn_obj_equal(fset({1, 2}), set_of({2, 1})));
    EXPECT_FALSE(vn_obj_equal(set_of({1}), ints({1})));
}

TEST_F(SetTest, FrozensetHash) {
    EXPECT_EQ(vn_unary_op(VN_UNARY_OP_HASH, fset({})), I(VN_FROZENSET_HASH_START));
    EXPECT_EQ(vn_unary_op(VN_UNARY_OP_HASH, fset({3, 4})), I(VN_FROZENSET_HASH_START + 7));
    // Equal frozensets hash alike whatever their slot order.
    vn_obj_t a = fset({1, 5, 9, 13});
    vn_obj_t b = make(&vn_type_frozenset, {ints({13, 9, 5, 1})});
    EXPECT_EQ(vn_unary_op(VN_UNARY_OP_HASH, a), vn_unary_op(VN_UNARY_OP_HASH, b));
    // So a frozenset can be a key, and a set cannot.
    vn_obj_t d = vn_obj_new_dict(0);
    vn_obj_dict_store(d, a, I(1));
    EXPECT_EQ(vn_obj_dict_get(d, b), I(1));
}

TEST_F(SetTest, ConstructionAndPrinting) {
    EXPECT_EQ(repr(make(&vn_type_set)), "set()");
    EXPECT_EQ(repr(make(&vn_type_frozenset)), "frozenset()");
    EXPECT_EQ(repr(set_of({1})), "{1}");
    EXPECT_EQ(repr(fset({1})), "frozenset({1})");
    EXPECT_EQ(repr(set_of({2, 1, 2, 1})), "{2, 1}");  // slot order: 2 % 2, then 1 % 2
    vn_obj_t f = fset({1});
    EXPECT_NE(make(&vn_type_frozenset, {f}), f);  // always a new object
    vn_obj_t items[3] = {I(1), I(1), I(5)};
    EXPECT_EQ(repr(vn_obj_new_set(3, items)), "{1, 5}");
    EXPECT_EQ(method_of(&vn_type_frozenset, "add"), VN_OBJ_NULL);
    EXPECT_EQ(raises([] { vn_obj_print_helper(&vn_plat_print, set_of({}), PRINT_JSON); }),
              "TypeError: can't convert set to json");
}

TEST_F(SetTest, IteratingWithACallerBufferAllocatesNothing) {
    vn_obj_t s = set_of({1, 2, 3});
    vn_obj_iter_buf_t buf;
    size_t before = allocations();
    vn_obj_t it = vn_getiter(s, &buf);
    vn_int_t sum = 0;
    vn_obj_t item;
    while ((item = vn_iternext(it)) != VN_OBJ_STOP_ITERATION) {
        sum += VN_OBJ_SMALL_INT_VALUE(item);
    }
    EXPECT_EQ(sum, 6);
    EXPECT_EQ(allocations(), before);
}

}  // namespace
