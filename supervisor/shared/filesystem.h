// The internal drive as the supervisor sees it: mounting or creating it at start-up, flushing
// its write-back cache, and the flags that decide whether Python or the USB host may write.
// (The drive's periodic work, filesystem_tick and filesystem_background, is declared with the
// tick in supervisor/filesystem.h.)
#pragma once

#include <stddef.h>

#include "supervisor/filesystem.h"

// The FAT volume object of a drive (extmod's FAT layer defines it).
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

// Whole-file access on the internal drive, for the supervisor's own files (boot_out.txt).
// Reads at most `capacity` bytes into `buffer` and stores the count; false when the file cannot
// be opened or read.
bool filesystem_read_internal_file(const char *path, void *buffer, size_t capacity, size_t *length);
// Creates or truncates the file and writes `length` bytes; false on any failure.
bool filesystem_write_internal_file(const char *path, const void *data, size_t length);
