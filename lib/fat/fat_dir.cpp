// Directories: the entry cursor, finding and adding names, paths, and the operations on names
// (list, stat, make, remove, rename, change and report the current directory, times, label).
//
// A cursor (FATDIR) walks a directory 32 bytes at a time: `dptr` is the byte offset, `clust`
// and `sect` where that entry lives. The root of FAT12/16 is a fixed run of sectors (clust 0);
// every other directory, the FAT32 root included, is a cluster chain, and sclust 0 always means
// the root. A directory ends at its first entry whose name starts with 0, at the end of its
// chain, or at 65536 entries, whichever comes first, so a chain that loops ends too.
//
// An object is a run of long-name entries (last part first, each carrying the checksum of the
// short name) followed by its short entry. A run only counts when its order numbers count down
// to 1 without a gap and every checksum matches the short entry; otherwise the short name alone
// stands, as other systems do with orphaned parts.
#include "lib/fat/fat_internal.h"

namespace fatlib {

namespace {

enum class read_mode { objects, label };

bool is_dot_entry(const uint8_t *e) {
  return e[0] == '.' && (e[1] == ' ' || (e[1] == '.' && e[2] == ' '));
}

bool is_label_entry(uint8_t attr) { return (attr & ~AM_ARC) == AM_VOL; }

// Reads from the cursor to the next object (or the label); the long name goes to fs->lfnbuf.
FRESULT dir_read(FATDIR *dp, read_mode mode) {
  FATFS *fs = dp->fs;
  FRESULT res = FR_NO_FILE;
  uint8_t ord = 0xFF, sum = 0xFF;
  while (dp->sect) {
    if ((res = move_window(fs, dp->sect)) != FR_OK) break;
    const uint8_t *e = dir_entry(dp);
    uint8_t c = e[DIR_Name];
    if (c == 0) { res = FR_NO_FILE; break; }
    uint8_t a = e[DIR_Attr] & AM_MASK;
    if (c == DDEM) {
      ord = 0xFF;
    } else if (a == AM_LFN) {
      if (mode == read_mode::objects) {
        if (c & LLEF) {
          sum = e[LDIR_Chksum];
          c &= uint8_t(~LLEF);
          ord = c;
          dp->blk_ofs = dp->dptr;
        }
        ord = (c == ord && sum == e[LDIR_Chksum] && lfn_pick(fs->lfnbuf, e)) ? uint8_t(ord - 1) : 0xFF;
      }
    } else if (a & AM_VOL) {
      if (mode == read_mode::label && is_label_entry(a)) { res = FR_OK; break; }
      ord = 0xFF;
    } else if (mode == read_mode::objects) {
      if (ord != 0 || sum != sfn_sum(e)) dp->blk_ofs = NO_OFFSET;
      res = FR_OK;
      break;
    }
    if ((res = dir_next(dp, false)) != FR_OK) break;
  }
  if (res != FR_OK) dp->sect = 0;
  return res;
}

// Finds the name in dp->fn / fs->lfnbuf. With `sfn_only`, only exact short names match (used
// while choosing a numeric tail). On success blk_ofs covers the object's long-name entries.
FRESULT dir_find(FATDIR *dp, bool sfn_only) {
  FATFS *fs = dp->fs;
  FRESULT res = dir_sdi(dp, 0);
  if (res != FR_OK) return res;
  uint8_t ns = dp->fn[NSFLAG];
  uint8_t ord = 0xFF, sum = 0xFF;
  bool lfn_match = false;
  dp->blk_ofs = NO_OFFSET;
  for (;;) {
    if ((res = move_window(fs, dp->sect)) != FR_OK) return res;
    const uint8_t *e = dir_entry(dp);
    uint8_t c = e[DIR_Name];
    if (c == 0) return FR_NO_FILE;
    uint8_t a = e[DIR_Attr] & AM_MASK;
    if (c == DDEM || ((a & AM_VOL) && a != AM_LFN)) {
      ord = 0xFF;
      dp->blk_ofs = NO_OFFSET;
    } else if (a == AM_LFN) {
      if (c & LLEF) {
        sum = e[LDIR_Chksum];
        c &= uint8_t(~LLEF);
        ord = c;
        dp->blk_ofs = dp->dptr;
        lfn_match = !sfn_only;
      }
      if (ord != 0xFF && c == ord && c >= 1 && c <= MAX_LFN_ORD && sum == e[LDIR_Chksum]) {
        if (lfn_match && !lfn_compare(fs->lfnbuf, e)) lfn_match = false;
        ord--;
      } else {
        ord = 0xFF;
        dp->blk_ofs = NO_OFFSET;
      }
    } else {
      bool has_lfn = ord == 0 && sum == sfn_sum(e);
      if (!has_lfn) dp->blk_ofs = NO_OFFSET;
      if (has_lfn && lfn_match) return FR_OK;
      if (!(ns & NS_LOSS) && std::memcmp(e, dp->fn, 11) == 0) return FR_OK;
      ord = 0xFF;
      dp->blk_ofs = NO_OFFSET;
    }
    if ((res = dir_next(dp, false)) != FR_OK) return res;
  }
}

// Finds `n` consecutive free entries, growing the directory when needed; dp ends at the last.
FRESULT dir_alloc(FATDIR *dp, unsigned n) {
  FATFS *fs = dp->fs;
  FRESULT res = dir_sdi(dp, 0);
  if (res != FR_OK) return res;
  unsigned count = 0;
  for (;;) {
    if ((res = move_window(fs, dp->sect)) != FR_OK) return res;
    uint8_t c = dir_entry(dp)[DIR_Name];
    count = (c == DDEM || c == 0) ? count + 1 : 0;
    if (count == n) return FR_OK;
    if ((res = dir_next(dp, true)) != FR_OK) return res;
  }
}

// Loads the long name of the object at dp into fs->lfnbuf again (after a lookup, which leaves
// the name as it was typed there).
bool reload_lfn(FATDIR *dp) {
  if (dp->blk_ofs == NO_OFFSET) return false;
  FATDIR t = *dp;
  if (dir_sdi(&t, dp->blk_ofs) != FR_OK) return false;
  t.blk_ofs = NO_OFFSET;
  if (dir_read(&t, read_mode::objects) != FR_OK) return false;
  return t.dptr == dp->dptr && t.blk_ofs == dp->blk_ofs;
}

void stamp_entry(uint8_t *e, uint32_t tm, bool created) {
  if (created) {
    e[DIR_CrtTime10] = 0;
    st32(e + DIR_CrtTime, tm);
  }
  st32(e + DIR_ModTime, tm);
  st16(e + DIR_LstAccDate, uint16_t(tm >> 16));
}

// The object at dp must be removable: not ".", "..", or the directory the path started from.
FRESULT check_named(const FATDIR *dp) {
  return (dp->fn[NSFLAG] & (NS_DOT | NS_NONAME)) ? FR_INVALID_NAME : FR_OK;
}

uint32_t root_normalised(const FATFS *fs, uint32_t clst) {
  return fs->fs_type == FS_FAT32 && clst == fs->dirbase ? 0 : clst;
}

// The parent of directory `clst` (not the root), from its ".." entry.
FRESULT parent_of(FATFS *fs, uint32_t clst, uint32_t *parent) {
  FATDIR t;
  t.fs = fs;
  t.sclust = clst;
  FRESULT res = dir_sdi(&t, DIR_ENTRY);
  if (res != FR_OK) return res;
  if ((res = move_window(fs, t.sect)) != FR_OK) return res;
  const uint8_t *e = dir_entry(&t);
  if (e[0] != '.' || e[1] != '.' || e[2] != ' ' || !(e[DIR_Attr] & AM_DIR)) return FR_INT_ERR;
  *parent = root_normalised(fs, ld_clust(fs, e));
  return FR_OK;
}

// Deeper than this, a chain of ".." entries is taken to be a loop.
constexpr unsigned MAX_DEPTH = 1024;

// Fails when directory `target` is `clst` or one of its ancestors: moving it there would cut
// it off from the root.
FRESULT check_not_inside(FATFS *fs, uint32_t clst, uint32_t target) {
  for (unsigned depth = 0; depth < MAX_DEPTH; depth++) {
    if (clst == 0) return FR_OK;
    if (clst == target) return FR_INVALID_NAME;
    FRESULT res = parent_of(fs, clst, &clst);
    if (res != FR_OK) return res;
  }
  return FR_INT_ERR;
}

// The volume label's 11 bytes as text without trailing spaces.
void label_to_utf8(const uint8_t *e, char *out) {
  unsigned n = 11, o = 0;
  while (n > 0 && e[n - 1] == ' ') n--;
  for (unsigned i = 0; i < n; i++) {
    uint8_t c = (i == 0 && e[0] == RDDEM) ? DDEM : e[i];
    o += utf8_encode(oem_to_unicode(c), out + o, FAT_LABEL_MAX - 1 - o);
  }
  out[o] = 0;
}

}  // namespace

uint32_t ld_clust(const FATFS *fs, const uint8_t *entry) {
  uint32_t cl = ld16(entry + DIR_FstClusLO);
  if (fs->fs_type == FS_FAT32) cl |= uint32_t(ld16(entry + DIR_FstClusHI)) << 16;
  return cl;
}

void st_clust(const FATFS *fs, uint8_t *entry, uint32_t clst) {
  st16(entry + DIR_FstClusLO, uint16_t(clst));
  if (fs->fs_type == FS_FAT32) st16(entry + DIR_FstClusHI, uint16_t(clst >> 16));
}

FRESULT dir_sdi(FATDIR *dp, uint32_t ofs) {
  FATFS *fs = dp->fs;
  if (ofs >= MAX_DIR_BYTES || ofs % DIR_ENTRY) return FR_INT_ERR;
  dp->dptr = ofs;
  uint32_t clst = dp->sclust;
  if (clst == 0 && fs->fs_type == FS_FAT32) clst = fs->dirbase;
  if (clst == 0) {
    if (ofs / DIR_ENTRY >= fs->n_rootdir) return FR_INT_ERR;
    dp->sect = fs->dirbase + ofs / SS;
  } else {
    if (!valid_cluster(fs, clst)) return FR_INT_ERR;
    guard_reset(&dp->guard, clst);
    uint32_t csz = uint32_t(fs->csize) * SS;
    while (ofs >= csz) {
      FRESULT res = next_cluster(fs, clst, &clst);
      if (res != FR_OK) return res;
      if (clst == EOC || !guard_step(&dp->guard, clst)) return FR_INT_ERR;
      ofs -= csz;
    }
    dp->sect = clst2sect(fs, clst) + ofs / SS;
  }
  dp->clust = clst;
  return FR_OK;
}

FRESULT dir_next(FATDIR *dp, bool stretch) {
  FATFS *fs = dp->fs;
  if (dp->sect == 0) return FR_NO_FILE;
  uint32_t ofs = dp->dptr + DIR_ENTRY;
  if (ofs >= MAX_DIR_BYTES) {
    dp->sect = 0;
    return stretch ? FR_DENIED : FR_NO_FILE;
  }
  if (ofs % SS == 0) {
    dp->sect++;
    if (dp->clust == 0) {
      if (ofs / DIR_ENTRY >= fs->n_rootdir) {  // the fixed root is full
        dp->sect = 0;
        return stretch ? FR_DENIED : FR_NO_FILE;
      }
    } else if ((ofs / SS) % fs->csize == 0) {
      uint32_t nc;
      FRESULT res = next_cluster(fs, dp->clust, &nc);
      if (res != FR_OK) return res;
      if (nc == EOC) {
        if (!stretch) {
          dp->sect = 0;
          return FR_NO_FILE;
        }
        if ((res = create_chain(fs, dp->clust, &nc)) != FR_OK) return res;
        if (nc == 0) return FR_DENIED;
        if ((res = clear_cluster(fs, nc)) != FR_OK) return res;
      }
      if (!guard_step(&dp->guard, nc)) return FR_INT_ERR;  // the chain loops
      dp->clust = nc;
      dp->sect = clst2sect(fs, nc);
    }
  }
  dp->dptr = ofs;
  return FR_OK;
}

FRESULT follow_path(FATDIR *dp, const char *path) {
  FATFS *fs = dp->fs;
  if (is_separator(*path)) {
    while (is_separator(*path)) path++;
    dp->sclust = 0;
  } else {
    dp->sclust = fs->cdir;
  }
  dp->blk_ofs = NO_OFFSET;
  if (*path == 0) {
    dp->fn[NSFLAG] = NS_NONAME;
    return dir_sdi(dp, 0);
  }
  for (;;) {
    FRESULT res = create_name(dp, &path);
    if (res != FR_OK) return res;
    res = dir_find(dp, false);
    uint8_t ns = dp->fn[NSFLAG];
    if (res != FR_OK) {
      if (res != FR_NO_FILE) return res;
      if (ns & NS_DOT) {
        // The root has no dot entries: "." and ".." there are the root itself.
        if (!(ns & NS_LAST)) continue;
        dp->fn[NSFLAG] = NS_NONAME;
        return dir_sdi(dp, 0);
      }
      return (ns & NS_LAST) ? FR_NO_FILE : FR_NO_PATH;
    }
    if (ns & NS_LAST) return FR_OK;
    const uint8_t *e = dir_entry(dp);
    if (!(e[DIR_Attr] & AM_DIR)) return FR_NO_PATH;
    dp->sclust = root_normalised(fs, ld_clust(fs, e));
  }
}

FRESULT dir_register(FATDIR *dp) {
  FATFS *fs = dp->fs;
  uint8_t ns = dp->fn[NSFLAG];
  if (ns & (NS_DOT | NS_NONAME)) return FR_INVALID_NAME;
  FRESULT res;
  if (ns & NS_LOSS) {
    // A lossy short name gets the first numeric tail no other entry has.
    constexpr unsigned max_tries = 100;
    uint8_t base[11];
    std::memcpy(base, dp->fn, 11);
    unsigned seq;
    for (seq = 1; seq <= max_tries; seq++) {
      make_numbered_name(dp->fn, base, fs->lfnbuf, seq);
      dp->fn[NSFLAG] = 0;
      res = dir_find(dp, true);
      if (res != FR_OK) break;
    }
    if (seq > max_tries) return FR_DENIED;
    if (res != FR_NO_FILE) return res;
    dp->fn[NSFLAG] = ns;
  }
  unsigned n_ent = (ns & NS_LFN) ? (lfn_length(fs->lfnbuf) + LFN_PER_ENTRY - 1) / LFN_PER_ENTRY + 1 : 1;
  if ((res = dir_alloc(dp, n_ent)) != FR_OK) return res;
  if (n_ent > 1) {
    if ((res = dir_sdi(dp, dp->dptr - (n_ent - 1) * DIR_ENTRY)) != FR_OK) return res;
    dp->blk_ofs = dp->dptr;
    uint8_t sum = sfn_sum(dp->fn);
    for (unsigned ord = n_ent - 1; ord > 0; ord--) {
      if ((res = move_window(fs, dp->sect)) != FR_OK) return res;
      lfn_put(fs->lfnbuf, dir_entry(dp), ord, sum);
      fs->wflag = 1;
      if ((res = dir_next(dp, false)) != FR_OK) return res == FR_NO_FILE ? FR_INT_ERR : res;
    }
  } else {
    dp->blk_ofs = NO_OFFSET;
  }
  if ((res = move_window(fs, dp->sect)) != FR_OK) return res;
  uint8_t *e = dir_entry(dp);
  std::memset(e, 0, DIR_ENTRY);
  std::memcpy(e + DIR_Name, dp->fn, 11);
  e[DIR_NTres] = uint8_t(((ns & NS_BODY) ? NT_BODY_LOWER : 0) | ((ns & NS_EXT) ? NT_EXT_LOWER : 0));
  fs->wflag = 1;
  return FR_OK;
}

FRESULT dir_remove(FATDIR *dp) {
  FATFS *fs = dp->fs;
  uint32_t last = dp->dptr;
  FRESULT res = dp->blk_ofs == NO_OFFSET ? FR_OK : dir_sdi(dp, dp->blk_ofs);
  while (res == FR_OK) {
    if ((res = move_window(fs, dp->sect)) != FR_OK) break;
    dir_entry(dp)[DIR_Name] = DDEM;
    fs->wflag = 1;
    if (dp->dptr >= last) break;
    res = dir_next(dp, false);
    if (res == FR_NO_FILE) res = FR_INT_ERR;
  }
  return res;
}

FRESULT get_fileinfo(FATDIR *dp, FILINFO *fno, bool lfn_loaded) {
  FATFS *fs = dp->fs;
  bool have_lfn = dp->blk_ofs != NO_OFFSET && (lfn_loaded || reload_lfn(dp));
  FRESULT res = move_window(fs, dp->sect);
  if (res != FR_OK) return res;
  const uint8_t *e = dir_entry(dp);
  sfn_to_utf8(e, false, fno->altname, FAT_ALTNAME_MAX);
  if (!have_lfn || !lfn_to_utf8(fs->lfnbuf, fno->fname, FAT_NAME_MAX)) {
    sfn_to_utf8(e, true, fno->fname, FAT_NAME_MAX);
  }
  fno->fattrib = e[DIR_Attr] & AM_MASK;
  fno->fsize = ld32(e + DIR_FileSize);
  fno->ftime = ld16(e + DIR_ModTime);
  fno->fdate = ld16(e + DIR_ModDate);
  return FR_OK;
}

}  // namespace fatlib

using namespace fatlib;

FRESULT f_opendir(FATFS *fs, FATDIR *dp, const char *path) {
  if (!dp) return FR_INVALID_OBJECT;
  dp->fs = nullptr;
  FRESULT res = mount_volume(fs, false);
  if (res != FR_OK) return res;
  dp->fs = fs;
  res = follow_path(dp, path);
  if (res == FR_OK && !(dp->fn[NSFLAG] & NS_NONAME)) {
    const uint8_t *e = dir_entry(dp);
    if (e[DIR_Attr] & AM_DIR) dp->sclust = root_normalised(fs, ld_clust(fs, e));
    else res = FR_NO_PATH;
  }
  if (res == FR_OK) {
    dp->id = fs->id;
    res = dir_sdi(dp, 0);
  }
  if (res == FR_NO_FILE) res = FR_NO_PATH;
  if (res != FR_OK) dp->fs = nullptr;
  return res;
}

FRESULT f_readdir(FATDIR *dp, FILINFO *fno) {
  if (!dp) return FR_INVALID_OBJECT;
  FRESULT res = validate_object(dp->fs, dp->id);
  if (res != FR_OK) return res;
  if (!fno) return dir_sdi(dp, 0);
  for (;;) {
    dp->blk_ofs = NO_OFFSET;
    res = dir_read(dp, read_mode::objects);
    if (res == FR_NO_FILE) {
      fno->fname[0] = 0;
      fno->altname[0] = 0;
      return FR_OK;
    }
    if (res != FR_OK) return res;
    bool dot = is_dot_entry(dir_entry(dp));
    if (!dot && (res = get_fileinfo(dp, fno, true)) != FR_OK) return res;
    res = dir_next(dp, false);
    if (res != FR_OK && res != FR_NO_FILE) return res;
    if (!dot) return FR_OK;
  }
}

FRESULT f_closedir(FATDIR *dp) {
  if (!dp) return FR_INVALID_OBJECT;
  FRESULT res = validate_object(dp->fs, dp->id);
  if (res == FR_OK) dp->fs = nullptr;
  return res;
}

FRESULT f_stat(FATFS *fs, const char *path, FILINFO *fno) {
  FRESULT res = mount_volume(fs, false);
  if (res != FR_OK) return res;
  FATDIR dj;
  dj.fs = fs;
  if ((res = follow_path(&dj, path)) != FR_OK) return res;
  if (dj.fn[NSFLAG] & NS_NONAME) {
    std::memset(fno, 0, sizeof(*fno));
    fno->fattrib = AM_DIR;
    return FR_OK;
  }
  return get_fileinfo(&dj, fno, false);
}

FRESULT f_mkdir(FATFS *fs, const char *path) {
  FRESULT res = mount_volume(fs, true);
  if (res != FR_OK) return res;
  FATDIR dj;
  dj.fs = fs;
  res = follow_path(&dj, path);
  if (res == FR_OK) return FR_EXIST;
  if (res != FR_NO_FILE) return res;
  if (dj.fn[NSFLAG] & NS_DOT) return FR_INVALID_NAME;
  uint32_t dcl;
  if ((res = create_chain(fs, 0, &dcl)) != FR_OK) return res;
  if (dcl == 0) return FR_DENIED;
  uint32_t tm = fat_now(fs);
  res = clear_cluster(fs, dcl);
  if (res == FR_OK) res = claim_window(fs, clst2sect(fs, dcl));
  if (res == FR_OK) {
    // "." and ".." start the new cluster, which is zero everywhere else.
    uint8_t *e = fs->win;
    std::memset(e, ' ', 11);
    e[0] = '.';
    e[DIR_Attr] = AM_DIR;
    stamp_entry(e, tm, true);
    st_clust(fs, e, dcl);
    std::memcpy(e + DIR_ENTRY, e, DIR_ENTRY);
    e[DIR_ENTRY + 1] = '.';
    st_clust(fs, e + DIR_ENTRY, dj.sclust);
    fs->wflag = 1;
    res = dir_register(&dj);
  }
  if (res == FR_OK) {
    uint8_t *e = dir_entry(&dj);
    e[DIR_Attr] = AM_DIR;
    stamp_entry(e, tm, true);
    st_clust(fs, e, dcl);
    fs->wflag = 1;
    return sync_fs(fs);
  }
  // Give the cluster back; the disk must not keep it allocated behind a failed call.
  if (remove_chain(fs, dcl, 0) == FR_OK) sync_fs(fs);
  return res;
}

FRESULT f_unlink(FATFS *fs, const char *path) {
  FRESULT res = mount_volume(fs, true);
  if (res != FR_OK) return res;
  FATDIR dj;
  dj.fs = fs;
  if ((res = follow_path(&dj, path)) != FR_OK) return res;
  if ((res = check_named(&dj)) != FR_OK) return res;
  const uint8_t *e = dir_entry(&dj);
  uint8_t attr = e[DIR_Attr];
  uint32_t dclst = ld_clust(fs, e);
  if (attr & AM_RDO) return FR_DENIED;
  if (attr & AM_DIR) {
    dclst = root_normalised(fs, dclst);
    if (dclst == 0 || dclst == fs->cdir) return FR_DENIED;
    FATDIR sd;
    sd.fs = fs;
    sd.sclust = dclst;
    if ((res = dir_sdi(&sd, 0)) != FR_OK) return res;
    for (;;) {
      res = dir_read(&sd, read_mode::objects);
      if (res == FR_NO_FILE) break;
      if (res != FR_OK) return res;
      if (!is_dot_entry(dir_entry(&sd))) return FR_DENIED;  // not empty
      res = dir_next(&sd, false);
      if (res == FR_NO_FILE) break;
      if (res != FR_OK) return res;
    }
  }
  if ((res = dir_remove(&dj)) != FR_OK) return res;
  // A damaged entry may name no valid cluster: then there is nothing to free.
  if (valid_cluster(fs, dclst) && (res = remove_chain(fs, dclst, 0)) != FR_OK) return res;
  return sync_fs(fs);
}

FRESULT f_rename(FATFS *fs, const char *path_old, const char *path_new) {
  FRESULT res = mount_volume(fs, true);
  if (res != FR_OK) return res;
  FATDIR djo, djn;
  djo.fs = fs;
  if ((res = follow_path(&djo, path_old)) != FR_OK) return res;
  if ((res = check_named(&djo)) != FR_OK) return res;
  uint8_t old[DIR_ENTRY];
  std::memcpy(old, dir_entry(&djo), DIR_ENTRY);
  djn.fs = fs;
  res = follow_path(&djn, path_new);
  if (res == FR_OK) {
    // The same object under another case of its name is a rename; anything else is taken.
    bool same = !(djn.fn[NSFLAG] & NS_NONAME) && djn.sclust == djo.sclust && djn.dptr == djo.dptr;
    res = same ? FR_NO_FILE : FR_EXIST;
  }
  if (res != FR_NO_FILE) return res;
  if (djn.fn[NSFLAG] & NS_DOT) return FR_INVALID_NAME;
  bool is_dir = old[DIR_Attr] & AM_DIR;
  uint32_t ocl = root_normalised(fs, ld_clust(fs, old));
  bool moved = djn.sclust != djo.sclust;
  if (is_dir && moved) {
    if (ocl == 0) return FR_INT_ERR;
    if ((res = check_not_inside(fs, djn.sclust, ocl)) != FR_OK) return res;
  }
  if ((res = dir_register(&djn)) != FR_OK) return res;
  uint8_t *e = dir_entry(&djn);
  std::memcpy(e + DIR_CrtTime10, old + DIR_CrtTime10, DIR_ENTRY - DIR_CrtTime10);
  e[DIR_Attr] = is_dir ? old[DIR_Attr] : uint8_t(old[DIR_Attr] | AM_ARC);
  fs->wflag = 1;
  if (is_dir && moved) {
    // The moved directory's ".." now names its new parent.
    FATDIR sub;
    sub.fs = fs;
    sub.sclust = ocl;
    if ((res = dir_sdi(&sub, DIR_ENTRY)) != FR_OK) return res;
    if ((res = move_window(fs, sub.sect)) != FR_OK) return res;
    uint8_t *dd = dir_entry(&sub);
    if (dd[0] == '.' && dd[1] == '.') {
      st_clust(fs, dd, djn.sclust);
      fs->wflag = 1;
    }
  }
  if ((res = dir_remove(&djo)) != FR_OK) return res;
  return sync_fs(fs);
}

FRESULT f_chdir(FATFS *fs, const char *path) {
  FRESULT res = mount_volume(fs, false);
  if (res != FR_OK) return res;
  FATDIR dj;
  dj.fs = fs;
  res = follow_path(&dj, path);
  if (res == FR_OK) {
    if (dj.fn[NSFLAG] & NS_NONAME) {
      fs->cdir = dj.sclust;
    } else {
      const uint8_t *e = dir_entry(&dj);
      if (e[DIR_Attr] & AM_DIR) fs->cdir = root_normalised(fs, ld_clust(fs, e));
      else res = FR_NO_PATH;
    }
  }
  return res == FR_NO_FILE ? FR_NO_PATH : res;
}

FRESULT f_getcwd(FATFS *fs, char *buff, unsigned len) {
  FRESULT res = mount_volume(fs, false);
  if (res != FR_OK) return res;
  if (!buff || len < 2) return FR_NOT_ENOUGH_CORE;
  // The path is built backwards from the end of the buffer, one ".." at a time.
  unsigned i = len - 1;
  buff[i] = 0;
  uint32_t ccl = fs->cdir;
  for (unsigned depth = 0; ccl != 0; depth++) {
    if (depth >= MAX_DEPTH) return FR_INT_ERR;
    uint32_t pcl;
    if ((res = parent_of(fs, ccl, &pcl)) != FR_OK) return res;
    FATDIR dj;
    dj.fs = fs;
    dj.sclust = pcl;
    if ((res = dir_sdi(&dj, 0)) != FR_OK) return res;
    for (;;) {
      dj.blk_ofs = NO_OFFSET;
      res = dir_read(&dj, read_mode::objects);
      if (res == FR_NO_FILE) return FR_INT_ERR;  // the parent does not list it
      if (res != FR_OK) return res;
      const uint8_t *e = dir_entry(&dj);
      if ((e[DIR_Attr] & AM_DIR) && !is_dot_entry(e) && root_normalised(fs, ld_clust(fs, e)) == ccl) break;
      if ((res = dir_next(&dj, false)) != FR_OK) return res == FR_NO_FILE ? FR_INT_ERR : res;
    }
    int n = dj.blk_ofs != NO_OFFSET ? lfn_to_utf8_raw(fs->lfnbuf, nullptr, FAT_NAME_MAX) : -1;
    if (n > 0) {
      if (unsigned(n) + 1 > i) return FR_NOT_ENOUGH_CORE;
      i -= unsigned(n);
      lfn_to_utf8_raw(fs->lfnbuf, buff + i, unsigned(n));
    } else {
      char sfn[FAT_ALTNAME_MAX];
      sfn_to_utf8(dir_entry(&dj), true, sfn, sizeof(sfn));
      unsigned m = unsigned(std::strlen(sfn));
      if (m + 1 > i) return FR_NOT_ENOUGH_CORE;
      i -= m;
      std::memcpy(buff + i, sfn, m);
    }
    buff[--i] = '/';
    ccl = pcl;
  }
  if (i == len - 1) buff[--i] = '/';
  std::memmove(buff, buff + i, len - i);
  return FR_OK;
}

FRESULT f_utime(FATFS *fs, const char *path, const FILINFO *fno) {
  FRESULT res = mount_volume(fs, true);
  if (res != FR_OK) return res;
  FATDIR dj;
  dj.fs = fs;
  if ((res = follow_path(&dj, path)) != FR_OK) return res;
  if ((res = check_named(&dj)) != FR_OK) return res;
  uint8_t *e = dir_entry(&dj);
  st16(e + DIR_ModTime, fno->ftime);
  st16(e + DIR_ModDate, fno->fdate);
  fs->wflag = 1;
  return sync_fs(fs);
}

FRESULT f_getlabel(FATFS *fs, char *label, uint32_t *vsn) {
  FRESULT res = mount_volume(fs, false);
  if (res != FR_OK) return res;
  if (label) {
    FATDIR dj;
    dj.fs = fs;
    dj.sclust = 0;
    res = dir_sdi(&dj, 0);
    if (res == FR_OK) res = dir_read(&dj, read_mode::label);
    if (res == FR_OK) {
      label_to_utf8(dir_entry(&dj), label);
    } else if (res == FR_NO_FILE) {
      label[0] = 0;
      res = FR_OK;
    } else {
      return res;
    }
  }
  if (vsn) {
    if ((res = move_window(fs, fs->volbase)) != FR_OK) return res;
    bool f32 = fs->fs_type == FS_FAT32;
    uint8_t sig = fs->win[f32 ? BS_BootSig32 : BS_BootSig];
    *vsn = (sig == 0x29 || sig == 0x28) ? ld32(fs->win + (f32 ? BS_VolID32 : BS_VolID)) : 0;
  }
  return FR_OK;
}

FRESULT f_setlabel(FATFS *fs, const char *label) {
  FRESULT res = mount_volume(fs, true);
  if (res != FR_OK) return res;
  uint8_t name[11];
  std::memset(name, ' ', sizeof(name));
  unsigned n = 0;
  for (const char *p = label; *p;) {
    int32_t cp = utf8_decode(&p);
    if (cp < 0x20 || cp == 0x7F || cp > 0xFFFF) return FR_INVALID_NAME;
    if (cp < 0x80 && std::strchr("\"*+,./:;<=>?[\\]|", int(cp))) return FR_INVALID_NAME;
    uint8_t b = unicode_to_oem(wide_upper(uint16_t(cp)));
    if (b == 0 || n >= sizeof(name)) return FR_INVALID_NAME;
    name[n++] = b;
  }
  while (n > 0 && name[n - 1] == ' ') n--;
  if (n > 0 && (name[0] == ' ' || name[0] == DDEM)) return FR_INVALID_NAME;

  FATDIR dj;
  dj.fs = fs;
  dj.sclust = 0;
  if ((res = dir_sdi(&dj, 0)) != FR_OK) return res;
  res = dir_read(&dj, read_mode::label);
  uint32_t tm = fat_now(fs);
  if (res == FR_OK) {
    uint8_t *e = dir_entry(&dj);
    if (n > 0) {
      std::memcpy(e, name, 11);
      stamp_entry(e, tm, false);
    } else {
      e[DIR_Name] = DDEM;
    }
    fs->wflag = 1;
  } else if (res == FR_NO_FILE) {
    res = FR_OK;
    if (n > 0) {
      if ((res = dir_alloc(&dj, 1)) != FR_OK) return res;
      uint8_t *e = dir_entry(&dj);
      std::memset(e, 0, DIR_ENTRY);
      std::memcpy(e, name, 11);
      e[DIR_Attr] = AM_VOL;
      stamp_entry(e, tm, false);
      fs->wflag = 1;
    }
  } else {
    return res;
  }
  // The boot sector keeps a copy of the label (and FAT32 a backup of the boot sector).
  bool f32 = fs->fs_type == FS_FAT32;
  static const uint8_t no_name[11] = {'N', 'O', ' ', 'N', 'A', 'M', 'E', ' ', ' ', ' ', ' '};
  uint32_t sects[2] = {fs->volbase, f32 && fs->bk_sect ? fs->volbase + fs->bk_sect : NO_SECTOR};
  for (uint32_t sect : sects) {
    if (sect == NO_SECTOR) continue;
    if ((res = move_window(fs, sect)) != FR_OK) return res;
    if (fs->win[f32 ? BS_BootSig32 : BS_BootSig] != 0x29 || ld16(fs->win + BS_55AA) != 0xAA55) continue;
    std::memcpy(fs->win + (f32 ? BS_VolLab32 : BS_VolLab), n > 0 ? name : no_name, 11);
    fs->wflag = 1;
  }
  return sync_fs(fs);
}
