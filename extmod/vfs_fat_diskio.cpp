// The FAT library's disk glue: sectors and control requests of a volume go to its block device.
//
// Status: a device that initialised (its answer to the init request is None or 0) reports
// itself write-protected exactly when Python may not write the volume, so the library refuses
// writes from Python while the USB host owns the drive; any other answer is "not initialised".
// The status request always gives the protection state, so a change of the write flags takes
// effect at the next operation without remounting.
#include "extmod/vfs.h"
#include "extmod/vfs_fat.h"
#include "py/runtime.h"

namespace {

fs_user_mount_t *volume_of(void *ctx) {
    return static_cast<fs_user_mount_t *>(ctx);
}

DSTATUS protection_status(fs_user_mount_t *vol) {
    return vn_vfs_fat_writable_by_python(vol) ? 0 : STA_PROTECT;
}

DSTATUS disk_initialize(void *ctx) {
    fs_user_mount_t *vol = volume_of(ctx);
    vn_obj_t answer = vn_vfs_blockdev_ioctl(&vol->blockdev, BLOCKDEV_IOCTL_INIT, 0);
    if (answer == vn_const_none || answer == VN_OBJ_NEW_SMALL_INT(0)) {
        return protection_status(vol);
    }
    return STA_NOINIT;
}

DSTATUS disk_status(void *ctx) {
    return protection_status(volume_of(ctx));
}

DRESULT disk_read(void *ctx, uint8_t *buff, uint32_t sector, unsigned count) {
    fs_user_mount_t *vol = volume_of(ctx);
    return vn_vfs_blockdev_read(&vol->blockdev, sector, count, buff) == 0 ? RES_OK : RES_ERROR;
}

DRESULT disk_write(void *ctx, const uint8_t *buff, uint32_t sector, unsigned count) {
    fs_user_mount_t *vol = volume_of(ctx);
    int err = vn_vfs_blockdev_write(&vol->blockdev, sector, count, buff);
    if (err == -VN_VFS_EROFS) {
        return RES_WRPRT;
    }
    return err == 0 ? RES_OK : RES_ERROR;
}

// An integer answer of the device, or false.
bool int_answer(vn_obj_t answer, uint32_t *out) {
    vn_int_t v;
    if (answer == VN_OBJ_NULL || !vn_obj_get_int_maybe(answer, &v) || v < 0) {
        return false;
    }
    *out = static_cast<uint32_t>(v);
    return true;
}

DRESULT disk_ioctl(void *ctx, uint8_t cmd, void *buff) {
    fs_user_mount_t *vol = volume_of(ctx);
    uint32_t *out = static_cast<uint32_t *>(buff);
    switch (cmd) {
        case CTRL_SYNC: {
            vn_obj_t answer = vn_vfs_blockdev_ioctl(&vol->blockdev, BLOCKDEV_IOCTL_SYNC, 0);
            vn_int_t v = 0;
            if (answer == VN_OBJ_NULL || (answer != vn_const_none && vn_obj_get_int_maybe(answer, &v) && v < 0)) {
                return RES_ERROR;
            }
            return RES_OK;
        }
        case GET_SECTOR_COUNT:
            return int_answer(vn_vfs_blockdev_ioctl(&vol->blockdev, BLOCKDEV_IOCTL_BLOCK_COUNT, 0), out) ? RES_OK
                                                                                                         : RES_ERROR;
        case GET_SECTOR_SIZE: {
            vn_obj_t answer = vn_vfs_blockdev_ioctl(&vol->blockdev, BLOCKDEV_IOCTL_BLOCK_SIZE, 0);
            uint32_t size = 512;
            if (answer != vn_const_none && !int_answer(answer, &size)) {
                return RES_ERROR;
            }
            vol->blockdev.block_size = size;
            *out = size;
            return RES_OK;
        }
        case GET_BLOCK_SIZE:
            *out = 1;
            return RES_OK;
        default:
            return RES_PARERR;
    }
}

uint32_t glue_get_fattime(void *ctx) {
    (void)ctx;
    return get_fattime();
}

uint32_t glue_make_volid(void *ctx) {
    (void)ctx;
    return make_volid();
}

}  // namespace

const fat_diskio_t vn_vfs_fat_diskio = {
    disk_initialize, disk_status, disk_read, disk_write, disk_ioctl, glue_get_fattime, glue_make_volid,
};

void vn_vfs_fat_attach(fs_user_mount_t *vol, uint8_t part) {
    fat_volume_init(&vol->fatfs, &vn_vfs_fat_diskio, vol, part);
}

bool vn_vfs_fat_writable_by_python(fs_user_mount_t *vol) {
    return vn_vfs_blockdev_writable_by_python(&vol->blockdev);
}

// Without a platform clock: 2016-09-01 16:43:34, the drive's fixed default.
__attribute__((weak)) uint32_t get_fattime(void) {
    return (36u << 25) | (9u << 21) | (1u << 16) | (16u << 11) | (43u << 5) | (34u / 2);
}

__attribute__((weak)) uint32_t make_volid(void) {
    return get_fattime() ^ 0x4c4b5350u;
}
