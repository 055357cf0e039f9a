// Flash devices: the parameters of the memory and its erase-page layout.
//
// NOR rule: programming can only clear bits (1 -> 0). Erasing a page sets all its bytes to the
// erase value. A write that would set a bit from 0 to 1 fails with -EIO and changes nothing.
#pragma once

#include <stddef.h>
#include <stdint.h>
#include <sys/types.h>

#include "rtos/device.h"

struct flash_parameters {
    size_t write_block_size;  // smallest unit a write must be a multiple of (1: any length)
    uint8_t erase_value;      // the value of every byte after an erase
};

struct flash_pages_info {
    off_t start_offset;  // device offset of the page
    size_t size;         // bytes in the page
    uint32_t index;      // page number on the device
};

const struct flash_parameters *flash_get_parameters(const struct device *dev);
// The erase page containing device offset `offset`: 0, or -EINVAL outside the device.
int flash_get_page_info_by_offs(const struct device *dev, off_t offset,
                                struct flash_pages_info *info);
size_t flash_get_page_count(const struct device *dev);
