// Fixture for the VFS and FAT volume tests: an interpreter instance (heap, state) per test, RAM
// block devices, and helpers to call methods and look at exceptions.
//
// Two kinds of RAM device exercise the two ways a volume reaches its device:
//   * RamDevice::python(): a type with readblocks/writeblocks/ioctl methods, called through the
//     Python block-device protocol (method calls with a bytearray view);
//   * RamDevice::native(): a type with the native block-device protocol (direct functions).
// Both count block reads, and can be told to fail their transfers (answer False) or to raise.
#pragma once

#include <gtest/gtest.h>

#include <initializer_list>
#include <string>
#include <vector>

#include "../../py/vn_fixture.h"
#include "extmod/vfs.h"
#include "extmod/vfs_fat.h"
#include "py/objstr.h"
#include "py/runtime.h"

struct RamDevice {
    vn_obj_base_t base;
    std::vector<uint8_t> *data;
    uint32_t reads;   // blocks read
    uint32_t writes;  // blocks written
    enum Fail { NONE, ANSWER_FALSE, RAISE } fail;
    bool read_only;

    // A device of `blocks` zeroed 512-byte blocks, kept in `storage` (owned by the test).
    static RamDevice make(const vn_obj_type_t *type, std::vector<uint8_t> *storage, uint32_t blocks) {
        storage->assign((size_t)blocks * 512, 0);
        return RamDevice{{type}, storage, 0, 0, NONE, false};
    }
    vn_obj_t obj() { return VN_OBJ_FROM_PTR(this); }
    uint32_t blocks() const { return (uint32_t)(data->size() / 512); }
};

extern const vn_obj_type_t ram_device_python_type;
extern const vn_obj_type_t ram_device_native_type;

class VfsTest : public VnFixture {
  protected:
    size_t heap_bytes() const override { return 512 * 1024; }

    static qstr q(const char *s) { return vn_test::q(s); }
    static vn_obj_t str(const std::string &s) { return vn_obj_new_str(s.data(), s.size()); }
    static vn_obj_t bytes(const std::string &s) {
        return vn_obj_new_bytes(reinterpret_cast<const uint8_t *>(s.data()), s.size());
    }
    static std::string text(vn_obj_t o) {
        size_t len;
        const char *d = vn_obj_str_get_data(o, &len);
        return std::string(d, len);
    }
    static vn_int_t integer(vn_obj_t o) { return vn_obj_get_int(o); }

    // obj.name(*args)
    static vn_obj_t call(vn_obj_t obj, const char *name, std::initializer_list<vn_obj_t> args = {}) {
        vn_obj_t buf[2 + 8];
        vn_load_method(obj, q(name), buf);
        size_t n = 0;
        for (vn_obj_t a : args) {
            buf[2 + n++] = a;
        }
        return vn_call_method_n_kw(n, 0, buf);
    }

    // The exception `f` raised (null when none).
    template <typename F> static vn_obj_t raised(F &&f) { return vn_test::catch_exc(f); }

    // The errno of an OSError (its first argument), -1 for anything else.
    static int oserror(vn_obj_t exc) {
        if (exc == VN_OBJ_NULL || !vn_obj_exception_match(exc, &vn_type_OSError)) {
            return -1;
        }
        vn_obj_t v = vn_obj_exception_get_value(exc);
        return VN_OBJ_IS_SMALL_INT(v) ? (int)VN_OBJ_SMALL_INT_VALUE(v) : -1;
    }
    static std::string line(vn_obj_t exc) { return vn_test::exception_line(exc); }

    // A formatted FAT volume over `dev`.
    static vn_obj_t new_volume(RamDevice *dev) {
        vn_obj_t vfs_type = VN_OBJ_FROM_PTR(&vn_type_vfs_fat);
        call(vfs_type, "mkfs", {dev->obj()});
        vn_obj_t arg = dev->obj();
        return vn_call_function_n_kw(vfs_type, 1, 0, &arg);
    }
    static fs_user_mount_t *vol(vn_obj_t v) { return static_cast<fs_user_mount_t *>(VN_OBJ_TO_PTR(v)); }

    static vn_obj_t open(vn_obj_t vfs, const std::string &path, const char *mode) {
        return call(vfs, "open", {str(path), str(mode)});
    }
    // Writes a whole file through the volume.
    static void put_file(vn_obj_t vfs, const std::string &path, const std::string &data) {
        vn_obj_t f = open(vfs, path, "wb");
        call(f, "write", {bytes(data)});
        call(f, "close");
    }
    static std::string get_file(vn_obj_t vfs, const std::string &path) {
        vn_obj_t f = open(vfs, path, "rb");
        std::string out = text(call(f, "read"));
        call(f, "close");
        return out;
    }
};
