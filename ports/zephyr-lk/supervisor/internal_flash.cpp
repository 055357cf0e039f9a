// The internal drive's flash blocks and their write-back cache, over the RTOS flash map.
//
// Geometry: the area is cut into erase pages (the larger of the flash's erase page and one
// block); the last page is the scratch page, so the drive has (scratch page offset) / 512
// blocks. One page at a time is the *cached page*; per block of it, _row_flags records:
//   ROW_CACHED   the block's current content is in the cache (RAM buffer or scratch slot);
//   ROW_WRITTEN  the block changed since the last write-back;
//   ROW_ERASED   the block's content is all erased bytes (no need to program it back).
//
// Invariants:
//  * a block of the cached page that is not ROW_CACHED has its current content in flash;
//  * flash is never programmed twice without an erase in between: a block is programmed in
//    place only when it was found erased, and after its page was erased; a scratch slot is
//    programmed only when it is erased (the scratch page is erased whenever it starts serving
//    a page, and a slot that is ROW_CACHED without ROW_ERASED has been programmed);
//  * a write-back that fails leaves the written marks set, so the data stays in the cache and
//    the next flush tries again.
//
// The mutex is recursive: a write to another page writes the cached page back while holding it.
#include "ports/zephyr-lk/supervisor/internal_flash.h"

#include <string.h>

#include "rtos/flash.h"
#include "rtos/flash_map.h"
#include "rtos/kernel.h"
#include "rtos/log.h"
#include "supervisor/port_heap.h"

namespace {

constexpr uint8_t ROW_CACHED = 0x01;
constexpr uint8_t ROW_WRITTEN = 0x02;
constexpr uint8_t ROW_ERASED = 0x04;

constexpr uint32_t BLOCK = SUPERVISOR_FLASH_BLOCK_SIZE;
// Flash is compared and copied through a buffer this big on the stack.
constexpr uint32_t CHUNK = 64;
static_assert(BLOCK % CHUNK == 0, "blocks are whole chunks");

K_MUTEX_DEFINE(flash_mutex);

bool _init_done = false;
const struct flash_area *_area = nullptr;
uint32_t _page_size = 0;
uint32_t _blocks_per_page = 0;
uint32_t _page_mask = 0;
uint32_t _scratch_page_address = 0;
int32_t _current_page_address = -1;
uint8_t **flash_cache_table = nullptr;
uint8_t *_row_flags = nullptr;
uint8_t _erase_value = 0xFF;
uint32_t _block_count = 0;

struct flash_lock {
    flash_lock() { k_mutex_lock(&flash_mutex, K_FOREVER); }
    ~flash_lock() { k_mutex_unlock(&flash_mutex); }
    flash_lock(const flash_lock &) = delete;
    flash_lock &operator=(const flash_lock &) = delete;
};

bool flash_read(uint32_t offset, void *dest, uint32_t len) {
    int err = flash_area_read(_area, (off_t)offset, dest, len);
    if (err != 0) {
        printk("flash read failed: %d\n", err);
        printk("  address %x length %d\n", (unsigned)offset, (int)len);
        return false;
    }
    return true;
}

bool flash_write(uint32_t offset, const void *src, uint32_t len) {
    int err = flash_area_write(_area, (off_t)offset, src, len);
    if (err != 0) {
        printk("flash write failed: %d\n", err);
        printk("  address %x length %d\n", (unsigned)offset, (int)len);
        return false;
    }
    return true;
}

bool flash_erase_page(uint32_t offset) {
    int err = flash_area_erase(_area, (off_t)offset, _page_size);
    if (err != 0) {
        printk("Erase of %d failed: %d\n", (int)offset, err);
        return false;
    }
    return true;
}

bool all_erased(const uint8_t *p, uint32_t len) {
    for (uint32_t i = 0; i < len; i++) {
        if (p[i] != _erase_value) {
            return false;
        }
    }
    return true;
}

// The block at `offset` holds only erased bytes in flash. Its first 4 bytes decide most cases.
bool block_erased_in_flash(uint32_t offset) {
    uint8_t buf[CHUNK];
    if (!flash_read(offset, buf, 4) || !all_erased(buf, 4)) {
        return false;
    }
    for (uint32_t done = 4; done < BLOCK;) {
        uint32_t n = BLOCK - done < CHUNK ? BLOCK - done : CHUNK;
        if (!flash_read(offset + done, buf, n) || !all_erased(buf, n)) {
            return false;
        }
        done += n;
    }
    return true;
}

// Copies one block from flash to (erased) flash; chunks that are all erased are not programmed.
// `*erased` tells whether the whole block was erased.
bool copy_block(uint32_t from, uint32_t to, bool *erased) {
    uint8_t buf[CHUNK];
    *erased = true;
    for (uint32_t done = 0; done < BLOCK; done += CHUNK) {
        if (!flash_read(from + done, buf, CHUNK)) {
            return false;
        }
        if (all_erased(buf, CHUNK)) {
            continue;
        }
        *erased = false;
        if (!flash_write(to + done, buf, CHUNK)) {
            return false;
        }
    }
    return true;
}

uint32_t block_address(uint32_t index) {
    return (uint32_t)_current_page_address + index * BLOCK;
}

uint32_t scratch_address(uint32_t index) {
    return _scratch_page_address + index * BLOCK;
}

bool any_written() {
    if (_current_page_address < 0) {
        return false;
    }
    for (uint32_t i = 0; i < _blocks_per_page; i++) {
        if (_row_flags[i] & ROW_WRITTEN) {
            return true;
        }
    }
    return false;
}

void clear_written() {
    for (uint32_t i = 0; i < _blocks_per_page; i++) {
        _row_flags[i] &= (uint8_t)~ROW_WRITTEN;
    }
}

// Write-back with the RAM buffers: fill in the blocks not cached, erase, program what is not
// erased.
bool write_back_ram() {
    for (uint32_t i = 0; i < _blocks_per_page; i++) {
        if (_row_flags[i] & ROW_CACHED) {
            continue;
        }
        if (!flash_read(block_address(i), flash_cache_table[i], BLOCK)) {
            return false;
        }
        _row_flags[i] |= ROW_CACHED | (all_erased(flash_cache_table[i], BLOCK) ? ROW_ERASED : 0);
    }
    if (!flash_erase_page((uint32_t)_current_page_address)) {
        return false;
    }
    for (uint32_t i = 0; i < _blocks_per_page; i++) {
        if (!(_row_flags[i] & ROW_ERASED) && !flash_write(block_address(i), flash_cache_table[i], BLOCK)) {
            return false;
        }
    }
    clear_written();
    return true;
}

// Write-back through the scratch page: the page's other blocks join the written ones there, the
// page is erased and everything is copied back.
bool write_back_scratch() {
    for (uint32_t i = 0; i < _blocks_per_page; i++) {
        if (_row_flags[i] & ROW_CACHED) {
            continue;
        }
        bool erased;
        if (!copy_block(block_address(i), scratch_address(i), &erased)) {
            return false;
        }
        _row_flags[i] |= ROW_CACHED | (erased ? ROW_ERASED : 0);
    }
    if (!flash_erase_page((uint32_t)_current_page_address)) {
        return false;
    }
    for (uint32_t i = 0; i < _blocks_per_page; i++) {
        bool erased;
        if (!(_row_flags[i] & ROW_ERASED) && !copy_block(scratch_address(i), block_address(i), &erased)) {
            return false;
        }
    }
    clear_written();
    return true;
}

// Writes the cached page back when anything in it changed. Called with the mutex held.
bool write_back() {
    if (!any_written()) {
        return true;
    }
    return flash_cache_table != nullptr ? write_back_ram() : write_back_scratch();
}

void free_ram_cache() {
    if (flash_cache_table == nullptr) {
        return;
    }
    for (uint32_t i = 0; i < _blocks_per_page; i++) {
        port_free(flash_cache_table[i]);
    }
    port_free(flash_cache_table);
    flash_cache_table = nullptr;
}

// The RAM buffers, all or none.
void allocate_ram_cache() {
    if (flash_cache_table != nullptr) {
        return;
    }
    auto **table = (uint8_t **)port_malloc(sizeof(uint8_t *) * _blocks_per_page, false);
    if (table == nullptr) {
        printk("Unable to allocate ram cache table\n");
        return;
    }
    for (uint32_t i = 0; i < _blocks_per_page; i++) {
        table[i] = (uint8_t *)port_malloc(BLOCK, false);
        if (table[i] == nullptr) {
            printk("Unable to allocate ram cache pages\n");
            for (uint32_t j = 0; j < i; j++) {
                port_free(table[j]);
            }
            port_free(table);
            return;
        }
    }
    flash_cache_table = table;
}

// Makes `page` the cached page, writing the previous one back first.
bool cache_page(uint32_t page) {
    if (!write_back()) {
        return false;
    }
    allocate_ram_cache();
    if (flash_cache_table == nullptr && !flash_erase_page(_scratch_page_address)) {
        return false;
    }
    _current_page_address = (int32_t)page;
    memset(_row_flags, 0, _blocks_per_page);
    return true;
}

// Stores one block of the cached page.
bool store_block(uint32_t index, const uint8_t *src) {
    if (flash_cache_table != nullptr) {
        memcpy(flash_cache_table[index], src, BLOCK);
        _row_flags[index] = ROW_CACHED | ROW_WRITTEN;
        return true;
    }
    if ((_row_flags[index] & ROW_CACHED) && !(_row_flags[index] & ROW_ERASED)) {
        // Its scratch slot is programmed already: put the page in flash and start over with an
        // erased scratch page (the page's blocks are then read from flash again).
        if (!write_back() || !flash_erase_page(_scratch_page_address)) {
            return false;
        }
        memset(_row_flags, 0, _blocks_per_page);
    }
    if (!flash_write(scratch_address(index), src, BLOCK)) {
        return false;
    }
    _row_flags[index] = ROW_CACHED | ROW_WRITTEN;
    return true;
}

// [block, block + count) lies within the drive.
bool in_range(uint32_t block, uint32_t count, uint32_t *bad) {
    uint64_t end = (uint64_t)block + count;
    if (end > _block_count) {
        *bad = block >= _block_count ? block : _block_count;
        return false;
    }
    return true;
}

}  // namespace

void supervisor_flash_init(void) {
    flash_lock lock;
    if (_init_done) {
        return;
    }
    _init_done = true;
    int err = flash_area_open(LK_FLASH_AREA_DRIVE, &_area);
    if (err != 0) {
        printk("Unable to open LARKSPIN flash area: %d\n", err);
        printk("no flash found for filesystem\n");
        _area = nullptr;
        return;
    }
    const struct device *dev = flash_area_get_device(_area);
    struct flash_pages_info info;
    uint32_t erase_page = 4096;
    if (flash_get_page_info_by_offs(dev, _area->fa_off, &info) == 0) {
        erase_page = (uint32_t)info.size;
    }
    const struct flash_parameters *params = flash_get_parameters(dev);
    if (params != nullptr) {
        _erase_value = params->erase_value;
    }
    _page_size = erase_page > BLOCK ? erase_page : BLOCK;
    _blocks_per_page = _page_size / BLOCK;
    _page_mask = ~(_page_size - 1);
    uint32_t pages = (uint32_t)(_area->fa_size / _page_size);
    if (pages < 2) {
        printk("no flash found for filesystem\n");
        return;
    }
    _scratch_page_address = (pages - 1) * _page_size;
    _row_flags = (uint8_t *)port_malloc(_blocks_per_page, false);
    if (_row_flags == nullptr) {
        printk("Unable to allocate row flags (%d bytes)\n", (int)_blocks_per_page);
        return;
    }
    memset(_row_flags, 0, _blocks_per_page);
    _current_page_address = -1;
    _block_count = _scratch_page_address / BLOCK;
}

uint32_t supervisor_flash_get_block_count(void) {
    return _block_count;
}

uint32_t supervisor_flash_get_block_size(void) {
    return BLOCK;
}

uint32_t supervisor_flash_read_blocks(uint8_t *dest, uint32_t block, uint32_t count) {
    flash_lock lock;
    uint32_t bad;
    if (!in_range(block, count, &bad)) {
        printk("error reading block %04d\n", (int)bad);
        return 1;
    }
    for (uint32_t k = 0; k < count; k++) {
        uint32_t address = (block + k) * BLOCK;
        uint32_t page = address & _page_mask;
        uint32_t index = (address - page) / BLOCK;
        uint8_t *out = dest + (size_t)k * BLOCK;
        bool ok;
        if ((int32_t)page == _current_page_address && (_row_flags[index] & ROW_CACHED)) {
            if (flash_cache_table != nullptr) {
                memcpy(out, flash_cache_table[index], BLOCK);
                ok = true;
            } else {
                ok = flash_read(scratch_address(index), out, BLOCK);
            }
        } else {
            ok = flash_read(address, out, BLOCK);
        }
        if (!ok) {
            return 1;
        }
    }
    return 0;
}

uint32_t supervisor_flash_write_blocks(const uint8_t *src, uint32_t block, uint32_t count) {
    flash_lock lock;
    uint32_t bad;
    if (!in_range(block, count, &bad)) {
        printk("error writing block %04d\n", (int)bad);
        return 1;
    }
    for (uint32_t k = 0; k < count; k++) {
        uint32_t address = (block + k) * BLOCK;
        uint32_t page = address & _page_mask;
        uint32_t index = (address - page) / BLOCK;
        const uint8_t *in = src + (size_t)k * BLOCK;
        if ((int32_t)page != _current_page_address) {
            if (block_erased_in_flash(address)) {
                // Erased flash takes the block as it is: no cache, no erase.
                if (!flash_write(address, in, BLOCK)) {
                    return 1;
                }
                continue;
            }
            if (!cache_page(page)) {
                return 1;
            }
        }
        if (!store_block(index, in)) {
            return 1;
        }
    }
    return 0;
}

void port_internal_flash_flush(void) {
    flash_lock lock;
    if (_block_count != 0) {
        write_back();
    }
}

void supervisor_flash_release_cache(void) {
    flash_lock lock;
    if (_block_count == 0 || !write_back()) {
        return;
    }
    free_ram_cache();
    _current_page_address = -1;
    memset(_row_flags, 0, _blocks_per_page);
}

int32_t supervisor_flash_cached_page(void) {
    flash_lock lock;
    return _current_page_address;
}

bool supervisor_flash_cache_in_ram(void) {
    flash_lock lock;
    return flash_cache_table != nullptr;
}

bool supervisor_flash_has_pending_writes(void) {
    flash_lock lock;
    return any_written();
}
