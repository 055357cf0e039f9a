// The virtual filesystem: mount table, path lookup, current directory, and the file-level
// operations that the built-in open, the os and storage modules, the importer and the code
// reader call.
//
// Allocation: lookups and import checks never allocate, and changing to "/" does not either
// (a null cwd_path means "/"), so the supervisor can ask about files and reset the current
// directory even while no interpreter heap exists. Everything that builds a Python value
// allocates on the collected heap.
#include "extmod/vfs.h"

#include <cstring>

#include "extmod/vfs_fat.h"
#include "py/objexcept.h"
#include "py/objstr.h"
#include "py/runtime.h"
#include "py/stream.h"
#include "py/vnhal.h"

namespace {

// ---- Path texts --------------------------------------------------------------------------------

// The bytes of a str or bytes path, which must hold no NUL (the text is passed on as a C string).
const char *path_text(vn_obj_t path, size_t *len) {
    const char *p = vn_obj_str_get_data(path, len);
    if (strlen(p) != *len) {
        vn_raise_ValueError(VN_ERROR_TEXT("embedded null byte"));
    }
    return p;
}

// A new string of the same type as `like` (str or bytes) holding `text`.
vn_obj_t new_path_like(vn_obj_t like, const char *text, size_t len) {
    return vn_obj_new_str_of_type(vn_obj_get_type(like), reinterpret_cast<const uint8_t *>(text), len);
}

vn_obj_t new_str_text(const char *text) {
    return vn_obj_new_str(text, strlen(text));
}

// The root path as static text: what abspath answers for "/" without allocating.
constexpr char ROOT_TEXT[] = "/";

bool is_root_text(const char *p) {
    return p[0] == '/' && p[1] == '\0';
}

// The root mount ("/"), or null.
vn_vfs_mount_t *find_root_mount() {
    for (vn_vfs_mount_t *m = VN_STATE_VM(vfs_mount_table); m != nullptr; m = m->next) {
        if (m->len == 1) {
            return m;
        }
    }
    return nullptr;
}

// The mount whose path is exactly `path`, or null.
vn_vfs_mount_t *find_exact_mount(const char *path, size_t len) {
    for (vn_vfs_mount_t *m = VN_STATE_VM(vfs_mount_table); m != nullptr; m = m->next) {
        if (m->len != 0 && m->len == len && memcmp(m->str, path, len) == 0) {
            return m;
        }
    }
    return nullptr;
}

// ".." as a whole component of `p`.
bool has_dotdot_component(const char *p) {
    for (const char *s = strstr(p, "/.."); s != nullptr; s = strstr(s + 1, "/..")) {
        if (s[3] == '/' || s[3] == '\0') {
            return true;
        }
    }
    return false;
}

// Drops "." components and each ".." with the component before it (never above the root).
// `p` is absolute; the result has no trailing slash unless it is "/".
char *normalise(const char *p) {
    size_t cap = strlen(p) + 1;
    char *out = m_new<char>(cap < 2 ? 2 : cap);
    size_t o = 1;
    out[0] = '/';
    const char *r = p;
    for (;;) {
        while (*r == '/') {
            r++;
        }
        const char *s = r;
        while (*r != '\0' && *r != '/') {
            r++;
        }
        size_t n = static_cast<size_t>(r - s);
        if (n == 0) {
            break;
        }
        if (n == 1 && s[0] == '.') {
            continue;
        }
        if (n == 2 && s[0] == '.' && s[1] == '.') {
            size_t cut = o;
            while (cut > 0 && out[cut - 1] != '/') {
                cut--;
            }
            o = cut > 1 ? cut - 1 : 1;
            continue;
        }
        if (o > 1) {
            out[o++] = '/';
        }
        memcpy(out + o, s, n);
        o += n;
    }
    out[o] = '\0';
    return out;
}

// The absolute form of `path`. A path that is "/" gives the static "/", so changing to the root
// needs no heap; everything else is a new heap text.
const char *abspath(const char *path) {
    if (is_root_text(path)) {
        return ROOT_TEXT;
    }
    char *joined;
    if (path[0] == '/') {
        size_t n = strlen(path);
        joined = m_new<char>(n + 1);
        memcpy(joined, path, n + 1);
    } else {
        if (VN_STATE_VM(cwd_path) == nullptr) {
            char *root = m_new<char>(2);
            root[0] = '/';
            VN_STATE_VM(cwd_path) = root;
        }
        const char *base = VN_STATE_VM(cwd_path);
        size_t blen = strlen(base);
        size_t plen = strlen(path);
        bool sep = blen == 0 || base[blen - 1] != '/';
        joined = m_new<char>(blen + sep + plen + 1);
        memcpy(joined, base, blen);
        if (sep) {
            joined[blen] = '/';
        }
        memcpy(joined + blen + sep, path, plen + 1);
    }
    if (!has_dotdot_component(joined)) {
        return joined;
    }
    char *norm = normalise(joined);
    m_free(joined);
    return norm;
}

// The absolute form of a str/bytes path as a string of the same type.
vn_obj_t abspath_obj(vn_obj_t path) {
    size_t len;
    const char *text = path_text(path, &len);
    const char *abs = abspath(text);
    return new_path_like(path, abs, strlen(abs));
}

vn_vfs_mount_t *lookup_str(vn_obj_t path, vn_obj_t *path_out, bool is_dir) {
    size_t len;
    const char *text = path_text(path, &len);
    const char *rest;
    vn_vfs_mount_t *vfs = vn_vfs_lookup_path(text, &rest);
    if (!vn_vfs_is_mount(vfs)) {
        *path_out = vn_const_none;
        return vfs;
    }
    size_t rlen = strlen(rest);
    if (is_dir) {
        while (rlen > 1 && rest[rlen - 1] == '/') {
            rlen--;
        }
    }
    *path_out = new_path_like(path, rest, rlen);
    return vfs;
}

// Makes the path absolute and looks it up (the os-level functions).
vn_vfs_mount_t *lookup_abs(vn_obj_t path, vn_obj_t *path_out, bool is_dir) {
    return lookup_str(abspath_obj(path), path_out, is_dir);
}

vn_obj_t current_dir_obj() {
    return common_hal_os_getcwd();
}

// ---- ilistdir over the mount points (a VFS root with no root mount) ---------------------------

struct mount_iter_t {
    vn_obj_base_t base;
    vn_vfs_mount_t *cur;
    bool is_str;
};

vn_obj_t mount_iter_next(vn_obj_t self_in) {
    mount_iter_t *self = VN_OBJ_TO_PTR(self_in);
    while (self->cur != nullptr) {
        vn_vfs_mount_t *m = self->cur;
        self->cur = m->next;
        if (m->len < 2) {
            continue;
        }
        // The first component of the mount path.
        const char *name = m->str + 1;
        size_t n = 0;
        while (name[n] != '\0' && name[n] != '/') {
            n++;
        }
        vn_obj_t items[4] = {
            self->is_str ? vn_obj_new_str(name, n) : vn_obj_new_bytes(reinterpret_cast<const uint8_t *>(name), n),
            VN_OBJ_NEW_SMALL_INT(VN_S_IFDIR), VN_OBJ_NEW_SMALL_INT(0), VN_OBJ_NEW_SMALL_INT(0)};
        return vn_obj_new_tuple(4, items);
    }
    return VN_OBJ_STOP_ITERATION;
}

// The filesystem's chdir. A FAT volume is asked directly, which needs no Python objects: the
// run loop changes to "/" at the start of every instance.
void chdir_on(vn_vfs_mount_t *vfs, const char *path, size_t len) {
    if (vn_obj_is_type(vfs->obj, &vn_type_vfs_fat)) {
        vn_vfs_fat_chdir(static_cast<fs_user_mount_t *>(VN_OBJ_TO_PTR(vfs->obj)), path, len);
        return;
    }
    vn_obj_t arg = vn_obj_new_str(path, len);
    vn_vfs_proxy_call(vfs, VN_QSTR_chdir, 1, &arg);
}

}  // namespace

VN_DEFINE_CONST_OBJ_TYPE(vn_type_vfs_mount_iter, VN_QSTR_iterator, VN_TYPE_FLAG_ITER_IS_ITERNEXT,
                         iter, mount_iter_next);

// ---- Lookup --------------------------------------------------------------------------------------

vn_vfs_mount_t *vn_vfs_lookup_path(const char *path, const char **path_out) {
    const char *p = path;
    bool is_abs = false;
    if (*p == '/') {
        p++;
        is_abs = true;
    }
    vn_vfs_mount_t *cur = VN_STATE_VM(vfs_cur);
    if (!is_abs && vn_vfs_is_mount(cur)) {
        *path_out = path;
        return cur;
    }
    if (*p == '\0') {
        *path_out = "/";
        return VN_VFS_ROOT;
    }
    for (vn_vfs_mount_t *m = VN_STATE_VM(vfs_mount_table); m != nullptr; m = m->next) {
        if (m->len == 0) {
            continue;
        }
        if (m->len == 1) {
            // The root mount takes everything; an absolute path keeps its slash.
            *path_out = is_abs ? p - 1 : p;
            return m;
        }
        size_t n = m->len - 1;
        if (strncmp(p, m->str + 1, n) == 0) {
            if (p[n] == '/') {
                *path_out = p + n;
                return m;
            }
            if (p[n] == '\0') {
                *path_out = "/";
                return m;
            }
        }
    }
    *path_out = path;
    return VN_VFS_NONE;
}

vn_vfs_mount_t *vn_vfs_lookup_path_str(vn_obj_t path, vn_obj_t *path_out) {
    return lookup_str(path, path_out, false);
}

vn_vfs_mount_t *vn_vfs_lookup_dir_path_str(vn_obj_t path, vn_obj_t *path_out) {
    return lookup_str(path, path_out, true);
}

vn_obj_t vn_vfs_proxy_call(vn_vfs_mount_t *vfs, qstr meth_name, size_t n_args, const vn_obj_t *args) {
    if (vfs == VN_VFS_NONE) {
        vn_raise_OSError(VN_VFS_ENODEV);
    }
    if (vfs == VN_VFS_ROOT) {
        vn_raise_OSError(VN_VFS_EPERM);
    }
    constexpr size_t MAX_ARGS = 2;
    VN_FATAL_IF(n_args > MAX_ARGS);
    vn_obj_t call[2 + MAX_ARGS];
    vn_load_method(vfs->obj, meth_name, call);
    for (size_t i = 0; i < n_args; i++) {
        call[2 + i] = args[i];
    }
    return vn_call_method_n_kw(n_args, 0, call);
}

vn_import_stat_t vn_vfs_import_stat(const char *path) {
    const char *rest;
    vn_vfs_mount_t *vfs = vn_vfs_lookup_path(path, &rest);
    if (!vn_vfs_is_mount(vfs)) {
        return VN_IMPORT_STAT_NO_EXIST;
    }
    const vn_vfs_proto_t *proto = static_cast<const vn_vfs_proto_t *>(vn_proto_get(VN_QSTR_protocol_vfs, vfs->obj));
    if (proto != nullptr && proto->import_stat != nullptr) {
        return proto->import_stat(VN_OBJ_TO_PTR(vfs->obj), rest);
    }
    // A filesystem written in Python: ask its stat; any exception means nothing is there.
    volatile vn_import_stat_t result = VN_IMPORT_STAT_NO_EXIST;
    nlr_buf_t nlr;
    if (nlr_push(&nlr) == 0) {
        vn_obj_t arg = new_str_text(rest);
        vn_obj_t st = vn_vfs_proxy_call(vfs, VN_QSTR_stat, 1, &arg);
        vn_obj_t *items;
        vn_obj_get_array_fixed_n(st, 10, &items);
        vn_int_t mode = vn_obj_get_int(items[0]);
        result = (mode & VN_S_IFDIR) ? VN_IMPORT_STAT_DIR : VN_IMPORT_STAT_FILE;
        nlr_pop();
    }
    return result;
}

// The importer's hook (py/objmodule.h): replaces the core's stand-in, which knows no files.

// ---- Mounts --------------------------------------------------------------------------------------

void vn_vfs_mount_record(vn_vfs_mount_t *record) {
    record->next = VN_STATE_VM(vfs_mount_table);
    VN_STATE_VM(vfs_mount_table) = record;
}

void vn_vfs_mount(vn_obj_t fs, vn_obj_t mount_path, bool readonly) {
    size_t len;
    const char *given = path_text(mount_path, &len);
    const char *abs = abspath(given);
    size_t abs_len = strlen(abs);

    vn_vfs_mount_t *record = m_new_obj<vn_vfs_mount_t>();
    char *text = m_new<char>(abs_len + 1);
    memcpy(text, abs, abs_len + 1);
    record->str = text;
    record->len = abs_len;
    record->obj = fs;
    record->next = nullptr;

    bool is_root = is_root_text(text);
    if (!is_root) {
        // The mount point must be an existing directory of whatever owns it now.
        volatile bool is_dir = false;
        nlr_buf_t nlr;
        if (nlr_push(&nlr) == 0) {
            vn_obj_t st = vn_vfs_stat(new_str_text(text));
            vn_obj_t *items;
            vn_obj_get_array_fixed_n(st, 10, &items);
            is_dir = (vn_obj_get_int(items[0]) & VN_S_IFDIR) != 0;
            nlr_pop();
        }
        if (!is_dir) {
            vn_raise_RuntimeError(VN_ERROR_TEXT("Mount point directory missing"));
        }
    }
    // Nothing over "/", nothing inside a mount other than the root one (which is also how a
    // second mount at the same path is refused).
    const char *rest;
    vn_vfs_mount_t *owner = vn_vfs_lookup_path(text, &rest);
    if ((is_root && find_root_mount() != nullptr) || (vn_vfs_is_mount(owner) && (is_root || owner->len != 1))) {
        vn_raise_OSError(VN_VFS_EPERM);
    }

    vn_obj_t args[2] = {vn_obj_new_bool(readonly), vn_const_false};
    vn_obj_t call[4];
    vn_load_method(fs, VN_QSTR_mount, call);
    call[2] = args[0];
    call[3] = args[1];
    vn_call_method_n_kw(2, 0, call);

    if (vn_obj_is_type(fs, &vn_type_vfs_fat)) {
        fs_user_mount_t *vol = VN_OBJ_TO_PTR(fs);
        vn_vfs_blockdev_set_flag(&vol->blockdev, BDEV_USB_WRITABLE, readonly);
        vn_vfs_blockdev_set_flag(&vol->blockdev, BDEV_CONCURRENT_WRITE_PROTECTED, true);
    }
    vn_vfs_mount_record(record);
}

void vn_vfs_umount(vn_obj_t mnt) {
    const char *path = nullptr;
    size_t len = 0;
    if (vn_obj_is_str_or_bytes(mnt)) {
        path = path_text(mnt, &len);
    }
    for (vn_vfs_mount_t **link = &VN_STATE_VM(vfs_mount_table); *link != nullptr; link = &(*link)->next) {
        vn_vfs_mount_t *m = *link;
        bool match = path != nullptr ? (m->len != 0 && m->len == len && memcmp(m->str, path, len) == 0)
                                     : m->obj == mnt;
        if (!match) {
            continue;
        }
        *link = m->next;
        m->next = nullptr;
        if (VN_STATE_VM(vfs_cur) == m) {
            VN_STATE_VM(vfs_cur) = VN_VFS_ROOT;
        }
        vn_obj_t call[2];
        vn_load_method(m->obj, VN_QSTR_umount, call);
        vn_call_method_n_kw(0, 0, call);
        return;
    }
    vn_raise_OSError(VN_VFS_EINVAL);
}

vn_obj_t vn_vfs_getmount(vn_obj_t mount_path) {
    size_t len;
    const char *abs = abspath(path_text(mount_path, &len));
    vn_vfs_mount_t *m = find_exact_mount(abs, strlen(abs));
    if (m == nullptr) {
        vn_raise_OSError(VN_VFS_EINVAL);
    }
    return m->obj;
}

// ---- Current directory ----------------------------------------------------------------------------

char *common_hal_os_path_abspath(const char *path) {
    const char *abs = abspath(path);
    if (abs == ROOT_TEXT) {
        char *root = m_new<char>(2);
        root[0] = '/';
        return root;
    }
    return const_cast<char *>(abs);
}

void common_hal_os_chdir(const char *path) {
    const char *abs = abspath(path);
    const char *rest;
    vn_vfs_mount_t *vfs = vn_vfs_lookup_path(abs, &rest);
    if (vfs == VN_VFS_NONE) {
        vn_raise_OSError(VN_VFS_ENODEV);
    }
    if (vfs == VN_VFS_ROOT) {
        vn_vfs_mount_t *root = find_root_mount();
        if (root != nullptr) {
            chdir_on(root, "/", 1);
        }
    } else {
        size_t rlen = strlen(rest);
        while (rlen > 1 && rest[rlen - 1] == '/') {
            rlen--;
        }
        chdir_on(vfs, rest, rlen);
    }
    // Only now that the filesystem accepted it: a failed chdir leaves everything as it was.
    VN_STATE_VM(cwd_path) = is_root_text(abs) ? nullptr : const_cast<char *>(abs);
    VN_STATE_VM(vfs_cur) = vfs;
}

vn_obj_t common_hal_os_getcwd(void) {
    const char *cwd = VN_STATE_VM(cwd_path);
    if (cwd == nullptr) {
        return VN_OBJ_NEW_QSTR(VN_QSTR__slash_);
    }
    return new_str_text(cwd);
}

// ---- Files ---------------------------------------------------------------------------------------

vn_obj_t vn_vfs_open(size_t n_args, const vn_obj_t *args, vn_map_t *kw_args) {
    enum { ARG_file, ARG_mode, ARG_buffering, ARG_encoding };
    static const vn_arg_t allowed[] = {
        {VN_QSTR_file, VN_ARG_OBJ | VN_ARG_REQUIRED, {.u_obj = VN_OBJ_NULL}},
        {VN_QSTR_mode, VN_ARG_OBJ, {.u_obj = VN_ROM_QSTR(VN_QSTR_r)}},
        {VN_QSTR_buffering, VN_ARG_INT, {.u_int = -1}},
        {VN_QSTR_encoding, VN_ARG_OBJ, {.u_obj = VN_ROM_NONE}},
    };
    vn_arg_val_t vals[VN_ARRAY_SIZE(allowed)];
    vn_arg_parse_all(n_args, args, kw_args, VN_ARRAY_SIZE(allowed), allowed, vals);
    vn_obj_t rest;
    vn_vfs_mount_t *vfs = vn_vfs_lookup_path_str(vals[ARG_file].u_obj, &rest);
    vn_obj_t call_args[2] = {rest, vals[ARG_mode].u_obj};
    return vn_vfs_proxy_call(vfs, VN_QSTR_open, 2, call_args);
}
VN_DEFINE_CONST_FUN_OBJ_KW(vn_builtin_open_obj, 1, vn_vfs_open);


// ---- The os-level operations ------------------------------------------------------------------

vn_obj_t vn_vfs_ilistdir(vn_obj_t path) {
    if (path == VN_OBJ_NULL) {
        path = current_dir_obj();
    }
    vn_obj_t rest;
    vn_vfs_mount_t *vfs = lookup_abs(path, &rest, true);
    if (vfs == VN_VFS_ROOT) {
        vn_vfs_mount_t *root = find_root_mount();
        if (root != nullptr) {
            vn_obj_t arg = new_path_like(path, "/", 1);
            return vn_vfs_proxy_call(root, VN_QSTR_ilistdir, 1, &arg);
        }
        // No root mount: the VFS root holds just the mount points.
        mount_iter_t *it = vn_obj_malloc<mount_iter_t>(&vn_type_vfs_mount_iter);
        it->cur = VN_STATE_VM(vfs_mount_table);
        it->is_str = !vn_obj_is_bytes(path);
        return VN_OBJ_FROM_PTR(it);
    }
    return vn_vfs_proxy_call(vfs, VN_QSTR_ilistdir, 1, &rest);
}

vn_obj_t vn_vfs_listdir(vn_obj_t path) {
    vn_obj_t iter = vn_getiter(vn_vfs_ilistdir(path), nullptr);
    vn_obj_t names = vn_obj_new_list(0, nullptr);
    for (vn_obj_t entry; (entry = vn_iternext(iter)) != VN_OBJ_STOP_ITERATION;) {
        vn_obj_t *items;
        size_t n;
        vn_obj_get_array(entry, &n, &items);
        if (n > 0) {
            vn_obj_list_append(names, items[0]);
        }
        vn_hal_run_background_tasks();
    }
    return names;
}

void vn_vfs_mkdir(vn_obj_t path) {
    vn_obj_t rest;
    vn_vfs_mount_t *vfs = lookup_abs(path, &rest, true);
    if (vfs == VN_VFS_ROOT) {
        vn_raise_OSError(VN_VFS_EEXIST);
    }
    if (vn_vfs_is_mount(vfs)) {
        size_t len;
        const char *r = vn_obj_str_get_data(rest, &len);
        if (len == 1 && r[0] == '/') {
            vn_raise_OSError(VN_VFS_EEXIST);  // the mount point itself
        }
    }
    vn_vfs_proxy_call(vfs, VN_QSTR_mkdir, 1, &rest);
}

void vn_vfs_remove(vn_obj_t path) {
    vn_obj_t rest;
    vn_vfs_mount_t *vfs = lookup_abs(path, &rest, false);
    vn_vfs_proxy_call(vfs, VN_QSTR_remove, 1, &rest);
}

void vn_vfs_rmdir(vn_obj_t path) {
    vn_obj_t rest;
    vn_vfs_mount_t *vfs = lookup_abs(path, &rest, true);
    vn_vfs_proxy_call(vfs, VN_QSTR_rmdir, 1, &rest);
}

void vn_vfs_rename(vn_obj_t old_path, vn_obj_t new_path) {
    vn_obj_t old_rest;
    vn_obj_t new_rest;
    vn_vfs_mount_t *old_vfs = vn_vfs_lookup_path_str(old_path, &old_rest);
    vn_vfs_mount_t *new_vfs = vn_vfs_lookup_path_str(new_path, &new_rest);
    if (old_vfs != new_vfs) {
        vn_raise_OSError(VN_VFS_EPERM);
    }
    vn_obj_t args[2] = {old_rest, new_rest};
    vn_vfs_proxy_call(old_vfs, VN_QSTR_rename, 2, args);
}

vn_obj_t vn_vfs_stat(vn_obj_t path) {
    vn_obj_t rest;
    vn_vfs_mount_t *vfs = lookup_abs(path, &rest, false);
    if (vfs == VN_VFS_ROOT) {
        vn_obj_t items[10];
        items[0] = VN_OBJ_NEW_SMALL_INT(VN_S_IFDIR);
        for (size_t i = 1; i < 10; i++) {
            items[i] = VN_OBJ_NEW_SMALL_INT(0);
        }
        return vn_obj_new_tuple(10, items);
    }
    return vn_vfs_proxy_call(vfs, VN_QSTR_stat, 1, &rest);
}

vn_obj_t vn_vfs_statvfs(vn_obj_t path) {
    vn_obj_t rest;
    vn_vfs_mount_t *vfs = lookup_abs(path, &rest, false);
    if (vfs == VN_VFS_ROOT) {
        vn_vfs_mount_t *root = find_root_mount();
        if (root == nullptr) {
            vn_obj_t items[10];
            for (size_t i = 0; i < 9; i++) {
                items[i] = VN_OBJ_NEW_SMALL_INT(0);
            }
            items[9] = VN_OBJ_NEW_SMALL_INT(96);  // FAT's longest name, as the empty root reports it
            return vn_obj_new_tuple(10, items);
        }
        vn_obj_t arg = new_path_like(path, "/", 1);
        return vn_vfs_proxy_call(root, VN_QSTR_statvfs, 1, &arg);
    }
    return vn_vfs_proxy_call(vfs, VN_QSTR_statvfs, 1, &rest);
}

void vn_vfs_utime(vn_obj_t path, vn_obj_t times) {
    vn_obj_t rest;
    vn_vfs_mount_t *vfs = lookup_abs(path, &rest, false);
    vn_obj_t args[2] = {rest, times};
    vn_vfs_proxy_call(vfs, VN_QSTR_utime, 2, args);
}
