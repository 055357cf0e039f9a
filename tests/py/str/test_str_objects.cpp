// str and bytes as values: construction, printing, character indexing, iteration, operators,
// and the creation rules of the C interface (interning, sharing, adoption, checking).
#include <cstring>

#include "str_eval.h"

#include "py/objstr.h"

// The first tests feed expressions through STR_EXPECT_CASES and compare the repr or the exception
// line. The later ones call the C functions, because they check what an expression can't show:
// whether two results are the same object, whether two strings share one buffer, and how many
// allocations took place. Most of this C code runs inside catch_exc, which returns VN_OBJ_NULL
// when nothing was raised, so a raised exception can be examined as a value. The last test repeats
// allocating operations with the collector under stress.
TEST_F(StrTest, Repr) {
    static const StrCase cases[] = {
        {"\"it's\"", "\"it's\""},
        {"'say \"hi\"'", "'say \"hi\"'"},
        {"'both \\' and \"'", "'both \\' and \"'"},
        {"'back\\\\slash'", "'back\\\\slash'"},
        {"'\\n\\r\\t\\x00\\x1f'", "'\\n\\r\\t\\x00\\x1f'"},
        {"'\\x7f\\xa0\\xad'", "'\\x7f\\xa0\\xad'"},
        {"'\\x9f\\xa1'", "'\\x9f\u00a1'"},
        {"'\\u2000\\u200f\\u2028\\u2029\\uffff'", "'\\u2000\\u200f\\u2028\\u2029\\uffff'"},
        {"'\\u2010\\ufffe'", "'\u2010\ufffe'"},
        {"'\\U0001ffff\\U0001fffe'", "'\\U0001ffff\U0001fffe'"},
        {"'\u00e9'", "'\u00e9'"},
        {"b'it\\'s'", "b\"it's\""},
        {"b'\\x00a\\x7f\\x80\\xff\\n'", "b'\\x00a\\x7f\\x80\\xff\\n'"},
        {"b'both \\' \"'", "b'both \\' \"'"},
        {"bytearray(b'\\x01\"')", "bytearray(b'\\x01\"')"},
        {"str(b'ab')", "\"b'ab'\""},
        {"str(bytearray(b'ab'))", "\"bytearray(b'ab')\""},
        {"repr('a')", "\"'a'\""},
    };
    STR_EXPECT_CASES(cases);
}

TEST_F(StrTest, PrintKinds) {
    // Gives back either the printed text or the exception line, so a failure during evaluation
    // shows up in the comparison. The kind is passed on to the printer.
    auto print = [](const char *expr, vn_print_kind_t kind) {
        std::string out;
        vn_obj_t exc = vn_test::catch_exc([&] { out = vn_test::to_string(str_test::eval(expr), kind); });
        return exc == VN_OBJ_NULL ? out : vn_test::exception_line(exc);
    };
    EXPECT_EQ(print("'a\\'\"'", PRINT_STR), "a'\"");
    EXPECT_EQ(print("'a\\n\u00e9\"\\\\\\x01'", PRINT_JSON), "\"a\\n\u00e9\\\"\\\\\\u0001\"");
    // Raw printing writes the bytes themselves, with no prefix, quotes or escapes, whereas
    // PRINT_STR on bytes still gives the quoted form.
    EXPECT_EQ(print("b'x\\ny'", PRINT_RAW), "x\ny");
    EXPECT_EQ(print("b'x'", PRINT_STR), "b'x'");
    // The explicit length 2 keeps the zero byte in the expected string; built from the bare
    // literal, it would end after the x.
    EXPECT_EQ(print("bytearray(b'x\\x00')", PRINT_RAW), std::string("x\0", 2));
    // bytes and bytearray have no JSON form.
    EXPECT_EQ(print("b'x'", PRINT_JSON), "<raised TypeError: can't convert bytes to json>");
}

// Positions and lengths in str are in characters whatever their size in UTF-8: after a four-byte
// character at 0, the x is at 1. The same text as bytes is longer, 6 against 5.
TEST_F(StrTest, CharacterIndexing) {
    // A single index outside the text raises, but slice bounds are clamped, so 'abc'[5:] is empty
    // and [-10:10] is the whole string. Negative bounds are counted from the end first: -3 in a
    // text of 5 starts at 2. Several statements may stand in one row, which the assignment cases
    // need.
    static const StrCase cases[] = {
        {"'h\u00e9llo'[1]", "'\u00e9'"},
        {"len('h\u00e9llo')", "5"},
        {"len(b'h\\xc3\\xa9llo')", "6"},
        {"len('')", "0"},
        {"'h\u00e9llo'[-4]", "'\u00e9'"},
        {"'h\u00e9llo'[-1]", "'o'"},
        {"'\U0001f600x'[0]", "'\U0001f600'"},
        {"'\U0001f600x'[1]", "'x'"},
        {"'abc'[3]", "IndexError: string index out of range"},
        {"'abc'[-4]", "IndexError: string index out of range"},
        {"''[0]", "IndexError: string index out of range"},
        {"'abc'['a']", "TypeError: string indices must be integers, not str"},
        {"'abc'[True]", "'b'"},
        // Slices: clamped bounds, empty when reversed, only step 1.
        {"'h\u00e9llo'[1:3]", "'\u00e9l'"},
        {"'h\u00e9llo'[-3:]", "'llo'"},
        {"'h\u00e9llo'[:-3]", "'h\u00e9'"},
        {"'h\u00e9llo'[:]", "'h\u00e9llo'"},
        {"'abc'[-10:10]", "'abc'"},
        {"'abc'[2:1]", "''"},
        {"'abc'[5:]", "''"},
        {"'abc'[::1]", "'abc'"},
        {"'abc'[::2]", "NotImplementedError: only slices with step=1 (aka None) are supported"},
        {"'abc'[::-1]", "NotImplementedError: only slices with step=1 (aka None) are supported"},
        {"'abc'[1:'x']", "TypeError: string indices must be integers, not str"},
        // bytes index by byte and give integers.
        {"b'abc'[1]", "98"},
        {"b'abc'[-1]", "99"},
        {"b'abc'[5]", "IndexError: index out of range"},
        {"b'abc'['x']", "TypeError: bytes indices must be integers, not str"},
        {"b'abcd'[1:3]", "b'bc'"},
        {"b'abcd'[-10:2]", "b'ab'"},
        {"b'abc'[::2]", "NotImplementedError: only slices with step=1 (aka None) are supported"},
        // Strings are immutable.
        {"s = 'abc'; s[0] = 'x'", "TypeError: 'str' object doesn't support item assignment"},
        {"s = b'abc'; del s[0]", "TypeError: 'bytes' object doesn't support item deletion"},
    };
    STR_EXPECT_CASES(cases);
}

// Iteration follows indexing: str yields one-character strings, even for a character of four
// bytes, while bytes and bytearray yield integers.
TEST_F(StrTest, Iteration) {
    static const StrCase cases[] = {
        {"list('h\u00e9\U0001f600')", "['h', '\u00e9', '\U0001f600']"},
        {"list('')", "[]"},
        {"list(b'a\\xff')", "[97, 255]"},
        {"list(bytearray(b'ab'))", "[97, 98]"},
    };
    STR_EXPECT_CASES(cases);
}

TEST_F(StrTest, OneCharacterResultsAreInterned) {
    // Indexing and iteration give interned words, so repeated characters cost no heap.
    vn_obj_t s = str_test::eval("'x\u00e9x\u00e9'");
    // The sentinel in the value position asks for a read, as opposed to a store or a delete.
    vn_obj_t idx = vn_obj_subscr(s, VN_OBJ_NEW_SMALL_INT(1), VN_OBJ_SENTINEL);
    EXPECT_TRUE(VN_OBJ_IS_QSTR(idx));
    // The iterator may live in this buffer, so the buffer has to stay in scope for as long as the
    // iterator is used.
    vn_obj_iter_buf_t buf;
    vn_obj_t it = vn_getiter(s, &buf);
    // The handles themselves are compared, not their text, so this holds only if both are the same
    // interned word.
    EXPECT_EQ(vn_iternext(it), vn_obj_new_str_via_qstr("x", 1));
    EXPECT_EQ(vn_iternext(it), idx);
    // Taken after x and the accented letter have each been produced once. The second round,
    // including the end of the iteration, must then leave the count unchanged; starting earlier
    // would also count the making of new words.
    size_t before = gc_allocations();
    EXPECT_EQ(vn_iternext(it), vn_obj_new_str_via_qstr("x", 1));
    EXPECT_EQ(vn_iternext(it), idx);
    EXPECT_EQ(vn_iternext(it), VN_OBJ_STOP_ITERATION);
    EXPECT_EQ(gc_allocations(), before);
}

// Concatenation of bytes and bytearray takes the type of the left operand. This holds for an empty
// left side too: b'' plus a bytearray is bytes, so the right operand can't simply be handed back.
TEST_F(StrTest, Operators) {
    // Mixing str with bytes is False for ==, but a TypeError for +. Ordering goes by the first
    // difference, so 'b' is above 'abc', and a prefix is below the longer text. The hash is
    // computed from the bytes alone, which is why 'abc' and b'abc' have equal hashes without being
    // equal. A count of zero or less gives an empty string.
    static const StrCase cases[] = {
        {"'ab' + 'cd'", "'abcd'"},
        {"'ab' * 3", "'ababab'"},
        {"'ab' * 0", "''"},
        {"'ab' * -2", "''"},
        {"'ab' * True", "'ab'"},
        {"'ab' * 'c'", "TypeError: unsupported types for __mul__: 'str', 'str'"},
        {"'ab' + 1", "TypeError: unsupported types for __add__: 'str', 'int'"},
        {"'a' + b'a'", "TypeError: unsupported types for __add__: 'str', 'bytes'"},
        {"b'ab' + b'cd'", "b'abcd'"},
        {"b'ab' + bytearray(b'c')", "b'abc'"},
        {"b'' + bytearray(b'c')", "b'c'"},
        {"b'ab' * 2", "b'abab'"},
        {"s = 'ab'; s += 'c'; s", "'abc'"},
        {"'bc' in 'abcd'", "True"},
        {"'' in 'abc'", "True"},
        {"'x' in 'abc'", "False"},
        {"'\u00e9' in 'caf\u00e9'", "True"},
        {"1 in 'abc'", "TypeError: can't convert 'int' object to str implicitly"},
        {"b'bc' in b'abcd'", "True"},
        {"bytearray(b'b') in b'abc'", "True"},
        {"98 in b'abc'", "True"},
        {"'a' < 'b'", "True"},
        {"'ab' < 'abc'", "True"},
        {"'abc' <= 'abc'", "True"},
        {"'b' > 'abc'", "True"},
        {"'\u00e9' > 'z'", "True"},
        {"b'a' >= b'a'", "True"},
        {"b'a' < bytearray(b'b')", "True"},
        {"'a' < 1", "TypeError: unsupported types for __lt__: 'str', 'int'"},
        {"'abc' == 'abc'", "True"},
        {"'abc' != 'abd'", "True"},
        {"'a' == b'a'", "False"},
        {"b'a' == b'a'", "True"},
        {"b'a' == 'a'", "False"},
        {"b'a' == bytearray(b'a')", "True"},
        {"bool('')", "False"},
        {"bool('a')", "True"},
        {"bool(b'')", "False"},
        {"hash('abc') == hash(b'abc')", "True"},
        {"hash('')", "5"},
    };
    STR_EXPECT_CASES(cases);
}

// str of bytes decodes them when an encoding is given and otherwise returns their repr. The name
// of the encoding isn't examined, as the row with 'ignored' shows, but the bytes must still be
// valid UTF-8.
TEST_F(StrTest, Constructors) {
    // bytes of an integer gives that many zero bytes, while an iterable supplies the values, each
    // from 0 to 255. A str needs an encoding argument, and a source of another kind refuses one.
    static const StrCase cases[] = {
        {"str()", "''"},
        {"str(5)", "'5'"},
        {"str('abc')", "'abc'"},
        {"str(None)", "'None'"},
        {"str(b'h\\xc3\\xa9', 'utf-8')", "'h\u00e9'"},
        {"str(b'abc', 'ignored', 'also ignored')", "'abc'"},
        {"str(bytearray(b'ab'), 'utf-8')", "'ab'"},
        {"str(b'\\xff', 'utf-8')", "UnicodeError"},
        {"str(bytearray(b'\\xc3'), 'utf-8')", "UnicodeError"},
        {"str(5, 'utf-8')", "TypeError: object with buffer protocol required"},
        {"str(b'a', 'utf-8', 'strict', 1)", "TypeError: function expected at most 3 arguments, got 4"},
        {"str(x=1)", "TypeError: keyword argument(s) not implemented - use normal args instead"},
        {"bytes()", "b''"},
        {"bytes(3)", "b'\\x00\\x00\\x00'"},
        {"bytes(0)", "b''"},
        {"bytes(-1)", "ValueError"},
        {"bytes([1, 255])", "b'\\x01\\xff'"},
        {"bytes((97,))", "b'a'"},
        {"bytes([256])", "ValueError: bytes value out of range"},
        {"bytes([-1])", "ValueError: bytes value out of range"},
        {"bytes(['a'])", "TypeError: can't convert str to int"},
        {"bytes('x')", "TypeError: string argument without an encoding"},
        {"bytes('h\u00e9', 'utf-8')", "b'h\\xc3\\xa9'"},
        {"bytes(b'ab')", "b'ab'"},
        {"bytes(bytearray(b'ab'))", "b'ab'"},
        {"bytes(b'ab', 1)", "TypeError: wrong number of arguments"},
        {"bytes(3, 1)", "TypeError: wrong number of arguments"},
        {"bytes('a', 'utf-8', 'strict', 1)", "TypeError: wrong number of arguments"},
        {"bytes(None)", "TypeError: 'NoneType' object isn't iterable"},
        {"bytes('abc', 'utf-8') == 'abc'.encode()", "True"},
    };
    STR_EXPECT_CASES(cases);
}

// The C interface: when strings are interned, shared, adopted or copied.
TEST_F(StrTest, CreationRules) {
    // The whole body runs under one catch, so an exception from any creation call ends it and is
    // reported by the check at the bottom.
    vn_obj_t exc = vn_test::catch_exc([&] {
        // An interned equal string is returned as the word; others are heap copies, not interned.
        qstr q = qstr_from_str("interned text");
        EXPECT_EQ(vn_obj_new_str("interned text", 13), VN_OBJ_NEW_QSTR(q));
        vn_obj_t heap = vn_obj_new_str("not interned yet", 16);
        // Failing here leaves just the lambda, before the handle is read as a heap string; an
        // interned word has no such structure behind it.
        ASSERT_TRUE(vn_obj_is_type(heap, &vn_type_str));
        EXPECT_EQ(qstr_find_strn("not interned yet", 16), VN_QSTRnull);
        const vn_obj_str_t *hs = VN_OBJ_TO_PTR(heap);
        // The hash is stored when the string is made, and the data carries a terminating zero that
        // the length doesn't count.
        EXPECT_EQ(hs->hash, qstr_compute_hash(hs->data, hs->len));
        EXPECT_EQ(hs->data[hs->len], 0);
        // Interning on demand.
        qstr interned = vn_obj_str_get_qstr(heap);
        EXPECT_EQ(interned, qstr_find_strn("not interned yet", 16));
        // Creating the text again now gives the word instead of another copy. The object in heap
        // stays a heap string, and the checks below go on using its data.
        EXPECT_EQ(vn_obj_new_str("not interned yet", 16), vn_obj_str_intern(heap));

        // str(bytes) and bytes.encode share the data (and the hash) of their source.
        vn_obj_t b = vn_obj_new_bytes(reinterpret_cast<const uint8_t *>("some bytes here"), 15);
        // The second argument stands for the encoding. Its presence selects the decoding path, and
        // None is enough because the value isn't used.
        vn_obj_t args[2] = {b, vn_const_none};
        vn_obj_t s = VN_OBJ_TYPE_GET_SLOT(&vn_type_str, make_new)(&vn_type_str, 2, 0, args);
        const vn_obj_str_t *bs = VN_OBJ_TO_PTR(b);
        // Reading s as a structure depends on its text not being interned; otherwise the result
        // could be a word. That is why this text differs from the ones above.
        const vn_obj_str_t *ss = VN_OBJ_TO_PTR(s);
        // Equal addresses prove that no copy was made, which is possible because neither type can
        // be modified.
        EXPECT_EQ(ss->data, bs->data);
        EXPECT_EQ(ss->hash, bs->hash);
        vn_obj_t args2[2] = {heap, vn_const_none};
        vn_obj_t b2 = VN_OBJ_TYPE_GET_SLOT(&vn_type_bytes, make_new)(&vn_type_bytes, 2, 0, args2);
        EXPECT_EQ(static_cast<const vn_obj_str_t *>(VN_OBJ_TO_PTR(b2))->data, hs->data);

        // A whole slice and a repetition by one are the string itself.
        vn_obj_slice_t all = {{&vn_type_slice}, vn_const_none, vn_const_none, vn_const_none};
        // With start, stop and step all None the slice covers everything, and an immutable string
        // can stand for its own copy.
        EXPECT_EQ(vn_obj_subscr(heap, VN_OBJ_FROM_PTR(&all), VN_OBJ_SENTINEL), heap);
        EXPECT_EQ(vn_obj_str_binary_op(VN_BINARY_OP_MULTIPLY, heap, VN_OBJ_NEW_SMALL_INT(1)), heap);

        // Invalid UTF-8 never becomes a str.
        static const char *const bad[] = {"\xff", "\xc3", "\xc0\x80", "\xe0\x80\x80", "\xed\xa0\x80",
                                          "\xf4\x90\x80\x80", "a\x80"};
        // The texts break different UTF-8 rules: among them a missing continuation byte, a longer
        // form than needed, a surrogate and a value above U+10FFFF. None contains a zero byte, so
        // strlen gives the full length.
        for (const char *t : bad) {
            vn_obj_t e = vn_test::catch_exc([&] { vn_obj_new_str(t, strlen(t)); });
            EXPECT_TRUE(e != VN_OBJ_NULL && vn_obj_exception_match(e, &vn_type_UnicodeError)) << t;
        }
        // The highest code point is still accepted, which places the limit exactly between this
        // text and the refused one starting with the same F4.
        EXPECT_NE(vn_obj_new_str("\xf4\x8f\xbf\xbf", 4), VN_OBJ_NULL);  // U+10FFFF
    });
    EXPECT_EQ(exc, VN_OBJ_NULL) << vn_test::exception_line(exc);
}

TEST_F(StrTest, FromVstr) {
    vn_obj_t exc = vn_test::catch_exc([&] {
        // An interned text gives the word (the buffer is released); a new text adopts the
        // buffer, shrunk to its length plus the terminator.
        vstr_t v;
        vstr_init(&v, 64);
        vstr_add_str(&v, "len");
        // The word for len exists already, so the buffer isn't needed for the result and the vstr
        // is left empty.
        EXPECT_EQ(vn_obj_new_str_from_vstr(&v), VN_OBJ_NEW_QSTR(VN_QSTR_len));
        EXPECT_EQ(v.len, 0u);
        vstr_init(&v, 64);
        vstr_add_str(&v, "a fresh text");
        // Kept now because the conversion clears the pointer in the vstr, and the address is
        // needed to prove adoption.
        char *buf = v.buf;
        vn_obj_t s = vn_obj_new_str_from_vstr(&v);
        const vn_obj_str_t *so = VN_OBJ_TO_PTR(s);
        EXPECT_EQ(reinterpret_cast<const char *>(so->data), buf);
        // The text has 12 characters, 13 bytes with the terminator, which the allocator rounds up
        // to 16. Without shrinking, the block would still have at least the 64 bytes first asked
        // for.
        EXPECT_EQ(gc_nbytes(so->data), 16u);
        EXPECT_EQ(v.len, 0u);
        EXPECT_EQ(v.buf, nullptr);
        // A fixed buffer is copied and stays the caller's.
        char fixed[8];
        vstr_init_fixed_buf(&v, sizeof(fixed), fixed);
        vstr_add_str(&v, "fixed!");
        vn_obj_t f = vn_obj_new_str_type_from_vstr(&vn_type_bytes, &v);
        EXPECT_EQ(str_test::repr(f), "b'fixed!'");
        // The string must not point into the caller's array, whose lifetime ends with the
        // enclosing function and not with the string.
        EXPECT_NE(reinterpret_cast<const char *>(static_cast<const vn_obj_str_t *>(VN_OBJ_TO_PTR(f))->data), fixed);
        EXPECT_EQ(v.buf, fixed);
        // Checked creation refuses invalid text.
        vstr_init(&v, 4);
        // A single 0xff can't occur in UTF-8, so the conversion has to raise instead of adopting
        // the buffer.
        vstr_add_byte(&v, 0xff);
        vn_obj_t e = vn_test::catch_exc([&] { vn_obj_new_str_from_vstr(&v); });
        EXPECT_TRUE(e != VN_OBJ_NULL && vn_obj_exception_match(e, &vn_type_UnicodeError));
    });
    EXPECT_EQ(exc, VN_OBJ_NULL) << vn_test::exception_line(exc);
}

TEST_F(StrTest, GetDataChecksTheType) {
    // The rows hold functions and not objects, so each object is made when its row runs, not once
    // when the static table is set up.
    static const struct {
        vn_obj_t (*make)();
        const char *expected;
    } cases[] = {
        {[] { return VN_OBJ_NEW_SMALL_INT(1); }, "TypeError: can't convert 'int' object to str implicitly"},
        {[] { return vn_obj_new_bytearray(1, "x"); }, "TypeError: can't convert 'bytearray' object to str implicitly"},
        {[] { return vn_const_none; }, "TypeError: can't convert 'NoneType' object to str implicitly"},
    };
    for (const auto &c : cases) {
        vn_obj_t exc = vn_test::catch_exc([&] { vn_obj_str_get_str(c.make()); });
        EXPECT_EQ(vn_test::exception_line(exc), c.expected);
    }
    // Both str and bytes are accepted here, unlike bytearray above. Comparing as C strings relies
    // on the terminator, and an interned word gives its text in the same way as a heap string.
    vn_obj_t exc = vn_test::catch_exc([&] {
        size_t len;
        EXPECT_STREQ(vn_obj_str_get_data(vn_obj_new_bytes(reinterpret_cast<const uint8_t *>("ab"), 2), &len), "ab");
        EXPECT_EQ(len, 2u);
        EXPECT_STREQ(vn_obj_str_get_str(VN_OBJ_NEW_QSTR(VN_QSTR_len)), "len");
    });
    EXPECT_EQ(exc, VN_OBJ_NULL);
}

// Every allocating path of the string code, run with a collection before each allocation:
// anything held only where the collector cannot see it would be freed and show up here.
TEST_F(StrTest, SurvivesCollectionAtEveryAllocation) {
    // Set before the cases are evaluated, so that the temporary objects of each expression are
    // exposed too, not just its final result.
    gc_set_stress(true);
    // The last row builds 90 bytes and replaces positions 1 to 88 with a single one, which leaves
    // the first x, the new byte and the final z. It makes the bytearray both grow and shrink under
    // stress.
    static const StrCase cases[] = {
        {"','.join(['alpha', 'beta', 'gamma']).split(',')", "['alpha', 'beta', 'gamma']"},
        {"'{:>8}|{:x}|{}'.format('ab', 255, 'c' * 20)", "'      ab|ff|cccccccccccccccccccc'"},
        {"'%s-%5.1f' % ('long text here', 2.5)", "'long text here-  2.5'"},
        {"'a, b, c'.replace(', ', ' and ').upper()", "'A AND B AND C'"},
        {"b = bytearray(); b.extend(b'xyz' * 30); b[1:89] = b'!'; b", "bytearray(b'x!z')"},
    };
    STR_EXPECT_CASES(cases);
    // Switched off again because the setting belongs to the collector and not to this test, and
    // would otherwise stay on after it.
    gc_set_stress(false);
}
