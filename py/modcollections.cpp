// The `collections` module: deque (py/objdeque.cpp), namedtuple (py/objnamedtuple.cpp) and
// OrderedDict (py/objdict.cpp).
#include "py/objmodule.h"
#include "py/objnamedtuple.h"

// Binds the module's names to objects defined elsewhere: the table feeds a constant dictionary,
// which the module record takes as its globals. Nothing runs at import to fill it, so a new name
// needs one more row here.
static const vn_rom_map_elem_t collections_module_globals_table[] = {
    {VN_ROM_QSTR(VN_QSTR___name__), VN_ROM_QSTR(VN_QSTR_collections)},
    {VN_ROM_QSTR(VN_QSTR_deque), VN_ROM_PTR(&vn_type_deque)},
    {VN_ROM_QSTR(VN_QSTR_namedtuple), VN_ROM_PTR(&vn_namedtuple_obj)},
    {VN_ROM_QSTR(VN_QSTR_OrderedDict), VN_ROM_PTR(&vn_type_ordereddict)},
};
static VN_DEFINE_CONST_DICT(collections_module_globals, collections_module_globals_table);

const vn_obj_module_t vn_module_collections = {{&vn_type_module},
                                               const_cast<vn_obj_dict_t *>(&collections_module_globals)};
