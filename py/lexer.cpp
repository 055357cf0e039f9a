// The lexer. See py/lexer.h for the model and the invariants it keeps.
//
// Boundedness. Every loop here consumes at least one character per turn or stops at the end of
// input, and nothing recurses, so any input (binary junk, a NUL, one endless line, an
// unterminated literal, brackets nested a million deep) finishes in time linear in its length.
// Token text grows on the collected heap; running out of heap raises MemoryError there.
#include "py/lexer.h"

#include "py/nlr.h"
#include "py/runtime.h"

namespace {

constexpr size_t TAB_SIZE = 8;
constexpr size_t INDENT_STACK_INITIAL = 10;
constexpr size_t INDENT_STACK_GROWTH = 8;
constexpr size_t TOKEN_TEXT_INITIAL = 32;
// Indentation widths are kept in 16 bits; a line indented further is rejected rather than
// silently compared modulo 2^16.
constexpr size_t INDENT_WIDTH_MAX = UINT16_MAX;

constexpr const char *keyword_text[] = {
#define VN_TOKEN_X(name, text) text,
    VN_TOKEN_KEYWORDS(VN_TOKEN_X)
#undef VN_TOKEN_X
};
constexpr size_t NUM_KEYWORDS = VN_ARRAY_SIZE(keyword_text);
static_assert(NUM_KEYWORDS == 36);

// Keyword lookup stops early on the first keyword that sorts after the text, so the table must
// be in ascending byte order.
constexpr int const_strcmp(const char *a, const char *b) {
    while (*a && *a == *b) {
        ++a;
        ++b;
    }
    return static_cast<unsigned char>(*a) - static_cast<unsigned char>(*b);
}
constexpr bool keywords_sorted() {
    for (size_t i = 1; i < NUM_KEYWORDS; ++i) {
        if (const_strcmp(keyword_text[i - 1], keyword_text[i]) >= 0) {
            return false;
        }
    }
    return true;
}
static_assert(keywords_sorted(), "keywords must be in byte order");

// Operators and delimiters, matched longest first against the three-character window. The
// texts are packed into one string of four-byte slots (unused bytes zero), with a parallel
// table of kinds; `...` is here too although its kind is not in the operator range.
struct op_table_t {
    char text[47][4];
    vn_token_kind_t kind[47];
};

constexpr op_table_t make_op_table() {
    op_table_t t{};
    const char *texts[] = {
#define VN_TOKEN_X(name, text) text,
        VN_TOKEN_OPERATORS(VN_TOKEN_X)
#undef VN_TOKEN_X
    };
    size_t i = 0;
    for (const char *s : texts) {
        for (size_t j = 0; s[j]; ++j) {
            t.text[i][j] = s[j];
        }
        t.kind[i] = static_cast<vn_token_kind_t>(VN_TOKEN_OP_ASSIGN + i);
        ++i;
    }
    t.text[i][0] = t.text[i][1] = t.text[i][2] = '.';
    t.kind[i] = VN_TOKEN_ELLIPSIS;
    return t;
}
constexpr op_table_t op_table = make_op_table();
static_assert(VN_TOKEN_NUMBER_OF - VN_TOKEN_OP_ASSIGN + 1 == VN_ARRAY_SIZE(op_table.kind));

bool is_end(const vn_lexer_t *lex) {
    return lex->chr0 == VN_READER_EOF;
}
bool is_physical_newline(const vn_lexer_t *lex) {
    return lex->chr0 == '\n';
}
bool is_char(const vn_lexer_t *lex, uint32_t c) {
    return lex->chr0 == c;
}
bool is_char_or(const vn_lexer_t *lex, uint32_t a, uint32_t b) {
    return lex->chr0 == a || lex->chr0 == b;
}
bool is_char_or3(const vn_lexer_t *lex, uint32_t a, uint32_t b, uint32_t c) {
    return lex->chr0 == a || lex->chr0 == b || lex->chr0 == c;
}
bool is_char_following(const vn_lexer_t *lex, uint32_t c) {
    return lex->chr1 == c;
}
bool is_char_following_or(const vn_lexer_t *lex, uint32_t a, uint32_t b) {
    return lex->chr1 == a || lex->chr1 == b;
}
bool is_char_following_following_or(const vn_lexer_t *lex, uint32_t a, uint32_t b) {
    return lex->chr2 == a || lex->chr2 == b;
}
bool is_char_and(const vn_lexer_t *lex, uint32_t a, uint32_t b) {
    return lex->chr0 == a && lex->chr1 == b;
}
bool is_whitespace(const vn_lexer_t *lex) {
    return unichar_isspace(lex->chr0);
}
bool is_digit(const vn_lexer_t *lex) {
    return unichar_isdigit(lex->chr0);
}
bool is_following_digit(const vn_lexer_t *lex) {
    return unichar_isdigit(lex->chr1);
}
bool is_head_of_identifier(const vn_lexer_t *lex) {
    uint32_t c = lex->chr0;
    return c != VN_READER_EOF && (unichar_isalpha(c) || c == '_' || c >= 0x80);
}
bool is_tail_of_identifier(const vn_lexer_t *lex) {
    uint32_t c = lex->chr0;
    return c != VN_READER_EOF && (unichar_isident(c) || c >= 0x80);
}
bool injecting(const vn_lexer_t *lex) {
    return lex->fstring_args_idx != 0;
}

uint32_t fetch_byte(vn_lexer_t *lex) {
    if (injecting(lex)) {
        if (lex->fstring_args_idx < lex->fstring_args.len) {
            return static_cast<uint8_t>(lex->fstring_args.buf[lex->fstring_args_idx++]);
        }
        return 0;
    }
    return lex->reader.readbyte(lex->reader.data);
}

void next_char(vn_lexer_t *lex) {
    // Injected argument text has no place in the source: the position stays where the
    // f-string ended (a newline copied from a triple-quoted field must not count twice).
    if (!injecting(lex)) {
        if (lex->chr0 == '\n') {
            ++lex->line;
            lex->column = 1;
        } else if (lex->chr0 == '\t') {
            lex->column = VN_ALIGN_DOWN(lex->column + TAB_SIZE - 1, TAB_SIZE) + 1;
        } else {
            ++lex->column;
        }
    }

    lex->chr0 = lex->chr1;
    lex->chr1 = lex->chr2;

    if (injecting(lex)) {
        // The argument text ends with a 0 that no source byte can supply (argument text
        // holding a NUL is never fed in), so 0 reaching chr0 marks the end of the injection.
        if (lex->chr0 == 0) {
            lex->chr0 = lex->chr0_saved;
            lex->chr1 = lex->chr1_saved;
            lex->chr2 = lex->chr2_saved;
            vstr_reset(&lex->fstring_args);
            lex->fstring_args_idx = 0;
            return;
        }
    }
    lex->chr2 = fetch_byte(lex);

    if (lex->chr1 == '\r') {
        lex->chr1 = '\n';
        if (lex->chr2 == '\n') {
            lex->chr2 = fetch_byte(lex);
        }
    }
    if (lex->chr2 == VN_READER_EOF && lex->chr1 != VN_READER_EOF && lex->chr1 != '\n') {
        lex->chr2 = '\n';
    }
}

void indent_push(vn_lexer_t *lex, size_t indent) {
    if (lex->num_indent_level >= lex->alloc_indent_level) {
        lex->indent_level = m_renew<uint16_t>(lex->indent_level,
                                              lex->alloc_indent_level + INDENT_STACK_GROWTH);
        lex->alloc_indent_level += INDENT_STACK_GROWTH;
    }
    lex->indent_level[lex->num_indent_level++] = static_cast<uint16_t>(indent);
}

size_t indent_top(const vn_lexer_t *lex) {
    VN_ASSERT(lex->num_indent_level > 0);
    return lex->indent_level[lex->num_indent_level - 1];
}

void indent_pop(vn_lexer_t *lex) {
    VN_ASSERT(lex->num_indent_level > 1);
    --lex->num_indent_level;
}

// Skips blanks, comments and line joins. With `stop_at_newline`, a newline outside brackets
// stops the skip and the result says so; otherwise newlines are consumed too.
bool skip_whitespace(vn_lexer_t *lex, bool stop_at_newline) {
    while (!is_end(lex)) {
        if (is_physical_newline(lex)) {
            if (stop_at_newline && lex->nested_bracket_level == 0) {
                return true;
            }
            next_char(lex);
        } else if (is_whitespace(lex)) {
            next_char(lex);
        } else if (is_char(lex, '#')) {
            next_char(lex);
            while (!is_end(lex) && !is_physical_newline(lex)) {
                next_char(lex);
            }
            // the newline is handled by the next turn
        } else if (is_char_and(lex, '\\', '\n')) {
            next_char(lex);
            next_char(lex);
        } else {
            break;
        }
    }
    return false;
}

// Reads `num_digits` hex digits into `*result`; false if a non-hex character comes first.
bool get_hex(vn_lexer_t *lex, size_t num_digits, uint32_t *result) {
    uint32_t num = 0;
    while (num_digits-- != 0) {
        next_char(lex);
        uint32_t c = lex->chr0;
        if (c == VN_READER_EOF || !unichar_isxdigit(c)) {
            return false;
        }
        num = (num << 4) + static_cast<uint32_t>(unichar_xdigit_value(c));
    }
    *result = num;
    return true;
}

// In a token that carries f-string arguments, the braces of every other part of the text must
// reach str.format doubled, or they would be read as replacement fields.
void double_braces(vstr_t *vstr, size_t from) {
    size_t n = 0;
    for (size_t i = from; i < vstr->len; ++i) {
        n += vstr->buf[i] == '{' || vstr->buf[i] == '}';
    }
    if (n == 0) {
        return;
    }
    // One pass from the end, so the cost stays linear however many braces there are.
    size_t old_len = vstr->len;
    vstr_add_len(vstr, n);
    char *buf = vstr->buf;
    size_t dst = vstr->len;
    for (size_t src = old_len; src > from;) {
        char c = buf[--src];
        buf[--dst] = c;
        if (c == '{' || c == '}') {
            buf[--dst] = c;
        }
    }
}

// Copies the expression of an f-string replacement field (chr0 is just past its `{`) into
// fstring_args, wrapped as "(expr),"; false if it cannot be fed back in. Stops at a `:` or `}`
// at bracket depth 0, or at a `!r`/`!s` conversion; the scan knows no Python syntax beyond
// bracket depth, so a `}` or `:` inside a string in the expression ends the field.
bool lex_fstring_field(vn_lexer_t *lex, bool triple) {
    vstr_add_byte(&lex->fstring_args, '(');
    size_t expr_start = lex->fstring_args.len;
    vn_int_t depth = 0;
    bool ok = true;
    while (true) {
        if (is_end(lex) || (!triple && is_physical_newline(lex))) {
            // Let the body loop report the unterminated literal.
            break;
        }
        if (depth == 0) {
            if (is_char_or(lex, ':', '}')) {
                break;
            }
            if (is_char(lex, '!') && is_char_following_or(lex, 'r', 's') &&
                is_char_following_following_or(lex, ':', '}')) {
                break;
            }
        }
        uint32_t c = lex->chr0;
        if (c == 0) {
            // 0 ends the injected argument text; an expression holding a NUL cannot be fed in.
            ok = false;
            next_char(lex);
            continue;
        }
        if (c == '[' || c == '{') {
            ++depth;
        } else if (c == ']' || c == '}') {
            --depth;
        }
        vstr_add_byte(&lex->fstring_args, static_cast<uint8_t>(c));
        next_char(lex);
    }

    size_t expr_len = lex->fstring_args.len - expr_start;
    if (expr_len > 0 && lex->fstring_args.buf[lex->fstring_args.len - 1] == '=') {
        // Self-documenting field: the expression text and its `=` also go into the string.
        size_t at = lex->vstr.len;
        vstr_add_strn(&lex->vstr, lex->fstring_args.buf + expr_start, expr_len);
        double_braces(&lex->vstr, at);
        vstr_cut_tail_bytes(&lex->fstring_args, 1);
    }
    vstr_add_str(&lex->fstring_args, "),");
    vstr_add_byte(&lex->vstr, '{');
    return ok;
}

// Reads the body of one literal, the opening quote in chr0. Leaves the token kind alone on
// success, or sets it to the problem found.
void lex_string_body(vn_lexer_t *lex, bool is_raw, bool is_fstring, bool escape_braces) {
    uint32_t quote_char = lex->chr0;
    size_t n_closing = 1;
    if (is_char_following(lex, quote_char) && lex->chr2 == quote_char) {
        next_char(lex);
        next_char(lex);
        n_closing = 3;
    }
    next_char(lex);
    const bool triple = n_closing == 3;
    const bool is_bytes = lex->tok_kind == VN_TOKEN_BYTES;

    // Literal text copied from here on is checked for braces when the token carries f-string
    // arguments but this part is not itself an f-string.
    size_t plain_from = lex->vstr.len;
    size_t n_closing_seen = 0;
    while (!is_end(lex) && (triple || !is_physical_newline(lex)) && n_closing_seen < n_closing) {
        if (is_char(lex, quote_char)) {
            ++n_closing_seen;
            vstr_add_byte(&lex->vstr, static_cast<uint8_t>(quote_char));
            next_char(lex);
            continue;
        }
        n_closing_seen = 0;

        if (is_fstring && is_char(lex, '{')) {
            if (is_char_following(lex, '{')) {
                // `{{` stays doubled: str.format turns it into one brace.
                vstr_add_strn(&lex->vstr, "{{", 2);
                next_char(lex);
                next_char(lex);
                continue;
            }
            next_char(lex);
            if (!lex_fstring_field(lex, triple)) {
                // Read on to the end of the literal, so the next token starts after it.
                lex->tok_kind = VN_TOKEN_MALFORMED_FSTRING;
            }
            continue;
        }

        uint32_t c = lex->chr0;
        if (c != '\\') {
            // A source byte, copied as it is (the whole text is checked as UTF-8 afterwards).
            vstr_add_byte(&lex->vstr, static_cast<uint8_t>(c));
            next_char(lex);
            continue;
        }
        next_char(lex);
        c = lex->chr0;
        if (c == VN_READER_EOF) {
            break;
        }
        if (is_raw) {
            // A raw literal keeps the backslash, which still protects the next character from
            // ending the literal; in an f-string it does not stop a brace from opening a field.
            vstr_add_byte(&lex->vstr, '\\');
            if (!(is_fstring && (c == '{' || c == '}'))) {
                vstr_add_byte(&lex->vstr, static_cast<uint8_t>(c));
                next_char(lex);
            }
            continue;
        }
        bool is_code_point = true;   // c is a decoded value, not a source byte
        switch (c) {
            case '\n': next_char(lex); continue;   // line continuation: nothing
            case 'a': c = 0x07; break;
            case 'b': c = 0x08; break;
            case 't': c = 0x09; break;
            case 'n': c = 0x0a; break;
            case 'v': c = 0x0b; break;
            case 'f': c = 0x0c; break;
            case 'r': c = 0x0d; break;
            case 'N':
                if (!is_bytes) {
                    vn_raise_NotImplementedError("unicode name escapes");
                }
                [[fallthrough]];
            case 'u':
            case 'U':
                if (is_bytes) {
                    // not an escape in bytes: keep backslash and letter
                    vstr_add_byte(&lex->vstr, '\\');
                    is_code_point = false;
                    break;
                }
                [[fallthrough]];
            case 'x': {
                size_t num_digits = c == 'x' ? 2 : c == 'u' ? 4 : 8;
                uint32_t num = 0;
                if (!get_hex(lex, num_digits, &num)) {
                    // chr0 is the character that is not a hex digit: the body goes on there,
                    // so the literal still ends at its own closing quote.
                    lex->tok_kind = VN_TOKEN_INVALID;
                    continue;
                }
                c = num;
                break;
            }
            default:
                if (c >= '0' && c <= '7') {
                    uint32_t num = c - '0';
                    for (int k = 0; k < 2 && lex->chr1 >= '0' && lex->chr1 <= '7'; ++k) {
                        next_char(lex);
                        num = num * 8 + (lex->chr0 - '0');
                    }
                    c = num;
                } else {
                    // \\, \' and \" give the character; anything else keeps the backslash
                    if (c != '\\' && c != '\'' && c != '"') {
                        vstr_add_byte(&lex->vstr, '\\');
                    }
                    is_code_point = false;
                }
                break;
        }
        if (!is_code_point) {
            vstr_add_byte(&lex->vstr, static_cast<uint8_t>(c));
        } else if (is_bytes) {
            if (c > 0xff) {
                lex->tok_kind = VN_TOKEN_INVALID;
            } else {
                vstr_add_byte(&lex->vstr, static_cast<uint8_t>(c));
            }
        } else if (c >= 0x110000) {
            lex->tok_kind = VN_TOKEN_INVALID;
        } else {
            // An escape gives a code point, stored as UTF-8.
            vstr_add_char(&lex->vstr, c);
        }
        next_char(lex);
    }

    if (n_closing_seen < n_closing) {
        if (lex->tok_kind != VN_TOKEN_INVALID && lex->tok_kind != VN_TOKEN_MALFORMED_FSTRING) {
            lex->tok_kind = VN_TOKEN_LONELY_STRING_OPEN;
        }
        return;
    }
    // The closing quotes were copied along; drop them.
    vstr_cut_tail_bytes(&lex->vstr, n_closing);
    if (escape_braces) {
        double_braces(&lex->vstr, plain_from);
    }
}

// Prefix of a string literal at chr0, if one starts here: its length and its flags.
struct string_prefix_t {
    size_t len;
    bool is_bytes, is_raw, is_fstring;
};

bool is_quote(uint32_t c) {
    return c == '\'' || c == '"';
}

bool string_prefix(const vn_lexer_t *lex, string_prefix_t *p) {
    *p = {};
    uint32_t c0 = lex->chr0, c1 = lex->chr1, c2 = lex->chr2;
    if (is_quote(c0)) {
        return true;
    }
    auto one = [&](uint32_t c) {
        switch (c) {
            case 'b': p->is_bytes = true; return true;
            case 'r': p->is_raw = true; return true;
            case 'f': p->is_fstring = true; return true;
            case 'u': return true;
            default: return false;
        }
    };
    if (is_quote(c1) && one(c0)) {
        p->len = 1;
        return true;
    }
    if (is_quote(c2)) {
        bool two = (c0 == 'b' && c1 == 'r') || (c0 == 'r' && c1 == 'b') ||
                   (c0 == 'f' && c1 == 'r') || (c0 == 'r' && c1 == 'f');
        if (two) {
            one(c0);
            one(c1);
            p->len = 2;
            return true;
        }
    }
    *p = {};
    return false;
}

// Reads a run of adjacent literals of one kind into a single token.
void lex_strings(vn_lexer_t *lex) {
    bool first = true;
    string_prefix_t p;
    while (string_prefix(lex, &p)) {
        vn_token_kind_t kind = p.is_bytes ? VN_TOKEN_BYTES : VN_TOKEN_STRING;
        if (first) {
            lex->tok_kind = kind;
        } else if (kind != lex->tok_kind) {
            // A literal of the other kind starts the next token.
            break;
        }
        first = false;

        // The f-string arguments collected so far belong to this token (arguments are always
        // fed in before the next token is read).
        bool had_args = lex->fstring_args.len > 0;
        if (p.is_fstring && injecting(lex)) {
            // An f-string inside the argument text of another: its own arguments would have
            // to be appended to the text being fed in. Not supported; the literal is read as
            // a plain one so that lexing goes on after it.
            lex->tok_kind = VN_TOKEN_MALFORMED_FSTRING;
            p.is_fstring = false;
        } else if (p.is_fstring) {
            if (!had_args) {
                vstr_add_str(&lex->fstring_args, ".format(");
                // The plain literals joined before this one were copied with single braces.
                double_braces(&lex->vstr, 0);
            }
        }
        for (size_t i = 0; i < p.len; ++i) {
            next_char(lex);
        }
        bool escape_braces = !p.is_fstring && had_args && !injecting(lex);
        lex_string_body(lex, p.is_raw, p.is_fstring, escape_braces);
        if (lex->tok_kind != kind) {
            // An error token: its f-string arguments (if any) are never fed in.
            if (!injecting(lex)) {
                vstr_reset(&lex->fstring_args);
            }
            return;
        }
        skip_whitespace(lex, true);
    }
    if (lex->tok_kind == VN_TOKEN_STRING && !utf8_check(reinterpret_cast<const uint8_t *>(lex->vstr.buf),
                                                        lex->vstr.len)) {
        lex->tok_kind = VN_TOKEN_INVALID;
    }
}

void lex_name(vn_lexer_t *lex) {
    lex->tok_kind = VN_TOKEN_NAME;
    bool non_ascii = false;
    while (is_tail_of_identifier(lex)) {
        non_ascii |= lex->chr0 >= 0x80;
        vstr_add_byte(&lex->vstr, static_cast<uint8_t>(lex->chr0));
        next_char(lex);
    }
    if (non_ascii) {
        // Names may use any letters of UTF-8, but must be well formed: they become str values.
        if (!utf8_check(reinterpret_cast<const uint8_t *>(lex->vstr.buf), lex->vstr.len)) {
            lex->tok_kind = VN_TOKEN_INVALID;
        }
        return;
    }

    const char *s = lex->vstr.buf;
    size_t n = lex->vstr.len;
    for (size_t i = 0; i < NUM_KEYWORDS; ++i) {
        const char *kw = keyword_text[i];
        size_t k = 0;
        while (k < n && kw[k] != '\0' && s[k] == kw[k]) {
            ++k;
        }
        int cmp;
        if (k == n) {
            cmp = kw[k] == '\0' ? 0 : -1;   // the text is a prefix of the keyword: it sorts before
        } else if (kw[k] == '\0') {
            cmp = 1;
        } else {
            cmp = static_cast<unsigned char>(s[k]) - static_cast<unsigned char>(kw[k]);
        }
        if (cmp < 0) {
            break;
        }
        if (cmp == 0) {
            lex->tok_kind = static_cast<vn_token_kind_t>(VN_TOKEN_KW_FALSE + i);
            if (lex->tok_kind == VN_TOKEN_KW___DEBUG__) {
                lex->tok_kind = VN_STATE_VM(vn_optimise_value) == 0 ? VN_TOKEN_KW_TRUE
                                                                    : VN_TOKEN_KW_FALSE;
            }
            break;
        }
    }
}

void lex_number(vn_lexer_t *lex) {
    bool forced_integer = false;
    if (is_char(lex, '.')) {
        lex->tok_kind = VN_TOKEN_FLOAT_OR_IMAG;
    } else {
        lex->tok_kind = VN_TOKEN_INTEGER;
        if (is_char(lex, '0') && (lex->chr1 == 'b' || lex->chr1 == 'B' || lex->chr1 == 'o' ||
                                  lex->chr1 == 'O' || lex->chr1 == 'x' || lex->chr1 == 'X')) {
            forced_integer = true;
        }
    }
    vstr_add_byte(&lex->vstr, static_cast<uint8_t>(lex->chr0));
    next_char(lex);

    while (!is_end(lex)) {
        if (!forced_integer && is_char_or(lex, 'e', 'E')) {
            lex->tok_kind = VN_TOKEN_FLOAT_OR_IMAG;
            vstr_add_byte(&lex->vstr, 'e');
            next_char(lex);
            if (is_char_or(lex, '+', '-')) {
                vstr_add_byte(&lex->vstr, static_cast<uint8_t>(lex->chr0));
                next_char(lex);
            }
        } else if (unichar_isident(lex->chr0) || is_char(lex, '.')) {
            if (is_char_or3(lex, '.', 'j', 'J')) {
                lex->tok_kind = VN_TOKEN_FLOAT_OR_IMAG;
            }
            if (!is_char(lex, '_')) {
                vstr_add_byte(&lex->vstr, static_cast<uint8_t>(lex->chr0));
            }
            next_char(lex);
        } else {
            break;
        }
    }
}

void lex_operator(vn_lexer_t *lex) {
    // Longest match against the window.
    const uint32_t window[3] = {lex->chr0, lex->chr1, lex->chr2};
    size_t best_len = 0;
    vn_token_kind_t best = VN_TOKEN_INVALID;
    for (size_t i = 0; i < VN_ARRAY_SIZE(op_table.kind); ++i) {
        const char *t = op_table.text[i];
        size_t n = 0;
        while (n < 3 && t[n] != '\0' && window[n] == static_cast<unsigned char>(t[n])) {
            ++n;
        }
        if ((n == 3 || t[n] == '\0') && n > best_len) {
            best_len = n;
            best = op_table.kind[i];
        }
    }
    if (best_len == 0) {
        // Not an operator (including a `!` without `=`): consume it and report it.
        lex->tok_kind = VN_TOKEN_INVALID;
        next_char(lex);
        return;
    }
    for (size_t i = 0; i < best_len; ++i) {
        next_char(lex);
    }
    lex->tok_kind = best;
    switch (best) {
        case VN_TOKEN_DEL_PAREN_OPEN:
        case VN_TOKEN_DEL_BRACKET_OPEN:
        case VN_TOKEN_DEL_BRACE_OPEN:
            ++lex->nested_bracket_level;
            break;
        case VN_TOKEN_DEL_PAREN_CLOSE:
        case VN_TOKEN_DEL_BRACKET_CLOSE:
        case VN_TOKEN_DEL_BRACE_CLOSE:
            --lex->nested_bracket_level;
            break;
        default:
            break;
    }
}

void lex_newline_and_indent(vn_lexer_t *lex) {
    skip_whitespace(lex, false);
    lex->tok_kind = VN_TOKEN_NEWLINE;

    size_t n = lex->column - 1;
    size_t top = indent_top(lex);
    if (n == top) {
        return;
    }
    if (n > top) {
        if (n > INDENT_WIDTH_MAX) {
            lex->tok_kind = VN_TOKEN_INVALID;
            return;
        }
        indent_push(lex, n);
        ++lex->emit_dent;
        return;
    }
    while (n < indent_top(lex)) {
        indent_pop(lex);
        --lex->emit_dent;
    }
    if (n != indent_top(lex)) {
        // Reported where the inconsistent indentation is, not at the end of the line before.
        lex->tok_kind = VN_TOKEN_DEDENT_MISMATCH;
        lex->tok_line = lex->line;
        lex->tok_column = lex->column;
    }
}

void start_injection(vn_lexer_t *lex) {
    vstr_add_byte(&lex->fstring_args, ')');
    lex->chr0_saved = lex->chr0;
    lex->chr1_saved = lex->chr1;
    lex->chr2_saved = lex->chr2;
    // The text is at least ".format()" long, so the first three bytes exist.
    VN_ASSERT(lex->fstring_args.len >= 3);
    lex->chr0 = static_cast<uint8_t>(lex->fstring_args.buf[0]);
    lex->chr1 = static_cast<uint8_t>(lex->fstring_args.buf[1]);
    lex->chr2 = static_cast<uint8_t>(lex->fstring_args.buf[2]);
    lex->fstring_args_idx = 3;
}

struct lexer_guard_t {
    nlr_jump_callback_node_t node;
    vn_lexer_t *lex;
};

void lexer_guard_free(nlr_jump_callback_node_t *node) {
    vn_lexer_free(reinterpret_cast<lexer_guard_t *>(node)->lex);
}

} // namespace

const char *vn_token_text(vn_token_kind_t kind) {
    if (kind >= VN_TOKEN_KW_FALSE && kind <= VN_TOKEN_KW_YIELD) {
        return keyword_text[kind - VN_TOKEN_KW_FALSE];
    }
    if (kind >= VN_TOKEN_OP_ASSIGN && kind < VN_TOKEN_NUMBER_OF) {
        return op_table.text[kind - VN_TOKEN_OP_ASSIGN];
    }
    if (kind == VN_TOKEN_ELLIPSIS) {
        return "...";
    }
    return nullptr;
}

void vn_lexer_to_next(vn_lexer_t *lex) {
    if (lex->fstring_args.len > 0 && !injecting(lex)) {
        // The previous token was an f-string: feed its arguments in as source text.
        start_injection(lex);
    }

    vstr_reset(&lex->vstr);
    bool had_newline = skip_whitespace(lex, true);
    lex->tok_line = lex->line;
    lex->tok_column = lex->column;

    if (lex->emit_dent < 0) {
        lex->tok_kind = VN_TOKEN_DEDENT;
        ++lex->emit_dent;
    } else if (lex->emit_dent > 0) {
        lex->tok_kind = VN_TOKEN_INDENT;
        --lex->emit_dent;
    } else if (had_newline) {
        lex_newline_and_indent(lex);
    } else if (is_end(lex)) {
        lex->tok_kind = VN_TOKEN_END;
    } else if (string_prefix_t p; string_prefix(lex, &p)) {
        lex_strings(lex);
    } else if (is_head_of_identifier(lex)) {
        lex_name(lex);
    } else if (is_digit(lex) || (is_char(lex, '.') && is_following_digit(lex))) {
        lex_number(lex);
    } else {
        lex_operator(lex);
    }
}

vn_lexer_t *vn_lexer_new(qstr source_name, vn_reader_t reader) {
    vn_lexer_t *lex = m_new_obj_maybe<vn_lexer_t>();
    if (lex == nullptr) {
        reader.close(reader.data);
        m_malloc_fail(sizeof(vn_lexer_t));
    }
    lex->source_name = source_name;
    lex->reader = reader;

    // From here on a raise (out of memory, \N in the first token) frees the lexer, which closes
    // the reader.
    lexer_guard_t guard;
    guard.lex = lex;
    nlr_push_jump_callback(&guard.node, lexer_guard_free);

    lex->alloc_indent_level = INDENT_STACK_INITIAL;
    lex->indent_level = m_new<uint16_t>(lex->alloc_indent_level);
    lex->num_indent_level = 1;
    lex->indent_level[0] = 0;
    vstr_init(&lex->vstr, TOKEN_TEXT_INITIAL);
    vstr_init(&lex->fstring_args, 0);

    // Prime the window: three characters through the ordinary path, so CR handling and the
    // final newline apply to the first characters as to all others.
    lex->chr0 = lex->chr1 = lex->chr2 = VN_READER_EOF;
    for (int i = 0; i < 3; ++i) {
        next_char(lex);
    }
    // A UTF-8 byte-order mark (editors on some hosts write one) is not part of the source.
    if (lex->chr0 == 0xef && lex->chr1 == 0xbb && lex->chr2 == 0xbf) {
        for (int i = 0; i < 3; ++i) {
            next_char(lex);
        }
    }
    lex->line = 1;
    lex->column = 1;

    vn_lexer_to_next(lex);
    if (lex->tok_column != 1 && lex->tok_kind != VN_TOKEN_NEWLINE) {
        // Indented first line: the parser reports "unexpected indent".
        lex->tok_kind = VN_TOKEN_INDENT;
    }

    nlr_pop_jump_callback(false);
    return lex;
}

vn_lexer_t *vn_lexer_new_from_str_len(qstr source_name, const char *str, size_t len, size_t free_len) {
    vn_reader_t reader;
    vn_reader_new_mem(&reader, reinterpret_cast<const uint8_t *>(str), len, free_len);
    return vn_lexer_new(source_name, reader);
}

void vn_lexer_free(vn_lexer_t *lex) {
    if (lex == nullptr) {
        return;
    }
    if (lex->reader.close != nullptr) {
        lex->reader.close(lex->reader.data);
    }
    vstr_clear(&lex->vstr);
    vstr_clear(&lex->fstring_args);
    m_del(lex->indent_level);
    m_del(lex);
}
