// Byte readers over memory and over buffered streams. See py/reader.h.
#include "py/reader.h"

#include "py/misc.h"
#include "py/runtime.h"

namespace {

// Supplies input one byte at a time, either straight from a memory range or from a small buffer
// refilled through a stream's read hook. The two constructors allocate a state record and put it,
// with its matching operations, into the caller's vn_reader_t. Each readbyte call advances the
// position in that record until it answers VN_READER_EOF. Closing frees the record itself, so the
// reader must not be used afterwards.
uint32_t mem_readbyte(void *data) {
    auto *r = static_cast<vn_reader_mem_t *>(data);
    if (r->cur < r->end) {
        return *r->cur++;
    }
    return VN_READER_EOF;
}

void mem_close(void *data) {
    auto *r = static_cast<vn_reader_mem_t *>(data);
    // The length is only a yes/no here: any other value frees the whole block, from beg because
    // cur has moved on.
    if (r->free_len != VN_READER_NO_FREE && r->free_len != VN_READER_READ_ONLY) {
        m_free(const_cast<uint8_t *>(r->beg));
    }
    m_free(r);
}

// Stream reader state: the stream, its operations, three 8-bit positions and the buffer. A fill
// shorter than the buffer means the stream has ended, so no further read is attempted.
struct reader_stream_t {
    void *stream;
    const vn_reader_stream_ops_t *ops;
    uint8_t bufpos;
    uint8_t buflen;
    uint8_t bufsize;
    bool ended;
    uint8_t buf[];
};

uint32_t stream_readbyte(void *data) {
    auto *r = static_cast<reader_stream_t *>(data);
    if (r->bufpos >= r->buflen) {
        // With a 25-byte buffer, a fill of 5 gives EOF on the sixth call without asking the stream
        // again.
        if (r->ended || r->buflen < r->bufsize) {
            return VN_READER_EOF;
        }
        long n = r->ops->read(r->stream, r->buf, r->bufsize);
        if (n <= 0) {
            // An error here cannot be raised from the middle of a token: end the input.
            r->ended = true;
            r->buflen = 0;
            r->bufpos = 0;
            return VN_READER_EOF;
        }
        // Clamp before narrowing, since a larger count would wrap in 8 bits.
        r->buflen = static_cast<uint8_t>(n > r->bufsize ? r->bufsize : n);
        r->bufpos = 0;
    }
    return r->buf[r->bufpos++];
}

void stream_close(void *data) {
    auto *r = static_cast<reader_stream_t *>(data);
    if (r->ops->close != nullptr) {
        r->ops->close(r->stream);
    }
    m_free(r);
}

} // namespace

void vn_reader_new_mem(vn_reader_t *reader, const uint8_t *buf, size_t len, size_t free_len) {
    auto *r = m_new_obj<vn_reader_mem_t>();
    r->free_len = free_len;
    r->beg = buf;
    r->cur = buf;
    r->end = buf + len;
    reader->data = r;
    reader->readbyte = mem_readbyte;
    reader->close = mem_close;
}

void vn_reader_new_stream(vn_reader_t *reader, void *stream, const vn_reader_stream_ops_t *ops,
                          size_t preferred_size) {
    size_t size = preferred_size == 0 ? VN_READER_STREAM_BUF_DEFAULT : preferred_size;
    if (size < VN_READER_STREAM_BUF_MIN) {
        size = VN_READER_STREAM_BUF_MIN;
    } else if (size > VN_READER_STREAM_BUF_MAX) {
        size = VN_READER_STREAM_BUF_MAX;
    }
    // The variant that returns null leaves a chance to close the stream before raising.
    auto *r = m_new_obj_var_maybe<reader_stream_t, uint8_t>(size);
    if (r == nullptr) {
        if (ops->close != nullptr) {
            ops->close(stream);
        }
        m_malloc_fail(sizeof(reader_stream_t) + size);
    }
    r->stream = stream;
    r->ops = ops;
    r->bufsize = static_cast<uint8_t>(size);
    long n = ops->read(stream, r->buf, size);
    if (n < 0) {
        if (ops->close != nullptr) {
            ops->close(stream);
        }
        m_free(r);
        vn_raise_OSError(static_cast<int>(-n));
    }
    r->buflen = static_cast<uint8_t>(static_cast<size_t>(n) > size ? size : static_cast<size_t>(n));
    r->bufpos = 0;
    // The caller's reader is written only once nothing can raise any more.
    reader->data = r;
    reader->readbyte = stream_readbyte;
    reader->close = stream_close;
}
