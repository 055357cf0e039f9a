// Shared helpers of the lexer tests: an interpreter heap per test, and the token stream of a
// source rendered as one line of text, which keeps the case tables readable.
//
// Token rendering: keywords and operators as their text; NAME as the name; INTEGER as #text;
// FLOAT_OR_IMAG as ~text; STRING as "text" and BYTES as b"text" (bytes outside printable
// ASCII, and the quote and backslash, as \xNN); the structural kinds as NL, INDENT, DEDENT,
// END, and the problems as INVALID, LONELY, MISMATCH, MALFORMED. A raised exception ends the
// rendering with "raise <Type>".
#pragma once

#include <gtest/gtest.h>

#include <string>

#include "../vn_fixture.h"
#include "py/lexer.h"

class LexerTest : public VnFixture {
protected:
    size_t heap_bytes() const override {
        return 4 * 1024 * 1024;
    }
};

// Lexes `src` (exactly `len` bytes) to the end; at most `max_tokens` tokens are rendered.
std::string lex_tokens(const char *src, size_t len, size_t max_tokens = 10000);
inline std::string lex_tokens(const std::string &src) {
    return lex_tokens(src.data(), src.size());
}

// The same, with every token followed by @line:column of its start.
std::string lex_positions(const std::string &src);

// The same over a reader (which the lexer takes over).
std::string lex_tokens_from_reader(vn_reader_t reader, size_t max_tokens = 10000);
