// The bytearray type: a mutable byte array with the methods of bytes.
//
// Storage: `items` holds len bytes followed by `free` spare bytes (the spare count is the low
// bits of the free field; see VN_BYTEARRAY_FREE_BORROWED). The storage is pure data.
//
// Invariants:
//  * the storage is never given back explicitly, not even when it has to move: growth first
//    tries to enlarge the block in place and otherwise copies into a new block, leaving the old
//    one to the collector. A memoryview (or any native code) still holding the old pointer
//    therefore reads stale but valid memory instead of freed memory;
//  * every byte stored is in 0..255; a value outside raises ValueError instead of being cut;
//  * Python code can run while an index or a value is converted (__int__), and it may resize
//    this very bytearray, so positions are validated against the length after the conversion,
//    right before the access.
#include "py/objstr.h"

#include "py/runtime.h"
#include "py/vnprint.h"

static size_t ba_spare(const vn_obj_array_t *o) {
    return o->free & VN_BYTEARRAY_FREE_MASK;
}

static uint8_t *ba_items(const vn_obj_array_t *o) {
    return static_cast<uint8_t *>(o->items);
}

// Capacity for the spare count of a bytearray that adopts foreign spare room.
static size_t ba_clamp_spare(size_t n) {
    return n > VN_BYTEARRAY_FREE_MASK ? VN_BYTEARRAY_FREE_MASK : n;
}

static vn_obj_array_t *ba_new(size_t n) {
    vn_obj_array_t *o = vn_obj_malloc<vn_obj_array_t>(&vn_type_bytearray);
    o->typecode = VN_BYTEARRAY_TYPECODE;
    o->len = n;
    // At least one byte, so the storage pointer is never null (an empty array can still be
    // handed to memcpy and friends as a valid pointer).
    size_t cap = n == 0 ? 1 : n;
    o->items = m_malloc_without_collect(cap);
    memset(o->items, 0, cap);
    o->free = cap - n;
    return o;
}

vn_obj_t vn_obj_new_bytearray(size_t n, const void *items) {
    vn_obj_array_t *o = ba_new(n);
    if (n != 0 && items != nullptr) {
        memcpy(o->items, items, n);
    }
    return VN_OBJ_FROM_PTR(o);
}

vn_obj_t vn_obj_new_bytearray_by_ref(size_t n, void *items) {
    vn_obj_array_t *o = vn_obj_malloc<vn_obj_array_t>(&vn_type_bytearray);
    o->typecode = VN_BYTEARRAY_TYPECODE;
    o->free = VN_BYTEARRAY_FREE_BORROWED;
    o->len = n;
    o->items = items;
    return VN_OBJ_FROM_PTR(o);
}

vn_obj_t vn_obj_bytearray_from_vstr(vstr_t *vstr) {
    if (vstr->fixed_buf || vstr->buf == nullptr) {
        vn_obj_t o = vn_obj_new_bytearray(vstr->len, vstr->buf);
        vstr->len = 0;
        return o;
    }
    vn_obj_array_t *o = vn_obj_malloc<vn_obj_array_t>(&vn_type_bytearray);
    o->typecode = VN_BYTEARRAY_TYPECODE;
    o->len = vstr->len;
    o->items = vstr->buf;
    o->free = ba_clamp_spare(vstr->alloc - vstr->len);
    vstr->buf = nullptr;
    vstr->alloc = 0;
    vstr->len = 0;
    return VN_OBJ_FROM_PTR(o);
}

// Room for `extra` more bytes after len; when it has to grow, the capacity becomes
// len + extra + slack. New bytes are zero.
static void ba_reserve(vn_obj_array_t *o, size_t extra, size_t slack) {
    bool borrowed = (o->free & VN_BYTEARRAY_FREE_BORROWED) != 0;
    if (!borrowed && ba_spare(o) >= extra) {
        return;
    }
    size_t old_cap = o->len + (borrowed ? 0 : ba_spare(o));
    size_t new_cap = vn_str_checked_size(uint64_t(o->len) + extra + slack);
    void *p = borrowed ? nullptr : m_realloc_maybe(o->items, new_cap, false);
    if (p == nullptr) {
        // Copy into a new block; the old one is left to the collector (see the file header).
        p = m_malloc_without_collect(new_cap);
        memcpy(p, o->items, o->len);
        old_cap = o->len;
    }
    memset(static_cast<uint8_t *>(p) + old_cap, 0, new_cap - old_cap);
    o->items = p;
    o->free = ba_clamp_spare(new_cap - o->len);
}

static void ba_set_len(vn_obj_array_t *o, size_t new_len) {
    // Only ever within the capacity; shrinking keeps the bytes as spare room.
    size_t cap = o->len + ba_spare(o);
    VN_ASSERT(new_len <= cap);
    bool borrowed = (o->free & VN_BYTEARRAY_FREE_BORROWED) != 0;
    o->len = new_len;
    o->free = (borrowed ? VN_BYTEARRAY_FREE_BORROWED : 0) | ba_clamp_spare(cap - new_len);
}

static uint8_t ba_byte_value(vn_obj_t v) {
    vn_int_t i = vn_obj_get_int(v);
    if (i < 0 || i > 255) {
        vn_raise_ValueError(VN_ERROR_TEXT("bytes value out of range"));
    }
    return static_cast<uint8_t>(i);
}

static void ba_append_byte(vn_obj_array_t *o, uint8_t b) {
    ba_reserve(o, 1, 7);  // out of room: grow by 8 bytes
    ba_items(o)[o->len] = b;
    ba_set_len(o, o->len + 1);
}

// Appends n bytes from src, which may lie inside this very array's storage.
static void ba_append_bytes(vn_obj_array_t *o, const uint8_t *src, size_t n) {
    if (n == 0) {
        return;
    }
    const uint8_t *old = ba_items(o);
    bool inside = src >= old && src < old + o->len;
    size_t offset = static_cast<size_t>(src - old);
    ba_reserve(o, n, 0);  // grow exactly
    if (inside) {
        src = ba_items(o) + offset;
    }
    memmove(ba_items(o) + o->len, src, n);
    ba_set_len(o, o->len + n);
}

// Append every item of an iterable (buffers in one step).
static void ba_extend(vn_obj_array_t *o, vn_obj_t arg) {
    vn_buffer_info_t info;
    if (vn_get_buffer(arg, &info, VN_BUFFER_READ)) {
        ba_append_bytes(o, static_cast<const uint8_t *>(info.buf), info.len);
        return;
    }
    vn_obj_iter_buf_t iter_buf;
    vn_obj_t iterable = vn_getiter(arg, &iter_buf);
    vn_obj_t item;
    while ((item = vn_iternext(iterable)) != VN_OBJ_STOP_ITERATION) {
        ba_append_byte(o, ba_byte_value(item));
    }
}

// ---- Slots -----------------------------------------------------------------------------------

static vn_obj_t bytearray_make_new(const vn_obj_type_t *type, size_t n_args, size_t n_kw,
                                   const vn_obj_t *args) {
    if (n_kw != 0) {
        vn_raise_TypeError(VN_ERROR_TEXT("keyword argument(s) not implemented - use normal args instead"));
    }
    if (n_args == 0) {
        return vn_obj_new_bytearray(0, nullptr);
    }
    vn_obj_t arg = args[0];
    if (vn_obj_is_str(arg)) {
        if (n_args < 2) {
            vn_raise_TypeError(VN_ERROR_TEXT("string argument without an encoding"));
        }
        if (n_args > 3) {
            vn_raise_TypeError(VN_ERROR_TEXT("wrong number of arguments"));
        }
        size_t len;
        const uint8_t *data = vn_obj_str_data(arg, &len);
        return vn_obj_new_bytearray(len, data);
    }
    if (n_args > 1) {
        vn_raise_TypeError(VN_ERROR_TEXT("wrong number of arguments"));
    }
    if (vn_obj_is_int(arg)) {
        // A size beyond the small-integer range is still a size: it fails as OverflowError
        // when it does not fit a machine word and as MemoryError when the heap cannot hold it.
        vn_int_t n = VN_OBJ_IS_SMALL_INT(arg) ? VN_OBJ_SMALL_INT_VALUE(arg) : vn_obj_int_get_checked(arg);
        if (n < 0) {
            vn_raise_msg(&vn_type_ValueError, nullptr);
        }
        return vn_obj_new_bytearray(static_cast<size_t>(n), nullptr);
    }
    vn_buffer_info_t info;
    if (vn_get_buffer(arg, &info, VN_BUFFER_READ)) {
        return vn_obj_new_bytearray(info.len, info.buf);
    }
    // Any other iterable: room for the known length first, then one byte per item.
    vn_obj_array_t *o = ba_new(0);
    vn_obj_t len_in = vn_obj_len_maybe(arg);
    if (len_in != VN_OBJ_NULL) {
        // A length beyond the small-integer range (a huge range) is converted, not decoded as
        // a small integer; reserving for it then fails with MemoryError.
        vn_int_t len = VN_OBJ_IS_SMALL_INT(len_in) ? VN_OBJ_SMALL_INT_VALUE(len_in) : vn_obj_get_int(len_in);
        ba_reserve(o, len > 0 ? static_cast<size_t>(len) : 0, 0);
    }
    ba_extend(o, arg);
    return VN_OBJ_FROM_PTR(o);
}

static void bytearray_print(const vn_print_t *print, vn_obj_t self_in, vn_print_kind_t kind) {
    const vn_obj_array_t *o = VN_OBJ_TO_PTR(self_in);
    if ((kind & ~PRINT_EXC_SUBCLASS) == PRINT_RAW) {
        print->print_strn(print->data, static_cast<const char *>(o->items), o->len);
        return;
    }
    vn_print_str(print, "bytearray(b");
    vn_str_print_quoted(print, ba_items(o), o->len, true);
    vn_print_str(print, ")");
}

static vn_obj_t bytearray_unary_op(vn_unary_op_t op, vn_obj_t self_in) {
    const vn_obj_array_t *o = VN_OBJ_TO_PTR(self_in);
    switch (op) {
        case VN_UNARY_OP_BOOL:
            return vn_obj_new_bool(o->len != 0);
        case VN_UNARY_OP_LEN:
            return VN_OBJ_NEW_SMALL_INT(static_cast<vn_int_t>(o->len));
        default:
            return VN_OBJ_NULL;  // unhashable: the runtime reports __hash__ as unsupported
    }
}

// Bytes of element size 1 and integer kind: what bytearray may be compared with.
static bool ba_typecode_is_byte(int tc) {
    return tc == VN_BYTEARRAY_TYPECODE || tc == 'b' || tc == 'B';
}
static bool ba_typecode_is_unsigned(int tc) {
    return tc == VN_BYTEARRAY_TYPECODE || tc == 'B';
}

static vn_obj_t bytearray_binary_op(vn_binary_op_t op, vn_obj_t lhs_in, vn_obj_t rhs_in) {
    vn_obj_array_t *o = VN_OBJ_TO_PTR(lhs_in);
    vn_buffer_info_t info;
    // A str offers a buffer too, but text is never equal to bytes; it takes part only in
    // concatenation, like any other buffer.
    bool has_buffer = vn_get_buffer(rhs_in, &info, VN_BUFFER_READ);
    const uint8_t *rhs = static_cast<const uint8_t *>(info.buf);
    switch (op) {
        case VN_BINARY_OP_ADD: {
            if (!has_buffer) {
                return VN_OBJ_NULL;
            }
            vn_obj_array_t *r = ba_new(0);
            ba_reserve(r, vn_str_checked_size(uint64_t(o->len) + info.len), 0);
            ba_append_bytes(r, ba_items(o), o->len);
            ba_append_bytes(r, rhs, info.len);
            return VN_OBJ_FROM_PTR(r);
        }
        case VN_BINARY_OP_INPLACE_ADD:
            if (!has_buffer) {
                return VN_OBJ_NULL;
            }
            ba_append_bytes(o, rhs, info.len);
            return lhs_in;
        case VN_BINARY_OP_MULTIPLY:
        case VN_BINARY_OP_INPLACE_MULTIPLY: {
            vn_int_t n;
            if (!vn_obj_get_int_maybe(rhs_in, &n)) {
                return VN_OBJ_NULL;
            }
            if (n < 0) {
                n = 0;
            }
            size_t len = o->len;
            size_t total = vn_str_checked_size(uint64_t(len) * static_cast<uint64_t>(n));
            vn_obj_array_t *r = o;
            if (op == VN_BINARY_OP_MULTIPLY) {
                r = ba_new(0);
                ba_append_bytes(r, ba_items(o), total == 0 ? 0 : len);
            } else if (total < len) {
                ba_set_len(r, total);  // n is 0: empty, keeping the room
                return lhs_in;
            }
            ba_reserve(r, total - r->len, 0);
            while (r->len < total) {
                ba_append_bytes(r, ba_items(r), len);
            }
            return VN_OBJ_FROM_PTR(r);
        }
        case VN_BINARY_OP_CONTAINS:
            if (has_buffer && !vn_obj_is_str(rhs_in)) {
                return vn_obj_new_bool(vn_str_find_bytes(ba_items(o), o->len, rhs, info.len, true) != nullptr);
            }
            if (vn_obj_is_integer(rhs_in) || vn_obj_is_float(rhs_in)) {
                vn_raise_msg(&vn_type_NotImplementedError, nullptr);
            }
            return vn_const_false;
        case VN_BINARY_OP_EQUAL:
        case VN_BINARY_OP_LESS:
        case VN_BINARY_OP_LESS_EQUAL:
        case VN_BINARY_OP_MORE:
        case VN_BINARY_OP_MORE_EQUAL: {
            if (!has_buffer || vn_obj_is_str(rhs_in)) {
                return vn_const_false;
            }
            bool ordering = op != VN_BINARY_OP_EQUAL;
            if (!ba_typecode_is_byte(info.typecode) || (ordering && !ba_typecode_is_unsigned(info.typecode))) {
                vn_raise_msg(&vn_type_NotImplementedError, nullptr);
            }
            int c = vn_str_cmp_bytes(ba_items(o), o->len, rhs, info.len);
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
        default:
            return VN_OBJ_NULL;
    }
}

// An index converted, then checked against the length as it is now.
static size_t ba_index(vn_obj_array_t *o, vn_obj_t index) {
    size_t i = vn_get_index(&vn_type_bytearray, o->len, index, false);
    if (i >= o->len) {  // the conversion ran code that shrank the array
        vn_raise_IndexError(VN_ERROR_TEXT("index out of range"));
    }
    return i;
}

// A step-1 slice as byte indices, clamped to the length as it is after the conversions.
static void ba_slice(vn_obj_array_t *o, vn_obj_t slice, size_t *start, size_t *stop) {
    const uint8_t *data = ba_items(o);
    const uint8_t *a, *b;
    vn_str_get_slice(&vn_type_bytearray, data, o->len, slice, &a, &b);
    *start = static_cast<size_t>(a - data);
    *stop = static_cast<size_t>(b - data);
    if (*stop > o->len) {
        *stop = o->len;
    }
    if (*start > *stop) {
        *start = *stop;
    }
}

static vn_obj_t bytearray_subscr(vn_obj_t self_in, vn_obj_t index, vn_obj_t value) {
    vn_obj_array_t *o = VN_OBJ_TO_PTR(self_in);
    if (value == VN_OBJ_NULL) {
        return VN_OBJ_NULL;  // deleting items is not supported
    }
    // The slice may live on the native stack (VN_TYPE_FLAG_STACK_SLICE): it is read here and
    // never kept.
    if (vn_obj_is_type(index, &vn_type_slice)) {
        if (value == VN_OBJ_SENTINEL) {
            size_t a, b;
            ba_slice(o, index, &a, &b);
            return vn_obj_new_bytearray(b - a, ba_items(o) + a);
        }
        vn_buffer_info_t info;
        if (vn_obj_is_str(value) || !vn_get_buffer(value, &info, VN_BUFFER_READ)) {
            vn_raise_NotImplementedError(VN_ERROR_TEXT("array/bytes required on right side"));
        }
        if (!vn_obj_is_bytes(value) && !ba_typecode_is_byte(info.typecode)) {
            vn_raise_ValueError(VN_ERROR_TEXT("lhs and rhs should be compatible"));
        }
        size_t a, b;
        ba_slice(o, index, &a, &b);
        const uint8_t *src = static_cast<const uint8_t *>(info.buf);
        size_t n = info.len;
        // The source may be this array (or a view of it), which the move below disturbs.
        const uint8_t *items = ba_items(o);
        if (n != 0 && src < items + o->len + ba_spare(o) && src + n > items) {
            uint8_t *copy = static_cast<uint8_t *>(m_malloc_without_collect(n));
            memcpy(copy, src, n);
            src = copy;
        }
        size_t old_len = o->len;
        size_t tail = old_len - b;
        if (n > b - a) {
            ba_reserve(o, n - (b - a), 0);
        }
        uint8_t *d = ba_items(o);
        memmove(d + a + n, d + b, tail);
        if (n != 0) {
            memcpy(d + a, src, n);
        }
        size_t new_len = a + n + tail;
        if (new_len < old_len) {
            memset(d + new_len, 0, old_len - new_len);
        }
        ba_set_len(o, new_len);
        return vn_const_none;
    }
    if (value == VN_OBJ_SENTINEL) {
        return VN_OBJ_NEW_SMALL_INT(ba_items(o)[ba_index(o, index)]);
    }
    uint8_t b = ba_byte_value(value);
    ba_items(o)[ba_index(o, index)] = b;
    return vn_const_none;
}

static int bytearray_get_buffer(vn_obj_t self_in, vn_buffer_info_t *info, vn_uint_t flags) {
    const vn_obj_array_t *o = VN_OBJ_TO_PTR(self_in);
    info->buf = o->items;
    info->len = o->len;
    info->typecode = 'B';
    return 0;
}

// ---- Methods ---------------------------------------------------------------------------------

static vn_obj_t bytearray_append(vn_obj_t self_in, vn_obj_t arg) {
    uint8_t b = ba_byte_value(arg);
    ba_append_byte(static_cast<vn_obj_array_t *>(VN_OBJ_TO_PTR(self_in)), b);
    return vn_const_none;
}
static VN_DEFINE_CONST_FUN_OBJ_2(bytearray_append_obj, bytearray_append);

static vn_obj_t bytearray_extend(vn_obj_t self_in, vn_obj_t arg) {
    ba_extend(static_cast<vn_obj_array_t *>(VN_OBJ_TO_PTR(self_in)), arg);
    return vn_const_none;
}
static VN_DEFINE_CONST_FUN_OBJ_2(bytearray_extend_obj, bytearray_extend);

static const vn_rom_map_elem_t bytearray_locals_dict_table[] = {
    {VN_ROM_QSTR(VN_QSTR_append), VN_ROM_PTR(&bytearray_append_obj)},
    {VN_ROM_QSTR(VN_QSTR_extend), VN_ROM_PTR(&bytearray_extend_obj)},
    {VN_ROM_QSTR(VN_QSTR_hex), VN_ROM_PTR(&vn_bytes_hex_obj)},
    {VN_ROM_QSTR(VN_QSTR_fromhex), VN_ROM_PTR(&vn_bytes_fromhex_obj)},
    {VN_ROM_QSTR(VN_QSTR_decode), VN_ROM_PTR(&vn_bytes_decode_obj)},
    VN_STR_COMMON_METHOD_LIST(VN_STR_COMMON_METHOD_ENTRY)
};
static VN_DEFINE_CONST_DICT(bytearray_locals_dict, bytearray_locals_dict_table);

VN_DEFINE_CONST_OBJ_TYPE(vn_type_bytearray, VN_QSTR_bytearray,
                         VN_TYPE_FLAG_EQ_CHECKS_OTHER_TYPE | VN_TYPE_FLAG_STACK_SLICE,
                         make_new, bytearray_make_new,
                         print, bytearray_print,
                         iter, vn_obj_bytes_getiter,
                         unary_op, bytearray_unary_op,
                         binary_op, bytearray_binary_op,
                         subscr, bytearray_subscr,
                         buffer, bytearray_get_buffer,
                         locals_dict, &bytearray_locals_dict);
