// The mass-storage function over the internal drive: who may write, the disk's range, the
// generated boot record, and auto-reload around the host's writes and its synchronise.
#include <errno.h>
#include <gtest/gtest.h>

#include <vector>

#include "../../../../supervisor/filesystem/drive_fixture.h"
#include "ports/zephyr-lk/supervisor/usb_msc.h"
#include "rtos/disk.h"
#include "rtos/usb.h"
#include "supervisor/background_callback.h"
#include "supervisor/shared/reload.h"

namespace {

// Acts as a USB host on the mass-storage function, with sector reads, writes and synchronise
// calls, and checks the effect on the drive's lock, the flash cache and auto-reload. Many tests
// start by expecting USB_MSC_OK from usb_msc_status, because that call also takes the drive's lock
// for the host, which keeps it until usb_msc_eject. Disk sector 0 is the generated boot record, so
// disk sector n is block n - 1 of the volume. SetUp gives write access to the USB side, and
// TearDown undoes the lock and the auto-reload state, which outlive a single test.
struct UsbMsc : DriveTest {
    fs_user_mount_t *vol = nullptr;

    void SetUp() override {
        DriveTest::SetUp();
        ASSERT_TRUE(filesystem_init(true, false));
        vol = filesystem_larkspin();
        ASSERT_EQ(usb_msc_disk_register(), 0);
        // As the run loop leaves it before boot.py: the host writes, Python reads.
        filesystem_set_internal_concurrent_write_protection(true);
        filesystem_set_internal_writable_by_usb(true);
        autoreload_enable();
    }

    // The order matters: the eject lets go of the lock, then queued background work runs while the
    // drive still exists. The resume lifts a suspension left by a test that ended between a write
    // and its synchronise. The base fixture goes last.
    void TearDown() override {
        usb_msc_eject();
        background_callback_run_all();
        autoreload_reset();
        autoreload_resume(AUTORELOAD_SUSPEND_USB);
        DriveTest::TearDown();
    }

    // The first sector of the FAT area in the disk image.
    static uint32_t fat_area_start() {
        std::vector<uint8_t> boot(kBlock);
        EXPECT_EQ(flash_read_blocks(0, boot.data(), 1, 1), 0);
        // Bytes 14 and 15 of a FAT boot sector hold the number of reserved sectors, low byte
        // first, and the FAT follows them. The 1 accounts for the boot record in front: one
        // reserved sector puts the FAT at disk sector 2.
        return 1 + (boot[14] | (boot[15] << 8));
    }
};

TEST_F(UsbMsc, StatusFollowsTheWriteAccessAndTheLock) {
    struct Case {
        bool usb_writable;
        bool concurrent;
        bool held_by_other;
        usb_msc_status_t status;
        int write_result;
    };
    // The second row shows that without concurrent write protection the host may write even when
    // USB has no write access. In the last row USB has access, but another holder of the lock
    // still keeps it out.
    const Case cases[] = {
        {true, true, false, USB_MSC_OK, 0},
        {false, false, false, USB_MSC_OK, 0},
        {false, true, false, USB_MSC_WRITE_PROTECTED, -EPERM},
        {true, true, true, USB_MSC_WRITE_PROTECTED, -EPERM},
    };
    std::vector<uint8_t> data(kBlock, 0x5A);
    // The writes go to the last sector, which keeps the 0x5A pattern away from the boot sector and
    // the FAT.
    uint32_t last = usb_msc_sector_count() - 1;
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << "usb " << c.usb_writable << " concurrent " << c.concurrent << " held "
                                        << c.held_by_other);
        filesystem_set_writable_by_usb(vol, c.usb_writable);
        filesystem_set_concurrent_write_protection(vol, c.concurrent);
        if (c.held_by_other) {
            ASSERT_TRUE(filesystem_lock(vol));
        }
        EXPECT_EQ(usb_msc_status(), c.status);
        EXPECT_EQ(usb_msc_write(data.data(), last, 1), c.write_result);
        if (c.held_by_other) {
            filesystem_unlock(vol);
        }
        // Lets go of the lock that an OK status took; if the host still held it, the
        // filesystem_lock of the last row would fail.
        usb_msc_eject();
    }
}

TEST_F(UsbMsc, TheHostHoldsTheDriveUntilItLetsGo) {
    ASSERT_EQ(usb_msc_status(), USB_MSC_OK);
    EXPECT_FALSE(filesystem_lock(vol)) << "the web workflow must wait";
    usb_msc_eject();
    ASSERT_TRUE(filesystem_lock(vol)) << "released at the eject";
    filesystem_unlock(vol);
}

// storage.remount changes who may write and releases the drive's lock at once; a host that
// stays attached must hold the lock again before it writes, or another writer could take it.
TEST_F(UsbMsc, AfterARemountTheHostTakesTheLockAgainBeforeItWrites) {
    std::vector<uint8_t> data(kBlock, 0xA5);
    uint32_t last = usb_msc_sector_count() - 1;
    ASSERT_EQ(usb_msc_status(), USB_MSC_OK);
    const bool usb_writable[] = {false, true};  // remount(readonly=False), then readonly=True
    for (bool writable : usb_writable) {
        filesystem_set_writable_by_usb(vol, writable);
        // Takes the lock away without telling the mass-storage function, so the write below cannot
        // rely on having held it earlier.
        blockdev_unlock(vol);
        // The first pass is refused because USB has no write access. In the second the write takes
        // the lock by itself, with no status call in between, as the final check shows.
        EXPECT_EQ(usb_msc_write(data.data(), last, 1), writable ? 0 : -EPERM);
    }
    EXPECT_FALSE(filesystem_lock(vol)) << "the host holds the drive again";
}

TEST_F(UsbMsc, TheDisksRange) {
    uint32_t sectors = usb_msc_sector_count();
    ASSERT_EQ(sectors, kBlockCount + 1);
    ASSERT_EQ(usb_msc_status(), USB_MSC_OK);
    std::vector<uint8_t> buf(2 * kBlock);
    struct Case {
        uint32_t sector;
        uint32_t count;
        int result;
    };
    // The first two rows lie inside the disk, the second ending exactly at its last sector. In the
    // last row, sector plus count wraps to 1 in 32 bits, so a range check on that sum alone would
    // wrongly accept it.
    const Case cases[] = {{0, 2, 0}, {sectors - 1, 1, 0}, {sectors - 1, 2, -EIO}, {sectors, 1, -EIO},
                          {0xFFFFFFFFu, 2, -EIO}};
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << "sector " << c.sector << " count " << c.count);
        EXPECT_EQ(usb_msc_read(buf.data(), c.sector, c.count), c.result);
        // Writing back the bytes just read leaves the drive's contents as they were.
        std::vector<uint8_t> copy(buf);
        EXPECT_EQ(usb_msc_write(copy.data(), c.sector, c.count), c.result);
    }
}

TEST_F(UsbMsc, AWriteFromSectorZeroKeepsTheBootRecordAndWritesTheRest) {
    ASSERT_EQ(usb_msc_status(), USB_MSC_OK);
    std::vector<uint8_t> image(3 * kBlock);
    ASSERT_EQ(usb_msc_read(image.data(), 0, 3), 0);
    std::vector<uint8_t> changed(image);
    // The write must still report success for all three sectors, and the data for sector 1 must
    // come from the second block of the buffer although the first is dropped.
    for (size_t i = 0; i < kBlock; i++) {
        changed[i] = 0x11;  // the boot record: ignored
    }
    changed[2 * kBlock + 7] ^= 0xFF;  // a byte of the first reserved or FAT sector
    ASSERT_EQ(usb_msc_write(changed.data(), 0, 3), 0);
    std::vector<uint8_t> now(3 * kBlock);
    ASSERT_EQ(usb_msc_read(now.data(), 0, 3), 0);
    EXPECT_TRUE(std::equal(now.begin(), now.begin() + kBlock, image.begin())) << "boot record";
    EXPECT_TRUE(std::equal(now.begin() + kBlock, now.end(), changed.begin() + kBlock)) << "the rest";
    ASSERT_EQ(usb_msc_write(image.data() + kBlock, 1, 2), 0);  // put the volume back
    usb_msc_sync();
}

TEST_F(UsbMsc, AutoReloadWaitsForTheSynchroniseAndOnlyFileSystemDataTriggersIt) {
    ASSERT_EQ(usb_msc_status(), USB_MSC_OK);
    uint32_t fat = fat_area_start();
    ASSERT_GT(fat, 1u);
    struct Case {
        const char *what;
        uint32_t sector;
        bool triggers;
    };
    const Case cases[] = {
        {"the boot record", 0, false},
        {"the volume's boot sector", 1, false},
        {"the first FAT sector", fat, true},
        {"the last sector", kBlockCount, true},
    };
    std::vector<uint8_t> buf(kBlock);
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        // Clears the trigger left by the previous row, which would otherwise count as this row's
        // result.
        autoreload_reset();
        // The same bytes are read and written back, so the volume stays intact and the outcome
        // depends on which sector was written, not on a change in its data.
        ASSERT_EQ(usb_msc_read(buf.data(), c.sector, 1), 0);
        ASSERT_EQ(usb_msc_write(buf.data(), c.sector, 1), 0);
        autoreload_trigger();  // another writer's trigger meanwhile: ignored while suspended
        EXPECT_FALSE(autoreload_pending()) << "suspended while the host writes";
        ASSERT_EQ(usb_msc_sync(), 0);
        // For the rows that must not trigger, this also shows that the trigger ignored during the
        // suspension was not kept for later.
        EXPECT_EQ(autoreload_pending(), c.triggers);
        EXPECT_FALSE(supervisor_flash_has_pending_writes()) << "the synchronise reaches the flash";
        autoreload_reset();
        autoreload_trigger();
        EXPECT_TRUE(autoreload_pending()) << "resumed after the synchronise";
    }
}

TEST_F(UsbMsc, ASynchroniseThatCannotReachTheFlashFails) {
    ASSERT_EQ(usb_msc_status(), USB_MSC_OK);
    std::vector<uint8_t> buf(kBlock);
    ASSERT_EQ(usb_msc_read(buf.data(), 1, 1), 0);
    buf[100] ^= 0xFF;  // a change to the volume's boot sector: cached, its page is not erased
    ASSERT_EQ(usb_msc_write(buf.data(), 1, 1), 0);
    lk_host_flash_cut_power_after(0);  // every write and erase fails from here on
    EXPECT_EQ(usb_msc_sync(), -EIO);
    EXPECT_TRUE(supervisor_flash_has_pending_writes()) << "the data stays in the cache";
    lk_host_flash_cut_power_after(-1);
    EXPECT_EQ(usb_msc_sync(), 0) << "the next synchronise writes it back";
    // Disk sector 1 is block 0 of the volume; comparing the raw block shows that the change
    // reached the flash itself.
    EXPECT_EQ(raw_block(0), buf);
}

TEST_F(UsbMsc, WithoutADriveThereIsNoMedium) {
    // Empties the cache before the erase, so that no later write-back can put the boot sector
    // back.
    filesystem_flush();
    ASSERT_EQ(flash_area_erase(area(), 0, kPage), 0);  // the volume's boot sector is gone
    ASSERT_FALSE(filesystem_init(false, false));
    ASSERT_EQ(usb_msc_disk_register(), 0);
    EXPECT_EQ(usb_msc_status(), USB_MSC_NO_MEDIA);
    EXPECT_EQ(usb_msc_sector_count(), 0u);
    std::vector<uint8_t> buf(kBlock);
    EXPECT_EQ(usb_msc_read(buf.data(), 0, 1), -EIO);
    // A write with no medium gets the same error as a write-protected drive, while a read gets
    // -EIO.
    EXPECT_EQ(usb_msc_write(buf.data(), 1, 1), -EPERM);
}

// The same function as the USB stack reaches it: the RTOS disk USBD_MSC_DISK_NAME.
TEST_F(UsbMsc, TheRtosDisk) {
    disk_info *disk = disk_access_find(USBD_MSC_DISK_NAME);
    ASSERT_NE(disk, nullptr);
    EXPECT_EQ(usb_msc_disk_register(), 0) << "registering again changes nothing";
    EXPECT_EQ(disk_access_find(USBD_MSC_DISK_NAME), disk);
    // Calls go through the operations table, as they would from the USB stack, so the mapping of
    // the status values and ioctl codes is tested too.
    const disk_operations *ops = disk->ops;
    uint32_t value = 0;
    ASSERT_EQ(ops->ioctl(disk, DISK_IOCTL_GET_SECTOR_COUNT, &value), 0);
    EXPECT_EQ(value, kBlockCount + 1);
    ASSERT_EQ(ops->ioctl(disk, DISK_IOCTL_GET_SECTOR_SIZE, &value), 0);
    EXPECT_EQ(value, kBlock);
    EXPECT_EQ(ops->ioctl(disk, DISK_IOCTL_GET_ERASE_BLOCK_SZ, &value), -ENOTSUP);
    EXPECT_EQ(ops->ioctl(disk, DISK_IOCTL_CTRL_INIT, nullptr), -ENOTSUP);

    filesystem_set_writable_by_usb(vol, false);
    EXPECT_EQ(ops->status(disk), DISK_STATUS_WR_PROTECT);
    filesystem_set_writable_by_usb(vol, true);
    // Like usb_msc_status, an OK answer here takes the lock for the host.
    ASSERT_EQ(ops->status(disk), DISK_STATUS_OK);
    EXPECT_FALSE(filesystem_lock(vol)) << "the host holds the drive";
    std::vector<uint8_t> buf(kBlock);
    // With kBlockCount + 1 sectors, kBlockCount is the last valid number and the next one is out
    // of range.
    ASSERT_EQ(ops->read(disk, buf.data(), kBlockCount, 1), 0);
    EXPECT_EQ(ops->write(disk, buf.data(), kBlockCount, 1), 0);
    EXPECT_EQ(ops->read(disk, buf.data(), kBlockCount + 1, 1), -EIO);
    ASSERT_EQ(ops->ioctl(disk, DISK_IOCTL_CTRL_SYNC, nullptr), 0);
    EXPECT_FALSE(supervisor_flash_has_pending_writes());
    // Has the effect of an eject on the lock: the host held it until here, and afterwards another
    // writer can take it.
    ASSERT_EQ(ops->ioctl(disk, DISK_IOCTL_CTRL_DEINIT, nullptr), 0);
    EXPECT_TRUE(filesystem_lock(vol)) << "let go at the host's de-initialisation";
    filesystem_unlock(vol);
}

}  // namespace
