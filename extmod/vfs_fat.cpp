// The VfsFat type: a FAT volume as a filesystem object for the VFS.
//
// Paths are texts relative to the volume's root (a leading "/") or to its own current
// directory. Every method that changes the volume checks Python's write permission first
// (OSError(30)); the disk glue repeats the check for the FAT code as a write-protected status.
// After every FAT call, an exception that a Python block device raised during it is re-raised in
// place of the FAT result (vn_vfs_fat_check).
#include "extmod/vfs_fat.h"

#include <cstring>

#include "extmod/vfs.h"
#include "py/gc.h"
#include "py/objexcept.h"
#include "py/objstr.h"
#include "py/runtime.h"

namespace {

// FRESULT -> OSError number, indexed by the result.
constexpr uint8_t fresult_errno[] = {
    0,              // FR_OK
    VN_VFS_EIO,     // FR_DISK_ERR
    VN_VFS_EIO,     // FR_INT_ERR
    VN_VFS_EBUSY,   // FR_NOT_READY
    VN_VFS_ENOENT,  // FR_NO_FILE
    VN_VFS_ENOENT,  // FR_NO_PATH
    VN_VFS_EINVAL,  // FR_INVALID_NAME
    VN_VFS_EACCES,  // FR_DENIED
    VN_VFS_EEXIST,  // FR_EXIST
    VN_VFS_EINVAL,  // FR_INVALID_OBJECT
    VN_VFS_EROFS,   // FR_WRITE_PROTECTED
    VN_VFS_ENODEV,  // FR_INVALID_DRIVE
    VN_VFS_ENODEV,  // FR_NOT_ENABLED
    VN_VFS_ENODEV,  // FR_NO_FILESYSTEM
    VN_VFS_EIO,     // FR_MKFS_ABORTED
    VN_VFS_EIO,     // FR_TIMEOUT
    VN_VFS_EIO,     // FR_LOCKED
    VN_VFS_ENOMEM,  // FR_NOT_ENOUGH_CORE
    VN_VFS_EMFILE,  // FR_TOO_MANY_OPEN_FILES
    VN_VFS_EINVAL,  // FR_INVALID_PARAMETER
};
// The array takes its length from its entries, so a missing or surplus line changes the size and
// stops the build. Two swapped lines would still pass, so the entries must stay in the order of
// the FRESULT values.
static_assert(VN_ARRAY_SIZE(fresult_errno) == FR_INVALID_PARAMETER + 1, "one number per FAT result");

// 2000-01-01 00:00:00, the date the volume root reports.
constexpr vn_int_t ROOT_MTIME = 946684800;

// A getcwd answer fits this many bytes.
constexpr size_t GETCWD_BUFFER = 97;

fs_user_mount_t *vol_of(vn_obj_t self_in) {
    return VN_OBJ_TO_PTR(self_in);
}

// The NUL-terminated bytes of a str or bytes path.
const char *fat_path(vn_obj_t path) {
    // The FAT calls read up to the first NUL, so a path such as "a\0b" (length 3, strlen 1) would
    // act on the entry "a". Comparing the two lengths turns that into a ValueError before the
    // volume is touched.
    size_t len;
    const char *p = vn_obj_str_get_data(path, &len);
    if (strlen(p) != len) {
        vn_raise_ValueError(VN_ERROR_TEXT("embedded null byte"));
    }
    return p;
}

// Tests the flags as they stand at this moment. Callers run it before their first FAT call that
// writes, so a refused change leaves the disk as it was.
void require_writable(fs_user_mount_t *vol) {
    if (!vn_vfs_fat_writable_by_python(vol)) {
        vn_raise_OSError(VN_VFS_EROFS);
    }
}

vn_obj_t uint_obj(uint64_t v) {
    // The comparison is made unsigned, before the cast, so a value too large for a signed word
    // cannot turn negative. A file size of 4294967295, for instance, does not fit a signed 32-bit
    // word and takes the long-integer path.
    if (v <= static_cast<uint64_t>(VN_SMALL_INT_MAX)) {
        return VN_OBJ_NEW_SMALL_INT(static_cast<vn_int_t>(v));
    }
    return vn_obj_new_int_from_ull(v);
}

// Formats the volume as FAT without a partition table, or FAT32 when that does not fit.
// The work buffer is left to the collector, never freed here: a block device written in Python
// is handed a bytearray over it and may keep that (as an attribute, say); freeing the buffer
// would let the next allocation land under the kept bytearray, whose writes would then corrupt
// that object.
void format_volume(fs_user_mount_t *vol) {
    uint8_t *work = m_new<uint8_t>(FAT_SECTOR_SIZE);
    // Zeroing leaves every option other than the format at 0, for f_mkfs to choose itself.
    MKFS_PARM opt = {};
    opt.fmt = FM_FAT | FM_SFD;
    FRESULT res = f_mkfs(&vol->fatfs, &opt, work, FAT_SECTOR_SIZE);
    // Only an aborted format is tried again. A disk error or a write-protected result goes
    // straight to the check below.
    if (res == FR_MKFS_ABORTED) {
        // The assignment replaces the whole option value, FM_SFD included, so the second attempt
        // asks for FAT32 alone.
        opt.fmt = FM_FAT32;
        res = f_mkfs(&vol->fatfs, &opt, work, FAT_SECTOR_SIZE);
    }
    vn_vfs_fat_check(vol, res);
}

fs_user_mount_t *new_volume(vn_obj_t bdev) {
    fs_user_mount_t *vol = vn_obj_malloc<fs_user_mount_t>(&vn_type_vfs_fat);
    // The calls are prepared before the FAT state is attached, because the attached disk glue
    // receives the volume as its context and reaches the device through this record. A device
    // without the required methods raises here, before any FAT state exists.
    vn_vfs_blockdev_init(&vol->blockdev, bdev);
    vn_vfs_fat_attach(vol, 0);
    return vol;
}

// ---- The type ------------------------------------------------------------------------------------

vn_obj_t vfs_fat_make_new(const vn_obj_type_t *type, size_t n_args, size_t n_kw, const vn_obj_t *args) {
    (void)type;
    vn_arg_check_num(n_args, n_kw, 1, 1, false);
    fs_user_mount_t *vol = new_volume(args[0]);
    FRESULT res = f_mount(&vol->fatfs);
    // A blank device still yields an object, because mount() needs one to format. The flag carries
    // the finding there. Any other mount failure raises from the constructor.
    if (res == FR_NO_FILESYSTEM) {
        vn_vfs_blockdev_set_flag(&vol->blockdev, BDEV_NO_FILESYSTEM, true);
        // This branch skips vn_vfs_fat_check, which would have consumed a stored exception. Left
        // in place, it would surface from the next, unrelated operation on the volume.
        vol->blockdev.pending_exc = VN_OBJ_NULL;
    } else {
        vn_vfs_fat_check(vol, res);
    }
    return VN_OBJ_FROM_PTR(vol);
}

vn_obj_t vfs_fat_mkfs(vn_obj_t bdev) {
    // The volume object made here serves only for the format and is not returned. The caller
    // constructs a VfsFat afterwards to use the device.
    format_volume(new_volume(bdev));
    return vn_const_none;
}
VN_DEFINE_CONST_FUN_OBJ_1(vfs_fat_mkfs_fun_obj, vfs_fat_mkfs);
VN_DEFINE_CONST_STATICMETHOD_OBJ(vfs_fat_mkfs_obj, &vfs_fat_mkfs_fun_obj);

vn_obj_t vfs_fat_mount(vn_obj_t self_in, vn_obj_t readonly, vn_obj_t mkfs) {
    fs_user_mount_t *vol = vol_of(self_in);
    // With concurrent-write protection on, a volume Python mounts read-only is the USB host's.
    vn_vfs_blockdev_set_flag(&vol->blockdev, BDEV_USB_WRITABLE, vn_obj_is_true(readonly));
    // The write flag has already changed at this point, so a format runs under the permission just
    // requested, and the flag keeps its new value even when ENODEV is raised.
    if (vn_vfs_blockdev_flags(&vol->blockdev) & BDEV_NO_FILESYSTEM) {
        if (!vn_obj_is_true(mkfs)) {
            vn_raise_OSError(VN_VFS_ENODEV);
        }
        format_volume(vol);
        // Cleared only after the format has returned. If formatting raises, the flag stays set and
        // a later mount can try again.
        vn_vfs_blockdev_set_flag(&vol->blockdev, BDEV_NO_FILESYSTEM, false);
    }
    return vn_const_none;
}
VN_DEFINE_CONST_FUN_OBJ_3(vfs_fat_mount_obj, vfs_fat_mount);

// The device gets no request and the FAT state stays in the object, so the same object can be
// mounted again.
vn_obj_t vfs_fat_umount(vn_obj_t self_in) {
    (void)self_in;
    return vn_const_none;
}
VN_DEFINE_CONST_FUN_OBJ_1(vfs_fat_umount_obj, vfs_fat_umount);

VN_DEFINE_CONST_FUN_OBJ_3(vfs_fat_open_obj, vn_vfs_fat_open);

// ---- Directory listing ---------------------------------------------------------------------------

struct vfs_fat_ilistdir_t {
    vn_obj_base_t base;
    // Names are returned in the type of the path argument: bytes for a bytes path, str otherwise.
    bool is_str;
    vn_obj_t vol;  // keeps the volume (which the directory cursor points into) alive
    // dir.fs doubles as the open marker: null means that the cursor is closed and must not be
    // passed to the FAT library.
    FATDIR dir;
};

// Reached from the end of the listing, from a read error and from the finaliser, so it may run
// more than once for one iterator. Clearing dir.fs makes the later calls do nothing.
void ilistdir_close(vfs_fat_ilistdir_t *self) {
    if (self->dir.fs != nullptr) {
        f_closedir(&self->dir);
        self->dir.fs = nullptr;
    }
}

vn_obj_t ilistdir_next(vn_obj_t self_in) {
    vfs_fat_ilistdir_t *self = VN_OBJ_TO_PTR(self_in);
    // An exhausted or failed iterator keeps answering the end marker instead of reading through a
    // closed cursor.
    if (self->dir.fs == nullptr) {
        return VN_OBJ_STOP_ITERATION;
    }
    FILINFO fno;
    FRESULT res = f_readdir(&self->dir, &fno);
    // f_readdir reports the end of the directory as FR_OK with an empty name, so both conditions
    // are needed to stop.
    if (res != FR_OK || fno.fname[0] == '\0') {
        // Closing comes first because the check below may raise and not return. At a normal end
        // the result is FR_OK, and the check raises only if the block device left an exception
        // behind.
        ilistdir_close(self);
        vn_vfs_fat_check(vol_of(self->vol), res);
        return VN_OBJ_STOP_ITERATION;
    }
    size_t n = strlen(fno.fname);
    // The entry is (name, type, inode, size). FAT has no inode numbers, so that field is 0; a
    // 10-byte file "a.txt" gives ("a.txt", VN_S_IFREG, 0, 10).
    vn_obj_t items[4] = {
        self->is_str ? vn_obj_new_str(fno.fname, n) : vn_obj_new_bytes(reinterpret_cast<const uint8_t *>(fno.fname), n),
        VN_OBJ_NEW_SMALL_INT((fno.fattrib & AM_DIR) ? VN_S_IFDIR : VN_S_IFREG),
        VN_OBJ_NEW_SMALL_INT(0),
        uint_obj(fno.fsize),
    };
    return vn_obj_new_tuple(4, items);
}

// Closes the cursor of an iterator dropped before its end, for example by a break in the loop. The
// object must be allocated with a finaliser for the collector to call this.
vn_obj_t ilistdir_del(vn_obj_t self_in) {
    ilistdir_close(static_cast<vfs_fat_ilistdir_t *>(VN_OBJ_TO_PTR(self_in)));
    return vn_const_none;
}
VN_DEFINE_CONST_FUN_OBJ_1(ilistdir_del_obj, ilistdir_del);

const vn_rom_map_elem_t ilistdir_locals_dict_table[] = {
    {VN_ROM_QSTR(VN_QSTR___del__), VN_ROM_PTR(&ilistdir_del_obj)},
};
VN_DEFINE_CONST_DICT(ilistdir_locals_dict, ilistdir_locals_dict_table);

}  // namespace

VN_DEFINE_CONST_OBJ_TYPE(vn_type_vfs_fat_ilistdir, VN_QSTR_iterator, VN_TYPE_FLAG_ITER_IS_ITERNEXT,
                         iter, ilistdir_next,
                         locals_dict, &ilistdir_locals_dict);

namespace {

vn_obj_t vfs_fat_ilistdir(size_t n_args, const vn_obj_t *args) {
    fs_user_mount_t *vol = vol_of(args[0]);
    // With no argument the default path is a str, so is_str is set and the names come back as str.
    vn_obj_t path_in = n_args > 1 ? args[1] : vn_const_empty_str;
    const char *path = fat_path(path_in);
    vfs_fat_ilistdir_t *it = vn_obj_malloc_with_finaliser<vfs_fat_ilistdir_t>(&vn_type_vfs_fat_ilistdir);
    it->is_str = !vn_obj_is_bytes(path_in);
    it->vol = args[0];
    FRESULT res = f_opendir(&vol->fatfs, &it->dir, path);
    if (res != FR_OK) {
        // Marks the cursor closed before the check raises. The abandoned iterator still has a
        // finaliser, which would otherwise close a directory that was never opened.
        it->dir.fs = nullptr;
        vn_vfs_fat_check(vol, res);
    }
    return VN_OBJ_FROM_PTR(it);
}
VN_DEFINE_CONST_FUN_OBJ_VAR_BETWEEN(vfs_fat_ilistdir_obj, 1, 2, vfs_fat_ilistdir);

// ---- Changing the tree -------------------------------------------------------------------------

// The attributes of `path`, raising when it does not exist.
FILINFO stat_or_raise(fs_user_mount_t *vol, const char *path) {
    FILINFO fno;
    vn_vfs_fat_check(vol, f_stat(&vol->fatfs, path, &fno));
    return fno;
}

vn_obj_t vfs_fat_mkdir(vn_obj_t self_in, vn_obj_t path_in) {
    fs_user_mount_t *vol = vol_of(self_in);
    require_writable(vol);
    vn_vfs_fat_check(vol, f_mkdir(&vol->fatfs, fat_path(path_in)));
    return vn_const_none;
}
VN_DEFINE_CONST_FUN_OBJ_2(vfs_fat_mkdir_obj, vfs_fat_mkdir);

// remove (a file) and rmdir (a directory) share the FAT call; the kind is checked first.
vn_obj_t remove_kind(vn_obj_t self_in, vn_obj_t path_in, bool want_dir) {
    fs_user_mount_t *vol = vol_of(self_in);
    // Permission is tested before the path is looked up, so a protected volume answers EROFS even
    // for a name that does not exist.
    require_writable(vol);
    const char *path = fat_path(path_in);
    FILINFO fno = stat_or_raise(vol, path);
    bool is_dir = (fno.fattrib & AM_DIR) != 0;
    // f_unlink accepts files and empty directories alike, so without this test remove() could
    // delete a directory and rmdir() a file. rmdir on a file gives ENOTDIR, remove on a directory
    // EISDIR.
    if (is_dir != want_dir) {
        vn_raise_OSError(want_dir ? VN_VFS_ENOTDIR : VN_VFS_EISDIR);
    }
    vn_vfs_fat_check(vol, f_unlink(&vol->fatfs, path));
    return vn_const_none;
}

vn_obj_t vfs_fat_remove(vn_obj_t self_in, vn_obj_t path_in) {
    return remove_kind(self_in, path_in, false);
}
VN_DEFINE_CONST_FUN_OBJ_2(vfs_fat_remove_obj, vfs_fat_remove);

vn_obj_t vfs_fat_rmdir(vn_obj_t self_in, vn_obj_t path_in) {
    return remove_kind(self_in, path_in, true);
}
VN_DEFINE_CONST_FUN_OBJ_2(vfs_fat_rmdir_obj, vfs_fat_rmdir);

vn_obj_t vfs_fat_rename(vn_obj_t self_in, vn_obj_t old_in, vn_obj_t new_in) {
    fs_user_mount_t *vol = vol_of(self_in);
    require_writable(vol);
    const char *old_path = fat_path(old_in);
    const char *new_path = fat_path(new_in);
    // The plain rename goes first, so the target is looked up and deleted only when the FAT code
    // reports that the name is taken.
    FRESULT res = f_rename(&vol->fatfs, old_path, new_path);
    if (res == FR_EXIST) {
        // An existing file under the new name is replaced; an existing directory is not.
        FILINFO fno;
        // If the lookup fails or finds a directory, res keeps FR_EXIST and the caller gets EEXIST.
        if (f_stat(&vol->fatfs, new_path, &fno) == FR_OK && !(fno.fattrib & AM_DIR)) {
            res = f_unlink(&vol->fatfs, new_path);
            if (res == FR_OK) {
                res = f_rename(&vol->fatfs, old_path, new_path);
            }
        }
    }
    // Reports the last result stored in res. It also raises an exception left by the f_stat above,
    // whose own result is only compared and not kept.
    vn_vfs_fat_check(vol, res);
    return vn_const_none;
}
VN_DEFINE_CONST_FUN_OBJ_3(vfs_fat_rename_obj, vfs_fat_rename);

// ---- Information -----------------------------------------------------------------------------

vn_obj_t stat_tuple(vn_int_t mode, uint64_t size, uint64_t mtime) {
    // One object serves as access, modification and change time, since only the modification time
    // is passed in. The tuple follows the os.stat order, with the size at index 6 and the times at
    // 7 to 9.
    vn_obj_t t = uint_obj(mtime);
    vn_obj_t items[10] = {
        VN_OBJ_NEW_SMALL_INT(mode), VN_OBJ_NEW_SMALL_INT(0), VN_OBJ_NEW_SMALL_INT(0), VN_OBJ_NEW_SMALL_INT(0),
        VN_OBJ_NEW_SMALL_INT(0),    VN_OBJ_NEW_SMALL_INT(0), uint_obj(size),           t,
        t,                          t,
    };
    return vn_obj_new_tuple(10, items);
}

vn_obj_t vfs_fat_stat(vn_obj_t self_in, vn_obj_t path_in) {
    fs_user_mount_t *vol = vol_of(self_in);
    const char *path = fat_path(path_in);
    // The root has no directory entry of its own to read a date or attributes from, so "" and "/"
    // are answered here without a disk access.
    if (path[0] == '\0' || (path[0] == '/' && path[1] == '\0')) {
        return stat_tuple(VN_S_IFDIR, 0, ROOT_MTIME);
    }
    FILINFO fno;
    FRESULT res = f_stat(&vol->fatfs, path, &fno);
    if (res != FR_OK) {
        // The caller without a heap gets None instead of a tuple and must test for it. The stored
        // exception is dropped so that a later operation does not raise it.
        if (!gc_alloc_possible()) {
            // Outside an interpreter instance nothing can be raised.
            vol->blockdev.pending_exc = VN_OBJ_NULL;
            return vn_const_none;
        }
        vn_vfs_fat_check(vol, res);
    }
    return stat_tuple((fno.fattrib & AM_DIR) ? VN_S_IFDIR : VN_S_IFREG, fno.fsize,
                      vn_vfs_fat_seconds(fno.fdate, fno.ftime));
}
VN_DEFINE_CONST_FUN_OBJ_2(vfs_fat_stat_obj, vfs_fat_stat);

vn_obj_t vfs_fat_statvfs(vn_obj_t self_in, vn_obj_t path_in) {
    (void)path_in;
    fs_user_mount_t *vol = vol_of(self_in);
    uint32_t nfree = 0;
    vn_vfs_fat_check(vol, f_getfree(&vol->fatfs, &nfree));
    // The block size is the cluster size, so both block counts are in clusters: 100 free clusters
    // of 4096 bytes mean 409600 free bytes. Free and available blocks share one object because FAT
    // reserves none for a privileged user.
    vn_obj_t bsize = uint_obj(fat_cluster_bytes(&vol->fatfs));
    vn_obj_t free_obj = uint_obj(nfree);
    vn_obj_t items[10] = {
        bsize,    bsize,    uint_obj(fat_cluster_count(&vol->fatfs)), free_obj, free_obj, VN_OBJ_NEW_SMALL_INT(0),
        VN_OBJ_NEW_SMALL_INT(0), VN_OBJ_NEW_SMALL_INT(0), VN_OBJ_NEW_SMALL_INT(0), VN_OBJ_NEW_SMALL_INT(FAT_LFN_MAX),
    };
    return vn_obj_new_tuple(10, items);
}
VN_DEFINE_CONST_FUN_OBJ_2(vfs_fat_statvfs_obj, vfs_fat_statvfs);

vn_obj_t vfs_fat_chdir(vn_obj_t self_in, vn_obj_t path_in) {
    size_t len;
    // fat_path is not used here: vn_vfs_fat_chdir checks the length and embedded NULs itself, so a
    // bad path raises OSError(EINVAL) rather than ValueError.
    const char *path = vn_obj_str_get_data(path_in, &len);
    vn_vfs_fat_chdir(vol_of(self_in), path, len);
    return vn_const_none;
}
VN_DEFINE_CONST_FUN_OBJ_2(vfs_fat_chdir_obj, vfs_fat_chdir);

vn_obj_t vfs_fat_getcwd(vn_obj_t self_in) {
    fs_user_mount_t *vol = vol_of(self_in);
    char buf[GETCWD_BUFFER];
    vn_vfs_fat_check(vol, f_getcwd(&vol->fatfs, buf, sizeof(buf)));
    return vn_obj_new_str(buf, strlen(buf));
}
VN_DEFINE_CONST_FUN_OBJ_1(vfs_fat_getcwd_obj, vfs_fat_getcwd);

// Seconds (an int or a float) as a whole number.
int64_t seconds_of(vn_obj_t t) {
    vn_float_t f;
    // Only real floats take this branch, and the cast cuts toward zero: 1.9 becomes 1.
    if (vn_obj_is_float(t) && vn_obj_get_float_maybe(t, &f)) {
        return static_cast<int64_t>(f);
    }
    return vn_obj_get_int(t);
}

vn_obj_t vfs_fat_utime(vn_obj_t self_in, vn_obj_t path_in, vn_obj_t times) {
    fs_user_mount_t *vol = vol_of(self_in);
    const char *path = fat_path(path_in);
    if (!vn_obj_is_type(times, &vn_type_tuple)) {
        vn_raise_TypeError(VN_ERROR_TEXT("times must be a tuple"));
    }
    vn_obj_t *items;
    // The pair is (access time, modification time). Only the second item is read; the first is
    // ignored, whatever it holds.
    vn_obj_get_array_fixed_n(times, 2, &items);
    FILINFO fno = {};
    // The times are converted before the permission test, so an out-of-range time gives EINVAL
    // even on a protected volume.
    if (!vn_vfs_fat_from_seconds(seconds_of(items[1]), &fno.fdate, &fno.ftime)) {
        vn_raise_OSError(VN_VFS_EINVAL);  // FAT times run from 1980 to 2107
    }
    require_writable(vol);
    vn_vfs_fat_check(vol, f_utime(&vol->fatfs, path, &fno));
    return vn_const_none;
}
VN_DEFINE_CONST_FUN_OBJ_3(vfs_fat_utime_obj, vfs_fat_utime);

// ---- Properties -------------------------------------------------------------------------------

vn_obj_t get_label(fs_user_mount_t *vol) {
    char label[FAT_LABEL_MAX];
    // The null argument tells f_getlabel that the volume serial number is not wanted.
    vn_vfs_fat_check(vol, f_getlabel(&vol->fatfs, label, nullptr));
    return vn_obj_new_str(label, strlen(label));
}

void set_label(fs_user_mount_t *vol, vn_obj_t value) {
    require_writable(vol);
    FRESULT res = f_setlabel(&vol->fatfs, vn_obj_str_get_str(value));
    // This result can still come after require_writable has passed, because another thread may
    // change the flags between that test and the library's own status request.
    if (res == FR_WRITE_PROTECTED) {
        vn_raise_OSError_msg(VN_ERROR_TEXT("Read-only filesystem"));
    }
    vn_vfs_fat_check(vol, res);
}

void vfs_fat_attr(vn_obj_t self_in, qstr attr, vn_obj_t *dest) {
    fs_user_mount_t *vol = vol_of(self_in);
    // The runtime uses dest[0] for the request: null asks for a load, the sentinel for a store of
    // dest[1], or for a delete when dest[1] is null.
    if (dest[0] == VN_OBJ_NULL) {
        if (attr == VN_QSTR_readonly) {
            dest[0] = vn_obj_new_bool(!vn_vfs_fat_writable_by_python(vol));
        } else if (attr == VN_QSTR_label) {
            dest[0] = get_label(vol);
        } else {
            // The sentinel in dest[1] tells the runtime to go on searching the locals dictionary,
            // where the methods are.
            dest[1] = VN_OBJ_SENTINEL;  // the methods
        }
        return;
    }
    // Clearing dest[0] reports success. Storing to another name, readonly included, or deleting
    // leaves dest unchanged, which the runtime turns into an AttributeError.
    if (dest[0] == VN_OBJ_SENTINEL && dest[1] != VN_OBJ_NULL && attr == VN_QSTR_label) {
        set_label(vol, dest[1]);
        dest[0] = VN_OBJ_NULL;
    }
}

// ---- Fast import check ---------------------------------------------------------------------------

vn_import_stat_t vfs_fat_import_stat(void *self, const char *path) {
    fs_user_mount_t *vol = static_cast<fs_user_mount_t *>(self);
    FILINFO fno;
    FRESULT res = f_stat(&vol->fatfs, path, &fno);
    vol->blockdev.pending_exc = VN_OBJ_NULL;  // the check never raises
    // Every failure counts as absent, a disk error included, because this interface has no way to
    // report one.
    if (res != FR_OK) {
        return VN_IMPORT_STAT_NO_EXIST;
    }
    return (fno.fattrib & AM_DIR) ? VN_IMPORT_STAT_DIR : VN_IMPORT_STAT_FILE;
}

const vn_vfs_proto_t vfs_fat_proto = {VN_QSTR_protocol_vfs, vfs_fat_import_stat};

const vn_rom_map_elem_t vfs_fat_locals_dict_table[] = {
    {VN_ROM_QSTR(VN_QSTR_mkfs), VN_ROM_PTR(&vfs_fat_mkfs_obj)},
    {VN_ROM_QSTR(VN_QSTR_open), VN_ROM_PTR(&vfs_fat_open_obj)},
    {VN_ROM_QSTR(VN_QSTR_ilistdir), VN_ROM_PTR(&vfs_fat_ilistdir_obj)},
    {VN_ROM_QSTR(VN_QSTR_mkdir), VN_ROM_PTR(&vfs_fat_mkdir_obj)},
    {VN_ROM_QSTR(VN_QSTR_rmdir), VN_ROM_PTR(&vfs_fat_rmdir_obj)},
    {VN_ROM_QSTR(VN_QSTR_chdir), VN_ROM_PTR(&vfs_fat_chdir_obj)},
    {VN_ROM_QSTR(VN_QSTR_getcwd), VN_ROM_PTR(&vfs_fat_getcwd_obj)},
    {VN_ROM_QSTR(VN_QSTR_remove), VN_ROM_PTR(&vfs_fat_remove_obj)},
    {VN_ROM_QSTR(VN_QSTR_rename), VN_ROM_PTR(&vfs_fat_rename_obj)},
    {VN_ROM_QSTR(VN_QSTR_stat), VN_ROM_PTR(&vfs_fat_stat_obj)},
    {VN_ROM_QSTR(VN_QSTR_statvfs), VN_ROM_PTR(&vfs_fat_statvfs_obj)},
    {VN_ROM_QSTR(VN_QSTR_mount), VN_ROM_PTR(&vfs_fat_mount_obj)},
    {VN_ROM_QSTR(VN_QSTR_umount), VN_ROM_PTR(&vfs_fat_umount_obj)},
    {VN_ROM_QSTR(VN_QSTR_utime), VN_ROM_PTR(&vfs_fat_utime_obj)},
};
VN_DEFINE_CONST_DICT(vfs_fat_locals_dict, vfs_fat_locals_dict_table);

// ---- Calendar arithmetic (proleptic Gregorian, days since 1970-01-01) ----------------------------

int64_t days_from_civil(int64_t y, unsigned m, unsigned d) {
    // Years are counted from March, which puts the leap day at the very end. January and February
    // therefore belong to the year before: 1980-01-01 is handled as month 10 of 1979.
    y -= m <= 2;
    // The adjustment rounds down for negative years, so yoe stays in 0..399: y = -1 gives era -1
    // and yoe 399.
    int64_t era = (y >= 0 ? y : y - 399) / 400;
    unsigned yoe = static_cast<unsigned>(y - era * 400);
    // The formula yields the days before each month counted from March: 0 for March, 31 for April,
    // 61 for May. For 1980-01-01 it gives 306.
    unsigned doy = (153 * (m > 2 ? m - 3 : m + 9) + 2) / 5 + d - 1;
    unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    // An era of 400 years has 146097 days, and 719468 days separate 0000-03-01 from 1970-01-01.
    // For 1980-01-01, era 4 and doe 138732 give 584388 + 138732 - 719468 = 3652.
    return era * 146097 + static_cast<int64_t>(doe) - 719468;
}

void civil_from_days(int64_t z, int64_t *y, unsigned *m, unsigned *d) {
    // Undoes days_from_civil step by step, with the same March-based years and 400-year eras.
    z += 719468;
    int64_t era = (z >= 0 ? z : z - 146096) / 146097;
    unsigned doe = static_cast<unsigned>(z - era * 146097);
    // Leap days are taken out before dividing by 365, so the last day of a leap year stays in its
    // year: doe 1460 gives 1459 / 365 = 3, where a plain division would give 4.
    unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    // Inverts the month formula. Day 306 gives 1532 / 153 = 10, which is January, and the year is
    // then raised by one; day 305 gives 9, which is 31 December.
    unsigned mp = (5 * doy + 2) / 153;
    *d = doy - (153 * mp + 2) / 5 + 1;
    *m = mp < 10 ? mp + 3 : mp - 9;
    *y = static_cast<int64_t>(yoe) + era * 400 + (*m <= 2);
}

}  // namespace

VN_DEFINE_CONST_OBJ_TYPE(vn_type_vfs_fat, VN_QSTR_VfsFat, VN_TYPE_FLAG_NONE,
                         make_new, vfs_fat_make_new,
                         attr, vfs_fat_attr,
                         protocol, &vfs_fat_proto,
                         locals_dict, &vfs_fat_locals_dict);

int vn_vfs_fat_errno(FRESULT res) {
    unsigned i = static_cast<unsigned>(res);
    // The cast to unsigned makes a negative result large, so one comparison covers both ends and
    // an unknown result becomes EIO.
    return i < VN_ARRAY_SIZE(fresult_errno) ? static_cast<int>(fresult_errno[i]) : static_cast<int>(VN_VFS_EIO);
}

void vn_vfs_fat_check(fs_user_mount_t *vol, FRESULT res) {
    // Comes first because an exception in the device reaches the FAT code as an ordinary disk
    // error, which would hide it behind EIO. It also runs for FR_OK. As either step may not
    // return, callers release what they hold beforehand.
    vn_vfs_blockdev_raise_pending(&vol->blockdev);
    if (res != FR_OK) {
        vn_raise_OSError(vn_vfs_fat_errno(res));
    }
}

void vn_vfs_fat_chdir(fs_user_mount_t *vol, const char *path, size_t len) {
    char buf[FAT_NAME_MAX];
    // A length equal to the buffer size is refused too, as the terminator needs the last byte. An
    // embedded NUL would silently shorten the path.
    if (len >= sizeof(buf) || memchr(path, '\0', len) != nullptr) {
        vn_raise_OSError(VN_VFS_EINVAL);
    }
    memcpy(buf, path, len);
    buf[len] = '\0';
    vn_vfs_fat_check(vol, f_chdir(&vol->fatfs, buf));
}

uint64_t vn_vfs_fat_seconds(uint16_t fdate, uint16_t ftime) {
    unsigned year = 1980 + (fdate >> 9);
    unsigned month = (fdate >> 5) & 15;
    unsigned day = fdate & 31;
    // A damaged entry may hold a month or day of 0 (or a month above 12): keep it in range.
    month = month < 1 ? 1 : month > 12 ? 12 : month;
    day = day < 1 ? 1 : day;
    unsigned hour = ftime >> 11;
    unsigned minute = (ftime >> 5) & 63;
    // FAT stores seconds in steps of two, so the result is even: date 18721 and time 34161 decode
    // to 2016-09-01 16:43:34, which is 1472748214.
    unsigned second = (ftime & 31) * 2;
    // A day past the end of its month is not cut back but runs on into the next: 31 February 2023
    // counts as 3 March.
    int64_t days = days_from_civil(year, month, day);
    return static_cast<uint64_t>(days * 86400 + hour * 3600 + minute * 60 + second);
}

bool vn_vfs_fat_from_seconds(int64_t seconds, uint16_t *fdate, uint16_t *ftime) {
    // Rounds down for negative input, so the remainder stays in 0..86399: -1 gives day -1 and
    // remainder 86399, where plain division would give day 0 and remainder -1.
    int64_t days = seconds >= 0 ? seconds / 86400 : -((-seconds + 86399) / 86400);
    int64_t rem = seconds - days * 86400;
    int64_t y;
    unsigned m;
    unsigned d;
    civil_from_days(days, &y, &m, &d);
    // The year field has seven bits, so offsets 0 to 127 fit. The outputs are still unwritten when
    // this returns false.
    if (y < 1980 || y > 2107) {
        return false;
    }
    *fdate = static_cast<uint16_t>(((y - 1980) << 9) | (m << 5) | d);
    unsigned hour = static_cast<unsigned>(rem / 3600);
    unsigned minute = static_cast<unsigned>(rem / 60 % 60);
    // The halving below drops an odd second: 35 is stored as 17 and reads back as 34.
    unsigned second = static_cast<unsigned>(rem % 60);
    *ftime = static_cast<uint16_t>((hour << 11) | (minute << 5) | (second / 2));
    return true;
}
