// The storage module: mounts, the internal drive's write access, erasing the drive, and the
// FAT volume type.
#include "shared-bindings/storage/__init__.h"

#include "extmod/vfs_fat.h"
#include "py/runtime.h"

// mount(filesystem, mount_path, *, readonly=False)
static vn_obj_t storage_mount(size_t n_args, const vn_obj_t *pos_args, vn_map_t *kw_args) {
    // The enumerators are positions in args and must follow the order of the rows below.
    enum { ARG_filesystem, ARG_mount_path, ARG_readonly };
    static const vn_arg_t allowed_args[] = {
        {VN_QSTR_filesystem, VN_ARG_OBJ | VN_ARG_REQUIRED, {.u_obj = VN_OBJ_NULL}},
        {VN_QSTR_mount_path, VN_ARG_OBJ | VN_ARG_REQUIRED, {.u_obj = VN_OBJ_NULL}},
        {VN_QSTR_readonly, VN_ARG_BOOL | VN_ARG_KW_ONLY, {.u_bool = false}},
    };
    vn_arg_val_t args[VN_ARRAY_SIZE(allowed_args)];
    vn_arg_parse_all(n_args, pos_args, kw_args, VN_ARRAY_SIZE(allowed_args), allowed_args, args);
    // Only a FAT volume object passes. It is checked before the path, so when both arguments are
    // wrong the error is about filesystem.
    vn_obj_t fs = vn_arg_validate_type(args[ARG_filesystem].u_obj, &vn_type_vfs_fat, VN_QSTR_filesystem);
    vn_obj_t path = vn_arg_validate_type_string(args[ARG_mount_path].u_obj, VN_QSTR_mount_path);
    // The path goes on as a Python object here, unlike in remount, which hands over C text.
    common_hal_storage_mount(fs, path, args[ARG_readonly].u_bool);
    return vn_const_none;
}
// With no positional minimum, both required arguments may be given by name; the parser, not this
// count, rejects a call that lacks one.
static VN_DEFINE_CONST_FUN_OBJ_KW(storage_mount_obj, 0, storage_mount);

static vn_obj_t storage_umount(vn_obj_t mount_in) {
    // The argument is forwarded without a check, so which objects count as a mount is decided by
    // the called function alone.
    common_hal_storage_umount(mount_in);
    return vn_const_none;
}
static VN_DEFINE_CONST_FUN_OBJ_1(storage_umount_obj, storage_umount);

// remount(mount_path, readonly=False, *, disable_concurrent_write_protection=False)
static vn_obj_t storage_remount(size_t n_args, const vn_obj_t *pos_args, vn_map_t *kw_args) {
    enum { ARG_mount_path, ARG_readonly, ARG_disable_concurrent_write_protection };
    // Here readonly may be positional, so remount("/", True) works, while mount accepts it by name
    // only. The protection switch must be named, which keeps a stray third argument from turning
    // it on.
    static const vn_arg_t allowed_args[] = {
        {VN_QSTR_mount_path, VN_ARG_OBJ | VN_ARG_REQUIRED, {.u_obj = VN_OBJ_NULL}},
        {VN_QSTR_readonly, VN_ARG_BOOL, {.u_bool = false}},
        {VN_QSTR_disable_concurrent_write_protection, VN_ARG_BOOL | VN_ARG_KW_ONLY, {.u_bool = false}},
    };
    vn_arg_val_t args[VN_ARRAY_SIZE(allowed_args)];
    vn_arg_parse_all(n_args, pos_args, kw_args, VN_ARRAY_SIZE(allowed_args), allowed_args, args);
    vn_obj_t path = vn_arg_validate_type_string(args[ARG_mount_path].u_obj, VN_QSTR_mount_path);
    // With the switch left off, remount("/") lets Python write and bars the USB host, and
    // remount("/", True) does the reverse. With the switch on, both may write whatever readonly
    // says.
    common_hal_storage_remount(vn_obj_str_get_str(path), args[ARG_readonly].u_bool,
                               args[ARG_disable_concurrent_write_protection].u_bool);
    return vn_const_none;
}
static VN_DEFINE_CONST_FUN_OBJ_KW(storage_remount_obj, 0, storage_remount);

static vn_obj_t storage_getmount(vn_obj_t mount_path_in) {
    // The path type is checked first, so the lookup receives only a string object.
    return common_hal_storage_getmount(vn_arg_validate_type_string(mount_path_in, VN_QSTR_mount_path));
}
static VN_DEFINE_CONST_FUN_OBJ_1(storage_getmount_obj, storage_getmount);

// erase_filesystem(extended=None)
static vn_obj_t storage_erase_filesystem(size_t n_args, const vn_obj_t *pos_args, vn_map_t *kw_args) {
    enum { ARG_extended };
    static const vn_arg_t allowed_args[] = {
        {VN_QSTR_extended, VN_ARG_OBJ, {.u_obj = vn_const_none}},
    };
    vn_arg_val_t args[VN_ARRAY_SIZE(allowed_args)];
    vn_arg_parse_all(n_args, pos_args, kw_args, VN_ARRAY_SIZE(allowed_args), allowed_args, args);
    // The test is for truth, so None, False and 0 all go on to the erase. Another value such as 1
    // is refused with the text "extended=True", and this happens before anything on the drive is
    // touched.
    if (vn_obj_is_true(args[ARG_extended].u_obj)) {
        vn_raise_NotImplementedError_varg(VN_ERROR_TEXT("%q=%q"), VN_QSTR_extended, VN_QSTR_True);
    }
    // This call does not return, which is why no result follows it; a statement added after it
    // would never run.
    common_hal_storage_erase_filesystem();
}
static VN_DEFINE_CONST_FUN_OBJ_KW(storage_erase_filesystem_obj, 0, storage_erase_filesystem);

// The drive is always offered over USB on this board.
static vn_obj_t storage_usb_drive_fixed(void) {
    // Raising leaves the function, so no return value is needed. One function object serves all
    // three USB drive names in the table below.
    vn_raise_RuntimeError(VN_ERROR_TEXT("Cannot change USB devices now"));
}
static VN_DEFINE_CONST_FUN_OBJ_0(storage_usb_drive_fixed_obj, storage_usb_drive_fixed);

// VfsFat is the same type object that mount checks its first argument against, so volumes made
// from storage.VfsFat are the ones it accepts.
static const vn_rom_map_elem_t storage_module_globals_table[] = {
    {VN_ROM_QSTR(VN_QSTR___name__), VN_ROM_QSTR(VN_QSTR_storage)},
    {VN_ROM_QSTR(VN_QSTR_mount), VN_ROM_PTR(&storage_mount_obj)},
    {VN_ROM_QSTR(VN_QSTR_umount), VN_ROM_PTR(&storage_umount_obj)},
    {VN_ROM_QSTR(VN_QSTR_remount), VN_ROM_PTR(&storage_remount_obj)},
    {VN_ROM_QSTR(VN_QSTR_getmount), VN_ROM_PTR(&storage_getmount_obj)},
    {VN_ROM_QSTR(VN_QSTR_erase_filesystem), VN_ROM_PTR(&storage_erase_filesystem_obj)},
    {VN_ROM_QSTR(VN_QSTR_disable_usb_drive), VN_ROM_PTR(&storage_usb_drive_fixed_obj)},
    {VN_ROM_QSTR(VN_QSTR_enable_usb_drive), VN_ROM_PTR(&storage_usb_drive_fixed_obj)},
    {VN_ROM_QSTR(VN_QSTR_unsafe_disable_usb_drive), VN_ROM_PTR(&storage_usb_drive_fixed_obj)},
    {VN_ROM_QSTR(VN_QSTR_VfsFat), VN_ROM_PTR(&vn_type_vfs_fat)},
};
static VN_DEFINE_CONST_DICT(storage_module_globals, storage_module_globals_table);

// The cast only fits the field's non-const type; the dictionary stays constant and must not be
// modified through the module.
const vn_obj_module_t storage_module = {{&vn_type_module}, const_cast<vn_obj_dict_t *>(&storage_module_globals)};
