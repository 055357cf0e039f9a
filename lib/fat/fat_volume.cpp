// The volume: attaching a disk, finding and checking the boot sector, the sector window, FAT
// entries and cluster chains, the FAT32 free-space record.
//
// Mounting trusts nothing on the disk. Every boot-sector field that sizes an area is checked
// against the others in 64-bit arithmetic before any of them is used, so that once a volume is
// mounted these hold: the FAT has an entry for every cluster (n_fatent entries fit in fsize
// sectors), the data area of n_fatent - 2 clusters ends inside the 32-bit sector space, and the
// FAT32 root cluster is a valid cluster. The rest of the library indexes the FAT and the data area
// on the strength of that, after checking each cluster number it reads against n_fatent.
#include "lib/fat/fat_internal.h"

namespace fatlib {

namespace {

// Mount generations are shared by all volumes, so that a record set up again at the same address
// does not revive files opened on its previous life.
uint16_t g_mount_generation;

// First masked value that marks the end of a chain, and the bad-cluster mark just below it.
uint32_t eoc_min(const FATFS *fs) {
  return fs->fs_type == FS_FAT12 ? 0xFF8 : fs->fs_type == FS_FAT16 ? 0xFFF8 : 0x0FFFFFF8;
}

// Classification of sector 0 (or a partition's first sector).
enum class boot_kind { fat, other, no_signature, disk_error };

bool is_power_of_two(uint32_t v) { return v != 0 && (v & (v - 1)) == 0; }

boot_kind check_boot(FATFS *fs, uint32_t sect) {
  fs->wflag = 0;
  fs->winsect = NO_SECTOR;
  if (move_window(fs, sect) != FR_OK) return boot_kind::disk_error;
  const uint8_t *b = fs->win;
  if (ld16(b + BS_55AA) != 0xAA55) return boot_kind::no_signature;
  // A boot sector starts with a jump, or at least names its type; its BPB must look like one.
  bool jump = b[BS_JmpBoot] == 0xEB || b[BS_JmpBoot] == 0xE9 || b[BS_JmpBoot] == 0xE8;
  bool named = std::memcmp(b + BS_FilSysType, "FAT", 3) == 0 ||
               std::memcmp(b + BS_FilSysType32, "FAT32", 5) == 0;
  uint16_t bps = ld16(b + BPB_BytsPerSec);
  bool bpb = is_power_of_two(bps) && bps >= 512 && bps <= 4096 &&
             is_power_of_two(b[BPB_SecPerClus]) && ld16(b + BPB_RsvdSecCnt) != 0 &&
             (b[BPB_NumFATs] == 1 || b[BPB_NumFATs] == 2);
  return (jump || named) && bpb ? boot_kind::fat : boot_kind::other;
}

// Finds the volume's first sector: sector 0 itself, or a partition of the table in sector 0.
FRESULT find_volume(FATFS *fs, uint32_t *base) {
  boot_kind k = boot_kind::other;
  if (fs->part == 0) {
    k = check_boot(fs, 0);
    if (k == boot_kind::fat) { *base = 0; return FR_OK; }
    if (k == boot_kind::disk_error) return FR_DISK_ERR;
    if (k == boot_kind::no_signature) return FR_NO_FILESYSTEM;
  } else if (fs->part > 4) {
    return FR_INVALID_DRIVE;
  }
  // Sector 0 is a partition table (its window copy is still loaded when part == 0).
  if (fs->part != 0) {
    if (move_window(fs, 0) != FR_OK) return FR_DISK_ERR;
    if (ld16(fs->win + BS_55AA) != 0xAA55) return FR_NO_FILESYSTEM;
  }
  uint32_t starts[4];
  uint8_t types[4];
  for (unsigned i = 0; i < 4; i++) {
    const uint8_t *pte = fs->win + MBR_Table + i * PTE_SIZE;
    starts[i] = ld32(pte + PTE_StLba);
    types[i] = pte[PTE_System];
  }
  unsigned first = fs->part ? fs->part - 1 : 0, last = fs->part ? fs->part : 4;
  for (unsigned i = first; i < last; i++) {
    if (types[i] == 0 || starts[i] == 0) continue;
    k = check_boot(fs, starts[i]);
    if (k == boot_kind::fat) { *base = starts[i]; return FR_OK; }
    if (k == boot_kind::disk_error) return FR_DISK_ERR;
  }
  return FR_NO_FILESYSTEM;
}

// Reads and checks the BPB of the volume at `base`; fills the geometry on success.
FRESULT load_bpb(FATFS *fs, uint32_t base) {
  if (move_window(fs, base) != FR_OK) return FR_DISK_ERR;
  const uint8_t *b = fs->win;
  if (ld16(b + BPB_BytsPerSec) != SS) return FR_NO_FILESYSTEM;  // only 512-byte sectors
  uint32_t csize = b[BPB_SecPerClus];
  if (!is_power_of_two(csize)) return FR_NO_FILESYSTEM;
  uint32_t n_fats = b[BPB_NumFATs];
  if (n_fats != 1 && n_fats != 2) return FR_NO_FILESYSTEM;
  uint32_t n_rsv = ld16(b + BPB_RsvdSecCnt);
  if (n_rsv == 0) return FR_NO_FILESYSTEM;
  uint32_t n_root = ld16(b + BPB_RootEntCnt);
  uint64_t tsect = ld16(b + BPB_TotSec16);
  if (tsect == 0) tsect = ld32(b + BPB_TotSec32);
  uint32_t fasize16 = ld16(b + BPB_FATSz16);
  bool bpb32 = fasize16 == 0;  // the FAT32 form of the BPB (it has a root cluster)
  uint64_t fasize = bpb32 ? ld32(b + BPB_FATSz32) : fasize16;
  if (fasize == 0) return FR_NO_FILESYSTEM;
  if (bpb32 ? n_root != 0 : n_root % (SS / DIR_ENTRY) != 0 || n_root == 0) return FR_NO_FILESYSTEM;
  uint64_t sysect = n_rsv + fasize * n_fats + n_root / (SS / DIR_ENTRY);
  if (tsect <= sysect) return FR_NO_FILESYSTEM;
  if (uint64_t(base) + tsect > 0xFFFFFFFFull) return FR_NO_FILESYSTEM;
  uint64_t nclst = (tsect - sysect) / csize;
  if (nclst == 0) return FR_NO_FILESYSTEM;

  uint8_t type;
  if (bpb32) {
    // The BPB form decides, as it does for other systems that read FAT32 volumes made smaller
    // than the usual minimum.
    if (ld16(b + BPB_FSVer32) != 0) return FR_NO_FILESYSTEM;
    if (nclst > 0x0FFFFFF5) return FR_NO_FILESYSTEM;
    type = FS_FAT32;
  } else {
    if (nclst >= 65525) return FR_NO_FILESYSTEM;  // a FAT16 BPB cannot describe this
    type = nclst < 4085 ? FS_FAT12 : FS_FAT16;
  }
  uint64_t n_fatent = nclst + 2;
  uint64_t need = type == FS_FAT12 ? (n_fatent * 3 + 1) / 2 : n_fatent * (type == FS_FAT16 ? 2 : 4);
  if (fasize * SS < need) return FR_NO_FILESYSTEM;

  fs->fs_type = 0;
  fs->csize = uint16_t(csize);
  fs->n_fats = uint8_t(n_fats);
  fs->n_fatent = uint32_t(n_fatent);
  fs->fsize = uint32_t(fasize);
  fs->volbase = base;
  fs->fatbase = base + n_rsv;
  fs->database = uint32_t(base + sysect);
  fs->n_rootdir = uint16_t(n_root);
  fs->last_clst = 0xFFFFFFFF;
  fs->free_clst = 0xFFFFFFFF;
  fs->fsi_flag = 0x80;
  fs->bk_sect = 0;
  fs->fsi_sect = 0;
  if (type == FS_FAT32) {
    uint32_t root = ld32(b + BPB_RootClus32);
    if (root < 2 || root >= fs->n_fatent) return FR_NO_FILESYSTEM;
    fs->dirbase = root;
    uint16_t ext = ld16(b + BPB_ExtFlags32);
    if (ext & 0x80) {
      // Mirroring is off: only the FAT numbered in the low bits is in use.
      unsigned active = ext & 0x0F;
      if (active >= n_fats) return FR_NO_FILESYSTEM;
      fs->fatbase += active * fs->fsize;
      fs->n_fats = 1;
    }
    uint32_t bk = ld16(b + BPB_BkBootSec32);
    if (bk != 0 && bk < n_rsv) fs->bk_sect = bk;
    uint32_t fsi = ld16(b + BPB_FSInfo32);
    if (fsi != 0 && fsi < n_rsv) {
      if (move_window(fs, base + fsi) != FR_OK) return FR_DISK_ERR;
      const uint8_t *f = fs->win;
      if (ld32(f + FSI_LeadSig) == 0x41615252 && ld32(f + FSI_StrucSig) == 0x61417272 &&
          ld32(f + FSI_TrailSig) == 0xAA550000) {
        fs->fsi_sect = fsi;
        fs->fsi_flag = 0;
        // A count of 0 from the record is not believed: a stale record would refuse every
        // write. Our own scan finding nothing sets it (create_chain).
        uint32_t fre = ld32(f + FSI_Free_Count), nxt = ld32(f + FSI_Nxt_Free);
        if (fre != 0 && fre <= fs->n_fatent - 2) fs->free_clst = fre;
        if (nxt >= 2 && nxt < fs->n_fatent) fs->last_clst = nxt - 1;  // the search starts after it
      }
    }
  } else {
    fs->dirbase = fs->fatbase + fs->fsize * n_fats;
  }
  fs->fs_type = type;
  return FR_OK;
}

FRESULT do_mount(FATFS *fs, bool write) {
  fs->fs_type = 0;
  fs->wflag = 0;
  fs->winsect = NO_SECTOR;
  DSTATUS st = fs->io->disk_initialize(fs->io_ctx);
  if (st & STA_NOINIT) return FR_NOT_READY;
  if (write && (st & STA_PROTECT)) return FR_WRITE_PROTECTED;
  uint32_t ss = 0;
  if (fs->io->disk_ioctl(fs->io_ctx, GET_SECTOR_SIZE, &ss) == RES_OK && ss != SS) return FR_DISK_ERR;
  uint32_t base = 0;
  FRESULT res = find_volume(fs, &base);
  if (res != FR_OK) return res;
  res = load_bpb(fs, base);
  if (res != FR_OK) {
    fs->fs_type = 0;
    return res;
  }
  if (++g_mount_generation == 0) g_mount_generation = 1;
  fs->id = g_mount_generation;
  fs->cdir = 0;
  return FR_OK;
}

}  // namespace

uint32_t fat_now(FATFS *fs) {
  return fs->io->get_fattime ? fs->io->get_fattime(fs->io_ctx) : uint32_t(1) << 21 | 1 << 16;
}

DRESULT disk_read_sectors(FATFS *fs, uint8_t *buf, uint32_t sect, unsigned count) {
  return fs->io->disk_read(fs->io_ctx, buf, sect, count);
}

DRESULT disk_write_sectors(FATFS *fs, const uint8_t *buf, uint32_t sect, unsigned count) {
  return fs->io->disk_write(fs->io_ctx, buf, sect, count);
}

FRESULT sync_window(FATFS *fs) {
  if (!fs->wflag) return FR_OK;
  uint32_t sect = fs->winsect;
  if (disk_write_sectors(fs, fs->win, sect, 1) != RES_OK) return FR_DISK_ERR;
  fs->wflag = 0;
  // A sector of the first FAT is mirrored into the second.
  if (fs->n_fats == 2 && fs->fs_type != 0 && sect - fs->fatbase < fs->fsize) {
    if (disk_write_sectors(fs, fs->win, sect + fs->fsize, 1) != RES_OK) return FR_DISK_ERR;
  }
  return FR_OK;
}

FRESULT move_window(FATFS *fs, uint32_t sect) {
  if (sect == fs->winsect) return FR_OK;
  FRESULT res = sync_window(fs);
  if (res != FR_OK) return res;
  if (disk_read_sectors(fs, fs->win, sect, 1) != RES_OK) {
    fs->winsect = NO_SECTOR;
    return FR_DISK_ERR;
  }
  fs->winsect = sect;
  return FR_OK;
}

FRESULT claim_window(FATFS *fs, uint32_t sect) {
  if (sect != fs->winsect) {
    FRESULT res = sync_window(fs);
    if (res != FR_OK) return res;
  }
  std::memset(fs->win, 0, SS);
  fs->winsect = sect;
  return FR_OK;
}

FRESULT mount_volume(FATFS *fs, bool write) {
  if (!fs || !fs->io) return FR_NOT_ENABLED;
  if (fs->fs_type != 0) {
    DSTATUS st = fs->io->disk_status(fs->io_ctx);
    if (!(st & STA_NOINIT)) {
      if (write && (st & STA_PROTECT)) return FR_WRITE_PROTECTED;
      return FR_OK;
    }
  }
  return do_mount(fs, write);
}

FRESULT sync_fs(FATFS *fs) {
  FRESULT res = sync_window(fs);
  if (res != FR_OK) return res;
  if (fs->fs_type == FS_FAT32 && fs->fsi_flag == 1) {
    res = claim_window(fs, fs->volbase + fs->fsi_sect);
    if (res != FR_OK) return res;
    uint8_t *f = fs->win;
    st32(f + FSI_LeadSig, 0x41615252);
    st32(f + FSI_StrucSig, 0x61417272);
    st32(f + FSI_Free_Count, fs->free_clst);
    // Where the next search should start: after the last cluster allocated.
    uint32_t next = fs->last_clst + 1;
    st32(f + FSI_Nxt_Free, next >= 2 && next < fs->n_fatent ? next : 0xFFFFFFFF);
    st32(f + FSI_TrailSig, 0xAA550000);
    fs->wflag = 1;
    res = sync_window(fs);
    if (res != FR_OK) return res;
    fs->fsi_flag = 0;
  }
  if (fs->io->disk_ioctl(fs->io_ctx, CTRL_SYNC, nullptr) != RES_OK) return FR_DISK_ERR;
  return FR_OK;
}

uint32_t clst2sect(const FATFS *fs, uint32_t clst) {
  if (!valid_cluster(fs, clst)) return 0;
  FAT_ASSERT(uint64_t(fs->database) + uint64_t(clst - 1) * fs->csize <= 0xFFFFFFFFull);
  return fs->database + (clst - 2) * fs->csize;
}

// The FAT sector that holds the entry of a valid cluster lies inside the FAT: the mount checked
// that fsize sectors hold n_fatent entries.
inline void assert_in_fat(const FATFS *fs, uint32_t clst) {
  uint32_t bytes = fs->fs_type == FS_FAT12 ? clst + clst / 2 + 1 : clst * (fs->fs_type == FS_FAT16 ? 2 : 4);
  FAT_ASSERT(bytes / SS < fs->fsize);
  (void)fs;
  (void)clst;
  (void)bytes;
}

FRESULT get_fat(FATFS *fs, uint32_t clst, uint32_t *val) {
  if (!valid_cluster(fs, clst)) return FR_INT_ERR;
  assert_in_fat(fs, clst);
  FRESULT res;
  switch (fs->fs_type) {
    case FS_FAT12: {
      uint32_t bc = clst + clst / 2;
      if ((res = move_window(fs, fs->fatbase + bc / SS)) != FR_OK) return res;
      uint32_t w = fs->win[bc % SS];
      bc++;
      if ((res = move_window(fs, fs->fatbase + bc / SS)) != FR_OK) return res;
      w |= uint32_t(fs->win[bc % SS]) << 8;
      *val = (clst & 1) ? w >> 4 : w & 0xFFF;
      return FR_OK;
    }
    case FS_FAT16:
      if ((res = move_window(fs, fs->fatbase + clst / (SS / 2))) != FR_OK) return res;
      *val = ld16(fs->win + clst * 2 % SS);
      return FR_OK;
    case FS_FAT32:
      if ((res = move_window(fs, fs->fatbase + clst / (SS / 4))) != FR_OK) return res;
      *val = ld32(fs->win + clst * 4 % SS) & 0x0FFFFFFF;
      return FR_OK;
    default:
      return FR_INT_ERR;
  }
}

FRESULT put_fat(FATFS *fs, uint32_t clst, uint32_t val) {
  if (!valid_cluster(fs, clst)) return FR_INT_ERR;
  assert_in_fat(fs, clst);
  FRESULT res;
  switch (fs->fs_type) {
    case FS_FAT12: {
      val &= 0xFFF;
      uint32_t bc = clst + clst / 2;
      if ((res = move_window(fs, fs->fatbase + bc / SS)) != FR_OK) return res;
      uint8_t *p = fs->win + bc % SS;
      *p = (clst & 1) ? uint8_t((*p & 0x0F) | (val << 4)) : uint8_t(val);
      fs->wflag = 1;
      bc++;
      if ((res = move_window(fs, fs->fatbase + bc / SS)) != FR_OK) return res;
      p = fs->win + bc % SS;
      *p = (clst & 1) ? uint8_t(val >> 4) : uint8_t((*p & 0xF0) | ((val >> 8) & 0x0F));
      fs->wflag = 1;
      return FR_OK;
    }
    case FS_FAT16:
      if ((res = move_window(fs, fs->fatbase + clst / (SS / 2))) != FR_OK) return res;
      st16(fs->win + clst * 2 % SS, uint16_t(val));
      fs->wflag = 1;
      return FR_OK;
    case FS_FAT32: {
      if ((res = move_window(fs, fs->fatbase + clst / (SS / 4))) != FR_OK) return res;
      uint8_t *p = fs->win + clst * 4 % SS;
      // The top four bits are reserved and keep their value.
      st32(p, (val & 0x0FFFFFFF) | (ld32(p) & 0xF0000000));
      fs->wflag = 1;
      return FR_OK;
    }
    default:
      return FR_INT_ERR;
  }
}

FRESULT next_cluster(FATFS *fs, uint32_t clst, uint32_t *next) {
  uint32_t v;
  FRESULT res = get_fat(fs, clst, &v);
  if (res != FR_OK) return res;
  if (v >= eoc_min(fs)) { *next = EOC; return FR_OK; }
  if (!valid_cluster(fs, v)) return FR_INT_ERR;  // free, reserved, bad or out of range
  *next = v;
  return FR_OK;
}

FRESULT create_chain(FATFS *fs, uint32_t clst, uint32_t *out) {
  *out = 0;
  FRESULT res;
  uint32_t scl;
  if (clst == 0) {
    scl = fs->last_clst;
    if (!valid_cluster(fs, scl)) scl = 1;
  } else {
    uint32_t v;
    if ((res = get_fat(fs, clst, &v)) != FR_OK) return res;
    if (v < eoc_min(fs)) {
      if (!valid_cluster(fs, v)) return FR_INT_ERR;
      *out = v;  // the chain goes on
      return FR_OK;
    }
    scl = clst;
  }
  if (fs->free_clst == 0) return FR_OK;  // known to be full
  uint32_t ncl = scl;
  for (uint32_t tries = 0; tries < fs->n_fatent - 2; tries++) {
    if (++ncl >= fs->n_fatent) ncl = 2;
    uint32_t v;
    if ((res = get_fat(fs, ncl, &v)) != FR_OK) return res;
    if (v != 0) continue;
    if ((res = put_fat(fs, ncl, EOC)) != FR_OK) return res;
    if (clst != 0 && (res = put_fat(fs, clst, ncl)) != FR_OK) return res;
    fs->last_clst = ncl;
    if (fs->free_clst != 0xFFFFFFFF && fs->free_clst != 0) fs->free_clst--;
    fs->fsi_flag |= 1;
    *out = ncl;
    return FR_OK;
  }
  fs->free_clst = 0;  // a whole scan found none
  fs->fsi_flag |= 1;
  return FR_OK;
}

FRESULT remove_chain(FATFS *fs, uint32_t clst, uint32_t pclst) {
  if (!valid_cluster(fs, clst)) return FR_INT_ERR;
  FRESULT res;
  if (pclst != 0 && (res = put_fat(fs, pclst, EOC)) != FR_OK) return res;
  // Each step frees a cluster, so a chain that loops meets a free link and stops; the count is
  // a second guard.
  for (uint32_t steps = 0; steps < fs->n_fatent; steps++) {
    uint32_t nxt;
    if ((res = get_fat(fs, clst, &nxt)) != FR_OK) return res;
    if (nxt == 0) return FR_OK;  // already free: a damaged chain ends here
    if (nxt == 1) return FR_INT_ERR;
    if ((res = put_fat(fs, clst, 0)) != FR_OK) return res;
    if (fs->free_clst < fs->n_fatent - 2) fs->free_clst++;
    fs->fsi_flag |= 1;
    if (nxt >= eoc_min(fs)) return FR_OK;
    if (!valid_cluster(fs, nxt)) return FR_INT_ERR;
    clst = nxt;
  }
  return FR_INT_ERR;
}

FRESULT clear_cluster(FATFS *fs, uint32_t clst) {
  uint32_t sect = clst2sect(fs, clst);
  if (sect == 0) return FR_INT_ERR;
  FRESULT res = sync_window(fs);
  if (res != FR_OK) return res;
  std::memset(fs->win, 0, SS);
  fs->winsect = NO_SECTOR;
  for (uint32_t i = 0; i < fs->csize; i++) {
    if (disk_write_sectors(fs, fs->win, sect + i, 1) != RES_OK) return FR_DISK_ERR;
  }
  fs->winsect = sect + fs->csize - 1;
  return FR_OK;
}

FRESULT validate_object(FATFS *fs, uint16_t id) {
  if (!fs || !fs->io || fs->fs_type == 0 || fs->id != id) return FR_INVALID_OBJECT;
  if (fs->io->disk_status(fs->io_ctx) & STA_NOINIT) return FR_NOT_READY;
  return FR_OK;
}

}  // namespace fatlib

using namespace fatlib;

const char *fat_result_name(FRESULT res) {
  static const char *const names[] = {
#define FAT_RESULT_NAME(name) #name,
      FAT_RESULT_LIST(FAT_RESULT_NAME)
#undef FAT_RESULT_NAME
  };
  unsigned i = unsigned(res);
  return i < sizeof(names) / sizeof(names[0]) ? names[i] : "FR_?";
}

void fat_volume_init(FATFS *fs, const fat_diskio_t *io, void *ctx, uint8_t part) {
  std::memset(fs, 0, sizeof(*fs));
  fs->io = io;
  fs->io_ctx = ctx;
  fs->part = part;
  fs->winsect = NO_SECTOR;
}

FRESULT f_mount(FATFS *fs) {
  if (!fs || !fs->io) return FR_NOT_ENABLED;
  return do_mount(fs, false);
}

FRESULT f_unmount(FATFS *fs) {
  if (!fs || !fs->io) return FR_NOT_ENABLED;
  FRESULT res = FR_OK;
  if (fs->fs_type != 0 && (fs->wflag || fs->fsi_flag == 1)) {
    // Only a volume that was written has anything to write back; a protected disk keeps its
    // cached free count to itself.
    if (!(fs->io->disk_status(fs->io_ctx) & STA_PROTECT)) res = sync_fs(fs);
  }
  fs->fs_type = 0;
  fs->wflag = 0;
  fs->winsect = NO_SECTOR;
  return res;
}

FRESULT f_getfree(FATFS *fs, uint32_t *nclst) {
  FRESULT res = mount_volume(fs, false);
  if (res != FR_OK) return res;
  if (fs->free_clst > fs->n_fatent - 2) {
    uint32_t n = 0;
    if (fs->fs_type == FS_FAT12) {
      for (uint32_t c = 2; c < fs->n_fatent; c++) {
        uint32_t v;
        if ((res = get_fat(fs, c, &v)) != FR_OK) return res;
        if (v == 0) n++;
      }
    } else {
      // Whole FAT sectors at a time; entries 0 and 1 and those past the last cluster are skipped.
      unsigned width = fs->fs_type == FS_FAT16 ? 2 : 4;
      uint32_t per = SS / width;
      for (uint32_t c = 0; c < fs->n_fatent; c += per) {
        if ((res = move_window(fs, fs->fatbase + c / per)) != FR_OK) return res;
        for (uint32_t i = 0; i < per && c + i < fs->n_fatent; i++) {
          if (c + i < 2) continue;
          uint32_t v = width == 2 ? ld16(fs->win + i * 2) : ld32(fs->win + i * 4) & 0x0FFFFFFF;
          if (v == 0) n++;
        }
      }
    }
    fs->free_clst = n;
    fs->fsi_flag |= 1;
  }
  *nclst = fs->free_clst;
  return FR_OK;
}
