// The nvm module: the non-volatile byte array's type (its one object is microcontroller.nvm).
#include "py/runtime.h"
#include "shared-bindings/nvm/ByteArray.h"

static const vn_rom_map_elem_t nvm_module_globals_table[] = {
    {VN_ROM_QSTR(VN_QSTR___name__), VN_ROM_QSTR(VN_QSTR_nvm)},
    {VN_ROM_QSTR(VN_QSTR_ByteArray), VN_ROM_PTR(&nvm_bytearray_type)},
};
static VN_DEFINE_CONST_DICT(nvm_module_globals, nvm_module_globals_table);

const vn_obj_module_t nvm_module = {{&vn_type_module}, const_cast<vn_obj_dict_t *>(&nvm_module_globals)};
