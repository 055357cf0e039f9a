// Byte readers: where the lexer (and the compiled-module loader) pull their input from.
//
// A reader is three fields: an opaque state pointer and two operations on it. `readbyte`
// returns the next byte (0..255) or VN_READER_EOF; once it has returned VN_READER_EOF it keeps
// doing so. `close` releases the state (and whatever the state owns, such as an open file); it
// is called exactly once, by whoever owns the reader at the end (for source text, the lexer).
//
// Two readers live here:
//   * the memory reader, over a byte buffer that is either borrowed, owned (freed on close) or
//     read-only storage;
//   * the stream reader, which buffers any byte source offered as a read hook and a close
//     hook (files, consoles). The filesystem layer builds its file reader on it.
#pragma once

#include <cstddef>
#include <cstdint>

// End of input, all ones as a 32-bit character.
inline constexpr uint32_t VN_READER_EOF = UINT32_MAX;

struct vn_reader_t {
    void *data;
    uint32_t (*readbyte)(void *data);
    void (*close)(void *data);
};

// `free_len` of a memory reader: how much of the buffer to free on close.
inline constexpr size_t VN_READER_NO_FREE = 0;                 // borrowed: do not free
inline constexpr size_t VN_READER_READ_ONLY = SIZE_MAX;        // read-only storage: do not free

struct vn_reader_mem_t {
    size_t free_len;    // bytes of `beg` to free on close; VN_READER_NO_FREE or VN_READER_READ_ONLY keep it
    const uint8_t *beg;
    const uint8_t *cur;
    const uint8_t *end;
};

// A reader over `len` bytes at `buf`. The state record comes from the collected heap; if the
// buffer is owned (`free_len` neither 0 nor all ones) it must also be a heap block.
void vn_reader_new_mem(vn_reader_t *reader, const uint8_t *buf, size_t len, size_t free_len);

// Stream reader. `read` fills up to `size` bytes and returns how many it stored (0 at the end of
// the stream) or a negative error number. `close` releases the stream; it may be null.
struct vn_reader_stream_ops_t {
    long (*read)(void *stream, uint8_t *buf, size_t size);
    void (*close)(void *stream);
};

// Buffer sizes of the stream reader: a preferred size of 0 picks the default; anything else is
// clamped to the range, which keeps the three 8-bit positions of the record valid.
inline constexpr size_t VN_READER_STREAM_BUF_DEFAULT = 25;
inline constexpr size_t VN_READER_STREAM_BUF_MIN = 9;
inline constexpr size_t VN_READER_STREAM_BUF_MAX = 255;

// Makes a buffered reader over `stream` and fills the buffer once. A read error in that first
// fill closes the stream and raises OSError with the error number; later read errors simply end
// the input. Running out of memory also closes the stream before MemoryError is raised, so the
// caller never has to clean up after a failed constructor.
void vn_reader_new_stream(vn_reader_t *reader, void *stream, const vn_reader_stream_ops_t *ops,
                          size_t preferred_size);

// A reader over a file opened by name; provided by the filesystem layer.
void vn_reader_new_file(vn_reader_t *reader, const char *filename);
