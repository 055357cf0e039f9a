// The supervisor module's functions and table.
#include "shared-bindings/supervisor/__init__.h"

#include <string.h>

#include "py/objmodule.h"
#include "py/objstr.h"
#include "py/runtime.h"
#include "shared-bindings/supervisor/RunReason.h"
#include "shared-bindings/supervisor/Runtime.h"
#include "shared-bindings/supervisor/StatusBar.h"
#include "supervisor/shared/next_code.h"
#include "supervisor/shared/reload.h"
#include "supervisor/shared/settings.h"
#include "supervisor/shared/status_bar.h"

// At import: the status-bar object is the supervisor's (made before any interpreter exists);
// it becomes a Python object of type StatusBar here.
static vn_obj_t supervisor___init__(void) {
    shared_module_supervisor_status_bar_obj.base.type = &supervisor_status_bar_type;
    return vn_const_none;
}
static VN_DEFINE_CONST_FUN_OBJ_0(supervisor___init___obj, supervisor___init__);

// reload(): the program stops at its next check and the main program runs again at once.
static vn_obj_t supervisor_reload(void) {
    reload_initiate(RUN_REASON_SUPERVISOR_RELOAD);
    return vn_const_none;
}
static VN_DEFINE_CONST_FUN_OBJ_0(supervisor_reload_obj, supervisor_reload);

// A str argument or None (as the empty text for a file name, as "not given" for a directory).
static const char *str_or_none(vn_obj_t arg, qstr arg_name) {
    if (arg == vn_const_none) {
        return nullptr;
    }
    // Not the type validator: a str may also be an interned-string word.
    if (!vn_obj_is_str(arg)) {
        vn_raise_TypeError_varg(VN_ERROR_TEXT("%q must be of type %q or %q, not %q"), arg_name, VN_QSTR_str,
                                VN_QSTR_None, vn_obj_get_type_qstr(arg));
    }
    return vn_obj_str_get_str(arg);
}

// set_next_code_file(filename, *, working_directory=None, reload_on_success=False,
//                    reload_on_error=False, sticky_on_success=False, sticky_on_error=False,
//                    sticky_on_reload=False)
static vn_obj_t supervisor_set_next_code_file(size_t n_args, const vn_obj_t *pos_args, vn_map_t *kw_args) {
    enum {
        ARG_filename,
        ARG_working_directory,
        ARG_reload_on_success,
        ARG_reload_on_error,
        ARG_sticky_on_success,
        ARG_sticky_on_error,
        ARG_sticky_on_reload,
    };
    static const vn_arg_t allowed_args[] = {
        {VN_QSTR_filename, VN_ARG_REQUIRED | VN_ARG_OBJ, {.u_obj = vn_const_none}},
        {VN_QSTR_working_directory, VN_ARG_KW_ONLY | VN_ARG_OBJ, {.u_obj = vn_const_none}},
        {VN_QSTR_reload_on_success, VN_ARG_KW_ONLY | VN_ARG_BOOL, {.u_bool = false}},
        {VN_QSTR_reload_on_error, VN_ARG_KW_ONLY | VN_ARG_BOOL, {.u_bool = false}},
        {VN_QSTR_sticky_on_success, VN_ARG_KW_ONLY | VN_ARG_BOOL, {.u_bool = false}},
        {VN_QSTR_sticky_on_error, VN_ARG_KW_ONLY | VN_ARG_BOOL, {.u_bool = false}},
        {VN_QSTR_sticky_on_reload, VN_ARG_KW_ONLY | VN_ARG_BOOL, {.u_bool = false}},
    };
    vn_arg_val_t args[VN_ARRAY_SIZE(allowed_args)];
    vn_arg_parse_all(n_args, pos_args, kw_args, VN_ARRAY_SIZE(allowed_args), allowed_args, args);

    const char *filename = str_or_none(args[ARG_filename].u_obj, VN_QSTR_filename);
    const char *working_directory = str_or_none(args[ARG_working_directory].u_obj, VN_QSTR_working_directory);
    if (filename == nullptr) {
        filename = "";
    }

    // The directory first: a relative name is looked for where it will run.
    if (working_directory != nullptr && vn_import_stat(working_directory) != VN_IMPORT_STAT_DIR) {
        vn_arg_error_invalid(VN_QSTR_working_directory);
    }
    if (filename[0] != '\0') {
        const char *path = filename;
        if (working_directory != nullptr && filename[0] != '/') {
            vstr_t joined;
            vstr_init(&joined, strlen(working_directory) + strlen(filename) + 2);
            vstr_add_str(&joined, working_directory);
            size_t n = strlen(working_directory);
            if (n == 0 || working_directory[n - 1] != '/') {
                vstr_add_str(&joined, "/");
            }
            vstr_add_str(&joined, filename);
            path = vstr_null_terminated_str(&joined);
        }
        if (vn_import_stat(path) == VN_IMPORT_STAT_NO_EXIST) {
            vn_raise_ValueError(VN_ERROR_TEXT("File not found"));
        }
    }

    uint8_t options = 0;
    if (args[ARG_reload_on_success].u_bool) {
        options |= SUPERVISOR_NEXT_CODE_OPT_RELOAD_ON_SUCCESS;
    }
    if (args[ARG_reload_on_error].u_bool) {
        options |= SUPERVISOR_NEXT_CODE_OPT_RELOAD_ON_ERROR;
    }
    if (args[ARG_sticky_on_success].u_bool) {
        options |= SUPERVISOR_NEXT_CODE_OPT_STICKY_ON_SUCCESS;
    }
    if (args[ARG_sticky_on_error].u_bool) {
        options |= SUPERVISOR_NEXT_CODE_OPT_STICKY_ON_ERROR;
    }
    if (args[ARG_sticky_on_reload].u_bool) {
        options |= SUPERVISOR_NEXT_CODE_OPT_STICKY_ON_RELOAD;
    }
    common_hal_supervisor_set_next_code_file(filename, working_directory, options);
    return vn_const_none;
}
static VN_DEFINE_CONST_FUN_OBJ_KW(supervisor_set_next_code_file_obj, 0, supervisor_set_next_code_file);

static vn_obj_t supervisor_ticks_ms(void) {
    return vn_obj_new_int_from_uint(common_hal_supervisor_ticks_ms());
}
static VN_DEFINE_CONST_FUN_OBJ_0(supervisor_ticks_ms_obj, supervisor_ticks_ms);

static vn_obj_t supervisor_get_previous_traceback(void) {
    return common_hal_supervisor_get_previous_traceback();
}
static VN_DEFINE_CONST_FUN_OBJ_0(supervisor_get_previous_traceback_obj, supervisor_get_previous_traceback);

// get_setting(key, default=None): the typed value of a settings.toml key.
static vn_obj_t supervisor_get_setting(size_t n_args, const vn_obj_t *pos_args, vn_map_t *kw_args) {
    enum { ARG_key, ARG_default };
    static const vn_arg_t allowed_args[] = {
        {VN_QSTR_key, VN_ARG_REQUIRED | VN_ARG_OBJ, {.u_obj = vn_const_none}},
        {VN_QSTR_default, VN_ARG_OBJ, {.u_obj = vn_const_none}},
    };
    vn_arg_val_t args[VN_ARRAY_SIZE(allowed_args)];
    vn_arg_parse_all(n_args, pos_args, kw_args, VN_ARRAY_SIZE(allowed_args), allowed_args, args);
    vn_arg_validate_type_string(args[ARG_key].u_obj, VN_QSTR_key);
    return settings_get_setting(vn_obj_str_get_str(args[ARG_key].u_obj), args[ARG_default].u_obj);
}
static VN_DEFINE_CONST_FUN_OBJ_KW(supervisor_get_setting_obj, 0, supervisor_get_setting);

// reset_terminal(x_pixels, y_pixels): this board has no display, so there is no display terminal
// to lay out again. The sizes are checked as on a board with one, then nothing is done, so that
// a program written for such a board runs here too.
static vn_obj_t supervisor_reset_terminal(vn_obj_t x_pixels, vn_obj_t y_pixels) {
    vn_arg_validate_int_range(vn_obj_get_int(x_pixels), 0, 0xFFFF, VN_QSTR_x_pixels);
    vn_arg_validate_int_range(vn_obj_get_int(y_pixels), 0, 0xFFFF, VN_QSTR_y_pixels);
    return vn_const_none;
}
static VN_DEFINE_CONST_FUN_OBJ_2(supervisor_reset_terminal_obj, supervisor_reset_terminal);

// The USB identity is fixed on this board.
static vn_obj_t supervisor_set_usb_identification(size_t n_args, const vn_obj_t *pos_args, vn_map_t *kw_args) {
    vn_raise_msg(&vn_type_NotImplementedError, nullptr);
}
static VN_DEFINE_CONST_FUN_OBJ_KW(supervisor_set_usb_identification_obj, 0, supervisor_set_usb_identification);

static const vn_rom_map_elem_t supervisor_module_globals_table[] = {
    {VN_ROM_QSTR(VN_QSTR___name__), VN_ROM_QSTR(VN_QSTR_supervisor)},
    {VN_ROM_QSTR(VN_QSTR___init__), VN_ROM_PTR(&supervisor___init___obj)},
    {VN_ROM_QSTR(VN_QSTR_runtime), VN_ROM_PTR(&common_hal_supervisor_runtime_obj)},
    {VN_ROM_QSTR(VN_QSTR_reload), VN_ROM_PTR(&supervisor_reload_obj)},
    {VN_ROM_QSTR(VN_QSTR_RunReason), VN_ROM_PTR(&supervisor_run_reason_type)},
    {VN_ROM_QSTR(VN_QSTR_SafeModeReason), VN_ROM_NONE},
    {VN_ROM_QSTR(VN_QSTR_set_next_code_file), VN_ROM_PTR(&supervisor_set_next_code_file_obj)},
    {VN_ROM_QSTR(VN_QSTR_ticks_ms), VN_ROM_PTR(&supervisor_ticks_ms_obj)},
    {VN_ROM_QSTR(VN_QSTR_get_previous_traceback), VN_ROM_PTR(&supervisor_get_previous_traceback_obj)},
    {VN_ROM_QSTR(VN_QSTR_get_setting), VN_ROM_PTR(&supervisor_get_setting_obj)},
    {VN_ROM_QSTR(VN_QSTR_reset_terminal), VN_ROM_PTR(&supervisor_reset_terminal_obj)},
    {VN_ROM_QSTR(VN_QSTR_set_usb_identification), VN_ROM_PTR(&supervisor_set_usb_identification_obj)},
    {VN_ROM_QSTR(VN_QSTR_status_bar), VN_ROM_PTR(&shared_module_supervisor_status_bar_obj)},
};
static VN_DEFINE_CONST_DICT(supervisor_module_globals, supervisor_module_globals_table);

const vn_obj_module_t supervisor_module = {{&vn_type_module},
                                           const_cast<vn_obj_dict_t *>(&supervisor_module_globals)};
