// The os module: the usual file functions over the virtual filesystem, and uname, urandom,
// getenv and sync. The path functions forward to the VFS (extmod/vfs.h), which makes paths
// absolute and calls the owning filesystem; the rest lives in shared-module/os.
#pragma once

#include <stddef.h>
#include <stdint.h>

#include "py/obj.h"

extern const vn_obj_module_t os_module;

// Makes `path` the current directory of the virtual filesystem (extmod/vfs.cpp).
void common_hal_os_chdir(const char *path);

// (sysname, nodename, release, version, machine) as a named tuple.
vn_obj_t common_hal_os_uname(void);
// The raw text of a settings key, or `default_value` when missing or unreadable.
vn_obj_t common_hal_os_getenv(vn_obj_t key, vn_obj_t default_value);
// Fills `buffer` with `length` bytes from the cryptographic random source; false when it fails.
bool common_hal_os_urandom(uint8_t *buffer, size_t length);
// Asks every mounted FAT volume's device to write back what it buffers.
void common_hal_os_sync(void);
