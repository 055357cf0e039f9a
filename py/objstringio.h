// io.StringIO and io.BytesIO: streams over a buffer in memory.
//
// The record holds the buffer (a vstr, null once the stream is closed), the position, and
// ref_obj: the str or bytes object whose storage the buffer shares while nothing has been
// written. Made from a str or bytes, a stream reads that object's bytes in place; the first
// write copies them into a buffer of its own. StringIO is a text stream (str in and out, read(n)
// counts characters), BytesIO a byte stream; both are the same record and the same operations.
//
// Invariants:
//  * while ref_obj is set, vstr->buf points at ref_obj's bytes, which are never written: the
//    vstr is marked fixed so that nothing grows or frees it, and every write goes through
//    the copy first;
//  * the position may lie past the end (after a seek); reads there give nothing and a write
//    there zero-fills the gap first;
//  * positions stay within the target's 32-bit word: a seek beyond it fails with EINVAL and a
//    write whose end would pass it with EFBIG (27), the same on every host.
#pragma once

#include "py/obj.h"

struct vn_obj_stringio_t {
    vn_obj_base_t base;
    vstr_t *vstr;      // null once closed
    size_t pos;
    vn_obj_t ref_obj;  // the str/bytes shared until the first write, else null
};
static_assert(sizeof(vn_obj_stringio_t) == 4 * sizeof(void *), "base, vstr, pos, ref_obj: one block on the target");

// A new stream of type vn_type_stringio or vn_type_bytesio reading the bytes of a str or bytes
// object in place (for example to parse text through the stream interface).
vn_obj_t vn_obj_new_stringio(const vn_obj_type_t *type, vn_obj_t initial);
