// Strings and bytes: the str, bytes and bytearray types.
//
// A str is immutable UTF-8 text indexed by character; a bytes is an immutable byte string. Both
// come in two forms that behave identically: an interned string (a qstr word, always a str) and
// a heap object vn_obj_str_t {base, hash, len, data}. A bytearray is a mutable array object
// (vn_obj_array_t below, the layout shared with array.array and memoryview) that shares the
// method table of bytes.
//
// Invariants:
//  * the data of a str/bytes object is len bytes followed by a zero byte, and never changes;
//    it may be shared with another string (str(b), b.encode(), s.encode()) or be interned
//    text, because nothing ever writes to it;
//  * a shared data pointer always points at the start of a heap block or at interned text: the
//    collector only keeps a block alive through a pointer to its first byte, so a substring in
//    the middle of another string is always a copy;
//  * str contents are valid UTF-8 (py/unicode.h); text from outside (bytes, buffers) is checked
//    before it becomes a str, so indexing and printing may walk characters without checks;
//  * the stored hash is the qstr hash of the bytes (equal strings hash alike whatever their
//    form); 0 means not computed, which only read-only strings in the firmware image have;
//  * a run-time str equal to an interned string is returned as the interned word (str results
//    are never allocated twice for names), but nothing is interned just by being created.
#pragma once

#include <cstddef>
#include <cstdint>

#include "py/obj.h"
#include "py/unicode.h"

static_assert(sizeof(vn_obj_str_t) == 4 * sizeof(void *), "a str/bytes object fills one heap block on the target");

// ---- The array record (bytearray; also array.array and memoryview) ---------------------------

struct vn_obj_array_t {
    vn_obj_base_t base;
    // One word: the spare element slots after len (for a memoryview: its start offset) in the
    // low bits, the typecode in the top byte.
    size_t free : (8 * sizeof(size_t) - 8);
    size_t typecode : 8;
    size_t len;   // elements
    void *items;  // element storage
};
static_assert(sizeof(vn_obj_array_t) == 4 * sizeof(void *), "base, one packed word, len, items");

// The internal typecode of bytearray (unsigned bytes).
constexpr uint8_t VN_BYTEARRAY_TYPECODE = 1;

// In a bytearray's free field: the storage is not ours (vn_obj_new_bytearray_by_ref), so
// growing it copies instead of reallocating. The spare count sits below this bit.
constexpr size_t VN_BYTEARRAY_FREE_BORROWED = size_t(1) << 23;
constexpr size_t VN_BYTEARRAY_FREE_MASK = VN_BYTEARRAY_FREE_BORROWED - 1;

// A bytearray made by adopting a vstr's buffer; the vstr is left empty.
vn_obj_t vn_obj_bytearray_from_vstr(vstr_t *vstr);
// Iteration over a bytes or bytearray object, yielding integers; the length is re-read at
// every step, so a bytearray may change size while it is iterated.
vn_obj_t vn_obj_bytes_getiter(vn_obj_t self_in, vn_obj_iter_buf_t *iter_buf);

// ---- Fast access -----------------------------------------------------------------------------

inline bool vn_obj_is_bytes(vn_obj_t o) {
    return vn_obj_is_type(o, &vn_type_bytes);
}

// The bytes of an interned string or a str/bytes object (no type check beyond a debug one).
inline const uint8_t *vn_obj_str_data(vn_obj_t o, size_t *len) {
    if (VN_OBJ_IS_QSTR(o)) {
        return qstr_data(VN_OBJ_QSTR_VALUE(o), len);
    }
    const vn_obj_str_t *s = VN_OBJ_TO_PTR(o);
    VN_ASSERT(s->base.type == &vn_type_str || s->base.type == &vn_type_bytes);
    *len = s->len;
    return s->data;
}

// The hash of an interned string or a str/bytes object (computed when not stored).
size_t vn_obj_str_get_hash(vn_obj_t o);

// The bytes of self for the methods shared by str, bytes and bytearray: a str/bytes value, or
// any object with a readable buffer (bytearray, memoryview).
const uint8_t *vn_str_self_data(vn_obj_t self, size_t *len);

// ---- Construction ----------------------------------------------------------------------------

// A new heap object of type str or bytes holding a copy of data (or len zero bytes, to be
// filled by the caller, when data is null); never interned, never validated.
vn_obj_t vn_obj_new_str_copy(const vn_obj_type_t *type, const uint8_t *data, size_t len);
// The empty value of a string type: the empty interned str, the empty bytes constant, or a new
// empty bytearray.
vn_obj_t vn_obj_str_empty_of_type(const vn_obj_type_t *type);

// ---- Character indexing ----------------------------------------------------------------------

// The position of index in data[0..len): characters for str (walking UTF-8), bytes otherwise.
// Plain indices raise IndexError outside the string; slice bounds (is_slice) are clamped.
const uint8_t *vn_str_index_to_ptr(const vn_obj_type_t *type, const uint8_t *data, size_t len,
                                   vn_obj_t index, bool is_slice);
// The byte range a step-1 slice selects (stop never before start); other steps raise
// NotImplementedError.
void vn_str_get_slice(const vn_obj_type_t *type, const uint8_t *data, size_t len, vn_obj_t slice,
                      const uint8_t **start, const uint8_t **stop);

// ---- Helpers shared by the string files ------------------------------------------------------

// TypeError "can't convert '<type of arg>' object to <wanted> implicitly".
VN_NORETURN void vn_str_bad_implicit_conversion(vn_obj_t arg, qstr wanted);
// First occurrence (forward) or last (backward) of needle in haystack, or null.
const uint8_t *vn_str_find_bytes(const uint8_t *haystack, size_t hlen, const uint8_t *needle,
                                 size_t nlen, bool forward);
// Lexicographic byte comparison; a proper prefix is smaller.
int vn_str_cmp_bytes(const uint8_t *a, size_t alen, const uint8_t *b, size_t blen);
// The length of a result built from pieces, checked against the target's 32-bit word:
// OverflowError "small int overflow" when it cannot be a length.
size_t vn_str_checked_size(uint64_t n);

// The bytes of a str, bytes or other readable buffer (for parsing numbers from text); false
// for anything else.
bool vn_obj_text_or_buffer(vn_obj_t o, const char **data, size_t *len);

// ---- Formatting (py/objstr_format.cpp) -------------------------------------------------------

// pattern % args, for a str or bytes pattern; the result has the pattern's type.
vn_obj_t vn_str_modulo_format(vn_obj_t pattern, vn_obj_t args);
// str.format(*args, **kwargs); args[0] is the format string.
vn_obj_t vn_str_format(size_t n_args, const vn_obj_t *args, vn_map_t *kwargs);

// ---- Method tables ---------------------------------------------------------------------------

// The methods str, bytes and bytearray share, in table order: X(name, qstr, kind), where kind
// picks the function-object declaration (VN_DECLARE_CONST_FUN_OBJ_<kind>).
#define VN_STR_COMMON_METHOD_LIST(X)                                                            \
    X(find, VN_QSTR_find, VAR_BETWEEN)                                                          \
    X(rfind, VN_QSTR_rfind, VAR_BETWEEN)                                                        \
    X(index, VN_QSTR_index, VAR_BETWEEN)                                                        \
    X(rindex, VN_QSTR_rindex, VAR_BETWEEN)                                                      \
    X(join, VN_QSTR_join, 2)                                                                    \
    X(split, VN_QSTR_split, KW)                                                                 \
    X(splitlines, VN_QSTR_splitlines, KW)                                                       \
    X(rsplit, VN_QSTR_rsplit, KW)                                                               \
    X(startswith, VN_QSTR_startswith, VAR_BETWEEN)                                              \
    X(endswith, VN_QSTR_endswith, VAR_BETWEEN)                                                  \
    X(strip, VN_QSTR_strip, VAR_BETWEEN)                                                        \
    X(lstrip, VN_QSTR_lstrip, VAR_BETWEEN)                                                      \
    X(rstrip, VN_QSTR_rstrip, VAR_BETWEEN)                                                      \
    X(format, VN_QSTR_format, KW)                                                               \
    X(replace, VN_QSTR_replace, VAR_BETWEEN)                                                    \
    X(count, VN_QSTR_count, VAR_BETWEEN)                                                        \
    X(partition, VN_QSTR_partition, 2)                                                          \
    X(rpartition, VN_QSTR_rpartition, 2)                                                        \
    X(center, VN_QSTR_center, 2)                                                                \
    X(lower, VN_QSTR_lower, 1)                                                                  \
    X(upper, VN_QSTR_upper, 1)                                                                  \
    X(isspace, VN_QSTR_isspace, 1)                                                              \
    X(isalpha, VN_QSTR_isalpha, 1)                                                              \
    X(isdigit, VN_QSTR_isdigit, 1)                                                              \
    X(isupper, VN_QSTR_isupper, 1)                                                              \
    X(islower, VN_QSTR_islower, 1)

#define VN_X(name, q, kind) VN_DECLARE_CONST_FUN_OBJ_##kind(vn_str_##name##_obj);
VN_STR_COMMON_METHOD_LIST(VN_X)
#undef VN_X

// The three methods bytes-like types add in front of the common ones (hex is also
// memoryview's).
VN_DECLARE_CONST_FUN_OBJ_VAR_BETWEEN(vn_bytes_hex_obj);
VN_DECLARE_CONST_FUN_OBJ_VAR_BETWEEN(vn_bytes_decode_obj);
extern const vn_rom_obj_static_class_method_t vn_bytes_fromhex_obj;

// Table entries for the common methods: expands to the entries in table order.
#define VN_STR_COMMON_METHOD_ENTRY(name, q, kind) {VN_ROM_QSTR(q), VN_ROM_PTR(&vn_str_##name##_obj)},
