// The disk layer: block devices registered by name, reached by the RTOS's own users of disks
// (the USB mass-storage class). A disk is a record of operations; every operation may run on
// the caller's thread (the USB stack's), so a disk serialises its own state.
#pragma once

#include <stddef.h>
#include <stdint.h>

// Status bits (0 = ready).
enum {
    DISK_STATUS_OK = 0x00,
    DISK_STATUS_UNINIT = 0x01,
    DISK_STATUS_NOMEDIA = 0x02,
    DISK_STATUS_WR_PROTECT = 0x04,
};

// Control commands.
enum {
    DISK_IOCTL_GET_SECTOR_COUNT = 1,  // buf: uint32_t *
    DISK_IOCTL_GET_SECTOR_SIZE = 2,   // buf: uint32_t *
    DISK_IOCTL_GET_ERASE_BLOCK_SZ = 4,
    DISK_IOCTL_CTRL_SYNC = 5,    // write back everything the host wrote
    DISK_IOCTL_CTRL_INIT = 6,    // the host starts using the disk
    DISK_IOCTL_CTRL_DEINIT = 7,  // the host let go of the disk (ejected, went away)
};

struct disk_info;

struct disk_operations {
    int (*init)(struct disk_info *disk);
    // DISK_STATUS_* bits.
    int (*status)(struct disk_info *disk);
    // 0, or a negative errno value (-EIO outside the disk, -EPERM when writing is refused).
    int (*read)(struct disk_info *disk, uint8_t *dest, uint32_t sector, uint32_t count);
    int (*write)(struct disk_info *disk, const uint8_t *src, uint32_t sector, uint32_t count);
    // 0, or a negative errno value (-ENOTSUP for an unknown command).
    int (*ioctl)(struct disk_info *disk, uint8_t cmd, void *buf);
};

struct disk_info {
    const char *name;
    const struct disk_operations *ops;
};

// 0, or -EALREADY when a disk of that name is registered.
int disk_access_register(struct disk_info *disk);
// The registered disk of that name, or null.
struct disk_info *disk_access_find(const char *name);
