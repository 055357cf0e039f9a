// FAT12/16/32 volumes over a caller's block device.
//
// The model. A volume is a `FATFS` record that the caller owns (static storage or a field of a
// heap object) and that this library never allocates, copies or frees. The record carries the
// disk glue (a table of functions plus a context pointer, so every volume reaches its own block
// device), the geometry read from the boot sector, the allocation hints, one 512-byte sector
// window and the long-name working buffer. Files (`FIL`) and directory cursors (`FATDIR`) are
// small caller-owned records that point at their volume; they carry no sector buffer of their
// own, so all partial-sector traffic goes through the volume's window and whole sectors move
// straight between the disk and the caller's buffer.
//
// Invariants the code relies on:
//  * Sectors are 512 bytes. A disk that reports another size, or a boot sector that declares
//    one, is refused (FR_DISK_ERR / FR_NO_FILESYSTEM).
//  * The window holds the sector `winsect` (0xFFFFFFFF: none); `wflag` means it is newer than
//    the disk. Nothing else caches disk contents, so a direct sector transfer only has to
//    reconcile with the window.
//  * Every cluster number read from the disk is range-checked before use, every chain walk is
//    bounded (by the file size, the 2 MiB directory limit or the cluster count), and every
//    boot-sector field that sizes an area is checked against the others in 64-bit arithmetic.
//    A hostile image gives FR_NO_FILESYSTEM or FR_INT_ERR, never a wild access or a hang.
//  * A volume is mounted lazily: any operation on a record whose state is not mounted (after
//    f_mkfs, or when the disk reports it is not initialised) mounts it first. Mounting gives the
//    volume a new id; files and directory cursors opened under an older id are stale
//    (FR_INVALID_OBJECT).
//  * Changes reach the disk in an order that a crash can only turn into lost clusters, never
//    into cross-linked ones: a directory entry is written before the clusters it released are
//    freed, and a new entry before the old one is removed.
//
// Not provided: locking between threads (one caller at a time per volume) and tracking of open
// files (removing or renaming a file that is open is the caller's business).
//
// Names passed in and out are UTF-8. Long names are stored as UTF-16; short names use code page
// 437 for bytes above 0x7F, and names with any non-ASCII character always get a long name.
#pragma once

#include <cstddef>
#include <cstdint>

// Results, in this order (the numbers are part of the interface).
#define FAT_RESULT_LIST(X) \
  X(FR_OK)                 \
  X(FR_DISK_ERR)           \
  X(FR_INT_ERR)            \
  X(FR_NOT_READY)          \
  X(FR_NO_FILE)            \
  X(FR_NO_PATH)            \
  X(FR_INVALID_NAME)       \
  X(FR_DENIED)             \
  X(FR_EXIST)              \
  X(FR_INVALID_OBJECT)     \
  X(FR_WRITE_PROTECTED)    \
  X(FR_INVALID_DRIVE)      \
  X(FR_NOT_ENABLED)        \
  X(FR_NO_FILESYSTEM)      \
  X(FR_MKFS_ABORTED)       \
  X(FR_TIMEOUT)            \
  X(FR_LOCKED)             \
  X(FR_NOT_ENOUGH_CORE)    \
  X(FR_TOO_MANY_OPEN_FILES) \
  X(FR_INVALID_PARAMETER)

enum FRESULT : int {
#define FAT_RESULT_ENUM(name) name,
  FAT_RESULT_LIST(FAT_RESULT_ENUM)
#undef FAT_RESULT_ENUM
};
static_assert(FR_INVALID_PARAMETER == 19, "result numbers are part of the interface");

// The result's name ("FR_NO_FILE"), for diagnostics.
const char *fat_result_name(FRESULT res);

// ---- Disk glue ------------------------------------------------------------------------------

typedef uint8_t DSTATUS;
constexpr DSTATUS STA_NOINIT = 0x01;   // not initialised: operations fail with FR_NOT_READY
constexpr DSTATUS STA_NODISK = 0x02;   // no medium
constexpr DSTATUS STA_PROTECT = 0x04;  // write protected: writing operations give FR_WRITE_PROTECTED

enum DRESULT : int { RES_OK = 0, RES_ERROR, RES_WRPRT, RES_NOTRDY, RES_PARERR };

// Control requests; `buff` points at a uint32_t for every request that answers a value.
constexpr uint8_t CTRL_SYNC = 0;         // write back everything buffered
constexpr uint8_t GET_SECTOR_COUNT = 1;  // sectors on the disk
constexpr uint8_t GET_SECTOR_SIZE = 2;   // bytes per sector (only 512 is usable)
constexpr uint8_t GET_BLOCK_SIZE = 3;    // erase-block size in sectors (1 when unknown)

// The block device of one volume. `ctx` is the record's `io_ctx`. The last two may be null:
// timestamps then read 1980-01-01 00:00:00 and serials derive from the timestamp.
struct fat_diskio_t {
  DSTATUS (*disk_initialize)(void *ctx);
  DSTATUS (*disk_status)(void *ctx);
  DRESULT (*disk_read)(void *ctx, uint8_t *buff, uint32_t sector, unsigned count);
  DRESULT (*disk_write)(void *ctx, const uint8_t *buff, uint32_t sector, unsigned count);
  DRESULT (*disk_ioctl)(void *ctx, uint8_t cmd, void *buff);
  // The current time in FAT form: bits 31-25 year - 1980, 24-21 month, 20-16 day,
  // 15-11 hour, 10-5 minute, 4-0 second / 2.
  uint32_t (*get_fattime)(void *ctx);
  // A fresh 32-bit volume serial for f_mkfs.
  uint32_t (*make_volid)(void *ctx);
};

// ---- Records ----------------------------------------------------------------------------------

constexpr unsigned FAT_SECTOR_SIZE = 512;
constexpr unsigned FAT_LFN_MAX = 255;       // UTF-16 units in a long name
constexpr unsigned FAT_NAME_MAX = 768;      // bytes for a name in UTF-8, with its terminator
constexpr unsigned FAT_ALTNAME_MAX = 40;    // bytes for a short name in UTF-8, with its terminator
constexpr unsigned FAT_LABEL_MAX = 34;      // bytes for a volume label in UTF-8, with its terminator

constexpr uint8_t FS_FAT12 = 1;
constexpr uint8_t FS_FAT16 = 2;
constexpr uint8_t FS_FAT32 = 3;

// One volume. Set up with fat_volume_init; everything else is the library's.
struct FATFS {
  const fat_diskio_t *io;
  void *io_ctx;
  uint8_t part;       // 0: the whole disk, or the first FAT partition of a partition table;
                      // 1-4: that entry of the partition table in sector 0
  uint8_t fs_type;    // 0 while not mounted, else FS_FAT12/16/32
  uint8_t n_fats;     // FAT copies kept up to date (1 or 2)
  uint8_t wflag;      // the window is newer than the disk
  uint8_t fsi_flag;   // bit 0: the FAT32 free-space record needs writing; bit 7: there is none
  uint16_t id;        // mount generation, copied into files and directory cursors
  uint16_t n_rootdir; // root entries (FAT12/16)
  uint16_t csize;     // sectors per cluster
  uint32_t n_fatent;  // clusters + 2: valid cluster numbers are 2 .. n_fatent - 1
  uint32_t fsize;     // sectors per FAT
  uint32_t volbase;   // first sector of the volume
  uint32_t fatbase;   // first sector of the (active) FAT
  uint32_t dirbase;   // first root sector (FAT12/16) or root cluster (FAT32)
  uint32_t database;  // first sector of cluster 2
  uint32_t fsi_sect;  // the FAT32 free-space record, relative to volbase
  uint32_t bk_sect;   // the FAT32 boot-sector backup, relative to volbase (0: none)
  uint32_t last_clst; // last cluster allocated: the next free-cluster search starts after it
  uint32_t free_clst; // free clusters, 0xFFFFFFFF while unknown
  uint32_t cdir;      // current directory's first cluster, 0 for the root
  uint32_t winsect;   // sector in the window, 0xFFFFFFFF for none
  uint16_t lfnbuf[FAT_LFN_MAX + 1];  // a long name being looked up, made or read
  alignas(4) uint8_t win[FAT_SECTOR_SIZE];
};

// Loop detection for a walk along a cluster chain: a saved cluster that is moved forward at
// doubling distances. A chain that repeats a cluster meets it within twice its loop length.
struct fat_chain_guard_t {
  uint32_t mark;
  uint32_t power;
  uint32_t count;
};

// Open modes.
constexpr uint8_t FA_READ = 0x01;
constexpr uint8_t FA_WRITE = 0x02;
constexpr uint8_t FA_OPEN_EXISTING = 0x00;
constexpr uint8_t FA_CREATE_NEW = 0x04;     // fails with FR_EXIST if the file exists
constexpr uint8_t FA_CREATE_ALWAYS = 0x08;  // creates, or truncates an existing file
constexpr uint8_t FA_OPEN_ALWAYS = 0x10;    // opens, or creates a missing file
constexpr uint8_t FA_OPEN_APPEND = 0x30;    // as FA_OPEN_ALWAYS, positioned at the end

// f_lseek offset that asks for the cluster link-map table (see f_lseek).
constexpr uint32_t CREATE_LINKMAP = 0xFFFFFFFF;

// An open file.
struct FIL {
  FATFS *fs;          // null while closed
  uint16_t id;
  uint8_t flag;       // FA_READ/FA_WRITE plus internal bits
  uint8_t err;        // a hard error seen earlier: every later operation reports it
  uint32_t sclust;    // first cluster, 0 for none
  uint32_t objsize;   // size in bytes
  uint32_t fptr;      // position
  uint32_t clust;     // cluster holding byte fptr - 1 (meaningless at fptr 0)
  uint32_t dir_sect;  // sector of the directory entry
  uint16_t dir_ofs;   // byte offset of the entry in that sector
  fat_chain_guard_t guard;
  // Optional fast-seek table in the caller's memory. To build it, point this at a buffer whose
  // first word holds its length in words and call f_lseek(fp, CREATE_LINKMAP); the answer is
  // FR_NOT_ENOUGH_CORE when it is too small, and the first word then holds the length needed.
  // While set, seeks find clusters without reading the FAT and do not extend the file; a write
  // that grows the file drops the table (the pointer is reset to null).
  uint32_t *cltbl;
};

// A directory being read.
struct FATDIR {
  FATFS *fs;          // null while closed
  uint16_t id;
  uint32_t sclust;    // first cluster, 0 for the root
  uint32_t dptr;      // byte offset of the current entry
  uint32_t clust;     // cluster of the current entry (0 in a FAT12/16 root)
  uint32_t sect;      // sector of the current entry, 0 at the end
  uint32_t blk_ofs;   // offset of the long-name entries of the current object, or 0xFFFFFFFF
  uint8_t fn[12];     // short name being looked up, and its status byte
  fat_chain_guard_t guard;
};

// Attributes.
constexpr uint8_t AM_RDO = 0x01;
constexpr uint8_t AM_HID = 0x02;
constexpr uint8_t AM_SYS = 0x04;
constexpr uint8_t AM_VOL = 0x08;
constexpr uint8_t AM_DIR = 0x10;
constexpr uint8_t AM_ARC = 0x20;

// What f_stat and f_readdir report.
struct FILINFO {
  uint32_t fsize;     // bytes
  uint16_t fdate;     // bits 15-9 year - 1980, 8-5 month, 4-0 day
  uint16_t ftime;     // bits 15-11 hour, 10-5 minute, 4-0 second / 2
  uint8_t fattrib;    // AM_*
  char altname[FAT_ALTNAME_MAX];  // the short name ("README.TXT")
  char fname[FAT_NAME_MAX];       // the name; "" at the end of a directory
};

// f_mkfs formats.
constexpr uint8_t FM_FAT = 0x01;    // FAT12 or FAT16, by size
constexpr uint8_t FM_FAT32 = 0x02;
constexpr uint8_t FM_EXFAT = 0x04;  // accepted in FM_ANY, never chosen
constexpr uint8_t FM_ANY = 0x07;
constexpr uint8_t FM_SFD = 0x08;    // no partition table: the volume starts at sector 0

struct MKFS_PARM {
  uint8_t fmt;        // FM_* (0 means FM_ANY)
  uint8_t n_fat;      // FAT copies, 1 or 2 (0 means 1)
  uint32_t align;     // data-area alignment in sectors (0: the disk's erase-block size)
  uint16_t n_root;    // FAT12/16 root entries, a multiple of 16 (0 means 512)
  uint32_t au_size;   // cluster size in bytes, a power of two up to 64 KiB (0: automatic)
};

// ---- Operations ---------------------------------------------------------------------------------

// Clears the record and attaches it to a block device; `part` as in FATFS::part.
void fat_volume_init(FATFS *fs, const fat_diskio_t *io, void *ctx, uint8_t part);

// Mounts now (normally mounting happens at the first operation). FR_NO_FILESYSTEM when no
// usable FAT volume is found.
FRESULT f_mount(FATFS *fs);
// Writes back what the volume holds and marks it not mounted.
FRESULT f_unmount(FATFS *fs);
// Formats the volume `fs` is attached to: the whole disk (FM_SFD), a new single-partition table
// (part 0 without FM_SFD), or the existing partition `part`. `opt` may be null (FM_ANY with
// defaults); `work` may be null (the volume's window is used), else at least 512 bytes, and the
// format then writes len / 512 sectors at a time. FR_MKFS_ABORTED when no allowed format fits.
FRESULT f_mkfs(FATFS *fs, const MKFS_PARM *opt, void *work, unsigned len);

FRESULT f_open(FATFS *fs, FIL *fp, const char *path, uint8_t mode);
FRESULT f_close(FIL *fp);
FRESULT f_read(FIL *fp, void *buff, unsigned btr, unsigned *br);
// A short count with FR_OK means the volume is full.
FRESULT f_write(FIL *fp, const void *buff, unsigned btw, unsigned *bw);
// Moves to `ofs`. Past the end, a file open for writing grows (the new bytes read as zero; on a
// full volume it grows as far as it can and f_tell says where it stopped); a read-only file stops
// at its end.
FRESULT f_lseek(FIL *fp, uint32_t ofs);
// Cuts the file at its position.
FRESULT f_truncate(FIL *fp);
FRESULT f_sync(FIL *fp);
inline uint32_t f_tell(const FIL *fp) { return fp->fptr; }
inline uint32_t f_size(const FIL *fp) { return fp->objsize; }
inline bool f_eof(const FIL *fp) { return fp->fptr >= fp->objsize; }

// Directory listing leaves out "." and "..". f_readdir with a null `fno` rewinds.
FRESULT f_opendir(FATFS *fs, FATDIR *dp, const char *path);
FRESULT f_readdir(FATDIR *dp, FILINFO *fno);
FRESULT f_closedir(FATDIR *dp);

// Paths: '/' (or '\') separates names; a leading one starts at the root, else at the current
// directory; "." and ".." work everywhere. The root itself ("" or "/") stats as a directory
// with no date.
FRESULT f_stat(FATFS *fs, const char *path, FILINFO *fno);
FRESULT f_mkdir(FATFS *fs, const char *path);
// Removes a file, or an empty directory that is not the current one.
FRESULT f_unlink(FATFS *fs, const char *path);
// Renames or moves; FR_EXIST when the new name is taken by another object.
FRESULT f_rename(FATFS *fs, const char *path_old, const char *path_new);
FRESULT f_chdir(FATFS *fs, const char *path);
// The current directory as "/a/b"; FR_NOT_ENOUGH_CORE when it does not fit in `len` bytes.
FRESULT f_getcwd(FATFS *fs, char *buff, unsigned len);
FRESULT f_getfree(FATFS *fs, uint32_t *nclst);
// Sets the modification date and time from fno->fdate and fno->ftime.
FRESULT f_utime(FATFS *fs, const char *path, const FILINFO *fno);
// `label` (FAT_LABEL_MAX bytes) and `vsn` may each be null.
FRESULT f_getlabel(FATFS *fs, char *label, uint32_t *vsn);
// Up to 11 characters; lower case is stored as upper case; "" removes the label.
FRESULT f_setlabel(FATFS *fs, const char *label);

// Cluster geometry of a mounted volume, for statvfs-style reports.
inline uint32_t fat_cluster_bytes(const FATFS *fs) { return uint32_t(fs->csize) * FAT_SECTOR_SIZE; }
inline uint32_t fat_cluster_count(const FATFS *fs) { return fs->n_fatent - 2; }
