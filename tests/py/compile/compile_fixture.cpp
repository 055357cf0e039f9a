/*
 * Compiles source text and reduces the outcome to one string that a test can compare. Lexing,
 * parsing, compiling and printing all run under catch_exc, so an exception from any step ends up
 * as text too. The function and instruction helpers cut down what dis returns; if compilation
 * failed, they find no matching block, and dis_function reports the error text inside its "no
 * function" message.
 */
#include "compile_fixture.h"

#include "py/compile.h"
#include "py/lexer.h"
#include "py/objexcept.h"
#include "py/runtime.h"
#include "py/showbc.h"

namespace {

// Parses and compiles src; *out gets the disassembly; returns the exception raised, or null.
vn_obj_t compile_to_text(const std::string &src, vn_parse_input_kind_t kind, std::string *out) {
    vn_print_t print = vn_test::string_print(out);
    return vn_test::catch_exc([&] {
        vn_lexer_t *lex = vn_lexer_new_from_str_len(qstr_from_str("test.py"), src.data(), src.size(), 0);
        vn_parse_tree_t tree = vn_parse(lex, kind);
        // The compiler and the printer must share this context, because the printer reads its
        // constants.
        vn_module_context_t *context = m_new_obj<vn_module_context_t>();
        context->module.base.type = &vn_type_module;
        context->module.globals = vn_globals_get();
        vn_raw_code_t *rc = vn_compile_to_raw_code(&tree, qstr_from_str("test.py"), kind == VN_PARSE_SINGLE_INPUT,
                                                   context);
        vn_raw_code_print(&print, rc, &context->constants);
    });
}

std::string describe_exception(vn_obj_t exc) {
    std::string out = vn_test::exception_line(exc);
    size_t n;
    size_t *tb;
    vn_obj_exception_get_traceback(exc, &n, &tb);
    // Traceback entries take three values; index 1 is the line and index 2 the block name, zero
    // for none.
    if (n >= 3) {
        out += " @" + std::to_string(tb[1]);
        if (tb[2] != 0) {
            out += std::string(" ") + qstr_str(static_cast<qstr>(tb[2]));
        }
    }
    return out;
}

}  // namespace

std::string dis(const std::string &src, vn_parse_input_kind_t kind) {
    std::string out;
    vn_obj_t exc = compile_to_text(src, kind, &out);
    if (exc != VN_OBJ_NULL) {
        return describe_exception(exc);
    }
    return out;
}

std::string dis_function(const std::string &src, const char *name) {
    std::string text = dis(src);
    std::string head = std::string("function ") + name + "\n";
    // A block at the very start has no newline before it, so it is checked separately.
    size_t start = text.compare(0, head.size(), head) == 0 ? 0 : text.find("\n" + head);
    if (start == std::string::npos) {
        return "no function " + std::string(name) + " in:\n" + text;
    }
    if (start != 0) {
        start += 1;
    }
    // An empty line ends a block; end + 1 keeps the last line's newline.
    size_t end = text.find("\n\n", start);
    return text.substr(start, end == std::string::npos ? std::string::npos : end + 1 - start);
}

std::string instructions(const std::string &src, const char *name) {
    std::string block = dis_function(src, name);
    // instruction lines start with the offset, right-aligned after two spaces
    std::string out;
    size_t pos = 0;
    while (pos < block.size()) {
        size_t eol = block.find('\n', pos);
        if (eol == std::string::npos) {
            // Handles a last line without a newline; pos then reaches the size and the loop ends.
            eol = block.size() - 1;
        }
        std::string line = block.substr(pos, eol - pos + 1);
        if (line.size() > 6 && line[5] >= '0' && line[5] <= '9') {
            out += line;
        }
        pos = eol + 1;
    }
    return out;
}

std::string compile_error(const std::string &src, vn_parse_input_kind_t kind) {
    std::string out;
    vn_obj_t exc = compile_to_text(src, kind, &out);
    return exc == VN_OBJ_NULL ? "no error" : describe_exception(exc);
}
