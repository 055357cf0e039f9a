// The firmware's ordinary built-in modules: the core looks here after its own table. A module
// above the core joins by one line.
#include "supervisor/shared/builtin_modules.h"

#include "py/objmodule.h"
#include "shared-bindings/board/__init__.h"
#include "shared-bindings/microcontroller/__init__.h"
#include "shared-bindings/nvm/ByteArray.h"
#include "shared-bindings/os/__init__.h"
#include "shared-bindings/storage/__init__.h"
#include "shared-bindings/supervisor/__init__.h"
#include "shared-bindings/usb_cdc/__init__.h"
#include "shared-bindings/usb_hid/__init__.h"

// Maps import names to the module objects defined in the bindings, as constant data that needs no
// registration at run time. The map below wraps the table for the core's lookup, and the null pair
// closes it, so new rows go above that pair.
static const vn_rom_map_elem_t port_module_table[] = {
    {VN_ROM_QSTR(VN_QSTR_board), VN_ROM_PTR(&board_module)},
    {VN_ROM_QSTR(VN_QSTR_microcontroller), VN_ROM_PTR(&microcontroller_module)},
    {VN_ROM_QSTR(VN_QSTR_nvm), VN_ROM_PTR(&nvm_module)},
    {VN_ROM_QSTR(VN_QSTR_os), VN_ROM_PTR(&os_module)},
    {VN_ROM_QSTR(VN_QSTR_storage), VN_ROM_PTR(&storage_module)},
    {VN_ROM_QSTR(VN_QSTR_supervisor), VN_ROM_PTR(&supervisor_module)},
    {VN_ROM_QSTR(VN_QSTR_usb_cdc), VN_ROM_PTR(&usb_cdc_module)},
    {VN_ROM_QSTR(VN_QSTR_usb_hid), VN_ROM_PTR(&usb_hid_module)},
    {VN_OBJ_NULL, VN_OBJ_NULL},
};

// In C++ a namespace-scope const is private to its file unless an earlier declaration says extern,
// so the included declaration must stay visible here for the core to link to this map.
const vn_map_t vn_port_builtin_module_map = VN_BUILTIN_MODULE_MAP(port_module_table);

// Keep this in the same source file as the map: resolving the call pulls in this object file, and
// the map comes along with it.
void supervisor_builtin_modules_init(void) {
}
