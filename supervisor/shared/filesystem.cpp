// The internal drive: the disk image over the flash blocks, the static FAT volume mounted at
// "/", the fresh volume made on first start, the write-access flags, and the timing of
// write-backs.
//
// Write-back timing. The first buffered write after a flush takes the supervisor tick and sets
// filesystem_dirty. While the tick runs, filesystem_tick (interrupt context) counts
// filesystem_flush_interval_ms down and, when it runs out, asks the background tick to flush;
// filesystem_background (main thread) then writes the cache back, which releases the tick. So
// buffered data reaches the flash about a second after the first write, and an idle drive costs
// no tick at all. Writes come from the main thread and from the USB thread: the dirty flag is
// cleared *before* the cache is written back, so a write that lands during the write-back sets
// it again and keeps the tick, and no buffered write is ever left without a pending flush.
#include "supervisor/shared/filesystem.h"

#include <atomic>
#include <string.h>

#include "extmod/vfs.h"
#include "extmod/vfs_fat.h"
#include "lib/fat/fat.h"
#include "ports/zephyr-lk/supervisor/internal_flash.h"
#include "py/runtime.h"
#include "rtos/hwinfo.h"
#include "rtos/random.h"
#include "supervisor/shared/tick.h"

namespace {

// Milliseconds from the first buffered write to its write-back.
constexpr uint32_t FLUSH_INTERVAL_MS = 1000;

// The fixed time of every file the drive writes, unless overridden: 2016-09-01 16:43:34.
constexpr uint32_t DEFAULT_FATTIME = (36u << 25) | (9u << 21) | (1u << 16) | (16u << 11) | (43u << 5) | (34u / 2);
static_assert(DEFAULT_FATTIME == 1226933617u, "2016-09-01 16:43:34");

constexpr uint8_t INTERNAL_PARTITION = 1;

fs_user_mount_t _internal_vfs;
vn_vfs_mount_t _mp_vfs;

std::atomic<bool> filesystem_dirty{false};
std::atomic<uint32_t> filesystem_flush_interval_ms{FLUSH_INTERVAL_MS};
std::atomic<bool> filesystem_flush_requested{false};
std::atomic<uint32_t> fattime_override{0};

void put32(uint8_t *p, uint32_t v) {
    p[0] = (uint8_t)v;
    p[1] = (uint8_t)(v >> 8);
    p[2] = (uint8_t)(v >> 16);
    p[3] = (uint8_t)(v >> 24);
}

// Sector 0: a partition table with one FAT partition from sector 1 over every usable block.
void make_boot_record(uint8_t *dest) {
    uint32_t count = supervisor_flash_get_block_count();
    memset(dest, 0, 512);
    uint8_t *entry = dest + 446;
    uint8_t chs = count == 0 ? 0x00 : 0xFF;  // cylinder/head/sector form: not used
    entry[0] = 0x00;                          // not bootable
    entry[1] = entry[2] = entry[3] = chs;
    entry[4] = 0x06;  // FAT16 (the type of the table entry; the volume says what it really is)
    entry[5] = entry[6] = entry[7] = chs;
    put32(entry + 8, 1);
    put32(entry + 12, count);
    dest[510] = 0x55;
    dest[511] = 0xAA;
}

bool write_file(FATFS *fs, const char *path, const void *data, size_t len) {
    FIL f;
    if (f_open(fs, &f, path, FA_WRITE | FA_CREATE_ALWAYS) != FR_OK) {
        return false;
    }
    unsigned written = 0;
    FRESULT res = len > 0 ? f_write(&f, data, (unsigned)len, &written) : FR_OK;
    FRESULT closed = f_close(&f);
    return res == FR_OK && closed == FR_OK && written == len;
}

bool make_fresh_volume(fs_user_mount_t *vol) {
    FATFS *fs = &vol->fatfs;
    uint8_t work[FAT_SECTOR_SIZE];
    MKFS_PARM opt = {};
    opt.fmt = FM_ANY;
    if (f_mkfs(fs, &opt, work, sizeof(work)) != FR_OK) {
        return false;
    }
    filesystem_flush();
    if (f_setlabel(fs, "LARKSPIN") != FR_OK || f_mkdir(fs, "/.fseventsd") != FR_OK) {
        return false;
    }
    // Markers that keep host systems from filling the drive with their own files. Failures of
    // these extras are not fatal.
    write_file(fs, "/.fseventsd/no_log", nullptr, 0);
    write_file(fs, "/.metadata_never_index", nullptr, 0);
    write_file(fs, "/.Trashes", nullptr, 0);
    write_file(fs, "/.Trash-1000", nullptr, 0);
    static const char placeholder[] = "SD cards mounted at /sd will hide this file from Python.\n";
    static_assert(sizeof(placeholder) - 1 == 57, "the placeholder's text");
    f_mkdir(fs, "/sd");
    write_file(fs, "/sd/placeholder.txt", placeholder, sizeof(placeholder) - 1);
    write_file(fs, "/settings.toml", nullptr, 0);
    static const char code_py[] = "print(\"Hello World!\")\n";
    static_assert(sizeof(code_py) - 1 == 22, "the first program's text");
    write_file(fs, "/code.py", code_py, sizeof(code_py) - 1);
    if (f_mkdir(fs, "/lib") != FR_OK) {
        return false;
    }
    filesystem_flush();
    return true;
}

}  // namespace

// ---- the block device ----------------------------------------------------------------------------

int flash_read_blocks(uintptr_t self, uint8_t *dest, uint32_t sector, uint32_t count) {
    (void)self;
    if (count == 0) {
        return 0;
    }
    if (sector == 0) {
        make_boot_record(dest);
        return count > 1 && supervisor_flash_read_blocks(dest + 512, 0, count - 1) != 0 ? 1 : 0;
    }
    return supervisor_flash_read_blocks(dest, sector - 1, count) != 0 ? 1 : 0;
}

int flash_write_blocks(uintptr_t self, const uint8_t *src, uint32_t sector, uint32_t count) {
    (void)self;
    if (count == 0) {
        return 0;
    }
    if (sector == 0) {
        // The boot record is generated: writing it alone is accepted and changes nothing.
        return count == 1 ? 0 : 1;
    }
    if (!filesystem_dirty.exchange(true)) {
        supervisor_enable_tick();
    }
    return supervisor_flash_write_blocks(src, sector - 1, count) != 0 ? 1 : 0;
}

bool flash_ioctl(uintptr_t self, uint32_t cmd, uint32_t arg, uint32_t *value) {
    (void)self;
    (void)arg;
    *value = 0;
    switch (cmd) {
        case BLOCKDEV_IOCTL_INIT:
            supervisor_flash_init();
            return true;
        case BLOCKDEV_IOCTL_DEINIT:
        case BLOCKDEV_IOCTL_SYNC:
            supervisor_flash_flush();
            return true;
        case BLOCKDEV_IOCTL_BLOCK_COUNT:
            *value = supervisor_flash_get_block_count() + 1;  // and the boot record
            return true;
        case BLOCKDEV_IOCTL_BLOCK_SIZE:
            *value = supervisor_flash_get_block_size();
            return true;
        default:
            return false;
    }
}

void supervisor_flash_flush(void) {
    bool was_dirty = filesystem_dirty.exchange(false);
    port_internal_flash_flush();
    if (!was_dirty) {
        return;
    }
    if (supervisor_flash_has_pending_writes()) {
        // The write-back failed and the data is still cached: keep the tick, so it is tried
        // again a second later. (Another writer may have taken it anew meanwhile; then one
        // hold is enough.)
        if (filesystem_dirty.exchange(true)) {
            supervisor_disable_tick();
        }
        return;
    }
    supervisor_disable_tick();
}

// ---- write-back timing ---------------------------------------------------------------------------

void filesystem_tick(void) {
    uint32_t left = filesystem_flush_interval_ms.load(std::memory_order_relaxed);
    if (left == 0) {
        return;
    }
    if (left > 1) {
        filesystem_flush_interval_ms.store(left - 1, std::memory_order_relaxed);
        return;
    }
    filesystem_flush_requested.store(true);
    filesystem_flush_interval_ms.store(FLUSH_INTERVAL_MS, std::memory_order_relaxed);
}

void filesystem_background(void) {
    if (!filesystem_flush_requested.exchange(false)) {
        return;
    }
    filesystem_flush_interval_ms.store(FLUSH_INTERVAL_MS);
    supervisor_flash_flush();
}

void filesystem_flush(void) {
    filesystem_flush_interval_ms.store(FLUSH_INTERVAL_MS);
    supervisor_flash_flush();
    supervisor_flash_release_cache();
}

// ---- the volume ----------------------------------------------------------------------------------

bool filesystem_init(bool create_allowed, bool force_create) {
    fs_user_mount_t *vol = &_internal_vfs;
    vol->base.type = &vn_type_vfs_fat;
    vol->blockdev.flags = 0;
    vol->lock_count = 0;
    vn_vfs_blockdev_init_native(&vol->blockdev, VN_OBJ_FROM_PTR(vol), flash_read_blocks, flash_write_blocks,
                                flash_ioctl);
    vn_vfs_fat_attach(vol, INTERNAL_PARTITION);
    _mp_vfs.len = 0;

    FRESULT res = f_mount(&vol->fatfs);
    if (res == FR_NO_FILESYSTEM && !create_allowed && !force_create) {
        return false;
    }
    if (res != FR_OK && res != FR_NO_FILESYSTEM && !force_create) {
        return false;
    }
    if ((res != FR_OK || force_create) && !make_fresh_volume(vol)) {
        return false;
    }

    _mp_vfs.str = "/";
    _mp_vfs.len = 1;
    _mp_vfs.obj = VN_OBJ_FROM_PTR(vol);
    _mp_vfs.next = nullptr;
    VN_STATE_VM(vfs_mount_table) = &_mp_vfs;
    VN_STATE_VM(vfs_cur) = &_mp_vfs;
    // SD cards: nothing to set up on this board.
    return true;
}

bool filesystem_present(void) {
    return _mp_vfs.len != 0;
}

fs_user_mount_t *filesystem_larkspin(void) {
    return filesystem_present() ? &_internal_vfs : nullptr;
}

void filesystem_set_writable_by_usb(fs_user_mount_t *vol, bool usb_writable) {
    if (vol != nullptr) {
        vn_vfs_blockdev_set_flag(&vol->blockdev, BDEV_USB_WRITABLE, usb_writable);
    }
}

void filesystem_set_concurrent_write_protection(fs_user_mount_t *vol, bool concurrent_write_protection) {
    if (vol != nullptr) {
        vn_vfs_blockdev_set_flag(&vol->blockdev, BDEV_CONCURRENT_WRITE_PROTECTED, concurrent_write_protection);
    }
}

void filesystem_set_ignore_write_protection(fs_user_mount_t *vol, bool ignore_write_protection) {
    if (vol != nullptr) {
        vn_vfs_blockdev_set_flag(&vol->blockdev, BDEV_IGNORE_WRITE_PROTECTION, ignore_write_protection);
    }
}

void filesystem_set_internal_writable_by_usb(bool usb_writable) {
    filesystem_set_writable_by_usb(filesystem_larkspin(), usb_writable);
}

void filesystem_set_internal_concurrent_write_protection(bool concurrent_write_protection) {
    filesystem_set_concurrent_write_protection(filesystem_larkspin(), concurrent_write_protection);
}

bool filesystem_is_writable_by_python(fs_user_mount_t *vol) {
    return vn_vfs_blockdev_writable_by_python(&vol->blockdev);
}

bool filesystem_is_writable_by_usb(fs_user_mount_t *vol) {
    return vn_vfs_blockdev_writable_by_usb(&vol->blockdev);
}

bool blockdev_lock(fs_user_mount_t *vol) {
    return vn_vfs_blockdev_take_flag(&vol->blockdev, BDEV_LOCKED);
}

void blockdev_unlock(fs_user_mount_t *vol) {
    vn_vfs_blockdev_set_flag(&vol->blockdev, BDEV_LOCKED, false);
}

bool filesystem_lock(fs_user_mount_t *vol) {
    if (vol->lock_count == 0 && !blockdev_lock(vol)) {
        return false;
    }
    vol->lock_count++;
    vn_vfs_blockdev_set_flag(&vol->blockdev, BDEV_IGNORE_WRITE_PROTECTION, true);
    return true;
}

void filesystem_unlock(fs_user_mount_t *vol) {
    if (vol->lock_count == 0) {
        return;  // unbalanced: nothing is held
    }
    vol->lock_count--;
    if (vol->lock_count == 0) {
        vn_vfs_blockdev_set_flag(&vol->blockdev, BDEV_LOCKED | BDEV_IGNORE_WRITE_PROTECTION, false);
    }
}

fs_user_mount_t *filesystem_for_path(const char *path, const char **rest) {
    vn_vfs_mount_t *m = vn_vfs_lookup_path(path, rest);
    if (m == VN_VFS_NONE) {
        return nullptr;
    }
    if (m == VN_VFS_ROOT) {
        *rest = "/";
        for (m = VN_STATE_VM(vfs_mount_table); m != nullptr && m->len != 1; m = m->next) {
        }
        if (m == nullptr) {
            return filesystem_larkspin();
        }
    }
    if (!vn_obj_is_type(m->obj, &vn_type_vfs_fat)) {
        return nullptr;
    }
    return static_cast<fs_user_mount_t *>(VN_OBJ_TO_PTR(m->obj));
}

bool filesystem_read_internal_file(const char *path, void *buffer, size_t capacity, size_t *length) {
    const char *rest;
    fs_user_mount_t *vol = filesystem_for_path(path, &rest);
    if (vol == nullptr) {
        return false;
    }
    FIL f;
    if (f_open(&vol->fatfs, &f, rest, FA_READ) != FR_OK) {
        return false;
    }
    unsigned got = 0;
    FRESULT res = f_read(&f, buffer, (unsigned)capacity, &got);
    f_close(&f);
    *length = got;
    return res == FR_OK;
}

bool filesystem_write_internal_file(const char *path, const void *data, size_t length) {
    const char *rest;
    fs_user_mount_t *vol = filesystem_for_path(path, &rest);
    return vol != nullptr && write_file(&vol->fatfs, rest, data, length);
}

// ---- time and serials ----------------------------------------------------------------------------

uint32_t get_fattime(void) {
    uint32_t t = fattime_override.load();
    return t != 0 ? t : DEFAULT_FATTIME;
}

void override_fattime(uint32_t fattime) {
    fattime_override.store(fattime);
}

uint32_t make_volid(void) {
    uint32_t id = 0;
    if (sys_csrand_get(&id, sizeof(id)) == 0) {
        return id;
    }
    uint8_t uid[32];
    int n = hwinfo_get_device_id(uid, sizeof(uid));
    if (n >= 4) {
        memcpy(&id, uid, sizeof(id));
    }
    return id;
}
