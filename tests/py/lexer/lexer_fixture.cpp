/*
 * Turns a lexer's token stream into one line of text that tests can compare. Each entry point
 * resets a shared static buffer, arms an nlr handler, creates a lexer and passes it to
 * render_stream, which appends token after token. A raise during creation or lexing jumps to the
 * else branch, which adds the exception's type name after whatever was already rendered. The
 * result is copied into a std::string only at the end, so the buffer can be reused by the next
 * call, but calls must not overlap.
 */
#include "lexer_fixture.h"

#include <cstdio>
#include <cstring>

#include "py/gc.h"
#include "py/nlr.h"
#include "py/obj.h"
#include "py/objexcept.h"
#include "py/qstr.h"
#include "py/vnstate.h"

namespace {

// The rendering is built in a plain buffer: no C++ object may be alive across a raise.
struct render_t {
    // Text past 1 MiB is dropped silently by put(), not reported.
    char buf[1 << 20];
    size_t len;
    bool positions;
};

void put(render_t *r, const char *s, size_t n) {
    // Keeps len at most sizeof(buf) - 1, so the subtraction cannot wrap and the terminating NUL
    // fits; once full, n becomes 0.
    if (r->len + n + 1 >= sizeof(r->buf)) {
        n = sizeof(r->buf) - r->len - 1;
    }
    memcpy(r->buf + r->len, s, n);
    r->len += n;
    r->buf[r->len] = '\0';
}

void puts_(render_t *r, const char *s) {
    put(r, s, strlen(s));
}

void put_text(render_t *r, const vstr_t *v) {
    for (size_t i = 0; i < v->len; ++i) {
        // Without the unsigned cast, a byte such as 0xe9 could be sign-extended and print as
        // \xffffffe9, cut short by esc, instead of \xe9.
        unsigned char c = static_cast<unsigned char>(v->buf[i]);
        if (c >= 0x20 && c < 0x7f && c != '"' && c != '\\') {
            char ch = static_cast<char>(c);
            put(r, &ch, 1);
        } else {
            char esc[8];
            snprintf(esc, sizeof(esc), "\\x%02x", c);
            puts_(r, esc);
        }
    }
}

void render_token(render_t *r, const vn_lexer_t *lex) {
    if (r->len > 0) {
        puts_(r, " ");
    }
    switch (lex->tok_kind) {
        case VN_TOKEN_END: puts_(r, "END"); break;
        case VN_TOKEN_INVALID: puts_(r, "INVALID"); break;
        case VN_TOKEN_DEDENT_MISMATCH: puts_(r, "MISMATCH"); break;
        case VN_TOKEN_LONELY_STRING_OPEN: puts_(r, "LONELY"); break;
        case VN_TOKEN_MALFORMED_FSTRING: puts_(r, "MALFORMED"); break;
        case VN_TOKEN_NEWLINE: puts_(r, "NL"); break;
        case VN_TOKEN_INDENT: puts_(r, "INDENT"); break;
        case VN_TOKEN_DEDENT: puts_(r, "DEDENT"); break;
        case VN_TOKEN_NAME: put(r, lex->vstr.buf, lex->vstr.len); break;
        case VN_TOKEN_INTEGER: puts_(r, "#"); put(r, lex->vstr.buf, lex->vstr.len); break;
        case VN_TOKEN_FLOAT_OR_IMAG: puts_(r, "~"); put(r, lex->vstr.buf, lex->vstr.len); break;
        case VN_TOKEN_STRING: puts_(r, "\""); put_text(r, &lex->vstr); puts_(r, "\""); break;
        case VN_TOKEN_BYTES: puts_(r, "b\""); put_text(r, &lex->vstr); puts_(r, "\""); break;
        default: puts_(r, vn_token_text(lex->tok_kind)); break;
    }
    if (r->positions) {
        // Two 20-digit numbers, "@", ":" and the NUL need 43 bytes.
        char pos[48];
        snprintf(pos, sizeof(pos), "@%zu:%zu", lex->tok_line, lex->tok_column);
        puts_(r, pos);
    }
}

render_t render;

void render_stream(vn_lexer_t *lex, size_t max_tokens) {
    // A new lexer already holds its first token, so rendering comes before advancing. At the limit
    // the lexer has still moved one token further: with max_tokens 1, a raise from the second
    // token shows up in the result.
    for (size_t n = 0; n < max_tokens; ++n) {
        render_token(&render, lex);
        if (lex->tok_kind == VN_TOKEN_END) {
            break;
        }
        vn_lexer_to_next(lex);
    }
    vn_lexer_free(lex);
}

void render_exception(vn_obj_t exc) {
    puts_(&render, render.len > 0 ? " raise " : "raise ");
    puts_(&render, qstr_str(vn_obj_get_type_qstr(exc)));
}

} // namespace

std::string lex_tokens(const char *src, size_t len, size_t max_tokens) {
    render.len = 0;
    render.buf[0] = '\0';
    render.positions = false;
    nlr_buf_t nlr;
    if (nlr_push(&nlr) == 0) {
        vn_lexer_t *lex = vn_lexer_new_from_str_len(qstr_from_str("<test>"), src, len, 0);
        render_stream(lex, max_tokens);
        // Only the normal path pops the handler; a raise has already removed it when the else
        // branch runs.
        nlr_pop();
    } else {
        render_exception(nlr.ret_val);
    }
    return std::string(render.buf, render.len);
}

std::string lex_positions(const std::string &src) {
    render.len = 0;
    render.buf[0] = '\0';
    render.positions = true;
    nlr_buf_t nlr;
    if (nlr_push(&nlr) == 0) {
        vn_lexer_t *lex = vn_lexer_new_from_str_len(qstr_from_str("<test>"), src.data(), src.size(), 0);
        render_stream(lex, 10000);
        nlr_pop();
    } else {
        render_exception(nlr.ret_val);
    }
    return std::string(render.buf, render.len);
}

std::string lex_tokens_from_reader(vn_reader_t reader, size_t max_tokens) {
    render.len = 0;
    render.buf[0] = '\0';
    render.positions = false;
    nlr_buf_t nlr;
    if (nlr_push(&nlr) == 0) {
        // Created under the handler because reading the first token can already raise.
        vn_lexer_t *lex = vn_lexer_new(qstr_from_str("<test>"), reader);
        render_stream(lex, max_tokens);
        nlr_pop();
    } else {
        render_exception(nlr.ret_val);
    }
    return std::string(render.buf, render.len);
}
