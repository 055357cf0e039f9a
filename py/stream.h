// Streams: byte and text I/O shared by files, consoles, sockets and in-memory buffers.
//
// A type is a stream when its protocol slot points at a vn_stream_p_t. The record holds three
// operations on the raw object:
//   read(obj, buf, size, &err)   -> bytes stored (0 at the end), or VN_STREAM_ERROR with err set
//   write(obj, buf, size, &err)  -> bytes taken, or VN_STREAM_ERROR with err set
//   ioctl(obj, request, arg, &err) -> an answer, or VN_STREAM_ERROR with err set
// Any of them may be null (the stream cannot do that). Error codes are positive errno numbers;
// EAGAIN (11) from a non-blocking stream means "nothing now" and is reported to Python as
// None where a count would be returned.
//
// The Python-visible stream methods (read, readinto, readline, readlines, write, flush, close,
// seek, tell, __exit__) are the shared function objects declared below: a type puts them in its
// method table and gets their behaviour for free. A text stream (is_text) reads and writes str
// and counts characters in read(n); a byte stream uses bytes.
#pragma once

#include <cstddef>
#include <cstdint>

#include "py/obj.h"

constexpr size_t VN_STREAM_ERROR = static_cast<size_t>(-1);

// Control requests.
enum : uintptr_t {
    VN_STREAM_FLUSH = 1,
    VN_STREAM_SEEK = 2,             // arg: vn_stream_seek_t *; the new position is stored back
    VN_STREAM_POLL = 3,             // arg: the wanted VN_STREAM_POLL_* bits; answer: those ready
    VN_STREAM_CLOSE = 4,
    VN_STREAM_TIMEOUT = 5,
    VN_STREAM_GET_BUFFER_SIZE = 11, // answer: the preferred read size, 0 for no preference
};

// Poll bits.
enum : uintptr_t {
    VN_STREAM_POLL_RD = 0x0001,
    VN_STREAM_POLL_WR = 0x0004,
    VN_STREAM_POLL_ERR = 0x0008,
    VN_STREAM_POLL_HUP = 0x0010,
    VN_STREAM_POLL_NVAL = 0x0020,
};

// Error numbers the stream layer itself reports (the system's errno numbering).
enum : int {
    VN_STREAM_EAGAIN = 11,
    VN_STREAM_EINVAL = 22,
};

// VN_STREAM_SEEK's argument: whence 0 from the start, 1 from the position, 2 from the end.
// On success `offset` holds the new absolute position.
struct vn_stream_seek_t {
    int64_t offset;
    int whence;
};

struct vn_stream_p_t {
    uint16_t name;  // VN_QSTR_protocol_stream
    bool is_text;
    size_t (*read)(vn_obj_t obj, void *buf, size_t size, int *errcode);
    size_t (*write)(vn_obj_t obj, const void *buf, size_t size, int *errcode);
    uintptr_t (*ioctl)(vn_obj_t obj, uintptr_t request, uintptr_t arg, int *errcode);
};

// Operations a caller needs, for vn_get_stream_raise.
enum : uint8_t {
    VN_STREAM_OP_READ = 1,
    VN_STREAM_OP_WRITE = 2,
    VN_STREAM_OP_IOCTL = 4,
};

// The stream record of obj, or null when it is not a stream.
const vn_stream_p_t *vn_get_stream(vn_obj_t obj);
// The same, raising OSError "stream operation not supported" unless every operation in `ops`
// exists.
const vn_stream_p_t *vn_get_stream_raise(vn_obj_t obj, uint8_t ops);

// Repeated reads or writes until `size` bytes moved, the end of the stream (read 0) or an error.
// Returns the bytes moved; *errcode is 0 unless an error stopped it.
size_t vn_stream_read_exactly(vn_obj_t obj, void *buf, size_t size, int *errcode);
size_t vn_stream_write_exactly(vn_obj_t obj, const void *buf, size_t size, int *errcode);

// Writes all of buf, raising OSError on an error.
void vn_stream_write_all(vn_obj_t obj, const void *buf, size_t size);
// Closes the stream (VN_STREAM_CLOSE), raising OSError on an error.
void vn_stream_close(vn_obj_t obj);
// Seeks; returns the new position or -1 with *errcode set.
int64_t vn_stream_seek(vn_obj_t obj, int64_t offset, int whence, int *errcode);

// A print target writing to a stream (its `data` is the stream object).
void vn_stream_print_strn(void *data, const char *str, size_t len);

// The stream methods, for method tables.
VN_DECLARE_CONST_FUN_OBJ_VAR_BETWEEN(vn_stream_read_obj);       // read([size])
VN_DECLARE_CONST_FUN_OBJ_VAR_BETWEEN(vn_stream_readinto_obj);   // readinto(buf[, size])
VN_DECLARE_CONST_FUN_OBJ_VAR_BETWEEN(vn_stream_readline_obj);   // readline([size])
VN_DECLARE_CONST_FUN_OBJ_1(vn_stream_readlines_obj);            // readlines()
VN_DECLARE_CONST_FUN_OBJ_2(vn_stream_write_obj);                // write(buf)
VN_DECLARE_CONST_FUN_OBJ_1(vn_stream_flush_obj);
VN_DECLARE_CONST_FUN_OBJ_1(vn_stream_close_obj);
VN_DECLARE_CONST_FUN_OBJ_VAR_BETWEEN(vn_stream_seek_obj);       // seek(offset[, whence])
VN_DECLARE_CONST_FUN_OBJ_1(vn_stream_tell_obj);
VN_DECLARE_CONST_FUN_OBJ_VAR_BETWEEN(vn_stream___exit___obj);   // __exit__(*exc_info): close

// The iter slot of a stream type (VN_TYPE_FLAG_ITER_IS_STREAM): one line per step.
vn_obj_t vn_stream_unbuffered_iter(vn_obj_t self);
