// The storage module: mounting FAT volumes, the internal drive's write access for Python
// against the USB host, and erasing the drive.
#pragma once

#include <stdbool.h>

#include "py/obj.h"

extern const vn_obj_module_t storage_module;

void common_hal_storage_mount(vn_obj_t filesystem, vn_obj_t mount_path, bool readonly);
void common_hal_storage_umount(vn_obj_t mount);
vn_obj_t common_hal_storage_getmount(vn_obj_t mount_path);
// Gives the volume mounted exactly at `mount_path` its write rule: the USB host may write
// exactly when `readonly` (for Python); with `disable_concurrent_write_protection` both sides
// may write at once. OSError(22) when the path is no mount point of a FAT volume.
void common_hal_storage_remount(const char *mount_path, bool readonly, bool disable_concurrent_write_protection);
// Re-creates the internal drive with its default files and resets the board.
[[noreturn]] void common_hal_storage_erase_filesystem(void);
