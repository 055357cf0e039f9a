// tuple, range and slice: construction, indexing and slicing with their messages, hashing,
// comparison, printing, and the range iterator living in the caller's buffer.
#include "seq_test_util.h"

using namespace seq_test;

namespace {

// Runs tuple, range and slice objects through the runtime's generic entry points: constructors,
// subscripts, operators, attribute loads and method calls. Results are checked in three ways: by
// object identity, by printed text, or by the text of the raised exception. Tables of cases share
// one loop where inputs differ only in values. The last range test and the last slice test also
// compare the allocation count before and after a step, so nothing that allocates may be put
// between the two readings.
class TupleTest : public VnFixture {};
class RangeTest : public VnFixture {};
class SliceTest : public VnFixture {};

vn_obj_t hash(vn_obj_t o) {
    return vn_unary_op(VN_UNARY_OP_HASH, o);
}

// Comparing two object words tests identity, so a path that built a fresh empty tuple would fail
// here even though it also prints as "()".
TEST_F(TupleTest, EmptyTupleIsOneConstant) {
    EXPECT_EQ(vn_obj_new_tuple(0, nullptr), vn_const_empty_tuple);
    EXPECT_EQ(make(&vn_type_tuple), vn_const_empty_tuple);
    EXPECT_EQ(make(&vn_type_tuple, {ints({})}), vn_const_empty_tuple);
    EXPECT_EQ(vn_binary_op(VN_BINARY_OP_MULTIPLY, tuple_of({I(1)}), I(0)), vn_const_empty_tuple);
    EXPECT_EQ(vn_binary_op(VN_BINARY_OP_MULTIPLY, tuple_of({I(1)}), I(-5)), vn_const_empty_tuple);
    // Start 1 equals the length of the one-item tuple, so the slice selects nothing.
    EXPECT_EQ(subscr_load(tuple_of({I(1)}), slice3(I(1), vn_const_none, vn_const_none)), vn_const_empty_tuple);
    vn_obj_tuple_del(vn_const_empty_tuple);  // never freed
    EXPECT_EQ(vn_obj_new_tuple(0, nullptr), vn_const_empty_tuple);
}

TEST_F(TupleTest, Construction) {
    vn_obj_t t = tuple_of({I(1), I(2)});
    EXPECT_EQ(make(&vn_type_tuple, {t}), t);  // an exact tuple is returned as it is
    EXPECT_EQ(repr(make(&vn_type_tuple, {ints({1, 2, 3})})), "(1, 2, 3)");
    // From an iterator, past the temporary array's first size.
    EXPECT_EQ(repr(make(&vn_type_tuple, {vn_obj_new_range(0, 9, 1)})), "(0, 1, 2, 3, 4, 5, 6, 7, 8)");
    EXPECT_EQ(raises([] { make(&vn_type_tuple, {I(5)}); }), "TypeError: 'int' object isn't iterable");
}

TEST_F(TupleTest, IndexSliceAndMessages) {
    vn_obj_t t = tuple_of({I(10), I(20), I(30)});
    EXPECT_EQ(subscr_load(t, I(-1)), I(30));
    EXPECT_EQ(repr(subscr_load(t, slice3(I(1), vn_const_none, vn_const_none))), "(20, 30)");
    // Out-of-range bounds are clamped, not refused: -100 becomes 0 and 100 becomes 3. An explicit
    // step of 1 is accepted just as None is.
    EXPECT_EQ(repr(subscr_load(t, slice3(I(-100), I(100), I(1)))), "(10, 20, 30)");
    // The lambdas capture nothing, so they convert to plain function pointers and receive the
    // tuple as an argument. In the last case the message names 'list', not 'tuple': hashing a
    // tuple hashes its items, and the inner list refuses.
    struct {
        void (*run)(vn_obj_t t);
        const char *error;
    } cases[] = {
        {[](vn_obj_t t) { subscr_load(t, slice3(vn_const_none, vn_const_none, I(2))); },
         "NotImplementedError: only slices with step=1 (aka None) are supported"},
        {[](vn_obj_t t) { subscr_load(t, I(3)); }, "IndexError: index out of range"},
        {[](vn_obj_t t) { vn_obj_subscr(t, I(0), I(1)); }, "TypeError: 'tuple' object doesn't support item assignment"},
        {[](vn_obj_t t) { vn_obj_subscr(t, I(0), VN_OBJ_NULL); }, "TypeError: 'tuple' object doesn't support item deletion"},
        {[](vn_obj_t t) { call(t, "index", {I(5)}); }, "ValueError: object not in sequence"},
        {[](vn_obj_t t) { hash(tuple_of({t, ints({})})); }, "TypeError: unsupported type for __hash__: 'list'"},
    };
    for (auto &c : cases) {
        EXPECT_EQ(raises([&] { c.run(t); }), c.error);
    }
    EXPECT_EQ(call(t, "index", {I(30)}), I(2));
    EXPECT_EQ(call(tuple_of({I(1), I(2), I(1)}), "count", {I(1)}), I(2));
}

TEST_F(TupleTest, HashEqualityAndOrder) {
    vn_obj_t a = tuple_of({I(1), I(2)});
    vn_obj_t b = tuple_of({I(1), I(2)});
    // Two separate objects are required, or the equal hashes and the equality below could come
    // from identity alone.
    EXPECT_NE(a, b);
    EXPECT_EQ(hash(a), hash(b));
    EXPECT_EQ(hash(vn_const_empty_tuple), I(VN_TUPLE_HASH_START));
    // With a single item the result is the start value plus the item's own hash, here 5.
    EXPECT_EQ(hash(tuple_of({I(5)})), I(VN_TUPLE_HASH_START + 5));
    EXPECT_TRUE(vn_obj_equal(a, b));
    // Equal items are not enough: a tuple and a list differ by type.
    EXPECT_FALSE(vn_obj_equal(a, ints({1, 2})));
    // The first two items match, so the shorter tuple is the lesser. In the next check the first
    // items, 2 and 1, already decide, and length plays no part.
    EXPECT_TRUE(vn_obj_is_true(vn_binary_op(VN_BINARY_OP_LESS, a, tuple_of({I(1), I(2), I(0)}))));
    EXPECT_TRUE(vn_obj_is_true(vn_binary_op(VN_BINARY_OP_MORE, tuple_of({I(2)}), a)));
    EXPECT_EQ(repr(vn_binary_op(VN_BINARY_OP_ADD, a, tuple_of({I(3)}))), "(1, 2, 3)");
    // In-place addition gives a new tuple; the check of a on the next line shows that the left
    // operand keeps its two items.
    EXPECT_EQ(repr(vn_binary_op(VN_BINARY_OP_INPLACE_ADD, a, tuple_of({I(3)}))), "(1, 2, 3)");
    EXPECT_EQ(repr(a), "(1, 2)");
    EXPECT_EQ(repr(vn_binary_op(VN_BINARY_OP_MULTIPLY, I(2), a)), "(1, 2, 1, 2)");
}

TEST_F(TupleTest, Printing) {
    EXPECT_EQ(repr(vn_const_empty_tuple), "()");
    EXPECT_EQ(repr(tuple_of({I(1)})), "(1,)");
    EXPECT_EQ(repr(tuple_of({I(1), Q("x")})), "(1, 'x')");
    std::string out;
    vn_print_ext_t ext = {vn_test::string_print(&out), ", ", ": "};
    // JSON has no tuples, so the output uses list brackets and drops the trailing comma that repr
    // needs for a single item.
    vn_obj_print_helper(&ext.base, tuple_of({I(1)}), PRINT_JSON);
    EXPECT_EQ(out, "[1]");
}

TEST_F(RangeTest, LengthAndTruth) {
    // The length counts the values produced: 10, 0, -3 gives 10, 7, 4, 1, so 4. In the last row
    // stop minus start does not fit in vn_int_t, yet the length must still be 4.
    struct {
        vn_int_t start, stop, step;
        vn_int_t len;
    } cases[] = {
        {0, 10, 1, 10}, {0, 10, 3, 4}, {5, 0, 1, 0},  {0, 10, -1, 0},
        {10, 0, -3, 4}, {10, 0, -1, 10}, {-5, 5, 2, 5}, {0, 0, 1, 0},
        {VN_INT_MIN, VN_INT_MAX, 0x40000000, 4},
    };
    for (auto &c : cases) {
        vn_obj_t r = vn_obj_new_range(c.start, c.stop, c.step);
        EXPECT_EQ(vn_obj_len(r), I(c.len)) << repr(r);
        EXPECT_EQ(vn_obj_is_true(r), c.len > 0) << repr(r);
    }
    EXPECT_EQ(raises([] { make(&vn_type_range, {I(0), I(10), I(0)}); }), "ValueError: range step cannot be zero");
    EXPECT_EQ(repr(make(&vn_type_range, {I(3)})), "range(0, 3)");
    // A step that leads away from stop is valid; it merely makes an empty range.
    EXPECT_EQ(repr(make(&vn_type_range, {I(1), I(9), I(-2)})), "range(1, 9, -2)");
}

TEST_F(RangeTest, IndexAndSlice) {
    vn_obj_t r = make(&vn_type_range, {I(10)});
    // With a negative step the missing bounds default to 9 and -1, so the values are 9, 7, 5, 3,
    // 1.
    EXPECT_EQ(repr(subscr_load(r, slice3(vn_const_none, vn_const_none, I(-2)))), "range(9, -1, -2)");
    EXPECT_EQ(repr(subscr_load(r, slice3(I(2), I(8), I(3)))), "range(2, 8, 3)");
    EXPECT_EQ(repr(subscr_load(r, slice3(I(-10), vn_const_none, I(-1)))), "range(0, -1, -1)");
    // One position before the first item clamps to -1 when the step is negative, which leaves the
    // range empty; -10 above still reaches item 0.
    EXPECT_EQ(repr(subscr_load(r, slice3(I(-11), vn_const_none, I(-1)))), "range(-1, -1, -1)");
    vn_obj_t s = make(&vn_type_range, {I(1), I(20), I(3)});
    EXPECT_EQ(subscr_load(s, I(2)), I(7));
    EXPECT_EQ(subscr_load(s, I(-1)), I(19));
    // Bounds are mapped through the range: 1 + 1 * 3 = 4 and 1 + 3 * 3 = 10, leaving the values 4
    // and 7.
    EXPECT_EQ(repr(subscr_load(s, slice3(I(1), I(3), vn_const_none))), "range(4, 10, 3)");
    // The values are 1, 4, 7, 10, 13, 16, 19, so 6 is the last valid index.
    EXPECT_EQ(raises([&] { subscr_load(s, I(7)); }), "IndexError: index out of range");
    EXPECT_EQ(raises([&] { vn_obj_subscr(s, I(0), I(1)); }), "TypeError: 'range' object doesn't support item assignment");
    EXPECT_EQ(vn_load_attr(s, VN_QSTR_step), I(3));
    EXPECT_EQ(vn_load_attr(s, VN_QSTR_start), I(1));
    EXPECT_EQ(vn_load_attr(s, VN_QSTR_stop), I(20));
}

TEST_F(RangeTest, MembershipAndEquality) {
    vn_obj_t r = vn_obj_new_range(1, 20, 3);
    EXPECT_TRUE(vn_obj_is_true(vn_binary_op(VN_BINARY_OP_IN, I(7), r)));
    EXPECT_FALSE(vn_obj_is_true(vn_binary_op(VN_BINARY_OP_IN, I(8), r)));
    // 22 fits the step (1 + 7 * 3) but lies past the stop.
    EXPECT_FALSE(vn_obj_is_true(vn_binary_op(VN_BINARY_OP_IN, I(22), r)));
    EXPECT_TRUE(vn_obj_is_true(vn_binary_op(VN_BINARY_OP_IN, vn_const_true, r)));
    EXPECT_TRUE(vn_obj_is_true(vn_binary_op(VN_BINARY_OP_IN, I(0), vn_obj_new_range(5, -5, -5))));
    // Ranges that yield the same values are equal and hash alike.
    vn_obj_t a = vn_obj_new_range(0, 10, 3);
    vn_obj_t b = vn_obj_new_range(0, 11, 3);
    EXPECT_TRUE(vn_obj_equal(a, b));
    EXPECT_EQ(hash(a), hash(b));
    // Two empty ranges are equal whatever their bounds and steps.
    EXPECT_TRUE(vn_obj_equal(vn_obj_new_range(5, 5, 1), vn_obj_new_range(2, 1, 7)));
    EXPECT_FALSE(vn_obj_equal(a, vn_obj_new_range(0, 10, 2)));
    EXPECT_FALSE(vn_obj_equal(a, ints({0, 3, 6, 9})));
}

TEST_F(RangeTest, IteratesInTheCallerBufferUpToTheMachineWordLimit) {
    struct {
        vn_int_t start, stop, step;
        const char *expect;
    } cases[] = {
        {0, 5, 2, "[0, 2, 4]"},
        {5, 0, -2, "[5, 3, 1]"},
        {0, 0, 1, "[]"},
        // The next value would pass the machine word: the iteration must end, not wrap.
        {VN_SMALL_INT_MAX, VN_INT_MAX, VN_INT_MAX, "[1073741823]"},
        {VN_SMALL_INT_MIN, VN_INT_MIN, VN_INT_MIN, "[-1073741824]"},
    };
    for (auto &c : cases) {
        vn_obj_t r = vn_obj_new_range(c.start, c.stop, c.step);
        vn_obj_iter_buf_t buf;
        // Read after the range exists, so that only making and running the iterator is measured.
        size_t before = allocations();
        vn_obj_t it = vn_getiter(r, &buf);
        EXPECT_EQ(it, VN_OBJ_FROM_PTR(&buf));
        vn_obj_t values[8];
        size_t n = 0;
        vn_obj_t v;
        // The bound of 8 keeps an iterator that failed to stop from overrunning the array.
        while (n < 8 && (v = vn_iternext(it)) != VN_OBJ_STOP_ITERATION) {
            values[n++] = v;
        }
        // Must come before the list is built below, since that allocates.
        EXPECT_EQ(allocations(), before) << repr(r);
        EXPECT_EQ(repr(vn_obj_new_list(n, values)), c.expect) << repr(r);
    }
}

TEST_F(SliceTest, Indices) {
    vn_obj_t N = vn_const_none;
    // A negative bound has the length added before clamping. So stop -1 with length 5 becomes 4,
    // while a missing stop with a negative step becomes -1, meaning before the first item. Start 3
    // with stop 1 is returned as it is, not collapsed.
    struct {
        vn_obj_t start, stop, step;
        vn_int_t length;
        const char *expect;  // slice(...).indices(length) in CPython
    } cases[] = {
        {N, N, N, 5, "(0, 5, 1)"},
        {I(-2), N, N, 5, "(3, 5, 1)"},
        {I(-9), I(9), N, 5, "(0, 5, 1)"},
        {I(3), I(1), N, 5, "(3, 1, 1)"},
        {N, N, I(-1), 5, "(4, -1, -1)"},
        {I(9), I(-9), I(-2), 5, "(4, -1, -2)"},
        {I(-9), N, I(-1), 5, "(-1, -1, -1)"},
        {I(2), I(-1), I(-1), 5, "(2, 4, -1)"},
        {N, N, I(2), 0, "(0, 0, 2)"},
        {N, N, I(-1), 0, "(-1, -1, -1)"},
    };
    for (auto &c : cases) {
        vn_obj_t s = slice3(c.start, c.stop, c.step);
        EXPECT_EQ(repr(call(s, "indices", {I(c.length)})), c.expect) << repr(s);
    }
    EXPECT_EQ(raises([&] { call(slice3(N, N, I(0)), "indices", {I(3)}); }), "ValueError: slice step cannot be zero");
    EXPECT_EQ(raises([&] { call(slice3(N, N, N), "indices", {I(-1)}); }), "ValueError: length should not be negative");
}

TEST_F(SliceTest, ConstructionAttributesAndPrinting) {
    // A single argument is the stop, as with range; two are start and stop.
    EXPECT_EQ(repr(make(&vn_type_slice, {I(3)})), "slice(None, 3, None)");
    EXPECT_EQ(repr(make(&vn_type_slice, {I(1), I(3)})), "slice(1, 3, None)");
    // The parts may be any objects; the constructor does not demand integers.
    vn_obj_t s = make(&vn_type_slice, {I(1), Q("x"), I(-1)});
    EXPECT_EQ(repr(s), "slice(1, 'x', -1)");
    EXPECT_EQ(vn_load_attr(s, VN_QSTR_start), I(1));
    EXPECT_EQ(vn_load_attr(s, VN_QSTR_stop), Q("x"));
    EXPECT_EQ(vn_load_attr(s, VN_QSTR_step), I(-1));
    EXPECT_EQ(raises([] { make(&vn_type_slice); }), "TypeError: function missing 1 required positional arguments");
    EXPECT_EQ(raises([] { hash(slice3(I(1), I(2), I(3))); }), "TypeError: unsupported type for __hash__: 'slice'");
    // A subclass (any other type reaching slice's constructor) is refused.
    EXPECT_EQ(raises([] { VN_OBJ_TYPE_GET_SLOT(&vn_type_slice, make_new)(&vn_type_list, 0, 0, nullptr); }),
              "NotImplementedError: Cannot subclass slice");
}

TEST_F(SliceTest, StackSliceNeedsNoHeap) {
    vn_obj_t list = ints({1, 2, 3, 4});
    // The slice lives in this frame, so it must not be used after the test body returns.
    vn_obj_slice_t on_stack;
    vn_obj_slice_init(&on_stack, I(1), I(3), vn_const_none);
    vn_bound_slice_t bound;
    size_t before = allocations();
    // Indexes 1 to 3 are within the length of 4, so they arrive in bound unchanged.
    EXPECT_TRUE(vn_seq_get_fast_slice_indexes(4, VN_OBJ_FROM_PTR(&on_stack), &bound));
    EXPECT_EQ(allocations(), before);
    EXPECT_EQ(bound.start, 1);
    EXPECT_EQ(bound.stop, 3);
    EXPECT_EQ(repr(subscr_load(list, VN_OBJ_FROM_PTR(&on_stack))), "[2, 3]");
}

}  // namespace
