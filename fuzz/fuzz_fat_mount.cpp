// libFuzzer target: the fuzz input is a disk image. Mount it (as a whole disk and as partition
// 1), walk and read everything, seek around with and without the fast-seek table, then make a
// few changes and walk again. The image is damaged in every way the fuzzer can think of; the
// library must answer with error codes, never crash, read out of bounds or hang.
//
// Sector reads past the end of the input see zeros, up to a virtual disk of kDiskSectors, so a
// small input can describe a large volume; writes land in a copy of the image (or are dropped
// past it), so nothing the walk does can write outside the buffer.
#include "lib/fat/fat.h"

#include <cstdint>
#include <cstring>
#include <vector>

namespace {

constexpr uint32_t kDiskSectors = 1u << 20;  // 512 MiB of virtual disk
constexpr size_t kMaxInput = 4u << 20;
constexpr unsigned kMaxDepth = 6;
constexpr uint32_t kMaxFileBytes = 1u << 18; // read per file
// Objects visited per walk. A directory that contains its own ancestor makes the tree endless,
// and every visit looks its path up again, so the walk itself needs a bound.
constexpr unsigned kWalkBudget = 300;
unsigned g_budget;

struct Disk {
  std::vector<uint8_t> data;  // whole sectors
};

DSTATUS disk_status(void *) { return 0; }

DRESULT disk_read(void *ctx, uint8_t *buff, uint32_t sector, unsigned count) {
  Disk *d = static_cast<Disk *>(ctx);
  if (uint64_t(sector) + count > kDiskSectors) return RES_PARERR;
  for (unsigned i = 0; i < count; i++, buff += 512) {
    uint64_t at = uint64_t(sector + i) * 512;
    if (at + 512 <= d->data.size()) std::memcpy(buff, d->data.data() + at, 512);
    else std::memset(buff, 0, 512);
  }
  return RES_OK;
}

DRESULT disk_write(void *ctx, const uint8_t *buff, uint32_t sector, unsigned count) {
  Disk *d = static_cast<Disk *>(ctx);
  if (uint64_t(sector) + count > kDiskSectors) return RES_PARERR;
  for (unsigned i = 0; i < count; i++, buff += 512) {
    uint64_t at = uint64_t(sector + i) * 512;
    if (at + 512 <= d->data.size()) std::memcpy(d->data.data() + at, buff, 512);
  }
  return RES_OK;
}

DRESULT disk_ioctl(void *, uint8_t cmd, void *buff) {
  switch (cmd) {
    case CTRL_SYNC: return RES_OK;
    case GET_SECTOR_COUNT: *static_cast<uint32_t *>(buff) = kDiskSectors; return RES_OK;
    case GET_SECTOR_SIZE: *static_cast<uint32_t *>(buff) = 512; return RES_OK;
    case GET_BLOCK_SIZE: *static_cast<uint32_t *>(buff) = 1; return RES_OK;
    default: return RES_PARERR;
  }
}

const fat_diskio_t kIo = {disk_status, disk_status, disk_read, disk_write, disk_ioctl, nullptr, nullptr};

void read_file(FATFS *fs, const char *path, uint32_t size) {
  FIL f;
  if (f_open(fs, &f, path, FA_READ) != FR_OK) return;
  static uint8_t buf[4096];
  uint32_t total = 0;
  unsigned br = 0;
  while (total < kMaxFileBytes && f_read(&f, buf, sizeof(buf), &br) == FR_OK && br > 0) total += br;
  // Back and forth, then the same with a cluster table.
  f_lseek(&f, size / 2);
  f_read(&f, buf, 700, &br);
  f_lseek(&f, 1);
  f_read(&f, buf, 513, &br);
  uint32_t tbl[64] = {64};
  f.cltbl = tbl;
  if (f_lseek(&f, CREATE_LINKMAP) == FR_OK) {
    f_lseek(&f, size);
    f_lseek(&f, size / 3);
    f_read(&f, buf, 1000, &br);
  }
  f_close(&f);
}

void walk(FATFS *fs, char *path, size_t len, unsigned depth) {
  FATDIR d;
  if (f_opendir(fs, &d, path) != FR_OK) return;
  static FILINFO fi;
  while (g_budget > 0 && f_readdir(&d, &fi) == FR_OK && fi.fname[0]) {
    g_budget--;
    size_t name_len = std::strlen(fi.fname);
    if (len + 1 + name_len + 1 > 2048) continue;
    char *end = path + len;
    *end = '/';
    std::memcpy(end + 1, fi.fname, name_len + 1);
    FILINFO st;
    f_stat(fs, path, &st);
    if (fi.fattrib & AM_DIR) {
      if (depth < kMaxDepth) walk(fs, path, len + 1 + name_len, depth + 1);
    } else {
      read_file(fs, path, fi.fsize);
    }
    path[len] = 0;
  }
  f_closedir(&d);
}

void exercise(FATFS *fs) {
  static char path[2048];
  path[0] = 0;
  g_budget = kWalkBudget;
  walk(fs, path, 0, 0);
  char text[97];
  uint32_t n;
  f_getcwd(fs, text, sizeof(text));
  f_getfree(fs, &n);
  char label[FAT_LABEL_MAX];
  f_getlabel(fs, label, &n);
}

void change(FATFS *fs) {
  f_mkdir(fs, "/new dir");
  FIL f;
  if (f_open(fs, &f, "/new dir/A New File.txt", FA_WRITE | FA_CREATE_ALWAYS) == FR_OK) {
    static const char text[] = "some text that spans no sector boundary";
    unsigned bw;
    f_write(&f, text, sizeof(text), &bw);
    f_lseek(&f, 3000);
    f_write(&f, text, sizeof(text), &bw);
    f_close(&f);
  }
  // Whatever the first entries of the root are, try to change them.
  FATDIR d;
  static FILINFO fi;
  static char first[FAT_NAME_MAX + 1];
  first[0] = 0;
  if (f_opendir(fs, &d, "/") == FR_OK) {
    if (f_readdir(&d, &fi) == FR_OK && fi.fname[0]) {
      first[0] = '/';
      std::memcpy(first + 1, fi.fname, std::strlen(fi.fname) + 1);
    }
    f_closedir(&d);
  }
  if (first[0]) {
    if (f_open(fs, &f, first, FA_WRITE | FA_OPEN_APPEND) == FR_OK) {
      unsigned bw;
      f_write(&f, "tail", 4, &bw);
      f_truncate(&f);
      f_close(&f);
    }
    f_rename(fs, first, "/new dir/moved");
    f_chdir(fs, "/new dir");
    f_unlink(fs, "moved");
    f_chdir(fs, "/");
  }
  f_setlabel(fs, "FUZZED");
  f_unlink(fs, "/new dir/A New File.txt");
  f_unlink(fs, "/new dir");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  if (size < 512 || size > kMaxInput) return 0;
  Disk disk;
  disk.data.assign(data, data + size);
  disk.data.resize((size + 511) / 512 * 512, 0);
  for (uint8_t part : {uint8_t(0), uint8_t(1)}) {
    static FATFS fs;
    fat_volume_init(&fs, &kIo, &disk, part);
    if (f_mount(&fs) != FR_OK) continue;
    exercise(&fs);
    change(&fs);
    exercise(&fs);
    f_unmount(&fs);
  }
  return 0;
}
