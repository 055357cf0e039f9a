// PLACEHOLDER for the internal drive: the board starts with no drive, so there is nothing to
// mount, flush or protect, and the supervisor's files cannot be read or written. The
// internal-drive engineer replaces the bodies with the flash block device, the FAT volume and its
// mount at "/".
#include "supervisor/shared/filesystem.h"

bool filesystem_init(bool create_allowed, bool force_create) {
    return true;
}

void filesystem_flush(void) {}

bool filesystem_present(void) {
    return false;
}

fs_user_mount_t *filesystem_larkspin(void) {
    return nullptr;
}

void filesystem_set_writable_by_usb(fs_user_mount_t *vol, bool usb_writable) {}
void filesystem_set_concurrent_write_protection(fs_user_mount_t *vol, bool concurrent_write_protection) {}
void filesystem_set_ignore_write_protection(fs_user_mount_t *vol, bool ignore_write_protection) {}

void filesystem_set_internal_writable_by_usb(bool usb_writable) {
    filesystem_set_writable_by_usb(filesystem_larkspin(), usb_writable);
}

void filesystem_set_internal_concurrent_write_protection(bool concurrent_write_protection) {
    filesystem_set_concurrent_write_protection(filesystem_larkspin(), concurrent_write_protection);
}

bool filesystem_read_internal_file(const char *path, void *buffer, size_t capacity, size_t *length) {
    return false;
}

bool filesystem_write_internal_file(const char *path, const void *data, size_t length) {
    return false;
}

void filesystem_tick(void) {}
void filesystem_background(void) {}
