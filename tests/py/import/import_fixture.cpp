/*
 * Serves Python imports from strings held in memory and collects what the interpreter prints.
 * mount() attaches a filesystem object at "/"; memfs_import_stat then tells the import check
 * whether a path is a file or a directory, and memfs_open wraps a file's text in a memfile_t that
 * memfile_read hands out piece by piece. run() executes source while the console hooks fill
 * `output`. The state sits in globals that outlive a test, so each test has to start with them
 * cleared.
 */
#include "import_fixture.h"

#include <algorithm>

#include "extmod/vfs.h"
#include "py/lexer.h"
#include "py/objmodule.h"
#include "py/parse.h"
#include "py/stream.h"
#include "py/vnhal.h"

namespace imp {

std::map<std::string, std::string> files;
std::vector<std::string> stat_log;
std::string output;

static std::string absolute(const char *path) {
    std::string p;
    if (path[0] != '/') {
        p.push_back('/');
    }
    p.append(path);
    return p;
}

// ---- A file: its text, read through the stream protocol --------------------------------------

struct memfile_t {
    vn_obj_base_t base;
    const std::string *text;  // in `files`, alive for the whole test
    size_t pos;
};

static size_t memfile_read(vn_obj_t self_in, void *buf, size_t size, int *errcode) {
    (void)errcode;
    memfile_t *self = VN_OBJ_TO_PTR(self_in);
    // pos never passes the end, so the subtraction cannot wrap. With 10 bytes of text and pos at
    // 8, a request for 5 copies 2; the next returns 0, the end of the file.
    size_t n = std::min(size, self->text->size() - self->pos);
    memcpy(buf, self->text->data() + self->pos, n);
    self->pos += n;
    return n;
}

static uintptr_t memfile_ioctl(vn_obj_t self_in, uintptr_t request, uintptr_t arg, int *errcode) {
    (void)self_in;
    (void)arg;
    if (request == VN_STREAM_CLOSE) {
        return 0;
    }
    *errcode = VN_STREAM_EINVAL;
    return VN_STREAM_ERROR;
}

static const vn_stream_p_t memfile_stream = {VN_QSTR_protocol_stream, false, memfile_read, nullptr, memfile_ioctl};

// ---- The filesystem ------------------------------------------------------------------------

static vn_import_stat_t memfs_import_stat(void *self, const char *path) {
    (void)self;
    std::string p = absolute(path);
    // Logged before the lookup, so paths that do not exist are recorded too.
    stat_log.push_back(p);
    if (files.count(p)) {
        return VN_IMPORT_STAT_FILE;
    }
    // Keys are sorted, so the first one not below "/lib/" tells whether anything lies under
    // "/lib": "/lib/mod.py" matches the prefix, "/library.py" does not.
    auto it = files.lower_bound(p + "/");
    if (it != files.end() && it->first.compare(0, p.size() + 1, p + "/") == 0) {
        return VN_IMPORT_STAT_DIR;
    }
    return VN_IMPORT_STAT_NO_EXIST;
}

static const vn_vfs_proto_t memfs_proto = {VN_QSTR_protocol_vfs, memfs_import_stat};

static vn_obj_t memfs_mount(vn_obj_t self, vn_obj_t readonly, vn_obj_t mkfs) {
    (void)self;
    (void)readonly;
    (void)mkfs;
    return vn_const_none;
}

}  // namespace imp

VN_DEFINE_CONST_OBJ_TYPE(imp_memfile_type, VN_QSTR_FileIO, VN_TYPE_FLAG_NONE,
                         protocol, &imp::memfile_stream);

namespace imp {

static vn_obj_t memfs_open(vn_obj_t self, vn_obj_t path, vn_obj_t mode) {
    (void)self;
    (void)mode;
    auto it = files.find(absolute(vn_obj_str_get_str(path)));
    if (it == files.end()) {
        vn_raise_OSError(VN_VFS_ENOENT);
    }
    memfile_t *f = vn_obj_malloc<memfile_t>(&imp_memfile_type);
    // std::map never moves its elements, so adding files later keeps this pointer valid; erasing
    // the entry would not.
    f->text = &it->second;
    f->pos = 0;
    return VN_OBJ_FROM_PTR(f);
}

static VN_DEFINE_CONST_FUN_OBJ_3(memfs_mount_obj, memfs_mount);
static VN_DEFINE_CONST_FUN_OBJ_3(memfs_open_obj, memfs_open);
static const vn_rom_map_elem_t memfs_locals_table[] = {
    {VN_ROM_QSTR(VN_QSTR_mount), VN_ROM_PTR(&memfs_mount_obj)},
    {VN_ROM_QSTR(VN_QSTR_open), VN_ROM_PTR(&memfs_open_obj)},
};
static VN_DEFINE_CONST_DICT(memfs_locals, memfs_locals_table);

}  // namespace imp

VN_DEFINE_CONST_OBJ_TYPE(imp_memfs_type, VN_QSTR_VfsFat, VN_TYPE_FLAG_NONE,
                         protocol, &imp::memfs_proto,
                         locals_dict, &imp::memfs_locals);

namespace imp {

void mount() {
    vn_obj_t fs = VN_OBJ_FROM_PTR(vn_obj_malloc<vn_obj_empty_t>(&imp_memfs_type));
    vn_vfs_mount(fs, VN_OBJ_NEW_QSTR(qstr_from_str("/")), false);
}

std::string run(const char *source) {
    output.clear();
    vn_obj_t exc = vn_test::catch_exc([&] {
        vn_lexer_t *lex = vn_lexer_new_from_str_len(qstr_from_str("<test>"), source, strlen(source), 0);
        // Globals and locals are both the dict of __main__, so names bound by one run() are still
        // there in the next.
        vn_parse_compile_execute(lex, VN_PARSE_FILE_INPUT, &VN_STATE_VM(dict_main), &VN_STATE_VM(dict_main));
    });
    // The raise line goes onto a copy; `output` keeps the printed text for tests that read it
    // directly.
    std::string out = output;
    if (exc != VN_OBJ_NULL) {
        out += "raise " + vn_test::exception_line(exc);
    }
    return out;
}

}  // namespace imp

// ---- Console output --------------------------------------------------------------------------

void vn_hal_stdout_tx_strn(const char *str, size_t len) {
    imp::output.append(str, len);
}

// No newline translation here, so expected strings use a plain "\n".
void vn_hal_stdout_tx_strn_cooked(const char *str, size_t len) {
    imp::output.append(str, len);
}
