// Weak stand-ins for the parts of the interpreter core that the console tests link but that are
// not in the core yet (the runtime tests' set, plus the compiler, the built-in module table and
// the file reader). A real definition linked into the program replaces its stand-in.
//
// Include in exactly one .cpp of a test folder. The console tests never compile or import
// anything: the stand-ins for those raise.
#pragma once

#include "../py/runtime/standins.h"
#include "py/parse.h"
#include "py/reader.h"

RT_STANDIN vn_obj_t vn_compile(vn_parse_tree_t *, qstr, bool) {
    vn_raise_msg(&vn_type_RuntimeError, "no compiler in this test");
}
RT_STANDIN vn_obj_t vn_module_get_builtin(qstr, bool) {
    return VN_OBJ_NULL;
}
RT_STANDIN void vn_reader_new_file(vn_reader_t *, const char *) {
    vn_raise_OSError(2);
}
RT_STANDIN vn_obj_t vn_obj_new_complex(vn_float_t, vn_float_t) {
    VN_UNREACHABLE();
}
RT_STANDIN vn_obj_t vn_obj_new_int_from_str_len(const char **, size_t, bool, unsigned int) {
    VN_UNREACHABLE();
}

// What the runtime tests' import stand-in records (unused here).
namespace rt {
vn_obj_t import_args[5];
vn_obj_t import_result;
}  // namespace rt
