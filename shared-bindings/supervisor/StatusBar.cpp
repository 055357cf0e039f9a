// supervisor.StatusBar: two bool properties over the supervisor's one status-bar object.
#include "shared-bindings/supervisor/StatusBar.h"

#include "py/objtype.h"
#include "py/runtime.h"
#include "supervisor/shared/status_bar.h"

// Both properties follow one path: a getter or setter casts self to the supervisor's own structure
// with this helper, then calls the shared-module function that keeps the setting. The cast does no
// check and relies on self being that structure, which receives this type when the supervisor
// module is imported. Nothing is stored here, so Python and the supervisor see the same two
// settings.
static supervisor_status_bar_obj_t *status_bar(vn_obj_t self) {
    return static_cast<supervisor_status_bar_obj_t *>(VN_OBJ_TO_PTR(self));
}

// Show the status line on the serial consoles (as the terminal's title).
static vn_obj_t status_bar_get_console(vn_obj_t self) {
    return vn_obj_new_bool(shared_module_supervisor_status_bar_get_console(status_bar(self)));
}
static VN_DEFINE_CONST_FUN_OBJ_1(status_bar_get_console_obj, status_bar_get_console);
static vn_obj_t status_bar_set_console(vn_obj_t self, vn_obj_t value) {
    // Truth decides, not type, so 1 turns the line on and None turns it off.
    shared_module_supervisor_status_bar_set_console(status_bar(self), vn_obj_is_true(value));
    return vn_const_none;
}
static VN_DEFINE_CONST_FUN_OBJ_2(status_bar_set_console_obj, status_bar_set_console);
// The slots are getter, setter and deleter; with None in the last, the property cannot be deleted.
static const vn_obj_property_t status_bar_console_obj = {
    {&vn_type_property},
    {VN_ROM_PTR(&status_bar_get_console_obj), VN_ROM_PTR(&status_bar_set_console_obj), VN_ROM_NONE}};

// Show it on the display terminal's top line.
static vn_obj_t status_bar_get_display(vn_obj_t self) {
    return vn_obj_new_bool(shared_module_supervisor_status_bar_get_display(status_bar(self)));
}
static VN_DEFINE_CONST_FUN_OBJ_1(status_bar_get_display_obj, status_bar_get_display);
static vn_obj_t status_bar_set_display(vn_obj_t self, vn_obj_t value) {
    shared_module_supervisor_status_bar_set_display(status_bar(self), vn_obj_is_true(value));
    return vn_const_none;
}
static VN_DEFINE_CONST_FUN_OBJ_2(status_bar_set_display_obj, status_bar_set_display);
static const vn_obj_property_t status_bar_display_obj = {
    {&vn_type_property},
    {VN_ROM_PTR(&status_bar_get_display_obj), VN_ROM_PTR(&status_bar_set_display_obj), VN_ROM_NONE}};

static const vn_rom_map_elem_t status_bar_locals_table[] = {
    {VN_ROM_QSTR(VN_QSTR_console), VN_ROM_PTR(&status_bar_console_obj)},
    {VN_ROM_QSTR(VN_QSTR_display), VN_ROM_PTR(&status_bar_display_obj)},
};
static VN_DEFINE_CONST_DICT(status_bar_locals_dict, status_bar_locals_table);

// There is no constructor, so Python cannot create a StatusBar without the supervisor's fields
// behind it, which the cast above depends on.
VN_DEFINE_CONST_OBJ_TYPE(supervisor_status_bar_type, VN_QSTR_StatusBar, VN_TYPE_FLAG_NONE,
                         locals_dict, &status_bar_locals_dict);
