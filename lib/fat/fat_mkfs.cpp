// Formatting: choosing the FAT type and cluster size, laying out the volume, writing it.
//
// The FAT type follows from the cluster count alone (below 4085 FAT12, below 65525 FAT16, else
// FAT32), so a layout is only accepted when its count keeps 16 clusters clear of those limits:
// systems that disagree by one at a boundary still agree on our volumes. With an automatic
// cluster size, FAT12/16 take the smallest clusters that fit (small files waste least), and
// FAT32 follows the usual size table, which keeps its FAT a sensible fraction of the volume.
// FM_ANY prefers FAT12/16 below 512 MiB and FAT32 from there on.
//
// Layout: FAT12/16 have 1 reserved sector, the FATs, then a fixed root directory; FAT32 has 32
// reserved sectors (boot sector 0, free-space record 1, their backups at 6 and 7), the FATs, and
// the root directory as cluster 2. Padding in the reserved area aligns the data area to the
// disk's erase block.
#include "lib/fat/fat_internal.h"

namespace fatlib {

namespace {

constexpr uint32_t FAT12_MAX = 4085 - 16 - 1;
constexpr uint32_t FAT16_MIN = 4085 + 16;
constexpr uint32_t FAT16_MAX = 65525 - 16 - 1;
constexpr uint32_t FAT32_MIN = 65525 + 16;
constexpr uint32_t FAT32_MAX = 0x0FFFFFF5;

struct layout_t {
  uint8_t type;
  uint32_t spc;        // sectors per cluster
  uint32_t rsvd;       // reserved sectors, padding included
  uint32_t fatsz;      // sectors per FAT
  uint32_t root_secs;  // fixed root directory sectors (FAT12/16)
  uint32_t nclst;
};

struct request_t {
  uint32_t b_vol;  // first sector of the volume
  uint32_t sz_vol;
  unsigned n_fat;
  unsigned n_root;
  uint32_t align;
};

bool plan(const request_t &rq, uint8_t type, uint32_t spc, layout_t *l) {
  uint32_t rsvd = type == FS_FAT32 ? 32 : 1;
  uint32_t root_secs = type == FS_FAT32 ? 0 : rq.n_root * DIR_ENTRY / SS;
  uint64_t fatsz = 1;
  for (int iter = 0; iter < 32; iter++) {
    uint64_t sys = rsvd + rq.n_fat * fatsz + root_secs;
    uint64_t pad = rq.align > 1 ? (rq.align - (rq.b_vol + sys) % rq.align) % rq.align : 0;
    if (rq.sz_vol <= sys + pad + spc) return false;
    uint64_t nclst = (rq.sz_vol - sys - pad) / spc;
    uint64_t bytes = type == FS_FAT12 ? ((nclst + 2) * 3 + 1) / 2
                                      : (nclst + 2) * (type == FS_FAT16 ? 2 : 4);
    uint64_t need = (bytes + SS - 1) / SS;
    if (need <= fatsz) {
      if (nclst > 0xFFFFFFFFull) return false;
      *l = {type, spc, uint32_t(rsvd + pad), uint32_t(fatsz), root_secs, uint32_t(nclst)};
      return true;
    }
    fatsz = need;
  }
  return false;
}

bool count_fits(uint8_t type, uint32_t nclst) {
  switch (type) {
    case FS_FAT12: return nclst >= 1 && nclst <= FAT12_MAX;
    case FS_FAT16: return nclst >= FAT16_MIN && nclst <= FAT16_MAX;
    default: return nclst >= FAT32_MIN && nclst <= FAT32_MAX;
  }
}

// FAT12 or FAT16; `spc_fixed` 0 for automatic.
bool choose_fat(const request_t &rq, uint32_t spc_fixed, layout_t *l) {
  uint32_t from = spc_fixed ? spc_fixed : 1, to = spc_fixed ? spc_fixed : 64;
  for (uint32_t spc = from; spc <= to; spc *= 2) {
    layout_t t;
    if (!plan(rq, FS_FAT16, spc, &t)) continue;
    if (count_fits(FS_FAT16, t.nclst)) { *l = t; return true; }
    if (t.nclst < FAT16_MIN && plan(rq, FS_FAT12, spc, &t) && count_fits(FS_FAT12, t.nclst)) {
      *l = t;
      return true;
    }
  }
  return false;
}

bool choose_fat32(const request_t &rq, uint32_t spc_fixed, layout_t *l) {
  if (spc_fixed) return plan(rq, FS_FAT32, spc_fixed, l) && count_fits(FS_FAT32, l->nclst);
  uint32_t sz = rq.sz_vol;
  uint32_t spc = sz <= 532480 ? 1 : sz <= 16777216 ? 8 : sz <= 33554432 ? 16 : sz <= 67108864 ? 32 : 64;
  for (;;) {
    layout_t t;
    if (!plan(rq, FS_FAT32, spc, &t)) return false;
    if (count_fits(FS_FAT32, t.nclst)) { *l = t; return true; }
    if (t.nclst < FAT32_MIN) {
      if (spc == 1) return false;
      spc /= 2;
    } else {
      if (spc == 128) return false;
      spc *= 2;
    }
  }
}

void put_chs(uint8_t *p, uint32_t lba) {
  uint32_t cyl = lba / (255 * 63);
  if (cyl > 1023) {
    p[0] = 0xFE; p[1] = 0xFF; p[2] = 0xFF;
    return;
  }
  uint32_t head = (lba / 63) % 255, sect = lba % 63 + 1;
  p[0] = uint8_t(head);
  p[1] = uint8_t(sect | ((cyl >> 2) & 0xC0));
  p[2] = uint8_t(cyl);
}

void build_boot_sector(uint8_t *b, const request_t &rq, const layout_t &l, uint32_t vsn) {
  bool f32 = l.type == FS_FAT32;
  std::memset(b, 0, SS);
  static const uint8_t jump16[3] = {0xEB, 0x3C, 0x90}, jump32[3] = {0xEB, 0x58, 0x90};
  std::memcpy(b + BS_JmpBoot, f32 ? jump32 : jump16, 3);
  std::memcpy(b + BS_OEMName, "MSWIN4.1", 8);
  st16(b + BPB_BytsPerSec, SS);
  b[BPB_SecPerClus] = uint8_t(l.spc);
  st16(b + BPB_RsvdSecCnt, uint16_t(l.rsvd));
  b[BPB_NumFATs] = uint8_t(rq.n_fat);
  st16(b + BPB_RootEntCnt, uint16_t(f32 ? 0 : rq.n_root));
  if (!f32 && rq.sz_vol < 0x10000) st16(b + BPB_TotSec16, uint16_t(rq.sz_vol));
  else st32(b + BPB_TotSec32, rq.sz_vol);
  b[BPB_Media] = 0xF8;
  st16(b + BPB_SecPerTrk, 63);
  st16(b + BPB_NumHeads, 255);
  st32(b + BPB_HiddSec, rq.b_vol);
  // After the jump lands: int 18h (not bootable, try the next device), then halt.
  static const uint8_t stub[5] = {0xCD, 0x18, 0xF4, 0xEB, 0xFD};
  if (f32) {
    st32(b + BPB_FATSz32, l.fatsz);
    st32(b + BPB_RootClus32, 2);
    st16(b + BPB_FSInfo32, 1);
    st16(b + BPB_BkBootSec32, 6);
    b[BS_DrvNum32] = 0x80;
    b[BS_BootSig32] = 0x29;
    st32(b + BS_VolID32, vsn);
    std::memcpy(b + BS_VolLab32, "NO NAME    ", 11);
    std::memcpy(b + BS_FilSysType32, "FAT32   ", 8);
    std::memcpy(b + BS_BootCode32, stub, sizeof(stub));
  } else {
    st16(b + BPB_FATSz16, uint16_t(l.fatsz));
    b[BS_DrvNum] = 0x80;
    b[BS_BootSig] = 0x29;
    st32(b + BS_VolID, vsn);
    std::memcpy(b + BS_VolLab, "NO NAME    ", 11);
    std::memcpy(b + BS_FilSysType, l.type == FS_FAT12 ? "FAT12   " : "FAT16   ", 8);
    std::memcpy(b + BS_BootCode, stub, sizeof(stub));
  }
  st16(b + BS_55AA, 0xAA55);
}

struct writer_t {
  FATFS *fs;
  uint8_t *buf;
  uint32_t nbuf;  // sectors the buffer holds

  bool put(uint32_t sect) { return disk_write_sectors(fs, buf, sect, 1) == RES_OK; }
  // Zeroes `count` sectors from `sect`, the whole buffer at a time.
  bool zero(uint32_t sect, uint32_t count) {
    std::memset(buf, 0, size_t(nbuf) * SS);
    while (count > 0) {
      uint32_t n = count < nbuf ? count : nbuf;
      if (disk_write_sectors(fs, buf, sect, n) != RES_OK) return false;
      sect += n;
      count -= n;
    }
    return true;
  }
};

}  // namespace

}  // namespace fatlib

using namespace fatlib;

FRESULT f_mkfs(FATFS *fs, const MKFS_PARM *opt, void *work, unsigned len) {
  if (!fs || !fs->io) return FR_NOT_ENABLED;
  fs->fs_type = 0;  // whatever was mounted is gone; the next operation mounts the new volume
  fs->wflag = 0;
  fs->winsect = NO_SECTOR;
  if (work && len < SS) return FR_NOT_ENOUGH_CORE;
  writer_t w{fs, work ? static_cast<uint8_t *>(work) : fs->win, work ? len / SS : 1};

  uint8_t fmt = opt && opt->fmt ? opt->fmt : FM_ANY;
  unsigned n_fat = opt && opt->n_fat ? opt->n_fat : 1;
  unsigned n_root = opt && opt->n_root ? opt->n_root : 512;
  uint32_t au = opt ? opt->au_size : 0;
  if (!(fmt & (FM_FAT | FM_FAT32)) || n_fat > 2 || n_root % (SS / DIR_ENTRY) != 0 || n_root > 32768) {
    return FR_INVALID_PARAMETER;
  }
  uint32_t spc_fixed = 0;
  if (au) {
    if (au % SS || (au & (au - 1)) || au > 128 * SS) return FR_INVALID_PARAMETER;
    spc_fixed = au / SS;
  }

  DSTATUS st = fs->io->disk_initialize(fs->io_ctx);
  if (st & STA_NOINIT) return FR_NOT_READY;
  if (st & STA_PROTECT) return FR_WRITE_PROTECTED;
  uint32_t ss = 0;
  if (fs->io->disk_ioctl(fs->io_ctx, GET_SECTOR_SIZE, &ss) == RES_OK && ss != SS) return FR_DISK_ERR;
  uint32_t align = opt && opt->align ? opt->align : 0;
  if (align == 0 && fs->io->disk_ioctl(fs->io_ctx, GET_BLOCK_SIZE, &align) != RES_OK) align = 1;
  if (align == 0 || align > 32768 || (align & (align - 1))) align = 1;

  request_t rq{0, 0, n_fat, n_root, align};
  bool make_table = false;
  if (fs->part != 0) {
    // Format inside an existing partition; the table itself is left alone.
    if (fs->part > 4) return FR_INVALID_DRIVE;
    if (disk_read_sectors(fs, w.buf, 0, 1) != RES_OK) return FR_DISK_ERR;
    if (ld16(w.buf + BS_55AA) != 0xAA55) return FR_MKFS_ABORTED;
    const uint8_t *pte = w.buf + MBR_Table + (fs->part - 1) * PTE_SIZE;
    rq.b_vol = ld32(pte + PTE_StLba);
    rq.sz_vol = ld32(pte + PTE_SizLba);
    if (pte[PTE_System] == 0 || rq.b_vol == 0 || rq.sz_vol == 0) return FR_MKFS_ABORTED;
  } else {
    uint32_t sz_disk = 0;
    if (fs->io->disk_ioctl(fs->io_ctx, GET_SECTOR_COUNT, &sz_disk) != RES_OK) return FR_DISK_ERR;
    if (fmt & FM_SFD) {
      rq.sz_vol = sz_disk;
    } else {
      make_table = true;
      uint32_t start = sz_disk >= 0x20000 ? 2048 : 63;
      if (align > 1) start = (start + align - 1) & ~(align - 1);
      if (sz_disk <= start) return FR_MKFS_ABORTED;
      rq.b_vol = start;
      rq.sz_vol = sz_disk - start;
    }
  }
  if (rq.sz_vol < 64) return FR_MKFS_ABORTED;

  layout_t l{};
  bool want32 = fmt & FM_FAT32, want16 = fmt & FM_FAT;
  bool found = false;
  if (want32 && (!want16 || rq.sz_vol >= 0x100000)) found = choose_fat32(rq, spc_fixed, &l);
  if (!found && want16) found = choose_fat(rq, spc_fixed, &l);
  if (!found && want32) found = choose_fat32(rq, spc_fixed, &l);
  if (!found) return FR_MKFS_ABORTED;

  uint32_t vsn = fs->io->make_volid ? fs->io->make_volid(fs->io_ctx) : fat_now(fs) ^ 0x5A3C9E1Du;
  bool f32 = l.type == FS_FAT32;
  uint32_t fatbase = rq.b_vol + l.rsvd;
  uint32_t database = fatbase + n_fat * l.fatsz + l.root_secs;

  // Reserved area, FATs and root directory (the whole first cluster on FAT32) start as zeros.
  if (!w.zero(rq.b_vol, database - rq.b_vol + (f32 ? l.spc : 0))) return FR_DISK_ERR;

  build_boot_sector(w.buf, rq, l, vsn);
  if (!w.put(rq.b_vol)) return FR_DISK_ERR;
  if (f32) {
    if (!w.put(rq.b_vol + 6)) return FR_DISK_ERR;
    std::memset(w.buf, 0, SS);
    st32(w.buf + FSI_LeadSig, 0x41615252);
    st32(w.buf + FSI_StrucSig, 0x61417272);
    st32(w.buf + FSI_Free_Count, l.nclst - 1);  // cluster 2 holds the root
    st32(w.buf + FSI_Nxt_Free, 3);
    st32(w.buf + FSI_TrailSig, 0xAA550000);
    if (!w.put(rq.b_vol + 1) || !w.put(rq.b_vol + 7)) return FR_DISK_ERR;
  }

  // Entries 0 and 1 of each FAT: the media byte and end marks; on FAT32 entry 2 ends the root.
  std::memset(w.buf, 0, SS);
  if (l.type == FS_FAT12) {
    st32(w.buf, 0x00FFFFF8);
  } else if (l.type == FS_FAT16) {
    st32(w.buf, 0xFFFFFFF8);
  } else {
    st32(w.buf + 0, 0x0FFFFFF8);
    st32(w.buf + 4, 0x0FFFFFFF);
    st32(w.buf + 8, 0x0FFFFFFF);
  }
  for (unsigned i = 0; i < n_fat; i++) {
    if (!w.put(fatbase + i * l.fatsz)) return FR_DISK_ERR;
  }

  if (make_table) {
    std::memset(w.buf, 0, SS);
    uint8_t *pte = w.buf + MBR_Table;
    uint8_t sys = l.type == FS_FAT12 ? 0x01 : l.type == FS_FAT16 ? (rq.sz_vol < 0x10000 ? 0x04 : 0x06) : 0x0C;
    pte[PTE_Boot] = 0x00;
    put_chs(pte + PTE_StHead, rq.b_vol);
    pte[PTE_System] = sys;
    put_chs(pte + PTE_EdHead, rq.b_vol + rq.sz_vol - 1);
    st32(pte + PTE_StLba, rq.b_vol);
    st32(pte + PTE_SizLba, rq.sz_vol);
    st16(w.buf + BS_55AA, 0xAA55);
    if (!w.put(0)) return FR_DISK_ERR;
  }

  if (fs->io->disk_ioctl(fs->io_ctx, CTRL_SYNC, nullptr) != RES_OK) return FR_DISK_ERR;
  if (w.buf == fs->win) fs->winsect = NO_SECTOR;
  return FR_OK;
}
