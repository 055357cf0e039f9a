// FAT volumes as filesystem objects (type VfsFat) and their file objects (FileIO, TextIOWrapper).
//
// A volume object wraps one block device and the FAT library's state for it. Its disk glue
// (extmod/vfs_fat_diskio.cpp) reaches the device through the block-device record and reports
// the disk write-protected whenever Python may not write the volume, so the FAT code itself
// refuses Python's writes on a drive the USB host owns. Every operation that changes the volume
// also checks that permission first and raises OSError(30) before touching anything.
//
// Timestamps of new and changed files come from get_fattime(); new volumes get their serial
// from make_volid(). The platform supplies both (the internal drive's layer does); the
// fallbacks here give the fixed default time and a serial derived from it.
#pragma once

#include <cstddef>
#include <cstdint>

#include "extmod/vfs_blockdev.h"
#include "lib/fat/fat.h"
#include "py/obj.h"

struct fs_user_mount_t {
    vn_obj_base_t base;
    vn_vfs_blockdev_t blockdev;
    FATFS fatfs;
    uint8_t lock_count;  // nesting of filesystem_lock by the supervisor's writers
};

extern const vn_obj_type_t vn_type_vfs_fat;
extern const vn_obj_type_t vn_type_vfs_fat_fileio;  // bytes mode
extern const vn_obj_type_t vn_type_vfs_fat_textio;  // text mode

// The OSError number of a FAT result.
int vn_vfs_fat_errno(FRESULT res);
// Raises the exception a Python block device raised during the operation, else OSError with the
// mapped number of `res` (nothing for FR_OK).
void vn_vfs_fat_check(fs_user_mount_t *vol, FRESULT res);

// Attaches the FAT state of `vol` to its block-device record; `part` as in FATFS::part (0: the
// whole disk or its first partition).
void vn_vfs_fat_attach(fs_user_mount_t *vol, uint8_t part);
// The disk glue of every volume.
extern const fat_diskio_t vn_vfs_fat_diskio;

// Python may write the volume (see vn_vfs_blockdev_writable_by_python).
bool vn_vfs_fat_writable_by_python(fs_user_mount_t *vol);

// VfsFat.chdir for a path of `len` bytes (it need not be NUL-terminated).
void vn_vfs_fat_chdir(fs_user_mount_t *vol, const char *path, size_t len);

// VfsFat.open(path, mode) (extmod/vfs_fat_file.cpp).
vn_obj_t vn_vfs_fat_open(vn_obj_t self_in, vn_obj_t path_in, vn_obj_t mode_in);

// FAT timestamps: bits 31-25 year - 1980, 24-21 month, 20-16 day, 15-11 hour, 10-5 minute,
// 4-0 second / 2. Provided by the platform (weak fallbacks here).
uint32_t get_fattime(void);
uint32_t make_volid(void);

// Seconds since 1970 of a FAT date and time, and back (years 1980..2107; outside that range
// the conversion back fails).
uint64_t vn_vfs_fat_seconds(uint16_t fdate, uint16_t ftime);
bool vn_vfs_fat_from_seconds(int64_t seconds, uint16_t *fdate, uint16_t *ftime);
