// UTF-8 walking helpers used by string indexing and formatting (the decoders, the checker and
// the character classes themselves live with vstr, py/vstr.cpp).
#include "py/unicode.h"

size_t utf8_bytes_for_chars(const uint8_t *s, const uint8_t *top, size_t n) {
    const uint8_t *p = s;
    while (n > 0 && p < top) {
        p++;
        while (p < top && UTF8_IS_CONT(*p)) {
            p++;
        }
        n--;
    }
    return static_cast<size_t>(p - s);
}
