// microcontroller.ResetReason.
#include "shared-bindings/microcontroller/ResetReason.h"

#include "shared-bindings/microcontroller/enum.h"

// Builds the ResetReason type from one X-macro list, expanded once into constant member objects
// and again into the dictionary that names them, so the two stay in step. mcu_reset_reason_to_obj
// then searches that dictionary for the member with a given value.
#define RESET_REASON_MEMBER(name, name_qstr, value)                                             \
    static LK_ENUM_MEMBER(reset_reason_##name##_obj, mcu_reset_reason_type,                     \
                          VN_QSTR_microcontroller, MCU_RESET_REASON_##name, name_qstr);
MCU_RESET_REASON_LIST(RESET_REASON_MEMBER)
#undef RESET_REASON_MEMBER

static const vn_rom_map_elem_t reset_reason_locals_table[] = {
#define RESET_REASON_ENTRY(name, name_qstr, value) {VN_ROM_QSTR(name_qstr), VN_ROM_PTR(&reset_reason_##name##_obj)},
    MCU_RESET_REASON_LIST(RESET_REASON_ENTRY)
#undef RESET_REASON_ENTRY
};
static VN_DEFINE_CONST_DICT(reset_reason_locals_dict, reset_reason_locals_table);

VN_DEFINE_CONST_OBJ_TYPE(mcu_reset_reason_type, VN_QSTR_ResetReason, VN_TYPE_FLAG_NONE,
                         print, lk_enum_print,
                         locals_dict, &reset_reason_locals_dict);

vn_obj_t mcu_reset_reason_to_obj(mcu_reset_reason_t reason) {
    vn_obj_t member = lk_enum_find(&mcu_reset_reason_type, reason);
    // A number with no member, such as 9, gives UNKNOWN, so callers get a real object and need no
    // null check.
    return member != VN_OBJ_NULL ? member : VN_OBJ_FROM_PTR(&reset_reason_UNKNOWN_obj);
}
