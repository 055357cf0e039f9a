// list: methods and their errors, capacity rules, slicing and slice assignment, comparison,
// repetition, printing, iteration without a heap block, and lists that change under their own
// operations.
#include "seq_test_util.h"

using namespace seq_test;

namespace {

class ListTest : public VnFixture {};

// There is no type check, so o must be a list. The pointer is to the live object, which means len
// and alloc read through it reflect the latest operation.
vn_obj_list_t *L(vn_obj_t o) {
    return static_cast<vn_obj_list_t *>(VN_OBJ_TO_PTR(o));
}

// Every slot past len must hold the null word.
bool tail_is_clear(vn_obj_t o) {
    vn_obj_list_t *l = L(o);
    // With len 2 and alloc 4 this looks at slots 2 and 3. A full list has no spare slots and
    // passes at once.
    for (size_t i = l->len; i < l->alloc; i++) {
        if (l->items[i] != VN_OBJ_NULL) {
            return false;
        }
    }
    return true;
}

TEST_F(ListTest, MethodResults) {
    // Each row starts from a fresh [1, 2, 3]. Negative positions count from the end: insert at -1
    // becomes index 2 and gives [1, 2, 9, 3], and index(2, -2) starts its search at 1. Extending a
    // list with itself must settle on the original three items, or it would keep chasing its own
    // growing end.
    struct {
        const char *what;
        vn_obj_t (*run)(vn_obj_t list);  // returns the method's result
        const char *result;
        const char *after;
    } cases[] = {
        {"append", [](vn_obj_t l) { return call(l, "append", {I(4)}); }, "None", "[1, 2, 3, 4]"},
        {"insert front", [](vn_obj_t l) { return call(l, "insert", {I(0), I(9)}); }, "None", "[9, 1, 2, 3]"},
        {"insert far before", [](vn_obj_t l) { return call(l, "insert", {I(-100), I(9)}); }, "None", "[9, 1, 2, 3]"},
        {"insert far after", [](vn_obj_t l) { return call(l, "insert", {I(100), I(9)}); }, "None", "[1, 2, 3, 9]"},
        {"insert from end", [](vn_obj_t l) { return call(l, "insert", {I(-1), I(9)}); }, "None", "[1, 2, 9, 3]"},
        {"pop last", [](vn_obj_t l) { return call(l, "pop"); }, "3", "[1, 2]"},
        {"pop first", [](vn_obj_t l) { return call(l, "pop", {I(0)}); }, "1", "[2, 3]"},
        {"pop negative", [](vn_obj_t l) { return call(l, "pop", {I(-2)}); }, "2", "[1, 3]"},
        {"remove", [](vn_obj_t l) { return call(l, "remove", {I(2)}); }, "None", "[1, 3]"},
        {"index", [](vn_obj_t l) { return call(l, "index", {I(3)}); }, "2", "[1, 2, 3]"},
        {"index from", [](vn_obj_t l) { return call(l, "index", {I(2), I(-2)}); }, "1", "[1, 2, 3]"},
        {"count", [](vn_obj_t l) { return call(l, "count", {I(2)}); }, "1", "[1, 2, 3]"},
        {"reverse", [](vn_obj_t l) { return call(l, "reverse"); }, "None", "[3, 2, 1]"},
        {"copy", [](vn_obj_t l) { return call(l, "copy"); }, "[1, 2, 3]", "[1, 2, 3]"},
        {"clear", [](vn_obj_t l) { return call(l, "clear"); }, "None", "[]"},
        {"extend tuple", [](vn_obj_t l) { return call(l, "extend", {tuple_of({I(4), I(5)})}); }, "None",
         "[1, 2, 3, 4, 5]"},
        {"extend itself", [](vn_obj_t l) { return call(l, "extend", {l}); }, "None", "[1, 2, 3, 1, 2, 3]"},
        {"extend range", [](vn_obj_t l) { return call(l, "extend", {vn_obj_new_range(7, 9, 1)}); }, "None",
         "[1, 2, 3, 7, 8]"},
    };
    for (auto &c : cases) {
        vn_obj_t list = ints({1, 2, 3});
        vn_obj_t result = VN_OBJ_NULL;
        EXPECT_EQ(raises([&] { result = c.run(list); }), "") << c.what;
        EXPECT_EQ(repr(result), c.result) << c.what;
        EXPECT_EQ(repr(list), c.after) << c.what;
        // Rows that shorten the list, such as pop, remove and clear, must also null the slots they
        // vacate, which the printed form cannot show.
        EXPECT_TRUE(tail_is_clear(list)) << c.what;
    }
}

TEST_F(ListTest, MethodErrors) {
    // Valid positions for three items run from -3 to 2, so pop(3) and a load at -4 are each one
    // step outside. index(1, 1, 3) looks only at positions 1 and 2, while the value 1 sits at 0.
    // The first row ignores its argument and pops from an empty list of its own.
    struct {
        const char *what;
        void (*run)(vn_obj_t list);
        const char *error;
    } cases[] = {
        {"pop from empty", [](vn_obj_t) { call(ints({}), "pop"); }, "IndexError: pop from empty list"},
        {"pop out of range", [](vn_obj_t l) { call(l, "pop", {I(3)}); }, "IndexError: index out of range"},
        {"index absent", [](vn_obj_t l) { call(l, "index", {I(7)}); }, "ValueError: object not in sequence"},
        {"index outside the range given", [](vn_obj_t l) { call(l, "index", {I(1), I(1), I(3)}); },
         "ValueError: object not in sequence"},
        {"remove absent", [](vn_obj_t l) { call(l, "remove", {I(7)}); }, "ValueError: object not in sequence"},
        {"load out of range", [](vn_obj_t l) { subscr_load(l, I(-4)); }, "IndexError: index out of range"},
        {"index of wrong type", [](vn_obj_t l) { subscr_load(l, vn_const_none); },
         "TypeError: list indices must be integers, not NoneType"},
        {"store to a stepped slice", [](vn_obj_t l) { vn_obj_subscr(l, slice3(vn_const_none, vn_const_none, I(2)), ints({1})); },
         "NotImplementedError: "},
        {"zero slice step", [](vn_obj_t l) { subscr_load(l, slice3(vn_const_none, vn_const_none, I(0))); },
         "ValueError: slice step cannot be zero"},
        {"list() with two arguments", [](vn_obj_t l) { make(&vn_type_list, {l, l}); },
         "TypeError: function expected at most 1 arguments, got 2"},
        {"hash", [](vn_obj_t l) { vn_unary_op(VN_UNARY_OP_HASH, l); }, "TypeError: unsupported type for __hash__: 'list'"},
    };
    for (auto &c : cases) {
        vn_obj_t list = ints({1, 2, 3});
        EXPECT_EQ(raises([&] { c.run(list); }), c.error) << c.what;
        // Comparing with the starting contents catches an operation that changes the list before
        // it finds its error.
        EXPECT_EQ(repr(list), "[1, 2, 3]") << c.what << ": a failed operation leaves the list alone";
    }
}

TEST_F(ListTest, CapacityFollowsTheGrowthRules) {
    // Short lists get a minimum of four slots. A length of ten is above that and is allocated
    // exactly.
    EXPECT_EQ(L(vn_obj_new_list(0, nullptr))->alloc, 4u);
    EXPECT_EQ(L(vn_obj_new_list(10, nullptr))->alloc, 10u);

    vn_obj_t l = ints({});
    size_t seen[20];
    for (int i = 0; i < 20; i++) {
        vn_obj_list_append(l, I(i));
        // seen[i] is the capacity once i + 1 items are in. The fourth item still fits in 4 slots,
        // and the 5th, 9th and 17th each find the array full and double it to 8, 16 and 32.
        seen[i] = L(l)->alloc;
    }
    EXPECT_EQ(seen[3], 4u);
    EXPECT_EQ(seen[4], 8u);  // append doubles when full
    EXPECT_EQ(seen[8], 16u);
    EXPECT_EQ(seen[16], 32u);

    // extend from a list makes room for both plus four.
    vn_obj_t e = ints({1, 2, 3, 4});
    // The list is full at four items, so it has to grow, and 4 + 3 + 4 gives 11.
    vn_obj_list_extend(e, ints({5, 6, 7}));
    EXPECT_EQ(L(e)->alloc, 11u);

    // pop halves the array once less than half of it is used.
    while (L(l)->len > 16) {
        // Twenty items in 32 slots are popped down to 16. That is exactly half, not less, so the
        // capacity stays at 32 until the next pop leaves 15.
        call(l, "pop");
    }
    EXPECT_EQ(L(l)->alloc, 32u);
    call(l, "pop");
    EXPECT_EQ(L(l)->len, 15u);
    EXPECT_EQ(L(l)->alloc, 16u);
    EXPECT_TRUE(tail_is_clear(l));

    call(l, "clear");
    // clear goes straight back to the four-slot minimum however large the array had become.
    EXPECT_EQ(L(l)->alloc, 4u);
    EXPECT_EQ(L(l)->len, 0u);
    EXPECT_TRUE(tail_is_clear(l));
}

TEST_F(ListTest, SliceLoads) {
    vn_obj_t N = vn_const_none;
    struct {
        // None stands for an omitted bound, and its meaning depends on the sign of the step. Going
        // backwards, an omitted start is the last item, so [:-1:-1] starts and stops at index 4
        // and is empty. A start of 100 with step -2 is clamped to 4 and takes indices 4, 2 and 0.
        vn_obj_t start, stop, step;
        const char *expect;  // as CPython gives it for [0, 1, 2, 3, 4]
    } cases[] = {
        {N, N, N, "[0, 1, 2, 3, 4]"},
        {I(1), I(3), N, "[1, 2]"},
        {I(-2), N, N, "[3, 4]"},
        {I(3), I(1), N, "[]"},
        {I(-100), I(100), N, "[0, 1, 2, 3, 4]"},
        {N, N, I(2), "[0, 2, 4]"},
        {I(1), N, I(3), "[1, 4]"},
        {N, N, I(-1), "[4, 3, 2, 1, 0]"},
        {N, N, I(-2), "[4, 2, 0]"},
        {I(3), I(0), I(-1), "[3, 2, 1]"},
        {I(100), N, I(-2), "[4, 2, 0]"},
        {I(2), I(-10), I(-1), "[2, 1, 0]"},   // a stop before the start runs down to a[0]
        {I(-10), N, I(-1), "[]"},              // a start before the start takes nothing
        {I(-1), I(-3), I(-1), "[4, 3]"},
        {N, I(-1), I(-1), "[]"},
    };
    for (auto &c : cases) {
        vn_obj_t list = ints({0, 1, 2, 3, 4});
        vn_obj_t slice = slice3(c.start, c.stop, c.step);
        vn_obj_t got = VN_OBJ_NULL;
        EXPECT_EQ(raises([&] { got = subscr_load(list, slice); }), "") << repr(slice);
        EXPECT_EQ(repr(got), c.expect) << repr(slice);
    }
}

TEST_F(ListTest, SliceStoresAndDeletes) {
    vn_obj_t N = vn_const_none;
    struct {
        const char *what;
        // The list comes from a function so that each row changes its own copy, and value receives
        // that same list so a row can assign a list to a slice of itself.
        vn_obj_t (*list)();
        vn_obj_t start, stop;
        vn_obj_t (*value)(vn_obj_t list);  // null: delete
        // For [1, 2, 3] with bounds 2 and 0 the stop is treated as 2, so 9 goes in before index 2
        // and nothing is removed. Assigning the list to its own slice 1:2 must use the contents
        // from before the store: 2 is replaced by 1, 2, 3, giving [1, 1, 2, 3, 3].
        const char *expect;
    } cases[] = {
        {"shrink", [] { return ints({0, 0, 0, 0, 0}); }, I(1), I(4), [](vn_obj_t) { return ints({9}); }, "[0, 9, 0]"},
        {"grow", [] { return ints({1, 2}); }, I(1), I(1), [](vn_obj_t) { return tuple_of({I(7), I(8), I(9)}); },
         "[1, 7, 8, 9, 2]"},
        {"replace all", [] { return ints({1, 2}); }, N, N, [](vn_obj_t) { return ints({}); }, "[]"},
        {"bounds clamp", [] { return ints({1, 2}); }, I(5), I(10), [](vn_obj_t) { return ints({3}); }, "[1, 2, 3]"},
        {"stop below start", [] { return ints({1, 2, 3}); }, I(2), I(0), [](vn_obj_t) { return ints({9}); },
         "[1, 2, 9, 3]"},
        {"itself", [] { return ints({1, 2, 3}); }, I(1), I(2), [](vn_obj_t l) { return l; }, "[1, 1, 2, 3, 3]"},
        {"any iterable", [] { return ints({1, 2}); }, I(0), I(1), [](vn_obj_t) { return vn_obj_new_range(5, 8, 1); },
         "[5, 6, 7, 2]"},
        {"delete", [] { return ints({1, 2, 3, 4}); }, I(1), I(3), nullptr, "[1, 4]"},
        {"delete nothing", [] { return ints({1, 2}); }, I(1), I(1), nullptr, "[1, 2]"},
    };
    for (auto &c : cases) {
        vn_obj_t list = c.list();
        vn_obj_t slice = slice3(c.start, c.stop, N);
        // A null function becomes VN_OBJ_NULL, which tells vn_obj_subscr to delete the slice. An
        // empty list as the value is a store that happens to remove items.
        vn_obj_t value = c.value != nullptr ? c.value(list) : VN_OBJ_NULL;
        EXPECT_EQ(raises([&] { vn_obj_subscr(list, slice, value); }), "") << c.what;
        EXPECT_EQ(repr(list), c.expect) << c.what;
        EXPECT_TRUE(tail_is_clear(list)) << c.what;
    }
    // Index stores and deletes.
    vn_obj_t l = ints({1, 2, 3});
    // The store turns [1, 2, 3] into [1, 2, 9], then deleting index 0 leaves [2, 9].
    vn_obj_subscr(l, I(-1), I(9));
    vn_obj_subscr(l, I(0), VN_OBJ_NULL);
    EXPECT_EQ(repr(l), "[2, 9]");
    // Only step 1 is supported for changing a slice, so a delete with step -1 is refused just like
    // a stepped store.
    EXPECT_EQ(raises([&] { vn_obj_subscr(l, slice3(N, N, I(-1)), VN_OBJ_NULL); }), "NotImplementedError: ");
}

TEST_F(ListTest, Comparison) {
    // The first unequal pair decides the order, so [1, 3] is not less than [1, 2, 3] because 3 > 2
    // at index 1. When one list is a prefix of the other, the shorter one is less.
    struct {
        vn_binary_op_t op;
        vn_obj_t (*a)();
        vn_obj_t (*b)();
        bool expect;
    } cases[] = {
        {VN_BINARY_OP_LESS, [] { return ints({1, 2}); }, [] { return ints({1, 2, 3}); }, true},
        {VN_BINARY_OP_LESS, [] { return ints({1, 2, 3}); }, [] { return ints({1, 2}); }, false},
        {VN_BINARY_OP_LESS, [] { return ints({1, 3}); }, [] { return ints({1, 2, 3}); }, false},
        {VN_BINARY_OP_LESS_EQUAL, [] { return ints({1, 2}); }, [] { return ints({1, 2}); }, true},
        {VN_BINARY_OP_MORE, [] { return ints({1, 2}); }, [] { return ints({1, 2}); }, false},
        {VN_BINARY_OP_MORE_EQUAL, [] { return ints({1, 2}); }, [] { return ints({1, 2}); }, true},
        {VN_BINARY_OP_MORE, [] { return ints({2}); }, [] { return ints({1, 9}); }, true},
        {VN_BINARY_OP_EQUAL, [] { return ints({1, 2}); }, [] { return ints({1, 2}); }, true},
        {VN_BINARY_OP_EQUAL, [] { return ints({1, 2}); }, [] { return ints({1, 2, 3}); }, false},
        {VN_BINARY_OP_EQUAL, [] { return ints({1, 2}); }, [] { return tuple_of({I(1), I(2)}); }, false},
        {VN_BINARY_OP_EQUAL, [] { return ints({}); }, [] { return ints({}); }, true},
    };
    for (auto &c : cases) {
        vn_obj_t a = c.a();
        vn_obj_t b = c.b();
        EXPECT_EQ(vn_obj_is_true(vn_binary_op(c.op, a, b)), c.expect)
            << repr(a) << " op " << int(c.op) << " " << repr(b);
    }
    // The table compares a list with a tuple from the list's side. This covers the tuple's side,
    // which must also say unequal.
    EXPECT_FALSE(vn_obj_equal(tuple_of({I(1), I(2)}), ints({1, 2})));
    // Equality across types answers False, but ordering across types has no answer and raises.
    EXPECT_EQ(raises([] { vn_binary_op(VN_BINARY_OP_LESS, ints({1}), tuple_of({I(1)})); }),
              "TypeError: unsupported types for __lt__: 'list', 'tuple'");
}

TEST_F(ListTest, AddAndRepeat) {
    vn_obj_t a = ints({1, 2});
    EXPECT_EQ(repr(vn_binary_op(VN_BINARY_OP_ADD, a, ints({3}))), "[1, 2, 3]");
    EXPECT_EQ(raises([&] { vn_binary_op(VN_BINARY_OP_ADD, a, tuple_of({I(3)})); }),
              "TypeError: unsupported types for __add__: 'list', 'tuple'");
    EXPECT_EQ(repr(vn_binary_op(VN_BINARY_OP_MULTIPLY, a, I(3))), "[1, 2, 1, 2, 1, 2]");
    // With the int on the left, the operation still has to end up in the list's repetition code.
    EXPECT_EQ(repr(vn_binary_op(VN_BINARY_OP_MULTIPLY, I(2), a)), "[1, 2, 1, 2]");
    EXPECT_EQ(repr(vn_binary_op(VN_BINARY_OP_MULTIPLY, a, I(-1))), "[]");
    EXPECT_EQ(repr(vn_binary_op(VN_BINARY_OP_MULTIPLY, a, vn_const_true)), "[1, 2]");
    // The result would need 5 * 1073741823 = 5368709115 slots, so the size must be checked before
    // any memory is requested.
    EXPECT_EQ(raises([&] { vn_binary_op(VN_BINARY_OP_MULTIPLY, ints({1, 2, 3, 4, 5}), I(0x3fffffff)); }),
              "OverflowError: small int overflow");
    // Plain + and * build new lists, so after all of the above, failures included, the operand is
    // unchanged.
    EXPECT_EQ(repr(a), "[1, 2]");

    // += extends the same list with any iterable; *= repeats it in place.
    vn_obj_t same = vn_binary_op(VN_BINARY_OP_INPLACE_ADD, a, tuple_of({I(3)}));
    EXPECT_EQ(same, a);
    same = vn_binary_op(VN_BINARY_OP_INPLACE_MULTIPLY, a, I(2));
    EXPECT_EQ(same, a);
    EXPECT_EQ(repr(a), "[1, 2, 3, 1, 2, 3]");
    vn_binary_op(VN_BINARY_OP_INPLACE_MULTIPLY, a, I(0));
    EXPECT_EQ(repr(a), "[]");
    // Repeating zero times drops six items in place, and their slots must be nulled.
    EXPECT_TRUE(tail_is_clear(a));
}

TEST_F(ListTest, Printing) {
    EXPECT_EQ(repr(ints({})), "[]");
    EXPECT_EQ(repr(list_of({I(1), Q("a"), ints({2})})), "[1, 'a', [2]]");
    // Items inside a list print in their repr form even when the list itself is printed with
    // PRINT_STR, so the quotes stay.
    EXPECT_EQ(vn_test::to_string(list_of({Q("a")}), PRINT_STR), "['a']");

    std::string out;
    // The print helper is handed only the base, so the separators are reachable just through the
    // struct around it. JSON printing therefore needs a base that really sits in a vn_print_ext_t.
    vn_print_ext_t ext = {vn_test::string_print(&out), ",", ":"};
    vn_obj_print_helper(&ext.base, list_of({I(1), Q("a"), tuple_of({I(2)})}), PRINT_JSON);
    // JSON uses the given comma with no space, double quotes for strings, and square brackets for
    // the tuple as well.
    EXPECT_EQ(out, "[1,\"a\",[2]]");
}

TEST_F(ListTest, IteratingWithACallerBufferAllocatesNothing) {
    vn_obj_t list = ints({1, 2, 3});
    vn_obj_iter_buf_t buf;
    // The count is taken after the list is built, so only the iteration and the append inside it
    // are measured.
    size_t before = allocations();
    vn_obj_t it = vn_getiter(list, &buf);
    // The iterator lives in the caller's buffer itself, so buf must stay in scope for as long as
    // the iterator is used.
    EXPECT_EQ(it, VN_OBJ_FROM_PTR(&buf));
    vn_int_t sum = 0;
    vn_obj_t item;
    while ((item = vn_iternext(it)) != VN_OBJ_STOP_ITERATION) {
        sum += VN_OBJ_SMALL_INT_VALUE(item);
        // The running sum is 1 only after the first item, so the append happens once. The total is
        // then 1 + 2 + 3 + 10 = 16, and the new item takes the fourth slot of a four-slot array.
        if (sum == 1) {
            vn_obj_list_append(list, I(10));  // an item added while iterating is seen
        }
    }
    EXPECT_EQ(sum, 16);
    EXPECT_EQ(allocations(), before);  // the append fits the spare slot
    // With no buffer the iterator has to be an object of its own, so this comes after the
    // allocation count has been compared.
    EXPECT_EQ(vn_obj_get_type(vn_getiter(list, nullptr)), &vn_type_polymorph_iter);
}

// A value whose __eq__ empties a list: comparing and searching a list must keep reading it
// where it is now, not where it was.
struct clearing_t {
    // The base comes first so that a pointer to the struct also works as a pointer to a runtime
    // object.
    vn_obj_base_t base;
    vn_obj_t victim;
};
vn_obj_t clearing_binary_op(vn_binary_op_t op, vn_obj_t lhs, vn_obj_t rhs) {
    // A null result means the operator is not supported, so equality is the only comparison with a
    // side effect.
    if (op != VN_BINARY_OP_EQUAL) {
        return VN_OBJ_NULL;
    }
    // The cast holds only when the probe is the left operand, since nothing here checks the type
    // of lhs.
    clearing_t *self = static_cast<clearing_t *>(VN_OBJ_TO_PTR(lhs));
    call(self->victim, "clear");
    // Answering False makes a search go on to the next item, which is the moment it must notice
    // that the list is now empty.
    return vn_const_false;
}
}  // namespace

// The flag lets equality between this type and another one reach clearing_binary_op. The test
// depends on that, because the probe is compared with small ints.
VN_DEFINE_CONST_OBJ_TYPE(list_test_clearing_type, VN_QSTR_object, VN_TYPE_FLAG_EQ_CHECKS_OTHER_TYPE,
                         binary_op, clearing_binary_op);

namespace {

TEST_F(ListTest, OperationsSurviveTheListChangingUnderThem) {
    struct {
        const char *what;
        void (*run)(vn_obj_t list, vn_obj_t probe);
    } cases[] = {
        {"index", [](vn_obj_t l, vn_obj_t p) { call(l, "index", {p}); }},
        {"count", [](vn_obj_t l, vn_obj_t p) { call(l, "count", {p}); }},
        {"remove", [](vn_obj_t l, vn_obj_t p) { call(l, "remove", {p}); }},
        {"equality", [](vn_obj_t l, vn_obj_t p) { vn_obj_equal(l, list_of({p, p, p, p, p, p, p, p})); }},
    };
    for (auto &c : cases) {
        // Eight items fill an eight-slot array and clear cuts it to four, so a loop that kept the
        // old length or item pointer would run past what the list now holds.
        vn_obj_t list = ints({1, 2, 3, 4, 5, 6, 7, 8});
        clearing_t *probe = vn_obj_malloc<clearing_t>(&list_test_clearing_type);
        probe->victim = list;
        std::string error = raises([&] { c.run(list, VN_OBJ_FROM_PTR(probe)); });
        // index and remove may report that the value was not found, while count and equality
        // finish normally. Any other error fails the row.
        EXPECT_TRUE(error.empty() || error == "ValueError: object not in sequence") << c.what << ": " << error;
        // An empty list also proves that the probe's __eq__ was really called, since nothing else
        // in these rows clears it.
        EXPECT_EQ(repr(list), "[]") << c.what;
    }
}

}  // namespace
