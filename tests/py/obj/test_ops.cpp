// Generic object operations: type-of, truth, equality, length, subscription, index
// normalisation, conversions and their messages, printing dispatch, iteration, protocols.
#include <cmath>
#include <cstring>
#include <vector>

#include "../vn_fixture.h"

using vn_test::catch_exc;
using vn_test::exception_line;
using vn_test::to_string;

namespace {

vn_obj_t heap_str(const char *s) {
    vn_obj_str_t *o = vn_obj_malloc<vn_obj_str_t>(&vn_type_str);
    o->len = strlen(s);
    o->data = reinterpret_cast<const uint8_t *>(s);
    o->hash = 0;
    return VN_OBJ_FROM_PTR(o);
}

vn_obj_t bytes_obj(const char *s) {
    vn_obj_str_t *o = vn_obj_malloc<vn_obj_str_t>(&vn_type_bytes);
    o->len = strlen(s);
    o->data = reinterpret_cast<const uint8_t *>(s);
    o->hash = qstr_compute_hash(o->data, o->len);
    return VN_OBJ_FROM_PTR(o);
}

vn_obj_t tuple_of(std::initializer_list<vn_obj_t> items) {
    return vn_obj_new_tuple(items.size(), items.begin());
}

vn_obj_t I(vn_int_t v) {
    return VN_OBJ_NEW_SMALL_INT(v);
}

// A type with a length of its choosing, a subscript slot and a protocol record; the object
// word is a record holding its current length.
struct sized_t {
    vn_obj_base_t base;
    vn_int_t len;
};
vn_obj_t sized_unary(vn_unary_op_t op, vn_obj_t o) {
    const sized_t *s = VN_OBJ_TO_PTR(o);
    return op == VN_UNARY_OP_LEN ? I(s->len) : VN_OBJ_NULL;
}
vn_obj_t sized_subscr(vn_obj_t o, vn_obj_t index, vn_obj_t value) {
    sized_t *s = VN_OBJ_TO_PTR(o);
    if (value != VN_OBJ_SENTINEL) {
        return VN_OBJ_NULL;
    }
    vn_int_t i = VN_OBJ_SMALL_INT_VALUE(index);
    if (i == 1) {
        s->len = 3;  // shrinks while iterated
    }
    return I(i * 10);
}
struct test_protocol_t {
    uint16_t name;
    int value;
};
const test_protocol_t test_protocol = {VN_QSTR_read, 42};

}  // namespace

VN_DEFINE_CONST_OBJ_TYPE(ops_sized_type, VN_QSTR_object, VN_TYPE_FLAG_NONE,
                         unary_op, sized_unary,
                         subscr, sized_subscr,
                         protocol, &test_protocol);
VN_DEFINE_CONST_OBJ_TYPE(ops_plain_type, VN_QSTR_set, VN_TYPE_FLAG_NONE);

class ObjTest : public VnFixture {
  protected:
    vn_obj_t sized(vn_int_t len) {
        sized_t *s = vn_obj_malloc<sized_t>(&ops_sized_type);
        s->len = len;
        return VN_OBJ_FROM_PTR(s);
    }
    vn_obj_t plain() {
        return VN_OBJ_FROM_PTR(vn_obj_malloc<vn_obj_empty_t>(&ops_plain_type));
    }
};

TEST_F(ObjTest, TypeOfEveryKindOfWord) {
    struct {
        vn_obj_t o;
        const vn_obj_type_t *type;
    } cases[] = {
        {I(5), &vn_type_int},
        {vn_obj_new_float(1.5f), &vn_type_float},
        {VN_OBJ_NEW_QSTR(VN_QSTR_len), &vn_type_str},
        {VN_OBJ_NEW_QSTR(VN_QSTR_list), &vn_type_str},  // odd and even qstr numbers
        {vn_const_none, &vn_type_NoneType},
        {vn_const_false, &vn_type_bool},
        {vn_const_true, &vn_type_bool},
        {vn_const_ellipsis, &vn_type_singleton},
        {heap_str("x"), &vn_type_str},
    };
    for (auto c : cases) {
        EXPECT_EQ(vn_obj_get_type(c.o), c.type) << to_string(c.o);
    }
    EXPECT_STREQ(vn_obj_get_type_str(vn_const_none), "NoneType");
}

TEST_F(ObjTest, Truthiness) {
    struct {
        vn_obj_t o;
        bool truth;
    } cases[] = {
        {vn_const_none, false},
        {vn_const_false, false},
        {vn_const_true, true},
        {I(0), false},
        {I(-3), true},
        {VN_OBJ_NEW_QSTR(VN_QSTR_), false},
        {VN_OBJ_NEW_QSTR(VN_QSTR_len), true},
        {vn_obj_new_float(0.0f), false},
        {vn_obj_new_float(0.5f), true},
        {vn_const_empty_tuple, false},
        {tuple_of({I(1)}), true},
        {sized(0), false},
        {sized(2), true},
        {plain(), true},  // neither a bool answer nor a length
    };
    for (auto c : cases) {
        EXPECT_EQ(vn_obj_is_true(c.o), c.truth) << to_string(c.o);
    }
}

TEST_F(ObjTest, Equality) {
    vn_obj_t nan = vn_obj_new_float(NAN);
    vn_obj_t x = vn_obj_new_float(1.5f);
    struct {
        const char *what;
        vn_obj_t a, b;
        bool equal;
    } cases[] = {
        {"same small int", I(3), I(3), true},
        {"different small ints", I(3), I(4), false},
        {"1 == 1.0 (float decides)", I(1), vn_obj_new_float(1.0f), true},
        {"1.0 == 1", vn_obj_new_float(1.0f), I(1), true},
        {"NaN is not equal to itself", nan, nan, false},
        {"x == x", x, x, true},
        {"interned vs heap string", VN_OBJ_NEW_QSTR(VN_QSTR_len), heap_str("len"), true},
        {"heap vs heap string", heap_str("abc"), heap_str("abc"), true},
        {"strings of different length", heap_str("ab"), heap_str("abc"), false},
        {"two interned strings", VN_OBJ_NEW_QSTR(VN_QSTR_len), VN_OBJ_NEW_QSTR(VN_QSTR_list), false},
        {"str never equals bytes", VN_OBJ_NEW_QSTR(VN_QSTR_len), bytes_obj("len"), false},
        {"None == None", vn_const_none, vn_const_none, true},
        {"None vs 0", vn_const_none, I(0), false},
        {"objects without equality: identity", plain(), plain(), false},
        {"int vs str", I(1), VN_OBJ_NEW_QSTR(VN_QSTR_len), false},
    };
    for (auto c : cases) {
        EXPECT_EQ(vn_obj_equal(c.a, c.b), c.equal) << c.what;
        EXPECT_EQ(vn_obj_equal_not_equal(VN_BINARY_OP_NOT_EQUAL, c.a, c.b), vn_obj_new_bool(!c.equal)) << c.what;
    }
    vn_obj_t p = plain();
    EXPECT_TRUE(vn_obj_equal(p, p));
}

TEST_F(ObjTest, StringEqualityUsesKnownHashesAsAShortcut) {
    // Same bytes, but a (deliberately wrong) stored hash: known and different hashes decide.
    vn_obj_str_t *a = VN_OBJ_TO_PTR(heap_str("abc"));
    vn_obj_str_t *b = VN_OBJ_TO_PTR(heap_str("abc"));
    a->hash = 1;
    b->hash = 2;
    EXPECT_FALSE(vn_obj_str_equal(VN_OBJ_FROM_PTR(a), VN_OBJ_FROM_PTR(b)));
    b->hash = 0;  // unknown: the bytes decide
    EXPECT_TRUE(vn_obj_str_equal(VN_OBJ_FROM_PTR(a), VN_OBJ_FROM_PTR(b)));
}

TEST_F(ObjTest, HashRules) {
    vn_obj_t s = heap_str("len");
    struct {
        const char *what;
        vn_obj_t o;
        vn_obj_t hash;
    } cases[] = {
        {"small int", I(-12), I(-12)},
        {"1.0 hashes like 1", vn_obj_new_float(1.0f), I(1)},
        {"1.5 hashes like 1", vn_obj_new_float(1.5f), I(1)},
        {"-2.5 truncates", vn_obj_new_float(-2.5f), I(-2)},
        {"interned string", VN_OBJ_NEW_QSTR(VN_QSTR_len), I(98)},
        {"heap string, hash computed on demand", s, I(98)},
        {"bytes", bytes_obj("len"), I(98)},
        {"bool through its slot", vn_const_true, I(1)},
    };
    for (auto c : cases) {
        EXPECT_EQ(vn_obj_hash(c.o), c.hash) << c.what;
    }
    EXPECT_EQ(static_cast<vn_obj_str_t *>(VN_OBJ_TO_PTR(s))->hash, 98u) << "stored after the first use";
    vn_obj_t p = plain();
    EXPECT_EQ(vn_obj_hash(p), vn_obj_hash(p)) << "identity hash for a type without unary_op";
    EXPECT_NE(vn_obj_hash(p), vn_obj_hash(plain()));
    EXPECT_TRUE(VN_OBJ_IS_SMALL_INT(vn_obj_hash(vn_obj_new_float(3e38f))));
    vn_obj_t exc = catch_exc([&] { vn_obj_hash(sized(1)); });
    EXPECT_EQ(exception_line(exc), "TypeError: unsupported type for __hash__: 'object'");
}

TEST_F(ObjTest, LengthAndItsError) {
    EXPECT_EQ(vn_obj_len(bytes_obj("abcd")), I(4));
    EXPECT_EQ(vn_obj_len(tuple_of({I(1), I(2)})), I(2));
    EXPECT_EQ(vn_obj_len_maybe(I(3)), VN_OBJ_NULL);
    vn_obj_t exc = catch_exc([] { vn_obj_len(vn_const_none); });
    EXPECT_EQ(exception_line(exc), "TypeError: object of type 'NoneType' has no len()");
}

TEST_F(ObjTest, IndexNormalisation) {
    const vn_obj_type_t *t = &vn_type_list;
    struct {
        vn_int_t index;
        bool slice;
        size_t want;
    } ok[] = {{0, false, 0}, {4, false, 4}, {-1, false, 4}, {-5, false, 0},
              {-9, true, 0}, {9, true, 5}, {-2, true, 3}, {5, true, 5}};
    for (auto c : ok) {
        EXPECT_EQ(vn_get_index(t, 5, I(c.index), c.slice), c.want) << c.index;
    }
    EXPECT_EQ(vn_get_index(t, 5, vn_const_true, false), 1u) << "bool converts to an index";
    for (vn_int_t bad : {5, -6, 100}) {
        vn_obj_t exc = catch_exc([&] { vn_get_index(t, 5, I(bad), false); });
        EXPECT_EQ(exception_line(exc), "IndexError: index out of range") << bad;
    }
    vn_obj_t exc = catch_exc([&] { vn_get_index(t, 5, VN_OBJ_NEW_QSTR(VN_QSTR_len), false); });
    EXPECT_EQ(exception_line(exc), "TypeError: list indices must be integers, not str");
}

TEST_F(ObjTest, SubscriptionErrorsNameTheOperation) {
    struct {
        vn_obj_t value;
        const char *line;
    } cases[] = {
        {VN_OBJ_SENTINEL, "TypeError: 'NoneType' object isn't subscriptable"},
        {VN_OBJ_NULL, "TypeError: 'NoneType' object doesn't support item deletion"},
        {I(1), "TypeError: 'NoneType' object doesn't support item assignment"},
    };
    for (auto c : cases) {
        vn_obj_t exc = catch_exc([&] { vn_obj_subscr(vn_const_none, I(0), c.value); });
        EXPECT_EQ(exception_line(exc), c.line);
    }
    EXPECT_EQ(vn_obj_subscr(tuple_of({I(7), I(8)}), I(-1), VN_OBJ_SENTINEL), I(8));
}

TEST_F(ObjTest, Conversions) {
    vn_int_t i;
    EXPECT_TRUE(vn_obj_get_int_maybe(vn_const_true, &i));
    EXPECT_EQ(i, 1);
    EXPECT_TRUE(vn_obj_get_int_maybe(I(-7), &i));
    EXPECT_EQ(i, -7);
    EXPECT_FALSE(vn_obj_get_int_maybe(vn_obj_new_float(1.0f), &i)) << "a float is not an index";
    EXPECT_FALSE(vn_obj_get_int_maybe(vn_const_none, &i));

    vn_float_t f;
    EXPECT_TRUE(vn_obj_get_float_maybe(I(3), &f));
    EXPECT_EQ(f, 3.0f);
    EXPECT_TRUE(vn_obj_get_float_maybe(vn_const_false, &f));
    EXPECT_EQ(f, 0.0f);
    vn_float_t re, im;
    EXPECT_TRUE(vn_obj_get_complex_maybe(vn_obj_new_float(2.5f), &re, &im));
    EXPECT_EQ(re, 2.5f);
    EXPECT_EQ(im, 0.0f);

    struct {
        void (*op)();
        const char *line;
    } errors[] = {
        {[] { vn_obj_get_int(vn_const_none); }, "TypeError: can't convert NoneType to int"},
        {[] { vn_obj_get_float(VN_OBJ_NEW_QSTR(VN_QSTR_len)); }, "TypeError: can't convert str to float"},
        {[] {
             vn_float_t a, b;
             vn_obj_get_complex(vn_const_none, &a, &b);
         },
         "TypeError: can't convert NoneType to complex"},
        {[] {
             size_t n;
             vn_obj_t *items;
             vn_obj_get_array(vn_const_none, &n, &items);
         },
         "TypeError: object 'NoneType' isn't a tuple or list"},
    };
    for (auto e : errors) {
        EXPECT_EQ(exception_line(catch_exc(e.op)), e.line);
    }
}

TEST_F(ObjTest, ArraysWithoutCopying) {
    vn_obj_t t = tuple_of({I(1), I(2), I(3)});
    size_t n;
    vn_obj_t *items;
    vn_obj_get_array(t, &n, &items);
    EXPECT_EQ(n, 3u);
    EXPECT_EQ(items, static_cast<vn_obj_tuple_t *>(VN_OBJ_TO_PTR(t))->items);
    vn_obj_t exc = catch_exc([&] { vn_obj_get_array_fixed_n(t, 2, &items); });
    EXPECT_EQ(exception_line(exc), "ValueError: requested length 2 but object has length 3");
}

TEST_F(ObjTest, PrintingDispatch) {
    EXPECT_EQ(to_string(VN_OBJ_NULL), "(nil)");
    EXPECT_EQ(to_string(vn_const_none), "None");
    EXPECT_EQ(to_string(vn_const_none, PRINT_JSON), "null");
    EXPECT_EQ(to_string(vn_const_true), "True");
    EXPECT_EQ(to_string(vn_const_false, PRINT_JSON), "false");
    EXPECT_EQ(to_string(vn_const_ellipsis), "Ellipsis");
    EXPECT_EQ(to_string(vn_const_notimplemented), "NotImplemented");
    EXPECT_EQ(to_string(plain()), "<set>") << "a type without a print slot";
    EXPECT_EQ(to_string(plain(), PRINT_JSON), "<raised TypeError: can't convert set to json>");
}

TEST_F(ObjTest, PrintingStopsWhenAKeyboardInterruptIsPending) {
    vn_sched_keyboard_interrupt();
    EXPECT_EQ(to_string(vn_const_true), "");
    vn_obj_t exc = catch_exc([] { vn_handle_pending(true); });
    EXPECT_EQ(exc, VN_OBJ_FROM_PTR(&VN_STATE_VM(vn_kbd_exception)));
    EXPECT_EQ(to_string(vn_const_true), "True");
}

TEST_F(ObjTest, GenericSubscriptIteratorRereadsTheLength) {
    vn_obj_t s = sized(5);
    vn_obj_iter_buf_t buf;
    vn_obj_t it = vn_obj_generic_subscript_getiter(s, &buf);
    EXPECT_EQ(vn_obj_get_type(it), &vn_type_polymorph_iter);
    vn_iternext_fun_t next = VN_OBJ_TYPE_GET_SLOT_ITERNEXT(&vn_type_polymorph_iter);
    std::vector<vn_int_t> got;
    for (vn_obj_t item; (item = next(it)) != VN_OBJ_STOP_ITERATION;) {
        got.push_back(VN_OBJ_SMALL_INT_VALUE(item));
    }
    EXPECT_EQ(got, (std::vector<vn_int_t>{0, 10, 20})) << "the object shrank to 3 while iterated";
}

TEST_F(ObjTest, IdentityAndIds) {
    EXPECT_EQ(vn_identity(I(4)), I(4));
    EXPECT_EQ(vn_obj_id(I(4)), I(9)) << "the word's bit pattern";
    EXPECT_EQ(vn_obj_id(vn_const_none), I(0xe));
}

TEST_F(ObjTest, ProtocolsAreFoundByName) {
    vn_obj_t s = sized(1);
    EXPECT_EQ(vn_proto_get(VN_QSTR_read, s), &test_protocol);
    EXPECT_EQ(vn_proto_get(VN_QSTR_write, s), nullptr);
    EXPECT_EQ(vn_proto_get(VN_QSTR_read, I(1)), nullptr);
    vn_obj_t exc = catch_exc([] { vn_proto_get_or_throw(VN_QSTR_write, vn_const_none); });
    EXPECT_EQ(exception_line(exc), "TypeError: 'NoneType' object does not support 'write'");
}

TEST_F(ObjTest, BuffersRaiseOnlyWhenAsked) {
    vn_buffer_info_t info;
    EXPECT_FALSE(vn_get_buffer(I(1), &info, VN_BUFFER_READ));
    vn_obj_t exc = catch_exc([&] { vn_get_buffer_raise(I(1), &info, VN_BUFFER_READ); });
    EXPECT_EQ(exception_line(exc), "TypeError: object with buffer protocol required");
}

TEST_F(ObjTest, BoolBehavesAsZeroAndOne) {
    const vn_obj_type_t *b = &vn_type_bool;
    EXPECT_EQ(VN_OBJ_TYPE_GET_SLOT(b, binary_op)(VN_BINARY_OP_AND, vn_const_true, vn_const_false), vn_const_false);
    EXPECT_EQ(VN_OBJ_TYPE_GET_SLOT(b, binary_op)(VN_BINARY_OP_XOR, vn_const_true, vn_const_false), vn_const_true);
    EXPECT_EQ(VN_OBJ_TYPE_GET_SLOT(b, binary_op)(VN_BINARY_OP_ADD, vn_const_true, I(1)), I(2));
    EXPECT_EQ(VN_OBJ_TYPE_GET_SLOT(b, unary_op)(VN_UNARY_OP_HASH, vn_const_true), I(1));
    EXPECT_TRUE(vn_obj_equal(vn_const_true, I(1)));
    vn_obj_t one = I(1);
    EXPECT_EQ(VN_OBJ_TYPE_GET_SLOT(b, make_new)(b, 1, 0, &one), vn_const_true);
    EXPECT_EQ(VN_OBJ_TYPE_GET_SLOT(b, make_new)(b, 0, 0, nullptr), vn_const_false);
    vn_obj_t exc = catch_exc([&] {
        vn_obj_t two[2] = {one, one};
        VN_OBJ_TYPE_GET_SLOT(b, make_new)(b, 2, 0, two);
    });
    EXPECT_EQ(exception_line(exc), "TypeError: function expected at most 1 arguments, got 2");
}
