// The growable byte buffer vstr_t (py/misc.h), plus the small UTF-8 and character helpers.
//
// Growth rule: when len + extra exceeds alloc, the capacity becomes (len + extra) rounded down
// to a multiple of 8, plus 24, so that a run of small appends reallocates rarely. A fixed
// buffer never grows: needing more raises RuntimeError with no message.
#include <cstring>

#include "py/misc.h"
#include "py/runtime.h"
#include "py/vnprint.h"

// Keeps a byte string in a buffer that is either on the heap and growable or supplied by the
// caller and fixed, with len bytes in use out of alloc. Appends and inserts first make room
// through vstr_ensure_extra, which may move the buffer, so pointers into it taken earlier can go
// stale. Formatted output takes the same path: the printer's callback, vn_vstr_print_strn, appends
// each piece it is given. No terminating null is kept; vstr_null_terminated_str adds one on
// request. The UTF-8 helpers convert between code points and bytes, and the character tests cover
// ASCII only.
void vstr_init(vstr_t *vstr, size_t alloc) {
    if (alloc < 1) {
        alloc = 1;
    }
    vstr->alloc = alloc;
    vstr->len = 0;
    vstr->buf = static_cast<char *>(m_malloc_without_collect(alloc));
    vstr->fixed_buf = false;
}

void vstr_init_len(vstr_t *vstr, size_t len) {
    // The extra byte leaves room for a terminator, so vstr_null_terminated_str need not grow a
    // buffer filled exactly to len; SIZE_MAX is refused because len + 1 would wrap to 0.
    if (len == SIZE_MAX) {
        m_malloc_fail(len);
    }
    vstr_init(vstr, len + 1);
    vstr->len = len;
}

void vstr_init_fixed_buf(vstr_t *vstr, size_t alloc, char *buf) {
    vstr->alloc = alloc;
    vstr->len = 0;
    vstr->buf = buf;
    vstr->fixed_buf = true;
}

void vstr_init_print(vstr_t *vstr, size_t alloc, vn_print_t *print) {
    vstr_init(vstr, alloc);
    // The printer keeps a bare pointer to vstr, so the vstr must stay in place for as long as
    // print is used.
    print->data = vstr;
    print->print_strn = vn_vstr_print_strn;
}

void vstr_clear(vstr_t *vstr) {
    if (!vstr->fixed_buf) {
        m_free(vstr->buf);
    }
    vstr->buf = nullptr;
    vstr->alloc = 0;
    vstr->len = 0;
}

vstr_t *vstr_new(size_t alloc) {
    vstr_t *vstr = m_new_obj<vstr_t>();
    vstr_init(vstr, alloc);
    return vstr;
}

void vstr_free(vstr_t *vstr) {
    if (vstr != nullptr) {
        if (!vstr->fixed_buf) {
            m_free(vstr->buf);
        }
        m_free(vstr);
    }
}

char *vstr_extend(vstr_t *vstr, size_t size) {
    if (vstr->fixed_buf) {
        vn_raise_msg(&vn_type_RuntimeError, nullptr);
    }
    if (size > SIZE_MAX - vstr->alloc) {
        m_malloc_fail(SIZE_MAX);
    }
    char *new_buf = static_cast<char *>(m_realloc(vstr->buf, vstr->alloc + size));
    char *p = new_buf + vstr->alloc;
    vstr->alloc += size;
    vstr->buf = new_buf;
    return p;
}

// Make room for `size` more bytes.
static void vstr_ensure_extra(vstr_t *vstr, size_t size) {
    // The second test catches wraparound: with a huge size, len + size can come out small and seem
    // to fit.
    if (vstr->len + size <= vstr->alloc && vstr->len + size >= vstr->len) {
        return;
    }
    if (vstr->fixed_buf) {
        vn_raise_msg(&vn_type_RuntimeError, nullptr);
    }
    if (size > SIZE_MAX - vstr->len - 32) {
        m_malloc_fail(SIZE_MAX);
    }
    // With len 10 and size 10, 20 rounds down to 16 and the capacity becomes 40. Rounding down
    // loses at most 7, so the 24 added keeps at least 17 bytes spare.
    size_t new_alloc = VN_ALIGN_DOWN(vstr->len + size, size_t(8)) + 24;
    char *new_buf = static_cast<char *>(m_realloc(vstr->buf, new_alloc));
    vstr->alloc = new_alloc;
    vstr->buf = new_buf;
}

// Counts the new bytes as content before they are written, so the caller must fill them all. The
// pointer holds only until the next call that grows the buffer.
char *vstr_add_len(vstr_t *vstr, size_t len) {
    vstr_ensure_extra(vstr, len);
    char *p = vstr->buf + vstr->len;
    vstr->len += len;
    return p;
}

char *vstr_null_terminated_str(vstr_t *vstr) {
    if (vstr->len == vstr->alloc) {
        if (vstr->fixed_buf) {
            vn_raise_msg(&vn_type_RuntimeError, nullptr);
        }
        // Growing by one is enough, since the terminator goes at index len and is not counted in
        // it; the next append overwrites it.
        vstr_extend(vstr, 1);
    }
    vstr->buf[vstr->len] = '\0';
    return vstr->buf;
}

void vstr_add_byte(vstr_t *vstr, uint8_t b) {
    *vstr_add_len(vstr, 1) = static_cast<char>(b);
}

void vstr_add_char(vstr_t *vstr, unichar c) {
    uint8_t buf[4];
    size_t n = utf8_encode(c, buf);
    memcpy(vstr_add_len(vstr, n), buf, n);
}

void vstr_add_str(vstr_t *vstr, const char *str) {
    vstr_add_strn(vstr, str, strlen(str));
}

void vstr_add_strn(vstr_t *vstr, const char *str, size_t len) {
    if (len == 0) {
        return;
    }
    // str may point into this very buffer; remember its offset across a move.
    bool inside = str >= vstr->buf && str < vstr->buf + vstr->alloc;
    // Growth may free the block str points into, so the position is kept as an offset: content 5
    // bytes into the old buffer is found 5 bytes into the new one.
    size_t off = inside ? static_cast<size_t>(str - vstr->buf) : 0;
    vstr_ensure_extra(vstr, len);
    if (inside) {
        str = vstr->buf + off;
    }
    memmove(vstr->buf + vstr->len, str, len);
    vstr->len += len;
}

static char *vstr_ins_blank_bytes(vstr_t *vstr, size_t byte_pos, size_t byte_len) {
    size_t l = vstr->len;
    if (byte_pos > l) {
        byte_pos = l;
    }
    if (byte_len > 0) {
        vstr_ensure_extra(vstr, byte_len);
        // memmove is needed because the ranges can overlap: opening 2 bytes at position 1 of
        // "abcd" shifts "bcd" from offset 1 to offset 3, and len goes from 4 to 6.
        memmove(vstr->buf + byte_pos + byte_len, vstr->buf + byte_pos, l - byte_pos);
        vstr->len += byte_len;
    }
    return vstr->buf + byte_pos;
}

void vstr_ins_byte(vstr_t *vstr, size_t byte_pos, uint8_t b) {
    *vstr_ins_blank_bytes(vstr, byte_pos, 1) = static_cast<char>(b);
}

void vstr_ins_char(vstr_t *vstr, size_t char_pos, unichar chr) {
    uint8_t buf[4];
    size_t n = utf8_encode(chr, buf);
    memcpy(vstr_ins_blank_bytes(vstr, char_pos, n), buf, n);
}

void vstr_cut_head_bytes(vstr_t *vstr, size_t bytes_to_cut) {
    vstr_cut_out_bytes(vstr, 0, bytes_to_cut);
}

void vstr_cut_tail_bytes(vstr_t *vstr, size_t len) {
    vstr->len = len > vstr->len ? 0 : vstr->len - len;
}

void vstr_cut_out_bytes(vstr_t *vstr, size_t byte_pos, size_t bytes_to_cut) {
    if (byte_pos >= vstr->len) {
        return;
    }
    // Comparing with the bytes left, not adding byte_pos to bytes_to_cut, avoids overflow. With
    // len 10, cutting 4 at position 3 moves the last 3 bytes from offset 7 to 3 and leaves 6.
    if (bytes_to_cut >= vstr->len - byte_pos) {
        vstr->len = byte_pos;
    } else {
        memmove(vstr->buf + byte_pos, vstr->buf + byte_pos + bytes_to_cut, vstr->len - byte_pos - bytes_to_cut);
        vstr->len -= bytes_to_cut;
    }
}

void vstr_printf(vstr_t *vstr, const char *fmt, ...) {
    va_list ap;
    va_start(ap, fmt);
    vstr_vprintf(vstr, fmt, ap);
    va_end(ap);
}

void vstr_vprintf(vstr_t *vstr, const char *fmt, va_list ap) {
    vn_print_t print = {vstr, vn_vstr_print_strn};
    vn_vprintf(&print, fmt, ap);
}

void vn_vstr_print_strn(void *data, const char *str, size_t len) {
    vstr_add_strn(static_cast<vstr_t *>(data), str, len);
}

// ---- UTF-8 and character classes -------------------------------------------------------------

unichar utf8_get_char(const uint8_t *s) {
    unichar ord = *s++;
    if (!UTF8_IS_NONASCII(static_cast<uint8_t>(ord))) {
        return ord;
    }
    ord &= 0x7F;
    // Strips the remaining length bits of the lead byte, leaving its payload: 0xC3 becomes 0x43,
    // then 0x03. The continuation byte 0xA9 then gives 0x03 << 6 | 0x29, which is 0xE9.
    for (unichar mask = 0x40; ord & mask; mask >>= 1) {
        ord &= ~mask;
    }
    // The loop stops only at a byte that is not a continuation, so the text must be followed by
    // one, such as a null.
    while (UTF8_IS_CONT(*s)) {
        ord = (ord << 6) | (*s++ & 0x3F);
    }
    return ord;
}

const uint8_t *utf8_next_char(const uint8_t *s) {
    ++s;
    while (UTF8_IS_CONT(*s)) {
        ++s;
    }
    return s;
}

size_t utf8_charlen(const uint8_t *str, size_t len) {
    size_t charlen = 0;
    for (size_t i = 0; i < len; i++) {
        if (!UTF8_IS_CONT(str[i])) {
            charlen++;
        }
    }
    return charlen;
}

bool utf8_check(const uint8_t *p, size_t len) {
    const uint8_t *end = p + len;
    while (p < end) {
        uint8_t c = *p++;
        size_t need;
        unichar cp;
        if (c < 0x80) {
            continue;
        } else if ((c & 0xE0) == 0xC0) {
            need = 1;
            cp = c & 0x1F;
        } else if ((c & 0xF0) == 0xE0) {
            need = 2;
            cp = c & 0x0F;
        } else if ((c & 0xF8) == 0xF0) {
            need = 3;
            cp = c & 0x07;
        } else {
            return false;
        }
        if (static_cast<size_t>(end - p) < need) {
            return false;
        }
        for (size_t i = 0; i < need; i++) {
            if (!UTF8_IS_CONT(*p)) {
                return false;
            }
            cp = (cp << 6) | (*p++ & 0x3F);
        }
        // Reject overlong forms, surrogates and code points past U+10FFFF.
        static const unichar min_for_len[4] = {0, 0x80, 0x800, 0x10000};
        // 0xC0 0x80 decodes to 0, below the two-byte minimum of 0x80, and 0xED 0xA0 0x80 decodes
        // to the surrogate 0xD800, so both fail.
        if (cp < min_for_len[need] || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) {
            return false;
        }
    }
    return true;
}

// Writes up to 4 bytes, so out must have room for 4. 0x20AC takes the three-byte branch and
// becomes 0xE2 0x82 0xAC.
size_t utf8_encode(unichar c, uint8_t *out) {
    if (c < 0x80) {
        out[0] = static_cast<uint8_t>(c);
        return 1;
    } else if (c < 0x800) {
        out[0] = static_cast<uint8_t>(0xC0 | (c >> 6));
        out[1] = static_cast<uint8_t>(0x80 | (c & 0x3F));
        return 2;
    } else if (c < 0x10000) {
        out[0] = static_cast<uint8_t>(0xE0 | (c >> 12));
        out[1] = static_cast<uint8_t>(0x80 | ((c >> 6) & 0x3F));
        out[2] = static_cast<uint8_t>(0x80 | (c & 0x3F));
        return 3;
    }
    out[0] = static_cast<uint8_t>(0xF0 | ((c >> 18) & 0x07));
    out[1] = static_cast<uint8_t>(0x80 | ((c >> 12) & 0x3F));
    out[2] = static_cast<uint8_t>(0x80 | ((c >> 6) & 0x3F));
    out[3] = static_cast<uint8_t>(0x80 | (c & 0x3F));
    return 4;
}

bool unichar_isspace(unichar c) {
    return c == ' ' || (c >= '\t' && c <= '\r');
}
bool unichar_isalpha(unichar c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}
bool unichar_isdigit(unichar c) {
    return c >= '0' && c <= '9';
}
bool unichar_isxdigit(unichar c) {
    return unichar_isdigit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}
bool unichar_isident(unichar c) {
    return unichar_isalpha(c) || unichar_isdigit(c) || c == '_';
}
bool unichar_isupper(unichar c) {
    return c >= 'A' && c <= 'Z';
}
bool unichar_islower(unichar c) {
    return c >= 'a' && c <= 'z';
}
unichar unichar_tolower(unichar c) {
    return unichar_isupper(c) ? c + 0x20 : c;
}
unichar unichar_toupper(unichar c) {
    return unichar_islower(c) ? c - 0x20 : c;
}
// Expects a character that unichar_isxdigit accepts. Setting bit 0x20 folds upper case to lower,
// so 'B' becomes 'b' and gives 1 + 10 = 11.
int unichar_xdigit_value(unichar c) {
    if (c <= '9') {
        return static_cast<int>(c - '0');
    }
    return static_cast<int>((c | 0x20) - 'a' + 10);
}
