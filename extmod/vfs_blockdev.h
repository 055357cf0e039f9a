// Block devices under a FAT volume: prepared calls to a Python object's readblocks, writeblocks
// and ioctl (or sync and count) methods, or direct functions of a native device.
//
// The flag word is shared between threads: the USB mass-storage thread tests the write flags and
// may set BDEV_LOCKED, the main thread changes the rest. Every access goes through the atomic
// helpers below, so a flag change is never lost to a concurrent one.
#pragma once

#include <cstddef>
#include <cstdint>

#include "py/obj.h"

// Flags of vn_vfs_blockdev_t.
constexpr uint16_t BDEV_NATIVE_CALLS = 0x01;                // direct functions, not Python methods
constexpr uint16_t BDEV_HAS_IOCTL = 0x04;                   // a control call exists
constexpr uint16_t BDEV_NO_FILESYSTEM = 0x08;               // no FAT volume was found at creation
constexpr uint16_t BDEV_USB_WRITABLE = 0x10;                // the USB host may write
constexpr uint16_t BDEV_CONCURRENT_WRITE_PROTECTED = 0x20;  // only one side may write
constexpr uint16_t BDEV_LOCKED = 0x40;                      // one writer holds the device
constexpr uint16_t BDEV_IGNORE_WRITE_PROTECTION = 0x80;     // the holder writes regardless

// Control operations (the `ioctl(op, arg)` protocol of block devices).
enum : uint32_t {
    BLOCKDEV_IOCTL_INIT = 1,
    BLOCKDEV_IOCTL_DEINIT = 2,
    BLOCKDEV_IOCTL_SYNC = 3,
    BLOCKDEV_IOCTL_BLOCK_COUNT = 4,
    BLOCKDEV_IOCTL_BLOCK_SIZE = 5,
};

// Direct functions of a native device; `self` is the device object. Reads and writes answer 0 on
// success; the control function answers false for an operation it does not know.
typedef int (*vn_vfs_blockdev_read_fun_t)(vn_obj_t self, uint8_t *buf, uint32_t block, uint32_t count);
typedef int (*vn_vfs_blockdev_write_fun_t)(vn_obj_t self, const uint8_t *buf, uint32_t block, uint32_t count);
typedef bool (*vn_vfs_blockdev_ioctl_fun_t)(vn_obj_t self, uint32_t cmd, uint32_t arg, uint32_t *value);

// A native device type offers its functions through its protocol slot (an SD card, for one).
struct vn_vfs_blockdev_proto_t {
    uint16_t name;  // VN_QSTR_protocol_blockdev
    vn_vfs_blockdev_read_fun_t readblocks;
    vn_vfs_blockdev_write_fun_t writeblocks;  // null for a read-only device
    vn_vfs_blockdev_ioctl_fun_t ioctl;
};

struct vn_vfs_blockdev_t {
    uint16_t flags;
    size_t block_size;
    // A prepared method call: method, self, then room for the arguments. With
    // BDEV_NATIVE_CALLS, word 1 is the context and word 2 the direct function.
    vn_obj_t readblocks[5];
    vn_obj_t writeblocks[5];  // word 0 null: the device is read-only
    union {
        vn_obj_t ioctl[4];
        struct {
            vn_obj_t sync[2];   // optional
            vn_obj_t count[2];  // required without ioctl
        } old;
    } u;
    // An exception raised by a Python method during a FAT operation. The FAT code sees an I/O
    // error and unwinds normally; the volume re-raises this exception once the operation is over,
    // so no exception ever jumps through the FAT code's frames.
    vn_obj_t pending_exc;
};

// The record's pinned layout: flags, the block size, two five-word calls, the
// four-word control union (one word per pointer on the 32-bit target).
static_assert(offsetof(vn_vfs_blockdev_t, block_size) == sizeof(void *));
static_assert(offsetof(vn_vfs_blockdev_t, readblocks) == 2 * sizeof(void *));
static_assert(offsetof(vn_vfs_blockdev_t, writeblocks) == 7 * sizeof(void *));
static_assert(offsetof(vn_vfs_blockdev_t, u) == 12 * sizeof(void *));
static_assert(sizeof(((vn_vfs_blockdev_t *)nullptr)->u) == 4 * sizeof(void *));

// ---- Flags --------------------------------------------------------------------------------------

inline uint16_t vn_vfs_blockdev_flags(const vn_vfs_blockdev_t *b) {
    return __atomic_load_n(&b->flags, __ATOMIC_SEQ_CST);
}
inline void vn_vfs_blockdev_set_flag(vn_vfs_blockdev_t *b, uint16_t flag, bool on) {
    if (on) {
        __atomic_fetch_or(&b->flags, flag, __ATOMIC_SEQ_CST);
    } else {
        __atomic_fetch_and(&b->flags, static_cast<uint16_t>(~flag), __ATOMIC_SEQ_CST);
    }
}
// Sets `flag`; true when it was clear before (this caller took it).
inline bool vn_vfs_blockdev_take_flag(vn_vfs_blockdev_t *b, uint16_t flag) {
    return (__atomic_fetch_or(&b->flags, flag, __ATOMIC_SEQ_CST) & flag) == 0;
}
// Python may write unless the USB host may and only one side may (and the current holder does
// not ignore the protection).
inline bool vn_vfs_blockdev_writable_by_python(const vn_vfs_blockdev_t *b) {
    uint16_t f = vn_vfs_blockdev_flags(b);
    return (f & (BDEV_USB_WRITABLE | BDEV_CONCURRENT_WRITE_PROTECTED)) !=
               (BDEV_USB_WRITABLE | BDEV_CONCURRENT_WRITE_PROTECTED) ||
           (f & BDEV_IGNORE_WRITE_PROTECTION) != 0;
}
inline bool vn_vfs_blockdev_writable_by_usb(const vn_vfs_blockdev_t *b) {
    uint16_t f = vn_vfs_blockdev_flags(b);
    return (f & BDEV_CONCURRENT_WRITE_PROTECTED) == 0 || (f & (BDEV_USB_WRITABLE | BDEV_IGNORE_WRITE_PROTECTION)) != 0;
}

// ---- Calls --------------------------------------------------------------------------------------

// Prepares the calls for `bdev`: a native device (protocol slot) gets its direct functions;
// otherwise readblocks is required, writeblocks and ioctl are optional, and without ioctl, count
// is required (AttributeError) and sync optional. Keeps the flags other than the call flags.
void vn_vfs_blockdev_init(vn_vfs_blockdev_t *self, vn_obj_t bdev);
// The same for direct functions given here (the internal drive).
void vn_vfs_blockdev_init_native(vn_vfs_blockdev_t *self, vn_obj_t context, vn_vfs_blockdev_read_fun_t read,
                                 vn_vfs_blockdev_write_fun_t write, vn_vfs_blockdev_ioctl_fun_t ioctl);

// Reads or writes `count` blocks; 0, or a negative error number. Never raises (see pending_exc);
// writing a device without writeblocks answers -EROFS.
int vn_vfs_blockdev_read(vn_vfs_blockdev_t *self, uint32_t block, uint32_t count, uint8_t *buf);
int vn_vfs_blockdev_write(vn_vfs_blockdev_t *self, uint32_t block, uint32_t count, const uint8_t *buf);
// A control operation: the answer (None or an int; a native device answers its value as an int),
// or null when the device refused it or raised. Never raises. Without ioctl, SYNC calls sync()
// (None when there is none), BLOCK_COUNT calls count(), and everything else answers None.
vn_obj_t vn_vfs_blockdev_ioctl(vn_vfs_blockdev_t *self, uint32_t cmd, uint32_t arg);

// Raises, and clears, an exception a Python method raised during the last operation, if any.
void vn_vfs_blockdev_raise_pending(vn_vfs_blockdev_t *self);
