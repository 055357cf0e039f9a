// Allocation front end of the garbage-collected heap, the growable byte buffer vstr_t, and
// small helpers (UTF-8, alignment) shared by the whole core.
//
// Memory rule: above the host layer every allocation comes from the collected heap through
// the m_* functions below (or from the port heap for what must outlive a run). m_malloc and
// its raising variants never return null: they raise MemoryError through the non-local return
// (py/nlr.h). The *_maybe variants return null instead and never raise.
#pragma once

#include <cstdarg>
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "py/vnconfig.h"

// ---- Allocation ------------------------------------------------------------------------------

// Flags of m_malloc_helper.
enum : uint8_t {
    M_MALLOC_RAISE_ERROR = 2,    // raise MemoryError instead of returning null
    M_MALLOC_COLLECT = 4,        // the contents may hold heap pointers: scan them when marking
    M_MALLOC_WITH_FINALISER = 8, // the object gets a finaliser (its __del__ runs before it is freed)
};

void *m_malloc_helper(size_t num_bytes, uint8_t flags);
void *m_malloc(size_t num_bytes);                    // raise, scan
void *m_malloc0(size_t num_bytes);                   // the same: memory is always zeroed
void *m_malloc_maybe(size_t num_bytes);              // scan, null on failure
void *m_malloc_without_collect(size_t num_bytes);    // raise, contents never scanned
void *m_malloc_maybe_without_collect(size_t num_bytes);
void *m_malloc_with_finaliser(size_t num_bytes);     // raise, scan, finaliser
void *m_realloc(void *ptr, size_t new_num_bytes);    // may move; raises unless new size is 0
void *m_realloc_maybe(void *ptr, size_t new_num_bytes, bool allow_move);
void m_free(void *ptr);
VN_NORETURN void m_malloc_fail(size_t num_bytes);

// Tracked allocations: for code outside the interpreter that frees its memory explicitly. They
// stay alive across collections until m_tracked_free.
void *m_tracked_calloc(size_t nmemb, size_t size);
void m_tracked_free(void *ptr);

// Typed helpers. All of them zero the memory.
template <typename T> inline T *m_new(size_t n) {
    return static_cast<T *>(m_malloc(sizeof(T) * n));
}
template <typename T> inline T *m_new_maybe(size_t n) {
    return static_cast<T *>(m_malloc_maybe(sizeof(T) * n));
}
template <typename T> inline T *m_new_obj() {
    return static_cast<T *>(m_malloc(sizeof(T)));
}
template <typename T> inline T *m_new_obj_maybe() {
    return static_cast<T *>(m_malloc_maybe(sizeof(T)));
}
// A record followed by n items of type V (a record with a trailing array).
template <typename T, typename V> inline T *m_new_obj_var(size_t n) {
    return static_cast<T *>(m_malloc(sizeof(T) + sizeof(V) * n));
}
template <typename T, typename V> inline T *m_new_obj_var_maybe(size_t n) {
    return static_cast<T *>(m_malloc_maybe(sizeof(T) + sizeof(V) * n));
}
template <typename T> inline T *m_renew(T *ptr, size_t new_n) {
    return static_cast<T *>(m_realloc(ptr, sizeof(T) * new_n));
}
template <typename T> inline T *m_renew_maybe(T *ptr, size_t new_n, bool allow_move) {
    return static_cast<T *>(m_realloc_maybe(ptr, sizeof(T) * new_n, allow_move));
}
template <typename T> inline void m_del(T *ptr) {
    m_free(ptr);
}

// ---- Small helpers ---------------------------------------------------------------------------

#define VN_ALIGN_UP(x, a) (((x) + ((a) - 1)) & ~((a) - 1))
#define VN_ALIGN_DOWN(x, a) ((x) & ~((a) - 1))

typedef uint32_t unichar;

// UTF-8: a byte whose top two bits are 10 continues a character.
inline bool UTF8_IS_CONT(uint8_t b) {
    return (b & 0xc0) == 0x80;
}
inline bool UTF8_IS_NONASCII(uint8_t b) {
    return b & 0x80;
}
unichar utf8_get_char(const uint8_t *s);   // decode the character starting at s
const uint8_t *utf8_next_char(const uint8_t *s);
size_t utf8_charlen(const uint8_t *str, size_t len);  // characters in len bytes
bool utf8_check(const uint8_t *p, size_t len);        // well-formed UTF-8, code points <= 0x10FFFF
size_t utf8_encode(unichar c, uint8_t *out);          // 1..4 bytes written

// ASCII character classes (bytes at or above 0x80 are in none of them).
bool unichar_isspace(unichar c);
bool unichar_isalpha(unichar c);
bool unichar_isdigit(unichar c);
bool unichar_isxdigit(unichar c);
bool unichar_isident(unichar c);   // letter, digit or underscore
bool unichar_isupper(unichar c);
bool unichar_islower(unichar c);
unichar unichar_tolower(unichar c);
unichar unichar_toupper(unichar c);
int unichar_xdigit_value(unichar c);  // 0..15; the caller checks unichar_isxdigit first

// ---- vstr_t: growable byte buffer ------------------------------------------------------------
//
// The buffer lives on the collected heap (or is a caller's fixed buffer). It is never zero
// terminated unless vstr_null_terminated_str is called; len counts the bytes in use. Growth
// moves the buffer, so pointers into it are valid only until the next append.

struct vn_print_t;

struct vstr_t {
    size_t alloc;     // capacity in bytes
    size_t len;       // bytes in use
    char *buf;        // heap buffer, or the caller's fixed buffer
    bool fixed_buf;   // a fixed buffer never grows: needing more raises RuntimeError
};

// A vstr on the native stack backed by a local array: no heap use for short texts.
#define VSTR_FIXED(vstr, alloc_)                                                                \
    vstr_t vstr;                                                                                \
    char vstr##_buf[(alloc_)];                                                                  \
    vstr_init_fixed_buf(&vstr, (alloc_), vstr##_buf)

void vstr_init(vstr_t *vstr, size_t alloc);
void vstr_init_len(vstr_t *vstr, size_t len);
void vstr_init_fixed_buf(vstr_t *vstr, size_t alloc, char *buf);
void vstr_init_print(vstr_t *vstr, size_t alloc, vn_print_t *print);
void vstr_clear(vstr_t *vstr);            // release the buffer (a fixed buffer is left alone)
vstr_t *vstr_new(size_t alloc);
void vstr_free(vstr_t *vstr);
inline void vstr_reset(vstr_t *vstr) {
    vstr->len = 0;
}
inline char *vstr_str(vstr_t *vstr) {
    return vstr->buf;
}
inline size_t vstr_len(vstr_t *vstr) {
    return vstr->len;
}
char *vstr_extend(vstr_t *vstr, size_t size);       // grow capacity by exactly size; start of new room
char *vstr_add_len(vstr_t *vstr, size_t len);       // reserve len bytes at the end
char *vstr_null_terminated_str(vstr_t *vstr);
void vstr_add_byte(vstr_t *vstr, uint8_t v);
void vstr_add_char(vstr_t *vstr, unichar chr);      // UTF-8 encoded
void vstr_add_str(vstr_t *vstr, const char *str);
void vstr_add_strn(vstr_t *vstr, const char *str, size_t len);
void vstr_ins_byte(vstr_t *vstr, size_t byte_pos, uint8_t b);
void vstr_ins_char(vstr_t *vstr, size_t char_pos, unichar chr);
void vstr_cut_head_bytes(vstr_t *vstr, size_t bytes_to_cut);
void vstr_cut_tail_bytes(vstr_t *vstr, size_t bytes_to_cut);
void vstr_cut_out_bytes(vstr_t *vstr, size_t byte_pos, size_t bytes_to_cut);
void vstr_printf(vstr_t *vstr, const char *fmt, ...);
void vstr_vprintf(vstr_t *vstr, const char *fmt, va_list ap);
