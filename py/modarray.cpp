// The `array` module: the typed array type (py/objarray.cpp).
#include "py/objarray.h"
#include "py/objmodule.h"

// Publishes the typed array type as the one name, besides `__name__`, of a constant module whose
// globals dictionary wraps this fixed table.
static const vn_rom_map_elem_t array_module_globals_table[] = {
    {VN_ROM_QSTR(VN_QSTR___name__), VN_ROM_QSTR(VN_QSTR_array)},
    {VN_ROM_QSTR(VN_QSTR_array), VN_ROM_PTR(&vn_type_array)},
};
static VN_DEFINE_CONST_DICT(array_module_globals, array_module_globals_table);

const vn_obj_module_t vn_module_array = {{&vn_type_module}, const_cast<vn_obj_dict_t *>(&array_module_globals)};
