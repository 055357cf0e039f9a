// Calls: the call slot, method calls with and without self, the star form with * and **
// expansion, and the protected calls.
#include "rt_fixture.h"

using rt::eval;
using rt::I;
using rt::Q;

namespace {

// Records how it was called: "p1 p2 | k1=v1 k2=v2".
std::string last_call;

vn_obj_t record_fun(size_t n_args, const vn_obj_t *args, vn_map_t *kw) {
    last_call.clear();
    for (size_t i = 0; i < n_args; i++) {
        last_call.append(i ? " " : "").append(vn_test::to_string(args[i]));
    }
    last_call.append(" |");
    for (size_t i = 0; i < kw->used; i++) {
        last_call.append(" ").append(vn_test::to_string(kw->table[i].key, PRINT_STR)).append("=");
        last_call.append(vn_test::to_string(kw->table[i].value));
    }
    return vn_const_none;
}
VN_DEFINE_CONST_FUN_OBJ_KW(record_obj, 0, record_fun);

// A mapping that is not a dict: keys() gives ('x', 'yy'), m[k] the key's length.
vn_obj_t mapping_keys(vn_obj_t self) {
    (void)self;
    return rt::tuple({Q("x"), vn_obj_new_str("yy", 2)});
}
VN_DEFINE_CONST_FUN_OBJ_1(mapping_keys_obj, mapping_keys);
vn_obj_t mapping_getitem(vn_obj_t self, vn_obj_t key) {
    (void)self;
    size_t len;
    vn_obj_str_get_data(key, &len);
    return I(static_cast<vn_int_t>(len));
}
VN_DEFINE_CONST_FUN_OBJ_2(mapping_getitem_obj, mapping_getitem);
const vn_rom_map_elem_t mapping_locals_table[] = {
    {VN_ROM_QSTR(VN_QSTR_keys), VN_ROM_PTR(&mapping_keys_obj)},
    {VN_ROM_QSTR(VN_QSTR___getitem__), VN_ROM_PTR(&mapping_getitem_obj)},
};
VN_DEFINE_CONST_DICT(mapping_locals_dict, mapping_locals_table);
vn_obj_full_type_t mapping_type;

vn_obj_t raise_fun(vn_obj_t arg) {
    vn_raise_ValueError("callback failed");
    return arg;
}
VN_DEFINE_CONST_FUN_OBJ_1(raise_obj, raise_fun);

}  // namespace

class CallTest : public RtFixture {
  protected:
    void SetUp() override {
        RtFixture::SetUp();
        memset(&mapping_type, 0, sizeof(mapping_type));
        mapping_type.base.type = &vn_type_type;
        mapping_type.name = static_cast<uint16_t>(qstr_from_str("Mapping"));
        VN_OBJ_TYPE_SET_SLOT(&mapping_type, locals_dict, &mapping_locals_dict, 1);
        last_call.clear();
    }
    vn_obj_t record() {
        return VN_OBJ_FROM_PTR(&record_obj);
    }
    // Calls record through the star form: words = [self?] positional kw-pairs, then the bitmap.
    std::string star(bool have_self, size_t n_pos, size_t n_kw, std::vector<vn_obj_t> words, vn_uint_t bits) {
        words.insert(words.begin(), record());
        words.push_back(I(static_cast<vn_int_t>(bits)));
        std::string r = eval([&] { return vn_call_method_n_kw_var(have_self, n_pos | (n_kw << 8), words.data()); });
        return r == "None" ? last_call : r;
    }
    vn_obj_t dict(std::initializer_list<std::pair<vn_obj_t, vn_obj_t>> items) {
        vn_obj_t d = vn_obj_new_dict(items.size());
        for (auto &kv : items) {
            vn_obj_dict_store(d, kv.first, kv.second);
        }
        return d;
    }
};

TEST_F(CallTest, NotCallable) {
    EXPECT_EQ(eval([&] { return vn_call_function_0(I(3)); }), "raise TypeError: 'int' object isn't callable");
}

TEST_F(CallTest, MethodCallWithAndWithoutSelf) {
    vn_obj_t with_self[5] = {record(), I(1), I(2), Q("k"), I(3)};
    vn_call_method_n_kw(1, 1, with_self);
    EXPECT_EQ(last_call, "1 2 | k=3");
    vn_obj_t without_self[5] = {record(), VN_OBJ_NULL, I(2), Q("k"), I(3)};
    vn_call_method_n_kw(1, 1, without_self);
    EXPECT_EQ(last_call, "2 | k=3");
    vn_obj_t kw_only[3] = {Q("k"), I(3)};
    vn_call_method_self_n_kw(record(), I(9), 0, 1, kw_only);
    EXPECT_EQ(last_call, "9 | k=3");
}

TEST_F(CallTest, StarArguments) {
    vn_obj_t t = rt::tuple({I(0), I(1), I(2)});
    // f(*range-like, **{'a': 1}): 3 positional and 1 keyword argument.
    EXPECT_EQ(star(false, 1, 1, {rt::new_counter(3), VN_OBJ_NULL, dict({{Q("a"), I(1)}})}, 1), "0 1 2 | a=1");
    // f(x, *t, y, k=v, **d): ordinary and starred arguments keep their order.
    EXPECT_EQ(star(false, 3, 2, {Q("x"), t, Q("y"), Q("k"), I(5), VN_OBJ_NULL, dict({{Q("z"), I(6)}})}, 2),
              "'x' 0 1 2 'y' | k=5 z=6");
    // With self, a list star argument, an empty one.
    EXPECT_EQ(star(true, 2, 0, {I(7), rt::list({I(8)}), rt::tuple({})}, 3), "7 8 |");
    // A heap-string key is interned; a non-string key is refused.
    EXPECT_EQ(star(false, 0, 1, {VN_OBJ_NULL, dict({{vn_obj_new_str("long_name", 9), I(1)}})}, 0), " | long_name=1");
    EXPECT_EQ(star(false, 0, 1, {VN_OBJ_NULL, dict({{I(1), I(2)}})}, 0), "raise TypeError: keywords must be strings");
    // Any other mapping is walked with keys() and __getitem__.
    rt::bag_t m{{reinterpret_cast<const vn_obj_type_t *>(&mapping_type)}, vn_const_none, vn_const_none};
    EXPECT_EQ(star(false, 0, 1, {VN_OBJ_NULL, VN_OBJ_FROM_PTR(&m)}, 0), " | x=1 yy=2");
    // Not iterable.
    EXPECT_EQ(star(false, 1, 0, {I(5)}, 1), "raise TypeError: 'int' object isn't iterable");
}

// A starred iterable much longer than the estimate grows the array; nothing leaks on the pystack,
// on success or on error.
TEST_F(CallTest, StarArgumentsGrowAndReleasePystack) {
    size_t before = vn_pystack_usage();
    std::string expect;
    for (int i = 0; i < 100; i++) {
        expect.append(i ? " " : "").append(std::to_string(i));
    }
    EXPECT_EQ(star(false, 1, 0, {rt::new_counter(100)}, 1), expect + " |");
    EXPECT_EQ(vn_pystack_usage(), before);
    EXPECT_EQ(star(false, 0, 1, {VN_OBJ_NULL, dict({{I(1), I(2)}})}, 0), "raise TypeError: keywords must be strings");
    EXPECT_EQ(vn_pystack_usage(), before);
    // More than the pystack can hold is a RuntimeError, not an overrun.
    EXPECT_EQ(star(false, 1, 0, {rt::new_counter(100000)}, 1), "raise RuntimeError: pystack exhausted");
    EXPECT_EQ(vn_pystack_usage(), before);
}

TEST_F(CallTest, ProtectedCallsSwallowErrors) {
    EXPECT_EQ(vn_call_function_1_protected(VN_OBJ_FROM_PTR(&raise_obj), I(1)), VN_OBJ_NULL);
    EXPECT_EQ(vn_call_function_1_protected(VN_OBJ_FROM_PTR(&vn_identity_obj), I(1)), I(1));
    vn_call_function_2_protected(record(), I(1), I(2));
    EXPECT_EQ(last_call, "1 2 |");
}
