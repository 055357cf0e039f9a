// The object word: golden encodings, classification, the float packing, and the type-record
// builder.
#include <cmath>
#include <cstring>

#include "../vn_fixture.h"

namespace {

// Copying the bytes avoids the aliasing rules a pointer cast would break, and lets tests tell
// apart values that compare equal as floats, such as 0.0 (0x0) and -0.0 (0x80000000).
uint32_t bits_of(float f) {
    uint32_t b;
    memcpy(&b, &f, 4);
    return b;
}
float float_of(uint32_t b) {
    float f;
    memcpy(&f, &b, 4);
    return f;
}

enum class kind_t { small_int, pointer, qstr, immediate, floating };
// Returns at the first tag test that matches. A word that none of them claims must pass the float
// test; that check is an EXPECT because the ASSERT macros need a void function, so a failure is
// recorded and floating is still returned.
kind_t kind_of(vn_obj_t o) {
    if (VN_OBJ_IS_SMALL_INT(o)) {
        return kind_t::small_int;
    }
    if (VN_OBJ_IS_OBJ(o)) {
        return kind_t::pointer;
    }
    if (VN_OBJ_IS_QSTR(o)) {
        return kind_t::qstr;
    }
    if (VN_OBJ_IS_IMMEDIATE_OBJ(o)) {
        return kind_t::immediate;
    }
    EXPECT_TRUE(VN_OBJ_IS_FLOAT(o));
    return kind_t::floating;
}

}  // namespace

// The words can be worked out by hand. A small int is shifted left once with bit 0 set. A qstr is
// its index times 16 plus 6, so 217 gives 0xd96. A float gets binary 10 in its two low bits and
// then 0x80800000 is added modulo 2^32: 1.0 is 0x3f800000, becomes 0x3f800002, then 0xc0000002.
// Both NaN rows share one word, so sign and payload are dropped.
TEST(Words, GoldenEncodings) {
    struct {
        const char *what;
        vn_obj_t word;
        uint32_t expected;
    } cases[] = {
        {"None", vn_const_none, 0xe},
        {"False", vn_const_false, 0x1e},
        {"True", vn_const_true, 0x3e},
        {"0", VN_OBJ_NEW_SMALL_INT(0), 0x1},
        {"-1", VN_OBJ_NEW_SMALL_INT(-1), 0xffffffff},
        {"small int max", VN_OBJ_NEW_SMALL_INT(VN_SMALL_INT_MAX), 0x7fffffff},
        {"small int min", VN_OBJ_NEW_SMALL_INT(VN_SMALL_INT_MIN), 0x80000001},
        {"0.0", vn_obj_new_float(0.0f), 0x80800002},
        {"-0.0", vn_obj_new_float(-0.0f), 0x00800002},
        {"1.0", vn_obj_new_float(1.0f), 0xc0000002},
        {"NaN", vn_obj_new_float(NAN), 0x00400002},
        {"-NaN payload", vn_obj_new_float(float_of(0xffc01234)), 0x00400002},
        {"inf", vn_obj_new_float(INFINITY), 0x00000002},
        {"empty string", VN_OBJ_NEW_QSTR(VN_QSTR_), 0x16},
        {"qstr 217", VN_OBJ_NEW_QSTR(217), 0xd96},
    };
    for (auto c : cases) {
        // The expected value is widened from an unsigned 32-bit number, so the upper half must be
        // zero; a small int -1 that was sign-extended to 64 bits would fail here.
        EXPECT_EQ(c.word, static_cast<vn_obj_t>(c.expected)) << c.what;
    }
    static_assert(sizeof(vn_obj_t) == sizeof(void *));
}

TEST(Words, SmallIntRangeAndValues) {
    for (vn_int_t v : {0, 1, -1, 12345, -12345, VN_SMALL_INT_MAX, VN_SMALL_INT_MIN}) {
        vn_obj_t o = VN_OBJ_NEW_SMALL_INT(v);
        EXPECT_TRUE(VN_OBJ_IS_SMALL_INT(o));
        EXPECT_EQ(VN_OBJ_SMALL_INT_VALUE(o), v);
        EXPECT_EQ(o >> 32, 0u) << "no bits above the 32-bit word";
    }
    EXPECT_TRUE(VN_SMALL_INT_FITS(VN_SMALL_INT_MAX));
    // One past the maximum is 0x40000000. Shifted and tagged in 32 bits it would become
    // 0x80000001, the word that already stands for VN_SMALL_INT_MIN.
    EXPECT_FALSE(VN_SMALL_INT_FITS(VN_SMALL_INT_MAX + 1ll));
    EXPECT_TRUE(VN_SMALL_INT_FITS(VN_SMALL_INT_MIN));
    EXPECT_FALSE(VN_SMALL_INT_FITS(VN_SMALL_INT_MIN - 1ll));
}

TEST(Words, ClassificationOfTheReservedAndImmediateWords) {
    // The null and sentinel words pass the pointer test, so code has to compare against them
    // before it follows a word that VN_OBJ_IS_OBJ accepts.
    EXPECT_EQ(kind_of(VN_OBJ_NULL), kind_t::pointer);
    EXPECT_EQ(kind_of(VN_OBJ_SENTINEL), kind_t::pointer);
    EXPECT_EQ(kind_of(vn_const_none), kind_t::immediate);
    EXPECT_EQ(kind_of(vn_const_true), kind_t::immediate);
    EXPECT_EQ(kind_of(VN_OBJ_NEW_QSTR(0x7ffff)), kind_t::qstr);
    EXPECT_EQ(VN_OBJ_QSTR_VALUE(VN_OBJ_NEW_QSTR(0x7ffff)), 0x7ffffu);
    EXPECT_EQ(VN_OBJ_IMMEDIATE_OBJ_VALUE(vn_const_true), 3u);
}

// Every float word keeps its 32-bit pattern, is classified as a float, and reads back to the
// value with its two lowest mantissa bits replaced by copies of the two above them.
TEST(Words, FloatRoundTripOverAllExponents) {
    size_t checked = 0;
    // The counter is 64 bits wide because a 32-bit one would wrap round and never exceed the
    // limit. The stride visits 65552 patterns, both signs and NaNs included.
    for (uint64_t b64 = 0; b64 <= 0xffffffffull; b64 += 65521) {  // a prime stride
        uint32_t b = static_cast<uint32_t>(b64);
        float f = float_of(b);
        vn_obj_t o = vn_obj_new_float(f);
        ASSERT_EQ(o >> 32, 0u);
        ASSERT_EQ(kind_of(o), kind_t::floating) << std::hex << b;
        float back = vn_obj_float_get(o);
        if (std::isnan(f)) {
            ASSERT_EQ(bits_of(back), 0x7fc00000u) << "every NaN is the one quiet NaN";
        } else {
            // For 0.1f, 0x3dcccccd, the low four bits are 1101; bits 2 and 3 are copied down over
            // bits 0 and 1, giving 1111 and so 0x3dcccccf.
            uint32_t want = (b & ~3u) | ((b >> 2) & 3u);
            ASSERT_EQ(bits_of(back), want) << std::hex << b;
        }
        checked++;
    }
    EXPECT_GT(checked, 60000u);
}

TEST(Words, FloatsDifferFromTheComputedValueOnlyInTheLowBits) {
    // The last two values are the smallest normal and the smallest subnormal float. The subnormal
    // has the pattern 0x1, so it reads back as 0.0, which the mask on the low two bits accepts.
    for (float f : {0.1f, 1.0f / 3.0f, 3.14159265f, -2.5e-30f, 1e38f, 1.17549435e-38f, 1.4e-45f}) {
        float back = vn_obj_float_get(vn_obj_new_float(f));
        EXPECT_EQ(bits_of(back) & ~3u, bits_of(f) & ~3u) << f;
    }
    EXPECT_EQ(vn_obj_float_get(vn_obj_new_float(1.5f)), 1.5f);
    EXPECT_TRUE(std::isinf(vn_obj_float_get(vn_obj_new_float(-INFINITY))));
}

// ---- Type records ----------------------------------------------------------------------------

namespace {
// The tests compare the addresses of these four functions and never call them, so their bodies
// need no behaviour.
void t_print(const vn_print_t *, vn_obj_t, vn_print_kind_t) {
}
vn_obj_t t_unary(vn_unary_op_t, vn_obj_t) {
    return VN_OBJ_NULL;
}
vn_obj_t t_make_new(const vn_obj_type_t *, size_t, size_t, const vn_obj_t *) {
    return VN_OBJ_NULL;
}
vn_obj_t t_iternext(vn_obj_t) {
    return VN_OBJ_NULL;
}
}  // namespace

VN_DEFINE_CONST_OBJ_TYPE(words_test_type_abc, VN_QSTR_list, VN_TYPE_FLAG_PRINT_JSON,
                         make_new, t_make_new,
                         print, t_print,
                         unary_op, t_unary);
// Shares two slots with the record above but lists them the other way round, which shows that the
// numbering comes from the argument order and not from a fixed order of slot kinds.
VN_DEFINE_CONST_OBJ_TYPE(words_test_type_other_order, VN_QSTR_step, VN_TYPE_FLAG_NONE,
                         unary_op, t_unary,
                         make_new, t_make_new,
                         parent, &words_test_type_abc);
VN_DEFINE_CONST_OBJ_TYPE(words_test_type_iter, VN_QSTR_iterator, VN_TYPE_FLAG_ITER_IS_ITERNEXT,
                         iter, t_iternext);
VN_DEFINE_CONST_OBJ_TYPE(words_test_type_empty, VN_QSTR_object, VN_TYPE_FLAG_NONE);

TEST(TypeRecords, SlotIndicesFollowTheDeclarationOrder) {
    const vn_obj_type_t *t = &words_test_type_abc;
    EXPECT_EQ(t->base.type, &vn_type_type);
    EXPECT_EQ(t->name, VN_QSTR_list);
    EXPECT_EQ(t->flags, VN_TYPE_FLAG_PRINT_JSON);
    // Indices count from 1 because 0 means that the type has no such slot, as the call index shows
    // below.
    EXPECT_EQ(t->slot_index_make_new, 1);
    EXPECT_EQ(t->slot_index_print, 2);
    EXPECT_EQ(t->slot_index_unary_op, 3);
    EXPECT_EQ(t->slot_index_call, 0);
    EXPECT_EQ(VN_OBJ_TYPE_GET_SLOT(t, print), t_print);
    EXPECT_FALSE(VN_OBJ_TYPE_HAS_SLOT(t, binary_op));
    EXPECT_EQ(VN_OBJ_TYPE_GET_SLOT_OR_NULL(t, binary_op), nullptr);

    const vn_obj_type_t *u = &words_test_type_other_order;
    EXPECT_EQ(u->slot_index_unary_op, 1);
    EXPECT_EQ(u->slot_index_make_new, 2);
    EXPECT_EQ(VN_OBJ_TYPE_GET_SLOT(u, make_new), t_make_new);
    EXPECT_EQ(VN_OBJ_TYPE_GET_SLOT(u, parent), &words_test_type_abc);

    // With VN_TYPE_FLAG_ITER_IS_ITERNEXT the iter slot holds the iternext function itself, so the
    // lookup returns it directly.
    EXPECT_EQ(VN_OBJ_TYPE_GET_SLOT_ITERNEXT(&words_test_type_iter), t_iternext);
    EXPECT_EQ(words_test_type_empty.slot_index_locals_dict, 0);
}

TEST(TypeRecords, RecordsHoldOnlyTheirSlots) {
    // Header: base pointer, flags, name and twelve index bytes; then one pointer per slot.
    EXPECT_EQ(sizeof(words_test_type_abc_record_), offsetof(vn_obj_type_t, slots) + 3 * sizeof(void *));
    EXPECT_EQ(sizeof(words_test_type_empty_record_), offsetof(vn_obj_type_t, slots));
}
