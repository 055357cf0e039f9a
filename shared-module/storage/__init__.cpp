// The storage module's implementation over the virtual filesystem and the internal drive.
#include "shared-bindings/storage/__init__.h"

#include <string.h>

#include "extmod/vfs.h"
#include "extmod/vfs_fat.h"
#include "py/gc.h"
#include "py/runtime.h"
#include "py/vnhal.h"
#include "shared-bindings/microcontroller/__init__.h"
#include "supervisor/shared/filesystem.h"

void common_hal_storage_mount(vn_obj_t filesystem, vn_obj_t mount_path, bool readonly) {
    vn_vfs_mount(filesystem, mount_path, readonly);
}


// Drops empty and "." components of an absolute path in place ("//sd/./" is "/sd"), so that
// every spelling of a mount point names it.
static void drop_empty_components(char *path) {
    char *out = path;
    const char *in = path;
    while (*in != '\0') {
        while (*in == '/') {
            in++;
        }
        const char *start = in;
        while (*in != '\0' && *in != '/') {
            in++;
        }
        size_t n = static_cast<size_t>(in - start);
        if (n == 0 || (n == 1 && start[0] == '.')) {
            continue;
        }
        *out++ = '/';
        memmove(out, start, n);
        out += n;
    }
    if (out == path) {
        *out++ = '/';
    }
    *out = '\0';
}

// A mount path as the mount table spells it: absolute, without empty or "." components.
// OSError(22) for an empty path, which names no mount point.
static char *mount_point_text(const char *path) {
    if (path[0] == '\0') {
        vn_raise_OSError(VN_VFS_EINVAL);
    }
    char *abs = common_hal_os_path_abspath(path);
    drop_empty_components(abs);
    return abs;
}

static vn_obj_t mount_point_obj(vn_obj_t path) {
    const char *text = mount_point_text(vn_obj_str_get_str(path));
    return vn_obj_new_str(text, strlen(text));
}

void common_hal_storage_umount(vn_obj_t mount) {
    vn_vfs_umount(vn_obj_is_str(mount) ? mount_point_obj(mount) : mount);
}

vn_obj_t common_hal_storage_getmount(vn_obj_t mount_path) {
    return vn_vfs_getmount(mount_point_obj(mount_path));
}

void common_hal_storage_remount(const char *mount_path, bool readonly, bool disable_concurrent_write_protection) {
    char *abs = mount_point_text(mount_path);
    const char *rest;
    fs_user_mount_t *vol = filesystem_for_path(abs, &rest);
    if (vol == nullptr || strcmp(rest, "/") != 0) {
        vn_raise_OSError(VN_VFS_EINVAL);
    }
    filesystem_set_writable_by_usb(vol, readonly);
    filesystem_set_concurrent_write_protection(vol, !disable_concurrent_write_protection);
    // The new rule applies at once, even when the USB host held the drive.
    blockdev_unlock(vol);
}

void common_hal_storage_erase_filesystem(void) {
    vn_hal_delay_ms(1000);
    filesystem_init(false, true);
    common_hal_mcu_reset();
}
