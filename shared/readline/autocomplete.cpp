// Tab completion (see autocomplete.h).
//
// Candidates are interned names: every name a program can type has been interned by the time
// it is bound (the compiler interns identifiers, attribute tables use built-in names), so
// walking the interned strings in number order and asking the object for each one finds every
// attribute, in a stable order, without needing to enumerate any object. Lookups go through the
// protected attribute load, which catches whatever a lookup raises; the whole completion runs
// under a handler of its own as well, so a failing lookup or a full heap never escapes into the
// line editor.
#include "shared/readline/autocomplete.h"

#include <string.h>

#include "py/misc.h"
#include "py/objmodule.h"
#include "py/qstr.h"
#include "py/runtime.h"

extern const vn_obj_module_t vn_module_builtins;

namespace {

constexpr size_t WORD_SLOT_LEN = 16;
constexpr size_t MAX_LINE_LEN = 64;
constexpr char IMPORT_WORD[] = "import ";
constexpr size_t IMPORT_WORD_LEN = sizeof(IMPORT_WORD) - 1;

// Where candidates are looked up: the globals of __main__ (with the built-ins behind them, for
// the first component of a word), any object, or the built-in module tables.
enum class scope_kind { MAIN, OBJECT, MODULES };

struct scope_t {
    scope_kind kind;
    vn_obj_t obj;
};

bool in_dict(vn_obj_dict_t *dict, qstr q) {
    return dict != nullptr && vn_map_lookup(&dict->map, VN_OBJ_NEW_QSTR(q), VN_MAP_LOOKUP) != nullptr;
}

// The value of `q` in the scope, or null.
vn_obj_t lookup(const scope_t &scope, qstr q) {
    switch (scope.kind) {
        case scope_kind::MAIN: {
            vn_map_elem_t *e = vn_map_lookup(&VN_STATE_VM(dict_main).map, VN_OBJ_NEW_QSTR(q), VN_MAP_LOOKUP);
            if (e != nullptr) {
                return e->value;
            }
            vn_obj_dict_t *override = VN_STATE_VM(vn_module_builtins_override_dict);
            if (override != nullptr) {
                e = vn_map_lookup(&override->map, VN_OBJ_NEW_QSTR(q), VN_MAP_LOOKUP);
                if (e != nullptr) {
                    return e->value;
                }
            }
            e = vn_map_lookup(&vn_module_builtins.globals->map, VN_OBJ_NEW_QSTR(q), VN_MAP_LOOKUP);
            return e != nullptr ? e->value : VN_OBJ_NULL;
        }
        case scope_kind::OBJECT: {
            vn_obj_t dest[2];
            vn_load_method_protected(scope.obj, q, dest, true);
            return dest[0];
        }
        case scope_kind::MODULES: {
            // The tables themselves: completing a name must not run a module's __init__.
            for (const vn_map_t *table : {&vn_builtin_module_map, &vn_builtin_extensible_module_map}) {
                vn_map_elem_t *e = vn_map_lookup(const_cast<vn_map_t *>(table), VN_OBJ_NEW_QSTR(q), VN_MAP_LOOKUP);
                if (e != nullptr) {
                    return e->value;
                }
            }
            return VN_OBJ_NULL;
        }
    }
    return VN_OBJ_NULL;
}

bool exists(const scope_t &scope, qstr q) {
    if (scope.kind == scope_kind::MAIN) {
        return in_dict(&VN_STATE_VM(dict_main), q) || in_dict(VN_STATE_VM(vn_module_builtins_override_dict), q) ||
               in_dict(vn_module_builtins.globals, q);
    }
    return lookup(scope, q) != VN_OBJ_NULL;
}

bool is_word_char(char c) {
    return unichar_isident((uint8_t)c) || c == '.';
}

bool matches(qstr q, const char *prefix, size_t prefix_len) {
    size_t n;
    const uint8_t *s = qstr_data(q, &n);
    if (n < prefix_len || memcmp(s, prefix, prefix_len) != 0) {
        return false;
    }
    // With nothing typed, private names are not offered.
    return prefix_len != 0 || s[0] != '_';
}

void print_candidates(const scope_t &scope, const char *prefix, size_t prefix_len,
                      const vn_print_t *print) {
    size_t line_len = MAX_LINE_LEN + 1;  // the first name always starts a new line
    qstr total = qstr_total();
    for (qstr q = 1; q < total; q++) {
        if (!matches(q, prefix, prefix_len) || !exists(scope, q)) {
            continue;
        }
        size_t n;
        const char *name = reinterpret_cast<const char *>(qstr_data(q, &n));
        size_t gap = (line_len + WORD_SLOT_LEN - 1) / WORD_SLOT_LEN * WORD_SLOT_LEN - line_len;
        if (gap < 2) {
            gap += WORD_SLOT_LEN;
        }
        if (line_len + gap + n <= MAX_LINE_LEN) {
            for (size_t i = 0; i < gap; i++) {
                vn_print_str(print, " ");
            }
            line_len += gap;
        } else {
            vn_print_str(print, "\n");
            line_len = 0;
        }
        vn_print_strn(print, name, n, 0, ' ', 0);
        line_len += n;
    }
    vn_print_str(print, "\n");
}

size_t complete(const char *text, size_t length, const vn_print_t *print, const char **completion) {
    // The word at the end of the text.
    size_t start = length;
    while (start > 0 && is_word_char(text[start - 1])) {
        start--;
    }
    const char *word = text + start;
    const char *word_end = text + length;

    scope_t scope = {scope_kind::MAIN, VN_OBJ_NULL};
    if (length >= IMPORT_WORD_LEN && memcmp(text, IMPORT_WORD, IMPORT_WORD_LEN) == 0) {
        scope.kind = scope_kind::MODULES;
    }

    // Every dotted component before the last names an attribute.
    for (;;) {
        const char *dot = static_cast<const char *>(memchr(word, '.', (size_t)(word_end - word)));
        if (dot == nullptr) {
            break;
        }
        qstr q = qstr_find_strn(word, (size_t)(dot - word));
        if (q == VN_QSTRnull || dot == word) {
            return 0;
        }
        vn_obj_t obj = lookup(scope, q);
        if (obj == VN_OBJ_NULL) {
            return 0;
        }
        scope = {scope_kind::OBJECT, obj};
        word = dot + 1;
    }
    size_t prefix_len = (size_t)(word_end - word);

    // The first candidate, and how much every candidate has in common with it.
    qstr first = VN_QSTRnull;
    size_t count = 0;
    size_t common = 0;
    const uint8_t *first_data = nullptr;
    qstr total = qstr_total();
    for (qstr q = 1; q < total; q++) {
        if (!matches(q, word, prefix_len) || !exists(scope, q)) {
            continue;
        }
        size_t n;
        const uint8_t *s = qstr_data(q, &n);
        count++;
        if (first == VN_QSTRnull) {
            first = q;
            first_data = s;
            common = n;
            continue;
        }
        size_t k = prefix_len;
        while (k < common && k < n && s[k] == first_data[k]) {
            k++;
        }
        common = k;
    }

    if (first == VN_QSTRnull) {
        // "imp" becomes "import ".
        if (length > 0 && length < IMPORT_WORD_LEN && memcmp(text, IMPORT_WORD, length) == 0) {
            *completion = IMPORT_WORD + length;
            return IMPORT_WORD_LEN - length;
        }
        return 0;
    }
    if (count == 1 || common > prefix_len) {
        *completion = reinterpret_cast<const char *>(first_data) + prefix_len;
        return common - prefix_len;  // 0 when the one candidate is typed out already
    }
    print_candidates(scope, word, prefix_len, print);
    return VN_REPL_AUTOCOMPLETE_LISTED;
}

}  // namespace

size_t vn_repl_autocomplete(const char *text, size_t length, const vn_print_t *print,
                            const char **completion) {
    nlr_buf_t nlr;
    // Written after the push and read after a jump.
    volatile size_t result = 0;
    if (nlr_push(&nlr) == 0) {
        result = complete(text, length, print, completion);
        nlr_pop();
    } else {
        result = 0;
    }
    return result;
}
