// The growable byte buffer: growth rule, fixed buffers, editing, UTF-8 helpers.
#include <string>

#include "../vn_fixture.h"

using vn_test::catch_exc;
using vn_test::exception_line;

namespace {
// Takes len bytes and does not look for a closing zero, so the buffer need not be terminated when
// a test reads it.
std::string text(vstr_t *v) {
    return std::string(v->buf, v->len);
}
}  // namespace

class VstrTest : public VnFixture {};

TEST_F(VstrTest, GrowthRule) {
    vstr_t v;
    vstr_init(&v, 0);
    EXPECT_EQ(v.alloc, 1u) << "a zero capacity is stored as 1";
    vstr_add_str(&v, "hello");
    EXPECT_EQ(v.alloc, 0u + 24) << "(5 rounded down to 8) + 24";
    vstr_add_strn(&v, "0123456789012345678901234", 25);  // 30 bytes in all
    // The 5 + 25 = 30 bytes no longer fit in 24. Rounded down to a multiple of 8, 30 gives 24, and
    // 24 more makes 48.
    EXPECT_EQ(v.alloc, 24u + 24);
    EXPECT_EQ(text(&v), "hello0123456789012345678901234");
    char *room = vstr_extend(&v, 10);
    EXPECT_EQ(v.alloc, 58u) << "extend grows the capacity by exactly n";
    // The room begins at the old capacity of 48, not at the length of 30.
    EXPECT_EQ(room, v.buf + 48);
    vstr_clear(&v);
    EXPECT_EQ(v.buf, nullptr);
}

TEST_F(VstrTest, NullTerminationGrowsByOne) {
    vstr_t v;
    vstr_init(&v, 4);
    vstr_add_strn(&v, "abcd", 4);
    EXPECT_EQ(v.alloc, 4u);
    // All 4 bytes are in use, so the closing zero needs a fifth.
    EXPECT_STREQ(vstr_null_terminated_str(&v), "abcd");
    EXPECT_EQ(v.alloc, 5u);
    EXPECT_EQ(v.len, 4u) << "the zero is not counted";
    vstr_clear(&v);
}

TEST_F(VstrTest, FixedBufferNeverGrows) {
    VSTR_FIXED(v, 8);
    vstr_add_str(&v, "1234567");
    // 7 + 2 = 9 bytes exceed the 8 available. The whole addition is refused: not even the 8 that
    // would still fit is written.
    vn_obj_t exc = catch_exc([&] { vstr_add_str(&v, "89"); });
    EXPECT_EQ(exception_line(exc), "RuntimeError: ");
    EXPECT_EQ(text(&v), "1234567");
    EXPECT_EQ(v.buf, v_buf);
}

TEST_F(VstrTest, Editing) {
    vstr_t v;
    vstr_init(&v, 2);
    vstr_add_str(&v, "hello world");
    vstr_ins_byte(&v, 5, ',');
    EXPECT_EQ(text(&v), "hello, world");
    vstr_ins_byte(&v, 100, '!');
    EXPECT_EQ(text(&v), "hello, world!") << "the position is clamped to the length";
    // Removes the comma and the space, the bytes at 5 and 6.
    vstr_cut_out_bytes(&v, 5, 2);
    EXPECT_EQ(text(&v), "helloworld!");
    vstr_cut_out_bytes(&v, 5, 100);
    EXPECT_EQ(text(&v), "hello") << "cutting past the end truncates";
    vstr_cut_tail_bytes(&v, 2);
    EXPECT_EQ(text(&v), "hel");
    vstr_cut_tail_bytes(&v, 10);
    EXPECT_EQ(v.len, 0u) << "never below zero";
    // The three code points need 2, 3 and 4 bytes in UTF-8, so each multi-byte length is covered.
    vstr_add_char(&v, 0xe9);
    vstr_add_char(&v, 0x20ac);
    vstr_add_char(&v, 0x1f600);
    EXPECT_EQ(text(&v), "\xc3\xa9\xe2\x82\xac\xf0\x9f\x98\x80");
    vstr_ins_char(&v, 0, 'A');
    EXPECT_EQ(text(&v).substr(0, 3), "A\xc3\xa9");
    vstr_reset(&v);
    vstr_printf(&v, "%d-%s", 12, "x");
    EXPECT_EQ(text(&v), "12-x");
    // Appending part of the buffer to itself across a move.
    vstr_add_strn(&v, v.buf, v.len);
    EXPECT_EQ(text(&v), "12-x12-x");
    vstr_clear(&v);
}

TEST_F(VstrTest, PrintTarget) {
    vstr_t v;
    vn_print_t print;
    // Connects print to v, so whatever is printed through it is appended to the buffer.
    vstr_init_print(&v, 16, &print);
    vn_printf(&print, "%q=%d", static_cast<qstr>(VN_QSTR_len), 3);
    EXPECT_EQ(text(&v), "len=3");
    vstr_clear(&v);
    vstr_t *heap = vstr_new(4);
    vstr_add_str(heap, "on the heap");
    EXPECT_EQ(text(heap), "on the heap");
    vstr_free(heap);
}

TEST_F(VstrTest, InitLen) {
    vstr_t v;
    vstr_init_len(&v, 10);
    EXPECT_EQ(v.len, 10u);
    // One byte beyond the length is reserved for a closing zero.
    EXPECT_EQ(v.alloc, 11u);
    vstr_clear(&v);
    // Adding that extra byte to SIZE_MAX would wrap round to 0, so the size has to be refused
    // rather than turned into a tiny allocation.
    vn_obj_t exc = catch_exc([&] { vstr_init_len(&v, SIZE_MAX); });
    EXPECT_EQ(vn_obj_get_type(exc), &vn_type_MemoryError);
}

TEST(Utf8, CheckAndCount) {
    struct {
        const char *s;
        bool valid;
        size_t chars;
    } cases[] = {
        {"plain", true, 5},
        {"h\xc3\xa9llo", true, 5},
        {"\xe2\x82\xac\xf0\x9f\x98\x80", true, 2},
        {"\xc3", false, 0},              // truncated
        {"\x80", false, 0},              // lone continuation
        {"\xc0\xaf", false, 0},          // overlong
        {"\xed\xa0\x80", false, 0},      // surrogate
        {"\xf4\x90\x80\x80", false, 0},  // past U+10FFFF
    };
    for (auto c : cases) {
        size_t len = strlen(c.s);
        EXPECT_EQ(utf8_check(reinterpret_cast<const uint8_t *>(c.s), len), c.valid) << c.s;
        // Characters are counted only in valid text. The third case has 3 + 4 = 7 bytes but 2
        // characters.
        if (c.valid) {
            EXPECT_EQ(utf8_charlen(reinterpret_cast<const uint8_t *>(c.s), len), c.chars);
        }
    }
    // The payload bits are 2, 2 and 0x2c: 0x2000 + 0x80 + 0x2c = 0x20ac.
    EXPECT_EQ(utf8_get_char(reinterpret_cast<const uint8_t *>("\xe2\x82\xac")), 0x20acu);
}
