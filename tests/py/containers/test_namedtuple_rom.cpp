// Named-tuple types in read-only storage, as modules define them for the records they return.
#include "../vn_fixture.h"
#include "py/objnamedtuple.h"

using vn_test::catch_exc;
using vn_test::exception_line;
using vn_test::to_string;

class RomNamedTupleTest : public VnFixture {};

namespace {

// Names in item order, shared by both types below: items[0] is start and items[1] is stop.
constexpr qstr pair_fields[] = {VN_QSTR_start, VN_QSTR_stop};
extern const vn_rom_namedtuple_type_t<2> pair_type;
constexpr vn_rom_namedtuple_type_t<2> pair_type = vn_rom_namedtuple_type(VN_QSTR_slice, pair_fields);

// A constructor of its own: one sequence of two items.
vn_obj_t pair_from_sequence(const vn_obj_type_t *type, size_t n_args, size_t n_kw, const vn_obj_t *args) {
    // Exactly one positional argument and no keywords. The check comes before args[0] is read, so
    // a call without arguments never gets that far.
    vn_arg_check_num(n_args, n_kw, 1, 1, false);
    vn_obj_t *items;
    vn_obj_get_array_fixed_n(args[0], 2, &items);
    // The result takes the type that was called, which is why its text begins with range for
    // seq_pair_type.
    return vn_obj_new_namedtuple(vn_namedtuple_from_type(type), items);
}
extern const vn_rom_namedtuple_type_t<2> seq_pair_type;
constexpr vn_rom_namedtuple_type_t<2> seq_pair_type =
    vn_rom_namedtuple_type(VN_QSTR_range, pair_fields, pair_from_sequence);

// args holds the n_args positional values first, then n_kw pairs of name and value.
vn_obj_t call(vn_obj_t fun, size_t n_args, size_t n_kw, const vn_obj_t *args) {
    return vn_call_function_n_kw(fun, n_args, n_kw, args);
}

}  // namespace

TEST_F(RomNamedTupleTest, BehavesAsTheRuntimeKind) {
    vn_obj_t type = VN_OBJ_FROM_PTR(vn_namedtuple_as_type(vn_namedtuple_type(&pair_type)));
    // Equal items, so that count(1) finds two matches below.
    vn_obj_t items[2] = {VN_OBJ_NEW_SMALL_INT(1), VN_OBJ_NEW_SMALL_INT(1)};
    vn_obj_t p = vn_obj_new_namedtuple(vn_namedtuple_type(&pair_type), items);
    EXPECT_EQ(to_string(p), "slice(start=1, stop=1)");
    EXPECT_EQ(to_string(type), "<class 'slice'>");
    EXPECT_EQ(vn_load_attr(p, VN_QSTR_stop), VN_OBJ_NEW_SMALL_INT(1));
    EXPECT_TRUE(vn_obj_is_tuple_compatible(p));
    EXPECT_TRUE(vn_obj_equal(p, vn_obj_new_tuple(2, items)));

    // count and index come from the tuple's method table.
    vn_obj_t dest[3];
    // The lookup fills the first two slots of dest; the argument goes after them, in dest[2].
    vn_load_method(p, VN_QSTR_count, dest);
    dest[2] = VN_OBJ_NEW_SMALL_INT(1);
    EXPECT_EQ(vn_call_method_n_kw(1, 0, dest), VN_OBJ_NEW_SMALL_INT(2));
    EXPECT_EQ(exception_line(catch_exc([&] { vn_store_attr(p, VN_QSTR_start, VN_OBJ_NEW_SMALL_INT(0)); })),
              "AttributeError: can't set attribute");

    // Calling the type constructs field by field.
    vn_obj_t kw_args[3] = {VN_OBJ_NEW_SMALL_INT(5), VN_OBJ_NEW_QSTR(VN_QSTR_stop), VN_OBJ_NEW_SMALL_INT(6)};
    // 5 fills start by position, then the pair of stop and 6 fills the second field by name.
    EXPECT_EQ(to_string(call(type, 1, 1, kw_args)), "slice(start=5, stop=6)");
    // With n_kw at 0 only the leading 5 of the same array is passed, so stop gets no value and the
    // call raises.
    EXPECT_EQ(exception_line(catch_exc([&] { call(type, 1, 0, kw_args); })),
              "TypeError: function takes 2 positional arguments but 1 were given");
}

TEST_F(RomNamedTupleTest, OwnConstructor) {
    vn_obj_t type = VN_OBJ_FROM_PTR(vn_namedtuple_as_type(vn_namedtuple_type(&seq_pair_type)));
    vn_obj_t items[2] = {VN_OBJ_NEW_SMALL_INT(3), VN_OBJ_NEW_SMALL_INT(4)};
    vn_obj_t seq = vn_obj_new_list(2, items);
    EXPECT_EQ(to_string(call(type, 1, 0, &seq)), "range(start=3, stop=4)");
    // The two numbers are passed directly, not inside a list, so the argument count check rejects
    // them before any unpacking.
    EXPECT_EQ(exception_line(catch_exc([&] { call(type, 2, 0, items); })),
              "TypeError: function takes 1 positional arguments but 2 were given");
}
