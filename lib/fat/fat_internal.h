// Shared pieces of the FAT library: on-disk layout constants, little-endian access, the sector
// window, FAT entries and chains, names and directory cursors. Only the library's own files
// include this.
#pragma once

#include "lib/fat/fat.h"

#include <cstring>

#if defined(VANTOR_DEBUG)
#define FAT_ASSERT(cond) \
  do {                   \
    if (!(cond)) __builtin_trap(); \
  } while (0)
#else
#define FAT_ASSERT(cond) ((void)0)
#endif

namespace fatlib {

constexpr uint32_t SS = FAT_SECTOR_SIZE;
constexpr uint32_t NO_SECTOR = 0xFFFFFFFF;
constexpr uint32_t NO_OFFSET = 0xFFFFFFFF;
constexpr uint32_t DIR_ENTRY = 32;
// No directory holds more than 65536 entries; beyond that a chain is damaged or hostile.
constexpr uint32_t MAX_DIR_BYTES = 65536 * DIR_ENTRY;
// Cluster values that end a chain once masked; FAT32 keeps 28 bits.
constexpr uint32_t EOC = 0x0FFFFFFF;

// Boot sector (BPB) fields.
enum : unsigned {
  BS_JmpBoot = 0, BS_OEMName = 3, BPB_BytsPerSec = 11, BPB_SecPerClus = 13, BPB_RsvdSecCnt = 14,
  BPB_NumFATs = 16, BPB_RootEntCnt = 17, BPB_TotSec16 = 19, BPB_Media = 21, BPB_FATSz16 = 22,
  BPB_SecPerTrk = 24, BPB_NumHeads = 26, BPB_HiddSec = 28, BPB_TotSec32 = 32,
  BS_DrvNum = 36, BS_BootSig = 38, BS_VolID = 39, BS_VolLab = 43, BS_FilSysType = 54,
  BS_BootCode = 62,
  BPB_FATSz32 = 36, BPB_ExtFlags32 = 40, BPB_FSVer32 = 42, BPB_RootClus32 = 44,
  BPB_FSInfo32 = 48, BPB_BkBootSec32 = 50, BS_DrvNum32 = 64, BS_BootSig32 = 66,
  BS_VolID32 = 67, BS_VolLab32 = 71, BS_FilSysType32 = 82, BS_BootCode32 = 90,
  BS_55AA = 510,
};
// FAT32 free-space record.
enum : unsigned { FSI_LeadSig = 0, FSI_StrucSig = 484, FSI_Free_Count = 488, FSI_Nxt_Free = 492,
                  FSI_TrailSig = 508 };
// Partition table in sector 0.
enum : unsigned { MBR_Table = 446, PTE_Boot = 0, PTE_StHead = 1, PTE_System = 4, PTE_EdHead = 5,
                  PTE_StLba = 8, PTE_SizLba = 12, PTE_SIZE = 16 };
// Directory entry fields.
enum : unsigned {
  DIR_Name = 0, DIR_Attr = 11, DIR_NTres = 12, DIR_CrtTime10 = 13, DIR_CrtTime = 14,
  DIR_CrtDate = 16, DIR_LstAccDate = 18, DIR_FstClusHI = 20, DIR_ModTime = 22, DIR_ModDate = 24,
  DIR_FstClusLO = 26, DIR_FileSize = 28,
  LDIR_Ord = 0, LDIR_Attr = 11, LDIR_Type = 12, LDIR_Chksum = 13, LDIR_FstClusLO = 26,
};
constexpr uint8_t AM_LFN = 0x0F;   // attribute of a long-name entry
constexpr uint8_t AM_MASK = 0x3F;
constexpr uint8_t DDEM = 0xE5;     // first byte of a deleted entry
constexpr uint8_t RDDEM = 0x05;    // stands for a real 0xE5 first byte
constexpr uint8_t LLEF = 0x40;     // last long-name entry flag in LDIR_Ord
constexpr unsigned LFN_PER_ENTRY = 13;
constexpr unsigned MAX_LFN_ORD = (FAT_LFN_MAX + LFN_PER_ENTRY - 1) / LFN_PER_ENTRY;  // 20
constexpr uint8_t NT_BODY_LOWER = 0x08;
constexpr uint8_t NT_EXT_LOWER = 0x10;

// Status byte of a parsed name (FATDIR::fn[NSFLAG]).
constexpr unsigned NSFLAG = 11;
constexpr uint8_t NS_LOSS = 0x01;    // the short name lost information: it needs a numeric tail
constexpr uint8_t NS_LFN = 0x02;     // the name needs long-name entries
constexpr uint8_t NS_LAST = 0x04;    // last segment of the path
constexpr uint8_t NS_BODY = 0x08;    // body is lower case (short-name-only entry)
constexpr uint8_t NS_EXT = 0x10;     // extension is lower case (short-name-only entry)
constexpr uint8_t NS_DOT = 0x20;     // "." or ".."
constexpr uint8_t NS_NONAME = 0x80;  // the path named the starting directory itself

// Internal FIL::flag bits.
constexpr uint8_t FA_MODIFIED = 0x40;
constexpr uint8_t FA_MODE_MASK = 0x3F;

static_assert(sizeof(((FATFS *)nullptr)->win) == SS, "the window is one sector");
static_assert(SS % DIR_ENTRY == 0 && SS / DIR_ENTRY == 16, "16 entries per sector");
static_assert(MAX_LFN_ORD == 20, "a long name spans at most 20 entries");

inline uint16_t ld16(const uint8_t *p) { return uint16_t(p[0] | (p[1] << 8)); }
inline uint32_t ld32(const uint8_t *p) {
  return uint32_t(p[0]) | (uint32_t(p[1]) << 8) | (uint32_t(p[2]) << 16) | (uint32_t(p[3]) << 24);
}
inline void st16(uint8_t *p, uint16_t v) { p[0] = uint8_t(v); p[1] = uint8_t(v >> 8); }
inline void st32(uint8_t *p, uint32_t v) {
  p[0] = uint8_t(v); p[1] = uint8_t(v >> 8); p[2] = uint8_t(v >> 16); p[3] = uint8_t(v >> 24);
}

inline void guard_reset(fat_chain_guard_t *g, uint32_t start) {
  g->mark = start;
  g->power = 1;
  g->count = 0;
}
// False when `next` was seen before on this walk: the chain loops.
inline bool guard_step(fat_chain_guard_t *g, uint32_t next) {
  if (next == g->mark) return false;
  if (++g->count == g->power) {
    g->mark = next;
    g->power <<= 1;
    g->count = 0;
  }
  return true;
}

// ---- Volume (fat_volume.cpp) ----

uint32_t fat_now(FATFS *fs);
DRESULT disk_read_sectors(FATFS *fs, uint8_t *buf, uint32_t sect, unsigned count);
DRESULT disk_write_sectors(FATFS *fs, const uint8_t *buf, uint32_t sect, unsigned count);

// Writes the window back if it is dirty (and its FAT mirror).
FRESULT sync_window(FATFS *fs);
// Loads `sect` into the window.
FRESULT move_window(FATFS *fs, uint32_t sect);
// Makes `sect` the window's sector without reading it: the window is zeroed. For sectors whose
// old contents do not matter.
FRESULT claim_window(FATFS *fs, uint32_t sect);
// Checks the record is attached and mounts it when it is not; with `write`, fails with
// FR_WRITE_PROTECTED on a protected disk.
FRESULT mount_volume(FATFS *fs, bool write);
// Writes back the window, the FAT32 free-space record, and asks the disk to sync.
FRESULT sync_fs(FATFS *fs);

// First sector of a cluster, 0 when the number is out of range.
uint32_t clst2sect(const FATFS *fs, uint32_t clst);
inline bool valid_cluster(const FATFS *fs, uint32_t clst) { return clst >= 2 && clst < fs->n_fatent; }
// Raw FAT entry (FAT32 masked to 28 bits).
FRESULT get_fat(FATFS *fs, uint32_t clst, uint32_t *val);
FRESULT put_fat(FATFS *fs, uint32_t clst, uint32_t val);
// The next cluster of a chain in *next, or EOC at its end. A free, reserved, bad or
// out-of-range link is FR_INT_ERR.
FRESULT next_cluster(FATFS *fs, uint32_t clst, uint32_t *next);
// Follows the chain from `clst` (0: start a new chain) to its next cluster, allocating and
// linking one when it ends. *out is 0 when the volume is full.
FRESULT create_chain(FATFS *fs, uint32_t clst, uint32_t *out);
// Frees the chain from `clst`; with `pclst` non-zero, that cluster becomes the new end.
FRESULT remove_chain(FATFS *fs, uint32_t clst, uint32_t pclst);
// Zeroes every sector of a cluster (through the window).
FRESULT clear_cluster(FATFS *fs, uint32_t clst);

// ---- Names (fat_name.cpp) ----

// Upper case of a UTF-16 unit for name comparison.
uint16_t wide_upper(uint16_t c);
// Lower case, for short names whose entry says they are lower case.
uint16_t wide_lower(uint16_t c);
// Code page 437 byte to Unicode and back (0 when there is no byte for it).
uint16_t oem_to_unicode(uint8_t c);
uint8_t unicode_to_oem(uint16_t c);
// Decodes one UTF-8 character; -1 for a malformed sequence.
int32_t utf8_decode(const char **p);
// Encodes one code point; returns its length, 0 if it does not fit in `room` bytes.
unsigned utf8_encode(uint32_t cp, char *out, unsigned room);
// UTF-16 (NUL-terminated) to UTF-8; false if it is malformed or does not fit.
bool lfn_to_utf8(const uint16_t *lfn, char *out, unsigned room);
// The same without a terminator: the byte count, or -1. A null `out` only counts.
int lfn_to_utf8_raw(const uint16_t *lfn, char *out, unsigned room);
// A short-name entry's 11 bytes as display text, with the lower-case flags applied.
void sfn_to_utf8(const uint8_t *entry, bool apply_case, char *out, unsigned room);
uint8_t sfn_sum(const uint8_t *sfn);
// Parses the next segment of *path into dp->fn (short name and status) and fs->lfnbuf; moves
// *path past it and its separators.
FRESULT create_name(FATDIR *dp, const char **path);
// The short name with numeric tail number `seq` (1, 2, ...) for the long name `lfn`.
void make_numbered_name(uint8_t *dst, const uint8_t *src, const uint16_t *lfn, unsigned seq);
// Units in a NUL-terminated long name.
unsigned lfn_length(const uint16_t *lfn);
// Long-name entry pieces.
bool lfn_compare(const uint16_t *lfn, const uint8_t *entry);
bool lfn_pick(uint16_t *lfn, const uint8_t *entry);
void lfn_put(const uint16_t *lfn, uint8_t *entry, unsigned ord, uint8_t sum);

// ---- Directories (fat_dir.cpp) ----

inline bool is_separator(char c) { return c == '/' || c == '\\'; }
uint32_t ld_clust(const FATFS *fs, const uint8_t *entry);
void st_clust(const FATFS *fs, uint8_t *entry, uint32_t clst);
FRESULT dir_sdi(FATDIR *dp, uint32_t ofs);
FRESULT dir_next(FATDIR *dp, bool stretch);
// The current entry; only valid until the window moves.
inline uint8_t *dir_entry(FATDIR *dp) {
  FAT_ASSERT(dp->sect != 0 && dp->fs->winsect == dp->sect && dp->dptr % DIR_ENTRY == 0);
  return dp->fs->win + dp->dptr % SS;
}
// Resolves a path; on success dp is at the object's entry (or NS_NONAME: dp is the directory).
FRESULT follow_path(FATDIR *dp, const char *path);
// Adds an entry for the name in dp->fn / fs->lfnbuf; dp ends at its short entry, zeroed but
// for the name.
FRESULT dir_register(FATDIR *dp);
// Removes the object at dp (its long-name entries too).
FRESULT dir_remove(FATDIR *dp);
// Object information of the entry at dp; `lfn_loaded` says fs->lfnbuf holds its long name.
FRESULT get_fileinfo(FATDIR *dp, FILINFO *fno, bool lfn_loaded);
// The object of a validated file or directory record, or an error.
FRESULT validate_object(FATFS *fs, uint16_t id);

}  // namespace fatlib
