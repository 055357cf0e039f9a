// io.StringIO and io.BytesIO (model and invariants: py/objstringio.h).
//
// The Python methods are the shared stream methods of py/stream.h; this file supplies the
// three raw operations they run on (read, write, control) plus the constructor, getvalue and
// printing. The raw operations also serve instances of Python classes derived from StringIO or
// BytesIO (which inherit the stream protocol), so each finds the native record first.
#include "py/objstringio.h"

#include <cstring>

#include "py/objstr.h"
#include "py/runtime.h"
#include "py/stream.h"
#include "py/vnprint.h"

namespace {

// Error numbers of the raw operations.
constexpr int STRINGIO_EFBIG = 27;

// The largest position: the target's machine word.
constexpr uint64_t STRINGIO_POS_MAX = UINT32_MAX;

// Initial capacity of an empty stream.
constexpr size_t STRINGIO_INITIAL_ALLOC = 16;

bool is_stringio_type(const vn_obj_type_t *t) {
    return t == &vn_type_stringio || t == &vn_type_bytesio;
}

// The native record of a stream, or of an instance of a Python class derived from one.
vn_obj_stringio_t *stringio_get(vn_obj_t self_in) {
    if (!is_stringio_type(vn_obj_get_type(self_in))) {
        vn_obj_t native = vn_obj_cast_to_native_base(self_in, VN_OBJ_FROM_PTR(&vn_type_stringio));
        if (native == VN_OBJ_NULL) {
            native = vn_obj_cast_to_native_base(self_in, VN_OBJ_FROM_PTR(&vn_type_bytesio));
        }
        VN_FATAL_IF(native == VN_OBJ_NULL);  // only these types carry this protocol
        self_in = native;
    }
    return VN_OBJ_TO_PTR(self_in);
}

vn_obj_stringio_t *stringio_open(vn_obj_t self_in) {
    vn_obj_stringio_t *o = stringio_get(self_in);
    if (o->vstr == nullptr) {
        vn_raise_ValueError(VN_ERROR_TEXT("I/O operation on closed file"));
    }
    return o;
}

// Gives the stream a buffer of its own before the first write (see the header). The copy is
// built aside, so a failed allocation leaves the stream reading its shared source as before.
void stringio_own_buffer(vn_obj_stringio_t *o) {
    if (o->ref_obj == VN_OBJ_NULL) {
        return;
    }
    size_t len = o->vstr->len;
    vstr_t copy;
    vstr_init(&copy, len < STRINGIO_INITIAL_ALLOC ? STRINGIO_INITIAL_ALLOC : len + 1);
    memcpy(vstr_add_len(&copy, len), o->vstr->buf, len);
    *o->vstr = copy;
    o->ref_obj = VN_OBJ_NULL;
}

// ---- Raw stream operations -------------------------------------------------------------------

size_t stringio_read(vn_obj_t self_in, void *buf, size_t size, int *errcode) {
    vn_obj_stringio_t *o = stringio_open(self_in);
    size_t len = o->vstr->len;
    size_t left = o->pos < len ? len - o->pos : 0;
    size_t n = size < left ? size : left;
    memcpy(buf, o->vstr->buf + o->pos, n);
    o->pos += n;
    return n;
}

size_t stringio_write(vn_obj_t self_in, const void *buf, size_t size, int *errcode) {
    vn_obj_stringio_t *o = stringio_open(self_in);
    if (uint64_t(o->pos) + size > STRINGIO_POS_MAX) {
        *errcode = STRINGIO_EFBIG;
        return VN_STREAM_ERROR;
    }
    if (size == 0) {
        return 0;
    }
    // The data may be this stream's own shared source (write(s) of the very str it reads):
    // copying the buffer first leaves that object, and so buf, untouched.
    stringio_own_buffer(o);
    vstr_t *v = o->vstr;
    size_t end = o->pos + size;
    if (end > v->len) {
        size_t old_len = v->len;
        vstr_add_len(v, end - old_len);
        if (o->pos > old_len) {
            memset(v->buf + old_len, 0, o->pos - old_len);  // the gap left by a seek
        }
    }
    memcpy(v->buf + o->pos, buf, size);
    o->pos = end;
    return size;
}

uintptr_t stringio_ioctl(vn_obj_t self_in, uintptr_t request, uintptr_t arg, int *errcode) {
    vn_obj_stringio_t *o = stringio_get(self_in);
    if (request == VN_STREAM_CLOSE) {
        // Closing again is harmless (a with-block may close a stream already closed).
        if (o->vstr != nullptr && o->ref_obj == VN_OBJ_NULL) {
            vstr_free(o->vstr);
        }
        o->vstr = nullptr;
        o->ref_obj = VN_OBJ_NULL;
        return 0;
    }
    stringio_open(self_in);
    switch (request) {
        case VN_STREAM_SEEK: {
            vn_stream_seek_t *s = reinterpret_cast<vn_stream_seek_t *>(arg);
            int64_t ref;
            switch (s->whence) {
                case 0:
                    ref = 0;
                    break;
                case 1:
                    ref = static_cast<int64_t>(o->pos);
                    break;
                case 2:
                    ref = static_cast<int64_t>(o->vstr->len);
                    break;
                default:
                    *errcode = VN_STREAM_EINVAL;
                    return VN_STREAM_ERROR;
            }
            int64_t pos = ref + s->offset;
            if (s->offset < 0 && s->whence == 0) {
                *errcode = VN_STREAM_EINVAL;  // a negative absolute position
                return VN_STREAM_ERROR;
            }
            if (pos < 0) {
                pos = 0;  // a relative seek before the start stops at the start
            } else if (static_cast<uint64_t>(pos) > STRINGIO_POS_MAX) {
                *errcode = VN_STREAM_EINVAL;
                return VN_STREAM_ERROR;
            }
            o->pos = static_cast<size_t>(pos);
            s->offset = pos;
            return 0;
        }
        case VN_STREAM_FLUSH:
            return 0;
        default:
            *errcode = VN_STREAM_EINVAL;
            return VN_STREAM_ERROR;
    }
}

const vn_stream_p_t stringio_stream_p = {VN_QSTR_protocol_stream, true, stringio_read, stringio_write,
                                         stringio_ioctl};
const vn_stream_p_t bytesio_stream_p = {VN_QSTR_protocol_stream, false, stringio_read, stringio_write,
                                        stringio_ioctl};

// ---- Construction ----------------------------------------------------------------------------

vn_obj_stringio_t *stringio_new(const vn_obj_type_t *type) {
    vn_obj_stringio_t *o = vn_obj_malloc<vn_obj_stringio_t>(type);
    o->vstr = nullptr;
    o->pos = 0;
    o->ref_obj = VN_OBJ_NULL;
    return o;
}

// A stream sharing the bytes of a str or bytes object.
vn_obj_t stringio_new_shared(const vn_obj_type_t *type, vn_obj_t initial) {
    size_t len;
    const char *data = vn_obj_str_get_data(initial, &len);
    vn_obj_stringio_t *o = stringio_new(type);
    vstr_t *v = m_new_obj<vstr_t>();
    v->alloc = len;
    v->len = len;
    v->buf = const_cast<char *>(data);
    v->fixed_buf = true;  // never grown or freed: the storage is initial's
    o->vstr = v;
    o->ref_obj = initial;
    return VN_OBJ_FROM_PTR(o);
}

vn_obj_t stringio_make_new(const vn_obj_type_t *type, size_t n_args, size_t n_kw, const vn_obj_t *args) {
    vn_arg_check_num(n_args, n_kw, 0, 1, false);
    size_t alloc = STRINGIO_INITIAL_ALLOC;
    if (n_args == 1) {
        vn_obj_t arg = args[0];
        if (vn_obj_is_str_or_bytes(arg)) {
            return stringio_new_shared(type, arg);
        }
        if (vn_obj_is_int(arg)) {
            vn_int_t n = vn_obj_get_int(arg);
            alloc = n < 0 ? 0 : static_cast<size_t>(n);
        } else {
            // Any other buffer is copied.
            vn_buffer_info_t info;
            vn_get_buffer_raise(arg, &info, VN_BUFFER_READ);
            vn_obj_stringio_t *o = stringio_new(type);
            o->vstr = vstr_new(info.len);
            vstr_add_strn(o->vstr, static_cast<const char *>(info.buf), info.len);
            return VN_OBJ_FROM_PTR(o);
        }
    }
    vn_obj_stringio_t *o = stringio_new(type);
    o->vstr = vstr_new(alloc);
    return VN_OBJ_FROM_PTR(o);
}

void stringio_print(const vn_print_t *print, vn_obj_t self_in, vn_print_kind_t kind) {
    vn_printf(print, "<io.%q %p>", static_cast<qstr>(vn_obj_get_type(self_in)->name),
              reinterpret_cast<void *>(self_in));
}

// ---- Methods ---------------------------------------------------------------------------------

// The whole contents as str (StringIO) or bytes (BytesIO); the shared object itself while
// nothing has been written.
vn_obj_t stringio_getvalue(vn_obj_t self_in) {
    vn_obj_stringio_t *o = stringio_open(self_in);
    bool text = o->base.type == &vn_type_stringio;
    if (o->ref_obj != VN_OBJ_NULL && (text ? vn_obj_is_str(o->ref_obj) : vn_obj_is_bytes(o->ref_obj))) {
        return o->ref_obj;
    }
    const uint8_t *data = reinterpret_cast<const uint8_t *>(o->vstr->buf);
    if (text) {
        return vn_obj_new_str(reinterpret_cast<const char *>(data), o->vstr->len);
    }
    return vn_obj_new_bytes(data, o->vstr->len);
}
VN_DEFINE_CONST_FUN_OBJ_1(stringio_getvalue_obj, stringio_getvalue);

const vn_rom_map_elem_t stringio_locals_dict_table[] = {
    {VN_ROM_QSTR(VN_QSTR_read), VN_ROM_PTR(&vn_stream_read_obj)},
    {VN_ROM_QSTR(VN_QSTR_readinto), VN_ROM_PTR(&vn_stream_readinto_obj)},
    {VN_ROM_QSTR(VN_QSTR_readline), VN_ROM_PTR(&vn_stream_readline_obj)},
    {VN_ROM_QSTR(VN_QSTR_write), VN_ROM_PTR(&vn_stream_write_obj)},
    {VN_ROM_QSTR(VN_QSTR_seek), VN_ROM_PTR(&vn_stream_seek_obj)},
    {VN_ROM_QSTR(VN_QSTR_tell), VN_ROM_PTR(&vn_stream_tell_obj)},
    {VN_ROM_QSTR(VN_QSTR_flush), VN_ROM_PTR(&vn_stream_flush_obj)},
    {VN_ROM_QSTR(VN_QSTR_close), VN_ROM_PTR(&vn_stream_close_obj)},
    {VN_ROM_QSTR(VN_QSTR_getvalue), VN_ROM_PTR(&stringio_getvalue_obj)},
    {VN_ROM_QSTR(VN_QSTR___enter__), VN_ROM_PTR(&vn_identity_obj)},
    {VN_ROM_QSTR(VN_QSTR___exit__), VN_ROM_PTR(&vn_stream___exit___obj)},
};
VN_DEFINE_CONST_DICT(stringio_locals_dict, stringio_locals_dict_table);

}  // namespace

vn_obj_t vn_obj_new_stringio(const vn_obj_type_t *type, vn_obj_t initial) {
    VN_ASSERT(is_stringio_type(type));
    return stringio_new_shared(type, initial);
}

VN_DEFINE_CONST_OBJ_TYPE(vn_type_stringio, VN_QSTR_StringIO, VN_TYPE_FLAG_ITER_IS_STREAM,
                         make_new, stringio_make_new,
                         print, stringio_print,
                         protocol, &stringio_stream_p,
                         locals_dict, &stringio_locals_dict);

VN_DEFINE_CONST_OBJ_TYPE(vn_type_bytesio, VN_QSTR_BytesIO, VN_TYPE_FLAG_ITER_IS_STREAM,
                         make_new, stringio_make_new,
                         print, stringio_print,
                         protocol, &bytesio_stream_p,
                         locals_dict, &stringio_locals_dict);
