// bytearray: construction, mutation (items, slices, append/extend, in-place operators),
// comparison, and the storage rules (growth, borrowed storage, stale pointers).
#include "str_eval.h"

#include "py/objstr.h"

// Each row is a whole program for str_test::run, so a row that raises is matched by its exception
// line instead of a repr. The one argument selects the route: an integer gives that many zero
// bytes, so 3 becomes three \x00, while a list or tuple is read item by item, with each item
// having to fit in a byte.
TEST_F(StrTest, BytearrayConstruction) {
    // The doubled backslashes are C++ escapes: the expected text holds the four characters \x00 as
    // repr prints them, not a raw zero byte that would end the C string early.
    static const StrCase cases[] = {
        {"bytearray()", "bytearray(b'')"},
        {"bytearray(3)", "bytearray(b'\\x00\\x00\\x00')"},
        {"bytearray(-1)", "ValueError"},
        {"bytearray(b'ab')", "bytearray(b'ab')"},
        {"bytearray(bytearray(b'ab'))", "bytearray(b'ab')"},
        {"bytearray([1, 2, 255])", "bytearray(b'\\x01\\x02\\xff')"},
        {"bytearray((1,))", "bytearray(b'\\x01')"},
        {"bytearray([256])", "ValueError: bytes value out of range"},
        {"bytearray('h\u00e9', 'utf-8')", "bytearray(b'h\\xc3\\xa9')"},
        {"bytearray('x')", "TypeError: string argument without an encoding"},
        {"bytearray(3, 1)", "TypeError: wrong number of arguments"},
        {"bytearray(b'a', 1)", "TypeError: wrong number of arguments"},
        {"bytearray(None)", "TypeError: 'NoneType' object isn't iterable"},
        {"len(bytearray(b'abc'))", "3"},
        {"bool(bytearray())", "False"},
        {"hash(bytearray())", "TypeError: unsupported type for __hash__: 'bytearray'"},
    };
    STR_EXPECT_CASES(cases);
}

// Mutations change the object itself, so several rows end by printing a, or a second name b bound
// to the same object. With b = a; a += b'c' the result shows up in b, which would fail if += built
// a new bytearray.
TEST_F(StrTest, BytearrayMutation) {
    // Slice bounds are clamped before bytes move. For a[-1:-5] on abc the start is 2 and the stop
    // falls below it, so the slice is empty and X goes in at 2, giving abXc. When the right side
    // is a itself, its old contents are what gets inserted: a[0:1] = a replaces the first byte
    // with abc and keeps bc, giving abcbc. a.extend(a) follows the same rule, doubling ab to abab
    // and then to eight bytes.
    static const StrCase cases[] = {
        {"a = bytearray(b'abc'); a[0] = 65; a", "bytearray(b'Abc')"},
        {"a = bytearray(b'abc'); a[-1] = 0; a", "bytearray(b'ab\\x00')"},
        {"a = bytearray(b'abc'); a[3] = 0", "IndexError: index out of range"},
        {"a = bytearray(b'abc'); a[0] = 256", "ValueError: bytes value out of range"},
        {"a = bytearray(b'abc'); a[0] = -1", "ValueError: bytes value out of range"},
        {"a = bytearray(b'abc'); a[0] = 'x'", "TypeError: can't convert str to int"},
        {"a = bytearray(b'abc'); a[0]", "97"},
        {"a = bytearray(b'abc'); a[1:]", "bytearray(b'bc')"},
        {"a = bytearray(b'abc'); a[::2]", "NotImplementedError: only slices with step=1 (aka None) are supported"},
        // Slice assignment resizes.
        {"a = bytearray(b'abc'); a[1:2] = b'XYZ'; a", "bytearray(b'aXYZc')"},
        {"a = bytearray(b'abcdef'); a[1:5] = b'-'; a", "bytearray(b'a-f')"},
        {"a = bytearray(b'abc'); a[:] = b''; a", "bytearray(b'')"},
        {"a = bytearray(b'abc'); a[3:] = bytearray(b'de'); a", "bytearray(b'abcde')"},
        {"a = bytearray(b'abc'); a[-1:-5] = b'X'; a", "bytearray(b'abXc')"},
        {"a = bytearray(b'abc'); a[0:1] = a; a", "bytearray(b'abcbc')"},
        {"a = bytearray(b'abc'); a[1:] = a; a", "bytearray(b'aabc')"},
        {"a = bytearray(b'abc'); a[0:1] = 'x'", "NotImplementedError: array/bytes required on right side"},
        {"a = bytearray(b'abc'); a[0:1] = [1]", "NotImplementedError: array/bytes required on right side"},
        {"a = bytearray(b'abc'); a[::2] = b'xy'", "NotImplementedError: only slices with step=1 (aka None) are supported"},
        {"a = bytearray(b'abc'); del a[0]", "TypeError: 'bytearray' object doesn't support item deletion"},
        // append and extend
        {"a = bytearray(); a.append(1); a.append(255); a", "bytearray(b'\\x01\\xff')"},
        {"a = bytearray(); a.append(256)", "ValueError: bytes value out of range"},
        {"a = bytearray(b'a'); a.extend(b'bc'); a.extend([100]); a.extend(bytearray(b'e')); a", "bytearray(b'abcde')"},
        {"a = bytearray(b'ab'); a.extend(a); a.extend(a); a", "bytearray(b'abababab')"},
        {"a = bytearray(b'ab'); a.extend([1, 300])", "ValueError: bytes value out of range"},
        {"a = bytearray(b'ab'); a.extend(5)", "TypeError: 'int' object isn't iterable"},
        // Operators
        {"bytearray(b'ab') + b'cd'", "bytearray(b'abcd')"},
        {"bytearray(b'ab') + bytearray(b'c')", "bytearray(b'abc')"},
        {"a = bytearray(b'ab'); a += b'cd'; a", "bytearray(b'abcd')"},
        {"a = bytearray(b'ab'); b = a; a += b'c'; b", "bytearray(b'abc')"},
        {"bytearray(b'ab') * 3", "bytearray(b'ababab')"},
        {"bytearray(b'ab') * 0", "bytearray(b'')"},
        {"a = bytearray(b'ab'); b = a; a *= 2; b", "bytearray(b'abab')"},
        {"a = bytearray(b'ab'); a *= 0; a", "bytearray(b'')"},
        {"bytearray(b'ab') + 1", "TypeError: unsupported types for __add__: 'bytearray', 'int'"},
        {"b'b' in bytearray(b'abc')", "True"},
        {"b'x' in bytearray(b'abc')", "False"},
        {"98 in bytearray(b'abc')", "NotImplementedError"},
        {"None in bytearray(b'abc')", "False"},
    };
    STR_EXPECT_CASES(cases);
}

TEST_F(StrTest, BytearrayComparison) {
    // Order is bytewise with a shorter prefix sorting first, so ab > abc is False. Operators start
    // from the left operand's slot, which is why the comparison with text appears both ways round.
    static const StrCase cases[] = {
        {"bytearray(b'ab') == b'ab'", "True"},
        {"bytearray(b'ab') == bytearray(b'ab')", "True"},
        {"bytearray(b'ab') != b'ac'", "True"},
        {"bytearray(b'ab') < b'b'", "True"},
        {"bytearray(b'ab') >= bytearray(b'ab')", "True"},
        {"bytearray(b'ab') > b'abc'", "False"},
        {"bytearray(b'ab') == 5", "False"},
        {"bytearray(b'ab') < 5", "False"},
        // Text is never equal to bytes, whatever buffer it offers.
        {"bytearray(b'ab') == 'ab'", "False"},
        {"'ab' == bytearray(b'ab')", "False"},
    };
    STR_EXPECT_CASES(cases);
}

// The first five programs append 99, the letter c, to the result and then print a. If the method
// had handed back a itself, a would read abc instead of ab.
TEST_F(StrTest, BytearrayMethodsGiveNewBytearrays) {
    // Methods that may give back self for immutable types copy for bytearray, so the result
    // never aliases the (mutable) original.
    static const StrCase cases[] = {
        {"a = bytearray(b'ab'); b = a.strip(); b.append(99); a", "bytearray(b'ab')"},
        {"a = bytearray(b'ab'); b = a.replace(b'x', b'y'); b.append(99); a", "bytearray(b'ab')"},
        {"a = bytearray(b'ab'); b = a.center(1); b.append(99); a", "bytearray(b'ab')"},
        {"a = bytearray(b'ab'); b = a.partition(b'x')[0]; b.append(99); a", "bytearray(b'ab')"},
        {"a = bytearray(b'ab'); b = a.join([a]); b.append(99); a", "bytearray(b'ab')"},
        {"bytearray(b'a,b').split(b',')[1]", "bytearray(b'b')"},
        {"bytearray(b'abc').upper()", "bytearray(b'ABC')"},
        {"bytearray(b'%d') % 1", "TypeError: unsupported types for __mod__: 'bytearray', 'int'"},
    };
    STR_EXPECT_CASES(cases);
}

namespace {

// The cast is unchecked, so pass just objects laid out as vn_obj_array_t, such as a bytearray.
vn_obj_array_t *array_of(vn_obj_t o) {
    return static_cast<vn_obj_array_t *>(VN_OBJ_TO_PTR(o));
}

// Gives the bytes allocated beyond len. The mask picks the spare count out of the free field, so
// the raw field must not be compared with a number.
size_t spare_of(vn_obj_t o) {
    return array_of(o)->free & VN_BYTEARRAY_FREE_MASK;
}

// Calls a bytearray method with one argument, as the interpreter would.
void call1(vn_obj_t self, qstr method, vn_obj_t arg) {
    // The lookup fills the first two slots with the method and its self; the third takes the
    // argument, which is the layout vn_call_method_n_kw reads.
    vn_obj_t dest[3];
    vn_load_method_maybe(self, method, dest);
    // ASSERT needs a void function and returns from call1 alone, so a missing method is reported
    // but the calling test carries on.
    ASSERT_NE(dest[0], VN_OBJ_NULL);
    dest[2] = arg;
    vn_call_method_n_kw(1, 0, dest);
}

}  // namespace

TEST_F(StrTest, BytearrayIterationSeesChanges) {
    // An exception in the body leaves it at once and skips the remaining expectations. catch_exc
    // hands it back, and the check for VN_OBJ_NULL after the body turns it into a failure.
    vn_obj_t exc = vn_test::catch_exc([&] {
        vn_obj_t a = vn_obj_new_bytearray(2, "ab");
        vn_obj_iter_buf_t buf;
        vn_obj_t it = vn_getiter(a, &buf);
        EXPECT_EQ(vn_iternext(it), VN_OBJ_NEW_SMALL_INT('a'));
        // The append comes after one item has been taken. The iterator must compare its position
        // with the current length at each step: a length remembered from the start would stop
        // after b and miss c.
        call1(a, VN_QSTR_append, VN_OBJ_NEW_SMALL_INT('c'));
        EXPECT_EQ(vn_iternext(it), VN_OBJ_NEW_SMALL_INT('b'));
        EXPECT_EQ(vn_iternext(it), VN_OBJ_NEW_SMALL_INT('c'));
        EXPECT_EQ(vn_iternext(it), VN_OBJ_STOP_ITERATION);
    });
    EXPECT_EQ(exc, VN_OBJ_NULL) << vn_test::exception_line(exc);
}

TEST_F(StrTest, BytearrayGrowth) {
    vn_obj_t exc = vn_test::catch_exc([&] {
        // Out of room, append grows the storage by 8 bytes, new bytes zeroed; extending
        // grows exactly.
        vn_obj_t a = vn_obj_new_bytearray(3, "abc");
        EXPECT_EQ(spare_of(a), 0u);
        // Length 3 with no room grows to 3 + 8 = 11 bytes; the new item uses one, leaving 7 spare.
        call1(a, VN_QSTR_append, VN_OBJ_NEW_SMALL_INT(1));
        EXPECT_EQ(spare_of(a), 7u);
        // Fetched after the append, because growth may move the storage and leave an earlier
        // pointer on the old block.
        const uint8_t *items = static_cast<const uint8_t *>(array_of(a)->items);
        for (size_t i = 4; i < 11; i++) {
            EXPECT_EQ(items[i], 0) << i;
        }
        // Seven more appends use up the spare bytes exactly, bringing the length to 11, so the
        // extend that follows has to grow the storage.
        for (int i = 0; i < 7; i++) {
            call1(a, VN_QSTR_append, VN_OBJ_NEW_SMALL_INT(2));
        }
        EXPECT_EQ(spare_of(a), 0u);
        call1(a, VN_QSTR_extend, vn_obj_new_bytes(reinterpret_cast<const uint8_t *>("xyz"), 3));
        EXPECT_EQ(spare_of(a), 0u);
        EXPECT_EQ(array_of(a)->len, 14u);
        // Shrinking by slice assignment keeps the room.
        vn_obj_slice_t all = {{&vn_type_slice}, VN_OBJ_NEW_SMALL_INT(2), vn_const_none, vn_const_none};
        // Stores an empty value over a[2:], which deletes everything from index 2 on. The slice
        // object lives on the native stack and is needed just for this call.
        vn_obj_subscr(a, VN_OBJ_FROM_PTR(&all), vn_const_empty_bytes);
        EXPECT_EQ(array_of(a)->len, 2u);
        // The storage still holds 14 bytes, so cutting the length to 2 leaves 14 - 2 = 12 spare.
        EXPECT_EQ(spare_of(a), 12u);
        EXPECT_EQ(str_test::repr(a), "bytearray(b'ab')");
    });
    EXPECT_EQ(exc, VN_OBJ_NULL) << vn_test::exception_line(exc);
}

// A pointer taken into the storage before it moved (as a memoryview holds one) still points
// at live memory with the old contents: growth never frees the old block.
TEST_F(StrTest, BytearrayGrowthLeavesOldStorageValid) {
    vn_obj_t exc = vn_test::catch_exc([&] {
        vn_obj_t a = vn_obj_new_bytearray(16, "0123456789abcdef");
        vn_buffer_info_t view;
        // view.buf is a plain address that growth does not update, so it stands in for any holder
        // of an old pointer.
        vn_get_buffer_raise(a, &view, VN_BUFFER_READ);
        // Occupy the blocks after the storage so that it cannot grow in place.
        void *blocker = m_malloc(64);
        call1(a, VN_QSTR_extend, vn_obj_new_bytes_of_zeros(100));
        EXPECT_NE(array_of(a)->items, view.buf);
        // A nonzero size shows that the heap still counts the old block as allocated. Comparing
        // contents alone would not prove this, since a freed block can keep its bytes.
        EXPECT_GT(gc_nbytes(view.buf), 0u);
        EXPECT_EQ(memcmp(view.buf, "0123456789abcdef", 16), 0);
        (void)blocker;
    });
    EXPECT_EQ(exc, VN_OBJ_NULL) << vn_test::exception_line(exc);
}

// Borrowed storage (by reference) is written through, but never reallocated: growth copies.
TEST_F(StrTest, BytearrayByRefCopiesOnGrowth) {
    // Static, so the bytes outlive the bytearray that refers to them.
    static uint8_t buffer[4] = {'w', 'x', 'y', 'z'};
    vn_obj_t exc = vn_test::catch_exc([&] {
        vn_obj_t a = vn_obj_new_bytearray_by_ref(4, buffer);
        vn_obj_subscr(a, VN_OBJ_NEW_SMALL_INT(0), VN_OBJ_NEW_SMALL_INT('W'));
        EXPECT_EQ(buffer[0], 'W');
        // The four borrowed bytes are all in use, so one more item forces growth and with it the
        // move to storage of its own.
        call1(a, VN_QSTR_append, VN_OBJ_NEW_SMALL_INT('!'));
        EXPECT_NE(array_of(a)->items, static_cast<void *>(buffer));
        EXPECT_EQ(str_test::repr(a), "bytearray(b'Wxyz!')");
        // After the copy the two are separate: this write reaches the bytearray's own storage, and
        // buffer[1] keeps its x.
        vn_obj_subscr(a, VN_OBJ_NEW_SMALL_INT(1), VN_OBJ_NEW_SMALL_INT('X'));
        EXPECT_EQ(buffer[1], 'x');
    });
    EXPECT_EQ(exc, VN_OBJ_NULL) << vn_test::exception_line(exc);
}

// Converting an index may run code (an __int__) that shrinks the very bytearray being
// indexed; the position is checked against the length after the conversion.
namespace {
// The slot function receives just an operator and its own object, so the bytearray to shrink is
// passed through this variable, which must be set before shrinker is used as an index.
vn_obj_t shrink_target;

vn_obj_t shrinker_unary_op(vn_unary_op_t op, vn_obj_t self_in) {
    // VN_OBJ_NULL tells the caller that the operator is not supported; integer conversion is the
    // one that has the side effect.
    if (op != VN_UNARY_OP_INT_MAYBE) {
        return VN_OBJ_NULL;
    }
    vn_obj_slice_t all = {{&vn_type_slice}, vn_const_none, vn_const_none, vn_const_none};
    vn_obj_subscr(shrink_target, VN_OBJ_FROM_PTR(&all), vn_const_empty_bytes);
    // 2 is a valid index for the original three bytes but not for the emptied array, so a check
    // made before the conversion would wrongly pass.
    return VN_OBJ_NEW_SMALL_INT(2);
}
}  // namespace
VN_DEFINE_CONST_OBJ_TYPE(str_test_shrinker_type, VN_QSTR_int, VN_TYPE_FLAG_NONE, unary_op, shrinker_unary_op);
static const vn_obj_empty_t shrinker_obj = {&str_test_shrinker_type};

TEST_F(StrTest, BytearrayIndexCheckedAfterConversion) {
    vn_obj_t shrinker = VN_OBJ_FROM_PTR(&shrinker_obj);
    // VN_OBJ_SENTINEL asks vn_obj_subscr to load and any other value to store, so both paths are
    // covered. Each pass needs a fresh bytearray because the one before was emptied.
    for (vn_obj_t value : {VN_OBJ_SENTINEL, VN_OBJ_NEW_SMALL_INT(7)}) {
        shrink_target = vn_obj_new_bytearray(3, "abc");
        vn_obj_t exc = vn_test::catch_exc([&] { vn_obj_subscr(shrink_target, shrinker, value); });
        EXPECT_EQ(vn_test::exception_line(exc), "IndexError: index out of range");
        // Length 0 proves that the conversion really ran and that the failed store put nothing
        // back.
        EXPECT_EQ(array_of(shrink_target)->len, 0u);
    }
    // A slice bound converted that way is clamped to the new length.
    shrink_target = vn_obj_new_bytearray(3, "abc");
    vn_obj_t exc = vn_test::catch_exc([&] {
        // This is the slice [:shrinker]. The stop converts to 2 while the array shrinks to 0, so
        // it must be clamped to 0, giving an empty result instead of two stale bytes.
        vn_obj_slice_t sl = {{&vn_type_slice}, vn_const_none, shrinker, vn_const_none};
        EXPECT_EQ(str_test::repr(vn_obj_subscr(shrink_target, VN_OBJ_FROM_PTR(&sl), VN_OBJ_SENTINEL)),
                  "bytearray(b'')");
    });
    EXPECT_EQ(exc, VN_OBJ_NULL) << vn_test::exception_line(exc);
    shrink_target = VN_OBJ_NULL;
}

// Printing an argument of bytearray.format may run code that changes or resizes the format
// itself; the expansion reads a snapshot taken at the call, so it neither sees the change nor
// depends on storage that may have moved.
namespace {
vn_obj_t grow_target;

// Overwrites the format with eleven # characters, then adds 200 zero bytes so that the storage has
// to grow. Each call first replaces the whole contents, so the length ends at 211 however often it
// runs.
void grower_print(const vn_print_t *print, vn_obj_t self_in, vn_print_kind_t kind) {
    vn_obj_slice_t all = {{&vn_type_slice}, vn_const_none, vn_const_none, vn_const_none};
    vn_obj_subscr(grow_target, VN_OBJ_FROM_PTR(&all), vn_obj_new_bytes(reinterpret_cast<const uint8_t *>("###########"), 11));
    call1(grow_target, VN_QSTR_extend, vn_obj_new_bytes_of_zeros(200));
    print->print_strn(print->data, "x", 1);
}
}  // namespace
VN_DEFINE_CONST_OBJ_TYPE(str_test_grower_type, VN_QSTR_int, VN_TYPE_FLAG_NONE, print, grower_print);
static const vn_obj_empty_t grower_obj = {&str_test_grower_type};

TEST_F(StrTest, BytearrayFormatReadsASnapshot) {
    gc_set_stress(true);
    vn_obj_t exc = vn_test::catch_exc([&] {
        // The format is 11 bytes long, the same as the # text, so that first overwrite changes the
        // characters without changing the length.
        grow_target = vn_obj_new_bytearray(11, "{}|{}|{:>3}");
        // The first argument is the format itself, acting as self, which is why the call passes 4
        // arguments for three fields.
        vn_obj_t args[4] = {grow_target, VN_OBJ_FROM_PTR(&grower_obj), VN_OBJ_FROM_PTR(&grower_obj), vn_const_empty_str};
        vn_obj_t r = vn_call_function_n_kw(VN_OBJ_FROM_PTR(&vn_str_format_obj), 4, 0, args);
        // Both changes to the format happen before the last field is expanded. The | separators
        // and the padding of the empty string to three spaces can therefore come just from the
        // snapshot; reading the live bytes would give # characters.
        EXPECT_EQ(str_test::repr(r), "bytearray(b'x|x|   ')");
        EXPECT_EQ(array_of(grow_target)->len, 211u);
    });
    // catch_exc returns normally even when the body raised, so stress mode is switched off on that
    // path too and does not leak into later tests.
    gc_set_stress(false);
    grow_target = VN_OBJ_NULL;
    EXPECT_EQ(exc, VN_OBJ_NULL) << vn_test::exception_line(exc);
}
