// The stream methods shared by every stream type, over the three operations of vn_stream_p_t.
//
// Counts and sizes: read(n) on a byte stream returns up to n bytes (fewer only at the end of
// the stream or when a non-blocking stream has nothing more now); on a text stream n counts
// characters, and a character is never split. A non-blocking stream that has nothing at all
// answers None instead of a count or a value.
#include "py/stream.h"

#include "py/objstr.h"
#include "py/runtime.h"

namespace {

// Bytes asked for per step when reading everything.
constexpr size_t READ_ALL_CHUNK = 256;

VN_NORETURN void raise_unsupported() {
    vn_raise_OSError_msg(VN_ERROR_TEXT("stream operation not supported"));
}

// Bytes in the UTF-8 sequence that starts with `lead` (1 for anything that is not a lead).
size_t utf8_seq_len(uint8_t lead) {
    if ((lead & 0xe0) == 0xc0) {
        return 2;
    }
    if ((lead & 0xf0) == 0xe0) {
        return 3;
    }
    if ((lead & 0xf8) == 0xf0) {
        return 4;
    }
    return 1;
}

// The result of a read into `vstr`: a str or bytes, or None when a non-blocking stream had
// nothing (err EAGAIN and no bytes); other errors raise after the buffer is dropped.
vn_obj_t finish_read(const vn_stream_p_t *s, vstr_t *vstr, int err) {
    if (err != 0 && !(err == VN_STREAM_EAGAIN && vstr->len > 0)) {
        vstr_clear(vstr);
        if (err == VN_STREAM_EAGAIN) {
            return vn_const_none;
        }
        vn_raise_OSError(err);
    }
    if (s->is_text) {
        return vn_obj_new_str_from_vstr(vstr);
    }
    return vn_obj_new_str_type_from_vstr(&vn_type_bytes, vstr);
}

vn_obj_t read_all(vn_obj_t obj, const vn_stream_p_t *s) {
    vstr_t vstr;
    vstr_init(&vstr, READ_ALL_CHUNK);
    int err = 0;
    for (;;) {
        char *p = vstr_add_len(&vstr, READ_ALL_CHUNK);
        size_t n = s->read(obj, p, READ_ALL_CHUNK, &err);
        if (n == VN_STREAM_ERROR) {
            vstr_cut_tail_bytes(&vstr, READ_ALL_CHUNK);
            break;
        }
        vstr_cut_tail_bytes(&vstr, READ_ALL_CHUNK - n);
        if (n == 0) {
            err = 0;
            break;
        }
    }
    return finish_read(s, &vstr, err);
}

// read(n) on a text stream: n characters. Each step asks for exactly as many bytes as can
// belong to the missing characters (one per character still to start, plus the continuation
// bytes the last started character still lacks), so it never reads past the n-th character.
vn_obj_t read_chars(vn_obj_t obj, const vn_stream_p_t *s, size_t chars) {
    vstr_t vstr;
    vstr_init(&vstr, chars);
    size_t pending = 0;  // continuation bytes the last character still needs
    int err = 0;
    while (chars > 0 || pending > 0) {
        size_t want = chars + pending;
        size_t start = vstr.len;
        char *p = vstr_add_len(&vstr, want);
        size_t n = s->read(obj, p, want, &err);
        if (n == VN_STREAM_ERROR) {
            vstr_cut_tail_bytes(&vstr, want);
            break;
        }
        vstr_cut_tail_bytes(&vstr, want - n);
        if (n == 0) {
            break;
        }
        for (size_t i = start; i < vstr.len; i++) {
            uint8_t b = static_cast<uint8_t>(vstr.buf[i]);
            if (UTF8_IS_CONT(b) && pending > 0) {
                pending--;
            } else {
                // A lead byte (or a stray continuation byte, counted as a character so the
                // loop always ends).
                chars = chars > 0 ? chars - 1 : 0;
                pending = UTF8_IS_CONT(b) ? 0 : utf8_seq_len(b) - 1;
            }
        }
    }
    return finish_read(s, &vstr, err);
}

vn_obj_t read_bytes(vn_obj_t obj, const vn_stream_p_t *s, size_t size) {
    vstr_t vstr;
    vstr_init(&vstr, size);
    int err = 0;
    char *p = vstr_add_len(&vstr, size);
    size_t n = vn_stream_read_exactly(obj, p, size, &err);
    vstr_cut_tail_bytes(&vstr, size - n);
    return finish_read(s, &vstr, err);
}

vn_obj_t stream_read(size_t n_args, const vn_obj_t *args) {
    const vn_stream_p_t *s = vn_get_stream_raise(args[0], VN_STREAM_OP_READ);
    vn_int_t size = -1;
    if (n_args > 1 && args[1] != vn_const_none) {
        size = vn_obj_get_int(args[1]);
    }
    if (size < 0) {
        return read_all(args[0], s);
    }
    if (s->is_text) {
        return read_chars(args[0], s, static_cast<size_t>(size));
    }
    return read_bytes(args[0], s, static_cast<size_t>(size));
}

vn_obj_t stream_readinto(size_t n_args, const vn_obj_t *args) {
    vn_get_stream_raise(args[0], VN_STREAM_OP_READ);
    vn_buffer_info_t buf;
    vn_get_buffer_raise(args[1], &buf, VN_BUFFER_WRITE);
    size_t size = buf.len;
    if (n_args > 2) {
        vn_int_t n = vn_obj_get_int(args[2]);
        if (n >= 0 && static_cast<size_t>(n) < size) {
            size = static_cast<size_t>(n);
        }
    }
    int err = 0;
    size_t n = vn_stream_read_exactly(args[0], buf.buf, size, &err);
    if (err != 0 && !(err == VN_STREAM_EAGAIN && n > 0)) {
        if (err == VN_STREAM_EAGAIN) {
            return vn_const_none;
        }
        vn_raise_OSError(err);
    }
    return VN_OBJ_NEW_SMALL_INT(static_cast<vn_int_t>(n));
}

// One line, the newline included; `limit` < 0 for no limit (characters on a text stream).
vn_obj_t readline(vn_obj_t obj, const vn_stream_p_t *s, vn_int_t limit) {
    vstr_t vstr;
    vstr_init(&vstr, 16);
    size_t chars = 0;
    size_t pending = 0;
    int err = 0;
    for (;;) {
        if (limit >= 0 && chars >= static_cast<size_t>(limit) && pending == 0) {
            break;
        }
        char *p = vstr_add_len(&vstr, 1);
        size_t n = s->read(obj, p, 1, &err);
        if (n == VN_STREAM_ERROR || n == 0) {
            vstr_cut_tail_bytes(&vstr, 1);
            if (n == 0) {
                err = 0;
            }
            break;
        }
        uint8_t b = static_cast<uint8_t>(*p);
        if (!s->is_text) {
            chars++;
        } else if (UTF8_IS_CONT(b) && pending > 0) {
            pending--;
        } else {
            chars++;
            pending = UTF8_IS_CONT(b) ? 0 : utf8_seq_len(b) - 1;
        }
        if (b == '\n') {
            break;
        }
    }
    return finish_read(s, &vstr, err);
}

vn_obj_t stream_readline(size_t n_args, const vn_obj_t *args) {
    const vn_stream_p_t *s = vn_get_stream_raise(args[0], VN_STREAM_OP_READ);
    vn_int_t limit = -1;
    if (n_args > 1 && args[1] != vn_const_none) {
        limit = vn_obj_get_int(args[1]);
    }
    return readline(args[0], s, limit);
}

bool is_empty_read(vn_obj_t line) {
    return line == vn_const_none || vn_obj_len(line) == VN_OBJ_NEW_SMALL_INT(0);
}

vn_obj_t stream_readlines(vn_obj_t self) {
    const vn_stream_p_t *s = vn_get_stream_raise(self, VN_STREAM_OP_READ);
    vn_obj_t lines = vn_obj_new_list(0, nullptr);
    for (;;) {
        vn_obj_t line = readline(self, s, -1);
        if (is_empty_read(line)) {
            return lines;
        }
        vn_obj_list_append(lines, line);
    }
}

vn_obj_t stream_write(vn_obj_t self, vn_obj_t data) {
    vn_get_stream_raise(self, VN_STREAM_OP_WRITE);
    const void *buf;
    size_t len;
    if (vn_obj_is_str_or_bytes(data)) {
        buf = vn_obj_str_get_data(data, &len);
    } else {
        vn_buffer_info_t info;
        vn_get_buffer_raise(data, &info, VN_BUFFER_READ);
        buf = info.buf;
        len = info.len;
    }
    int err = 0;
    size_t n = vn_stream_write_exactly(self, buf, len, &err);
    if (err != 0 && !(err == VN_STREAM_EAGAIN && n > 0)) {
        if (err == VN_STREAM_EAGAIN) {
            return vn_const_none;
        }
        vn_raise_OSError(err);
    }
    return VN_OBJ_NEW_SMALL_INT(static_cast<vn_int_t>(n));
}

vn_obj_t stream_ioctl_simple(vn_obj_t self, uintptr_t request) {
    const vn_stream_p_t *s = vn_get_stream_raise(self, VN_STREAM_OP_IOCTL);
    int err = 0;
    if (s->ioctl(self, request, 0, &err) == VN_STREAM_ERROR) {
        vn_raise_OSError(err);
    }
    return vn_const_none;
}

vn_obj_t stream_flush(vn_obj_t self) {
    return stream_ioctl_simple(self, VN_STREAM_FLUSH);
}

vn_obj_t stream_close(vn_obj_t self) {
    return stream_ioctl_simple(self, VN_STREAM_CLOSE);
}

vn_obj_t seek_result(vn_obj_t self, int64_t offset, int whence) {
    int err = 0;
    int64_t pos = vn_stream_seek(self, offset, whence, &err);
    if (pos < 0) {
        vn_raise_OSError(err);
    }
    return vn_obj_new_int_from_ll(pos);
}

vn_obj_t stream_seek(size_t n_args, const vn_obj_t *args) {
    int whence = 0;
    if (n_args > 2) {
        whence = static_cast<int>(vn_obj_get_int(args[2]));
    }
    return seek_result(args[0], vn_obj_get_int(args[1]), whence);
}

vn_obj_t stream_tell(vn_obj_t self) {
    return seek_result(self, 0, 1);
}

vn_obj_t stream___exit__(size_t n_args, const vn_obj_t *args) {
    (void)n_args;
    return stream_close(args[0]);
}

}  // namespace

const vn_stream_p_t *vn_get_stream(vn_obj_t obj) {
    return static_cast<const vn_stream_p_t *>(vn_proto_get(VN_QSTR_protocol_stream, obj));
}

const vn_stream_p_t *vn_get_stream_raise(vn_obj_t obj, uint8_t ops) {
    const vn_stream_p_t *s = vn_get_stream(obj);
    if (s == nullptr || ((ops & VN_STREAM_OP_READ) && s->read == nullptr) ||
        ((ops & VN_STREAM_OP_WRITE) && s->write == nullptr) ||
        ((ops & VN_STREAM_OP_IOCTL) && s->ioctl == nullptr)) {
        raise_unsupported();
    }
    return s;
}

size_t vn_stream_read_exactly(vn_obj_t obj, void *buf, size_t size, int *errcode) {
    const vn_stream_p_t *s = vn_get_stream_raise(obj, VN_STREAM_OP_READ);
    uint8_t *p = static_cast<uint8_t *>(buf);
    size_t done = 0;
    *errcode = 0;
    while (done < size) {
        size_t n = s->read(obj, p + done, size - done, errcode);
        if (n == VN_STREAM_ERROR) {
            break;
        }
        if (n == 0) {
            break;
        }
        done += n;
    }
    return done;
}

size_t vn_stream_write_exactly(vn_obj_t obj, const void *buf, size_t size, int *errcode) {
    const vn_stream_p_t *s = vn_get_stream_raise(obj, VN_STREAM_OP_WRITE);
    const uint8_t *p = static_cast<const uint8_t *>(buf);
    size_t done = 0;
    *errcode = 0;
    while (done < size) {
        size_t n = s->write(obj, p + done, size - done, errcode);
        if (n == VN_STREAM_ERROR || n == 0) {
            break;
        }
        done += n;
    }
    return done;
}

void vn_stream_write_all(vn_obj_t obj, const void *buf, size_t size) {
    int err = 0;
    size_t n = vn_stream_write_exactly(obj, buf, size, &err);
    if (err != 0) {
        vn_raise_OSError(err);
    }
    if (n < size) {
        vn_raise_OSError(VN_STREAM_EAGAIN);
    }
}

void vn_stream_close(vn_obj_t obj) {
    stream_close(obj);
}

int64_t vn_stream_seek(vn_obj_t obj, int64_t offset, int whence, int *errcode) {
    const vn_stream_p_t *s = vn_get_stream_raise(obj, VN_STREAM_OP_IOCTL);
    vn_stream_seek_t seek = {offset, whence};
    *errcode = 0;
    if (s->ioctl(obj, VN_STREAM_SEEK, reinterpret_cast<uintptr_t>(&seek), errcode) == VN_STREAM_ERROR) {
        return -1;
    }
    return seek.offset;
}

void vn_stream_print_strn(void *data, const char *str, size_t len) {
    vn_stream_write_all(reinterpret_cast<vn_obj_t>(data), str, len);
}

vn_obj_t vn_stream_unbuffered_iter(vn_obj_t self) {
    const vn_stream_p_t *s = vn_get_stream_raise(self, VN_STREAM_OP_READ);
    vn_obj_t line = readline(self, s, -1);
    if (is_empty_read(line)) {
        return VN_OBJ_STOP_ITERATION;
    }
    return line;
}

VN_DEFINE_CONST_FUN_OBJ_VAR_BETWEEN(vn_stream_read_obj, 1, 2, stream_read);
VN_DEFINE_CONST_FUN_OBJ_VAR_BETWEEN(vn_stream_readinto_obj, 2, 3, stream_readinto);
VN_DEFINE_CONST_FUN_OBJ_VAR_BETWEEN(vn_stream_readline_obj, 1, 2, stream_readline);
VN_DEFINE_CONST_FUN_OBJ_1(vn_stream_readlines_obj, stream_readlines);
VN_DEFINE_CONST_FUN_OBJ_2(vn_stream_write_obj, stream_write);
VN_DEFINE_CONST_FUN_OBJ_1(vn_stream_flush_obj, stream_flush);
VN_DEFINE_CONST_FUN_OBJ_1(vn_stream_close_obj, stream_close);
VN_DEFINE_CONST_FUN_OBJ_VAR_BETWEEN(vn_stream_seek_obj, 2, 3, stream_seek);
VN_DEFINE_CONST_FUN_OBJ_1(vn_stream_tell_obj, stream_tell);
VN_DEFINE_CONST_FUN_OBJ_VAR_BETWEEN(vn_stream___exit___obj, 1, 4, stream___exit__);
