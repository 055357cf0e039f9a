// array.array and memoryview: typed element arrays over the array record that bytearray uses
// too (vn_obj_array_t, py/objstr.h).
//
//   array       items -> len elements, then `free` spare element slots (pure data, zeroed);
//               typecode = the Python typecode character
//   memoryview  items -> the start of the viewed storage; the window begins `free` elements
//               (of the view's own typecode) after it and is len elements long; typecode = the
//               element typecode, with VN_MEMORYVIEW_WRITABLE set when writes are allowed
//
// Invariants:
//  * the field `free` is 24 bits on the target: a memoryview offset above VN_ARRAY_FREE_MAX
//    raises OverflowError, and an array's spare count is clamped to it (capacity beyond the
//    count is merely forgotten);
//  * `items` always points at the first byte of its heap block (or at storage outside the heap):
//    the collector keeps a block alive only through such a pointer, so a view keeps the storage
//    it shows alive. A view's window therefore lives in the offset, never in an advanced
//    `items` pointer;
//  * array storage is never given back explicitly, also not when it has to move: growth first
//    tries to enlarge the block in place and otherwise copies into a new block, leaving the old
//    one to the collector. A memoryview of an array that has since grown reads stale but valid
//    memory, never freed memory;
//  * converting an index or a value can run Python code (__int__, __index__) that resizes the
//    very array being changed, so positions are checked against the length after every
//    conversion, right before the access.
#pragma once

#include "py/objstr.h"

// The writable mark in a memoryview's typecode field (typecodes are ASCII).
constexpr uint8_t VN_MEMORYVIEW_WRITABLE = 0x80;

// The largest value of the record's 24-bit `free` field on the target.
constexpr size_t VN_ARRAY_FREE_MAX = 0xffffff;
static_assert(VN_ARRAY_FREE_MAX == (size_t(1) << 24) - 1, "8 bits of the word hold the typecode");

// A new array of n zero elements; ValueError "bad typecode" for a code that is no element type.
vn_obj_t vn_obj_new_array(char typecode, size_t n);
// A view of n elements of typecode at items (see the invariant on `items` above).
vn_obj_t vn_obj_new_memoryview(char typecode, size_t n, void *items, bool writable);

// The element typecode of an array, bytearray (1) or memoryview, without the writable mark.
inline char vn_obj_array_typecode(const vn_obj_array_t *o) {
    return static_cast<char>(o->typecode & ~VN_MEMORYVIEW_WRITABLE);
}

// array.append(x) and array.extend(iterable).
vn_obj_t vn_obj_array_append(vn_obj_t self_in, vn_obj_t arg);
vn_obj_t vn_obj_array_extend(vn_obj_t self_in, vn_obj_t arg);
