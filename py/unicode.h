// UTF-8 helpers and the ASCII character classes.
//
// A str value holds well-formed UTF-8: every character is a lead byte followed by as many
// continuation bytes (top bits 10) as the lead announces, in the shortest form, for a code
// point up to U+10FFFF. utf8_check (py/misc.h) enforces that on every text that enters a str
// from outside (bytes, buffers); everything else in the core may then walk strings with the
// cheap helpers below, which only look at lead and continuation bits and never read past a
// character.
//
// The decoders, the checker and the ASCII classes are declared in py/misc.h (the whole core
// uses them); this header adds the walking helpers that string indexing and the string
// methods need.
#pragma once

#include <cstddef>
#include <cstdint>

#include "py/misc.h"

// Bytes in the character whose lead byte is b (1 for ASCII and, defensively, for a stray
// continuation byte, so a walk always makes progress).
inline size_t utf8_lead_len(uint8_t b) {
    if (b < 0xc0) {
        return 1;
    }
    if (b < 0xe0) {
        return 2;
    }
    if (b < 0xf0) {
        return 3;
    }
    return 4;
}

// Start of the character before s; s must be above start.
inline const uint8_t *utf8_prev_char(const uint8_t *start, const uint8_t *s) {
    VN_ASSERT(s > start);
    do {
        s--;
    } while (s > start && UTF8_IS_CONT(*s));
    return s;
}

// Bytes taken by the first n characters of [s, top), clamped to the end.
size_t utf8_bytes_for_chars(const uint8_t *s, const uint8_t *top, size_t n);

// Printable ASCII (0x20..0x7e).
inline bool unichar_isprint_ascii(unichar c) {
    return c >= 0x20 && c < 0x7f;
}
