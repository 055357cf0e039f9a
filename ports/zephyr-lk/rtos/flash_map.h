// The flash map: fixed areas of the on-board flash, opened by number.
//
// Area offsets are relative to the start of the area; all operations check that the range lies
// inside the area (-EINVAL otherwise) and return 0 on success or a negative error number.
// Erasing works on whole erase pages (flash_get_page_info_by_offs); writes follow the NOR rule
// of rtos/flash.h.
#pragma once

#include <stddef.h>
#include <stdint.h>
#include <sys/types.h>

#include "rtos/device.h"

// The areas of this board.
#define LK_FLASH_AREA_NVM 2    // microcontroller.nvm
#define LK_FLASH_AREA_DRIVE 3  // the internal drive
#define LK_FLASH_AREA_DRIVE_JOURNAL 4  // the drive's write-back journal (one erase page)
#define LK_FLASH_AREA_NVM_SIZE 4096u
#define LK_FLASH_AREA_DRIVE_SIZE 2617344u
#define LK_FLASH_AREA_DRIVE_JOURNAL_SIZE 4096u

struct flash_area {
    uint8_t fa_id;
    uint8_t fa_device_id;
    off_t fa_off;    // offset of the area on its device
    size_t fa_size;  // bytes
    const struct device *fa_dev;
};

// 0 and *area set, -ENOENT for an unknown area, -ENODEV/-EIO when its storage is unusable.
int flash_area_open(uint8_t id, const struct flash_area **area);
void flash_area_close(const struct flash_area *area);
int flash_area_read(const struct flash_area *area, off_t offset, void *dst, size_t len);
int flash_area_write(const struct flash_area *area, off_t offset, const void *src, size_t len);
// `offset` and `len` must be page-aligned (-EINVAL otherwise).
int flash_area_erase(const struct flash_area *area, off_t offset, size_t len);
static inline const struct device *flash_area_get_device(const struct flash_area *area) {
    return area->fa_dev;
}
uint32_t flash_area_align(const struct flash_area *area);
uint8_t flash_area_erased_val(const struct flash_area *area);
