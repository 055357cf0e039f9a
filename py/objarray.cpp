// array.array and memoryview (model and invariants: py/objarray.h).
//
// Both types share the operations below; a memoryview differs only in where its elements start
// (its offset), in being unable to change its length, and in refusing writes when it views
// read-only storage. Element values go through the codec of py/binary.h, which range-checks
// integers: storing 300 into an array('b') raises OverflowError instead of keeping 44.
#include "py/objarray.h"

#include <cstring>

#include "py/binary.h"
#include "py/gc.h"
#include "py/objiter.h"
#include "py/runtime.h"
#include "py/sequence.h"
#include "py/vnprint.h"

// ---- Record helpers --------------------------------------------------------------------------

static bool is_memoryview(const vn_obj_array_t *o) {
    return o->base.type == &vn_type_memoryview;
}

static size_t item_size(char typecode) {
    return vn_binary_get_size(VN_BINARY_MODE_NATIVE, typecode, nullptr);
}

static size_t item_size_of(const vn_obj_array_t *o) {
    return item_size(vn_obj_array_typecode(o));
}

// The first element: the start of an array's storage, the start of a view's window.
static uint8_t *elems(const vn_obj_array_t *o) {
    uint8_t *p = static_cast<uint8_t *>(o->items);
    return is_memoryview(o) ? p + o->free * item_size_of(o) : p;
}

static size_t clamp_spare(size_t n) {
    return n > VN_ARRAY_FREE_MAX ? VN_ARRAY_FREE_MAX : n;
}

static vn_obj_array_t *array_new(char typecode, size_t n) {
    size_t sz = vn_binary_array_item_size(typecode);
    size_t bytes = vn_seq_multiply_len(n, sz);
    vn_obj_array_t *o = vn_obj_malloc<vn_obj_array_t>(&vn_type_array);
    o->typecode = static_cast<uint8_t>(typecode);
    o->free = 0;
    o->len = n;
    // At least one byte, so that the storage pointer is never null.
    size_t alloc = bytes == 0 ? 1 : bytes;
    o->items = m_malloc_without_collect(alloc);
    memset(o->items, 0, alloc);
    return o;
}

vn_obj_t vn_obj_new_array(char typecode, size_t n) {
    return VN_OBJ_FROM_PTR(array_new(typecode, n));
}

// A view record; typecode_field carries the writable mark.
static vn_obj_t view_new(uint8_t typecode_field, size_t n, void *items, size_t offset) {
    if (offset > VN_ARRAY_FREE_MAX) {
        vn_raise_OverflowError_varg(VN_ERROR_TEXT("memoryview offset too large"));
    }
    vn_obj_array_t *o = vn_obj_malloc<vn_obj_array_t>(&vn_type_memoryview);
    o->typecode = typecode_field;
    o->free = offset;
    o->len = n;
    o->items = items;
    return VN_OBJ_FROM_PTR(o);
}

vn_obj_t vn_obj_new_memoryview(char typecode, size_t n, void *items, bool writable) {
    item_size(typecode);  // a valid element typecode
    uint8_t field = static_cast<uint8_t>(typecode) | (writable ? VN_MEMORYVIEW_WRITABLE : 0);
    return view_new(field, n, items, 0);
}

// Room for `extra` more elements after len; when the array has to grow, its capacity becomes
// len + extra + slack. New slots are zero. See the header on why old storage is never freed.
static void array_reserve(vn_obj_array_t *o, size_t extra, size_t slack) {
    if (o->free >= extra) {
        return;
    }
    size_t sz = item_size_of(o);
    size_t old_cap = o->len + o->free;
    size_t new_cap = vn_str_checked_size(uint64_t(o->len) + extra + slack);
    size_t new_bytes = vn_seq_multiply_len(new_cap, sz);
    size_t keep = old_cap * sz;
    void *p = m_realloc_maybe(o->items, new_bytes, false);
    if (p == nullptr) {
        p = m_malloc_without_collect(new_bytes);
        keep = o->len * sz;
        memcpy(p, o->items, keep);
    }
    memset(static_cast<uint8_t *>(p) + keep, 0, new_bytes - keep);
    o->items = p;
    o->free = clamp_spare(new_cap - o->len);
}

// A new length within the capacity; the slots given up are zeroed and kept as spare room.
static void array_set_len(vn_obj_array_t *o, size_t new_len) {
    size_t cap = o->len + o->free;
    VN_ASSERT(new_len <= cap);
    if (new_len < o->len) {
        size_t sz = item_size_of(o);
        memset(static_cast<uint8_t *>(o->items) + new_len * sz, 0, (o->len - new_len) * sz);
    }
    o->len = new_len;
    o->free = clamp_spare(cap - new_len);
}

// Whether [p, p + n) overlaps the array's storage (elements and spare slots).
static bool overlaps_storage(const vn_obj_array_t *o, const uint8_t *p, size_t n) {
    const uint8_t *s = static_cast<const uint8_t *>(o->items);
    size_t cap_bytes = (o->len + o->free) * item_size_of(o);
    return n != 0 && p < s + cap_bytes && p + n > s;
}

// A private copy of bytes that lie in the array's own storage, which is about to move or be
// rearranged; other sources are used as they are.
static const uint8_t *detach_source(const vn_obj_array_t *o, const uint8_t *src, size_t n) {
    if (!overlaps_storage(o, src, n)) {
        return src;
    }
    uint8_t *copy = static_cast<uint8_t *>(m_malloc_without_collect(n));
    memcpy(copy, src, n);
    return copy;
}

// Appends nbytes (a whole number of elements) from src, which may lie in this array.
static void array_append_bytes(vn_obj_array_t *o, const uint8_t *src, size_t nbytes) {
    if (nbytes == 0) {
        return;
    }
    size_t sz = item_size_of(o);
    VN_ASSERT(nbytes % sz == 0);
    src = detach_source(o, src, nbytes);
    size_t n = nbytes / sz;
    array_reserve(o, n, 0);  // grow exactly
    memcpy(static_cast<uint8_t *>(o->items) + o->len * sz, src, nbytes);
    array_set_len(o, o->len + n);
}

// An index converted, then checked against the length as it is now (the conversion may have
// run code that shrank the array).
static size_t checked_index(const vn_obj_array_t *o, vn_obj_t index) {
    size_t i = vn_get_index(o->base.type, o->len, index, false);
    if (i >= o->len) {
        vn_raise_msg_varg(&vn_type_IndexError, VN_ERROR_TEXT("%q out of range"), static_cast<qstr>(VN_QSTR_index));
    }
    return i;
}

static bool is_byte_typecode(char typecode) {
    return typecode == VN_BYTEARRAY_TYPECODE || typecode == 'b' || typecode == 'B';
}

// Whether the buffer of src (of src_typecode) extends an array of typecode byte for byte:
// elements of exactly the same layout do, and so does raw byte data (bytes, bytearray, str).
// The elements of another array or view (array('h') into array('i'), array('b') into
// array('h'), array('f') into array('l')) are taken by value instead, because copying their
// bytes would reinterpret them.
static bool copies_bytewise(char typecode, vn_obj_t src, int src_typecode) {
    if (src_typecode == typecode) {
        return true;
    }
    if (vn_obj_is_type(src, &vn_type_array) || vn_obj_is_type(src, &vn_type_memoryview)) {
        return false;
    }
    return is_byte_typecode(static_cast<char>(src_typecode));
}

// ---- append and extend -----------------------------------------------------------------------

vn_obj_t vn_obj_array_append(vn_obj_t self_in, vn_obj_t arg) {
    vn_obj_array_t *o = VN_OBJ_TO_PTR(self_in);
    VN_ASSERT(vn_obj_is_type(self_in, &vn_type_array));
    char tc = vn_obj_array_typecode(o);
    size_t sz = item_size(tc);
    // Converted first: the conversion may run code that changes this very array.
    uint8_t value[8];
    vn_binary_set_val_array(tc, value, 0, arg);
    array_reserve(o, 1, 7);  // out of room: 8 more slots
    memcpy(static_cast<uint8_t *>(o->items) + o->len * sz, value, sz);
    array_set_len(o, o->len + 1);
    return vn_const_none;
}

vn_obj_t vn_obj_array_extend(vn_obj_t self_in, vn_obj_t arg) {
    vn_obj_array_t *o = VN_OBJ_TO_PTR(self_in);
    VN_ASSERT(vn_obj_is_type(self_in, &vn_type_array));
    char tc = vn_obj_array_typecode(o);
    vn_buffer_info_t info;
    if (vn_get_buffer(arg, &info, VN_BUFFER_READ) && copies_bytewise(tc, arg, info.typecode)) {
        if (info.len % item_size(tc) != 0) {
            vn_raise_ValueError(VN_ERROR_TEXT("bytes length not a multiple of item size"));
        }
        array_append_bytes(o, static_cast<const uint8_t *>(info.buf), info.len);
        return vn_const_none;
    }
    vn_obj_iter_buf_t iter_buf;
    vn_obj_t iter = vn_getiter(arg, &iter_buf);
    vn_obj_t item;
    while ((item = vn_iternext(iter)) != VN_OBJ_STOP_ITERATION) {
        vn_obj_array_append(self_in, item);
    }
    return vn_const_none;
}

// ---- Construction ----------------------------------------------------------------------------

static char typecode_arg(vn_obj_t arg) {
    if (!vn_obj_is_str(arg)) {
        vn_raise_TypeError_varg(VN_ERROR_TEXT("%q must be of type %q, not %q"), static_cast<qstr>(VN_QSTR_typecode),
                                static_cast<qstr>(VN_QSTR_str), vn_obj_get_type_qstr(arg));
    }
    return vn_obj_str_get_str(arg)[0];  // the first character ("" gives 0: a bad typecode)
}

static vn_obj_t array_from_initializer(char tc, vn_obj_t init) {
    size_t sz = vn_binary_array_item_size(tc);
    if (vn_obj_is_bytes(init) || vn_obj_is_type(init, &vn_type_bytearray)) {
        vn_buffer_info_t info;
        vn_get_buffer_raise(init, &info, VN_BUFFER_READ);
        if (info.len % sz != 0) {
            vn_raise_ValueError(VN_ERROR_TEXT("bytes length not a multiple of item size"));
        }
        vn_obj_array_t *o = array_new(tc, info.len / sz);
        memcpy(o->items, info.buf, info.len);
        return VN_OBJ_FROM_PTR(o);
    }
    // A known length gives the storage its size at once; the items are then stored in place.
    // The length is only a promise: extra items are appended, missing ones leave the array
    // shorter. A length beyond the small-integer range (a huge range) is converted, so the
    // storage for it fails with MemoryError at once.
    size_t n = 0;
    vn_obj_t len_in = vn_obj_len_maybe(init);
    if (len_in != VN_OBJ_NULL) {
        vn_int_t len = VN_OBJ_IS_SMALL_INT(len_in) ? VN_OBJ_SMALL_INT_VALUE(len_in) : vn_obj_get_int(len_in);
        n = len > 0 ? static_cast<size_t>(len) : 0;
    }
    vn_obj_array_t *o = array_new(tc, n);
    vn_obj_t self = VN_OBJ_FROM_PTR(o);
    vn_obj_iter_buf_t iter_buf;
    vn_obj_t iter = vn_getiter(init, &iter_buf);
    size_t i = 0;
    vn_obj_t item;
    while ((item = vn_iternext(iter)) != VN_OBJ_STOP_ITERATION) {
        if (i < o->len) {
            vn_binary_set_val_array(tc, o->items, i, item);
        } else {
            vn_obj_array_append(self, item);
        }
        i++;
    }
    if (i < o->len) {
        array_set_len(o, i);
    }
    return self;
}

static vn_obj_t array_make_new(const vn_obj_type_t *type, size_t n_args, size_t n_kw, const vn_obj_t *args) {
    vn_arg_check_num(n_args, n_kw, 1, 2, false);
    char tc = typecode_arg(args[0]);
    if (n_args == 1) {
        return vn_obj_new_array(tc, 0);
    }
    return array_from_initializer(tc, args[1]);
}

static vn_obj_t memoryview_make_new(const vn_obj_type_t *type, size_t n_args, size_t n_kw, const vn_obj_t *args) {
    vn_arg_check_num(n_args, n_kw, 1, 1, false);
    vn_obj_t obj = args[0];
    if (vn_obj_is_type(obj, &vn_type_memoryview)) {
        const vn_obj_array_t *v = VN_OBJ_TO_PTR(obj);  // the same window
        return view_new(static_cast<uint8_t>(v->typecode), v->len, v->items, v->free);
    }
    vn_buffer_info_t info;
    vn_get_buffer_raise(obj, &info, VN_BUFFER_READ);
    char tc = static_cast<char>(info.typecode);
    size_t sz = vn_binary_get_size_maybe(VN_BINARY_MODE_NATIVE, tc, nullptr);
    if (sz == 0 || tc == 'x' || tc == 's' || tc == VN_BYTEARRAY_TYPECODE) {
        tc = 'B';  // plain bytes
        sz = 1;
    }
    vn_buffer_info_t winfo;
    bool writable = vn_get_buffer(obj, &winfo, VN_BUFFER_WRITE);
    return vn_obj_new_memoryview(tc, info.len / sz, info.buf, writable);
}

// ---- Slots shared by array and memoryview ----------------------------------------------------

static void array_print(const vn_print_t *print, vn_obj_t self_in, vn_print_kind_t kind) {
    const vn_obj_array_t *o = VN_OBJ_TO_PTR(self_in);
    char tc = vn_obj_array_typecode(o);
    vn_printf(print, "array('%c'", tc);
    if (o->len != 0) {
        vn_print_str(print, ", [");
        for (size_t i = 0; i < o->len; i++) {
            if (i > 0) {
                vn_print_str(print, ", ");
            }
            vn_obj_print_helper(print, vn_binary_get_val_array(tc, elems(o), i), PRINT_REPR);
        }
        vn_print_str(print, "]");
    }
    vn_print_str(print, ")");
}

static vn_obj_t array_unary_op(vn_unary_op_t op, vn_obj_t self_in) {
    const vn_obj_array_t *o = VN_OBJ_TO_PTR(self_in);
    switch (op) {
        case VN_UNARY_OP_BOOL:
            return vn_obj_new_bool(o->len != 0);
        case VN_UNARY_OP_LEN:
            return VN_OBJ_NEW_SMALL_INT(static_cast<vn_int_t>(o->len));
        default:
            return VN_OBJ_NULL;  // unhashable, like every mutable container
    }
}

// The element kind for comparisons: signedness ignored.
static char compare_kind(char typecode) {
    return is_byte_typecode(typecode) ? 'b' : static_cast<char>(typecode | 0x20);
}

// Three-way comparison of two arrays of unsigned elements of one size. Bytes compare as bytes;
// wider elements compare by value (their little-endian bytes would order 256 before 1).
static int compare_unsigned(const uint8_t *a, size_t alen, const uint8_t *b, size_t blen, size_t sz) {
    if (sz == 1) {
        return vn_str_cmp_bytes(a, alen, b, blen);
    }
    size_t na = alen / sz, nb = blen / sz;
    for (size_t i = 0; i < na && i < nb; i++) {
        long long x = vn_binary_get_int(sz, false, false, a + i * sz);
        long long y = vn_binary_get_int(sz, false, false, b + i * sz);
        if (x != y) {
            return static_cast<unsigned long long>(x) < static_cast<unsigned long long>(y) ? -1 : 1;
        }
    }
    return na < nb ? -1 : na > nb ? 1 : 0;
}

static vn_obj_t array_compare(vn_binary_op_t op, const vn_obj_array_t *o, vn_obj_t rhs_in) {
    vn_buffer_info_t info;
    // Text is never equal to an array, though a str offers its bytes as a buffer.
    if (vn_obj_is_str(rhs_in) || !vn_get_buffer(rhs_in, &info, VN_BUFFER_READ)) {
        return vn_const_false;
    }
    char ltc = vn_obj_array_typecode(o);
    char rtc = static_cast<char>(info.typecode);
    bool ordering = op != VN_BINARY_OP_EQUAL;
    // Raw bytes decide only for integers of one kind; for ordering they must be unsigned.
    if (compare_kind(ltc) != compare_kind(rtc) || vn_binary_typecode_is_float(ltc) ||
        vn_binary_typecode_is_float(rtc) ||
        (ordering && (!vn_binary_typecode_is_unsigned(ltc) || !vn_binary_typecode_is_unsigned(rtc)))) {
        vn_raise_msg(&vn_type_NotImplementedError, nullptr);
    }
    size_t sz = item_size(ltc);
    const uint8_t *rhs = static_cast<const uint8_t *>(info.buf);
    int c = ordering ? compare_unsigned(elems(o), o->len * sz, rhs, info.len, sz)
                     : vn_str_cmp_bytes(elems(o), o->len * sz, rhs, info.len);
    switch (op) {
        case VN_BINARY_OP_EQUAL:
            return vn_obj_new_bool(c == 0);
        case VN_BINARY_OP_LESS:
            return vn_obj_new_bool(c < 0);
        case VN_BINARY_OP_LESS_EQUAL:
            return vn_obj_new_bool(c <= 0);
        case VN_BINARY_OP_MORE:
            return vn_obj_new_bool(c > 0);
        default:
            return vn_obj_new_bool(c >= 0);
    }
}

static vn_obj_t array_binary_op(vn_binary_op_t op, vn_obj_t lhs_in, vn_obj_t rhs_in) {
    vn_obj_array_t *o = VN_OBJ_TO_PTR(lhs_in);
    char tc = vn_obj_array_typecode(o);
    size_t sz = item_size(tc);
    bool view = is_memoryview(o);
    switch (op) {
        case VN_BINARY_OP_ADD: {
            vn_buffer_info_t info;
            if (!vn_get_buffer(rhs_in, &info, VN_BUFFER_READ)) {
                return VN_OBJ_NULL;
            }
            vn_obj_array_t *r = array_new(tc, 0);
            if (copies_bytewise(tc, rhs_in, info.typecode)) {
                array_reserve(r, o->len + info.len / sz, 0);
            }
            array_append_bytes(r, elems(o), o->len * sz);
            vn_obj_array_extend(VN_OBJ_FROM_PTR(r), rhs_in);
            return VN_OBJ_FROM_PTR(r);
        }
        case VN_BINARY_OP_INPLACE_ADD:
            if (view) {
                return VN_OBJ_NULL;  // a view cannot grow: `+` makes a new array instead
            }
            vn_obj_array_extend(lhs_in, rhs_in);
            return lhs_in;
        case VN_BINARY_OP_MULTIPLY:
        case VN_BINARY_OP_INPLACE_MULTIPLY: {
            size_t times;
            if (!vn_seq_get_repeat_count(rhs_in, &times) || (view && op == VN_BINARY_OP_INPLACE_MULTIPLY)) {
                return VN_OBJ_NULL;
            }
            size_t len = o->len;
            size_t total = vn_seq_multiply_len(len, times);
            if (op == VN_BINARY_OP_MULTIPLY) {
                vn_obj_array_t *r = array_new(tc, total);
                vn_seq_multiply(elems(o), sz, len, times, r->items);
                return VN_OBJ_FROM_PTR(r);
            }
            if (total <= len) {
                array_set_len(o, total);  // times 0 empties it, times 1 keeps it
                return lhs_in;
            }
            array_reserve(o, total - len, 0);
            uint8_t *d = static_cast<uint8_t *>(o->items);
            for (size_t i = 1; i < times; i++) {
                memcpy(d + i * len * sz, d, len * sz);
            }
            array_set_len(o, total);
            return lhs_in;
        }
        case VN_BINARY_OP_CONTAINS: {
            vn_buffer_info_t info;
            if (vn_get_buffer(rhs_in, &info, VN_BUFFER_READ)) {
                return vn_const_false;  // only a bytearray searches for a run of bytes
            }
            if (vn_obj_is_integer(rhs_in) || vn_obj_is_float(rhs_in)) {
                vn_raise_msg(&vn_type_NotImplementedError, nullptr);
            }
            return vn_const_false;
        }
        case VN_BINARY_OP_EQUAL:
        case VN_BINARY_OP_LESS:
        case VN_BINARY_OP_LESS_EQUAL:
        case VN_BINARY_OP_MORE:
        case VN_BINARY_OP_MORE_EQUAL:
            return array_compare(op, o, rhs_in);
        default:
            return VN_OBJ_NULL;
    }
}

// self[start:stop] = value, the bounds already clamped to the length.
static vn_obj_t array_store_slice(vn_obj_array_t *o, size_t start, size_t stop, vn_obj_t value) {
    size_t sz = item_size_of(o);
    const uint8_t *src;
    size_t src_bytes;
    if (vn_obj_is_type(value, &vn_type_array) || vn_obj_is_type(value, &vn_type_memoryview) ||
        vn_obj_is_type(value, &vn_type_bytearray)) {
        const vn_obj_array_t *v = VN_OBJ_TO_PTR(value);
        if (item_size_of(v) != sz) {
            vn_raise_ValueError(VN_ERROR_TEXT("lhs and rhs should be compatible"));
        }
        src = elems(v);
        src_bytes = v->len * sz;
    } else if (vn_obj_is_bytes(value) && sz == 1) {
        src = vn_obj_str_data(value, &src_bytes);
    } else {
        vn_raise_NotImplementedError(VN_ERROR_TEXT("array/bytes required on right side"));
    }
    size_t n = src_bytes / sz;
    size_t old_n = stop - start;

    if (is_memoryview(o)) {
        if (!(o->typecode & VN_MEMORYVIEW_WRITABLE)) {
            return VN_OBJ_NULL;  // read-only: "doesn't support item assignment"
        }
        if (n != old_n) {
            vn_raise_ValueError(VN_ERROR_TEXT("lhs and rhs should be compatible"));
        }
        memmove(elems(o) + start * sz, src, src_bytes);  // the source may be the same storage
        return vn_const_none;
    }

    src = detach_source(o, src, src_bytes);
    size_t old_len = o->len;
    size_t tail = old_len - stop;
    if (n > old_n) {
        array_reserve(o, n - old_n, 0);  // grow exactly
    }
    uint8_t *d = static_cast<uint8_t *>(o->items);
    memmove(d + (start + n) * sz, d + stop * sz, tail * sz);
    if (src_bytes != 0) {
        memcpy(d + start * sz, src, src_bytes);
    }
    // Slots given up past the new end are zeroed by array_set_len; growth used the room
    // reserved above.
    array_set_len(o, start + n + tail);
    return vn_const_none;
}

static vn_obj_t array_subscr(vn_obj_t self_in, vn_obj_t index, vn_obj_t value) {
    vn_obj_array_t *o = VN_OBJ_TO_PTR(self_in);
    if (value == VN_OBJ_NULL) {
        return VN_OBJ_NULL;  // deleting elements is not supported
    }
    char tc = vn_obj_array_typecode(o);
    size_t sz = item_size(tc);
    bool view = is_memoryview(o);
    // A memoryview's slice may live on the native stack (VN_TYPE_FLAG_STACK_SLICE): it is read
    // here and never kept.
    if (vn_obj_is_type(index, &vn_type_slice)) {
        vn_bound_slice_t b;
        if (!vn_seq_get_fast_slice_indexes(static_cast<vn_uint_t>(o->len), index, &b)) {
            vn_raise_NotImplementedError(VN_ERROR_TEXT("only slices with step=1 (aka None) are supported"));
        }
        vn_seq_clamp_bound(&b, o->len);  // the bound conversions may have resized the array
        size_t start = static_cast<size_t>(b.start);
        size_t stop = static_cast<size_t>(b.stop);
        if (value != VN_OBJ_SENTINEL) {
            return array_store_slice(o, start, stop, value);
        }
        if (view) {
            return view_new(static_cast<uint8_t>(o->typecode), stop - start, o->items, o->free + start);
        }
        vn_obj_array_t *r = array_new(tc, stop - start);
        memcpy(r->items, elems(o) + start * sz, (stop - start) * sz);
        return VN_OBJ_FROM_PTR(r);
    }
    if (value == VN_OBJ_SENTINEL) {
        size_t i = checked_index(o, index);
        return vn_binary_get_val_array(tc, elems(o), i);
    }
    if (view && !(o->typecode & VN_MEMORYVIEW_WRITABLE)) {
        return VN_OBJ_NULL;  // read-only: "doesn't support item assignment"
    }
    uint8_t element[8];
    vn_binary_set_val_array(tc, element, 0, value);
    size_t i = checked_index(o, index);
    memcpy(elems(o) + i * sz, element, sz);
    return vn_const_none;
}

static vn_obj_t array_it_iternext(vn_obj_t self_in) {
    vn_obj_polymorph_iter_t *it = VN_OBJ_TO_PTR(self_in);
    const vn_obj_array_t *o = VN_OBJ_TO_PTR(it->obj);
    size_t pos = vn_polymorph_iter_pos(it);
    if (pos >= o->len) {  // re-read at every step: the array may shrink while iterated
        return VN_OBJ_STOP_ITERATION;
    }
    vn_polymorph_iter_set_pos(it, pos + 1);
    return vn_binary_get_val_array(vn_obj_array_typecode(o), elems(o), pos);
}

static vn_obj_t array_getiter(vn_obj_t self_in, vn_obj_iter_buf_t *iter_buf) {
    return vn_obj_new_polymorph_iter(iter_buf, array_it_iternext, self_in, 0);
}

static int array_get_buffer(vn_obj_t self_in, vn_buffer_info_t *info, vn_uint_t flags) {
    const vn_obj_array_t *o = VN_OBJ_TO_PTR(self_in);
    if (is_memoryview(o) && (flags & VN_BUFFER_WRITE) && !(o->typecode & VN_MEMORYVIEW_WRITABLE)) {
        return 1;
    }
    char tc = vn_obj_array_typecode(o);
    info->buf = elems(o);
    info->len = o->len * item_size(tc);
    info->typecode = tc;
    return 0;
}

// ---- Methods ---------------------------------------------------------------------------------

static VN_DEFINE_CONST_FUN_OBJ_2(array_append_obj, vn_obj_array_append);
static VN_DEFINE_CONST_FUN_OBJ_2(array_extend_obj, vn_obj_array_extend);

// memoryview.cast(typecode): the same bytes seen as other elements.
static vn_obj_t memoryview_cast(vn_obj_t self_in, vn_obj_t typecode_in) {
    const vn_obj_array_t *o = VN_OBJ_TO_PTR(self_in);
    char tc = typecode_arg(typecode_in);
    size_t new_sz = vn_binary_array_item_size(tc);
    size_t old_sz = item_size_of(o);
    size_t byte_len = o->len * old_sz;
    if (byte_len % new_sz != 0) {
        vn_raise_TypeError(VN_ERROR_TEXT("memoryview: length is not a multiple of itemsize"));
    }
    size_t byte_off = o->free * old_sz;
    void *items = o->items;
    size_t offset;
    if (byte_off % new_sz == 0) {
        offset = byte_off / new_sz;
    } else if (!gc_ptr_on_heap(items)) {
        // Storage outside the collected heap can be referred to from inside.
        items = static_cast<uint8_t *>(items) + byte_off;
        offset = 0;
    } else {
        // A heap block is kept alive only through its first byte, so the window must stay an
        // offset in whole elements from there.
        vn_raise_TypeError(VN_ERROR_TEXT("memoryview: offset is not a multiple of itemsize"));
    }
    uint8_t field = static_cast<uint8_t>(tc) | (o->typecode & VN_MEMORYVIEW_WRITABLE);
    return view_new(field, byte_len / new_sz, items, offset);
}
static VN_DEFINE_CONST_FUN_OBJ_2(memoryview_cast_obj, memoryview_cast);

static const vn_rom_map_elem_t array_locals_dict_table[] = {
    {VN_ROM_QSTR(VN_QSTR_append), VN_ROM_PTR(&array_append_obj)},
    {VN_ROM_QSTR(VN_QSTR_extend), VN_ROM_PTR(&array_extend_obj)},
};
static VN_DEFINE_CONST_DICT(array_locals_dict, array_locals_dict_table);

static const vn_rom_map_elem_t memoryview_locals_dict_table[] = {
    {VN_ROM_QSTR(VN_QSTR_cast), VN_ROM_PTR(&memoryview_cast_obj)},
    {VN_ROM_QSTR(VN_QSTR_hex), VN_ROM_PTR(&vn_bytes_hex_obj)},
};
static VN_DEFINE_CONST_DICT(memoryview_locals_dict, memoryview_locals_dict_table);

VN_DEFINE_CONST_OBJ_TYPE(vn_type_array, VN_QSTR_array, VN_TYPE_FLAG_EQ_CHECKS_OTHER_TYPE,
                         make_new, array_make_new,
                         print, array_print,
                         iter, array_getiter,
                         unary_op, array_unary_op,
                         binary_op, array_binary_op,
                         subscr, array_subscr,
                         buffer, array_get_buffer,
                         locals_dict, &array_locals_dict);

VN_DEFINE_CONST_OBJ_TYPE(vn_type_memoryview, VN_QSTR_memoryview,
                         VN_TYPE_FLAG_EQ_CHECKS_OTHER_TYPE | VN_TYPE_FLAG_STACK_SLICE,
                         make_new, memoryview_make_new,
                         iter, array_getiter,
                         unary_op, array_unary_op,
                         binary_op, array_binary_op,
                         locals_dict, &memoryview_locals_dict,
                         subscr, array_subscr,
                         buffer, array_get_buffer);
