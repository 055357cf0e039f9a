// Attribute loads and stores: the lookup order, member conversion, checked methods of native
// classes, properties of native types, and the error messages.
#include "rt_fixture.h"

using rt::eval;
using rt::I;

class AttrTest : public RtFixture {};

TEST_F(AttrTest, LoadMethodProtocol) {
    vn_obj_t bag = rt::new_bag(I(5));
    vn_obj_t dest[2];

    // A native method: the function with self, no bound-method object.
    vn_load_method(bag, VN_QSTR_get, dest);
    EXPECT_TRUE(vn_obj_is_type(dest[0], &vn_type_fun_builtin_1));
    EXPECT_EQ(dest[1], bag);
    EXPECT_EQ(vn_call_method_n_kw(0, 0, dest), I(5));

    // The attr slot's own answer, and a plain value from the table.
    vn_load_method(bag, VN_QSTR_start, dest);
    EXPECT_EQ(dest[0], I(99));
    EXPECT_EQ(dest[1], VN_OBJ_NULL);
    vn_load_method(bag, VN_QSTR_end, dest);
    EXPECT_EQ(dest[0], I(7));
    EXPECT_EQ(dest[1], VN_OBJ_NULL);

    // Static and class methods unwrap; the class method gets the instance's type.
    vn_load_method(bag, VN_QSTR_copy, dest);
    EXPECT_EQ(dest[1], VN_OBJ_NULL);
    EXPECT_EQ(vn_call_method_n_kw(0, 0, dest), I(42));
    vn_load_method(bag, VN_QSTR_keys, dest);
    EXPECT_EQ(dest[0], VN_OBJ_FROM_PTR(&vn_identity_obj));
    EXPECT_EQ(dest[1], VN_OBJ_FROM_PTR(&rt::bag_type));

    // __class__ is the type; __next__ exists only on native iterators.
    vn_load_method(bag, VN_QSTR___class__, dest);
    EXPECT_EQ(dest[0], VN_OBJ_FROM_PTR(&rt::bag_type));
    vn_load_method_maybe(bag, VN_QSTR___next__, dest);
    EXPECT_EQ(dest[0], VN_OBJ_NULL);
    vn_obj_t counter = rt::new_counter(3);
    vn_load_method(counter, VN_QSTR___next__, dest);
    EXPECT_EQ(dest[0], VN_OBJ_FROM_PTR(&vn_builtin_next_obj));
    EXPECT_EQ(dest[1], counter);
    EXPECT_EQ(vn_call_method_n_kw(0, 0, dest), I(0));
}

TEST_F(AttrTest, LoadAttrMakesBoundMethods) {
    vn_obj_t bag = rt::new_bag(I(5));
    vn_obj_t m = vn_load_attr(bag, VN_QSTR_get);
    ASSERT_TRUE(vn_obj_is_type(m, &vn_type_bound_meth));
    EXPECT_EQ(vn_call_function_0(m), I(5));
    // Equality and hashing of bound methods follow the (function, self) pair.
    vn_obj_t m2 = vn_load_attr(bag, VN_QSTR_get);
    EXPECT_NE(m, m2);
    EXPECT_TRUE(vn_obj_equal(m, m2));
    EXPECT_EQ(vn_unary_op(VN_UNARY_OP_HASH, m), vn_unary_op(VN_UNARY_OP_HASH, m2));
    EXPECT_FALSE(vn_obj_equal(m, vn_load_attr(rt::new_bag(I(5)), VN_QSTR_get)));
    // Calling a bound method prepends self, keywords included.
    EXPECT_EQ(eval([&] {
                  vn_obj_t args[2] = {rt::Q("x"), I(1)};
                  return vn_call_function_n_kw(m, 0, 1, args);
              }),
              "raise TypeError: function doesn't take keyword arguments");
}

TEST_F(AttrTest, NativeProperties) {
    vn_obj_t bag = rt::new_bag(I(5));
    EXPECT_EQ(vn_load_attr(bag, VN_QSTR_value), I(5));
    vn_store_attr(bag, VN_QSTR_value, I(8));
    EXPECT_EQ(vn_load_attr(bag, VN_QSTR_value), I(8));
    vn_delete_attr(bag, VN_QSTR_value);
    EXPECT_EQ(vn_load_attr(bag, VN_QSTR_value), vn_const_none);

    EXPECT_EQ(eval([&] { return vn_load_attr(bag, VN_QSTR_index); }), "raise AttributeError: unreadable attribute");
    EXPECT_EQ(eval([&] {
                  vn_store_attr(bag, VN_QSTR_count, I(1));
                  return vn_const_none;
              }),
              "raise AttributeError: can't set attribute 'count'");
    EXPECT_EQ(eval([&] {
                  vn_delete_attr(bag, VN_QSTR_count);
                  return vn_const_none;
              }),
              "raise AttributeError: can't set attribute 'count'");

    // Through the class itself the property is a value, not a call of its getter.
    vn_obj_t dest[2] = {VN_OBJ_NULL, VN_OBJ_NULL};
    const vn_obj_dict_t *locals = VN_OBJ_TYPE_GET_SLOT(reinterpret_cast<const vn_obj_type_t *>(&rt::bag_type), locals_dict);
    vn_obj_t prop = vn_obj_dict_get(VN_OBJ_FROM_PTR(locals), VN_OBJ_NEW_QSTR(VN_QSTR_value));
    vn_convert_member_lookup(VN_OBJ_NULL, reinterpret_cast<const vn_obj_type_t *>(&rt::bag_type), prop, dest);
    EXPECT_EQ(dest[0], prop);
}

TEST_F(AttrTest, StoreThroughAttrSlot) {
    vn_obj_t bag = rt::new_bag(I(5));
    vn_store_attr(bag, VN_QSTR_stop, I(3));
    EXPECT_EQ(static_cast<rt::bag_t *>(VN_OBJ_TO_PTR(bag))->seen, I(3));
    vn_delete_attr(bag, VN_QSTR_stop);
    EXPECT_EQ(vn_test::to_string(static_cast<rt::bag_t *>(VN_OBJ_TO_PTR(bag))->seen), "'deleted'");
    EXPECT_EQ(eval([&] {
                  vn_store_attr(bag, VN_QSTR_start, I(3));
                  return vn_const_none;
              }),
              "raise AttributeError: can't set attribute 'start'");
    // A type without attr slot or table.
    EXPECT_EQ(eval([&] {
                  vn_store_attr(I(1), VN_QSTR_start, I(3));
                  return vn_const_none;
              }),
              "raise AttributeError: can't set attribute 'start'");
}

TEST_F(AttrTest, Errors) {
    EXPECT_EQ(eval([&] { return vn_load_attr(rt::new_bag(I(0)), VN_QSTR_stop); }),
              "raise AttributeError: 'Bag' object has no attribute 'stop'");
    EXPECT_EQ(eval([&] { return vn_load_attr(VN_OBJ_FROM_PTR(&vn_type_int), VN_QSTR_stop); }),
              "raise AttributeError: type object 'int' has no attribute 'stop'");

    // protected: swallows AttributeError always, anything else only when asked to.
    vn_obj_t dest[2] = {I(1), I(1)};
    vn_load_method_protected(rt::new_bag(I(0)), VN_QSTR_index, dest, false);  // unreadable attribute
    EXPECT_EQ(dest[0], VN_OBJ_NULL);
    EXPECT_EQ(dest[1], VN_OBJ_NULL);
}

// A native function fetched from a native class without an instance checks its first argument.
TEST_F(AttrTest, CheckedMethods) {
    vn_obj_t dest[2] = {VN_OBJ_NULL, VN_OBJ_NULL};
    const vn_obj_dict_t *locals = VN_OBJ_TYPE_GET_SLOT(reinterpret_cast<const vn_obj_type_t *>(&rt::bag_type), locals_dict);
    vn_obj_t get = vn_obj_dict_get(VN_OBJ_FROM_PTR(locals), VN_OBJ_NEW_QSTR(VN_QSTR_get));
    vn_convert_member_lookup(VN_OBJ_NULL, reinterpret_cast<const vn_obj_type_t *>(&rt::bag_type), get, dest);
    ASSERT_TRUE(vn_obj_is_type(dest[0], &vn_type_checked_fun));
    EXPECT_EQ(dest[1], VN_OBJ_NULL);
    vn_obj_t checked = dest[0];

    EXPECT_EQ(vn_call_function_1(checked, rt::new_bag(I(4))), I(4));
    EXPECT_EQ(eval([&] { return vn_call_function_1(checked, I(4)); }),
              "raise TypeError: self must be of type Bag, not int");
    // Instances of a subclass pass the check.
    rt::bag_t *child = vn_obj_malloc<rt::bag_t>(reinterpret_cast<const vn_obj_type_t *>(&rt::bag_child_type));
    child->value = I(6);
    EXPECT_EQ(vn_call_function_1(checked, VN_OBJ_FROM_PTR(child)), I(6));
    // Without arguments the native function's own count check speaks.
    EXPECT_EQ(eval([&] { return vn_call_function_0(checked); }),
              "raise TypeError: function takes 1 positional arguments but 0 were given");

    // `object`'s methods are not wrapped.
    dest[0] = dest[1] = VN_OBJ_NULL;
    vn_convert_member_lookup(VN_OBJ_NULL, &vn_type_object, get, dest);
    EXPECT_EQ(dest[0], get);
    EXPECT_EQ(dest[1], VN_OBJ_NULL);
}

// Through the class: Python functions come back unbound, class methods bind the class the
// lookup started at, static methods unwrap.
TEST_F(AttrTest, ClassAccessConversions) {
    const vn_obj_type_t *bag = reinterpret_cast<const vn_obj_type_t *>(&rt::bag_type);
    vn_obj_t fun = VN_OBJ_FROM_PTR(&vn_identity_obj);
    vn_obj_t dest[2] = {VN_OBJ_NULL, VN_OBJ_NULL};
    const vn_rom_obj_static_class_method_t cm = {{&vn_type_classmethod}, fun};
    vn_convert_member_lookup(VN_OBJ_NULL, bag, VN_OBJ_FROM_PTR(&cm), dest);
    EXPECT_EQ(dest[0], fun);
    EXPECT_EQ(dest[1], VN_OBJ_FROM_PTR(bag));
    dest[0] = dest[1] = VN_OBJ_NULL;
    vn_convert_member_lookup(VN_OBJ_FROM_PTR(&vn_type_int), bag, VN_OBJ_FROM_PTR(&cm), dest);
    EXPECT_EQ(dest[1], VN_OBJ_FROM_PTR(&vn_type_int));
    dest[0] = dest[1] = VN_OBJ_NULL;
    const vn_rom_obj_static_class_method_t sm = {{&vn_type_staticmethod}, fun};
    vn_convert_member_lookup(rt::new_bag(rt::I(0)), bag, VN_OBJ_FROM_PTR(&sm), dest);
    EXPECT_EQ(dest[0], fun);
    EXPECT_EQ(dest[1], VN_OBJ_NULL);
}

// Native functions stored in a Python class behave as static methods.
TEST_F(AttrTest, NativeFunctionInUserClass) {
    vn_obj_full_type_t user{};
    user.base.type = &vn_type_type;
    user.flags = VN_TYPE_FLAG_USER_CLASS;
    user.name = VN_QSTR_object;
    vn_obj_t dest[2] = {VN_OBJ_NULL, VN_OBJ_NULL};
    vn_obj_t fun = VN_OBJ_FROM_PTR(&vn_identity_obj);
    vn_convert_member_lookup(rt::new_probe(1), reinterpret_cast<const vn_obj_type_t *>(&user), fun, dest);
    EXPECT_EQ(dest[0], fun);
    EXPECT_EQ(dest[1], VN_OBJ_NULL);
}
