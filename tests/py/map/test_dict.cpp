// dict, OrderedDict and the views: methods and their messages, read-only tables, equality,
// operators, printing (also as JSON), iteration.
#include "../list/seq_test_util.h"

using namespace seq_test;

namespace {

// Checks dict and OrderedDict through method calls, subscripts, operators and the direct store and
// get functions. Most tests build a small dictionary with dict_of, act on it, then compare its
// printed text, so the expected strings depend on iteration order: slot order for a dict,
// insertion order for an OrderedDict. Tables of lambdas get a fresh dictionary for each case,
// except the read-only test, whose cases all share one constant dictionary and rely on every
// change being refused.
class DictTest : public VnFixture {};

// A dict iterates in slot order: with 16 slots, small-int keys come out in ascending order.
vn_obj_t dict_of(std::initializer_list<vn_obj_t> kv, const vn_obj_type_t *type = &vn_type_dict) {
    // Only the plain dict needs a chosen size, since its order follows from the slot count. An
    // OrderedDict keeps insertion order at any size.
    vn_obj_t d = type == &vn_type_dict ? vn_obj_new_dict(16) : make(type);
    // Keys and values alternate, so the list must hold an even number of objects; with an odd one
    // p[1] would read past the end and the loop would step over it.
    for (auto p = kv.begin(); p != kv.end(); p += 2) {
        vn_obj_dict_store(d, p[0], p[1]);
    }
    return d;
}

// A read-only dictionary like a module's globals table.
const vn_rom_map_elem_t fixed_table[] = {
    {VN_ROM_QSTR(VN_QSTR_start), VN_ROM_INT(1)},
    {VN_ROM_QSTR(VN_QSTR_stop), VN_ROM_INT(2)},
};
VN_DEFINE_CONST_DICT(fixed_dict, fixed_table);

// Gives the same object on each call, so a change made by one test would show in others.
vn_obj_t fixed() {
    return VN_OBJ_FROM_PTR(&fixed_dict);
}

TEST_F(DictTest, MethodResults) {
    // The result column is the printed return value and the after column the printed dictionary,
    // so a method that returns the right thing but changes too much still fails. A range(5, 7)
    // serves as a pair because it yields exactly two values, 5 as key and 6 as value. The fromkeys
    // cases ignore the dictionary passed in, which therefore stays as it was.
    struct {
        const char *what;
        vn_obj_t (*run)(vn_obj_t d);
        const char *result;
        const char *after;
    } cases[] = {
        {"get present", [](vn_obj_t d) { return call(d, "get", {I(1)}); }, "'a'", "{1: 'a'}"},
        {"get absent", [](vn_obj_t d) { return call(d, "get", {I(2)}); }, "None", "{1: 'a'}"},
        {"get default", [](vn_obj_t d) { return call(d, "get", {I(2), I(0)}); }, "0", "{1: 'a'}"},
        {"setdefault absent", [](vn_obj_t d) { return call(d, "setdefault", {I(2), Q("b")}); }, "'b'", "{1: 'a', 2: 'b'}"},
        {"setdefault present", [](vn_obj_t d) { return call(d, "setdefault", {I(1), Q("b")}); }, "'a'", "{1: 'a'}"},
        {"setdefault None", [](vn_obj_t d) { return call(d, "setdefault", {I(2)}); }, "None", "{1: 'a', 2: None}"},
        {"pop", [](vn_obj_t d) { return call(d, "pop", {I(1)}); }, "'a'", "{}"},
        {"pop default", [](vn_obj_t d) { return call(d, "pop", {I(5), I(0)}); }, "0", "{1: 'a'}"},
        {"popitem", [](vn_obj_t d) { return call(d, "popitem"); }, "(1, 'a')", "{}"},
        {"clear", [](vn_obj_t d) { return call(d, "clear"); }, "None", "{}"},
        {"copy", [](vn_obj_t d) { return call(d, "copy"); }, "{1: 'a'}", "{1: 'a'}"},
        {"update from dict", [](vn_obj_t d) { return call(d, "update", {dict_of({I(2), I(3)})}); }, "None",
         "{1: 'a', 2: 3}"},
        {"update from pairs", [](vn_obj_t d) { return call(d, "update", {list_of({tuple_of({I(1), I(9)}), ints({2, 8})})}); },
         "None", "{1: 9, 2: 8}"},
        {"update from pair iterators", [](vn_obj_t d) { return call(d, "update", {list_of({vn_obj_new_range(5, 7, 1)})}); },
         "None", "{1: 'a', 5: 6}"},
        {"update with keywords", [](vn_obj_t d) { return call(d, "update", {}, {Q("x"), I(1)}); }, "None",
         "{1: 'a', 'x': 1}"},
        {"update with itself", [](vn_obj_t d) { return call(d, "update", {d}); }, "None", "{1: 'a'}"},
        {"keys", [](vn_obj_t d) { return call(d, "keys"); }, "dict_keys([1])", "{1: 'a'}"},
        {"values", [](vn_obj_t d) { return call(d, "values"); }, "dict_values(['a'])", "{1: 'a'}"},
        {"items", [](vn_obj_t d) { return call(d, "items"); }, "dict_items([(1, 'a')])", "{1: 'a'}"},
        {"__getitem__", [](vn_obj_t d) { return call(d, "__getitem__", {I(1)}); }, "'a'", "{1: 'a'}"},
        {"__setitem__", [](vn_obj_t d) { return call(d, "__setitem__", {I(1), I(0)}); }, "None", "{1: 0}"},
        {"__delitem__", [](vn_obj_t d) { return call(d, "__delitem__", {I(1)}); }, "None", "{}"},
        // Sized for the two keys: 2 % 2 comes before 1 % 2.
        {"fromkeys", [](vn_obj_t) { return call(VN_OBJ_FROM_PTR(&vn_type_dict), "fromkeys", {ints({1, 2})}); }, "{2: None, 1: None}",
         "{1: 'a'}"},
        {"fromkeys with a value",
         [](vn_obj_t) { return call(VN_OBJ_FROM_PTR(&vn_type_ordereddict), "fromkeys", {ints({2, 1}), I(0)}); },
         "OrderedDict({2: 0, 1: 0})", "{1: 'a'}"},
    };
    for (auto &c : cases) {
        // Built anew for each case, because many of the methods change it.
        vn_obj_t d = dict_of({I(1), Q("a")});
        vn_obj_t result = VN_OBJ_NULL;
        // An empty text means that nothing was raised; result is then set and can be printed.
        EXPECT_EQ(raises([&] { result = c.run(d); }), "") << c.what;
        EXPECT_EQ(repr(result), c.result) << c.what;
        EXPECT_EQ(repr(d), c.after) << c.what;
    }
}

TEST_F(DictTest, Errors) {
    // The message for two positional arguments says 3 because self is counted. The wrong-length
    // pairs hold one and three items, so both sides of the required length of two are covered. The
    // cases on an empty or an ordered dictionary build their own and leave d alone.
    struct {
        const char *what;
        void (*run)(vn_obj_t d);
        const char *error;
    } cases[] = {
        {"load absent", [](vn_obj_t d) { subscr_load(d, I(5)); }, "KeyError: 5"},
        {"delete absent", [](vn_obj_t d) { vn_obj_subscr(d, Q("k"), VN_OBJ_NULL); }, "KeyError: k"},
        {"pop absent", [](vn_obj_t d) { call(d, "pop", {I(5)}); }, "KeyError: 5"},
        {"popitem empty", [](vn_obj_t) { call(make(&vn_type_dict), "popitem"); }, "KeyError: pop from empty dict"},
        {"vn_obj_dict_get", [](vn_obj_t d) { vn_obj_dict_get(d, I(2)); }, "KeyError: 2"},
        {"unhashable key", [](vn_obj_t d) { vn_obj_dict_store(d, ints({}), I(1)); },
         "TypeError: unsupported type for __hash__: 'list'"},
        {"short pair", [](vn_obj_t d) { call(d, "update", {list_of({tuple_of({I(1)})})}); },
         "ValueError: dict update sequence has wrong length"},
        {"long pair", [](vn_obj_t d) { call(d, "update", {list_of({vn_obj_new_range(0, 3, 1)})}); },
         "ValueError: dict update sequence has wrong length"},
        {"two positionals", [](vn_obj_t d) { call(d, "update", {d, d}); },
         "TypeError: function expected at most 2 arguments, got 3"},
        {"move_to_end on a dict", [](vn_obj_t d) { call(d, "move_to_end", {I(1)}); },
         "TypeError: self must be of type OrderedDict, not dict"},
        {"move_to_end absent", [](vn_obj_t) { call(dict_of({I(1), I(1)}, &vn_type_ordereddict), "move_to_end", {I(2)}); },
         "KeyError: 2"},
        {"hash", [](vn_obj_t d) { vn_unary_op(VN_UNARY_OP_HASH, d); }, "TypeError: unsupported type for __hash__: 'dict'"},
        {"hash of keys", [](vn_obj_t d) { vn_unary_op(VN_UNARY_OP_HASH, call(d, "keys")); },
         "TypeError: unsupported type for __hash__: 'dict_view'"},
    };
    for (auto &c : cases) {
        vn_obj_t d = dict_of({I(1), Q("a")});
        EXPECT_EQ(raises([&] { c.run(d); }), c.error) << c.what;
        // A failed call must leave the dictionary untouched, with no half-made entry from an
        // unhashable key or a bad pair.
        EXPECT_EQ(repr(d), "{1: 'a'}") << c.what;
    }
}

TEST_F(DictTest, ReadOnlyTables) {
    vn_obj_t d = fixed();
    EXPECT_EQ(subscr_load(d, VN_OBJ_NEW_QSTR(VN_QSTR_stop)), I(2));
    // The table's keys are interned strings, and a heap string with the same text must still find
    // its entry.
    EXPECT_EQ(subscr_load(d, heap_str("start")), I(1));
    EXPECT_EQ(vn_obj_len(d), I(2));
    EXPECT_EQ(repr(d), "{'start': 1, 'stop': 2}");  // table order
    // Each entry tries one way of changing the table. The |= case is refused although its right
    // side is empty, so the refusal does not depend on there being something to add.
    struct {
        const char *what;
        void (*run)(vn_obj_t d);
    } changes[] = {
        {"store", [](vn_obj_t d) { vn_obj_subscr(d, I(1), I(1)); }},
        {"delete", [](vn_obj_t d) { vn_obj_subscr(d, VN_OBJ_NEW_QSTR(VN_QSTR_stop), VN_OBJ_NULL); }},
        {"clear", [](vn_obj_t d) { call(d, "clear"); }},
        {"pop", [](vn_obj_t d) { call(d, "pop", {VN_OBJ_NEW_QSTR(VN_QSTR_stop)}); }},
        {"popitem", [](vn_obj_t d) { call(d, "popitem"); }},
        {"setdefault", [](vn_obj_t d) { call(d, "setdefault", {I(1)}); }},
        {"update", [](vn_obj_t d) { call(d, "update", {}, {Q("x"), I(1)}); }},
        {"|=", [](vn_obj_t d) { vn_binary_op(VN_BINARY_OP_INPLACE_OR, d, make(&vn_type_dict)); }},
    };
    for (auto &c : changes) {
        // The exception carries no message, so the text ends right after the colon and space.
        EXPECT_EQ(raises([&] { c.run(d); }), "TypeError: ") << c.what;
    }
    // A copy is an ordinary dictionary with the same contents.
    vn_obj_t copy = call(d, "copy");
    vn_obj_dict_store(copy, Q("step"), I(3));
    EXPECT_EQ(repr(copy), "{'start': 1, 'stop': 2, 'step': 3}");
    // Storing into the copy must not reach the original: the two do not share a table.
    EXPECT_EQ(repr(d), "{'start': 1, 'stop': 2}");
    // Method tables are read-only dictionaries too.
    EXPECT_NE(method_of(&vn_type_dict, "setdefault"), VN_OBJ_NULL);
    // Looking up a name that is not a dict method gives null here.
    EXPECT_EQ(method_of(&vn_type_dict, "sort"), VN_OBJ_NULL);
    EXPECT_EQ(vn_obj_len(VN_OBJ_FROM_PTR(&vn_const_empty_dict_obj)), I(0));
}

TEST_F(DictTest, OrderedDictKeepsInsertionOrder) {
    vn_obj_t od = dict_of({Q("c"), I(1), Q("a"), I(2), Q("b"), I(3)}, &vn_type_ordereddict);
    // Deleting 'a' and storing it again puts it at the end with its new value, not back in its old
    // place.
    vn_obj_subscr(od, Q("a"), VN_OBJ_NULL);
    vn_obj_dict_store(od, Q("d"), I(4));
    vn_obj_dict_store(od, Q("a"), I(5));
    EXPECT_EQ(repr(od), "OrderedDict({'c': 1, 'b': 3, 'd': 4, 'a': 5})");
    // An OrderedDict pops its last entry, unlike the plain dict at the end of this test.
    EXPECT_EQ(repr(call(od, "popitem")), "('a', 5)");
    call(od, "move_to_end", {Q("c")});
    EXPECT_EQ(repr(od), "OrderedDict({'b': 3, 'd': 4, 'c': 1})");
    // With last set to False the key moves to the front; without it, as above, to the end.
    call(od, "move_to_end", {Q("c")}, {Q("last"), vn_const_false});
    EXPECT_EQ(repr(od), "OrderedDict({'c': 1, 'b': 3, 'd': 4})");
    EXPECT_EQ(repr(to_list(od)), "['c', 'b', 'd']");
    EXPECT_EQ(repr(call(od, "copy")), "OrderedDict({'c': 1, 'b': 3, 'd': 4})");
    // A plain dict iterates in slot (hash) order instead: small ints sit at their own slot.
    vn_obj_t d = vn_obj_new_dict(8);
    // Inserted as 5, 1, 3 but read back as 1, 3, 5.
    for (int k : {5, 1, 3}) {
        vn_obj_dict_store(d, I(k), I(0));
    }
    EXPECT_EQ(repr(to_list(d)), "[1, 3, 5]");
    EXPECT_EQ(repr(call(d, "popitem")), "(1, 0)");  // the lowest slot
}

TEST_F(DictTest, Construction) {
    EXPECT_EQ(repr(make(&vn_type_dict)), "{}");
    // Takes pairs and keywords in one call. The entries are then looked up one by one, so the test
    // does not depend on where the string key lands in slot order.
    vn_obj_t built = make(&vn_type_dict, {list_of({tuple_of({I(1), I(2)})})}, {Q("k"), I(3)});
    EXPECT_EQ(vn_obj_dict_get(built, I(1)), I(2));
    EXPECT_EQ(vn_obj_dict_get(built, Q("k")), I(3));
    EXPECT_EQ(vn_obj_len(built), I(2));
    // Contents are taken over but not the type: the result prints without the OrderedDict name.
    EXPECT_EQ(repr(make(&vn_type_dict, {dict_of({I(1), I(2)}, &vn_type_ordereddict)})), "{1: 2}");
    EXPECT_EQ(repr(make(&vn_type_ordereddict, {}, {Q("z"), I(1), Q("a"), I(2)})), "OrderedDict({'z': 1, 'a': 2})");
    EXPECT_EQ(raises([] { make(&vn_type_dict, {I(1)}); }), "TypeError: 'int' object isn't iterable");
}

TEST_F(DictTest, EqualityAndOperators) {
    vn_obj_t a = dict_of({I(1), I(2), I(3), I(4)});
    vn_obj_t b = dict_of({I(3), I(4), I(1), I(2)});
    EXPECT_TRUE(vn_obj_equal(a, b));
    // The keys agree and one value differs; the next check has a key missing. Either is enough to
    // make two dictionaries unequal.
    EXPECT_FALSE(vn_obj_equal(a, dict_of({I(1), I(2), I(3), I(5)})));
    EXPECT_FALSE(vn_obj_equal(a, dict_of({I(1), I(2)})));
    // Comparing with an unrelated type gives false and does not raise.
    EXPECT_FALSE(vn_obj_equal(a, I(1)));
    vn_obj_t o1 = dict_of({I(1), I(2), I(3), I(4)}, &vn_type_ordereddict);
    vn_obj_t o2 = dict_of({I(3), I(4), I(1), I(2)}, &vn_type_ordereddict);
    EXPECT_FALSE(vn_obj_equal(o1, o2));  // order matters between OrderedDicts
    EXPECT_TRUE(vn_obj_equal(o1, dict_of({I(1), I(2), I(3), I(4)}, &vn_type_ordereddict)));
    // o2 holds 3 before 1 while a iterates 1 before 3, yet they are equal: order counts only when
    // both sides are OrderedDicts.
    EXPECT_TRUE(vn_obj_is_true(slot_binary(VN_BINARY_OP_EQUAL, o2, a)));  // an OrderedDict and a dict

    EXPECT_TRUE(vn_obj_is_true(vn_binary_op(VN_BINARY_OP_IN, I(3), a)));
    // 2 is a value in a, not a key, and membership looks at keys only.
    EXPECT_FALSE(vn_obj_is_true(vn_binary_op(VN_BINARY_OP_IN, I(2), a)));
    // The right operand wins for a shared key, so 1 maps to 0. The merge goes into a new
    // dictionary and a keeps 1: 2.
    vn_obj_t merged = vn_binary_op(VN_BINARY_OP_OR, a, dict_of({I(1), I(0), I(9), I(9)}));
    EXPECT_EQ(repr(merged), "{1: 0, 3: 4, 9: 9}");
    EXPECT_EQ(repr(a), "{1: 2, 3: 4}");
    EXPECT_EQ(raises([&] { vn_binary_op(VN_BINARY_OP_OR, a, ints({})); }),
              "TypeError: unsupported types for __or__: 'dict', 'list'");
    // The in-place form accepts a list of pairs, where plain | just refused a list. It must also
    // return the very same object, hence the identity check.
    EXPECT_EQ(vn_binary_op(VN_BINARY_OP_INPLACE_OR, a, list_of({tuple_of({I(5), I(6)})})), a);
    EXPECT_EQ(repr(a), "{1: 2, 3: 4, 5: 6}");
    EXPECT_EQ(vn_obj_len(a), I(3));
    EXPECT_FALSE(vn_obj_is_true(make(&vn_type_dict)));
}

TEST_F(DictTest, Views) {
    vn_obj_t d = dict_of({I(1), Q("a"), I(2), Q("b")});
    // All three views are taken before the later changes and reused after them, which is what
    // makes the checks on liveness meaningful.
    vn_obj_t keys = call(d, "keys");
    vn_obj_t values = call(d, "values");
    vn_obj_t items = call(d, "items");
    EXPECT_EQ(repr(to_list(keys)), "[1, 2]");
    EXPECT_EQ(repr(to_list(values)), "['a', 'b']");
    EXPECT_EQ(repr(to_list(items)), "[(1, 'a'), (2, 'b')]");
    EXPECT_TRUE(vn_obj_is_true(vn_binary_op(VN_BINARY_OP_IN, I(2), keys)));
    EXPECT_FALSE(vn_obj_is_true(vn_binary_op(VN_BINARY_OP_IN, Q("a"), keys)));
    EXPECT_TRUE(vn_obj_is_true(vn_binary_op(VN_BINARY_OP_IN, Q("a"), values)));  // by iterating
    // A view is live: it sees later changes.
    vn_obj_dict_store(d, I(3), Q("c"));
    EXPECT_EQ(vn_obj_len(items), I(3));
    EXPECT_EQ(repr(keys), "dict_keys([1, 2, 3])");
    // A values view can be hashed, with the same result each time, whereas a keys view refuses.
    EXPECT_EQ(vn_unary_op(VN_UNARY_OP_HASH, values), vn_unary_op(VN_UNARY_OP_HASH, values));
    call(d, "clear");
    // After the clear, the old view is empty and therefore false.
    EXPECT_FALSE(vn_obj_is_true(values));
    EXPECT_EQ(repr(items), "dict_items([])");
}

TEST_F(DictTest, Printing) {
    // Ordered, so the expected text does not depend on the slots of a string key and an int key.
    vn_obj_t d = dict_of({Q("k"), list_of({I(1), vn_const_none}), I(2), Q("v")}, &vn_type_ordereddict);
    EXPECT_EQ(repr(d), "OrderedDict({'k': [1, None], 2: 'v'})");
    // Strings inside a container keep their quotes even when the container is printed in PRINT_STR
    // form.
    EXPECT_EQ(vn_test::to_string(dict_of({Q("k"), Q("v")}), PRINT_STR), "{'k': 'v'}");

    std::string out;
    vn_print_ext_t ext = {vn_test::string_print(&out), ", ", ": "};
    vn_obj_print_helper(&ext.base, d, PRINT_JSON);
    EXPECT_EQ(out, "{\"k\": [1, null], \"2\": \"v\"}");  // no type name; non-string keys quoted
    // The printer appends to the string it was given, so the earlier output has to go first.
    out.clear();
    // The separators are read from ext when printing, so changing the fields is enough for the
    // compact form.
    ext.item_separator = ",";
    ext.key_separator = ":";
    vn_obj_print_helper(&ext.base, dict_of({I(1), I(2), I(3), I(4)}), PRINT_JSON);
    EXPECT_EQ(out, "{\"1\":2,\"3\":4}");
}

TEST_F(DictTest, IteratingWithACallerBufferAllocatesNothing) {
    vn_obj_t d = dict_of({I(1), I(2), I(3), I(4)});
    // The views are created here, before the allocation count is read. The items view is left out:
    // it yields a (key, value) tuple at each step.
    for (vn_obj_t o : {d, call(d, "keys"), call(d, "values")}) {
        // Holds the iterator's state, so it has to stay alive until the loop below has finished.
        vn_obj_iter_buf_t buf;
        size_t before = allocations();
        vn_obj_t it = vn_getiter(o, &buf);
        size_t n = 0;
        while (vn_iternext(it) != VN_OBJ_STOP_ITERATION) {
            n++;
        }
        // Shows that the loop really visited both entries; an iterator that stopped at once would
        // also allocate nothing.
        EXPECT_EQ(n, 2u);
        EXPECT_EQ(allocations(), before) << repr(o);
    }
}

}  // namespace
