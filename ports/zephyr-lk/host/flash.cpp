// The host board's flash: one 4 MiB NOR flash device with 4 KiB erase pages, of which the two
// fixed areas are backed by files in the board directory.
//
//   area 4 (journal)    device offset 0x17F000,     4,096 bytes  "flash_area_4.bin"
//   area 3 (the drive)  device offset 0x180000, 2,617,344 bytes  "flash_area_3.bin"
//   area 2 (nvm)        device offset 0x3FF000,     4,096 bytes  "flash_area_2.bin"
//
// A file is created erased (0xFF) through a temporary file and a rename, so a file of the wrong
// size is never produced by us; an existing file of the wrong size is refused (the area fails to
// open) rather than cut or extended, since it holds someone's drive. The file is mapped shared:
// every write is in the file as soon as the call returns, and survives the process (a crash or
// a warm reset) as flash survives a reset.
//
// The NOR rule is enforced: a write may only clear bits; one that would set any bit from 0 to 1
// fails with -EIO and leaves the flash unchanged. Erase counters per page are kept for tests.
//
// A mapped file is also what a killed process leaves behind: a write or an erase stopped half
// way stays half done, as on a chip that loses power. Tests make such a cut happen at a chosen
// operation (lk_host_flash_cut_power_after).
#include <errno.h>
#include <fcntl.h>
#include <stdio.h>
#include <string.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <mutex>
#include <string>
#include <vector>

#include "host/host.h"
#include "host/host_files.h"
#include "rtos/flash.h"
#include "rtos/flash_map.h"
#include "rtos/log.h"

LOG_MODULE_REGISTER(flash);

namespace {

constexpr size_t kDeviceSize = 4 * 1024 * 1024;
constexpr size_t kPageSize = 4096;
constexpr uint8_t kEraseValue = 0xFF;

struct device flash_device = {"flash", nullptr};
const struct flash_parameters flash_params = {1, kEraseValue};

struct AreaBacking {
    const char *file;
    uint8_t *mem = nullptr;  // mapped file, null while not open
    std::vector<int64_t> erase_counts;
};

struct flash_area areas[] = {
    {LK_FLASH_AREA_NVM, 0, 0x3FF000, LK_FLASH_AREA_NVM_SIZE, &flash_device},
    {LK_FLASH_AREA_DRIVE, 0, 0x180000, LK_FLASH_AREA_DRIVE_SIZE, &flash_device},
    {LK_FLASH_AREA_DRIVE_JOURNAL, 0, 0x17F000, LK_FLASH_AREA_DRIVE_JOURNAL_SIZE, &flash_device},
};
AreaBacking backing[] = {{"flash_area_2.bin"}, {"flash_area_3.bin"}, {"flash_area_4.bin"}};
constexpr int kAreaCount = sizeof areas / sizeof areas[0];

static_assert(LK_FLASH_AREA_DRIVE_SIZE % kPageSize == 0, "the drive is whole pages");
static_assert(0x180000 + LK_FLASH_AREA_DRIVE_SIZE <= 0x3FF000, "areas do not overlap");
static_assert(0x17F000 + LK_FLASH_AREA_DRIVE_JOURNAL_SIZE <= 0x180000, "areas do not overlap");
static_assert(0x3FF000 + LK_FLASH_AREA_NVM_SIZE <= kDeviceSize, "areas fit the device");

// Guards the mappings, the erase counters and the power cut; flash operations are short.
std::mutex flash_mutex;

// Writes and erases left before a power cut; -1: no cut planned.
int64_t power_left = -1;
// Writes and erases attempted.
int64_t operations_done = 0;

// Whether the next write or erase may take effect, and by how much: 2 whole, 1 half (the cut
// happens in it), 0 not at all. Called with flash_mutex held.
int power_for_next_operation() {
    operations_done++;
    if (power_left < 0) {
        return 2;
    }
    if (power_left == 0) {
        return 0;
    }
    power_left--;
    return power_left == 0 ? 1 : 2;
}

int index_of(const struct flash_area *area) {
    for (int i = 0; i < kAreaCount; i++) {
        if (area == &areas[i]) {
            return i;
        }
    }
    return -1;
}

// Maps the area's file, creating it erased when missing. Called with flash_mutex held.
int map_area(int i) {
    AreaBacking &b = backing[i];
    if (b.mem != nullptr) {
        return 0;
    }
    std::string path = lk_host_files::board_path(b.file);
    if (path.empty()) {
        LOG_ERR("no board directory for flash area %u", areas[i].fa_id);
        return -ENODEV;
    }
    size_t size = areas[i].fa_size;
    if (!lk_host_files::create_file_atomically(path.c_str(), nullptr, size, false, kEraseValue)) {
        return -EIO;
    }
    int fd = open(path.c_str(), O_RDWR | O_CLOEXEC);
    if (fd < 0) {
        LOG_ERR("cannot open %s: %s", path.c_str(), strerror(errno));
        return -EIO;
    }
    struct stat st;
    if (fstat(fd, &st) != 0 || (size_t)st.st_size != size) {
        LOG_ERR("%s has %lld bytes, expected %zu; not using it", path.c_str(),
                (long long)st.st_size, size);
        close(fd);
        return -EIO;
    }
    void *mem = mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
    close(fd);
    if (mem == MAP_FAILED) {
        LOG_ERR("cannot map %s: %s", path.c_str(), strerror(errno));
        return -EIO;
    }
    b.mem = (uint8_t *)mem;
    if (b.erase_counts.size() != size / kPageSize) {
        b.erase_counts.assign(size / kPageSize, 0);
    }
    return 0;
}

// Checks `area` and [offset, offset + len) inside it, and maps it. Returns the area index, or a
// negative error number. Called with flash_mutex held.
int check(const struct flash_area *area, off_t offset, size_t len) {
    int i = index_of(area);
    if (i < 0) {
        return -EINVAL;
    }
    if (offset < 0 || (size_t)offset > area->fa_size || len > area->fa_size - (size_t)offset) {
        return -EINVAL;
    }
    int err = map_area(i);
    return err != 0 ? err : i;
}

}  // namespace

int flash_area_open(uint8_t id, const struct flash_area **area) {
    for (int i = 0; i < kAreaCount; i++) {
        if (areas[i].fa_id == id) {
            std::lock_guard<std::mutex> g(flash_mutex);
            int err = map_area(i);
            if (err != 0) {
                return err;
            }
            *area = &areas[i];
            return 0;
        }
    }
    return -ENOENT;
}

void flash_area_close(const struct flash_area *area) { (void)area; }

int flash_area_read(const struct flash_area *area, off_t offset, void *dst, size_t len) {
    std::lock_guard<std::mutex> g(flash_mutex);
    int i = check(area, offset, len);
    if (i < 0) {
        return i;
    }
    memcpy(dst, backing[i].mem + offset, len);
    return 0;
}

int flash_area_write(const struct flash_area *area, off_t offset, const void *src, size_t len) {
    std::lock_guard<std::mutex> g(flash_mutex);
    int i = check(area, offset, len);
    if (i < 0) {
        return i;
    }
    uint8_t *flash = backing[i].mem + offset;
    const uint8_t *data = (const uint8_t *)src;
    for (size_t k = 0; k < len; k++) {
        if ((data[k] & ~flash[k]) != 0) {
            LOG_ERR("write to unerased flash at area %u offset %lld", area->fa_id,
                    (long long)(offset + (off_t)k));
            return -EIO;
        }
    }
    int power = power_for_next_operation();
    memcpy(flash, data, power == 2 ? len : power == 1 ? len / 2 : 0);
    return power == 2 ? 0 : -EIO;
}

int flash_area_erase(const struct flash_area *area, off_t offset, size_t len) {
    std::lock_guard<std::mutex> g(flash_mutex);
    int i = check(area, offset, len);
    if (i < 0) {
        return i;
    }
    if (((size_t)(area->fa_off + offset) % kPageSize) != 0 || len % kPageSize != 0) {
        return -EINVAL;
    }
    int power = power_for_next_operation();
    memset(backing[i].mem + offset, kEraseValue, power == 2 ? len : power == 1 ? len / 2 : 0);
    if (power != 2) {
        return -EIO;
    }
    for (size_t page = (size_t)offset / kPageSize; page < ((size_t)offset + len) / kPageSize;
         page++) {
        backing[i].erase_counts[page]++;
    }
    return 0;
}

uint32_t flash_area_align(const struct flash_area *area) {
    (void)area;
    return (uint32_t)flash_params.write_block_size;
}

uint8_t flash_area_erased_val(const struct flash_area *area) {
    (void)area;
    return flash_params.erase_value;
}

const struct flash_parameters *flash_get_parameters(const struct device *dev) {
    return dev == &flash_device ? &flash_params : nullptr;
}

int flash_get_page_info_by_offs(const struct device *dev, off_t offset,
                                struct flash_pages_info *info) {
    if (dev != &flash_device || offset < 0 || (size_t)offset >= kDeviceSize) {
        return -EINVAL;
    }
    info->index = (uint32_t)((size_t)offset / kPageSize);
    info->start_offset = (off_t)(info->index * kPageSize);
    info->size = kPageSize;
    return 0;
}

size_t flash_get_page_count(const struct device *dev) {
    return dev == &flash_device ? kDeviceSize / kPageSize : 0;
}

int64_t lk_host_flash_erase_count(uint8_t area_id, uint32_t page) {
    std::lock_guard<std::mutex> g(flash_mutex);
    for (int i = 0; i < kAreaCount; i++) {
        if (areas[i].fa_id == area_id) {
            if (page >= backing[i].erase_counts.size()) {
                return -1;
            }
            return backing[i].erase_counts[page];
        }
    }
    return -1;
}

void lk_host_flash_cut_power_after(int64_t operations) {
    std::lock_guard<std::mutex> g(flash_mutex);
    power_left = operations < 0 ? -1 : operations + 1;
}

int64_t lk_host_flash_operations(void) {
    std::lock_guard<std::mutex> g(flash_mutex);
    return operations_done;
}

// ---- helpers shared with board.cpp -------------------------------------------------------------

void lk_host_files::close_flash_areas() {
    std::lock_guard<std::mutex> g(flash_mutex);
    for (int i = 0; i < kAreaCount; i++) {
        if (backing[i].mem != nullptr) {
            munmap(backing[i].mem, areas[i].fa_size);
            backing[i].mem = nullptr;
        }
        backing[i].erase_counts.clear();
    }
}

bool lk_host_files::device_ready(const struct device *dev) {
    if (dev == &flash_device) {
        return lk_host_board_dir() != nullptr;
    }
    return true;
}

bool lk_host_files::read_file(const char *path, std::string *out) {
    int fd = open(path, O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        return false;
    }
    out->clear();
    char buffer[4096];
    for (;;) {
        ssize_t n = read(fd, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n < 0) {
            close(fd);
            return false;
        }
        if (n == 0) {
            break;
        }
        out->append(buffer, (size_t)n);
    }
    close(fd);
    return true;
}

bool lk_host_files::create_file_atomically(const char *path, const void *data, size_t size,
                                           bool overwrite, unsigned char fill) {
    if (!overwrite && access(path, F_OK) == 0) {
        return true;
    }
    std::string tmp = std::string(path) + ".XXXXXX";
    int fd = mkostemp(tmp.data(), O_CLOEXEC);
    if (fd < 0) {
        LOG_ERR("cannot create %s: %s", tmp.c_str(), strerror(errno));
        return false;
    }
    bool ok = true;
    std::vector<unsigned char> chunk(64 * 1024, fill);
    size_t done = 0;
    while (ok && done < size) {
        size_t n = size - done < chunk.size() ? size - done : chunk.size();
        const void *src = data != nullptr ? (const unsigned char *)data + done : chunk.data();
        ssize_t w = write(fd, src, n);
        if (w < 0 && errno == EINTR) {
            continue;
        }
        ok = w > 0;
        done += ok ? (size_t)w : 0;
    }
    ok = ok && fsync(fd) == 0;
    close(fd);
    if (ok) {
        if (overwrite) {
            ok = rename(tmp.c_str(), path) == 0;
        } else {
            // link() fails when the name exists: a file made meanwhile by someone else stays.
            ok = link(tmp.c_str(), path) == 0 || errno == EEXIST;
        }
    }
    int err = errno;
    if (!(ok && overwrite)) {
        unlink(tmp.c_str());
    }
    if (!ok) {
        LOG_ERR("cannot create %s: %s", path, strerror(err));
    }
    return ok;
}
