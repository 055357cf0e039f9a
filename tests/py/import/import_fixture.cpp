#include "import_fixture.h"

#include "py/lexer.h"
#include "py/objmodule.h"
#include "py/parse.h"
#include "py/reader.h"
#include "py/vnhal.h"

namespace imp {

std::map<std::string, std::string> files;
std::vector<std::string> stat_log;
std::string output;

std::string run(const char *source) {
    output.clear();
    vn_obj_t exc = vn_test::catch_exc([&] {
        vn_lexer_t *lex = vn_lexer_new_from_str_len(qstr_from_str("<test>"), source, strlen(source), 0);
        vn_parse_compile_execute(lex, VN_PARSE_FILE_INPUT, &VN_STATE_VM(dict_main), &VN_STATE_VM(dict_main));
    });
    std::string out = output;
    if (exc != VN_OBJ_NULL) {
        out += "raise " + vn_test::exception_line(exc);
    }
    return out;
}

}  // namespace imp

// ---- The hooks ------------------------------------------------------------------------------

vn_import_stat_t vn_import_stat(const char *path) {
    std::string p = path;
    imp::stat_log.push_back(p);
    if (imp::files.count(p)) {
        return VN_IMPORT_STAT_FILE;
    }
    auto it = imp::files.lower_bound(p + "/");
    if (it != imp::files.end() && it->first.compare(0, p.size() + 1, p + "/") == 0) {
        return VN_IMPORT_STAT_DIR;
    }
    return VN_IMPORT_STAT_NO_EXIST;
}

void vn_reader_new_file(vn_reader_t *reader, const char *filename) {
    auto it = imp::files.find(filename);
    if (it == imp::files.end()) {
        vn_raise_OSError(2);
    }
    // Borrowed: the text stays in `files` for the whole test.
    vn_reader_new_mem(reader, reinterpret_cast<const uint8_t *>(it->second.data()), it->second.size(), 0);
}

void vn_hal_stdout_tx_strn(const char *str, size_t len) {
    imp::output.append(str, len);
}

void vn_hal_stdout_tx_strn_cooked(const char *str, size_t len) {
    imp::output.append(str, len);
}
