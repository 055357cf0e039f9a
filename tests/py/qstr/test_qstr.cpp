// Interned strings: the fixed static pool, the hash, lookup across pools, interning at run
// time with its limits and failures, and the reset between runs.
#include <cstring>
#include <string>

#include "../vn_fixture.h"

using vn_test::catch_exc;
using vn_test::exception_line;

class QstrTest : public VnFixture {};

TEST_F(QstrTest, StaticPoolOrderIsFixed) {
    // Numbers 0 and 1 both have empty text, yet they are different entries: 0 is the null string,
    // 1 the real empty one. Inserting a string among these would shift the numbers after it and
    // fail the later rows.
    struct {
        qstr q;
        size_t number;
        const char *text;
    } cases[] = {
        {VN_QSTRnull, 0, ""},        {VN_QSTR_, 1, ""},          {VN_QSTR___dir__, 2, "__dir__"},
        {VN_QSTR__newline_, 3, "\n"}, {VN_QSTR__space_, 4, " "},  {VN_QSTR__star_, 5, "*"},
        {VN_QSTR__slash_, 6, "/"},   {VN_QSTR__lt_module_gt_, 7, "<module>"},
        {VN_QSTR__, 8, "_"},         {VN_QSTR___call__, 9, "__call__"},
        {VN_QSTR_utf_dash_8, VN_QSTR_utf_dash_8, "utf-8"},
        {VN_QSTR___abs__, 171, "__abs__"}, {VN_QSTR___xor__, 216, "__xor__"},
    };
    for (auto c : cases) {
        EXPECT_EQ(c.q, c.number) << c.text;
        EXPECT_STREQ(qstr_str(c.q), c.text);
        EXPECT_EQ(qstr_len(c.q), strlen(c.text));
    }
    // The count is one past the last static entry, __xor__ at 216.
    EXPECT_EQ(VN_QSTRnumber_of_static, 217u);
    EXPECT_EQ(qstr_hash(VN_QSTRnull), 0u) << "only the null string hashes to 0";
}

TEST_F(QstrTest, MainPoolIsSortedAndContiguous) {
    const qstr_pool_t *main = &vn_qstr_const_pool;
    // Numbering runs on from pool to pool: a string's number is its pool's total_prev_len plus its
    // index there.
    EXPECT_EQ(main->total_prev_len, VN_QSTRnumber_of_static);
    EXPECT_EQ(main->prev, &vn_qstr_const_pool_static);
    EXPECT_TRUE(main->is_sorted);
    EXPECT_EQ(main->total_prev_len + main->len, VN_QSTRnumber_of);
    // Neighbours are compared from index 1 on, and strictly, so a duplicate fails as well as a
    // wrong order. The binary search depends on this order.
    for (size_t i = 1; i < main->len; i++) {
        EXPECT_LT(strcmp(main->qstrs[i - 1], main->qstrs[i]), 0) << main->qstrs[i];
    }
}

TEST_F(QstrTest, HashFunction) {
    // The first two rows can be worked by hand: start at 5381, multiply by 33, xor the byte, keep
    // the low eight bits. Empty text leaves 5381 mod 256 = 5; for "a", 5 * 33 = 165, and 165 xor
    // 97 = 196.
    struct {
        const char *text;
        size_t hash;
    } cases[] = {{"", 5}, {"a", 196}, {"len", 98}, {"__init__", 95}, {"hello world", 69}};
    for (auto c : cases) {
        EXPECT_EQ(qstr_compute_hash(reinterpret_cast<const uint8_t *>(c.text), strlen(c.text)), c.hash) << c.text;
    }
    // The hash stored with a built-in string must equal the computed one, 98 in the table above.
    EXPECT_EQ(qstr_hash(VN_QSTR_len), 98u);
}

TEST_F(QstrTest, LookupFindsBuiltInStrings) {
    // Empty text finds number 1, since VN_QSTRnull is the answer for "not found".
    EXPECT_EQ(qstr_find_strn("", 0), VN_QSTR_);
    EXPECT_EQ(qstr_find_strn("len", 3), VN_QSTR_len);
    EXPECT_EQ(qstr_find_strn("__xor__", 7), VN_QSTR___xor__);
    EXPECT_EQ(qstr_find_strn("no such name", 12), VN_QSTRnull);
    // A prefix of another entry of the sorted pool is still found exactly.
    EXPECT_EQ(qstr_find_strn("filename", 8), VN_QSTR_filename);
    EXPECT_EQ(qstr_find_strn("filename2", 9), VN_QSTR_filename2);
    EXPECT_EQ(qstr_find_strn("filenam", 7), VN_QSTRnull);
    // Every main-pool string is found by the binary search.
    const qstr_pool_t *main = &vn_qstr_const_pool;
    for (size_t i = 0; i < main->len; i++) {
        EXPECT_EQ(qstr_find_strn(main->qstrs[i], main->lengths[i]), main->total_prev_len + i) << main->qstrs[i];
    }
}

TEST_F(QstrTest, InterningTwiceGivesOneNumberAndAllocatesOnce) {
    qstr a = vn_test::q("sensor_value");
    // VN_QSTRnumber_of is the first number after the built-in strings, so this holds only while no
    // other string has been interned at run time.
    EXPECT_EQ(a, VN_QSTRnumber_of);
    // The count is taken after the first interning, so any allocation by the second one shows.
    size_t allocs = gc_allocations();
    EXPECT_EQ(vn_test::q("sensor_value"), a);
    EXPECT_EQ(gc_allocations(), allocs);
    EXPECT_STREQ(qstr_str(a), "sensor_value");
    EXPECT_EQ(qstr_hash(a), qstr_compute_hash(reinterpret_cast<const uint8_t *>("sensor_value"), 12));
    EXPECT_EQ(qstr_from_strn("len", 3), VN_QSTR_len) << "built-in strings are not interned again";
    // Text with an embedded zero byte is a distinct string.
    qstr z = qstr_from_strn("a\0b", 3);
    // The length is passed explicitly; measured up to the zero byte, the text would be just "a".
    EXPECT_EQ(qstr_len(z), 3u);
    EXPECT_NE(z, qstr_from_strn("a", 1));
}

TEST_F(QstrTest, LengthLimit) {
    std::string at_limit(255, 'x');
    std::string past_limit(256, 'y');
    qstr q = qstr_from_strn(at_limit.data(), at_limit.size());
    EXPECT_EQ(qstr_len(q), 255u);
    // The total is read after the 255-character name went in, so only the refused name could
    // change it.
    qstr total = qstr_total();
    vn_obj_t exc = catch_exc([&] { qstr_from_strn(past_limit.data(), past_limit.size()); });
    EXPECT_EQ(exception_line(exc), "RuntimeError: name too long");
    EXPECT_EQ(qstr_total(), total) << "nothing changes";
}

TEST_F(QstrTest, RunTimePoolsDoubleAndNumbersStayConsecutive) {
    std::vector<qstr> numbers;
    std::vector<const qstr_pool_t *> pools;
    // The first 140 names fill pools of 20, 40 and 80 exactly, and the last one opens a fourth.
    for (int i = 0; i < 20 + 40 + 80 + 1; i++) {
        std::string name = "name_" + std::to_string(i);
        numbers.push_back(qstr_from_strn(name.data(), name.size()));
        // A pool is recorded only when last_pool moves, so the vector lists the pools in order of
        // creation.
        if (pools.empty() || pools.back() != VN_STATE_VM(last_pool)) {
            pools.push_back(VN_STATE_VM(last_pool));
        }
    }
    for (size_t i = 0; i < numbers.size(); i++) {
        ASSERT_EQ(numbers[i], VN_QSTRnumber_of + i);
    }
    // This is an assertion because the lines below index four entries.
    ASSERT_EQ(pools.size(), 4u);
    EXPECT_EQ(pools[0]->alloc, 20u);
    EXPECT_EQ(pools[1]->alloc, 40u);
    EXPECT_EQ(pools[2]->alloc, 80u);
    EXPECT_EQ(pools[3]->len, 1u);
    // Names are appended as they arrive, and a sorted pool would have to renumber them: "name_10"
    // sorts before "name_2".
    EXPECT_FALSE(pools[0]->is_sorted);
    // All of them survive a collection (pools and text chunks are reachable from the state).
    gc_collect();
    for (size_t i = 0; i < numbers.size(); i++) {
        EXPECT_EQ("name_" + std::to_string(i), qstr_str(numbers[i]));
    }
}

TEST_F(QstrTest, ResetForgetsRunTimeStrings) {
    qstr a = vn_test::q("forgotten_after_reset");
    EXPECT_EQ(a, VN_QSTRnumber_of);
    // Numbers obtained before a reset are stale afterwards: the one held in a goes to the next new
    // string, while built-in strings keep theirs.
    qstr_reset();
    EXPECT_EQ(qstr_find_strn("forgotten_after_reset", 21), VN_QSTRnull);
    EXPECT_EQ(vn_test::q("reused_number"), VN_QSTRnumber_of);
    EXPECT_EQ(qstr_find_strn("len", 3), VN_QSTR_len);
}

TEST_F(QstrTest, OutOfMemoryLeavesThePoolsUnchanged) {
    qstr total = qstr_total();
    gc_fail_after(0, 2);  // both the chunk and its exact-size retry fail
    vn_obj_t exc = catch_exc([] { qstr_from_str("no_room_for_text"); });
    // The 17 bytes are the 16 characters of the name plus the terminator, the size asked for by
    // the retry.
    EXPECT_EQ(exception_line(exc), "MemoryError: memory allocation failed, allocating 17 bytes");
    EXPECT_EQ(qstr_total(), total);

    // Fill the first run-time pool, then fail the allocation of the next one.
    for (int i = 0; i < 20; i++) {
        std::string name = "fill_" + std::to_string(i);
        qstr_from_strn(name.data(), name.size());
    }
    // The baseline is read again, since the twenty fill names have raised the total.
    total = qstr_total();
    const qstr_pool_t *last = VN_STATE_VM(last_pool);
    gc_fail_after(0, 1);  // the text fits the current chunk; the pool allocation fails
    exc = catch_exc([] { qstr_from_str("no_pool"); });
    // Only the type is compared, which leaves the byte count of the pool request open.
    EXPECT_EQ(vn_obj_get_type(exc), &vn_type_MemoryError);
    EXPECT_EQ(qstr_total(), total);
    // A pool that could not be allocated must not be linked in, and its string must not be found.
    EXPECT_EQ(VN_STATE_VM(last_pool), last);
    EXPECT_EQ(qstr_find_strn("no_pool", 7), VN_QSTRnull);
    // The single planned failure is used up, so interning works again and can open the new pool.
    EXPECT_NE(qstr_from_str("after_failure"), VN_QSTRnull);
}
