// Constant enumerations of the hardware modules (microcontroller.RunMode, ...).
//
// An enumeration is a type whose method table holds its members: read-only objects of that
// type, one per value, compared by identity and printed as "module.Type.NAME". The members
// are made with LK_ENUM_MEMBER and listed in the type's locals dictionary; the type uses
// lk_enum_print as its print slot.
#pragma once

#include <stdint.h>

#include "py/obj.h"

typedef struct {
    vn_obj_base_t base;
    int16_t value;
    uint16_t module_name;  // qstr
    uint16_t name;         // qstr
} lk_enum_obj_t;

#define LK_ENUM_MEMBER(obj_name, type, module_qstr, value_, name_qstr) \
    const lk_enum_obj_t obj_name = {{&type}, (value_), (module_qstr), (name_qstr)}

void lk_enum_print(const vn_print_t *print, vn_obj_t self, vn_print_kind_t kind);
// The member of the enumeration `type` with `value`; null when it has none.
vn_obj_t lk_enum_find(const vn_obj_type_t *type, int value);
// The value of a member of `type`; TypeError "%q must be of type %q, not %q" for anything else.
int lk_enum_value(vn_obj_t obj, const vn_obj_type_t *type, qstr arg_name);
