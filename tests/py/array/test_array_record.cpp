// The array record behind array.array and memoryview: growth of the storage, the 24-bit
// offset of a view, and views of storage outside the collected heap.
#include "../vn_fixture.h"
#include "py/objarray.h"

using vn_test::catch_exc;
using vn_test::exception_line;

class ArrayRecordTest : public VnFixture {};

namespace {

const vn_obj_array_t *rec(vn_obj_t o) {
    return static_cast<const vn_obj_array_t *>(VN_OBJ_TO_PTR(o));
}

vn_obj_t slice_from(size_t start) {
    return vn_obj_new_slice(vn_obj_new_int_from_ull(start), vn_const_none, vn_const_none);
}

}  // namespace

TEST_F(ArrayRecordTest, AppendGrowsByEightSlots) {
    vn_obj_t a = vn_obj_new_array('h', 0);
    EXPECT_EQ(rec(a)->free, 0u);
    vn_obj_array_append(a, VN_OBJ_NEW_SMALL_INT(1));
    EXPECT_EQ(rec(a)->len, 1u);
    EXPECT_EQ(rec(a)->free, 7u);  // room for 8 in all
    for (int i = 2; i <= 9; i++) {
        vn_obj_array_append(a, VN_OBJ_NEW_SMALL_INT(i));
    }
    EXPECT_EQ(rec(a)->len, 9u);
    EXPECT_EQ(rec(a)->free, 7u);  // the ninth append grew it once more, by 8

    // extend grows exactly; shrinking by slice assignment keeps the room.
    vn_obj_t b = vn_obj_new_array('h', 3);
    vn_obj_array_extend(b, vn_obj_new_array('h', 2));
    EXPECT_EQ(rec(b)->len, 5u);
    EXPECT_EQ(rec(b)->free, 0u);
    vn_obj_subscr(b, slice_from(1), vn_obj_new_array('h', 0));
    EXPECT_EQ(rec(b)->len, 1u);
    EXPECT_EQ(rec(b)->free, 4u);
}

TEST_F(ArrayRecordTest, ViewOffsetFitsTwentyFourBits) {
    // A view of storage outside the heap: nothing is ever read through it here.
    static uint8_t storage[16];
    vn_obj_t m = vn_obj_new_memoryview('B', VN_ARRAY_FREE_MAX + 10, storage, false);
    vn_obj_t last = vn_obj_subscr(m, slice_from(VN_ARRAY_FREE_MAX), VN_OBJ_SENTINEL);
    EXPECT_EQ(rec(last)->free, VN_ARRAY_FREE_MAX);
    EXPECT_EQ(rec(last)->len, 10u);
    EXPECT_EQ(exception_line(catch_exc([&] { vn_obj_subscr(m, slice_from(VN_ARRAY_FREE_MAX + 1), VN_OBJ_SENTINEL); })),
              "OverflowError: memoryview offset too large");
    // Offsets add up through views of views.
    vn_obj_t half = vn_obj_subscr(m, slice_from(VN_ARRAY_FREE_MAX / 2 + 1), VN_OBJ_SENTINEL);
    EXPECT_NE(catch_exc([&] { vn_obj_subscr(half, slice_from(VN_ARRAY_FREE_MAX / 2 + 1), VN_OBJ_SENTINEL); }),
              VN_OBJ_NULL);
}

TEST_F(ArrayRecordTest, CastOfStorageOutsideTheHeapMayStartAnywhere) {
    // Outside the heap a view may point into the middle of the storage, so a window that
    // starts between two new elements is still castable.
    static const uint8_t storage[5] = {0xff, 0x01, 0x00, 0x02, 0x00};
    vn_obj_t m = vn_obj_new_memoryview('B', 5, const_cast<uint8_t *>(storage), false);
    vn_obj_t tail = vn_obj_subscr(m, slice_from(1), VN_OBJ_SENTINEL);
    vn_obj_t dest[2];
    vn_load_method(tail, VN_QSTR_cast, dest);
    vn_obj_t args[3] = {dest[0], dest[1], vn_obj_new_str("h", 1)};
    vn_obj_t h = vn_call_method_n_kw(1, 0, args);
    EXPECT_EQ(rec(h)->len, 2u);
    EXPECT_EQ(rec(h)->free, 0u);
    EXPECT_EQ(vn_obj_subscr(h, VN_OBJ_NEW_SMALL_INT(1), VN_OBJ_SENTINEL), VN_OBJ_NEW_SMALL_INT(2));
}

TEST_F(ArrayRecordTest, ViewsSurviveCollectionAndGrowth) {
    vn_obj_t a = vn_obj_new_array('i', 2);
    vn_obj_subscr(a, VN_OBJ_NEW_SMALL_INT(1), VN_OBJ_NEW_SMALL_INT(42));
    vn_obj_t view = vn_obj_subscr(vn_obj_new_memoryview('i', 2, rec(a)->items, true), slice_from(1), VN_OBJ_SENTINEL);
    // The array moves to new storage several times; the view keeps the old block alive.
    for (int i = 0; i < 500; i++) {
        vn_obj_array_append(a, VN_OBJ_NEW_SMALL_INT(i));
        if (i % 100 == 0) {
            collect();
        }
    }
    a = VN_OBJ_NULL;
    collect();
    EXPECT_EQ(vn_obj_subscr(view, VN_OBJ_NEW_SMALL_INT(0), VN_OBJ_SENTINEL), VN_OBJ_NEW_SMALL_INT(42));
}
