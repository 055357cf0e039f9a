// The snippet evaluator of the string tests (see str_eval.h).
//
// Raising crosses these frames without running destructors, so the parser keeps only plain
// data in them: fixed arrays and object words (the collector finds the words on the stack).
#include "str_eval.h"

#include <cctype>
#include <cstdlib>
#include <cstring>

#include "py/objstr.h"

namespace {

constexpr size_t MAX_VARS = 16;
constexpr size_t MAX_ARGS = 16;
constexpr size_t MAX_NAME = 24;
constexpr size_t MAX_STMT = 1024;

// State of one program run. The text pointer changes with each statement, while the variables,
// held in parallel arrays filled up to n_vars, last until run_program returns.
struct ev_t {
    const char *s;  // parse position in the current statement (zero-terminated copy)
    char var_name[MAX_VARS][MAX_NAME];
    vn_obj_t var_value[MAX_VARS];
    size_t n_vars;
};

// Raises with the unread rest of the statement in the message. It doesn't return, so callers need
// no error check and a function may end in this call.
VN_NORETURN void syntax(ev_t *e, const char *what) {
    vn_raise_msg_varg(&vn_type_SyntaxError, "snippet: %s at '%s'", what, e->s);
}

bool is_ident(char c) {
    return isalnum(static_cast<unsigned char>(c)) || c == '_';
}

void ws(ev_t *e) {
    while (*e->s == ' ') {
        e->s++;
    }
}

// Tests a plain prefix, so = also matches the start of ==; a caller that cares has to test the
// longer token as well. Leading spaces are consumed even when the answer is false.
bool peek(ev_t *e, const char *tok) {
    ws(e);
    return strncmp(e->s, tok, strlen(tok)) == 0;
}

bool eat(ev_t *e, const char *tok) {
    if (!peek(e, tok)) {
        return false;
    }
    e->s += strlen(tok);
    return true;
}

// Unlike eat, wants the word to end there: 'in' matches in 'in x' but not in 'index'.
bool eat_word(ev_t *e, const char *w) {
    ws(e);
    size_t n = strlen(w);
    if (strncmp(e->s, w, n) == 0 && !is_ident(e->s[n])) {
        e->s += n;
        return true;
    }
    return false;
}

void expect(ev_t *e, const char *tok) {
    if (!eat(e, tok)) {
        syntax(e, tok);
    }
}

// An identifier at the position (copied into out), or false.
bool parse_name(ev_t *e, char *out) {
    ws(e);
    if (!isalpha(static_cast<unsigned char>(*e->s)) && *e->s != '_') {
        return false;
    }
    size_t n = 0;
    while (is_ident(*e->s)) {
        // One byte is kept for the terminator. A longer name is read to its end but only its first
        // 23 characters are stored, so names that agree in those are the same variable.
        if (n + 1 < MAX_NAME) {
            out[n++] = *e->s;
        }
        e->s++;
    }
    out[n] = 0;
    return true;
}

// Skips a quoted string or a bracketed group starting at p; returns the position after it.
const char *skip_group(const char *p) {
    char c = *p;
    if (c == '\'' || c == '"') {
        p++;
        while (*p && *p != c) {
            // A backslash takes the next character with it, so the quote in 'a\'b' doesn't end the
            // string. At the very end of the text the step is 1, to stop on the terminator.
            p += (*p == '\\' && p[1]) ? 2 : 1;
        }
        return *p ? p + 1 : p;
    }
    char close = c == '(' ? ')' : (c == '[' ? ']' : '}');
    p++;
    while (*p && *p != close) {
        // Inner groups and strings are skipped whole, so a closing bracket inside them can't end
        // this one: in [a[0], ']'] the first two ] are passed over.
        if (*p == '\'' || *p == '"' || *p == '(' || *p == '[' || *p == '{') {
            p = skip_group(p);
        } else {
            p++;
        }
    }
    return *p ? p + 1 : p;
}

// The first top-level occurrence of one of `chars` in [p, end), or end.
const char *find_top(const char *p, const char *end, const char *chars) {
    while (p < end && *p) {
        if (*p == '\'' || *p == '"' || *p == '(' || *p == '[' || *p == '{') {
            p = skip_group(p);
            continue;
        }
        if (strchr(chars, *p)) {
            return p;
        }
        p++;
    }
    return end;
}

int hex_value(ev_t *e, int digits) {
    int v = 0;
    for (int i = 0; i < digits; i++) {
        char c = *e->s++;
        if (!isxdigit(static_cast<unsigned char>(c))) {
            syntax(e, "hex escape");
        }
        // Each digit multiplies what came before by 16: for \x41, v goes from 0 to 4 to 4 * 16 + 1
        // = 65.
        v = v * 16 + (isdigit(static_cast<unsigned char>(c)) ? c - '0' : (tolower(c) - 'a' + 10));
    }
    return v;
}

// Starts on the opening quote, after any b prefix, and leaves the position behind the closing one.
// buf has the size of a whole statement, which is enough because no escape decodes to more bytes
// than it takes to write.
vn_obj_t parse_string(ev_t *e, bool is_bytes) {
    char q = *e->s++;
    uint8_t buf[MAX_STMT];
    size_t n = 0;
    while (*e->s != q) {
        if (*e->s == 0) {
            syntax(e, "unterminated string");
        }
        uint8_t c = static_cast<uint8_t>(*e->s++);
        if (c != '\\') {
            buf[n++] = c;
            continue;
        }
        c = static_cast<uint8_t>(*e->s++);
        unichar code;
        switch (c) {
            case 'n':
                code = '\n';
                break;
            case 'r':
                code = '\r';
                break;
            case 't':
                code = '\t';
                break;
            case 'v':
                code = '\v';
                break;
            case 'f':
                code = '\f';
                break;
            // Reads a single zero digit, not an octal number: \012 gives a zero character followed
            // by the text 12.
            case '0':
                code = 0;
                break;
            case 'x':
                code = static_cast<unichar>(hex_value(e, 2));
                break;
            case 'u':
                code = static_cast<unichar>(hex_value(e, 4));
                break;
            case 'U':
                code = static_cast<unichar>(hex_value(e, 8));
                break;
            // Any other character stands for itself and the backslash is dropped, so \q gives q,
            // where Python would keep both.
            default:
                code = c;  // \\ \' \"
                break;
        }
        // The same escape differs by kind: \xe9 is the single byte E9 in bytes, but the character
        // U+00E9 in a str, encoded as the two bytes C3 A9.
        if (is_bytes) {
            buf[n++] = static_cast<uint8_t>(code);
        } else {
            n += utf8_encode(code, buf + n);
        }
    }
    e->s++;
    return is_bytes ? vn_obj_new_bytes(buf, n) : vn_obj_new_str(reinterpret_cast<const char *>(buf), n);
}

vn_obj_t parse_number(ev_t *e) {
    const char *start = e->s;
    bool is_float = false;
    while (isdigit(static_cast<unsigned char>(*e->s))) {
        e->s++;
    }
    // A dot counts only with a digit behind it; otherwise it is left for parse_trailers, which
    // reads it as the start of a method call.
    if (*e->s == '.' && isdigit(static_cast<unsigned char>(e->s[1]))) {
        is_float = true;
        e->s++;
        while (isdigit(static_cast<unsigned char>(*e->s))) {
            e->s++;
        }
    }
    if (*e->s == 'e' && (isdigit(static_cast<unsigned char>(e->s[1])) || e->s[1] == '-' || e->s[1] == '+')) {
        is_float = true;
        e->s += 2;
        while (isdigit(static_cast<unsigned char>(*e->s))) {
            e->s++;
        }
    }
    if (is_float) {
        return vn_obj_new_float(strtof(start, nullptr));
    }
    return VN_OBJ_NEW_SMALL_INT(static_cast<vn_int_t>(strtol(start, nullptr, 10)));
}

// Declared early because the grammar is recursive: arguments, items and indexes are whole
// expressions again. From loosest to tightest: comparisons and membership here, + in parse_arith,
// * and % in parse_term, minus in parse_unary, then an atom with its trailers. Values are computed
// while parsing; there is no syntax tree.
vn_obj_t parse_expr(ev_t *e);

// Positional arguments into args[first..], keyword pairs after them; returns the counts.
void parse_args(ev_t *e, vn_obj_t *args, size_t first, size_t *n_pos, size_t *n_kw) {
    // The opening parenthesis is already eaten. Keyword pairs wait here and are copied behind the
    // positional values at the end: for f(1, k=2), args gets 1, the qstr k and 2, with *n_pos = 1
    // and *n_kw = 1.
    vn_obj_t kw[2 * MAX_ARGS];
    size_t np = 0, nk = 0;
    if (!eat(e, ")")) {
        for (;;) {
            const char *save = e->s;
            char name[MAX_NAME];
            // A name is a keyword only when a single = follows. For f(x == 1) or f(x) the position
            // goes back to save and the whole argument is parsed as an expression.
            if (parse_name(e, name) && peek(e, "=") && !peek(e, "==")) {
                eat(e, "=");
                kw[2 * nk] = VN_OBJ_NEW_QSTR(qstr_from_str(name));
                kw[2 * nk + 1] = parse_expr(e);
                nk++;
            } else {
                e->s = save;
                args[first + np++] = parse_expr(e);
            }
            if (eat(e, ")")) {
                break;
            }
            expect(e, ",");
        }
    }
    memcpy(args + first + np, kw, 2 * nk * sizeof(vn_obj_t));
    *n_pos = np;
    *n_kw = nk;
}

const vn_obj_type_t *type_named(const char *name) {
    if (strcmp(name, "str") == 0) {
        return &vn_type_str;
    }
    if (strcmp(name, "bytes") == 0) {
        return &vn_type_bytes;
    }
    if (strcmp(name, "bytearray") == 0) {
        return &vn_type_bytearray;
    }
    return nullptr;
}

// The member `name` of a type's method table, or null.
vn_obj_t type_member(const vn_obj_type_t *type, const char *name) {
    if (!VN_OBJ_TYPE_HAS_SLOT(type, locals_dict)) {
        return VN_OBJ_NULL;
    }
    // A name that isn't a known qstr can't be a key, and the null test in the loop keeps it from
    // matching one. The search covers the type's own table, not that of a base type.
    qstr q = qstr_find_strn(name, strlen(name));
    const vn_map_t *map = &VN_OBJ_TYPE_GET_SLOT(type, locals_dict)->map;
    for (size_t i = 0; i < map->used; i++) {
        if (q != VN_QSTRnull && map->table[i].key == VN_OBJ_NEW_QSTR(q)) {
            return map->table[i].value;
        }
    }
    return VN_OBJ_NULL;
}

// Calls a member found on `type` with self (or, for a class method, the type) first.
vn_obj_t call_member(ev_t *e, const vn_obj_type_t *type, vn_obj_t self, const char *name) {
    vn_obj_t member = type_member(type, name);
    if (member == VN_OBJ_NULL) {
        vn_raise_msg_varg(&vn_type_AttributeError, "'%q' object has no attribute '%s'",
                          static_cast<qstr>(type->name), name);
    }
    // Room for self, MAX_ARGS positional values and MAX_ARGS keyword pairs of two words each.
    // Arguments are parsed in from index 1, so that args[0] can be filled afterwards without
    // moving them.
    vn_obj_t args[1 + 3 * MAX_ARGS];
    size_t np, nk;
    parse_args(e, args, 1, &np, &nk);
    // This class method isn't called through its wrapper: the wrapped function is taken out and
    // gets the type in place of self, whether the call was written on the type or on an instance.
    if (member == VN_OBJ_FROM_PTR(&vn_bytes_fromhex_obj)) {
        args[0] = VN_OBJ_FROM_PTR(type);
        return vn_call_function_n_kw(vn_bytes_fromhex_obj.fun, np + 1, nk, args);
    }
    // Written on the type itself, as in str.upper('a'): the first argument acts as self, so the
    // call starts at args + 1 and counts np alone.
    if (self == VN_OBJ_NULL) {
        return vn_call_function_n_kw(member, np, nk, args + 1);  // an unbound method
    }
    args[0] = self;
    return vn_call_function_n_kw(member, np + 1, nk, args);
}

vn_obj_t print_to_str(vn_obj_t o, vn_print_kind_t kind) {
    vstr_t vstr;
    vn_print_t print;
    vstr_init_print(&vstr, 16, &print);
    vn_obj_print_helper(&print, o, kind);
    return vn_obj_new_str_from_vstr(&vstr);
}

// Steps an iterator made by a get-iterator slot (the runtime's job, done here directly).
vn_obj_t iterate_to_list(vn_obj_t o) {
    // The iterator may live in this stack buffer, so it must not outlast the function; only the
    // list is returned.
    vn_obj_iter_buf_t buf;
    vn_obj_t it = vn_getiter(o, &buf);
    vn_obj_t list = vn_obj_new_list(0, nullptr);
    vn_obj_t item;
    while ((item = vn_iternext(it)) != VN_OBJ_STOP_ITERATION) {
        vn_obj_list_append(list, item);
    }
    return list;
}

vn_obj_t call_builtin(ev_t *e, const char *name) {
    vn_obj_t args[3 * MAX_ARGS];
    size_t np, nk;
    parse_args(e, args, 0, &np, &nk);
    // Constructors come before the argument check because their arguments are passed on as they
    // are, keywords included; the functions below take exactly one.
    if (const vn_obj_type_t *t = type_named(name)) {
        return VN_OBJ_TYPE_GET_SLOT(t, make_new)(t, np, nk, args);
    }
    if (np != 1 || nk != 0) {
        syntax(e, "one argument expected");
    }
    vn_obj_t a = args[0];
    if (strcmp(name, "repr") == 0) {
        return print_to_str(a, PRINT_REPR);
    }
    if (strcmp(name, "len") == 0) {
        return vn_obj_len(a);
    }
    if (strcmp(name, "hash") == 0) {
        if (vn_obj_is_str_or_bytes(a)) {
            return VN_OBJ_NEW_SMALL_INT(static_cast<vn_int_t>(vn_obj_str_get_hash(a)));
        }
        return vn_unary_op(VN_UNARY_OP_HASH, a);
    }
    if (strcmp(name, "list") == 0) {
        return iterate_to_list(a);
    }
    if (strcmp(name, "bool") == 0) {
        return vn_obj_new_bool(vn_obj_is_true(a));
    }
    syntax(e, "unknown function");
}

vn_obj_t parse_subscript_index(ev_t *e, vn_obj_slice_t *slice) {
    // Parts left out stay None. In x[1:] the colon moves n to 1 and ] ends the loop, giving (1,
    // None, None); x[::2] gives (None, None, 2). A third colon raises.
    vn_obj_t parts[3] = {vn_const_none, vn_const_none, vn_const_none};
    size_t n = 0;
    bool is_slice = false;
    for (;;) {
        if (!peek(e, ":") && !peek(e, "]")) {
            parts[n] = parse_expr(e);
        }
        if (eat(e, ":")) {
            is_slice = true;
            if (++n == 3) {
                syntax(e, "slice");
            }
            continue;
        }
        expect(e, "]");
        break;
    }
    if (!is_slice) {
        return parts[0];
    }
    // A slice on the native stack, as the interpreter builds for x[a:b].
    slice->base.type = &vn_type_slice;
    slice->start = parts[0];
    slice->stop = parts[1];
    slice->step = parts[2];
    return VN_OBJ_FROM_PTR(slice);
}

// Trailers after a value. With a store target, a final subscript is not loaded: its base and
// index are returned instead (the index may point at *slice).
vn_obj_t parse_trailers(ev_t *e, vn_obj_t v, vn_obj_t *store_base, vn_obj_t *store_index,
                        vn_obj_slice_t *store_slice) {
    for (;;) {
        if (peek(e, ".")) {
            e->s++;
            char name[MAX_NAME];
            if (!parse_name(e, name)) {
                syntax(e, "attribute");
            }
            expect(e, "(");
            v = call_member(e, vn_obj_get_type(v), v, name);
        } else if (peek(e, "[")) {
            e->s++;
            vn_obj_slice_t slice;
            bool is_final = false;
            // Looks ahead from the opening bracket to see whether only spaces follow its group.
            // For the target d['k'][0] the first subscript is loaded as usual; the second ends the
            // text, so the value of d['k'] becomes the base and 0 the index.
            if (store_base != nullptr) {
                const char *after = skip_group(e->s - 1);
                while (*after == ' ') {
                    after++;
                }
                is_final = *after == 0;
            }
            // A slice index that is handed back must point into the caller's slice, because the
            // local one ends with this frame.
            vn_obj_t index = parse_subscript_index(e, is_final ? store_slice : &slice);
            if (is_final) {
                *store_base = v;
                *store_index = index;
                return v;
            }
            // The third argument picks the action: the sentinel loads, null deletes and another
            // value stores, as run_statement uses them.
            v = vn_obj_subscr(v, index, VN_OBJ_SENTINEL);
        } else {
            return v;
        }
    }
}

vn_obj_t *find_var(ev_t *e, const char *name) {
    for (size_t i = 0; i < e->n_vars; i++) {
        if (strcmp(e->var_name[i], name) == 0) {
            return &e->var_value[i];
        }
    }
    return nullptr;
}

vn_obj_t parse_atom(ev_t *e) {
    ws(e);
    char c = *e->s;
    if (c == '\'' || c == '"') {
        return parse_string(e, false);
    }
    if (c == 'b' && (e->s[1] == '\'' || e->s[1] == '"')) {
        e->s++;
        return parse_string(e, true);
    }
    if (isdigit(static_cast<unsigned char>(c))) {
        return parse_number(e);
    }
    if (c == '(' || c == '[') {
        char close[2] = {c == '(' ? ')' : ']', 0};
        e->s++;
        vn_obj_t items[MAX_ARGS];
        size_t n = 0;
        // Tells (x), which is x itself, from (x,), a tuple of one. For () the closing token is
        // eaten at once and the tuple is empty.
        bool trailing_comma = false;
        while (!eat(e, close)) {
            items[n++] = parse_expr(e);
            trailing_comma = eat(e, ",");
            if (!trailing_comma) {
                expect(e, close);
                break;
            }
        }
        if (c == '[') {
            return vn_obj_new_list(n, items);
        }
        if (n == 1 && !trailing_comma) {
            return items[0];  // parentheses only
        }
        return vn_obj_new_tuple(n, items);
    }
    if (c == '{') {
        e->s++;
        vn_obj_t d = vn_obj_new_dict(0);
        while (!eat(e, "}")) {
            vn_obj_t k = parse_expr(e);
            expect(e, ":");
            vn_obj_dict_store(d, k, parse_expr(e));
            if (!eat(e, ",")) {
                expect(e, "}");
                break;
            }
        }
        return d;
    }
    char name[MAX_NAME];
    if (!parse_name(e, name)) {
        syntax(e, "value");
    }
    if (strcmp(name, "None") == 0) {
        return vn_const_none;
    }
    if (strcmp(name, "True") == 0) {
        return vn_const_true;
    }
    if (strcmp(name, "False") == 0) {
        return vn_const_false;
    }
    // The parenthesis is tested before the type names: str(...) is a constructor call, while str
    // without one must go on as str.method(...). Variables come last, so they can't hide a type or
    // a constant.
    if (eat(e, "(")) {
        return call_builtin(e, name);
    }
    if (const vn_obj_type_t *t = type_named(name)) {
        expect(e, ".");
        char member[MAX_NAME];
        if (!parse_name(e, member)) {
            syntax(e, "attribute");
        }
        expect(e, "(");
        return call_member(e, t, VN_OBJ_NULL, member);
    }
    vn_obj_t *var = find_var(e, name);
    if (var == nullptr) {
        vn_raise_msg_varg(&vn_type_NameError, "name '%s' isn't defined", name);
    }
    return *var;
}

vn_obj_t parse_unary(ev_t *e) {
    // The minus applies after the trailers, so -x[0] negates the element, and it may be repeated,
    // as in --1. An operand that isn't a small int is read as a float.
    if (eat(e, "-")) {
        vn_obj_t v = parse_unary(e);
        if (VN_OBJ_IS_SMALL_INT(v)) {
            return VN_OBJ_NEW_SMALL_INT(-VN_OBJ_SMALL_INT_VALUE(v));
        }
        return vn_obj_new_float(-vn_obj_float_get(v));
    }
    return parse_trailers(e, parse_atom(e), nullptr, nullptr, nullptr);
}

// The operator as the code under test sees it: the left operand's slot, then the plain form
// of an in-place operator, then the right operand's reflected slot.
vn_obj_t binop(vn_binary_op_t op, vn_obj_t lhs, vn_obj_t rhs) {
    if (op == VN_BINARY_OP_EQUAL || op == VN_BINARY_OP_NOT_EQUAL) {
        return vn_obj_equal_not_equal(op, lhs, rhs);
    }
    const vn_obj_type_t *lt = vn_obj_get_type(lhs);
    const vn_obj_type_t *rt = vn_obj_get_type(rhs);
    // The container is the right operand, so its slot is asked, with the operands swapped. A null
    // result means that the slot gives no answer.
    if (op == VN_BINARY_OP_IN || op == VN_BINARY_OP_NOT_IN) {
        vn_obj_t r = VN_OBJ_NULL;
        if (VN_OBJ_TYPE_HAS_SLOT(rt, binary_op)) {
            r = VN_OBJ_TYPE_GET_SLOT(rt, binary_op)(VN_BINARY_OP_CONTAINS, rhs, lhs);
        }
        if (r == VN_OBJ_NULL) {
            // The runtime's fallback: iterate the container.
            vn_obj_iter_buf_t buf;
            vn_obj_t it = vn_getiter(rhs, &buf);
            vn_obj_t item;
            r = vn_const_false;
            while ((item = vn_iternext(it)) != VN_OBJ_STOP_ITERATION) {
                if (vn_obj_equal(item, lhs)) {
                    r = vn_const_true;
                    break;
                }
            }
        }
        return op == VN_BINARY_OP_IN ? r : vn_obj_new_bool(r != vn_const_true);
    }
    // The int slot is skipped on both sides from here on. 3 * 'ab' therefore goes to the reflected
    // slot of str, with 'ab' as first operand, and 1 + 2 ends in the TypeError below.
    if (VN_OBJ_TYPE_HAS_SLOT(lt, binary_op) && lt != &vn_type_int) {
        vn_obj_t r = VN_OBJ_TYPE_GET_SLOT(lt, binary_op)(op, lhs, rhs);
        // An in-place operator that the slot declines is tried again in its plain form: += becomes
        // +. The shift needs both groups of the enum to list the operators in the same order.
        if (r == VN_OBJ_NULL && op >= VN_BINARY_OP_INPLACE_OR && op <= VN_BINARY_OP_INPLACE_POWER) {
            op = static_cast<vn_binary_op_t>(op + (VN_BINARY_OP_OR - VN_BINARY_OP_INPLACE_OR));
            r = VN_OBJ_TYPE_GET_SLOT(lt, binary_op)(op, lhs, rhs);
        }
        if (r != VN_OBJ_NULL) {
            return r;
        }
    }
    // Needed when the left slot was skipped above; if it was tried, op is plain already and this
    // changes nothing.
    if (op >= VN_BINARY_OP_INPLACE_OR && op <= VN_BINARY_OP_INPLACE_POWER) {
        op = static_cast<vn_binary_op_t>(op + (VN_BINARY_OP_OR - VN_BINARY_OP_INPLACE_OR));
    }
    if (op >= VN_BINARY_OP_OR && op <= VN_BINARY_OP_POWER && VN_OBJ_TYPE_HAS_SLOT(rt, binary_op) &&
        rt != &vn_type_int) {
        vn_binary_op_t rop = static_cast<vn_binary_op_t>(op + (VN_BINARY_OP_REVERSE_OR - VN_BINARY_OP_OR));
        vn_obj_t r = VN_OBJ_TYPE_GET_SLOT(rt, binary_op)(rop, rhs, lhs);
        if (r != VN_OBJ_NULL) {
            return r;
        }
    }
    vn_raise_msg_varg(&vn_type_TypeError, "unsupported types for %q: '%q', '%q'",
                      static_cast<qstr>(vn_binary_op_method_name[op]), vn_obj_get_type_qstr(lhs),
                      vn_obj_get_type_qstr(rhs));
}

vn_obj_t parse_term(ev_t *e) {
    vn_obj_t v = parse_unary(e);
    for (;;) {
        // eat would take the * of *= for a multiplication, so the in-place forms have to end the
        // term first.
        if (peek(e, "*=") || peek(e, "%=")) {
            return v;
        }
        if (eat(e, "*")) {
            v = binop(VN_BINARY_OP_MULTIPLY, v, parse_unary(e));
        } else if (eat(e, "%")) {
            v = binop(VN_BINARY_OP_MODULO, v, parse_unary(e));
        } else {
            return v;
        }
    }
}

vn_obj_t parse_arith(ev_t *e) {
    vn_obj_t v = parse_term(e);
    while (!peek(e, "+=") && eat(e, "+")) {
        v = binop(VN_BINARY_OP_ADD, v, parse_term(e));
    }
    return v;
}

vn_obj_t parse_expr(ev_t *e) {
    vn_obj_t v = parse_arith(e);
    // Longer tokens come first: < would otherwise match the start of <= and leave the = behind.
    static const struct {
        const char *tok;
        vn_binary_op_t op;
    } ops[] = {
        {"==", VN_BINARY_OP_EQUAL}, {"!=", VN_BINARY_OP_NOT_EQUAL}, {"<=", VN_BINARY_OP_LESS_EQUAL},
        {">=", VN_BINARY_OP_MORE_EQUAL}, {"<", VN_BINARY_OP_LESS}, {">", VN_BINARY_OP_MORE},
    };
    // One comparison at most: a statement a < b < c leaves '< c' unread, which run_statement
    // reports as trailing text.
    for (const auto &o : ops) {
        if (eat(e, o.tok)) {
            return binop(o.op, v, parse_arith(e));
        }
    }
    if (eat_word(e, "in")) {
        return binop(VN_BINARY_OP_IN, v, parse_arith(e));
    }
    // The word not is accepted only as part of 'not in'; otherwise the position goes back and it
    // stays unread.
    const char *save = e->s;
    if (eat_word(e, "not")) {
        if (eat_word(e, "in")) {
            return binop(VN_BINARY_OP_NOT_IN, v, parse_arith(e));
        }
        e->s = save;
    }
    return v;
}

// One statement, as a zero-terminated text. Returns its value (null for a statement).
vn_obj_t run_statement(ev_t *e, const char *stmt) {
    e->s = stmt;
    const char *end = stmt + strlen(stmt);
    // Only a subscript can be deleted: parse_trailers hands back the last one unloaded. del x has
    // none, so base stays null and the statement raises.
    if (eat_word(e, "del")) {
        vn_obj_t base = VN_OBJ_NULL, index = VN_OBJ_NULL;
        vn_obj_slice_t slice;
        parse_trailers(e, parse_atom(e), &base, &index, &slice);
        if (base == VN_OBJ_NULL) {
            syntax(e, "del target");
        }
        vn_obj_subscr(base, index, VN_OBJ_NULL);
        return VN_OBJ_NULL;
    }
    // An assignment: a top-level '=' that is not part of a comparison.
    const char *eq = stmt;
    for (;;) {
        // An = inside strings or brackets is passed over, so keyword arguments don't count. For a
        // == b the first = has another behind it, both are stepped over and the search reaches
        // end, which makes it an expression.
        eq = find_top(eq, end, "=");
        if (eq == end) {
            break;
        }
        bool comparison = eq[1] == '=' || (eq > stmt && strchr("=!<>", eq[-1]));
        if (!comparison) {
            break;
        }
        eq += 2;
    }
    if (eq == end) {
        vn_obj_t v = parse_expr(e);
        ws(e);
        if (*e->s) {
            syntax(e, "trailing text");
        }
        return v;
    }
    vn_binary_op_t aug = VN_BINARY_OP_NUM_RUNTIME;  // none
    if (eq > stmt && (eq[-1] == '+' || eq[-1] == '*')) {
        aug = eq[-1] == '+' ? VN_BINARY_OP_INPLACE_ADD : VN_BINARY_OP_INPLACE_MULTIPLY;
    }
    char target[MAX_STMT];
    // For 'x += 1', eq is at offset 3 and one is taken off for the +, so the target is 'x ' with 2
    // characters.
    size_t tlen = static_cast<size_t>(eq - stmt) - (aug != VN_BINARY_OP_NUM_RUNTIME ? 1 : 0);
    memcpy(target, stmt, tlen);
    target[tlen] = 0;
    e->s = eq + 1;
    // The right side is evaluated before the target is looked at, so its effects come first, and x
    // = x needs x to exist already.
    vn_obj_t value = parse_expr(e);
    ws(e);
    if (*e->s) {
        syntax(e, "trailing text");
    }
    // The copy knows the variables set so far but has its own position, and its errors show the
    // target text. New variables must go into e, since the copy is dropped.
    ev_t sub = *e;
    sub.s = target;
    char name[MAX_NAME];
    const char *save = sub.s;
    // A name that fills the whole target is a variable. With anything behind it, as in x[0], the
    // position is reset and the target is parsed as a subscript.
    if (parse_name(&sub, name)) {
        ws(&sub);
        if (*sub.s == 0) {
            vn_obj_t *var = find_var(e, name);
            if (aug != VN_BINARY_OP_NUM_RUNTIME) {
                if (var == nullptr) {
                    vn_raise_msg_varg(&vn_type_NameError, "name '%s' isn't defined", name);
                }
                *var = binop(aug, *var, value);
                return VN_OBJ_NULL;
            }
            if (var == nullptr) {
                if (e->n_vars == MAX_VARS) {
                    syntax(e, "too many variables");
                }
                strcpy(e->var_name[e->n_vars], name);
                var = &e->var_value[e->n_vars++];
            }
            *var = value;
            return VN_OBJ_NULL;
        }
    }
    sub.s = save;
    vn_obj_t base = VN_OBJ_NULL, index = VN_OBJ_NULL;
    vn_obj_slice_t slice;
    parse_trailers(&sub, parse_atom(&sub), &base, &index, &slice);
    if (base == VN_OBJ_NULL) {
        syntax(&sub, "assignment target");
    }
    // Base and index were evaluated once and serve both the load and the store, as in a[0] += 'x'.
    // The result is stored even if the operator changed the old object in place.
    if (aug != VN_BINARY_OP_NUM_RUNTIME) {
        value = binop(aug, vn_obj_subscr(base, index, VN_OBJ_SENTINEL), value);
    }
    vn_obj_subscr(base, index, value);
    return VN_OBJ_NULL;
}

// Runs the statements in turn with shared variables and returns the value of the last one: 'x = 1;
// x' gives 1, while 'x = 1' alone gives null.
vn_obj_t run_program(const char *program) {
    ev_t e;
    e.n_vars = 0;
    vn_obj_t last = VN_OBJ_NULL;
    const char *p = program;
    const char *end = p + strlen(p);
    while (p < end) {
        const char *semi = find_top(p, end, ";");
        char stmt[MAX_STMT];
        size_t n = static_cast<size_t>(semi - p);
        // Also guards the other MAX_STMT arrays, which hold no more than one statement's text.
        VN_FATAL_IF(n >= MAX_STMT);
        memcpy(stmt, p, n);
        stmt[n] = 0;
        last = run_statement(&e, stmt);
        // At the end there is no semicolon to step over. After a final one nothing is left and the
        // loop stops, so 'x;' still gives the value of x.
        p = semi + (semi < end ? 1 : 0);
    }
    return last;
}

}  // namespace

namespace str_test {

// Lists and tuples are written out here, item by item through this same function, and other values
// by the printer. Null, the result of an assignment or del, gives an empty text.
std::string repr(vn_obj_t o) {
    if (o == VN_OBJ_NULL) {
        return "";
    }
    if (vn_obj_is_type(o, &vn_type_list) || vn_obj_is_type(o, &vn_type_tuple)) {
        bool is_list = vn_obj_is_type(o, &vn_type_list);
        size_t n;
        vn_obj_t *items;
        vn_obj_get_array(o, &n, &items);
        std::string out = is_list ? "[" : "(";
        for (size_t i = 0; i < n; i++) {
            if (i > 0) {
                out += ", ";
            }
            out += repr(items[i]);
        }
        // A tuple of one keeps its comma, (1,), since (1) would read as a plain number.
        if (!is_list && n == 1) {
            out += ",";
        }
        return out + (is_list ? "]" : ")");
    }
    return vn_test::to_string(o, PRINT_REPR);
}

// Lets an exception pass to the caller, where run turns it into text.
vn_obj_t eval(const char *expr) {
    return run_program(expr);
}

std::string run(const char *program) {
    vn_obj_t result = VN_OBJ_NULL;
    // result is assigned only if the program finishes, so exc has to be looked at first: a null
    // result also stands for a statement without a value.
    vn_obj_t exc = vn_test::catch_exc([&] { result = run_program(program); });
    if (exc != VN_OBJ_NULL) {
        // KeyError shows its key by repr (the key is the argument, whatever the line shows).
        if (vn_obj_exception_match(exc, &vn_type_KeyError)) {
            vn_obj_exception_t *e = vn_obj_exception_get_native(exc);
            size_t n = e->args->len;
            return n == 1 ? "KeyError " + repr(e->args->items[0]) : "KeyError";
        }
        // An exception without arguments is shown by its type name alone.
        std::string line = vn_test::exception_line(exc);
        // 'ValueError: ' ends in the separator and is cut by 2 to 'ValueError'; a line with a
        // message keeps its full text.
        if (line.size() >= 2 && line.compare(line.size() - 2, 2, ": ") == 0) {
            line.resize(line.size() - 2);
        }
        return line;
    }
    return repr(result);
}

}  // namespace str_test
