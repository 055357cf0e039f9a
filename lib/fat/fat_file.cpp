// Files: open, read, write, seek, truncate, sync, close.
//
// Position bookkeeping: `fptr` is the byte position and `clust` the cluster that holds byte
// fptr - 1. So at a cluster boundary the next transfer first steps to the following cluster
// (from `sclust` at position 0), and a position at the very end of a file that fills its last
// cluster exactly needs no cluster after it. A file without clusters has sclust 0.
//
// Data moves in two ways. Whole sectors go straight between the disk and the caller's buffer,
// reconciled with the volume window (a dirty window sector is newer than the disk when reading,
// and is overwritten along with the disk when writing). Partial sectors go through the window;
// a sector that lies wholly past the end of the file is claimed without reading it.
//
// Hard errors (disk or structure) stick to the file: `err` makes every later operation on it
// fail the same way, so a half-done transfer is never silently continued.
#include "lib/fat/fat_internal.h"

namespace fatlib {

namespace {

// Zeros for growing a file by seeking past its end.
const uint8_t k_zero_sector[SS] = {};

FRESULT validate_file(FIL *fp) {
  if (!fp) return FR_INVALID_OBJECT;
  FRESULT res = validate_object(fp->fs, fp->id);
  if (res != FR_OK) return res;
  return fp->err ? FRESULT(fp->err) : FR_OK;
}

FRESULT abort_file(FIL *fp, FRESULT res) {
  fp->err = uint8_t(res);
  return res;
}

uint32_t cluster_bytes(const FATFS *fs) { return uint32_t(fs->csize) * SS; }

// The cluster holding byte `ofs` from the fast-seek table, 0 when it is not in the table.
uint32_t table_cluster(const FIL *fp, uint32_t ofs) {
  const uint32_t *tbl = fp->cltbl + 1;
  uint32_t cl = ofs / cluster_bytes(fp->fs);
  for (uint32_t left = fp->cltbl[0]; left >= 2; left -= 2) {
    uint32_t ncl = *tbl++;
    if (ncl == 0) return 0;
    if (cl < ncl) return *tbl + cl;
    cl -= ncl;
    tbl++;
  }
  return 0;
}

// The cluster that holds byte fptr, stepping from fp->clust (which holds fptr - 1).
FRESULT step_cluster(FIL *fp, bool allocate, uint32_t *out) {
  FATFS *fs = fp->fs;
  FRESULT res;
  uint32_t clst;
  if (fp->fptr == 0) {
    clst = fp->sclust;
    if (clst == 0 && allocate) {
      if ((res = create_chain(fs, 0, &clst)) != FR_OK) return res;
      fp->sclust = clst;
    }
    guard_reset(&fp->guard, clst);
  } else if (fp->cltbl) {
    clst = table_cluster(fp, fp->fptr);
    if (clst == 0) return FR_INT_ERR;
  } else {
    if (allocate) {
      if ((res = create_chain(fs, fp->clust, &clst)) != FR_OK) return res;
    } else {
      if ((res = next_cluster(fs, fp->clust, &clst)) != FR_OK) return res;
      if (clst == EOC) return FR_INT_ERR;  // the chain is shorter than the file
    }
    if (clst != 0 && !guard_step(&fp->guard, clst)) return FR_INT_ERR;  // the chain loops
  }
  if (clst != 0 && !valid_cluster(fs, clst)) return FR_INT_ERR;
  *out = clst;
  return FR_OK;
}

// Builds the fast-seek table from the chain: runs of consecutive clusters as (length, first)
// pairs ending with a 0, for exactly the clusters the file's size needs.
FRESULT build_link_map(FIL *fp) {
  FATFS *fs = fp->fs;
  uint32_t *tbl = fp->cltbl;
  uint32_t tlen = tbl[0], ulen = 2;
  uint32_t *out = tbl + 1;
  uint32_t need = fp->objsize == 0 ? 0 : (fp->objsize - 1) / cluster_bytes(fs) + 1;
  uint32_t cl = fp->sclust;
  if (need > 0) {
    if (!valid_cluster(fs, cl)) return FR_INT_ERR;
    uint32_t run_start = cl, run_len = 1;
    fat_chain_guard_t guard;
    guard_reset(&guard, cl);
    for (uint32_t k = 1; k <= need; k++) {
      uint32_t nx = EOC;
      if (k < need) {
        FRESULT res = next_cluster(fs, cl, &nx);
        if (res != FR_OK) return res;
        if (nx == EOC || !guard_step(&guard, nx)) return FR_INT_ERR;
      }
      if (k < need && nx == cl + 1) {
        run_len++;
      } else {
        ulen += 2;
        if (ulen <= tlen) {
          *out++ = run_len;
          *out++ = run_start;
        }
        run_start = nx;
        run_len = 1;
      }
      cl = nx;
    }
  }
  tbl[0] = ulen;
  if (ulen > tlen) return FR_NOT_ENOUGH_CORE;
  *out = 0;
  return FR_OK;
}

// Plain seek within the allocated or allocatable part of the file.
FRESULT seek_to(FIL *fp, uint32_t ofs) {
  FATFS *fs = fp->fs;
  uint32_t bcs = cluster_bytes(fs);
  uint32_t ifptr = fp->fptr;
  fp->fptr = 0;
  if (ofs == 0) return FR_OK;
  uint32_t clst;
  if (ifptr > 0 && (ofs - 1) / bcs >= (ifptr - 1) / bcs) {
    // Forward from the current cluster.
    fp->fptr = (ifptr - 1) & ~(bcs - 1);
    ofs -= fp->fptr;
    clst = fp->clust;
  } else {
    clst = fp->sclust;
    if (clst == 0) {
      if (!(fp->flag & FA_WRITE)) return FR_INT_ERR;
      FRESULT res = create_chain(fs, 0, &clst);
      if (res != FR_OK) return res;
      if (clst == 0) return FR_OK;  // full: stay at 0
      fp->sclust = clst;
    }
    fp->clust = clst;
    guard_reset(&fp->guard, clst);
  }
  if (!valid_cluster(fs, clst)) return FR_INT_ERR;
  while (ofs > bcs) {
    uint32_t nx;
    FRESULT res;
    if (fp->flag & FA_WRITE) {
      if ((res = create_chain(fs, clst, &nx)) != FR_OK) return res;
      if (nx == 0) return FR_OK;  // full: stop at the end of what is allocated
    } else {
      if ((res = next_cluster(fs, clst, &nx)) != FR_OK) return res;
      if (nx == EOC) return FR_INT_ERR;
    }
    if (!guard_step(&fp->guard, nx)) return FR_INT_ERR;
    fp->fptr += bcs;
    ofs -= bcs;
    clst = nx;
    fp->clust = clst;
  }
  fp->fptr += ofs;
  return FR_OK;
}

}  // namespace

}  // namespace fatlib

using namespace fatlib;

FRESULT f_open(FATFS *fs, FIL *fp, const char *path, uint8_t mode) {
  if (!fp) return FR_INVALID_OBJECT;
  fp->fs = nullptr;
  mode &= FA_MODE_MASK;
  bool writing = mode & (FA_WRITE | FA_CREATE_ALWAYS | FA_CREATE_NEW | FA_OPEN_ALWAYS);
  FRESULT res = mount_volume(fs, writing);
  if (res != FR_OK) return res;
  FATDIR dj;
  dj.fs = fs;
  res = follow_path(&dj, path);
  if (res == FR_OK && (dj.fn[NSFLAG] & NS_NONAME)) return FR_INVALID_NAME;
  if (mode & (FA_CREATE_ALWAYS | FA_OPEN_ALWAYS | FA_CREATE_NEW)) {
    if (res == FR_NO_FILE) {
      if (dj.fn[NSFLAG] & NS_DOT) return FR_INVALID_NAME;
      if ((res = dir_register(&dj)) != FR_OK) return res;
      mode |= FA_CREATE_ALWAYS;  // a new file: stamp it as created
    } else if (res == FR_OK) {
      uint8_t attr = dir_entry(&dj)[DIR_Attr];
      if (attr & (AM_RDO | AM_DIR)) return FR_DENIED;
      if (mode & FA_CREATE_NEW) return FR_EXIST;
    } else {
      return res;
    }
    if (mode & FA_CREATE_ALWAYS) {
      uint8_t *e = dir_entry(&dj);
      uint32_t old = ld_clust(fs, e);
      uint32_t tm = fat_now(fs);
      e[DIR_Attr] = AM_ARC;
      e[DIR_CrtTime10] = 0;
      st32(e + DIR_CrtTime, tm);
      st32(e + DIR_ModTime, tm);
      st16(e + DIR_LstAccDate, uint16_t(tm >> 16));
      st_clust(fs, e, 0);
      st32(e + DIR_FileSize, 0);
      fs->wflag = 1;
      // The entry goes to the disk before its old clusters are freed.
      if (valid_cluster(fs, old)) {
        if ((res = remove_chain(fs, old, 0)) != FR_OK) return res;
        fs->last_clst = old - 1;  // the freed space is the likeliest place for the new data
      }
      if ((res = move_window(fs, dj.sect)) != FR_OK) return res;
      mode |= FA_MODIFIED;
    }
  } else {
    if (res != FR_OK) return res;
    uint8_t attr = dir_entry(&dj)[DIR_Attr];
    if (attr & AM_DIR) return FR_NO_FILE;
    if ((mode & FA_WRITE) && (attr & AM_RDO)) return FR_DENIED;
  }
  const uint8_t *e = dir_entry(&dj);
  fp->dir_sect = dj.sect;
  fp->dir_ofs = uint16_t(dj.dptr % SS);
  fp->sclust = ld_clust(fs, e);
  fp->objsize = ld32(e + DIR_FileSize);
  fp->fptr = 0;
  fp->clust = 0;
  fp->err = 0;
  fp->cltbl = nullptr;
  guard_reset(&fp->guard, fp->sclust);
  fp->flag = mode;
  fp->id = fs->id;
  fp->fs = fs;
  if ((mode & FA_OPEN_APPEND) == FA_OPEN_APPEND && fp->objsize > 0) {
    res = seek_to(fp, fp->objsize);
    if (res != FR_OK) {
      fp->fs = nullptr;
      return res;
    }
  }
  return FR_OK;
}

FRESULT f_read(FIL *fp, void *buff, unsigned btr, unsigned *br) {
  *br = 0;
  FRESULT res = validate_file(fp);
  if (res != FR_OK) return res;
  if (!(fp->flag & FA_READ)) return FR_DENIED;
  FATFS *fs = fp->fs;
  uint8_t *out = static_cast<uint8_t *>(buff);
  uint32_t remain = fp->objsize > fp->fptr ? fp->objsize - fp->fptr : 0;
  if (btr > remain) btr = remain;
  while (btr > 0) {
    uint32_t in_sect = fp->fptr % SS;
    uint32_t csect = (fp->fptr / SS) & (fs->csize - 1);
    if (in_sect == 0 && csect == 0) {
      uint32_t clst;
      if ((res = step_cluster(fp, false, &clst)) != FR_OK) return abort_file(fp, res);
      if (clst == 0) return abort_file(fp, FR_INT_ERR);  // a size but no cluster
      fp->clust = clst;
    }
    uint32_t sect = clst2sect(fs, fp->clust);
    if (sect == 0) return abort_file(fp, FR_INT_ERR);
    sect += csect;
    unsigned n;
    if (in_sect == 0 && btr >= SS) {
      uint32_t cc = btr / SS;
      if (csect + cc > fs->csize) cc = fs->csize - csect;
      if (disk_read_sectors(fs, out, sect, cc) != RES_OK) return abort_file(fp, FR_DISK_ERR);
      if (fs->wflag && fs->winsect - sect < cc) {
        std::memcpy(out + (fs->winsect - sect) * SS, fs->win, SS);
      }
      n = cc * SS;
    } else {
      if ((res = move_window(fs, sect)) != FR_OK) return abort_file(fp, res);
      n = SS - in_sect;
      if (n > btr) n = btr;
      std::memcpy(out, fs->win + in_sect, n);
    }
    out += n;
    fp->fptr += n;
    *br += n;
    btr -= n;
  }
  return FR_OK;
}

FRESULT f_write(FIL *fp, const void *buff, unsigned btw, unsigned *bw) {
  *bw = 0;
  FRESULT res = validate_file(fp);
  if (res != FR_OK) return res;
  if (!(fp->flag & FA_WRITE)) return FR_DENIED;
  FATFS *fs = fp->fs;
  const uint8_t *in = static_cast<const uint8_t *>(buff);
  if (uint32_t(fp->fptr + btw) < fp->fptr) btw = 0xFFFFFFFF - fp->fptr;  // files stop at 4 GiB - 1
  if (fp->cltbl && fp->fptr + btw > fp->objsize) fp->cltbl = nullptr;  // the table would be short
  while (btw > 0) {
    uint32_t in_sect = fp->fptr % SS;
    uint32_t csect = (fp->fptr / SS) & (fs->csize - 1);
    if (in_sect == 0 && csect == 0) {
      uint32_t clst;
      if ((res = step_cluster(fp, true, &clst)) != FR_OK) return abort_file(fp, res);
      if (clst == 0) break;  // the volume is full
      fp->clust = clst;
    }
    uint32_t sect = clst2sect(fs, fp->clust);
    if (sect == 0) return abort_file(fp, FR_INT_ERR);
    sect += csect;
    unsigned n;
    if (in_sect == 0 && btw >= SS) {
      uint32_t cc = btw / SS;
      if (csect + cc > fs->csize) cc = fs->csize - csect;
      if (disk_write_sectors(fs, in, sect, cc) != RES_OK) return abort_file(fp, FR_DISK_ERR);
      if (fs->winsect - sect < cc) {
        // The window now matches the disk again.
        std::memcpy(fs->win, in + (fs->winsect - sect) * SS, SS);
        fs->wflag = 0;
      }
      n = cc * SS;
    } else {
      // A sector that starts at or past the end of the file holds nothing worth reading.
      bool fresh = in_sect == 0 && fp->fptr >= fp->objsize;
      res = fresh ? claim_window(fs, sect) : move_window(fs, sect);
      if (res != FR_OK) return abort_file(fp, res);
      n = SS - in_sect;
      if (n > btw) n = btw;
      std::memcpy(fs->win + in_sect, in, n);
      fs->wflag = 1;
    }
    in += n;
    fp->fptr += n;
    *bw += n;
    btw -= n;
    if (fp->fptr > fp->objsize) fp->objsize = fp->fptr;
    fp->flag |= FA_MODIFIED;
  }
  return FR_OK;
}

FRESULT f_lseek(FIL *fp, uint32_t ofs) {
  FRESULT res = validate_file(fp);
  if (res != FR_OK) return res;
  if (fp->cltbl) {
    if (ofs == CREATE_LINKMAP) {
      res = build_link_map(fp);
      if (res != FR_OK && res != FR_NOT_ENOUGH_CORE) return abort_file(fp, res);
      if (res == FR_NOT_ENOUGH_CORE) fp->cltbl = nullptr;  // never use a partial table
      return res;
    }
    if (ofs > fp->objsize) ofs = fp->objsize;
    fp->fptr = ofs;
    if (ofs > 0) {
      fp->clust = table_cluster(fp, ofs - 1);
      if (fp->clust == 0) return abort_file(fp, FR_INT_ERR);
    }
    return FR_OK;
  }
  if (ofs == CREATE_LINKMAP) return FR_INVALID_PARAMETER;
  bool grow = ofs > fp->objsize;
  if (grow && !(fp->flag & FA_WRITE)) {
    ofs = fp->objsize;
    grow = false;
  }
  res = seek_to(fp, grow ? fp->objsize : ofs);
  if (res != FR_OK) return abort_file(fp, res);
  // Growing writes zeros, so the new part never shows what the clusters held before.
  while (fp->fptr < ofs) {
    uint32_t chunk = ofs - fp->fptr;
    if (chunk > SS - fp->fptr % SS) chunk = SS - fp->fptr % SS;
    unsigned done;
    if ((res = f_write(fp, k_zero_sector, chunk, &done)) != FR_OK) return res;
    if (done < chunk) break;  // the volume is full
  }
  return FR_OK;
}

FRESULT f_truncate(FIL *fp) {
  FRESULT res = validate_file(fp);
  if (res != FR_OK) return res;
  if (!(fp->flag & FA_WRITE)) return FR_DENIED;
  if (fp->fptr >= fp->objsize) return FR_OK;
  FATFS *fs = fp->fs;
  if (fp->fptr == 0) {
    if (valid_cluster(fs, fp->sclust)) res = remove_chain(fs, fp->sclust, 0);
    fp->sclust = 0;
  } else {
    uint32_t nx;
    res = next_cluster(fs, fp->clust, &nx);
    if (res == FR_OK && nx != EOC) res = remove_chain(fs, nx, fp->clust);
  }
  fp->objsize = fp->fptr;
  fp->flag |= FA_MODIFIED;
  fp->cltbl = nullptr;
  return res == FR_OK ? FR_OK : abort_file(fp, res);
}

FRESULT f_sync(FIL *fp) {
  FRESULT res = validate_file(fp);
  if (res != FR_OK) return res;
  if (!(fp->flag & FA_MODIFIED)) return FR_OK;
  FATFS *fs = fp->fs;
  if ((res = move_window(fs, fp->dir_sect)) != FR_OK) return res;
  uint8_t *e = fs->win + fp->dir_ofs;
  uint32_t tm = fat_now(fs);
  e[DIR_Attr] |= AM_ARC;
  st_clust(fs, e, fp->sclust);
  st32(e + DIR_FileSize, fp->objsize);
  st32(e + DIR_ModTime, tm);
  st16(e + DIR_LstAccDate, uint16_t(tm >> 16));
  fs->wflag = 1;
  if ((res = sync_fs(fs)) != FR_OK) return res;
  fp->flag &= uint8_t(~FA_MODIFIED);
  return FR_OK;
}

FRESULT f_close(FIL *fp) {
  if (!fp) return FR_INVALID_OBJECT;
  FRESULT res = validate_object(fp->fs, fp->id);
  if (res != FR_OK) return res;
  if (fp->err) res = FRESULT(fp->err);
  else if (fp->flag & FA_WRITE) res = f_sync(fp);
  // Closed either way: a failed write-back is reported, and the record is done with.
  fp->fs = nullptr;
  return res;
}
