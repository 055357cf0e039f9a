// The `io` module: open (the built-in of the filesystem layer, extmod/vfs.cpp) and the
// in-memory streams (py/objstringio.cpp).
#include "py/objmodule.h"
#include "py/objstringio.h"

// open is referenced weakly: the filesystem layer brings the FAT library with it, and a
// program that has no filesystem (the core's own test programs) must still link the io
// module. Where the filesystem is linked, the reference is the real function; elsewhere the
// entry is the null word, which lookups treat as absent.
extern const vn_obj_fun_builtin_var_t vn_builtin_open_obj __attribute__((weak));

static const vn_rom_map_elem_t io_module_globals_table[] = {
    {VN_ROM_QSTR(VN_QSTR___name__), VN_ROM_QSTR(VN_QSTR_io)},
    {VN_ROM_QSTR(VN_QSTR_open), VN_ROM_PTR(&vn_builtin_open_obj)},
    {VN_ROM_QSTR(VN_QSTR_StringIO), VN_ROM_PTR(&vn_type_stringio)},
    {VN_ROM_QSTR(VN_QSTR_BytesIO), VN_ROM_PTR(&vn_type_bytesio)},
};
static VN_DEFINE_CONST_DICT(io_module_globals, io_module_globals_table);

const vn_obj_module_t vn_module_io = {{&vn_type_module}, const_cast<vn_obj_dict_t *>(&io_module_globals)};
