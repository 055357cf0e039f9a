// nvm.ByteArray over flash area 2, through the RTOS flash map.
//
// The area is opened on first use and then stays open (a failed open is tried again at the next
// use). Writing is read-modify-erase-write one erase page at a time, with a page buffer from
// the port heap; a page whose bytes already hold the new values is left alone, so rewriting
// what is there costs no erase cycle. Reads go straight to the area. Power lost between the
// erase and the write of a page loses that page: the area has no second page to stage it in.
#include "shared-bindings/nvm/ByteArray.h"

#include <string.h>

#include "rtos/flash.h"
#include "rtos/flash_map.h"
#include "rtos/log.h"
#include "supervisor/port_heap.h"

LOG_MODULE_REGISTER(nvm);

static const struct flash_area *nvm_area = nullptr;
static size_t page_size = 0;

static bool nvm_open(void) {
    if (nvm_area != nullptr) {
        return true;
    }
    const struct flash_area *area;
    int err = flash_area_open(LK_FLASH_AREA_NVM, &area);
    if (err != 0) {
        LOG_ERR("cannot open the nvm flash area: %d", err);
        return false;
    }
    struct flash_pages_info info;
    err = flash_get_page_info_by_offs(flash_area_get_device(area), area->fa_off, &info);
    if (err != 0 || info.size == 0 || info.start_offset != area->fa_off || area->fa_size % info.size != 0) {
        LOG_ERR("the nvm flash area is not whole erase pages");
        flash_area_close(area);
        return false;
    }
    page_size = info.size;
    nvm_area = area;
    return true;
}

static bool in_range(uint32_t start_index, uint32_t len) {
    return nvm_open() && start_index <= nvm_area->fa_size && len <= nvm_area->fa_size - start_index;
}

uint32_t common_hal_nvm_bytearray_get_length(const nvm_bytearray_obj_t *self) {
    (void)self;
    return nvm_open() ? (uint32_t)nvm_area->fa_size : 0;
}

bool common_hal_nvm_bytearray_get_bytes(const nvm_bytearray_obj_t *self, uint32_t start_index,
                                        uint32_t len, uint8_t *values) {
    (void)self;
    return in_range(start_index, len) && flash_area_read(nvm_area, (off_t)start_index, values, len) == 0;
}

bool common_hal_nvm_bytearray_set_bytes(const nvm_bytearray_obj_t *self, uint32_t start_index,
                                        const uint8_t *values, uint32_t len) {
    (void)self;
    if (!in_range(start_index, len)) {
        return false;
    }
    uint8_t *page = (uint8_t *)port_malloc(page_size, false);
    if (page == nullptr) {
        return false;
    }
    bool ok = true;
    while (ok && len > 0) {
        uint32_t offset_in_page = start_index % page_size;
        uint32_t page_start = start_index - offset_in_page;
        uint32_t n = (uint32_t)page_size - offset_in_page;
        n = n < len ? n : len;
        ok = flash_area_read(nvm_area, (off_t)page_start, page, page_size) == 0;
        if (ok && memcmp(page + offset_in_page, values, n) != 0) {
            memcpy(page + offset_in_page, values, n);
            ok = flash_area_erase(nvm_area, (off_t)page_start, page_size) == 0 &&
                 flash_area_write(nvm_area, (off_t)page_start, page, page_size) == 0;
            if (!ok) {
                LOG_ERR("nvm page at %u could not be rewritten", (unsigned)page_start);
            }
        }
        start_index += n;
        values += n;
        len -= n;
    }
    port_free(page);
    return ok;
}
