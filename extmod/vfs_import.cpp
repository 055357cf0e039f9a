// The two hooks through which the importer and the lexer reach files: the import check and
// the code reader, both answered by the virtual filesystem.
//
// They live apart from the rest of the filesystem layer so that a program with a filesystem of
// its own (the host interpreter runner reads the host's files directly) can define them itself
// and still link the mount table for open() and the os functions.
#include <cstring>

#include "extmod/vfs.h"
#include "py/objmodule.h"
#include "py/objstr.h"
#include "py/reader.h"
#include "py/runtime.h"
#include "py/stream.h"

vn_import_stat_t vn_import_stat(const char *path) {
    return vn_vfs_import_stat(path);
}

// ---- The code reader ------------------------------------------------------------------------------

namespace {

long file_reader_read(void *stream, uint8_t *buf, size_t size) {
    int err = 0;
    vn_obj_t file = reinterpret_cast<vn_obj_t>(stream);
    size_t n = vn_get_stream(file)->read(file, buf, size, &err);
    if (n == VN_STREAM_ERROR) {
        return -static_cast<long>(err);
    }
    return static_cast<long>(n);
}

void file_reader_close(void *stream) {
    // Closing a file that was only read cannot lose data; an error here is not worth raising
    // from the lexer's clean-up.
    nlr_buf_t nlr;
    if (nlr_push(&nlr) == 0) {
        vn_stream_close(reinterpret_cast<vn_obj_t>(stream));
        nlr_pop();
    }
}

const vn_reader_stream_ops_t file_reader_ops = {file_reader_read, file_reader_close};

}  // namespace

void vn_reader_new_file(vn_reader_t *reader, const char *filename) {
    vn_obj_t args[2] = {vn_obj_new_str(filename, strlen(filename)), VN_OBJ_NEW_QSTR(VN_QSTR_rb)};
    vn_obj_t file = vn_vfs_open(2, args, nullptr);
    const vn_stream_p_t *s = vn_get_stream(file);
    if (s == nullptr || s->read == nullptr) {
        file_reader_close(reinterpret_cast<void *>(file));
        vn_raise_OSError_msg(VN_ERROR_TEXT("stream operation not supported"));
    }
    size_t preferred = 0;
    if (s->ioctl != nullptr) {
        int err = 0;
        uintptr_t answer = s->ioctl(file, VN_STREAM_GET_BUFFER_SIZE, 0, &err);
        if (answer != VN_STREAM_ERROR) {
            preferred = answer;
        }
    }
    vn_reader_new_stream(reader, reinterpret_cast<void *>(file), &file_reader_ops, preferred);
}
