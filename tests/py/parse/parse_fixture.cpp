#include "parse_fixture.h"

#include "py/gc.h"
#include "py/lexer.h"
#include "py/misc.h"
#include "py/nlr.h"
#include "py/objexcept.h"
#include "py/qstr.h"
#include "py/vnprint.h"
#include "py/vnstate.h"

namespace {

// The outcome of a parse as text: the tree, or "<Type>: <message> @<line>" for an exception.
// Built in a heap vstr inside the protected region (no C++ object may live across a raise).
vstr_t out;

void print_exception(vn_obj_t exc) {
    vn_print_t print;
    vstr_init_print(&out, 64, &print);
    vn_printf(&print, "%s: ", qstr_str(vn_obj_get_type_qstr(exc)));
    vn_obj_t value = vn_obj_exception_get_value(exc);
    if (value != VN_OBJ_NULL) {
        vn_obj_print_helper(&print, value, PRINT_STR);
    }
    size_t n;
    size_t *tb;
    vn_obj_exception_get_traceback(exc, &n, &tb);
    if (n >= 3) {
        vn_printf(&print, " @%u", static_cast<unsigned>(tb[1]));
    }
}

} // namespace

std::string exception_text(vn_obj_t exc) {
    print_exception(exc);
    return std::string(out.buf, out.len);
}

std::string parse_text(const char *src, size_t len, vn_parse_input_kind_t kind) {
    nlr_buf_t nlr;
    if (nlr_push(&nlr) == 0) {
        vn_lexer_t *lex = vn_lexer_new_from_str_len(qstr_from_str("<test>"), src, len, 0);
        vn_parse_tree_t tree = vn_parse(lex, kind);
        vn_print_t print;
        vstr_init_print(&out, 64, &print);
        vn_parse_node_print(&print, tree.root, 0);
        vn_parse_tree_clear(&tree);
        nlr_pop();
    } else {
        print_exception(nlr.ret_val);
    }
    return std::string(out.buf, out.len);
}

std::string parse_file(const std::string &src) {
    return parse_text(src.data(), src.size(), VN_PARSE_FILE_INPUT);
}
std::string parse_single(const std::string &src) {
    return parse_text(src.data(), src.size(), VN_PARSE_SINGLE_INPUT);
}
// Eval input parses to eval_input(expression, eval_input_2) since every input ends with a
// NEWLINE; these tests look at the expression only.
std::string parse_eval(const std::string &src) {
    std::string t = parse_text(src.data(), src.size(), VN_PARSE_EVAL_INPUT);
    static const std::string head = "eval_input line 1 (n=2)\n";
    static const std::string tail = "  eval_input_2 line 1 (n=0)\n";
    if (t.compare(0, head.size(), head) != 0 || t.size() < head.size() + tail.size() ||
        t.compare(t.size() - tail.size(), tail.size(), tail) != 0) {
        return t;
    }
    std::string inner = t.substr(head.size(), t.size() - head.size() - tail.size());
    std::string out;
    size_t pos = 0;
    while (pos < inner.size()) {
        size_t nl = inner.find('\n', pos);
        out += inner.substr(pos + 2, nl - pos - 2 + 1);
        pos = nl + 1;
    }
    return out;
}

