// list.sort: order, stability (also with reverse=True), the key function, and what happens when
// a comparison raises or the list is changed while it is being sorted.
#include <algorithm>
#include <random>
#include <vector>

#include "seq_test_util.h"

using namespace seq_test;

namespace {

class SortTest : public VnFixture {};

// Keys as (key, tag) tuples compared by their first item only: a key function picks item 0.
vn_obj_t first_item(vn_obj_t t) {
    return subscr_load(t, I(0));
}
VN_DEFINE_CONST_FUN_OBJ_1(first_item_obj, first_item);

int key_calls;
vn_obj_t counting_key(vn_obj_t x) {
    key_calls++;
    return vn_binary_op(VN_BINARY_OP_SUBTRACT, I(0), x);
}
VN_DEFINE_CONST_FUN_OBJ_1(counting_key_obj, counting_key);

vn_obj_t sort(vn_obj_t list, vn_obj_t key = vn_const_none, bool reverse = false) {
    return call(list, "sort", {}, {Q("key"), key, Q("reverse"), vn_obj_new_bool(reverse)});
}

// (key, tag) pairs, tags numbering the original order.
vn_obj_t tagged(const std::vector<int> &keys) {
    vn_obj_t list = ints({});
    for (size_t i = 0; i < keys.size(); i++) {
        vn_obj_list_append(list, tuple_of({I(keys[i]), I(static_cast<vn_int_t>(i))}));
    }
    return list;
}

// The (key, tag) pairs of a list back as host values.
std::vector<std::pair<int, int>> pairs(vn_obj_t list) {
    std::vector<std::pair<int, int>> out;
    size_t len;
    vn_obj_t *items;
    vn_obj_list_get(list, &len, &items);
    for (size_t i = 0; i < len; i++) {
        size_t n;
        vn_obj_t *t;
        vn_obj_tuple_get(items[i], &n, &t);
        out.emplace_back(VN_OBJ_SMALL_INT_VALUE(t[0]), VN_OBJ_SMALL_INT_VALUE(t[1]));
    }
    return out;
}

TEST_F(SortTest, SortsInOrder) {
    struct {
        vn_obj_t (*list)();
        bool reverse;
        const char *expect;
    } cases[] = {
        {[] { return ints({}); }, false, "[]"},
        {[] { return ints({1}); }, false, "[1]"},
        {[] { return ints({2, 1}); }, false, "[1, 2]"},
        {[] { return ints({3, 1, 2, 5, 4}); }, false, "[1, 2, 3, 4, 5]"},
        {[] { return ints({3, 1, 2, 5, 4}); }, true, "[5, 4, 3, 2, 1]"},
        {[] { return ints({1, 1, 1}); }, false, "[1, 1, 1]"},
        {[] { return list_of({Q("b"), Q("c"), Q("a")}); }, false, "['a', 'b', 'c']"},
    };
    for (auto &c : cases) {
        vn_obj_t list = c.list();
        EXPECT_EQ(raises([&] { sort(list, vn_const_none, c.reverse); }), "");
        EXPECT_EQ(repr(list), c.expect);
    }
}

// Random keys with many repeats, in lengths around the insertion-run size and well past it,
// checked against the host's stable sort: equal keys keep their order both ways.
TEST_F(SortTest, IsStableInBothDirections) {
    std::mt19937 rng(12345);
    for (size_t n : {2u, 15u, 16u, 17u, 33u, 100u, 1000u}) {
        for (bool reverse : {false, true}) {
            std::vector<int> keys(n);
            for (int &k : keys) {
                k = static_cast<int>(rng() % 7);
            }
            vn_obj_t list = tagged(keys);
            sort(list, VN_OBJ_FROM_PTR(&first_item_obj), reverse);

            std::vector<std::pair<int, int>> expect;
            for (size_t i = 0; i < n; i++) {
                expect.emplace_back(keys[i], static_cast<int>(i));
            }
            std::stable_sort(expect.begin(), expect.end(), [&](const auto &a, const auto &b) {
                return reverse ? b.first < a.first : a.first < b.first;
            });
            EXPECT_EQ(pairs(list), expect) << "n=" << n << " reverse=" << reverse;
        }
    }
}

TEST_F(SortTest, SortedAndReversedInputs) {
    for (bool ascending : {true, false}) {
        vn_obj_t list = ints({});
        for (int i = 0; i < 500; i++) {
            vn_obj_list_append(list, I(ascending ? i : 500 - i));
        }
        sort(list);
        size_t len;
        vn_obj_t *items;
        vn_obj_list_get(list, &len, &items);
        ASSERT_EQ(len, 500u);
        EXPECT_TRUE(std::is_sorted(items, items + len, [](vn_obj_t a, vn_obj_t b) {
            return VN_OBJ_SMALL_INT_VALUE(a) < VN_OBJ_SMALL_INT_VALUE(b);
        }));
    }
}

TEST_F(SortTest, KeyIsCalledOncePerItem) {
    vn_obj_t list = ints({5, 3, 9, 1, 7, 2, 8});
    key_calls = 0;
    sort(list, VN_OBJ_FROM_PTR(&counting_key_obj));
    EXPECT_EQ(key_calls, 7);
    EXPECT_EQ(repr(list), "[9, 8, 7, 5, 3, 2, 1]");

    // Without room for the keys the sort still works, calling the key at each comparison.
    key_calls = 0;
    vn_obj_t again = ints({5, 3, 9, 1, 7, 2, 8});
    vn_obj_t key = VN_OBJ_FROM_PTR(&counting_key_obj);
    vn_obj_t kw[4] = {Q("key"), key, Q("reverse"), vn_const_false};
    vn_obj_t args[5] = {again, kw[0], kw[1], kw[2], kw[3]};
    gc_fail_after(0);  // the key array is the sort's first allocation
    vn_obj_t fun = method_of(&vn_type_list, "sort");
    EXPECT_EQ(raises([&] { vn_call_function_n_kw(fun, 1, 2, args); }), "");
    gc_fail_after(-1);
    EXPECT_GT(key_calls, 7);
    EXPECT_EQ(repr(again), "[9, 8, 7, 5, 3, 2, 1]");
}

TEST_F(SortTest, ErrorsLeaveEveryItemInTheList) {
    // 3 < 'a' raises part way through; the list must still hold each item once.
    vn_obj_t list = list_of({I(3), I(1), Q("a"), I(2), I(0)});
    EXPECT_EQ(raises([&] { sort(list); }).substr(0, 39), "TypeError: unsupported types for __lt__");
    std::vector<vn_obj_t> items;
    size_t len;
    vn_obj_t *p;
    vn_obj_list_get(list, &len, &p);
    items.assign(p, p + len);
    std::sort(items.begin(), items.end());
    std::vector<vn_obj_t> expect = {I(3), I(1), Q("a"), I(2), I(0)};
    std::sort(expect.begin(), expect.end());
    EXPECT_EQ(items, expect);

    EXPECT_EQ(raises([&] { call(list, "sort", {I(1)}); }).substr(0, 10), "TypeError:");
}

size_t L_len(vn_obj_t o) {
    size_t len;
    vn_obj_t *items;
    vn_obj_list_get(o, &len, &items);
    return len;
}

// A key function that appends to the list being sorted.
vn_obj_t sort_victim;
vn_obj_t appending_key(vn_obj_t x) {
    vn_obj_list_append(sort_victim, I(99));
    return x;
}
VN_DEFINE_CONST_FUN_OBJ_1(appending_key_obj, appending_key);

vn_obj_t length_key(vn_obj_t x) {
    // What the list looks like from inside the sort.
    EXPECT_EQ(L_len(sort_victim), 0u);
    return x;
}
VN_DEFINE_CONST_FUN_OBJ_1(length_key_obj, length_key);

TEST_F(SortTest, ChangingTheListWhileSortingIsAnError) {
    sort_victim = ints({3, 1, 2});
    EXPECT_EQ(raises([&] { sort(sort_victim, VN_OBJ_FROM_PTR(&appending_key_obj)); }),
              "ValueError: list modified during sort");
    EXPECT_EQ(repr(sort_victim), "[1, 2, 3]");  // sorted, and what was added is gone

    sort_victim = ints({3, 1, 2});
    sort(sort_victim, VN_OBJ_FROM_PTR(&length_key_obj));
    EXPECT_EQ(repr(sort_victim), "[1, 2, 3]");
}

}  // namespace
