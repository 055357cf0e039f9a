// The str and bytes types: construction, printing, indexing, operators and methods.
//
// One set of functions serves str, bytes and (through vn_str_self_data) bytearray: the
// methods look at the type of self to decide whether positions count characters (str) or
// bytes, which argument kind they accept, and which type their results have. The result of a
// method on a bytearray is always a new bytearray, never self, because a bytearray is mutable;
// str and bytes results that equal self are self.
//
// Rules every function here keeps:
//  * every raising or allocating call may run a collection, so pointers into string data are
//    only ever held for strings that are also referenced from the arguments (the collector
//    does not move blocks, so such pointers stay valid);
//  * results are built in one vstr whose size is computed first where the size is known, and
//    the buffer is adopted by the result object without a copy;
//  * a str result is made only from whole characters of valid str inputs, or checked.
#include "py/objstr.h"

#include "py/runtime.h"
#include "py/vnprint.h"

// ---- Fast access -----------------------------------------------------------------------------

size_t vn_obj_str_get_hash(vn_obj_t o) {
    // An interned string is a tagged value with no record behind it, so it must be handled before
    // the pointer conversion below.
    if (VN_OBJ_IS_QSTR(o)) {
        return qstr_hash(VN_OBJ_QSTR_VALUE(o));
    }
    const vn_obj_str_t *s = VN_OBJ_TO_PTR(o);
    // Zero marks a hash that is not stored. A text that really hashed to zero would still get the
    // right answer; it would just be computed again.
    if (s->hash != 0) {
        return s->hash;
    }
    // Only read-only strings in the image get here: their hash is not stored.
    return qstr_compute_hash(s->data, s->len);
}

const uint8_t *vn_str_self_data(vn_obj_t self, size_t *len) {
    // str and bytes take a direct path; other types go through the buffer protocol. For a
    // bytearray that yields its live storage, so the pointer is good just until the bytearray is
    // resized.
    if (VN_OBJ_IS_QSTR(self) || vn_obj_is_type(self, &vn_type_str) || vn_obj_is_bytes(self)) {
        return vn_obj_str_data(self, len);
    }
    vn_buffer_info_t info;
    vn_get_buffer_raise(self, &info, VN_BUFFER_READ);
    *len = info.len;
    return static_cast<const uint8_t *>(info.buf);
}

// ---- Helpers ---------------------------------------------------------------------------------

void vn_str_bad_implicit_conversion(vn_obj_t arg, qstr wanted) {
    // This does not return, and callers depend on that: str_arg_data ends with such a call and has
    // no value to return after it.
    vn_raise_TypeError_varg(VN_ERROR_TEXT("can't convert '%q' object to %q implicitly"),
                            vn_obj_get_type_qstr(arg), wanted);
}

const uint8_t *vn_str_find_bytes(const uint8_t *haystack, size_t hlen, const uint8_t *needle,
                                 size_t nlen, bool forward) {
    // Must come first: the sizes are unsigned, so hlen - nlen below would wrap for a needle longer
    // than the haystack.
    if (nlen > hlen) {
        return nullptr;
    }
    // An empty needle matches at the end where the search begins. Handling it here also keeps
    // needle[0] from being read when there is no such byte.
    if (nlen == 0) {
        return forward ? haystack : haystack + hlen;
    }
    // The last offset at which the needle still fits, for example 7 for 3 bytes in 10.
    size_t last = hlen - nlen;
    if (forward) {
        for (size_t i = 0; i <= last;) {
            // memchr jumps to the next possible first byte. Its limit of last + 1 - i bytes means
            // that with last 7 and i 2 it looks at offsets 2 to 7, so a hit leaves room for the
            // full memcmp. Searching bytes also suits UTF-8 text: lead and continuation bytes
            // differ, so a valid needle cannot match from inside a character.
            const void *p = memchr(haystack + i, needle[0], last + 1 - i);
            if (p == nullptr) {
                return nullptr;
            }
            i = static_cast<size_t>(static_cast<const uint8_t *>(p) - haystack);
            if (memcmp(haystack + i, needle, nlen) == 0) {
                return haystack + i;
            }
            i++;
        }
        return nullptr;
    }
    // Decrementing inside the condition lets an unsigned index run down to 0 without wrapping. The
    // body sees last first, so the first match is the rightmost one.
    for (size_t i = last + 1; i-- > 0;) {
        if (haystack[i] == needle[0] && memcmp(haystack + i, needle, nlen) == 0) {
            return haystack + i;
        }
    }
    return nullptr;
}

int vn_str_cmp_bytes(const uint8_t *a, size_t alen, const uint8_t *b, size_t blen) {
    // The common part decides first and the length breaks a tie, so 'ab' sorts before 'abc'.
    // memcmp compares unsigned bytes, which for UTF-8 gives the order of code points. Its result
    // is reduced to -1 or 1 because just its sign is defined.
    size_t n = alen < blen ? alen : blen;
    int c = n == 0 ? 0 : memcmp(a, b, n);
    if (c != 0) {
        return c < 0 ? -1 : 1;
    }
    return alen < blen ? -1 : (alen > blen ? 1 : 0);
}

// Takes 64 bits so that callers can add or multiply sizes before narrowing; checking a sum that
// had already wrapped in a 32-bit size_t would find nothing.
size_t vn_str_checked_size(uint64_t n) {
    // The largest length a 32-bit target could ever hold; beyond it a size would wrap.
    if (n > VN_INT_MAX) {
        vn_raise_msg(&vn_type_OverflowError, VN_ERROR_TEXT("small int overflow"));
    }
    return static_cast<size_t>(n);
}

static bool str_is_str_type(const vn_obj_type_t *type) {
    return type == &vn_type_str;
}

// The bytes of a method argument that must be of self's kind: a str for a str method, a
// bytes or bytearray for a bytes-like method.
static const uint8_t *str_arg_data(const vn_obj_type_t *self_type, vn_obj_t arg, size_t *len) {
    // The type of self picks the rule and not the argument, so 'abc'.find(b'a') raises TypeError
    // instead of comparing bytes.
    if (str_is_str_type(self_type)) {
        if (!vn_obj_is_str(arg)) {
            vn_str_bad_implicit_conversion(arg, VN_QSTR_str);
        }
        return vn_obj_str_data(arg, len);
    }
    if (vn_obj_is_bytes(arg)) {
        return vn_obj_str_data(arg, len);
    }
    if (vn_obj_is_type(arg, &vn_type_bytearray)) {
        const vn_obj_array_t *a = VN_OBJ_TO_PTR(arg);
        *len = a->len;
        return static_cast<const uint8_t *>(a->items);
    }
    vn_str_bad_implicit_conversion(arg, VN_QSTR_bytes);
}

// ---- Construction ----------------------------------------------------------------------------

vn_obj_t vn_obj_new_str_copy(const vn_obj_type_t *type, const uint8_t *data, size_t len) {
    vn_obj_str_t *o = vn_obj_malloc<vn_obj_str_t>(type);
    o->len = len;
    // The extra byte holds a terminating zero that len does not count. vn_obj_str_get_str depends
    // on it when it hands the data out as a C string.
    uint8_t *p = static_cast<uint8_t *>(m_malloc_without_collect(len + 1));
    // Null data asks for len zero bytes. No hash is stored on that path, so the caller must set
    // it, as vn_obj_new_bytes_of_zeros does.
    if (data != nullptr) {
        memcpy(p, data, len);
        o->hash = qstr_compute_hash(p, len);
    } else {
        memset(p, 0, len);
    }
    p[len] = 0;
    o->data = p;
    return VN_OBJ_FROM_PTR(o);
}

// The interned word if this text is interned already, else a heap copy.
static vn_obj_t str_new_interned_or_copy(const uint8_t *data, size_t len) {
    // A word is looked up and not added, so arbitrary data does not fill the intern pool. Texts
    // above the limit skip the search. The text must already be valid UTF-8, because nothing here
    // checks it.
    if (len <= VANTOR_QSTR_MAX_LEN) {
        qstr q = qstr_find_strn(reinterpret_cast<const char *>(data), len);
        if (q != VN_QSTRnull) {
            return VN_OBJ_NEW_QSTR(q);
        }
    }
    return vn_obj_new_str_copy(&vn_type_str, data, len);
}

static void str_check_utf8(const uint8_t *data, size_t len) {
    if (!utf8_check(data, len)) {
        vn_raise_msg(&vn_type_UnicodeError, nullptr);
    }
}

vn_obj_t vn_obj_new_str(const char *data, size_t len) {
    const uint8_t *d = reinterpret_cast<const uint8_t *>(data);
    // Validation comes before the lookup and the copy, as neither of them examines the bytes.
    str_check_utf8(d, len);
    return str_new_interned_or_copy(d, len);
}

// Unlike vn_obj_new_str, this adds a new word to the pool and makes no UTF-8 check of its own.
// Indexing and iterating a str use it for single characters, so a repeated character shares one
// entry.
vn_obj_t vn_obj_new_str_via_qstr(const char *data, size_t len) {
    return VN_OBJ_NEW_QSTR(qstr_from_strn(data, len));
}

// A bytearray needs a fresh object because it can be changed later, while the immutable types
// share a constant. A type other than str and bytearray gets the empty bytes object.
vn_obj_t vn_obj_str_empty_of_type(const vn_obj_type_t *type) {
    if (str_is_str_type(type)) {
        return vn_const_empty_str;
    }
    if (type == &vn_type_bytearray) {
        return vn_obj_new_bytearray(0, nullptr);
    }
    return vn_const_empty_bytes;
}

// Data is copied unless an interned word or the empty constant can stand in. A str piece is not
// validated, so callers must cut it on character boundaries.
vn_obj_t vn_obj_new_str_of_type(const vn_obj_type_t *type, const uint8_t *data, size_t len) {
    if (str_is_str_type(type)) {
        return str_new_interned_or_copy(data, len);
    }
    if (type == &vn_type_bytearray) {
        return vn_obj_new_bytearray(len, data);
    }
    if (len == 0) {
        return vn_const_empty_bytes;
    }
    return vn_obj_new_str_copy(&vn_type_bytes, data, len);
}

vn_obj_t vn_obj_new_bytes(const uint8_t *data, size_t len) {
    return vn_obj_new_str_of_type(&vn_type_bytes, data, len);
}

vn_obj_t vn_obj_new_bytes_of_zeros(size_t len) {
    if (len == 0) {
        return vn_const_empty_bytes;
    }
    vn_obj_t o = vn_obj_new_str_copy(&vn_type_bytes, nullptr, len);
    vn_obj_str_t *s = VN_OBJ_TO_PTR(o);
    // The copy routine stored no hash for null data; it is filled in now that the contents are
    // final.
    s->hash = qstr_compute_hash(s->data, len);
    return o;
}

// Frees a vstr's buffer (a caller's fixed buffer stays) and leaves the vstr empty.
static void str_vstr_release(vstr_t *vstr) {
    if (!vstr->fixed_buf) {
        vstr_clear(vstr);
        // Forgetting the pointer keeps a later clear of the same vstr from freeing the buffer
        // twice.
        vstr->buf = nullptr;
        vstr->alloc = 0;
    }
    vstr->len = 0;
}

// Consumes the vstr: on the str and bytes paths below it ends with length 0 and without a heap
// buffer. For a str the caller vouches for valid UTF-8; vn_obj_new_str_from_vstr is the variant
// that checks.
vn_obj_t vn_obj_new_str_type_from_vstr(const vn_obj_type_t *type, vstr_t *vstr) {
    if (type == &vn_type_bytearray) {
        return vn_obj_bytearray_from_vstr(vstr);
    }
    if (type != &vn_type_str) {
        type = &vn_type_bytes;  // no other type has this layout
    }
    size_t len = vstr->len;
    const uint8_t *text = reinterpret_cast<const uint8_t *>(vstr->buf);
    if (str_is_str_type(type) && len <= VANTOR_QSTR_MAX_LEN) {
        qstr q = qstr_find_strn(vstr->buf, len);
        if (q != VN_QSTRnull) {
            // The interned word takes the place of the text, so the buffer is no longer needed.
            str_vstr_release(vstr);
            return VN_OBJ_NEW_QSTR(q);
        }
    }
    if (len == 0 && type == &vn_type_bytes) {
        str_vstr_release(vstr);
        return vn_const_empty_bytes;
    }
    // Make the object first, while the vstr still holds the buffer (the allocation may
    // collect); then shrink the buffer in place and hand it over.
    vn_obj_str_t *o = vn_obj_malloc<vn_obj_str_t>(type);
    uint8_t *data;
    // A fixed buffer belongs to the caller and may not outlive the call, so its text is copied. A
    // vstr without a buffer also comes here and gets one byte for the terminating zero.
    if (vstr->fixed_buf || vstr->buf == nullptr) {
        data = static_cast<uint8_t *>(m_malloc_without_collect(len + 1));
        if (len != 0) {
            memcpy(data, text, len);
        }
    } else {
        // Shrink to the text and its zero byte, unless the buffer was sized exactly.
        data = reinterpret_cast<uint8_t *>(vstr->alloc == len + 1 ? vstr->buf
                                                                  : m_renew<char>(vstr->buf, len + 1));
        // Ownership has passed to the new object. If the vstr kept the pointer, clearing it later
        // would free live string data.
        vstr->buf = nullptr;
        vstr->alloc = 0;
    }
    // Index len is inside the buffer because both paths provide len + 1 bytes: 5 bytes of text in
    // a vstr with alloc 16 are first cut to 6.
    data[len] = 0;
    o->len = len;
    o->data = data;
    o->hash = qstr_compute_hash(data, len);
    vstr->len = 0;
    return VN_OBJ_FROM_PTR(o);
}

vn_obj_t vn_obj_new_str_from_vstr(vstr_t *vstr) {
    // The check runs before the text can be swapped for an interned word or handed to an object,
    // since both steps take it as valid.
    str_check_utf8(reinterpret_cast<const uint8_t *>(vstr->buf), vstr->len);
    return vn_obj_new_str_type_from_vstr(&vn_type_str, vstr);
}

// A new object of type `type` that shares the immutable data (and hash) of a str or bytes.
static vn_obj_t str_new_sharing(const vn_obj_type_t *type, vn_obj_t src) {
    // src may be an interned string or a heap object; the two accessors hide the difference. The
    // hash can be reused because it depends on the bytes and not on the type. A bytearray must not
    // be passed, as its data could change under the new object.
    size_t len;
    const uint8_t *data = vn_obj_str_data(src, &len);
    size_t hash = vn_obj_str_get_hash(src);
    vn_obj_str_t *o = vn_obj_malloc<vn_obj_str_t>(type);
    o->hash = hash;
    o->len = len;
    o->data = data;
    return VN_OBJ_FROM_PTR(o);
}

// ---- Access with checks ----------------------------------------------------------------------

const char *vn_obj_str_get_data(vn_obj_t self_in, size_t *len) {
    // bytes pass as well as str, although the error names str; a bytearray is refused.
    if (!vn_obj_is_str_or_bytes(self_in)) {
        vn_str_bad_implicit_conversion(self_in, VN_QSTR_str);
    }
    return reinterpret_cast<const char *>(vn_obj_str_data(self_in, len));
}

// The length is dropped, so a reader that stops at the first zero byte loses what follows an
// embedded one. Callers that need such text must use vn_obj_str_get_data.
const char *vn_obj_str_get_str(vn_obj_t self_in) {
    size_t len;
    return vn_obj_str_get_data(self_in, &len);  // the data is zero-terminated
}

qstr vn_obj_str_get_qstr(vn_obj_t self_in) {
    if (VN_OBJ_IS_QSTR(self_in)) {
        return VN_OBJ_QSTR_VALUE(self_in);
    }
    // bytes are refused here, unlike in vn_obj_str_get_data, because an interned word is a str. A
    // text not yet in the pool is added to it.
    if (!vn_obj_is_type(self_in, &vn_type_str)) {
        vn_str_bad_implicit_conversion(self_in, VN_QSTR_str);
    }
    const vn_obj_str_t *s = VN_OBJ_TO_PTR(self_in);
    return qstr_from_strn(reinterpret_cast<const char *>(s->data), s->len);
}

vn_obj_t vn_obj_str_intern(vn_obj_t str) {
    return VN_OBJ_NEW_QSTR(vn_obj_str_get_qstr(str));
}

// ---- Printing --------------------------------------------------------------------------------

static void str_put_hex(char *out, unichar c, int digits) {
    static const char hex[] = "0123456789abcdef";
    // Fills from the right, so leading positions become zeros: c = 0xa with 2 digits gives 0a.
    // Bits above the given digits are dropped, and no terminating zero is written.
    for (int i = digits - 1; i >= 0; i--) {
        out[i] = hex[c & 0xf];
        c >>= 4;
    }
}

void vn_str_print_quoted(const vn_print_t *print, const uint8_t *str_data, size_t str_len,
                         bool is_bytes) {
    const uint8_t *s = str_data;
    const uint8_t *top = s + str_len;
    // Double quotes are chosen just when the text holds a single quote and no double one, which
    // saves the escape: it's prints as "it's". With both kinds present the single quote is used
    // and escaped inside.
    bool has_single = memchr(s, '\'', str_len) != nullptr;
    bool has_double = memchr(s, '"', str_len) != nullptr;
    char quote = (has_single && !has_double) ? '"' : '\'';
    print->print_strn(print->data, &quote, 1);
    const uint8_t *run = s;  // bytes from here on are written as they are
    while (s < top) {
        const uint8_t *ch = s;
        unichar c;
        // bytes are handled one at a time, a str by whole characters. The step relies on valid
        // UTF-8; a cut-off character at the end would carry s past top.
        if (is_bytes) {
            c = *s++;
        } else {
            c = utf8_get_char(s);
            s += utf8_lead_len(*s);
        }
        // The longest escape, \U with eight digits, takes exactly these 10 characters. There is no
        // room for a terminator and none is needed, since n is passed along.
        char esc[10];
        size_t n = 0;
        // Just the quote in use is escaped; the other kind stays as it is.
        if (c == static_cast<unichar>(quote) || c == '\\') {
            esc[0] = '\\';
            esc[1] = static_cast<char>(c);
            n = 2;
        } else if (c >= 0x20 && c < 0x7f) {
            // Printable ASCII stays in the pending run, so a plain stretch goes out in one call
            // instead of one per character.
            continue;
        } else if (c == '\n' || c == '\r' || c == '\t') {
            esc[0] = '\\';
            esc[1] = c == '\n' ? 'n' : (c == '\r' ? 'r' : 't');
            n = 2;
        } else if (is_bytes || c < 0x20 || (c >= 0x7f && c <= 0xa0) || c == 0xad) {
            // In bytes, values from 0x7f up end here. In a str this takes control characters, 0x7f
            // to 0xa0 and 0xad, so é (0xe9) is written as itself in a str while the byte 0xe9
            // becomes \xe9.
            esc[0] = '\\';
            esc[1] = 'x';
            str_put_hex(esc + 2, c, 2);
            n = 4;
        } else if ((c >= 0x2000 && c <= 0x200f) || c == 0x2028 || c == 0x2029 || c == 0xffff) {
            esc[0] = '\\';
            esc[1] = 'u';
            str_put_hex(esc + 2, c, 4);
            n = 6;
        } else if (c == 0x1ffff) {
            esc[0] = '\\';
            esc[1] = 'U';
            str_put_hex(esc + 2, c, 8);
            n = 10;
        } else {
            continue;  // any other character is written as its UTF-8 bytes
        }
        // The pending run goes out before the escape to keep the order. For a, newline, b: the
        // newline flushes a, its escape follows, run moves to b, and the code after the loop
        // writes b.
        if (ch > run) {
            print->print_strn(print->data, reinterpret_cast<const char *>(run), static_cast<size_t>(ch - run));
        }
        print->print_strn(print->data, esc, n);
        run = s;
    }
    if (top > run) {
        print->print_strn(print->data, reinterpret_cast<const char *>(run), static_cast<size_t>(top - run));
    }
    print->print_strn(print->data, &quote, 1);
}

void vn_str_print_json(const vn_print_t *print, const uint8_t *str_data, size_t str_len) {
    const uint8_t *s = str_data;
    const uint8_t *top = s + str_len;
    print->print_strn(print->data, "\"", 1);
    const uint8_t *run = s;
    // Scans bytes without decoding. The bytes of a multi-byte UTF-8 character are 0x80 or above,
    // match none of the tests and pass through unchanged inside a run.
    for (; s < top; s++) {
        uint8_t b = *s;
        char esc[6];
        size_t n;
        if (b == '"' || b == '\\') {
            esc[0] = '\\';
            esc[1] = static_cast<char>(b);
            n = 2;
        } else if (b == '\n' || b == '\r' || b == '\t') {
            esc[0] = '\\';
            esc[1] = b == '\n' ? 'n' : (b == '\r' ? 'r' : 't');
            n = 2;
        } else if (b < 0x20) {
            esc[0] = '\\';
            esc[1] = 'u';
            str_put_hex(esc + 2, b, 4);
            n = 6;
        } else {
            continue;
        }
        if (s > run) {
            print->print_strn(print->data, reinterpret_cast<const char *>(run), static_cast<size_t>(s - run));
        }
        print->print_strn(print->data, esc, n);
        run = s + 1;
    }
    if (top > run) {
        print->print_strn(print->data, reinterpret_cast<const char *>(run), static_cast<size_t>(top - run));
    }
    print->print_strn(print->data, "\"", 1);
}

static void str_print(const vn_print_t *print, vn_obj_t self_in, vn_print_kind_t kind) {
    size_t len;
    const uint8_t *data = vn_obj_str_data(self_in, &len);
    bool is_bytes = vn_obj_is_bytes(self_in);
    // The flag is masked off so that the comparisons below see a plain kind.
    kind = static_cast<vn_print_kind_t>(kind & ~PRINT_EXC_SUBCLASS);
    if (kind == PRINT_JSON) {
        vn_str_print_json(print, data, len);
    } else if (kind == PRINT_RAW || (kind == PRINT_STR && !is_bytes)) {
        print->print_strn(print->data, reinterpret_cast<const char *>(data), len);
    } else {
        // Reached by repr, and also by str() of a bytes object, which therefore shows the b'...'
        // form.
        if (is_bytes) {
            print->print_strn(print->data, "b", 1);
        }
        vn_str_print_quoted(print, data, len, is_bytes);
    }
}

// ---- Character indexing ----------------------------------------------------------------------

const uint8_t *vn_str_index_to_ptr(const vn_obj_type_t *type, const uint8_t *data, size_t len,
                                   vn_obj_t index, bool is_slice) {
    // For the byte-based types a position is an offset, so vn_get_index does the work. For a str
    // the offset has to be found by walking characters, which takes time in proportion to the
    // index.
    if (!str_is_str_type(type)) {
        return data + vn_get_index(type, len, index, is_slice);
    }
    vn_int_t i;
    if (VN_OBJ_IS_SMALL_INT(index)) {
        i = VN_OBJ_SMALL_INT_VALUE(index);
    } else if (!vn_obj_get_int_maybe(index, &i)) {
        vn_raise_TypeError_varg(VN_ERROR_TEXT("string indices must be integers, not %s"),
                                vn_obj_get_type_str(index));
    }
    const uint8_t *top = data + len;
    const uint8_t *s;
    if (i < 0) {
        // Walk backward from the end, one character per step.
        s = top;
        for (; i < 0; i++) {
            // Reaching the start means the index is too negative: a slice bound stops there, an
            // item index raises. In 'aéb', 4 bytes long, -2 steps back over b and then over both
            // bytes of é to offset 1.
            if (s == data) {
                if (is_slice) {
                    return data;
                }
                vn_raise_IndexError(VN_ERROR_TEXT("string index out of range"));
            }
            s = utf8_prev_char(data, s);
        }
    } else {
        // Walk forward; a slice bound past the end stops at the end.
        s = data;
        // For 'aéb' index 2 passes 1 byte and then 2, and stops at offset 3.
        for (; i > 0 && s < top; i--) {
            s += utf8_lead_len(*s);
        }
        // top is a legal slice bound but holds no character, so an item index equal to the length
        // raises, as does index 0 of an empty string.
        if (s == top && !is_slice) {
            vn_raise_IndexError(VN_ERROR_TEXT("string index out of range"));
        }
    }
    return s;
}

void vn_str_get_slice(const vn_obj_type_t *type, const uint8_t *data, size_t len, vn_obj_t slice,
                      const uint8_t **start, const uint8_t **stop) {
    const vn_obj_slice_t *sl = VN_OBJ_TO_PTR(slice);
    // An explicit step of 1 is accepted like None; other steps are refused before the bounds are
    // looked at.
    if (sl->step != vn_const_none) {
        vn_int_t step;
        if (!vn_obj_get_int_maybe(sl->step, &step) || step != 1) {
            vn_raise_NotImplementedError(
                VN_ERROR_TEXT("only slices with step=1 (aka None) are supported"));
        }
    }
    // Missing bounds default to the whole string. If the bounds cross, stop is raised to start so
    // that callers can subtract: 'hello'[3:1] gives an empty range at offset 3.
    const uint8_t *a = data;
    const uint8_t *b = data + len;
    if (sl->start != vn_const_none) {
        a = vn_str_index_to_ptr(type, data, len, sl->start, true);
    }
    if (sl->stop != vn_const_none) {
        b = vn_str_index_to_ptr(type, data, len, sl->stop, true);
    }
    *start = a;
    *stop = b < a ? a : b;
}

static vn_obj_t str_subscr(vn_obj_t self_in, vn_obj_t index, vn_obj_t value) {
    if (value != VN_OBJ_SENTINEL) {
        return VN_OBJ_NULL;  // strings do not support item store or delete
    }
    const vn_obj_type_t *type = vn_obj_get_type(self_in);
    size_t len;
    const uint8_t *data = vn_obj_str_data(self_in, &len);
    if (vn_obj_is_type(index, &vn_type_slice)) {
        const uint8_t *a, *b;
        vn_str_get_slice(type, data, len, index, &a, &b);
        // A slice that covers the whole text needs no copy, since str and bytes cannot change.
        if (a == data && b == data + len) {
            return self_in;
        }
        // For a str both ends lie on character boundaries, so the piece is valid without a new
        // check.
        return vn_obj_new_str_of_type(type, a, static_cast<size_t>(b - a));
    }
    if (!str_is_str_type(type)) {
        // An item of bytes is an integer from 0 to 255, whereas an item of a str is a
        // one-character str.
        return VN_OBJ_NEW_SMALL_INT(data[vn_get_index(type, len, index, false)]);
    }
    const uint8_t *s = vn_str_index_to_ptr(type, data, len, index, false);
    return vn_obj_new_str_via_qstr(reinterpret_cast<const char *>(s), utf8_lead_len(*s));
}

// ---- Iteration -------------------------------------------------------------------------------

// Strings iterate with the polymorphic iterator in the caller's buffer; `cur` is the byte
// position of the next item (a small int, so the collector sees no pointer in it).
static vn_obj_t str_it_iternext(vn_obj_t self_in) {
    vn_obj_polymorph_iter_t *it = VN_OBJ_TO_PTR(self_in);
    size_t len;
    const uint8_t *data = vn_obj_str_data(it->obj, &len);
    size_t cur = static_cast<size_t>(VN_OBJ_SMALL_INT_VALUE(it->cur));
    if (cur >= len) {
        return VN_OBJ_STOP_ITERATION;
    }
    const uint8_t *s = data + cur;
    // The lead byte gives the character's size, so the position moves by 2 for é and stays on a
    // character boundary.
    size_t n = utf8_lead_len(*s);
    it->cur = VN_OBJ_NEW_SMALL_INT(static_cast<vn_int_t>(cur + n));
    return vn_obj_new_str_via_qstr(reinterpret_cast<const char *>(s), n);
}

static vn_obj_t bytes_it_iternext(vn_obj_t self_in) {
    vn_obj_polymorph_iter_t *it = VN_OBJ_TO_PTR(self_in);
    const uint8_t *data;
    size_t len;
    if (vn_obj_is_type(it->obj, &vn_type_bytearray)) {
        const vn_obj_array_t *a = VN_OBJ_TO_PTR(it->obj);
        data = static_cast<const uint8_t *>(a->items);
        len = a->len;  // re-read: the bytearray may have changed size
    } else {
        data = vn_obj_str_data(it->obj, &len);
    }
    size_t cur = static_cast<size_t>(VN_OBJ_SMALL_INT_VALUE(it->cur));
    // This also ends the iteration when a bytearray has shrunk below the saved position.
    if (cur >= len) {
        return VN_OBJ_STOP_ITERATION;
    }
    it->cur = VN_OBJ_NEW_SMALL_INT(static_cast<vn_int_t>(cur + 1));
    return VN_OBJ_NEW_SMALL_INT(data[cur]);
}

// The caller's buffer saves a heap allocation, but the iterator then lives just as long as that
// buffer. The type field is set by hand because such a buffer has not gone through vn_obj_malloc.
static vn_obj_t str_it_new(vn_iternext_fun_t next, vn_obj_t str, vn_obj_iter_buf_t *iter_buf) {
    vn_obj_polymorph_iter_t *it = iter_buf != nullptr
                                      ? reinterpret_cast<vn_obj_polymorph_iter_t *>(iter_buf)
                                      : vn_obj_malloc<vn_obj_polymorph_iter_t>(&vn_type_polymorph_iter);
    it->base.type = &vn_type_polymorph_iter;
    it->iternext = next;
    it->obj = str;
    it->cur = VN_OBJ_NEW_SMALL_INT(0);
    return VN_OBJ_FROM_PTR(it);
}

static vn_obj_t str_getiter(vn_obj_t self_in, vn_obj_iter_buf_t *iter_buf) {
    return str_it_new(str_it_iternext, self_in, iter_buf);
}

vn_obj_t vn_obj_bytes_getiter(vn_obj_t self_in, vn_obj_iter_buf_t *iter_buf) {
    return str_it_new(bytes_it_iternext, self_in, iter_buf);
}

// ---- Unary and binary operations -------------------------------------------------------------

static vn_obj_t str_unary_op(vn_unary_op_t op, vn_obj_t self_in) {
    size_t len;
    const uint8_t *data = vn_obj_str_data(self_in, &len);
    switch (op) {
        case VN_UNARY_OP_BOOL:
            return vn_obj_new_bool(len != 0);
        case VN_UNARY_OP_LEN:
            return VN_OBJ_NEW_SMALL_INT(static_cast<vn_int_t>(
                vn_obj_is_bytes(self_in) ? len : utf8_charlen(data, len)));
        case VN_UNARY_OP_HASH:
            return VN_OBJ_NEW_SMALL_INT(static_cast<vn_int_t>(vn_obj_str_get_hash(self_in)));
        default:
            return VN_OBJ_NULL;
    }
}

// Repetition of data[0..len) n times into a new value of `type`.
static vn_obj_t str_repeat(const vn_obj_type_t *type, const uint8_t *data, size_t len, vn_int_t n) {
    // n must be positive, as a negative one would become a huge unsigned factor. The caller has
    // already answered n <= 0 with an empty value.
    size_t total = vn_str_checked_size(static_cast<uint64_t>(len) * static_cast<uint64_t>(n));
    vstr_t vstr;
    vstr_init_len(&vstr, total);
    for (vn_int_t i = 0; i < n; i++) {
        memcpy(vstr.buf + i * len, data, len);
    }
    return vn_obj_new_str_type_from_vstr(type, &vstr);
}

vn_obj_t vn_obj_str_binary_op(vn_binary_op_t op, vn_obj_t lhs_in, vn_obj_t rhs_in) {
    // Formatting is split off first because its right operand can be a tuple or a single value, to
    // which the operand checks below do not apply.
    if (op == VN_BINARY_OP_MODULO || op == VN_BINARY_OP_INPLACE_MODULO) {
        return vn_str_modulo_format(lhs_in, rhs_in);
    }
    const vn_obj_type_t *lhs_type = vn_obj_get_type(lhs_in);
    size_t lhs_len;
    const uint8_t *lhs_data = vn_obj_str_data(lhs_in, &lhs_len);

    if (op == VN_BINARY_OP_MULTIPLY || op == VN_BINARY_OP_INPLACE_MULTIPLY) {
        vn_int_t n;
        // A right operand that cannot act as an integer is reported as unsupported through null;
        // nothing is raised here.
        if (!vn_obj_get_int_maybe(rhs_in, &n)) {
            return VN_OBJ_NULL;
        }
        if (n <= 0 || lhs_len == 0) {
            return vn_obj_str_empty_of_type(lhs_type);
        }
        if (n == 1) {
            // str and bytes are immutable, so the operand itself can be the product.
            return lhs_in;
        }
        return str_repeat(lhs_type, lhs_data, lhs_len, n);
    }

    // The right operand: the same type, or for a bytes left operand any readable buffer.
    bool same_type = vn_obj_get_type(rhs_in) == lhs_type;
    size_t rhs_len;
    const uint8_t *rhs_data;
    if (same_type) {
        rhs_data = vn_obj_str_data(rhs_in, &rhs_len);
    } else if (lhs_type == &vn_type_bytes) {
        vn_buffer_info_t info;
        if (!vn_get_buffer(rhs_in, &info, VN_BUFFER_READ)) {
            return VN_OBJ_NULL;
        }
        rhs_data = static_cast<const uint8_t *>(info.buf);
        rhs_len = info.len;
    } else {
        // A membership test on a str raises at once for an operand of another type, while the
        // other operators report it as unsupported.
        if (op == VN_BINARY_OP_CONTAINS) {
            vn_str_bad_implicit_conversion(rhs_in, VN_QSTR_str);
        }
        return VN_OBJ_NULL;
    }

    switch (op) {
        case VN_BINARY_OP_ADD:
        case VN_BINARY_OP_INPLACE_ADD: {
            // An empty side gives the other one, but only when that keeps the left type
            // (b'' + bytearray(...) is still bytes).
            if (lhs_len == 0 && same_type) {
                return rhs_in;
            }
            // This holds for mixed types too, since the result has the left type in both cases.
            if (rhs_len == 0) {
                return lhs_in;
            }
            vstr_t vstr;
            // The sum is formed in 64 bits before it is checked. For 'ab' + 'cde' it is 5, and the
            // second copy starts at offset 2.
            vstr_init_len(&vstr, vn_str_checked_size(uint64_t(lhs_len) + rhs_len));
            memcpy(vstr.buf, lhs_data, lhs_len);
            memcpy(vstr.buf + lhs_len, rhs_data, rhs_len);
            return vn_obj_new_str_type_from_vstr(lhs_type, &vstr);
        }
        case VN_BINARY_OP_CONTAINS:
            return vn_obj_new_bool(vn_str_find_bytes(lhs_data, lhs_len, rhs_data, rhs_len, true) != nullptr);
        case VN_BINARY_OP_EQUAL:
            // Different lengths settle the answer before the bytes are compared.
            return vn_obj_new_bool(lhs_len == rhs_len && vn_str_cmp_bytes(lhs_data, lhs_len, rhs_data, rhs_len) == 0);
        case VN_BINARY_OP_LESS:
            return vn_obj_new_bool(vn_str_cmp_bytes(lhs_data, lhs_len, rhs_data, rhs_len) < 0);
        case VN_BINARY_OP_LESS_EQUAL:
            return vn_obj_new_bool(vn_str_cmp_bytes(lhs_data, lhs_len, rhs_data, rhs_len) <= 0);
        case VN_BINARY_OP_MORE:
            return vn_obj_new_bool(vn_str_cmp_bytes(lhs_data, lhs_len, rhs_data, rhs_len) > 0);
        case VN_BINARY_OP_MORE_EQUAL:
            return vn_obj_new_bool(vn_str_cmp_bytes(lhs_data, lhs_len, rhs_data, rhs_len) >= 0);
        default:
            return VN_OBJ_NULL;
    }
}

// ---- Buffer ----------------------------------------------------------------------------------

static int str_get_buffer(vn_obj_t self_in, vn_buffer_info_t *info, vn_uint_t flags) {
    if (flags & VN_BUFFER_WRITE) {
        return 1;  // immutable
    }
    size_t len;
    const uint8_t *data = vn_obj_str_data(self_in, &len);
    // The record's pointer is not const, hence the cast. Refusing write requests above is what
    // keeps the shared data from being changed through it.
    info->buf = const_cast<uint8_t *>(data);
    info->len = len;
    info->typecode = 'B';
    return 0;
}

// ---- Constructors ----------------------------------------------------------------------------

static void str_check_no_kw(size_t n_kw) {
    if (n_kw != 0) {
        vn_raise_TypeError(VN_ERROR_TEXT("keyword argument(s) not implemented - use normal args instead"));
    }
}

static vn_obj_t str_make_new(const vn_obj_type_t *type, size_t n_args, size_t n_kw,
                             const vn_obj_t *args) {
    str_check_no_kw(n_kw);
    vn_arg_check_num(n_args, n_kw, 0, 3, false);
    if (n_args == 0) {
        return vn_const_empty_str;
    }
    vn_obj_t arg = args[0];
    if (n_args == 1) {
        // A str argument is returned as it is; being immutable, it needs no copy.
        if (vn_obj_is_str(arg)) {
            return arg;
        }
        // Other objects are printed into a growing buffer. That text comes from the object's own
        // print code, so it goes through the constructor that checks UTF-8.
        vstr_t vstr;
        vn_print_t print;
        vstr_init_print(&vstr, 16, &print);
        vn_obj_print_helper(&print, arg, PRINT_STR);
        return vn_obj_new_str_from_vstr(&vstr);
    }
    // str(b, encoding[, errors]): the encoding is taken to be UTF-8, unexamined.
    if (vn_obj_is_bytes(arg)) {
        size_t len;
        const uint8_t *data = vn_obj_str_data(arg, &len);
        // The check must precede both exits: the interned word and the new str that shares the
        // data of the bytes object.
        str_check_utf8(data, len);
        if (len <= VANTOR_QSTR_MAX_LEN) {
            qstr q = qstr_find_strn(reinterpret_cast<const char *>(data), len);
            if (q != VN_QSTRnull) {
                return VN_OBJ_NEW_QSTR(q);
            }
        }
        return str_new_sharing(&vn_type_str, arg);
    }
    // Another buffer, such as a bytearray, may change later, so its contents are checked and
    // copied instead of shared.
    vn_buffer_info_t info;
    vn_get_buffer_raise(arg, &info, VN_BUFFER_READ);
    return vn_obj_new_str(static_cast<const char *>(info.buf), info.len);
}

static vn_obj_t bytes_make_new(const vn_obj_type_t *type, size_t n_args, size_t n_kw,
                               const vn_obj_t *args) {
    str_check_no_kw(n_kw);
    if (n_args == 0) {
        return vn_const_empty_bytes;
    }
    vn_obj_t arg = args[0];
    if (vn_obj_is_str(arg)) {
        // An encoding has to be present, though its value is not looked at; the UTF-8 data of the
        // str is then shared.
        if (n_args < 2) {
            vn_raise_TypeError(VN_ERROR_TEXT("string argument without an encoding"));
        }
        if (n_args > 3) {
            vn_raise_TypeError(VN_ERROR_TEXT("wrong number of arguments"));
        }
        return str_new_sharing(&vn_type_bytes, arg);
    }
    if (n_args > 1) {
        vn_raise_TypeError(VN_ERROR_TEXT("wrong number of arguments"));
    }
    if (vn_obj_is_bytes(arg)) {
        return arg;
    }
    // The integer test precedes the buffer and iteration attempts because a number means a length:
    // bytes(3) is three zero bytes, not one byte of value 3.
    if (vn_obj_is_int(arg)) {
        // A size beyond the small-integer range is still a size: it fails as OverflowError
        // when it does not fit a machine word and as MemoryError when the heap cannot hold it.
        vn_int_t n = VN_OBJ_IS_SMALL_INT(arg) ? VN_OBJ_SMALL_INT_VALUE(arg) : vn_obj_int_get_checked(arg);
        if (n < 0) {
            vn_raise_msg(&vn_type_ValueError, nullptr);
        }
        return vn_obj_new_bytes_of_zeros(static_cast<size_t>(n));
    }
    vn_obj_t dest[2];
    // An object's own __bytes__ method takes precedence over its buffer and its items.
    vn_load_method_maybe(arg, VN_QSTR___bytes__, dest);
    if (dest[0] != VN_OBJ_NULL) {
        return vn_call_method_n_kw(0, 0, dest);
    }
    vn_buffer_info_t info;
    if (vn_get_buffer(arg, &info, VN_BUFFER_READ)) {
        return vn_obj_new_bytes(static_cast<const uint8_t *>(info.buf), info.len);
    }
    // A length beyond the small-integer range (a huge range) is converted, not decoded as a
    // small integer; the buffer for it then fails with MemoryError.
    vn_obj_t len_in = vn_obj_len_maybe(arg);
    vn_int_t len = 16;
    // The length just sets the starting capacity, with 16 if there is none. The iterator decides
    // how many bytes are added, so a wrong length does not change the result.
    if (len_in != VN_OBJ_NULL) {
        len = VN_OBJ_IS_SMALL_INT(len_in) ? VN_OBJ_SMALL_INT_VALUE(len_in) : vn_obj_get_int(len_in);
    }
    vstr_t vstr;
    vstr_init(&vstr, len > 0 ? static_cast<size_t>(len) : 0);
    vn_obj_iter_buf_t iter_buf;
    vn_obj_t iterable = vn_getiter(arg, &iter_buf);
    vn_obj_t item;
    while ((item = vn_iternext(iterable)) != VN_OBJ_STOP_ITERATION) {
        vn_int_t v = vn_obj_get_int(item);
        // Tested before the cast, which would otherwise turn 256 into 0 unnoticed.
        if (v < 0 || v > 255) {
            vn_raise_ValueError(VN_ERROR_TEXT("bytes value out of range"));
        }
        vstr_add_byte(&vstr, static_cast<uint8_t>(v));
    }
    return vn_obj_new_str_type_from_vstr(&vn_type_bytes, &vstr);
}

// ---- Methods ---------------------------------------------------------------------------------

// Arguments args[first] and args[first + 1] (when present and not None) as a range of
// positions in self, clamped like slice bounds.
static void str_arg_range(const vn_obj_type_t *type, const uint8_t *data, size_t len, size_t n_args,
                          const vn_obj_t *args, size_t first, const uint8_t **start,
                          const uint8_t **end) {
    *start = data;
    *end = data + len;
    // args[0] is self, so find and its relatives pass 2 as first. The bounds can come out crossed,
    // with *end below *start; callers must test for that, because an unsigned difference would
    // wrap.
    if (n_args > first && args[first] != vn_const_none) {
        *start = vn_str_index_to_ptr(type, data, len, args[first], true);
    }
    if (n_args > first + 1 && args[first + 1] != vn_const_none) {
        *end = vn_str_index_to_ptr(type, data, len, args[first + 1], true);
    }
}

// A position in self as the result index: characters for str, bytes otherwise.
static vn_obj_t str_position(const vn_obj_type_t *type, const uint8_t *data, const uint8_t *p) {
    size_t n = static_cast<size_t>(p - data);
    if (str_is_str_type(type)) {
        // Counted from the start of the whole string and not of the searched range:
        // 'éab'.find('b', 1) matches at byte offset 3 and returns 2.
        n = utf8_charlen(data, n);
    }
    return VN_OBJ_NEW_SMALL_INT(static_cast<vn_int_t>(n));
}

// Self itself as a result, for immutable types; a copy for bytearray.
static vn_obj_t str_same(const vn_obj_type_t *type, vn_obj_t self, const uint8_t *data, size_t len) {
    if (type == &vn_type_bytearray) {
        return vn_obj_new_bytearray(len, data);
    }
    return self;
}

// Serves find, rfind, index and rindex: forward picks the direction, and is_index picks a
// ValueError over -1 when nothing is found.
static vn_obj_t str_finder(size_t n_args, const vn_obj_t *args, bool forward, bool is_index) {
    const vn_obj_type_t *type = vn_obj_get_type(args[0]);
    size_t len, nlen;
    const uint8_t *data = vn_str_self_data(args[0], &len);
    const uint8_t *needle = str_arg_data(type, args[1], &nlen);
    const uint8_t *start, *end;
    str_arg_range(type, data, len, n_args, args, 2, &start, &end);
    const uint8_t *p = nullptr;
    // With crossed bounds p stays null, so the search counts as failed.
    if (end >= start) {
        p = vn_str_find_bytes(start, static_cast<size_t>(end - start), needle, nlen, forward);
    }
    if (p == nullptr) {
        if (is_index) {
            vn_raise_ValueError(VN_ERROR_TEXT("substring not found"));
        }
        return VN_OBJ_NEW_SMALL_INT(-1);
    }
    return str_position(type, data, p);
}

static vn_obj_t str_find(size_t n_args, const vn_obj_t *args) {
    return str_finder(n_args, args, true, false);
}
static vn_obj_t str_rfind(size_t n_args, const vn_obj_t *args) {
    return str_finder(n_args, args, false, false);
}
static vn_obj_t str_index(size_t n_args, const vn_obj_t *args) {
    return str_finder(n_args, args, true, true);
}
static vn_obj_t str_rindex(size_t n_args, const vn_obj_t *args) {
    return str_finder(n_args, args, false, true);
}

// The bytes of a join item, which must be of the separator's kind.
static const uint8_t *str_join_item(bool sep_is_str, vn_obj_t item, size_t *len) {
    // A str separator takes str items; a bytes or bytearray separator takes a mix of those two
    // types.
    if (sep_is_str ? vn_obj_is_str(item)
                   : (vn_obj_is_bytes(item) || vn_obj_is_type(item, &vn_type_bytearray))) {
        return vn_str_self_data(item, len);
    }
    vn_raise_TypeError(VN_ERROR_TEXT("join expects a list of str/bytes objects consistent with self object"));
}

static vn_obj_t str_join(vn_obj_t self_in, vn_obj_t arg) {
    const vn_obj_type_t *type = vn_obj_get_type(self_in);
    bool sep_is_str = str_is_str_type(type);
    // The items are walked twice, once to measure and once to copy, so an iterator has to be
    // stored in a list first.
    if (!vn_obj_is_type(arg, &vn_type_list) && !vn_obj_is_type(arg, &vn_type_tuple)) {
        vn_obj_t list = vn_obj_new_list(0, nullptr);
        vn_obj_iter_buf_t iter_buf;
        vn_obj_t iterable = vn_getiter(arg, &iter_buf);
        vn_obj_t item;
        while ((item = vn_iternext(iterable)) != VN_OBJ_STOP_ITERATION) {
            vn_obj_list_append(list, item);
        }
        arg = list;
    }
    size_t n;
    vn_obj_t *items;
    vn_obj_get_array(arg, &n, &items);
    // A single item of the right type needs no separator and no copy. A bytearray goes the long
    // way because its result must be a new object.
    if (n == 1 && vn_obj_get_type(items[0]) == type && type != &vn_type_bytearray) {
        return items[0];
    }
    size_t sep_len;
    const uint8_t *sep = vn_str_self_data(self_in, &sep_len);
    // There is one separator fewer than items; with n = 0 the subtraction would wrap, hence the
    // test. Three one-byte items joined with ', ' need 2 * 2 + 3 = 7 bytes.
    uint64_t total = n > 0 ? uint64_t(sep_len) * (n - 1) : 0;
    for (size_t i = 0; i < n; i++) {
        size_t l;
        // Called for its type check and the length, so a bad item raises before the buffer is
        // allocated.
        str_join_item(sep_is_str, items[i], &l);
        total += l;
    }
    vstr_t vstr;
    vstr_init_len(&vstr, vn_str_checked_size(total));
    char *out = vstr.buf;
    for (size_t i = 0; i < n; i++) {
        // No separator goes before the first item, which matches the n - 1 used for the size.
        if (i > 0 && sep_len != 0) {
            memcpy(out, sep, sep_len);
            out += sep_len;
        }
        size_t l;
        const uint8_t *d = str_join_item(sep_is_str, items[i], &l);
        if (l != 0) {
            memcpy(out, d, l);
            out += l;
        }
    }
    return vn_obj_new_str_type_from_vstr(type, &vstr);
}

enum { SPLIT_ARG_SEP, SPLIT_ARG_MAXSPLIT };
static const vn_arg_t split_allowed_args[] = {
    {VN_QSTR_sep, VN_ARG_OBJ, {.u_obj = vn_const_none}},
    {VN_QSTR_maxsplit, VN_ARG_INT, {.u_int = -1}},
};

static void str_split_append(vn_obj_t list, const vn_obj_type_t *type, const uint8_t *a, const uint8_t *b) {
    vn_obj_list_append(list, vn_obj_new_str_of_type(type, a, static_cast<size_t>(b - a)));
}

static vn_obj_t str_split_impl(size_t n_args, const vn_obj_t *args, vn_map_t *kw_args, bool right) {
    vn_arg_val_t vals[2];
    // self is left out of the parsing, so a first positional argument becomes sep. A maxsplit of
    // -1, the default, means no limit.
    vn_arg_parse_all(n_args - 1, args + 1, kw_args, VN_ARRAY_SIZE(split_allowed_args),
                     split_allowed_args, vals);
    vn_obj_t self_in = args[0];
    vn_obj_t sep_in = vals[SPLIT_ARG_SEP].u_obj;
    vn_int_t maxsplit = vals[SPLIT_ARG_MAXSPLIT].u_int;
    const vn_obj_type_t *type = vn_obj_get_type(self_in);
    size_t len;
    const uint8_t *s = vn_str_self_data(self_in, &len);
    const uint8_t *top = s + len;
    vn_obj_t res = vn_obj_new_list(0, nullptr);

    // The right-to-left scan is for rsplit with a limit; without one, rsplit runs through the
    // forward code below.
    if (right && maxsplit >= 0) {
        if (sep_in == vn_const_none) {
            vn_raise_NotImplementedError(VN_ERROR_TEXT("rsplit(None,n)"));
        }
        size_t sep_len;
        const uint8_t *sep = str_arg_data(type, sep_in, &sep_len);
        if (sep_len == 0) {
            vn_raise_ValueError(VN_ERROR_TEXT("empty separator"));
        }
        // Fields are found from the right and the list is reversed at the end.
        const uint8_t *end = top;
        for (;;) {
            // The search covers what is left of end. 'a,b,c' with a limit of 1 finds the comma at
            // offset 3 and stores c, then stores the remaining a,b; the reversal gives 'a,b' and
            // 'c'.
            const uint8_t *p = maxsplit == 0 ? nullptr
                                             : vn_str_find_bytes(s, static_cast<size_t>(end - s), sep, sep_len, false);
            if (p == nullptr) {
                str_split_append(res, type, s, end);
                break;
            }
            str_split_append(res, type, p + sep_len, end);
            end = p;
            maxsplit--;
        }
        size_t n;
        vn_obj_t *items;
        vn_obj_list_get(res, &n, &items);
        // Swapping up to half the length reverses the list in place; a middle item stays where it
        // is.
        for (size_t i = 0; i < n / 2; i++) {
            vn_obj_t t = items[i];
            items[i] = items[n - 1 - i];
            items[n - 1 - i] = t;
        }
        return res;
    }

    if (sep_in == vn_const_none) {
        // Runs of whitespace separate fields; there are no empty fields.
        while (s < top && unichar_isspace(*s)) {
            s++;
        }
        while (s < top) {
            // Once the limit is used up the rest is one field, trailing whitespace included: ' a b
            // c '.split(None, 1) gives 'a' and 'b c '.
            if (maxsplit == 0) {
                str_split_append(res, type, s, top);
                break;
            }
            const uint8_t *e = s;
            while (e < top && !unichar_isspace(*e)) {
                e++;
            }
            str_split_append(res, type, s, e);
            // A negative limit is left alone, so it does not count towards 0.
            if (maxsplit > 0) {
                maxsplit--;
            }
            s = e;
            while (s < top && unichar_isspace(*s)) {
                s++;
            }
        }
        return res;
    }

    size_t sep_len;
    const uint8_t *sep = str_arg_data(type, sep_in, &sep_len);
    // An empty separator would match at s again and again, and the loop below would not advance.
    if (sep_len == 0) {
        vn_raise_ValueError(VN_ERROR_TEXT("empty separator"));
    }
    for (;;) {
        const uint8_t *p = maxsplit == 0 ? nullptr
                                         : vn_str_find_bytes(s, static_cast<size_t>(top - s), sep, sep_len, true);
        // The rest is stored even if empty, so '' gives a list with one empty string, and 'a,,b'
        // gives 'a', '' and 'b'.
        if (p == nullptr) {
            str_split_append(res, type, s, top);
            break;
        }
        str_split_append(res, type, s, p);
        s = p + sep_len;
        if (maxsplit > 0) {
            maxsplit--;
        }
    }
    return res;
}

static vn_obj_t str_split(size_t n_args, const vn_obj_t *args, vn_map_t *kw_args) {
    return str_split_impl(n_args, args, kw_args, false);
}
static vn_obj_t str_rsplit(size_t n_args, const vn_obj_t *args, vn_map_t *kw_args) {
    return str_split_impl(n_args, args, kw_args, true);
}

static const vn_arg_t splitlines_allowed_args[] = {
    {VN_QSTR_keepends, VN_ARG_BOOL, {.u_bool = false}},
};

static vn_obj_t str_splitlines(size_t n_args, const vn_obj_t *args, vn_map_t *kw_args) {
    vn_arg_val_t keepends;
    vn_arg_parse_all(n_args - 1, args + 1, kw_args, 1, splitlines_allowed_args, &keepends);
    const vn_obj_type_t *type = vn_obj_get_type(args[0]);
    size_t len;
    const uint8_t *s = vn_str_self_data(args[0], &len);
    const uint8_t *top = s + len;
    vn_obj_t res = vn_obj_new_list(0, nullptr);
    while (s < top) {
        const uint8_t *e = s;
        while (e < top && *e != '\n' && *e != '\r') {
            e++;
        }
        size_t end_len = 0;
        // The pair \r\n counts as one line end, so 'a\r\nb' has two lines and not three; e + 1 <
        // top guards the look ahead. Text that ends in a line break adds no empty last line,
        // because s then equals top.
        if (e < top) {
            end_len = (*e == '\r' && e + 1 < top && e[1] == '\n') ? 2 : 1;
        }
        str_split_append(res, type, s, keepends.u_bool ? e + end_len : e);
        s = e + end_len;
    }
    return res;
}

// Strip: for str, whole characters are compared with the characters of the set (a set of
// ASCII characters strips exactly the same bytes as a byte-wise strip would, and a non-ASCII
// set can never cut a character in two); for bytes, bytes with bytes.
enum str_strip_kind_t { STRIP_BOTH, STRIP_LEFT, STRIP_RIGHT };

static vn_obj_t str_strip_impl(str_strip_kind_t kind, size_t n_args, const vn_obj_t *args) {
    static const uint8_t whitespace[] = " \t\n\r\v\f";
    const vn_obj_type_t *type = vn_obj_get_type(args[0]);
    bool is_str = str_is_str_type(type);
    // Without an argument, or with None, ASCII whitespace is stripped. The - 1 leaves out the
    // literal's terminating zero, which would otherwise be stripped as well.
    const uint8_t *chars = whitespace;
    size_t chars_len = sizeof(whitespace) - 1;
    if (n_args > 1 && args[1] != vn_const_none) {
        chars = str_arg_data(type, args[1], &chars_len);
    }
    size_t len;
    const uint8_t *data = vn_str_self_data(args[0], &len);
    const uint8_t *s = data;
    const uint8_t *top = data + len;
    if (kind != STRIP_RIGHT) {
        while (s < top) {
            size_t n = is_str ? utf8_lead_len(*s) : 1;
            // The character is the needle and the set is the haystack, so the order within the set
            // does not matter: 'xyab'.strip('yx') gives 'ab'. An empty set matches nothing and
            // strips nothing.
            if (vn_str_find_bytes(chars, chars_len, s, n, true) == nullptr) {
                break;
            }
            s += n;
        }
    }
    if (kind != STRIP_LEFT) {
        while (top > s) {
            // The left end already found is the limit for stepping back, so the two scans cannot
            // cross. Text made up entirely of stripped characters ends with s == top.
            const uint8_t *p = is_str ? utf8_prev_char(s, top) : top - 1;
            if (vn_str_find_bytes(chars, chars_len, p, static_cast<size_t>(top - p), true) == nullptr) {
                break;
            }
            top = p;
        }
    }
    if (s == data && top == data + len) {
        return str_same(type, args[0], data, len);
    }
    if (s == top) {
        return vn_obj_str_empty_of_type(type);
    }
    return vn_obj_new_str_of_type(type, s, static_cast<size_t>(top - s));
}

static vn_obj_t str_strip(size_t n_args, const vn_obj_t *args) {
    return str_strip_impl(STRIP_BOTH, n_args, args);
}
static vn_obj_t str_lstrip(size_t n_args, const vn_obj_t *args) {
    return str_strip_impl(STRIP_LEFT, n_args, args);
}
static vn_obj_t str_rstrip(size_t n_args, const vn_obj_t *args) {
    return str_strip_impl(STRIP_RIGHT, n_args, args);
}

static vn_obj_t str_startendswith(size_t n_args, const vn_obj_t *args, bool ends) {
    const vn_obj_type_t *type = vn_obj_get_type(args[0]);
    size_t len;
    const uint8_t *data = vn_str_self_data(args[0], &len);
    const uint8_t *start, *end;
    str_arg_range(type, data, len, n_args, args, 2, &start, &end);
    size_t n = 1;
    // A lone candidate is treated as an array of one, so the loop serves both a single value and a
    // tuple. An empty tuple gives False.
    vn_obj_t *candidates = const_cast<vn_obj_t *>(&args[1]);
    if (vn_obj_is_type(args[1], &vn_type_tuple)) {
        vn_obj_tuple_get(args[1], &n, &candidates);
    }
    size_t room = end > start ? static_cast<size_t>(end - start) : 0;
    for (size_t i = 0; i < n; i++) {
        size_t plen;
        const uint8_t *prefix = str_arg_data(type, candidates[i], &plen);
        // The length test must come first: it keeps end - plen from pointing before start. room is
        // 0 for crossed bounds.
        if (plen <= room && (plen == 0 || memcmp(ends ? end - plen : start, prefix, plen) == 0)) {
            return vn_const_true;
        }
    }
    return vn_const_false;
}

static vn_obj_t str_startswith(size_t n_args, const vn_obj_t *args) {
    return str_startendswith(n_args, args, false);
}
static vn_obj_t str_endswith(size_t n_args, const vn_obj_t *args) {
    return str_startendswith(n_args, args, true);
}

static vn_obj_t str_replace(size_t n_args, const vn_obj_t *args) {
    const vn_obj_type_t *type = vn_obj_get_type(args[0]);
    bool is_str = str_is_str_type(type);
    vn_int_t max_rep = -1;
    if (n_args == 4) {
        max_rep = vn_obj_get_int(args[3]);
    }
    size_t old_len, new_len, len;
    const uint8_t *old = str_arg_data(type, args[1], &old_len);
    const uint8_t *new_ = str_arg_data(type, args[2], &new_len);
    const uint8_t *data = vn_str_self_data(args[0], &len);
    const uint8_t *top = data + len;
    // An old longer than the text cannot occur in it. An empty old passes this test even for an
    // empty text, where it matches once.
    if (max_rep == 0 || old_len > len) {
        return str_same(type, args[0], data, len);
    }

    // Two passes over the same matches: the first counts them, the second copies.
    char *out = nullptr;
    vstr_t vstr;
    // A null out marks the counting pass. A change to the walk must affect both passes alike, or
    // the bytes written would not match the size computed from the count.
    for (int pass = 0; pass < 2; pass++) {
        const uint8_t *s = data;  // copied up to here
        size_t done = 0;
        while (max_rep < 0 || done < static_cast<size_t>(max_rep)) {
            const uint8_t *p = s;  // an empty `old` is inserted before every character
            if (old_len != 0) {
                p = vn_str_find_bytes(s, static_cast<size_t>(top - s), old, old_len, true);
                if (p == nullptr) {
                    break;
                }
            }
            if (out != nullptr) {
                memcpy(out, s, static_cast<size_t>(p - s));
                out += p - s;
                memcpy(out, new_, new_len);
                out += new_len;
            }
            done++;
            if (old_len != 0) {
                // The search resumes behind the match, so matches do not overlap.
                s = p + old_len;
                continue;
            }
            if (p == top) {
                break;  // the insertion at the end was the last one
            }
            // A whole character is copied after an insertion, so new text does not land inside
            // one. 'ab' with an empty old and '-' as new gives '-a-b-', with insertions at offsets
            // 0, 1 and 2.
            size_t step = is_str ? utf8_lead_len(*p) : 1;
            if (out != nullptr) {
                memcpy(out, p, step);
                out += step;
            }
            s = p + step;
        }
        if (pass == 0) {
            if (done == 0) {
                return str_same(type, args[0], data, len);
            }
            // Replacing ',' by '--' in 'a,b,c' finds 2 matches: 5 - 2 * 1 + 2 * 2 = 7. The
            // subtraction cannot go below zero, because the matches are separate parts of the
            // text.
            uint64_t total = uint64_t(len) - uint64_t(done) * old_len + uint64_t(done) * new_len;
            vstr_init_len(&vstr, vn_str_checked_size(total));
            out = vstr.buf;
        } else {
            // Copies what follows the last replacement, including the part left alone when max_rep
            // stopped the walk early.
            memcpy(out, s, static_cast<size_t>(top - s));
        }
    }
    return vn_obj_new_str_type_from_vstr(type, &vstr);
}

static vn_obj_t str_count(size_t n_args, const vn_obj_t *args) {
    const vn_obj_type_t *type = vn_obj_get_type(args[0]);
    size_t len, nlen;
    const uint8_t *data = vn_str_self_data(args[0], &len);
    const uint8_t *needle = str_arg_data(type, args[1], &nlen);
    const uint8_t *start, *end;
    str_arg_range(type, data, len, n_args, args, 2, &start, &end);
    if (end < start) {
        return VN_OBJ_NEW_SMALL_INT(0);
    }
    size_t range = static_cast<size_t>(end - start);
    // An empty needle fits before each character and at the end, so 'abc' gives 4. The loop below
    // could not count this, as s would not advance.
    if (nlen == 0) {
        size_t n = str_is_str_type(type) ? utf8_charlen(start, range) : range;
        return VN_OBJ_NEW_SMALL_INT(static_cast<vn_int_t>(n + 1));
    }
    vn_int_t n = 0;
    const uint8_t *s = start;
    const uint8_t *p;
    while ((p = vn_str_find_bytes(s, static_cast<size_t>(end - s), needle, nlen, true)) != nullptr) {
        n++;
        // Continues behind the match, so 'aaaa'.count('aa') is 2 and not 3.
        s = p + nlen;
    }
    return VN_OBJ_NEW_SMALL_INT(n);
}

static vn_obj_t str_partitioner(vn_obj_t self_in, vn_obj_t arg, bool right) {
    const vn_obj_type_t *type = vn_obj_get_type(self_in);
    size_t len, sep_len;
    const uint8_t *sep = str_arg_data(type, arg, &sep_len);
    if (sep_len == 0) {
        vn_raise_ValueError(VN_ERROR_TEXT("empty separator"));
    }
    const uint8_t *data = vn_str_self_data(self_in, &len);
    vn_obj_t parts[3];
    // The direction makes the difference: 'a.b.c' splits at the first dot for partition and at the
    // last for rpartition.
    const uint8_t *p = vn_str_find_bytes(data, len, sep, sep_len, !right);
    if (p == nullptr) {
        // Without a match the whole text comes first for partition and last for rpartition, with
        // two empty values filling the tuple.
        int whole = right ? 2 : 0;
        for (int i = 0; i < 3; i++) {
            parts[i] = i == whole ? str_same(type, self_in, data, len) : vn_obj_str_empty_of_type(type);
        }
    } else {
        parts[0] = vn_obj_new_str_of_type(type, data, static_cast<size_t>(p - data));
        // The argument can serve as the middle part if it is immutable and of the result type. A
        // bytearray separator used on bytes is converted to bytes instead.
        parts[1] = (vn_obj_get_type(arg) == type && type != &vn_type_bytearray)
                       ? arg
                       : vn_obj_new_str_of_type(type, sep, sep_len);
        parts[2] = vn_obj_new_str_of_type(type, p + sep_len, static_cast<size_t>(data + len - p - sep_len));
    }
    return vn_obj_new_tuple(3, parts);
}

static vn_obj_t str_partition(vn_obj_t self_in, vn_obj_t arg) {
    return str_partitioner(self_in, arg, false);
}
static vn_obj_t str_rpartition(vn_obj_t self_in, vn_obj_t arg) {
    return str_partitioner(self_in, arg, true);
}

static vn_obj_t str_center(vn_obj_t self_in, vn_obj_t width_in) {
    const vn_obj_type_t *type = vn_obj_get_type(self_in);
    vn_int_t width = vn_obj_get_int(width_in);
    size_t len;
    const uint8_t *data = vn_str_self_data(self_in, &len);
    // The sign is tested before the cast, which would turn a negative width into a huge one.
    if (width <= 0 || static_cast<size_t>(width) <= len) {
        return str_same(type, self_in, data, len);
    }
    // Width 6 for 'abc' leaves 3 spaces, 1 on the left and 2 on the right. The buffer is filled
    // with spaces first and the text laid over it.
    size_t pad = static_cast<size_t>(width) - len;
    size_t left = pad / 2;  // the odd extra space goes to the right
    vstr_t vstr;
    vstr_init_len(&vstr, static_cast<size_t>(width));
    memset(vstr.buf, ' ', static_cast<size_t>(width));
    memcpy(vstr.buf + left, data, len);
    return vn_obj_new_str_type_from_vstr(type, &vstr);
}

// Maps byte to byte, so the size of the result is known beforehand. lower and upper differ in the
// conversion function they pass.
static vn_obj_t str_caseconv(vn_obj_t self_in, unichar (*conv)(unichar)) {
    const vn_obj_type_t *type = vn_obj_get_type(self_in);
    size_t len;
    const uint8_t *data = vn_str_self_data(self_in, &len);
    vstr_t vstr;
    vstr_init_len(&vstr, len);
    for (size_t i = 0; i < len; i++) {
        vstr.buf[i] = static_cast<char>(conv(data[i]));
    }
    return vn_obj_new_str_type_from_vstr(type, &vstr);
}

static vn_obj_t str_lower(vn_obj_t self_in) {
    return str_caseconv(self_in, unichar_tolower);
}
static vn_obj_t str_upper(vn_obj_t self_in) {
    return str_caseconv(self_in, unichar_toupper);
}

static vn_obj_t str_all_of(vn_obj_t self_in, bool (*pred)(unichar)) {
    size_t len;
    const uint8_t *data = vn_str_self_data(self_in, &len);
    // Without this test an empty text would fall through the loop and give True, while Python's
    // answer is False.
    if (len == 0) {
        return vn_const_false;
    }
    for (size_t i = 0; i < len; i++) {
        if (!pred(data[i])) {
            return vn_const_false;
        }
    }
    return vn_const_true;
}

static vn_obj_t str_letters_are(vn_obj_t self_in, bool (*pred)(unichar)) {
    size_t len;
    const uint8_t *data = vn_str_self_data(self_in, &len);
    // Characters that are not letters are skipped, but at least one letter is required:
    // 'a1'.islower() is True and '1'.islower() is False.
    bool any_letter = false;
    for (size_t i = 0; i < len; i++) {
        if (unichar_isalpha(data[i])) {
            if (!pred(data[i])) {
                return vn_const_false;
            }
            any_letter = true;
        }
    }
    return vn_obj_new_bool(any_letter);
}

static vn_obj_t str_isspace(vn_obj_t self_in) {
    return str_all_of(self_in, unichar_isspace);
}
static vn_obj_t str_isalpha(vn_obj_t self_in) {
    return str_all_of(self_in, unichar_isalpha);
}
static vn_obj_t str_isdigit(vn_obj_t self_in) {
    return str_all_of(self_in, unichar_isdigit);
}
static vn_obj_t str_isupper(vn_obj_t self_in) {
    return str_letters_are(self_in, unichar_isupper);
}
static vn_obj_t str_islower(vn_obj_t self_in) {
    return str_letters_are(self_in, unichar_islower);
}

static vn_obj_t str_format(size_t n_args, const vn_obj_t *args, vn_map_t *kw_args) {
    return vn_str_format(n_args, args, kw_args);
}

// str.encode([encoding[, errors]]): the bytes of the text, shared.
static vn_obj_t str_encode(size_t n_args, const vn_obj_t *args) {
    // The optional arguments are accepted and not looked at.
    return str_new_sharing(&vn_type_bytes, args[0]);
}

// bytes.decode([encoding[, errors]]): str(self, 'utf-8').
static vn_obj_t bytes_decode(size_t n_args, const vn_obj_t *args) {
    // The caller's encoding is not passed on. The second argument selects the decoding branch of
    // str_make_new, which tests the number of arguments and not their values.
    vn_obj_t a[2] = {args[0], VN_OBJ_NEW_QSTR(VN_QSTR_utf_dash_8)};
    return str_make_new(&vn_type_str, 2, 0, a);
}

static vn_obj_t bytes_hex(size_t n_args, const vn_obj_t *args) {
    size_t len;
    const uint8_t *data = vn_str_self_data(args[0], &len);
    const uint8_t *sep = nullptr;
    size_t sep_len = 0;
    if (n_args > 1) {
        size_t l;
        sep = reinterpret_cast<const uint8_t *>(vn_obj_str_get_data(args[1], &l));
        if (l != 0) {
            // The first character: all its bytes for a str, one byte (ASCII, since the result
            // is a str) for bytes.
            sep_len = vn_obj_is_str(args[1]) ? utf8_lead_len(sep[0]) : 1;
            if (!vn_obj_is_str(args[1]) && sep[0] >= 0x80) {
                vn_raise_ValueError(VN_ERROR_TEXT("sep must be ASCII."));
            }
        }
    }
    if (len == 0) {
        return vn_const_empty_str;
    }
    vstr_t vstr;
    // Two digits for each byte and one separator between neighbours: 2 bytes with ':' need 4 + 1 =
    // 5, as in 01:ab. An empty input has returned already, so len - 1 does not wrap.
    vstr_init_len(&vstr, vn_str_checked_size(uint64_t(len) * 2 + uint64_t(len - 1) * sep_len));
    static const char hex[] = "0123456789abcdef";
    char *out = vstr.buf;
    for (size_t i = 0; i < len; i++) {
        if (i > 0 && sep_len != 0) {
            memcpy(out, sep, sep_len);
            out += sep_len;
        }
        *out++ = hex[data[i] >> 4];
        *out++ = hex[data[i] & 0xf];
    }
    // No UTF-8 check is needed: the digits are ASCII and the separator is one whole character.
    return vn_obj_new_str_type_from_vstr(&vn_type_str, &vstr);
}

// bytes.fromhex(s) / bytearray.fromhex(s): the result has the calling type.
static vn_obj_t bytes_fromhex(vn_obj_t type_in, vn_obj_t arg) {
    const vn_obj_type_t *type = VN_OBJ_TO_PTR(type_in);
    size_t len;
    const uint8_t *s = reinterpret_cast<const uint8_t *>(vn_obj_str_get_data(arg, &len));
    const uint8_t *top = s + len;
    vstr_t vstr;
    // Two digits make a byte, so half the length is an upper bound; whitespace makes the result
    // shorter.
    vstr_init(&vstr, len / 2);
    for (;;) {
        while (s < top && unichar_isspace(*s)) {
            s++;  // whitespace only between pairs
        }
        if (s == top) {
            break;
        }
        // The remaining length is tested first so that s[1] is not read past the end. '01 ab'
        // gives two bytes, while '0 1' and a lone last digit raise.
        if (top - s < 2 || !unichar_isxdigit(s[0]) || !unichar_isxdigit(s[1])) {
            vn_raise_ValueError(VN_ERROR_TEXT("non-hex digit"));
        }
        vstr_add_byte(&vstr, static_cast<uint8_t>(unichar_xdigit_value(s[0]) << 4 | unichar_xdigit_value(s[1])));
        s += 2;
    }
    return vn_obj_new_str_type_from_vstr(type, &vstr);
}

// ---- Function objects and tables -------------------------------------------------------------

VN_DEFINE_CONST_FUN_OBJ_VAR_BETWEEN(vn_str_find_obj, 2, 4, str_find);
// The limits count self, so 2 to 4 means self, the text sought, and optional start and end.
// str_arg_range reads args[2] and args[3] on that basis.
VN_DEFINE_CONST_FUN_OBJ_VAR_BETWEEN(vn_str_rfind_obj, 2, 4, str_rfind);
VN_DEFINE_CONST_FUN_OBJ_VAR_BETWEEN(vn_str_index_obj, 2, 4, str_index);
VN_DEFINE_CONST_FUN_OBJ_VAR_BETWEEN(vn_str_rindex_obj, 2, 4, str_rindex);
VN_DEFINE_CONST_FUN_OBJ_2(vn_str_join_obj, str_join);
// The minimum of 1 is self, which keeps n_args - 1 in the argument parsing from wrapping.
VN_DEFINE_CONST_FUN_OBJ_KW(vn_str_split_obj, 1, str_split);
VN_DEFINE_CONST_FUN_OBJ_KW(vn_str_splitlines_obj, 1, str_splitlines);
VN_DEFINE_CONST_FUN_OBJ_KW(vn_str_rsplit_obj, 1, str_rsplit);
VN_DEFINE_CONST_FUN_OBJ_VAR_BETWEEN(vn_str_startswith_obj, 2, 4, str_startswith);
VN_DEFINE_CONST_FUN_OBJ_VAR_BETWEEN(vn_str_endswith_obj, 2, 4, str_endswith);
VN_DEFINE_CONST_FUN_OBJ_VAR_BETWEEN(vn_str_strip_obj, 1, 2, str_strip);
VN_DEFINE_CONST_FUN_OBJ_VAR_BETWEEN(vn_str_lstrip_obj, 1, 2, str_lstrip);
VN_DEFINE_CONST_FUN_OBJ_VAR_BETWEEN(vn_str_rstrip_obj, 1, 2, str_rstrip);
VN_DEFINE_CONST_FUN_OBJ_KW(vn_str_format_obj, 1, str_format);
VN_DEFINE_CONST_FUN_OBJ_VAR_BETWEEN(vn_str_replace_obj, 3, 4, str_replace);
VN_DEFINE_CONST_FUN_OBJ_VAR_BETWEEN(vn_str_count_obj, 2, 4, str_count);
VN_DEFINE_CONST_FUN_OBJ_2(vn_str_partition_obj, str_partition);
VN_DEFINE_CONST_FUN_OBJ_2(vn_str_rpartition_obj, str_rpartition);
VN_DEFINE_CONST_FUN_OBJ_2(vn_str_center_obj, str_center);
VN_DEFINE_CONST_FUN_OBJ_1(vn_str_lower_obj, str_lower);
VN_DEFINE_CONST_FUN_OBJ_1(vn_str_upper_obj, str_upper);
VN_DEFINE_CONST_FUN_OBJ_1(vn_str_isspace_obj, str_isspace);
VN_DEFINE_CONST_FUN_OBJ_1(vn_str_isalpha_obj, str_isalpha);
VN_DEFINE_CONST_FUN_OBJ_1(vn_str_isdigit_obj, str_isdigit);
VN_DEFINE_CONST_FUN_OBJ_1(vn_str_isupper_obj, str_isupper);
VN_DEFINE_CONST_FUN_OBJ_1(vn_str_islower_obj, str_islower);
static VN_DEFINE_CONST_FUN_OBJ_VAR_BETWEEN(str_encode_obj, 1, 3, str_encode);

VN_DEFINE_CONST_FUN_OBJ_VAR_BETWEEN(vn_bytes_hex_obj, 1, 2, bytes_hex);
VN_DEFINE_CONST_FUN_OBJ_VAR_BETWEEN(vn_bytes_decode_obj, 1, 3, bytes_decode);
static VN_DEFINE_CONST_FUN_OBJ_2(bytes_fromhex_fun_obj, bytes_fromhex);
VN_DEFINE_CONST_CLASSMETHOD_OBJ(vn_bytes_fromhex_obj, &bytes_fromhex_fun_obj);

// The common method list is expanded into this table and the one for bytes. encode is added for
// str, and hex, fromhex and decode for bytes.
static const vn_rom_map_elem_t str_locals_dict_table[] = {
    VN_STR_COMMON_METHOD_LIST(VN_STR_COMMON_METHOD_ENTRY)
    {VN_ROM_QSTR(VN_QSTR_encode), VN_ROM_PTR(&str_encode_obj)},
};
static VN_DEFINE_CONST_DICT(str_locals_dict, str_locals_dict_table);

static const vn_rom_map_elem_t bytes_locals_dict_table[] = {
    {VN_ROM_QSTR(VN_QSTR_hex), VN_ROM_PTR(&vn_bytes_hex_obj)},
    {VN_ROM_QSTR(VN_QSTR_fromhex), VN_ROM_PTR(&vn_bytes_fromhex_obj)},
    {VN_ROM_QSTR(VN_QSTR_decode), VN_ROM_PTR(&vn_bytes_decode_obj)},
    VN_STR_COMMON_METHOD_LIST(VN_STR_COMMON_METHOD_ENTRY)
};
static VN_DEFINE_CONST_DICT(bytes_locals_dict, bytes_locals_dict_table);

VN_DEFINE_CONST_OBJ_TYPE(vn_type_str, VN_QSTR_str, VN_TYPE_FLAG_PRINT_JSON,
                         make_new, str_make_new,
                         print, str_print,
                         unary_op, str_unary_op,
                         binary_op, vn_obj_str_binary_op,
                         subscr, str_subscr,
                         iter, str_getiter,
                         buffer, str_get_buffer,
                         locals_dict, &str_locals_dict);

VN_DEFINE_CONST_OBJ_TYPE(vn_type_bytes, VN_QSTR_bytes, VN_TYPE_FLAG_NONE,
                         make_new, bytes_make_new,
                         print, str_print,
                         binary_op, vn_obj_str_binary_op,
                         subscr, str_subscr,
                         iter, vn_obj_bytes_getiter,
                         buffer, str_get_buffer,
                         locals_dict, &bytes_locals_dict);

// The stored hash is 0, so vn_obj_str_get_hash computes it when asked instead of reading it.
const vn_obj_str_t vn_const_empty_bytes_obj = {{&vn_type_bytes}, 0, 0, reinterpret_cast<const uint8_t *>("")};

// The bytes of a str, bytes or other readable buffer: what the number constructors parse.
bool vn_obj_text_or_buffer(vn_obj_t o, const char **data, size_t *len) {
    // A str is read directly; other objects are asked for a buffer. False tells the caller that
    // the object offers neither, with both outputs left as they were.
    if (vn_obj_is_str(o)) {
        *data = vn_obj_str_get_data(o, len);
        return true;
    }
    vn_buffer_info_t info;
    if (vn_get_buffer(o, &info, VN_BUFFER_READ)) {
        *data = static_cast<const char *>(info.buf);
        *len = info.len;
        return true;
    }
    return false;
}
