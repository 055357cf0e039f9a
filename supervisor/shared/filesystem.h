// The internal drive as the supervisor sees it: mounting or creating it at start-up, flushing
// its write-back cache, and the flags that decide whether Python or the USB host may write.
// (The drive's periodic work, filesystem_tick and filesystem_background, is declared with the
// tick in supervisor/filesystem.h.)
//
// The disk image. The FAT code and the USB host see the drive as 512-byte sectors: sector 0 is
// a partition table generated on every read (one FAT partition from sector 1 over all usable
// blocks) and never stored; sector n >= 1 is flash block n - 1. So the FAT volume itself starts
// at the first byte of the flash area.
//
// When writes reach the flash: a buffered write takes the supervisor tick; the tick counts a
// second down and the background tick then writes the cache back and releases the tick. The run
// loop also flushes before and after every run, and a sync request (FAT code, USB host) flushes.
#pragma once

#include <stddef.h>
#include <stdint.h>

#include "supervisor/filesystem.h"

// The FAT volume object of a drive (extmod/vfs_fat.h).
struct fs_user_mount_t;

// Mounts the internal drive at "/", creating a fresh volume when there is none and
// `create_allowed` (or always with `force_create`). False when the board is left without a drive.
bool filesystem_init(bool create_allowed, bool force_create);
// Writes back everything cached for the drive and releases the cache.
void filesystem_flush(void);
// The internal drive is mounted.
bool filesystem_present(void);
// The internal drive's volume, null when there is none.
fs_user_mount_t *filesystem_larkspin(void);

// Write access of a volume; a null volume is ignored.
void filesystem_set_writable_by_usb(fs_user_mount_t *vol, bool usb_writable);
void filesystem_set_concurrent_write_protection(fs_user_mount_t *vol, bool concurrent_write_protection);
void filesystem_set_ignore_write_protection(fs_user_mount_t *vol, bool ignore_write_protection);
// The same for the internal drive.
void filesystem_set_internal_writable_by_usb(bool usb_writable);
void filesystem_set_internal_concurrent_write_protection(bool concurrent_write_protection);
// True unless the USB host may write, only one side may, and the protection is not ignored.
bool filesystem_is_writable_by_python(fs_user_mount_t *vol);
// True when there is no concurrent-write protection, or the USB host has the write access, or
// the protection is ignored.
bool filesystem_is_writable_by_usb(fs_user_mount_t *vol);

// Exclusive holding of a device: test-and-set of its lock flag, and its release.
bool blockdev_lock(fs_user_mount_t *vol);
void blockdev_unlock(fs_user_mount_t *vol);
// Nestable holding for the supervisor's own writers (the web workflow): the first level takes
// the device lock (false when someone else holds it) and every level may write regardless of
// the protection; the last unlock releases both.
bool filesystem_lock(fs_user_mount_t *vol);
void filesystem_unlock(fs_user_mount_t *vol);

// The volume owning the absolute `path` (the internal drive for the VFS root), with the path
// below its mount point in *rest; null when no FAT volume owns it.
fs_user_mount_t *filesystem_for_path(const char *path, const char **rest);

// Whole-file access through the VFS, for the supervisor's own files (boot_out.txt). Works with
// or without an interpreter heap when the file lies on a FAT volume.
// Reads at most `capacity` bytes into `buffer` and stores the count; false when the file cannot
// be opened or read.
bool filesystem_read_internal_file(const char *path, void *buffer, size_t capacity, size_t *length);
// Creates or truncates the file and writes `length` bytes; false on any failure.
bool filesystem_write_internal_file(const char *path, const void *data, size_t length);

// ---- the block device of the drive -------------------------------------------------------------

// The disk image's sectors (see above); 0 on success.
int flash_read_blocks(uintptr_t self, uint8_t *dest, uint32_t sector, uint32_t count);
int flash_write_blocks(uintptr_t self, const uint8_t *src, uint32_t sector, uint32_t count);
// Control commands 1..5 (initialise, de-initialise, sync, sector count, sector size); false for
// anything else.
bool flash_ioctl(uintptr_t self, uint32_t cmd, uint32_t arg, uint32_t *value);
// Writes the flash cache back (keeping it) and releases the tick held for pending writes.
void supervisor_flash_flush(void);

// FAT timestamps and volume serials (see extmod/vfs_fat.h). The time is fixed unless
// overridden: 2016-09-01 16:43:34.
uint32_t get_fattime(void);
void override_fattime(uint32_t fattime);
uint32_t make_volid(void);
