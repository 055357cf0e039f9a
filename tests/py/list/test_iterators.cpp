// enumerate, filter, map, zip, reversed and the finalising polymorphic iterator.
#include "seq_test_util.h"

using namespace seq_test;

namespace {

class IteratorTest : public VnFixture {};

// The function object below takes exactly two arguments, so map has to pass one item from each of
// its two iterables. For [2, 3] and [3, 2] that makes 2**3 = 8 and 3**2 = 9.
vn_obj_t power(vn_obj_t a, vn_obj_t b) {
    return vn_binary_op(VN_BINARY_OP_POWER, a, b);
}
VN_DEFINE_CONST_FUN_OBJ_2(power_obj, power);

// The value is read as a small int with no type check, so filter may only feed this function small
// ints.
vn_obj_t is_odd(vn_obj_t x) {
    return vn_obj_new_bool(VN_OBJ_SMALL_INT_VALUE(x) & 1);
}
VN_DEFINE_CONST_FUN_OBJ_1(is_odd_obj, is_odd);

// Adds however many small ints it is given, zero included. The map row calls it with five, one per
// iterable.
vn_obj_t sum3(size_t n, const vn_obj_t *args) {
    vn_int_t s = 0;
    for (size_t i = 0; i < n; i++) {
        s += VN_OBJ_SMALL_INT_VALUE(args[i]);
    }
    return I(s);
}
VN_DEFINE_CONST_FUN_OBJ_VAR(sum_obj, 0, sum3);

TEST_F(IteratorTest, Results) {
    struct {
        const char *what;
        vn_obj_t (*make)();
        const char *expect;
    } cases[] = {
        {"zip stops at the shortest", [] { return make(&vn_type_zip, {ints({1, 2, 3}), list_of({Q("a"), Q("b")})}); },
         "[(1, 'a'), (2, 'b')]"},
        {"zip of nothing", [] { return make(&vn_type_zip); }, "[]"},
        {"zip of one", [] { return make(&vn_type_zip, {ints({1, 2})}); }, "[(1,), (2,)]"},
        {"map pow", [] { return make(&vn_type_map, {VN_OBJ_FROM_PTR(&power_obj), ints({2, 3}), ints({3, 2})}); },
         "[8, 9]"},
        {"map of many iterables",
         [] {
             // The third iterable holds one item, so map ends after a single call: 1 + 10 + 100 +
             // 1000 + 5 = 1116.
             return make(&vn_type_map, {VN_OBJ_FROM_PTR(&sum_obj), ints({1, 2}), ints({10, 20}), ints({100}),
                                         ints({1000, 2000}), ints({5, 5})});
         },
         "[1116]"},
        {"filter with a function", [] { return make(&vn_type_filter, {VN_OBJ_FROM_PTR(&is_odd_obj), ints({1, 2, 3, 5, 6})}); },
         "[1, 3, 5]"},
        {"filter by truth", [] { return make(&vn_type_filter, {vn_const_none, list_of({I(0), I(4), vn_const_none, Q("x"), Q("")})}); },
         "[4, 'x']"},
        {"enumerate", [] { return make(&vn_type_enumerate, {list_of({Q("a"), Q("b")})}); }, "[(0, 'a'), (1, 'b')]"},
        {"enumerate from", [] { return make(&vn_type_enumerate, {ints({7})}, {Q("start"), I(-3)}); }, "[(-3, 7)]"},
        {"reversed list", [] { return make(&vn_type_reversed, {ints({1, 2, 3})}); }, "[3, 2, 1]"},
        {"reversed range", [] { return make(&vn_type_reversed, {vn_obj_new_range(0, 6, 2)}); }, "[4, 2, 0]"},
        {"reversed empty", [] { return make(&vn_type_reversed, {vn_const_empty_tuple}); }, "[]"},
    };
    for (auto &c : cases) {
        vn_obj_t got = VN_OBJ_NULL;
        // Building the iterator and draining it both run inside raises, so an exception from
        // either step shows up as text against the row's name.
        EXPECT_EQ(raises([&] { got = to_list(c.make()); }), "") << c.what;
        EXPECT_EQ(repr(got), c.expect) << c.what;
    }
    EXPECT_EQ(raises([] { make(&vn_type_map, {VN_OBJ_FROM_PTR(&power_obj)}); }),
              "TypeError: function missing 1 required positional arguments");
    EXPECT_EQ(raises([] { make(&vn_type_reversed, {I(3)}); }), "TypeError: object of type 'int' has no len()");
}

// Taking 5 uses index 4, which leaves index 3 as the next one. By then the list is just [9], so
// the iterator must check the current length and end, not read a slot that is no longer in use.
// The append keeps the list non-empty, so a test for emptiness alone would not be enough.
TEST_F(IteratorTest, ReversedStopsWhenTheSequenceShrinks) {
    vn_obj_t list = ints({1, 2, 3, 4, 5});
    vn_obj_t it = make(&vn_type_reversed, {list});
    EXPECT_EQ(vn_iternext(it), I(5));
    call(list, "clear");
    call(list, "append", {I(9)});
    EXPECT_EQ(vn_iternext(it), VN_OBJ_STOP_ITERATION);
}

// A plain native function carries no state of its own, so the count lives here and the test zeroes
// it before use.
int finalised;
vn_obj_t note_finalised(vn_obj_t) {
    finalised++;
    return vn_const_none;
}

TEST_F(IteratorTest, FinalisingIteratorCleansUpOnce) {
    auto *it = vn_obj_malloc_with_finaliser<vn_obj_polymorph_with_finaliser_iter_t>(
        &vn_type_polymorph_with_finaliser_iter);
    it->finaliser = note_finalised;
    finalised = 0;
    vn_obj_t del = method_of(&vn_type_polymorph_with_finaliser_iter, "__del__");
    // Calling __del__ by hand needs no collection. The second call must find the cleanup already
    // done and skip note_finalised.
    vn_call_function_1(del, VN_OBJ_FROM_PTR(it));
    vn_call_function_1(del, VN_OBJ_FROM_PTR(it));
    EXPECT_EQ(finalised, 1);
}

}  // namespace
