// The virtual filesystem: one path space over several mounted filesystem objects.
//
// A mount binds an absolute path ("/", "/sd") to a filesystem object, normally a FAT volume
// (extmod/vfs_fat.h), but any object with the filesystem methods will do: open, ilistdir, mkdir,
// remove, rename, rmdir, stat, statvfs, chdir, utime, mount, umount, each taking paths relative
// to the object's own root. The VFS stores no files; it finds the mount that owns a path and
// calls the object's method with the rest of the path.
//
// The mount table is a singly linked list in the interpreter state, newest first. The internal
// drive's record is static and sits at the tail; records made from Python live on the
// collected heap and are unmounted at the end of every run. Because the root mount is the oldest
// and every lookup walks from the head, a more specific mount always wins over "/".
//
// Current directory: `cwd_path` holds its absolute text (null means "/") and `vfs_cur` the mount
// that holds it (VN_VFS_ROOT when it is the VFS root). Relative paths given to open and to the
// import checks go to vfs_cur unchanged, and that filesystem resolves them against the current
// directory it was given by chdir; the os-level functions below make paths absolute first.
//
// Everything here may raise (OSError with the numbers below, or whatever the filesystem
// object raises) except vn_vfs_lookup_path and vn_vfs_import_stat, which never raise and never
// allocate when the owning filesystem answers import checks natively.
#pragma once

#include <cstddef>
#include <cstdint>

#include "py/obj.h"
#include "py/objmodule.h"  // vn_import_stat_t and the importer's hook vn_import_stat
#include "py/reader.h"

struct vn_vfs_mount_t {
    const char *str;  // the absolute mount path, owned by the record
    size_t len;       // its length; 1 is the root mount "/", 0 an empty (unusable) record
    vn_obj_t obj;     // the filesystem object
    vn_vfs_mount_t *next;
};
static_assert(sizeof(vn_vfs_mount_t) == 4 * sizeof(void *), "four words, as the collector marks them");

// Lookup results that are not mount records: the path names the VFS root itself (no mount
// owns it), or no mount owns the path.
#define VN_VFS_ROOT (static_cast<vn_vfs_mount_t *>(nullptr))
#define VN_VFS_NONE (reinterpret_cast<vn_vfs_mount_t *>(uintptr_t(1)))
inline bool vn_vfs_is_mount(const vn_vfs_mount_t *m) {
    return m != VN_VFS_ROOT && m != VN_VFS_NONE;
}


// The filesystem protocol: the protocol slot of a filesystem type may offer a fast import check
// that needs neither Python calls nor heap memory.
struct vn_vfs_proto_t {
    uint16_t name;  // VN_QSTR_protocol_vfs
    vn_import_stat_t (*import_stat)(void *self, const char *path);
};

// Error numbers of the filesystem layer (the system's errno numbering).
enum : int {
    VN_VFS_EPERM = 1,
    VN_VFS_ENOENT = 2,
    VN_VFS_EIO = 5,
    VN_VFS_ENOMEM = 12,
    VN_VFS_EACCES = 13,
    VN_VFS_EBUSY = 16,
    VN_VFS_EEXIST = 17,
    VN_VFS_ENODEV = 19,
    VN_VFS_ENOTDIR = 20,
    VN_VFS_EISDIR = 21,
    VN_VFS_EINVAL = 22,
    VN_VFS_EMFILE = 24,
    VN_VFS_ENOSPC = 28,
    VN_VFS_EROFS = 30,
};

// st_mode bits.
constexpr vn_int_t VN_S_IFDIR = 0x4000;
constexpr vn_int_t VN_S_IFREG = 0x8000;

// ---- Lookup --------------------------------------------------------------------------------------

// The mount owning `path`, VN_VFS_ROOT or VN_VFS_NONE; *path_out points into `path` (or at "/")
// and is the path below the mount. Never raises, never allocates.
vn_vfs_mount_t *vn_vfs_lookup_path(const char *path, const char **path_out);
// The same for a str or bytes path; *path_out is the rest as a new string of the path's type,
// or None when the result is not a mount.
vn_vfs_mount_t *vn_vfs_lookup_path_str(vn_obj_t path, vn_obj_t *path_out);
// For directories: trailing slashes are removed from the rest (at least one character stays).
vn_vfs_mount_t *vn_vfs_lookup_dir_path_str(vn_obj_t path, vn_obj_t *path_out);
// Calls the method `meth_name` of the mount's filesystem object with the arguments;
// VN_VFS_NONE raises OSError(19), VN_VFS_ROOT OSError(1).
vn_obj_t vn_vfs_proxy_call(vn_vfs_mount_t *vfs, qstr meth_name, size_t n_args, const vn_obj_t *args);

// The import check for a path: a file, a directory or nothing. Never raises. (The importer
// reaches it through its hook vn_import_stat, which this layer defines.)
vn_import_stat_t vn_vfs_import_stat(const char *path);

// ---- Mounts --------------------------------------------------------------------------------------

// Mounts `fs` at the path `mount_path` (made absolute): the path must be an existing directory
// (except "/", RuntimeError "Mount point directory missing" otherwise), nothing may be mounted
// over "/" or inside another mount than the root one (OSError(1)); then fs.mount(readonly,
// False) is called and the record goes to the head of the table. A FAT volume additionally
// becomes writable by USB exactly when `readonly`, with concurrent-write protection on.
void vn_vfs_mount(vn_obj_t fs, vn_obj_t mount_path, bool readonly);
// Unmounts by the exact mount path text or by the filesystem object, then calls its umount();
// OSError(22) when it is not mounted.
void vn_vfs_umount(vn_obj_t mnt);
// The filesystem object mounted exactly at the path (made absolute); OSError(22) otherwise.
vn_obj_t vn_vfs_getmount(vn_obj_t mount_path);
// Puts a caller-owned record at the head of the table (the internal drive at start-up).
void vn_vfs_mount_record(vn_vfs_mount_t *record);

// ---- Current directory and absolute paths ---------------------------------------------------

// The absolute, normalised form of `path` against the current directory, as a new heap text.
char *common_hal_os_path_abspath(const char *path);
// Makes `path` the current directory. Nothing changes when it fails (OSError(19) when no mount
// owns it, or the filesystem's own error).
void common_hal_os_chdir(const char *path);
// The current directory ("/" when none is set).
vn_obj_t common_hal_os_getcwd(void);

// ---- Files ---------------------------------------------------------------------------------------

// The built-in open(file, mode="r", buffering=-1, encoding=None); buffering and encoding are
// accepted and ignored.
vn_obj_t vn_vfs_open(size_t n_args, const vn_obj_t *args, vn_map_t *kw_args);
VN_DECLARE_CONST_FUN_OBJ_KW(vn_builtin_open_obj);

// ---- The os-level operations (paths are str or bytes, made absolute first) ------------------

// Names in the directory (the current directory for a null path).
vn_obj_t vn_vfs_listdir(vn_obj_t path);
// The filesystem's ilistdir iterator for the directory (current directory for a null path).
vn_obj_t vn_vfs_ilistdir(vn_obj_t path);
void vn_vfs_mkdir(vn_obj_t path);
void vn_vfs_remove(vn_obj_t path);
void vn_vfs_rmdir(vn_obj_t path);
// Both paths are looked up as given; OSError(1) when they belong to different mounts.
void vn_vfs_rename(vn_obj_t old_path, vn_obj_t new_path);
vn_obj_t vn_vfs_stat(vn_obj_t path);
vn_obj_t vn_vfs_statvfs(vn_obj_t path);
void vn_vfs_utime(vn_obj_t path, vn_obj_t times);
