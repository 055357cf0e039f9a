// Attribute tuples: the read-only records with named fields that system modules return.
#include "../vn_fixture.h"
#include "py/objnamedtuple.h"

using vn_test::catch_exc;
using vn_test::exception_line;
using vn_test::to_string;

class AttrTupleTest : public VnFixture {};

namespace {

const qstr_short_t uname_fields[] = {VN_QSTR_name, VN_QSTR_version};

const vn_obj_str_t sysname_obj = {{&vn_type_str}, 0, 6, reinterpret_cast<const uint8_t *>("zephyr")};
const vn_rom_obj_attrtuple_t<2> rom_uname = {
    {&vn_type_attrtuple}, 2, {VN_ROM_PTR(&sysname_obj), VN_ROM_INT(3)}, uname_fields};

}  // namespace

TEST_F(AttrTupleTest, FieldsPrintingAndTupleBehaviour) {
    vn_obj_t items[2] = {VN_OBJ_NEW_QSTR(VN_QSTR_larkspin), VN_OBJ_NEW_SMALL_INT(7)};
    vn_obj_t heap = vn_obj_new_attrtuple(uname_fields, 2, items);
    vn_obj_t rom = VN_OBJ_FROM_PTR(&rom_uname);
    collect();  // the field array is not on the heap; the items are held by the tuple

    EXPECT_EQ(to_string(heap), "(name='larkspin', version=7)");
    EXPECT_EQ(to_string(rom), "(name='zephyr', version=3)");
    EXPECT_EQ(vn_load_attr(heap, VN_QSTR_version), VN_OBJ_NEW_SMALL_INT(7));
    EXPECT_EQ(to_string(vn_load_attr(rom, VN_QSTR_name)), "'zephyr'");
    EXPECT_EQ(exception_line(catch_exc([&] { vn_load_attr(rom, VN_QSTR_append); })),
              "AttributeError: 'attrtuple' object has no attribute 'append'");
    EXPECT_EQ(exception_line(catch_exc([&] { vn_store_attr(heap, VN_QSTR_version, VN_OBJ_NEW_SMALL_INT(1)); })),
              "AttributeError: can't set attribute 'version'");

    // A tuple in every other respect: length, indexing, equality both ways, hashing.
    vn_obj_t plain = vn_obj_new_tuple(2, items);
    EXPECT_EQ(vn_obj_len(heap), VN_OBJ_NEW_SMALL_INT(2));
    EXPECT_EQ(vn_obj_subscr(heap, VN_OBJ_NEW_SMALL_INT(-1), VN_OBJ_SENTINEL), VN_OBJ_NEW_SMALL_INT(7));
    EXPECT_TRUE(vn_obj_equal(heap, plain));
    EXPECT_TRUE(vn_obj_equal(plain, heap));
    EXPECT_FALSE(vn_obj_equal(heap, rom));
    EXPECT_EQ(vn_unary_op(VN_UNARY_OP_HASH, heap), vn_unary_op(VN_UNARY_OP_HASH, plain));
    vn_obj_t unpacked[2];
    vn_unpack_sequence(rom, 2, unpacked);
    EXPECT_EQ(unpacked[0], VN_OBJ_NEW_SMALL_INT(3));  // stack order: the last item first
}

TEST_F(AttrTupleTest, EmptyAttributeTuple) {
    vn_obj_t t = vn_obj_new_attrtuple(uname_fields, 0, nullptr);
    EXPECT_EQ(to_string(t), "()");
    EXPECT_TRUE(vn_obj_equal(t, vn_const_empty_tuple));
    EXPECT_FALSE(vn_obj_is_true(t));
}
