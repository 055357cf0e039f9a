// The RAM block devices of the VFS tests (see vfs_fixture.h).
#include <cstring>

#include "extmod/vfs_blockdev.h"
#include "vfs_fixture.h"

namespace {

// Serves 512-byte blocks out of a RamDevice's memory through two interfaces: Python methods
// (readblocks, writeblocks, ioctl) and a native protocol table. Both end in transfer, which checks
// the range and the read-only flag, copies the data and counts the blocks moved. The device's fail
// setting is checked before that, so a simulated failure changes neither data nor counters. The
// two object types at the end select the interface, while this unchecked cast serves both and
// needs an object that really is a RamDevice.
RamDevice *dev_of(vn_obj_t o) {
    return static_cast<RamDevice *>(VN_OBJ_TO_PTR(o));
}

// The transfer of `count` blocks; false when the device refuses it.
bool transfer(RamDevice *d, uint32_t block, uint8_t *buf, uint32_t count, bool write) {
    // The sum is made in 64 bits so that it cannot wrap: block 0xFFFFFFFF with count 2 gives
    // 0x100000001 and is refused, where 32 bits would give 1 and pass.
    if ((uint64_t)block + count > d->blocks() || (write && d->read_only)) {
        return false;
    }
    uint8_t *at = d->data->data() + (size_t)block * 512;
    if (write) {
        memcpy(at, buf, (size_t)count * 512);
        // The counters go up by blocks, not by calls: one write of 4 blocks adds 4.
        d->writes += count;
    } else {
        memcpy(buf, at, (size_t)count * 512);
        d->reads += count;
    }
    return true;
}

// ---- Python protocol ------------------------------------------------------------------------------

vn_obj_t py_transfer(vn_obj_t self, vn_obj_t block_in, vn_obj_t buf_in, bool write) {
    RamDevice *d = dev_of(self);
    // RAISE throws out of the call, while ANSWER_FALSE returns False as an ordinary result, so a
    // caller can be tested against both kinds of failure.
    if (d->fail == RamDevice::RAISE) {
        vn_raise_ValueError("device trouble");
    }
    if (d->fail == RamDevice::ANSWER_FALSE) {
        return vn_const_false;
    }
    vn_buffer_info_t buf;
    // Writable access is requested in both directions, so writeblocks also needs a writable
    // buffer.
    vn_get_buffer_raise(buf_in, &buf, VN_BUFFER_RW);
    // Only whole blocks are accepted: 1024 bytes make 2 blocks, 700 bytes answer -22 before any
    // copying.
    if (buf.len % 512 != 0) {
        return VN_OBJ_NEW_SMALL_INT(-22);
    }
    // A negative block number turns into a huge unsigned one, which the range check in transfer
    // then refuses, giving -5.
    bool ok = transfer(d, (uint32_t)vn_obj_get_int(block_in), (uint8_t *)buf.buf, (uint32_t)(buf.len / 512), write);
    return ok ? vn_const_none : VN_OBJ_NEW_SMALL_INT(-5);
}

vn_obj_t py_readblocks(vn_obj_t self, vn_obj_t block, vn_obj_t buf) {
    return py_transfer(self, block, buf, false);
}
VN_DEFINE_CONST_FUN_OBJ_3(py_readblocks_obj, py_readblocks);

vn_obj_t py_writeblocks(vn_obj_t self, vn_obj_t block, vn_obj_t buf) {
    return py_transfer(self, block, buf, true);
}
VN_DEFINE_CONST_FUN_OBJ_3(py_writeblocks_obj, py_writeblocks);

vn_obj_t py_ioctl(vn_obj_t self, vn_obj_t op_in, vn_obj_t arg) {
    (void)arg;
    RamDevice *d = dev_of(self);
    switch (vn_obj_get_int(op_in)) {
        case BLOCKDEV_IOCTL_BLOCK_COUNT:
            return VN_OBJ_NEW_SMALL_INT((vn_int_t)d->blocks());
        case BLOCKDEV_IOCTL_BLOCK_SIZE:
            return VN_OBJ_NEW_SMALL_INT(512);
        default:
            return VN_OBJ_NEW_SMALL_INT(0);
    }
}
VN_DEFINE_CONST_FUN_OBJ_3(py_ioctl_obj, py_ioctl);

const vn_rom_map_elem_t py_locals_table[] = {
    {VN_ROM_QSTR(VN_QSTR_readblocks), VN_ROM_PTR(&py_readblocks_obj)},
    {VN_ROM_QSTR(VN_QSTR_writeblocks), VN_ROM_PTR(&py_writeblocks_obj)},
    {VN_ROM_QSTR(VN_QSTR_ioctl), VN_ROM_PTR(&py_ioctl_obj)},
};
VN_DEFINE_CONST_DICT(py_locals, py_locals_table);

// ---- native protocol ------------------------------------------------------------------------------

int native_read(vn_obj_t self, uint8_t *buf, uint32_t block, uint32_t count) {
    RamDevice *d = dev_of(self);
    // The conditional applies to the whole && expression: 0 only when no failure is set and the
    // transfer succeeded. Here RAISE and ANSWER_FALSE look alike, both giving 1 with no exception.
    return d->fail == RamDevice::NONE && transfer(d, block, buf, count, false) ? 0 : 1;
}

int native_write(vn_obj_t self, const uint8_t *buf, uint32_t block, uint32_t count) {
    RamDevice *d = dev_of(self);
    // Casting const away is sound because transfer only reads from the buffer when writing to the
    // device.
    return d->fail == RamDevice::NONE && transfer(d, block, const_cast<uint8_t *>(buf), count, true) ? 0 : 1;
}

bool native_ioctl(vn_obj_t self, uint32_t cmd, uint32_t arg, uint32_t *value) {
    (void)arg;
    RamDevice *d = dev_of(self);
    *value = 0;
    switch (cmd) {
        case BLOCKDEV_IOCTL_INIT:
        case BLOCKDEV_IOCTL_DEINIT:
        case BLOCKDEV_IOCTL_SYNC:
            return true;
        case BLOCKDEV_IOCTL_BLOCK_COUNT:
            *value = d->blocks();
            return true;
        case BLOCKDEV_IOCTL_BLOCK_SIZE:
            *value = 512;
            return true;
        // Unknown commands are refused with the value left at 0, whereas py_ioctl answers 0 for
        // them.
        default:
            return false;
    }
}

const vn_vfs_blockdev_proto_t native_proto = {VN_QSTR_protocol_blockdev, native_read, native_write, native_ioctl};

}  // namespace

// This type offers only the method table and the next one only the protocol table, so the type
// given to a device decides which path the tests exercise.
VN_DEFINE_CONST_OBJ_TYPE(ram_device_python_type, VN_QSTR_object, VN_TYPE_FLAG_NONE,
                         locals_dict, &py_locals);
VN_DEFINE_CONST_OBJ_TYPE(ram_device_native_type, VN_QSTR_object, VN_TYPE_FLAG_NONE,
                         protocol, &native_proto);
