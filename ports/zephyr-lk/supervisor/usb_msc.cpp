// The mass-storage function over the internal drive; see usb_msc.h.
//
// The sector functions of the drive (flash_read_blocks, flash_write_blocks) are safe on any
// thread: the flash layer's mutex serialises them with the main thread's use. What this module
// keeps (`locked`, `content_write`, the FAT area's start) belongs to the USB thread alone.
//
// Which drive the host sees is decided on the main thread: the mount record is the main
// thread's, so the USB thread never reads it. usb_msc_disk_register (called by usb_init, after
// the drive was mounted) publishes the volume, or null when there is none, in one atomic word;
// the USB thread reads only that word. The volume object is static and its flag word is atomic.
//
// The Python side's FAT code keeps one sector of the disk in its window. The host's writes can
// make that copy stale, so after the host's synchronise the main thread drops the window (when
// it holds nothing unwritten) and reads the sector anew when it next needs it. The window is
// never touched from this thread.
#include "ports/zephyr-lk/supervisor/usb_msc.h"

#include <errno.h>

#include <atomic>

#include "extmod/vfs_blockdev.h"
#include "extmod/vfs_fat.h"
#include "lib/fat/fat.h"
#include "ports/zephyr-lk/supervisor/internal_flash.h"
#include "rtos/disk.h"
#include "rtos/log.h"
#include "rtos/usb.h"
#include "supervisor/background_callback.h"
#include "supervisor/shared/filesystem.h"
#include "supervisor/shared/reload.h"

LOG_MODULE_REGISTER(usb_msc);

namespace {

constexpr uint32_t SECTOR = 512;

// The host holds the drive's lock.
bool locked = false;
// The host wrote file-system data since its last synchronise.
bool content_write = false;
// The host wrote anything since its last synchronise (auto-reload is suspended for it).
bool any_write = false;
// The first sector of the FAT area in the disk image (past the boot record, the volume's boot
// sector and its reserved sectors); 0 until known.
uint32_t fat_area_start = 0;

background_callback_t window_callback;

// On the main thread: forget the FAT window's copy of a sector the host may have rewritten.
void drop_fat_window(void *) {
    fs_user_mount_t *vol = filesystem_larkspin();
    if (vol != nullptr && vol->fatfs.wflag == 0) {
        vol->fatfs.winsect = 0xFFFFFFFFu;
    }
}

// The drive the host sees (published by the main thread), or null.
std::atomic<fs_user_mount_t *> host_drive{nullptr};

fs_user_mount_t *drive(void) {
    return host_drive.load(std::memory_order_acquire);
}

// From the volume's boot sector: reserved sectors (offset 14, 16 bits little-endian).
void find_fat_area(void) {
    uint8_t boot[SECTOR];
    if (flash_read_blocks(0, boot, 1, 1) != 0) {
        return;
    }
    uint32_t reserved = (uint32_t)boot[14] | ((uint32_t)boot[15] << 8);
    fat_area_start = 1 + (reserved != 0 ? reserved : 1);
}

// The host holds the drive's lock, taking it when it has none. `locked` alone is not enough:
// storage.remount releases the lock so that a new write rule applies at once, and the host
// must then take the lock again before it writes.
bool hold_lock(fs_user_mount_t *vol) {
    if (locked && (vn_vfs_blockdev_flags(&vol->blockdev) & BDEV_LOCKED) != 0) {
        return true;
    }
    locked = blockdev_lock(vol);
    return locked;
}

}  // namespace

usb_msc_status_t usb_msc_status(void) {
    fs_user_mount_t *vol = drive();
    if (vol == nullptr) {
        return USB_MSC_NO_MEDIA;
    }
    if (!filesystem_is_writable_by_usb(vol)) {
        return USB_MSC_WRITE_PROTECTED;
    }
    if (!hold_lock(vol)) {
        return USB_MSC_WRITE_PROTECTED;  // another writer (the web workflow) holds the drive
    }
    return USB_MSC_OK;
}

uint32_t usb_msc_sector_count(void) {
    if (drive() == nullptr) {
        return 0;
    }
    uint32_t count = 0;
    if (!flash_ioctl(0, BLOCKDEV_IOCTL_BLOCK_COUNT, 0, &count)) {
        return 0;
    }
    return count;
}

int usb_msc_read(uint8_t *dest, uint32_t sector, uint32_t count) {
    uint32_t sectors = usb_msc_sector_count();
    if (sector > sectors || count > sectors - sector) {
        return -EIO;
    }
    return flash_read_blocks(0, dest, sector, count) == 0 ? 0 : -EIO;
}

int usb_msc_write(const uint8_t *src, uint32_t sector, uint32_t count) {
    fs_user_mount_t *vol = drive();
    if (vol == nullptr || !filesystem_is_writable_by_usb(vol) || !hold_lock(vol)) {
        return -EPERM;
    }
    uint32_t sectors = usb_msc_sector_count();
    if (sector > sectors || count > sectors - sector) {
        return -EIO;
    }
    if (count == 0) {
        return 0;
    }
    if (!any_write) {
        autoreload_suspend(AUTORELOAD_SUSPEND_USB);
        any_write = true;
    }
    if (sector == 0) {
        // The boot record is generated: the host's copy of it changes nothing. The rest of a
        // write that starts there goes to the blocks behind it.
        if (count == 1) {
            return 0;
        }
        src += SECTOR;
        sector = 1;
        count--;
    }
    if (fat_area_start == 0) {
        find_fat_area();
    }
    if (fat_area_start == 0 || sector + count > fat_area_start) {
        content_write = true;
    }
    if (sector == 1) {
        fat_area_start = 0;  // the volume's boot sector may have changed (a new format)
    }
    return flash_write_blocks(0, src, sector, count) == 0 ? 0 : -EIO;
}

int usb_msc_sync(void) {
    uint32_t unused = 0;
    flash_ioctl(0, BLOCKDEV_IOCTL_SYNC, 0, &unused);
    bool changed = content_write;
    content_write = false;
    if (any_write) {
        any_write = false;
        background_callback_add(&window_callback, drop_fat_window, nullptr);
        if (changed) {
            autoreload_trigger_and_resume(AUTORELOAD_SUSPEND_USB);
        } else {
            autoreload_resume(AUTORELOAD_SUSPEND_USB);
        }
    } else if (changed) {
        autoreload_trigger();
    }
    // A write-back that failed keeps its data in the cache (a later flush tries again): the
    // host must not be told it is stored.
    return supervisor_flash_has_pending_writes() ? -EIO : 0;
}

void usb_msc_eject(void) {
    usb_msc_sync();
    fs_user_mount_t *vol = drive();
    if (locked && vol != nullptr) {
        blockdev_unlock(vol);
    }
    locked = false;
    fat_area_start = 0;
}

// ---- the RTOS disk ------------------------------------------------------------------------------

namespace {

int disk_init(disk_info *) {
    return 0;  // the supervisor mounted the drive before the USB device was built
}

int disk_status(disk_info *) {
    switch (usb_msc_status()) {
        case USB_MSC_NO_MEDIA:
            return DISK_STATUS_NOMEDIA;
        case USB_MSC_WRITE_PROTECTED:
            return DISK_STATUS_WR_PROTECT;
        case USB_MSC_OK:
            break;
    }
    return DISK_STATUS_OK;
}

int disk_read(disk_info *, uint8_t *dest, uint32_t sector, uint32_t count) {
    return usb_msc_read(dest, sector, count);
}

int disk_write(disk_info *, const uint8_t *src, uint32_t sector, uint32_t count) {
    return usb_msc_write(src, sector, count);
}

int disk_ioctl(disk_info *, uint8_t cmd, void *buf) {
    switch (cmd) {
        case DISK_IOCTL_GET_SECTOR_COUNT:
        case DISK_IOCTL_GET_SECTOR_SIZE: {
            if (buf == nullptr) {
                return -EINVAL;
            }
            uint32_t value = 0;
            uint32_t which = cmd == DISK_IOCTL_GET_SECTOR_COUNT ? BLOCKDEV_IOCTL_BLOCK_COUNT : BLOCKDEV_IOCTL_BLOCK_SIZE;
            if (drive() == nullptr || !flash_ioctl(0, which, 0, &value)) {
                return -EIO;
            }
            *static_cast<uint32_t *>(buf) = value;
            return 0;
        }
        case DISK_IOCTL_CTRL_SYNC:
            return usb_msc_sync();
        case DISK_IOCTL_CTRL_DEINIT:
            usb_msc_eject();
            return 0;
        default:
            printk("Unsupported disk ioctl %02x\n", cmd);
            return -ENOTSUP;
    }
}

const disk_operations drive_disk_ops = {disk_init, disk_status, disk_read, disk_write, disk_ioctl};
disk_info drive_disk = {USBD_MSC_DISK_NAME, &drive_disk_ops};

}  // namespace

int usb_msc_disk_register(void) {
    host_drive.store(filesystem_larkspin(), std::memory_order_release);
    if (disk_access_find(USBD_MSC_DISK_NAME) == &drive_disk) {
        return 0;
    }
    return disk_access_register(&drive_disk);
}
