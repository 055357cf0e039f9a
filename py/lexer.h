// The lexer: Python source bytes in, tokens out.
//
// Model. The lexer pulls bytes one at a time from a reader and looks at them through a window
// of three characters (chr0 is the current one, chr1 and chr2 the look-ahead). It never holds
// the whole source. Each call of vn_lexer_to_next() leaves one token in the record: its kind,
// where it started, and in `vstr` its text (the name, the number text, or the decoded contents
// of a string or bytes literal).
//
// Invariants the rest of the compiler relies on:
//   * every input ends with NEWLINE before END, whether or not the source had a final newline;
//     CR and CR LF read as LF;
//   * INDENT/DEDENT tokens come right after the NEWLINE that changed the indentation, and at
//     the end of input every open level is closed;
//   * inside (), [] and {} newlines are not tokens;
//   * the lexer never raises for malformed source: problems come back as the token kinds
//     INVALID, LONELY_STRING_OPEN, DEDENT_MISMATCH and MALFORMED_FSTRING, which the parser turns
//     into SyntaxError or IndentationError. The only exceptions it raises are MemoryError and
//     NotImplementedError for a \N{...} escape;
//   * names and string literals are valid UTF-8 (bytes literals may hold any byte).
//
// f-strings are rewritten on the fly: f"x{a+1:>4}y" comes out as the STRING token "x{:>4}y"
// followed by the tokens of `.format((a+1),)`. The argument text is collected while the string
// is read and then fed back into the window as if it were source text.
#pragma once

#include <cstddef>
#include <cstdint>

#include "py/misc.h"
#include "py/qstr.h"
#include "py/reader.h"

// The token kinds, in their fixed numbering (the grammar table stores these numbers, and the
// binary-operator tokens mirror the runtime's binary operations, so their order is pinned).
// X(name, text) for keywords and operators; the text is what the lexer matches.
#define VN_TOKEN_KEYWORDS(X) \
    X(FALSE, "False") X(NONE, "None") X(TRUE, "True") X(__DEBUG__, "__debug__") \
    X(AND, "and") X(AS, "as") X(ASSERT, "assert") X(ASYNC, "async") X(AWAIT, "await") \
    X(BREAK, "break") X(CLASS, "class") X(CONTINUE, "continue") X(DEF, "def") X(DEL, "del") \
    X(ELIF, "elif") X(ELSE, "else") X(EXCEPT, "except") X(FINALLY, "finally") X(FOR, "for") \
    X(FROM, "from") X(GLOBAL, "global") X(IF, "if") X(IMPORT, "import") X(IN, "in") \
    X(IS, "is") X(LAMBDA, "lambda") X(NONLOCAL, "nonlocal") X(NOT, "not") X(OR, "or") \
    X(PASS, "pass") X(RAISE, "raise") X(RETURN, "return") X(TRY, "try") X(WHILE, "while") \
    X(WITH, "with") X(YIELD, "yield")

#define VN_TOKEN_OPERATORS(X) \
    X(OP_ASSIGN, ":=") X(OP_TILDE, "~") X(OP_LESS, "<") X(OP_MORE, ">") \
    X(OP_DBL_EQUAL, "==") X(OP_LESS_EQUAL, "<=") X(OP_MORE_EQUAL, ">=") X(OP_NOT_EQUAL, "!=") \
    X(OP_PIPE, "|") X(OP_CARET, "^") X(OP_AMPERSAND, "&") X(OP_DBL_LESS, "<<") \
    X(OP_DBL_MORE, ">>") X(OP_PLUS, "+") X(OP_MINUS, "-") X(OP_STAR, "*") X(OP_AT, "@") \
    X(OP_DBL_SLASH, "//") X(OP_SLASH, "/") X(OP_PERCENT, "%") X(OP_DBL_STAR, "**") \
    X(DEL_PIPE_EQUAL, "|=") X(DEL_CARET_EQUAL, "^=") X(DEL_AMPERSAND_EQUAL, "&=") \
    X(DEL_DBL_LESS_EQUAL, "<<=") X(DEL_DBL_MORE_EQUAL, ">>=") X(DEL_PLUS_EQUAL, "+=") \
    X(DEL_MINUS_EQUAL, "-=") X(DEL_STAR_EQUAL, "*=") X(DEL_AT_EQUAL, "@=") \
    X(DEL_DBL_SLASH_EQUAL, "//=") X(DEL_SLASH_EQUAL, "/=") X(DEL_PERCENT_EQUAL, "%=") \
    X(DEL_DBL_STAR_EQUAL, "**=") X(DEL_PAREN_OPEN, "(") X(DEL_PAREN_CLOSE, ")") \
    X(DEL_BRACKET_OPEN, "[") X(DEL_BRACKET_CLOSE, "]") X(DEL_BRACE_OPEN, "{") \
    X(DEL_BRACE_CLOSE, "}") X(DEL_COMMA, ",") X(DEL_COLON, ":") X(DEL_PERIOD, ".") \
    X(DEL_SEMICOLON, ";") X(DEL_EQUAL, "=") X(DEL_MINUS_MORE, "->")

enum vn_token_kind_t : uint8_t {
    VN_TOKEN_END,                   // 0
    VN_TOKEN_INVALID,
    VN_TOKEN_DEDENT_MISMATCH,
    VN_TOKEN_LONELY_STRING_OPEN,
    VN_TOKEN_MALFORMED_FSTRING,
    VN_TOKEN_NEWLINE,               // 5
    VN_TOKEN_INDENT,
    VN_TOKEN_DEDENT,
    VN_TOKEN_NAME,
    VN_TOKEN_INTEGER,
    VN_TOKEN_FLOAT_OR_IMAG,         // 10
    VN_TOKEN_STRING,
    VN_TOKEN_BYTES,
    VN_TOKEN_ELLIPSIS,
#define VN_TOKEN_X(name, text) VN_TOKEN_KW_##name,
    VN_TOKEN_KEYWORDS(VN_TOKEN_X)   // 14..49
#undef VN_TOKEN_X
#define VN_TOKEN_X(name, text) VN_TOKEN_##name,
    VN_TOKEN_OPERATORS(VN_TOKEN_X)  // 50..95
#undef VN_TOKEN_X
    VN_TOKEN_NUMBER_OF,
};

static_assert(VN_TOKEN_KW_FALSE == 14 && VN_TOKEN_KW_YIELD == 49, "keyword numbering is fixed");
static_assert(VN_TOKEN_OP_ASSIGN == 50 && VN_TOKEN_OP_DBL_LESS == 61 && VN_TOKEN_OP_DBL_STAR == 70,
              "operator numbering is fixed");
static_assert(VN_TOKEN_DEL_PIPE_EQUAL == 71 && VN_TOKEN_DEL_DBL_SLASH_EQUAL == 80 &&
              VN_TOKEN_DEL_MINUS_MORE == 95 && VN_TOKEN_NUMBER_OF == 96,
              "delimiter numbering is fixed");

// The lexer record. Fields in this order; the parser reads tok_kind, tok_line, vstr and
// source_name and leaves the rest alone.
struct vn_lexer_t {
    qstr source_name;           // file name for tracebacks, or <stdin>, <string>
    vn_reader_t reader;

    uint32_t chr0, chr1, chr2;  // the window: current character and two of look-ahead
    uint32_t chr0_saved, chr1_saved, chr2_saved; // the window while f-string arguments are fed in

    size_t line;                // position of chr0, both 1-based
    size_t column;
    vn_int_t emit_dent;         // INDENT (positive) or DEDENT (negative) tokens still to hand out
    vn_int_t nested_bracket_level; // open (, [ and {

    size_t alloc_indent_level;
    size_t num_indent_level;
    uint16_t *indent_level;     // stack of indentation widths; entry 0 is always 0

    size_t tok_line;            // where the current token starts
    size_t tok_column;
    vn_token_kind_t tok_kind;
    vstr_t vstr;                // the current token's text

    vstr_t fstring_args;        // ".format(...)" argument text of the f-strings of one token
    size_t fstring_args_idx;    // 0 while collecting, else the read position while feeding it in
};

// Makes a lexer over `reader` and reads the first token. The lexer owns the reader from here
// on: it closes it when freed, and also when this constructor itself raises.
vn_lexer_t *vn_lexer_new(qstr source_name, vn_reader_t reader);

// A lexer over `len` bytes at `str`; `free_len` as for vn_reader_new_mem.
vn_lexer_t *vn_lexer_new_from_str_len(qstr source_name, const char *str, size_t len, size_t free_len);

// A lexer over a file read through the filesystem layer; the source name is the file name.
inline vn_lexer_t *vn_lexer_new_from_file(qstr filename) {
    vn_reader_t reader;
    vn_reader_new_file(&reader, qstr_str(filename));
    return vn_lexer_new(filename, reader);
}

void vn_lexer_to_next(vn_lexer_t *lex);

// Closes the reader and frees the record and its buffers; accepts null.
void vn_lexer_free(vn_lexer_t *lex);

// The text of a keyword or operator token, or null for the kinds that have no fixed text.
const char *vn_token_text(vn_token_kind_t kind);
