// The continuation rule of the friendly REPL (see repl.h).
//
// This is a scan of the text, not a parse: it tracks only the quote state, the three bracket
// depths and comments, which is all it takes to tell "the user is still typing" from "run it".
// Whatever it gets wrong, the compiler reports as a syntax error, so it errs towards running.
#include "shared/runtime/repl.h"

#include <string.h>

#include "py/misc.h"

namespace {

constexpr const char *COMPOUND_KEYWORDS[] = {"if", "while", "for", "try", "with", "def", "class", "async"};

// `text` starts with `word` followed by a character that cannot continue an identifier.
bool starts_with_word(const char *text, const char *word) {
    size_t n = strlen(word);
    return strncmp(text, word, n) == 0 && !unichar_isident((uint8_t)text[n]) &&
           !UTF8_IS_NONASCII((uint8_t)text[n]);
}

bool starts_compound_statement(const char *text) {
    if (text[0] == '@') {
        return true;
    }
    for (const char *word : COMPOUND_KEYWORDS) {
        if (starts_with_word(text, word)) {
            return true;
        }
    }
    return false;
}

enum quote_t { Q_NONE, Q_SINGLE, Q_DOUBLE, Q_TRIPLE_SINGLE, Q_TRIPLE_DOUBLE };

}  // namespace

bool vn_repl_continue_with_input(const char *input) {
    if (input[0] == '\0') {
        return false;
    }
    quote_t quote = Q_NONE;
    int paren = 0;
    int bracket = 0;
    int brace = 0;
    const char *last = input;
    bool last_in_comment = false;
    for (const char *p = input; *p != '\0'; p++) {
        last = p;
        last_in_comment = false;
        char c = *p;
        if (c == '\'' || c == '"') {
            quote_t one = c == '\'' ? Q_SINGLE : Q_DOUBLE;
            quote_t three = c == '\'' ? Q_TRIPLE_SINGLE : Q_TRIPLE_DOUBLE;
            bool tripled = p[1] == c && p[2] == c;
            if (quote == Q_NONE) {
                quote = tripled ? three : one;
            } else if (quote == three && tripled) {
                quote = Q_NONE;
            } else if (quote == one) {
                quote = Q_NONE;
                tripled = false;
            } else {
                tripled = false;  // an ordinary character inside the other kind of string
            }
            if (tripled) {
                p += 2;
                last = p;
            }
        } else if (c == '\\' && quote != Q_NONE && (p[1] == '\'' || p[1] == '"' || p[1] == '\\')) {
            p++;
            last = p;
        } else if (quote == Q_NONE) {
            switch (c) {
                case '#':
                    // A comment runs to the end of its line.
                    while (p[1] != '\0' && p[1] != '\n') {
                        p++;
                    }
                    last = p;
                    last_in_comment = true;
                    break;
                case '(': paren++; break;
                case ')': paren--; break;
                case '[': bracket++; break;
                case ']': bracket--; break;
                case '{': brace++; break;
                case '}': brace--; break;
                default: break;
            }
        }
    }
    if (quote == Q_TRIPLE_SINGLE || quote == Q_TRIPLE_DOUBLE) {
        return true;
    }
    if (quote == Q_NONE && (paren > 0 || bracket > 0 || brace > 0)) {
        return true;
    }
    if (*last == '\\' && !last_in_comment) {
        return true;
    }
    if (*last == '\n') {
        return false;
    }
    return starts_compound_statement(input);
}
