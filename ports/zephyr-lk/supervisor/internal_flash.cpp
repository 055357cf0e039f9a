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
// Power may fail at any moment, and a write-back erases a page that also holds blocks nobody
// changed, blocks the host was told long ago are safe. So a write-back never erases a page
// whose new content is not complete somewhere else in flash first:
//   1. the page's whole new content goes into the scratch page (erased first);
//   2. a record naming the page and the CRC-32 of that content is appended to the journal area
//      (LK_FLASH_AREA_DRIVE_JOURNAL); from here on the write-back is *committed*;
//   3. the page is erased and programmed from the new content;
//   4. the record's done word is programmed.
// supervisor_flash_init looks at the last record: committed and not done means power failed in
// step 3, and the page is programmed again from the scratch page (which nothing touches
// between steps 1 and 4). A record whose CRC does not match the scratch page, or that was torn
// while it was written, was never committed: the page was not erased, so there is nothing to
// do. Repeating step 3 is harmless, so a cut during the repair is repaired the same way.
// Records are 32 bytes appended in the journal's one page; each byte of it is programmed at
// most once between erases of the page, which happen when it is full (no write-back is open
// then). Without a journal area the write-back is done in place, as before, and a power cut
// in it can lose the page.
//
// The mutex is recursive: a write to another page writes the cached page back while holding it.
#include "ports/zephyr-lk/supervisor/internal_flash.h"

#include <stddef.h>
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

// The journal: its area (null without one), its size, and the slot the next record goes to.
const struct flash_area *_journal = nullptr;
uint32_t _journal_slots = 0;
uint32_t _journal_next = 0;

constexpr uint32_t JOURNAL_MAGIC = 0x314A4B4Cu;  // "LKJ1" in little-endian bytes
constexpr uint32_t JOURNAL_DONE = 0;

// One write-back of one page. The first four words are programmed together (the commit), the
// done word later; the rest stays erased.
struct journal_record {
    uint32_t magic;
    uint32_t page;      // offset of the page in the drive's area
    uint32_t data_crc;  // CRC-32 of the page's new content in the scratch page
    uint32_t head_crc;  // CRC-32 of the three words above
    uint32_t done;      // erased while the write-back is open, then JOURNAL_DONE
    uint32_t unused[3];
};
static_assert(sizeof(journal_record) == 32, "journal records are 32 bytes");
constexpr uint32_t COMMIT_BYTES = 16;  // magic .. head_crc
static_assert(offsetof(journal_record, done) == COMMIT_BYTES, "the done word follows the commit");

// CRC-32 (the polynomial of zlib and Ethernet), four bits at a time.
constexpr uint32_t crc_nibble(uint32_t n) {
    uint32_t c = n;
    for (int k = 0; k < 4; k++) {
        c = (c & 1) ? (c >> 1) ^ 0xEDB88320u : c >> 1;
    }
    return c;
}
constexpr uint32_t CRC_TABLE[16] = {
    crc_nibble(0), crc_nibble(1), crc_nibble(2),   crc_nibble(3),   crc_nibble(4),   crc_nibble(5),
    crc_nibble(6), crc_nibble(7), crc_nibble(8),   crc_nibble(9),   crc_nibble(10),  crc_nibble(11),
    crc_nibble(12), crc_nibble(13), crc_nibble(14), crc_nibble(15),
};
static_assert(CRC_TABLE[1] == 0x1DB71064u, "CRC-32 table");

// Continues a CRC-32 (start with 0) over `len` bytes.
uint32_t crc32_update(uint32_t crc, const uint8_t *p, uint32_t len) {
    crc = ~crc;
    for (uint32_t i = 0; i < len; i++) {
        crc ^= p[i];
        crc = (crc >> 4) ^ CRC_TABLE[crc & 15];
        crc = (crc >> 4) ^ CRC_TABLE[crc & 15];
    }
    return ~crc;
}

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

// ---- the journal ---------------------------------------------------------------------------------

bool journal_write(uint32_t offset, const void *src, uint32_t len) {
    int err = flash_area_write(_journal, (off_t)offset, src, len);
    if (err != 0) {
        printk("flash write failed: %d\n", err);
        printk("  address %x length %d\n", (unsigned)offset, (int)len);
        return false;
    }
    return true;
}

bool journal_erase() {
    int err = flash_area_erase(_journal, 0, _journal->fa_size);
    if (err != 0) {
        printk("Erase of %d failed: %d\n", 0, err);
        return false;
    }
    _journal_next = 0;
    return true;
}

// The record in `slot`; false when it cannot be read.
bool journal_read(uint32_t slot, journal_record *r) {
    return flash_area_read(_journal, (off_t)(slot * sizeof *r), r, sizeof *r) == 0;
}

bool record_erased(const journal_record &r) {
    return all_erased((const uint8_t *)&r, sizeof r);
}

uint32_t head_crc_of(const journal_record &r) {
    return crc32_update(0, (const uint8_t *)&r, offsetof(journal_record, head_crc));
}

uint32_t erased_word() {
    return 0x01010101u * _erase_value;
}

// Commits the write-back of the cached page, whose new content (in the scratch page) has CRC
// `crc`. A slot is used up even when programming it fails: it may be partly programmed.
bool journal_commit(uint32_t crc) {
    journal_record r;
    while (_journal_next < _journal_slots && !(journal_read(_journal_next, &r) && record_erased(r))) {
        _journal_next++;  // not ours (a slot torn by a cut, or a record we did not see)
    }
    if (_journal_next >= _journal_slots && !journal_erase()) {
        return false;
    }
    memset(&r, _erase_value, sizeof r);
    r.magic = JOURNAL_MAGIC;
    r.page = (uint32_t)_current_page_address;
    r.data_crc = crc;
    r.head_crc = head_crc_of(r);
    uint32_t slot = _journal_next++;
    return journal_write(slot * (uint32_t)sizeof r, &r, COMMIT_BYTES);
}

// Programs the done word of the record in `slot`.
bool journal_close(uint32_t slot) {
    uint32_t done = JOURNAL_DONE;
    return journal_write(slot * (uint32_t)sizeof(journal_record) + COMMIT_BYTES, &done, sizeof done);
}

// Closes the write-back committed last. Should that fail, the record would stay open and a
// later start would program the page again from a scratch page that may hold something newer
// by then; so the whole journal is erased instead (nothing else is open).
void journal_done() {
    if (!journal_close(_journal_next - 1)) {
        journal_erase();
    }
}

// CRC-32 of the scratch page as it is in flash; false when it cannot be read.
bool scratch_crc(uint32_t *crc) {
    uint8_t buf[CHUNK];
    *crc = 0;
    for (uint32_t done = 0; done < _page_size; done += CHUNK) {
        if (!flash_read(_scratch_page_address + done, buf, CHUNK)) {
            return false;
        }
        *crc = crc32_update(*crc, buf, CHUNK);
    }
    return true;
}

// Programs the erased page at `page` from the scratch page.
bool page_from_scratch(uint32_t page) {
    for (uint32_t i = 0; i < _blocks_per_page; i++) {
        bool erased;
        if (!copy_block(_scratch_page_address + i * BLOCK, page + i * BLOCK, &erased)) {
            return false;
        }
    }
    return true;
}

// At start-up: finishes the write-back that a power cut interrupted after its commit.
void journal_recover() {
    journal_record r;
    int32_t last = -1;
    for (uint32_t slot = 0; slot < _journal_slots; slot++) {
        if (!journal_read(slot, &r)) {
            return;
        }
        if (!record_erased(r)) {
            last = (int32_t)slot;
        }
    }
    _journal_next = (uint32_t)(last + 1);
    if (last < 0 || !journal_read((uint32_t)last, &r)) {
        return;
    }
    bool open = r.magic == JOURNAL_MAGIC && r.head_crc == head_crc_of(r) && r.done == erased_word();
    if (!open || r.page >= _scratch_page_address || (r.page & ~_page_mask) != 0) {
        return;
    }
    uint32_t crc;
    if (!scratch_crc(&crc)) {
        return;
    }
    if (crc == r.data_crc) {
        printk("finishing the write-back of flash page %x\n", (unsigned)r.page);
        if (!flash_erase_page(r.page) || !page_from_scratch(r.page)) {
            return;  // the record stays open: the next start tries again
        }
    }
    // Either finished now, or its scratch copy never became complete (the page was not erased).
    journal_close((uint32_t)last);
}

// ---- write-back ----------------------------------------------------------------------------------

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
    if (_journal != nullptr) {
        // The new content in the scratch page first, then the commit.
        if (!flash_erase_page(_scratch_page_address)) {
            return false;
        }
        uint32_t crc = 0;
        for (uint32_t i = 0; i < _blocks_per_page; i++) {
            if (!(_row_flags[i] & ROW_ERASED) && !flash_write(scratch_address(i), flash_cache_table[i], BLOCK)) {
                return false;
            }
            crc = crc32_update(crc, flash_cache_table[i], BLOCK);
        }
        if (!journal_commit(crc)) {
            return false;
        }
    }
    if (!flash_erase_page((uint32_t)_current_page_address)) {
        return false;
    }
    for (uint32_t i = 0; i < _blocks_per_page; i++) {
        if (!(_row_flags[i] & ROW_ERASED) && !flash_write(block_address(i), flash_cache_table[i], BLOCK)) {
            return false;
        }
    }
    if (_journal != nullptr) {
        journal_done();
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
    // The scratch page holds the whole new content now: commit it.
    uint32_t crc;
    if (_journal != nullptr && !(scratch_crc(&crc) && journal_commit(crc))) {
        return false;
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
    if (_journal != nullptr) {
        journal_done();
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

    if (flash_area_open(LK_FLASH_AREA_DRIVE_JOURNAL, &_journal) != 0 ||
        _journal->fa_size < sizeof(journal_record)) {
        printk("no journal area: a power cut during a write-back can lose a page\n");
        _journal = nullptr;
        return;
    }
    _journal_slots = (uint32_t)(_journal->fa_size / sizeof(journal_record));
    journal_recover();
}

void supervisor_flash_reset_state(void) {
    flash_lock lock;
    free_ram_cache();
    port_free(_row_flags);
    _row_flags = nullptr;
    _current_page_address = -1;
    _block_count = 0;
    _area = nullptr;
    _journal = nullptr;
    _journal_next = 0;
    _init_done = false;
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
