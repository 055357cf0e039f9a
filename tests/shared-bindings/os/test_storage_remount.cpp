// storage.remount and os.sync on the internal drive: who may write afterwards (Python or the
// USB host), which paths are mount points, and that a remount takes the device back from a USB
// host that held it.
#include <gtest/gtest.h>

#include <string>

#include "../../ports/zephyr-lk/test_support.h"
#include "../../py/vn_fixture.h"
#include "extmod/vfs.h"
#include "extmod/vfs_fat.h"
#include "host/host.h"
#include "ports/zephyr-lk/supervisor/internal_flash.h"
#include "py/objstr.h"
#include "shared-bindings/os/__init__.h"
#include "shared-bindings/storage/__init__.h"
#include "supervisor/port_heap.h"
#include "supervisor/shared/filesystem.h"

namespace {

class Remount : public VnFixture {
  protected:
    TempDir dir;

    void SetUp() override {
        static bool heap_ready = false;
        if (!heap_ready) {
            port_heap_init();
            heap_ready = true;
        }
        VnFixture::SetUp();
        ASSERT_TRUE(lk_host_set_board_dir(dir.path.c_str()));
        supervisor_flash_init();
        supervisor_flash_release_cache();
        ASSERT_TRUE(filesystem_init(true, false));
        vol = filesystem_larkspin();
        ASSERT_NE(vol, nullptr);
        // What the run loop sets before every run: the USB host writes, Python may not.
        filesystem_set_internal_writable_by_usb(true);
        filesystem_set_internal_concurrent_write_protection(true);
    }
    void TearDown() override {
        filesystem_flush();
        VnFixture::TearDown();
    }

    // The OSError number a remount raises, 0 when it returns.
    int remount(const char *path, bool readonly, bool disable_protection) {
        vn_obj_t exc = vn_test::catch_exc([&] { common_hal_storage_remount(path, readonly, disable_protection); });
        if (exc == VN_OBJ_NULL) {
            return 0;
        }
        EXPECT_TRUE(vn_obj_is_subclass_fast(VN_OBJ_FROM_PTR(vn_obj_get_type(exc)),
                                            VN_OBJ_FROM_PTR(&vn_type_OSError)))
            << vn_test::exception_line(exc);
        return static_cast<int>(vn_obj_get_int(vn_obj_exception_get_value(exc)));
    }

    fs_user_mount_t *vol = nullptr;
};

struct RemountCase {
    const char *path;
    bool readonly;
    bool disable_protection;
    int error;          // OSError number, 0: accepted
    bool python_writes; // afterwards
    bool usb_writes;
};

const RemountCase remount_cases[] = {
    // The usual boot.py line: Python writes, the host sees a write-protected drive.
    {"/", false, false, 0, true, false},
    // The reverse.
    {"/", true, false, 0, false, true},
    // Both sides at once, at the caller's risk.
    {"/", false, true, 0, true, true},
    {"/", true, true, 0, true, true},
    // The path is made absolute first.
    {".", false, false, 0, true, false},
    {"//", false, false, 0, true, false},
    {"/./", false, false, 0, true, false},
    {"/lib/..", false, false, 0, true, false},
    // Not a mount point: nothing changes.
    {"/lib", false, false, VN_VFS_EINVAL, false, true},
    {"/code.py", false, false, VN_VFS_EINVAL, false, true},
    {"/missing/dir", false, false, VN_VFS_EINVAL, false, true},
    {"/lib/.", false, false, VN_VFS_EINVAL, false, true},
    {"", false, false, VN_VFS_EINVAL, false, true},
};

TEST_F(Remount, WhoMayWriteAfterwards) {
    for (const RemountCase &c : remount_cases) {
        SCOPED_TRACE(testing::Message() << "remount(" << c.path << ", readonly=" << c.readonly
                                        << ", disable=" << c.disable_protection << ")");
        filesystem_set_internal_writable_by_usb(true);
        filesystem_set_internal_concurrent_write_protection(true);
        EXPECT_EQ(remount(c.path, c.readonly, c.disable_protection), c.error);
        EXPECT_EQ(filesystem_is_writable_by_python(vol), c.python_writes);
        EXPECT_EQ(filesystem_is_writable_by_usb(vol), c.usb_writes);
    }
}

TEST_F(Remount, TakesTheDriveBackFromTheUsbHost) {
    ASSERT_TRUE(blockdev_lock(vol)) << "the USB host takes the device";
    EXPECT_FALSE(blockdev_lock(vol)) << "held";
    EXPECT_EQ(remount("/", false, false), 0);
    EXPECT_TRUE(blockdev_lock(vol)) << "the remount released the device";
    blockdev_unlock(vol);
}

TEST_F(Remount, PythonWritesOnlyAfterARemount) {
    vn_obj_t exc = vn_test::catch_exc([&] { vn_vfs_mkdir(vn_obj_new_str("/made", 5)); });
    ASSERT_NE(exc, VN_OBJ_NULL);
    EXPECT_EQ(vn_test::exception_line(exc), "OSError: [Errno 30] Read-only filesystem");
    EXPECT_EQ(remount("/", false, false), 0);
    exc = vn_test::catch_exc([&] {
        vn_vfs_mkdir(vn_obj_new_str("/made", 5));
        common_hal_os_sync();
    });
    EXPECT_EQ(exc, VN_OBJ_NULL) << vn_test::exception_line(exc);
    EXPECT_FALSE(supervisor_flash_has_pending_writes()) << "sync wrote the cache back";
}

}  // namespace
