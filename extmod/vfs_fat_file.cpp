// File objects of FAT volumes: FileIO (bytes mode) and TextIOWrapper (text mode).
//
// A file is a FAT file record plus a reference to its volume object: the record points into the
// volume's FAT state, and the collector keeps an object alive only through a pointer to its
// start, so without the reference an unmounted volume could be freed under an open file.
//
// Files opened for plain reading get a fast-seek table (the file's cluster runs), so seeking
// backwards does not walk the cluster chain from the start; without memory for it the file
// simply seeks the slow way.
#include <cstring>

#include "extmod/vfs.h"
#include "extmod/vfs_fat.h"
#include "py/objexcept.h"
#include "py/objstr.h"
#include "py/runtime.h"
#include "py/stream.h"

namespace {

struct vfs_fat_file_t {
    vn_obj_base_t base;
    FIL fp;        // fp.cltbl: the optional fast-seek table (a heap block)
    vn_obj_t vol;  // the volume object the record points into
};

vfs_fat_file_t *file_of(vn_obj_t o) {
    return VN_OBJ_TO_PTR(o);
}

fs_user_mount_t *vol_of(vfs_fat_file_t *f) {
    return VN_OBJ_TO_PTR(f->vol);
}

// Reports a FAT failure to a stream operation; an exception from a Python block device is
// raised instead.
size_t fail(vfs_fat_file_t *f, FRESULT res, int *errcode) {
    vn_vfs_blockdev_raise_pending(&vol_of(f)->blockdev);
    *errcode = vn_vfs_fat_errno(res);
    return VN_STREAM_ERROR;
}

size_t file_read(vn_obj_t o, void *buf, size_t size, int *errcode) {
    vfs_fat_file_t *f = file_of(o);
    unsigned n = 0;
    // f_read counts in unsigned; larger requests are simply served in part.
    unsigned want = size > 0x7fffffffu ? 0x7fffffffu : static_cast<unsigned>(size);
    FRESULT res = f_read(&f->fp, buf, want, &n);
    if (res != FR_OK) {
        return fail(f, res, errcode);
    }
    return n;
}

size_t file_write(vn_obj_t o, const void *buf, size_t size, int *errcode) {
    vfs_fat_file_t *f = file_of(o);
    unsigned n = 0;
    unsigned want = size > 0x7fffffffu ? 0x7fffffffu : static_cast<unsigned>(size);
    FRESULT res = f_write(&f->fp, buf, want, &n);
    if (res != FR_OK) {
        return fail(f, res, errcode);
    }
    if (n < want) {
        *errcode = VN_VFS_ENOSPC;  // the volume is full
        return VN_STREAM_ERROR;
    }
    return n;
}

FRESULT file_close(vfs_fat_file_t *f) {
    if (f->fp.fs == nullptr) {
        return FR_OK;  // closing again is no error
    }
    FRESULT res = f_close(&f->fp);
    f->fp.fs = nullptr;
    f->fp.cltbl = nullptr;
    return res;
}

uintptr_t file_ioctl(vn_obj_t o, uintptr_t request, uintptr_t arg, int *errcode) {
    vfs_fat_file_t *f = file_of(o);
    switch (request) {
        case VN_STREAM_SEEK: {
            auto *s = reinterpret_cast<vn_stream_seek_t *>(arg);
            if (f->fp.fs == nullptr) {
                return fail(f, FR_INVALID_OBJECT, errcode);
            }
            int64_t base;
            switch (s->whence) {
                case 0:
                    base = 0;
                    break;
                case 1:
                    base = f_tell(&f->fp);
                    break;
                case 2:
                    base = f_size(&f->fp);
                    break;
                default:
                    *errcode = VN_VFS_EINVAL;
                    return VN_STREAM_ERROR;
            }
            int64_t target = base + s->offset;
            if (target < 0 || target > 0xffffffffll) {
                *errcode = VN_VFS_EINVAL;
                return VN_STREAM_ERROR;
            }
            FRESULT res = f_lseek(&f->fp, static_cast<uint32_t>(target));
            if (res != FR_OK) {
                return fail(f, res, errcode);
            }
            s->offset = f_tell(&f->fp);
            return 0;
        }
        case VN_STREAM_FLUSH: {
            FRESULT res = f_sync(&f->fp);
            if (res != FR_OK) {
                return fail(f, res, errcode);
            }
            return 0;
        }
        case VN_STREAM_CLOSE: {
            FRESULT res = file_close(f);
            if (res != FR_OK) {
                return fail(f, res, errcode);
            }
            return 0;
        }
        case VN_STREAM_GET_BUFFER_SIZE:
            return FAT_SECTOR_SIZE;
        default:
            *errcode = VN_VFS_EINVAL;
            return VN_STREAM_ERROR;
    }
}

void file_print(const vn_print_t *print, vn_obj_t self_in, vn_print_kind_t kind) {
    (void)kind;
    vn_printf(print, "<io.%q %p>", vn_obj_get_type_qstr(self_in), VN_OBJ_TO_PTR(self_in));
}

// The finaliser: closes quietly (a file of a volume that is gone has nothing left to write).
vn_obj_t file_del(vn_obj_t self_in) {
    vfs_fat_file_t *f = file_of(self_in);
    file_close(f);
    vol_of(f)->blockdev.pending_exc = VN_OBJ_NULL;
    return vn_const_none;
}
VN_DEFINE_CONST_FUN_OBJ_1(file_del_obj, file_del);

const vn_stream_p_t fileio_stream_p = {VN_QSTR_protocol_stream, false, file_read, file_write, file_ioctl};
const vn_stream_p_t textio_stream_p = {VN_QSTR_protocol_stream, true, file_read, file_write, file_ioctl};

const vn_rom_map_elem_t file_locals_dict_table[] = {
    {VN_ROM_QSTR(VN_QSTR_read), VN_ROM_PTR(&vn_stream_read_obj)},
    {VN_ROM_QSTR(VN_QSTR_readinto), VN_ROM_PTR(&vn_stream_readinto_obj)},
    {VN_ROM_QSTR(VN_QSTR_readline), VN_ROM_PTR(&vn_stream_readline_obj)},
    {VN_ROM_QSTR(VN_QSTR_readlines), VN_ROM_PTR(&vn_stream_readlines_obj)},
    {VN_ROM_QSTR(VN_QSTR_write), VN_ROM_PTR(&vn_stream_write_obj)},
    {VN_ROM_QSTR(VN_QSTR_flush), VN_ROM_PTR(&vn_stream_flush_obj)},
    {VN_ROM_QSTR(VN_QSTR_close), VN_ROM_PTR(&vn_stream_close_obj)},
    {VN_ROM_QSTR(VN_QSTR_seek), VN_ROM_PTR(&vn_stream_seek_obj)},
    {VN_ROM_QSTR(VN_QSTR_tell), VN_ROM_PTR(&vn_stream_tell_obj)},
    {VN_ROM_QSTR(VN_QSTR___del__), VN_ROM_PTR(&file_del_obj)},
    {VN_ROM_QSTR(VN_QSTR___enter__), VN_ROM_PTR(&vn_identity_obj)},
    {VN_ROM_QSTR(VN_QSTR___exit__), VN_ROM_PTR(&vn_stream___exit___obj)},
};
VN_DEFINE_CONST_DICT(file_locals_dict, file_locals_dict_table);

// The FAT open mode and file type of a mode text; ValueError "Invalid mode" otherwise.
uint8_t parse_mode(vn_obj_t mode_in, const vn_obj_type_t **type) {
    size_t len;
    const char *mode = vn_obj_str_get_data(mode_in, &len);
    unsigned kind = 0;  // r, w, x, a
    unsigned plus = 0;
    unsigned binary_or_text = 0;
    uint8_t fmode = 0;
    *type = &vn_type_vfs_fat_textio;
    for (size_t i = 0; i < len; i++) {
        switch (mode[i]) {
            case 'r':
                kind++;
                fmode |= FA_READ;
                break;
            case 'w':
                kind++;
                fmode |= FA_WRITE | FA_CREATE_ALWAYS;
                break;
            case 'x':
                kind++;
                fmode |= FA_WRITE | FA_CREATE_NEW;
                break;
            case 'a':
                kind++;
                fmode |= FA_WRITE | FA_OPEN_APPEND;
                break;
            case '+':
                plus++;
                fmode |= FA_READ | FA_WRITE;
                break;
            case 'b':
                binary_or_text++;
                *type = &vn_type_vfs_fat_fileio;
                break;
            case 't':
                binary_or_text++;
                *type = &vn_type_vfs_fat_textio;
                break;
            default:
                kind = 99;
                break;
        }
    }
    if (kind != 1 || plus > 1 || binary_or_text > 1) {
        vn_raise_ValueError_varg(VN_ERROR_TEXT("Invalid %q"), static_cast<qstr>(VN_QSTR_mode));
    }
    return fmode;
}

// Builds the fast-seek table of a file opened for reading, when memory allows.
void add_fast_seek_table(vfs_fat_file_t *f) {
    uint32_t probe = 1;  // too short on purpose: the answer is the length needed
    f->fp.cltbl = &probe;
    FRESULT res = f_lseek(&f->fp, CREATE_LINKMAP);
    f->fp.cltbl = nullptr;
    if (res != FR_NOT_ENOUGH_CORE) {
        return;
    }
    uint32_t need = probe;
    auto *table = static_cast<uint32_t *>(m_malloc_maybe_without_collect(sizeof(uint32_t) * need));
    if (table == nullptr) {
        return;
    }
    table[0] = need;
    f->fp.cltbl = table;
    if (f_lseek(&f->fp, CREATE_LINKMAP) != FR_OK) {
        f->fp.cltbl = nullptr;
        m_free(table);
    }
}

}  // namespace

VN_DEFINE_CONST_OBJ_TYPE(vn_type_vfs_fat_fileio, VN_QSTR_FileIO, VN_TYPE_FLAG_ITER_IS_STREAM,
                         print, file_print,
                         iter, vn_stream_unbuffered_iter,
                         protocol, &fileio_stream_p,
                         locals_dict, &file_locals_dict);

VN_DEFINE_CONST_OBJ_TYPE(vn_type_vfs_fat_textio, VN_QSTR_TextIOWrapper, VN_TYPE_FLAG_ITER_IS_STREAM,
                         print, file_print,
                         iter, vn_stream_unbuffered_iter,
                         protocol, &textio_stream_p,
                         locals_dict, &file_locals_dict);

vn_obj_t vn_vfs_fat_open(vn_obj_t self_in, vn_obj_t path_in, vn_obj_t mode_in) {
    fs_user_mount_t *vol = VN_OBJ_TO_PTR(self_in);
    const vn_obj_type_t *type;
    uint8_t fmode = parse_mode(mode_in, &type);
    if ((fmode & FA_WRITE) && !vn_vfs_fat_writable_by_python(vol)) {
        vn_raise_OSError(VN_VFS_EROFS);
    }
    size_t len;
    const char *path = vn_obj_str_get_data(path_in, &len);
    if (strlen(path) != len) {
        vn_raise_ValueError(VN_ERROR_TEXT("embedded null byte"));
    }
    vfs_fat_file_t *f = vn_obj_malloc_with_finaliser<vfs_fat_file_t>(type);
    f->vol = self_in;
    FRESULT res = f_open(&vol->fatfs, &f->fp, path, fmode);
    if (res != FR_OK) {
        f->fp.fs = nullptr;
        m_free(f);
        vn_vfs_blockdev_raise_pending(&vol->blockdev);
        vn_raise_OSError_errno_str(vn_vfs_fat_errno(res), path_in);
    }
    if (fmode == FA_READ) {
        add_fast_seek_table(f);
    }
    return VN_OBJ_FROM_PTR(f);
}
