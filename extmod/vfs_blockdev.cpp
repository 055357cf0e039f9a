// Block-device calls: native functions, or the Python block-device protocol.
//
// Python methods are called as readblocks(block_number, buffer) / writeblocks(block_number,
// buffer) with a bytearray that views the transfer buffer in place. Their answer: None or True
// is success, False an I/O error, an integer <= 0 that error number (0 is success), a positive
// integer an invalid answer.
#include "extmod/vfs_blockdev.h"

#include <cstring>

#include "extmod/vfs.h"
#include "py/objexcept.h"
#include "py/runtime.h"

namespace {

// The flag decides how the three-word method arrays are read: with it set, word 1 is a context and
// word 2 a C function pointer; without it, words 0 and 1 are a loaded Python method. Every use of
// those words must test it first.
bool is_native(const vn_vfs_blockdev_t *self) {
    return (vn_vfs_blockdev_flags(self) & BDEV_NATIVE_CALLS) != 0;
}

// Undoes the cast made in vn_vfs_blockdev_init_native, so F must be the exact type that was stored
// in that slot.
template <typename F> F native_fun(vn_obj_t word) {
    return reinterpret_cast<F>(word);
}

// The constants are compared by identity before the integer conversion is tried. For example,
// False gives -5, an answer of -30 passes through as -30, and 3 gives -22, as does an object that
// is no integer.
int answer_to_error(vn_obj_t answer) {
    if (answer == vn_const_none || answer == vn_const_true) {
        return 0;
    }
    if (answer == vn_const_false) {
        return -VN_VFS_EIO;
    }
    vn_int_t n;
    if (vn_obj_get_int_maybe(answer, &n)) {
        return n <= 0 ? static_cast<int>(n) : -VN_VFS_EINVAL;
    }
    return -VN_VFS_EINVAL;
}

// The first exception wins: if a read fails and a later sync fails too, the read's exception is
// the one vn_vfs_blockdev_raise_pending raises.
void keep_exception(vn_vfs_blockdev_t *self, vn_obj_t exc) {
    if (self->pending_exc == VN_OBJ_NULL) {
        self->pending_exc = exc;
    }
}

// Calls a prepared method with `n` arguments; null when it raised (the exception is kept).
vn_obj_t call_protected(vn_vfs_blockdev_t *self, const vn_obj_t *meth, size_t n, vn_obj_t a0, vn_obj_t a1) {
    nlr_buf_t nlr;
    if (nlr_push(&nlr) == 0) {
        vn_obj_t call[4] = {meth[0], meth[1], a0, a1};
        vn_obj_t answer = vn_call_method_n_kw(n, 0, call);
        // The handler has to be popped before returning, since it lives in this stack frame.
        nlr_pop();
        return answer;
    }
    keep_exception(self, nlr.ret_val);
    return VN_OBJ_NULL;
}

// Values too large for a small integer become a heap integer, built as unsigned so that a high
// block number doesn't turn negative.
vn_obj_t small_or_big(uint32_t v) {
    return v <= static_cast<uint32_t>(VN_SMALL_INT_MAX) ? VN_OBJ_NEW_SMALL_INT(static_cast<vn_int_t>(v))
                                                        : vn_obj_new_int_from_uint(v);
}

// A Python transfer of `count` blocks at `buf`.
int python_transfer(vn_vfs_blockdev_t *self, const vn_obj_t *meth, uint32_t block, uint32_t count, void *buf) {
    nlr_buf_t nlr;
    if (nlr_push(&nlr) == 0) {
        // The view and the block number are made under the handler too, so a failed allocation is
        // kept like an exception from the method and comes back as -5.
        vn_obj_t view = vn_obj_new_bytearray_by_ref(count * self->block_size, buf);
        vn_obj_t call[4] = {meth[0], meth[1], small_or_big(block), view};
        vn_obj_t answer = vn_call_method_n_kw(2, 0, call);
        nlr_pop();
        return answer_to_error(answer);
    }
    keep_exception(self, nlr.ret_val);
    return -VN_VFS_EIO;
}

}  // namespace

void vn_vfs_blockdev_init_native(vn_vfs_blockdev_t *self, vn_obj_t context, vn_vfs_blockdev_read_fun_t read,
                                 vn_vfs_blockdev_write_fun_t write, vn_vfs_blockdev_ioctl_fun_t ioctl) {
    // Flags other than these two survive, so a device can be initialised again without losing its
    // other settings.
    uint16_t keep = vn_vfs_blockdev_flags(self) & static_cast<uint16_t>(~(BDEV_NATIVE_CALLS | BDEV_HAS_IOCTL));
    memset(self->readblocks, 0, sizeof(self->readblocks));
    memset(self->writeblocks, 0, sizeof(self->writeblocks));
    memset(&self->u, 0, sizeof(self->u));
    self->pending_exc = VN_OBJ_NULL;
    self->block_size = 512;
    self->readblocks[1] = context;
    self->readblocks[2] = reinterpret_cast<vn_obj_t>(read);
    if (write != nullptr) {
        self->writeblocks[0] = context;  // marks the device writable
        self->writeblocks[1] = context;
        self->writeblocks[2] = reinterpret_cast<vn_obj_t>(write);
    }
    self->u.ioctl[1] = context;
    self->u.ioctl[2] = reinterpret_cast<vn_obj_t>(ioctl);
    uint16_t calls = BDEV_NATIVE_CALLS | (ioctl != nullptr ? BDEV_HAS_IOCTL : 0);
    // Stored last and in a single write, after the words these flags describe are in place.
    __atomic_store_n(&self->flags, static_cast<uint16_t>(keep | calls), __ATOMIC_SEQ_CST);
}

void vn_vfs_blockdev_init(vn_vfs_blockdev_t *self, vn_obj_t bdev) {
    const auto *proto = static_cast<const vn_vfs_blockdev_proto_t *>(vn_proto_get(VN_QSTR_protocol_blockdev, bdev));
    if (proto != nullptr) {
        vn_vfs_blockdev_init_native(self, bdev, proto->readblocks, proto->writeblocks, proto->ioctl);
        return;
    }
    // Cleared before any method is loaded, so that Python method words are not taken for native
    // function pointers.
    vn_vfs_blockdev_set_flag(self, BDEV_NATIVE_CALLS | BDEV_HAS_IOCTL, false);
    self->pending_exc = VN_OBJ_NULL;
    self->block_size = 512;
    memset(self->readblocks, 0, sizeof(self->readblocks));
    memset(self->writeblocks, 0, sizeof(self->writeblocks));
    memset(&self->u, 0, sizeof(self->u));
    vn_load_method(bdev, VN_QSTR_readblocks, self->readblocks);
    // Optional: without the method, writeblocks[0] stays null and vn_vfs_blockdev_write answers
    // -30 (read-only).
    vn_load_method_maybe(bdev, VN_QSTR_writeblocks, self->writeblocks);
    vn_load_method_maybe(bdev, VN_QSTR_ioctl, self->u.ioctl);
    if (self->u.ioctl[0] != VN_OBJ_NULL) {
        vn_vfs_blockdev_set_flag(self, BDEV_HAS_IOCTL, true);
    } else {
        // Without ioctl the device falls back on the older methods: sync may be missing, while
        // count is loaded as a required method.
        vn_load_method_maybe(bdev, VN_QSTR_sync, self->u.old.sync);
        vn_load_method(bdev, VN_QSTR_count, self->u.old.count);
    }
}

int vn_vfs_blockdev_read(vn_vfs_blockdev_t *self, uint32_t block, uint32_t count, uint8_t *buf) {
    if (is_native(self)) {
        auto fun = native_fun<vn_vfs_blockdev_read_fun_t>(self->readblocks[2]);
        // A native function reports only success or failure, so any nonzero result becomes -5.
        return fun(self->readblocks[1], buf, block, count) == 0 ? 0 : -VN_VFS_EIO;
    }
    return python_transfer(self, self->readblocks, block, count, buf);
}

int vn_vfs_blockdev_write(vn_vfs_blockdev_t *self, uint32_t block, uint32_t count, const uint8_t *buf) {
    if (self->writeblocks[0] == VN_OBJ_NULL) {
        return -VN_VFS_EROFS;
    }
    if (is_native(self)) {
        auto fun = native_fun<vn_vfs_blockdev_write_fun_t>(self->writeblocks[2]);
        return fun(self->writeblocks[1], buf, block, count) == 0 ? 0 : -VN_VFS_EIO;
    }
    // The Python method gets a writable view, but it only reads it.
    return python_transfer(self, self->writeblocks, block, count, const_cast<uint8_t *>(buf));
}

// Null means failure. On the Python path the exception is kept in pending_exc; a failing or absent
// native ioctl returns null without setting one, so callers must check the result itself.
vn_obj_t vn_vfs_blockdev_ioctl(vn_vfs_blockdev_t *self, uint32_t cmd, uint32_t arg) {
    uint16_t flags = vn_vfs_blockdev_flags(self);
    if (flags & BDEV_NATIVE_CALLS) {
        auto fun = native_fun<vn_vfs_blockdev_ioctl_fun_t>(self->u.ioctl[2]);
        uint32_t value = 0;
        if (fun == nullptr || !fun(self->u.ioctl[1], cmd, arg, &value)) {
            return VN_OBJ_NULL;
        }
        return small_or_big(value);
    }
    if (flags & BDEV_HAS_IOCTL) {
        return call_protected(self, self->u.ioctl, 2, VN_OBJ_NEW_SMALL_INT(static_cast<vn_int_t>(cmd)),
                              small_or_big(arg));
    }
    switch (cmd) {
        case BLOCKDEV_IOCTL_SYNC:
            if (self->u.old.sync[0] != VN_OBJ_NULL) {
                return call_protected(self, self->u.old.sync, 0, VN_OBJ_NULL, VN_OBJ_NULL);
            }
            // With no sync method there is nothing to flush, which counts as success.
            return vn_const_none;
        case BLOCKDEV_IOCTL_BLOCK_COUNT:
            return call_protected(self, self->u.old.count, 0, VN_OBJ_NULL, VN_OBJ_NULL);
        default:
            return vn_const_none;
    }
}

void vn_vfs_blockdev_raise_pending(vn_vfs_blockdev_t *self) {
    vn_obj_t exc = self->pending_exc;
    if (exc != VN_OBJ_NULL) {
        // Cleared first because nlr_raise does not return; a leftover value would be raised again
        // later and would stop keep_exception from recording a newer one.
        self->pending_exc = VN_OBJ_NULL;
        nlr_raise(exc);
    }
}
