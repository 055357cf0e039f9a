// supervisor.RunReason.
#include "shared-bindings/supervisor/RunReason.h"

#include "shared-bindings/microcontroller/enum.h"

// The header's reason list is expanded here into one constant object per reason and again into the
// type's name table, so a reason added to the list appears in both.
#define RUN_REASON_MEMBER(name, name_qstr, value)                                                  \
    static LK_ENUM_MEMBER(run_reason_##name##_obj, supervisor_run_reason_type, VN_QSTR_supervisor, \
                          RUN_REASON_##name, name_qstr);
// Members name their type before it is defined below, which works through the header's extern
// declaration.
SUPERVISOR_RUN_REASON_LIST(RUN_REASON_MEMBER)
#undef RUN_REASON_MEMBER

static const vn_rom_map_elem_t run_reason_locals_table[] = {
#define RUN_REASON_ENTRY(name, name_qstr, value) {VN_ROM_QSTR(name_qstr), VN_ROM_PTR(&run_reason_##name##_obj)},
    SUPERVISOR_RUN_REASON_LIST(RUN_REASON_ENTRY)
#undef RUN_REASON_ENTRY
};
static VN_DEFINE_CONST_DICT(run_reason_locals_dict, run_reason_locals_table);

VN_DEFINE_CONST_OBJ_TYPE(supervisor_run_reason_type, VN_QSTR_RunReason, VN_TYPE_FLAG_NONE,
                         print, lk_enum_print,
                         locals_dict, &run_reason_locals_dict);

vn_obj_t supervisor_run_reason_to_obj(supervisor_run_reason_t reason) {
    // A value of 4 matches no member, so the null result is replaced by None, a proper Python
    // object.
    vn_obj_t member = lk_enum_find(&supervisor_run_reason_type, reason);
    return member != VN_OBJ_NULL ? member : vn_const_none;
}
