// microcontroller.RunMode.
#include "shared-bindings/microcontroller/RunMode.h"

#include "shared-bindings/microcontroller/enum.h"

// Turns MCU_RUNMODE_LIST into the Python RunMode type: one expansion makes a constant object for
// each mode, a second enters it in the type's dictionary under its name, and printing is left to
// lk_enum_print.
#define RUNMODE_MEMBER(name, name_qstr, value)                                                  \
    static LK_ENUM_MEMBER(runmode_##name##_obj, mcu_runmode_type, VN_QSTR_microcontroller,      \
                          RUNMODE_##name, name_qstr);
// The member objects come first because the table below takes their addresses.
MCU_RUNMODE_LIST(RUNMODE_MEMBER)
#undef RUNMODE_MEMBER

static const vn_rom_map_elem_t runmode_locals_table[] = {
#define RUNMODE_ENTRY(name, name_qstr, value) {VN_ROM_QSTR(name_qstr), VN_ROM_PTR(&runmode_##name##_obj)},
    MCU_RUNMODE_LIST(RUNMODE_ENTRY)
#undef RUNMODE_ENTRY
};
static VN_DEFINE_CONST_DICT(runmode_locals_dict, runmode_locals_table);

VN_DEFINE_CONST_OBJ_TYPE(mcu_runmode_type, VN_QSTR_RunMode, VN_TYPE_FLAG_NONE,
                         print, lk_enum_print,
                         locals_dict, &runmode_locals_dict);
