// The drive layer: the disk image (generated boot record, sectors over flash blocks), the fresh
// volume and its default files, the write-access flags and locks, the supervisor's file access,
// and the timing of write-backs through the tick.
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "drive_fixture.h"
#include "extmod/vfs.h"
#include "extmod/vfs_fat.h"
#include "lib/fat/fat.h"
#include "py/vnstate.h"
#include "supervisor/background_callback.h"
#include "supervisor/shared/filesystem.h"
#include "supervisor/shared/tick.h"

namespace {

using Drive = DriveTest;

// Reads through the drive layer, so sector 0 is the generated table. The buffer starts as 0xEE, so
// bytes the read did not fill look like neither zeros nor erased flash. It is returned even when
// the read fails; a caller that cares about the code must pass `result`.
std::vector<uint8_t> read_sectors(uint32_t sector, uint32_t count, int *result = nullptr) {
    std::vector<uint8_t> out(count * kBlock, 0xEE);
    int r = flash_read_blocks(0, out.data(), sector, count);
    if (result != nullptr) {
        *result = r;
    }
    return out;
}

TEST_F(Drive, SectorZeroIsAGeneratedPartitionTable) {
    std::vector<uint8_t> expect(kBlock, 0);
    // One partition entry in the master boot record layout: type 0x06, starting at sector 1, with
    // its length in little-endian order. The count 5104 is 0x13F0, so its bytes are 0xF0 and 0x13.
    const uint8_t entry[16] = {0x00, 0xFF, 0xFF, 0xFF, 0x06, 0xFF, 0xFF, 0xFF,
                               1, 0, 0, 0, kBlockCount & 0xFF, kBlockCount >> 8, 0, 0};
    memcpy(expect.data() + 446, entry, sizeof entry);
    // The standard boot record signature, in the last two bytes of the sector.
    expect[510] = 0x55;
    expect[511] = 0xAA;
    EXPECT_EQ(read_sectors(0, 1), expect);

    // Writing it alone is accepted and changes nothing; it is never stored.
    std::vector<uint8_t> junk(2 * kBlock, 0x12);
    EXPECT_EQ(flash_write_blocks(0, junk.data(), 0, 1), 0);
    EXPECT_EQ(read_sectors(0, 1), expect);
    EXPECT_EQ(raw_block(0), std::vector<uint8_t>(kBlock, 0xFF));
    // The whole request is refused, not just its first sector: block 0, where the second sector
    // would have gone, is still erased afterwards.
    EXPECT_EQ(flash_write_blocks(0, junk.data(), 0, 2), 1) << "a write of the table and more";
    EXPECT_EQ(raw_block(0), std::vector<uint8_t>(kBlock, 0xFF));
}

TEST_F(Drive, SectorsFromOneAreFlashBlocks) {
    std::vector<uint8_t> data = pattern(3);
    ASSERT_EQ(flash_write_blocks(0, data.data(), 1, 1), 0);
    // Sector n is flash block n - 1. The data is already in the flash without a flush, because the
    // block was still erased; rewriting a used block is buffered instead, as the write-back tests
    // show.
    EXPECT_EQ(raw_block(0), data);
    std::vector<uint8_t> two = read_sectors(0, 2);
    EXPECT_EQ(std::vector<uint8_t>(two.begin() + kBlock, two.end()), data) << "sector 0 and then block 0";
    int r = 0;
    // Sector 5104 maps to block 5103, the last one. Because of the generated sector in front, the
    // highest valid sector number equals the block count.
    read_sectors(kBlockCount, 1, &r);
    EXPECT_EQ(r, 0) << "the last sector is the last usable block";
    read_sectors(kBlockCount + 1, 1, &r);
    EXPECT_EQ(r, 1) << "one past it";
    supervisor_flash_flush();
}

TEST_F(Drive, ControlCommands) {
    struct Case {
        uint32_t cmd;
        bool ok;
        uint32_t value;
    };
    // Command 4 reports one sector more than the flash has blocks, for the generated table, and
    // command 5 reports the sector size.
    for (Case c : {Case{1, true, 0}, Case{2, true, 0}, Case{3, true, 0}, Case{4, true, kBlockCount + 1},
                   Case{5, true, 512}, Case{6, false, 0}, Case{0, false, 0}}) {
        // Starts as 99 so that the zeros in the table prove a store: the value is set to 0 even
        // for a refused command.
        uint32_t value = 99;
        EXPECT_EQ(flash_ioctl(0, c.cmd, 0, &value), c.ok) << "command " << c.cmd;
        EXPECT_EQ(value, c.value) << "command " << c.cmd;
    }
}

// ---- the volume ----------------------------------------------------------------------------------

struct Entry {
    bool dir;
    uint32_t size;
    uint16_t fdate;
    uint16_t ftime;
    // Lets whole trees be compared as maps, so a wrong size, kind or timestamp fails just like a
    // missing or extra file.
    bool operator==(const Entry &) const = default;
};

// Records each entry under its full path and descends into directories. The root is passed as an
// empty string so that its children become "/x" and not "//x"; only f_opendir needs the real "/".
// An empty name marks the end of a directory.
void walk(FATFS *fs, const std::string &path, std::map<std::string, Entry> *out) {
    FATDIR dir;
    ASSERT_EQ(f_opendir(fs, &dir, path.empty() ? "/" : path.c_str()), FR_OK) << path;
    FILINFO fno;
    while (f_readdir(&dir, &fno) == FR_OK && fno.fname[0] != '\0') {
        std::string child = path + "/" + fno.fname;
        bool is_dir = (fno.fattrib & AM_DIR) != 0;
        (*out)[child] = Entry{is_dir, fno.fsize, fno.fdate, fno.ftime};
        if (is_dir) {
            walk(fs, child, out);
        }
    }
    f_closedir(&dir);
}

// Needs a mounted volume: filesystem_larkspin() is null until filesystem_init() has succeeded.
std::map<std::string, Entry> tree() {
    std::map<std::string, Entry> out;
    walk(&filesystem_larkspin()->fatfs, "", &out);
    return out;
}

// Goes through the supervisor's own read function and returns at most 4096 bytes. The string is
// cut to the length reported, so comparisons see no padding.
std::string file_text(const char *path) {
    std::string out(4096, '\0');
    size_t n = 0;
    EXPECT_TRUE(filesystem_read_internal_file(path, out.data(), out.size(), &n)) << path;
    out.resize(n);
    return out;
}

// FAT dates count years from 1980, so 36 is 2016, and FAT times count seconds in steps of two, so
// 17 is 34.
constexpr uint16_t kDate = (36 << 9) | (9 << 5) | 1;     // 2016-09-01
constexpr uint16_t kTime = (16 << 11) | (43 << 5) | 17;  // 16:43:34

TEST_F(Drive, AFreshDriveHoldsExactlyTheDefaultFiles) {
    // The first argument allows a volume to be created when none is found, and the second forces a
    // new one. With both false on an empty flash the call must fail and leave nothing mounted.
    EXPECT_FALSE(filesystem_init(false, false)) << "no volume and creating not allowed";
    EXPECT_FALSE(filesystem_present());
    EXPECT_EQ(filesystem_larkspin(), nullptr);

    ASSERT_TRUE(filesystem_init(true, false));
    ASSERT_TRUE(filesystem_present());
    std::map<std::string, Entry> expect = {
        {"/.fseventsd", {true, 0, kDate, kTime}},
        {"/.fseventsd/no_log", {false, 0, kDate, kTime}},
        {"/.metadata_never_index", {false, 0, kDate, kTime}},
        {"/.Trashes", {false, 0, kDate, kTime}},
        {"/.Trash-1000", {false, 0, kDate, kTime}},
        {"/sd", {true, 0, kDate, kTime}},
        {"/sd/placeholder.txt", {false, 57, kDate, kTime}},
        {"/settings.toml", {false, 0, kDate, kTime}},
        {"/code.py", {false, 22, kDate, kTime}},
        {"/lib", {true, 0, kDate, kTime}},
    };
    EXPECT_EQ(tree(), expect);
    EXPECT_EQ(file_text("/code.py"), "print(\"Hello World!\")\n");
    EXPECT_EQ(file_text("/sd/placeholder.txt"), "SD cards mounted at /sd will hide this file from Python.\n");
    char label[FAT_LABEL_MAX];
    ASSERT_EQ(f_getlabel(&filesystem_larkspin()->fatfs, label, nullptr), FR_OK);
    EXPECT_STREQ(label, "LARKSPIN");

    // Mounted at "/", the table's only entry and the current mount.
    vn_vfs_mount_t *m = VN_STATE_VM(vfs_mount_table);
    ASSERT_NE(m, nullptr);
    EXPECT_STREQ(m->str, "/");
    EXPECT_EQ(m->len, 1u);
    EXPECT_EQ(m->next, nullptr);
    EXPECT_EQ(VN_STATE_VM(vfs_cur), m);
    // The test has not flushed anything, so filesystem_init() itself must have written the new
    // volume back.
    EXPECT_FALSE(supervisor_flash_has_pending_writes()) << "everything reached the flash";
}

TEST_F(Drive, AnExistingDriveIsMountedAndKeptUnlessForced) {
    ASSERT_TRUE(filesystem_init(true, false));
    ASSERT_TRUE(filesystem_write_internal_file("/mine.txt", "abc", 3));
    // Puts the file into the flash and empties the cache, so the mount below has to find it there.
    filesystem_flush();

    ASSERT_TRUE(filesystem_init(false, false)) << "mounting needs no creating";
    EXPECT_EQ(file_text("/mine.txt"), "abc");
    // The ten default entries and the added file; mounting an existing volume must not recreate or
    // drop any.
    EXPECT_EQ(tree().size(), 11u);

    // Forcing is enough by itself: the volume is recreated although the first argument is false.
    ASSERT_TRUE(filesystem_init(false, true));
    EXPECT_EQ(tree().count("/mine.txt"), 0u) << "a forced creation starts over";
    EXPECT_EQ(tree().size(), 10u);
}

TEST_F(Drive, FileAccessForTheSupervisor) {
    ASSERT_TRUE(filesystem_init(true, false));
    size_t n = 99;
    char buf[8];
    EXPECT_FALSE(filesystem_read_internal_file("/boot_out.txt", buf, sizeof buf, &n));
    ASSERT_TRUE(filesystem_write_internal_file("/boot_out.txt", "0123456789", 10));
    // A file longer than the buffer is no error. The first 8 of its 10 bytes are read and the call
    // succeeds.
    EXPECT_TRUE(filesystem_read_internal_file("/boot_out.txt", buf, sizeof buf, &n));
    EXPECT_EQ(n, sizeof buf) << "at most the capacity";
    EXPECT_EQ(file_text("/boot_out.txt"), "0123456789");
    ASSERT_TRUE(filesystem_write_internal_file("/boot_out.txt", "xy", 2));
    EXPECT_EQ(file_text("/boot_out.txt"), "xy") << "rewriting truncates";

    // The run loop's default: the USB host writes, Python (and the supervisor) may not...
    filesystem_set_internal_concurrent_write_protection(true);
    filesystem_set_internal_writable_by_usb(true);
    // Refused before the file is opened for truncation, as the unchanged "xy" below shows.
    EXPECT_FALSE(filesystem_write_internal_file("/boot_out.txt", "zz", 2));
    EXPECT_EQ(file_text("/boot_out.txt"), "xy");
    // ...unless write protection is ignored, as while boot.py runs.
    filesystem_set_ignore_write_protection(filesystem_larkspin(), true);
    EXPECT_TRUE(filesystem_write_internal_file("/boot_out.txt", "zz", 2));
    EXPECT_EQ(file_text("/boot_out.txt"), "zz");
}

TEST_F(Drive, VolumeForPath) {
    ASSERT_TRUE(filesystem_init(true, false));
    struct Case {
        const char *path;
        const char *rest;
    };
    // The remaining path keeps its leading slash because the volume is mounted at "/". Only the
    // mount is looked up: /lib/a/b.py is not among the files of a new drive and is resolved all
    // the same.
    for (Case c : {Case{"/", "/"}, Case{"/code.py", "/code.py"}, Case{"/lib/a/b.py", "/lib/a/b.py"}}) {
        const char *rest = nullptr;
        EXPECT_EQ(filesystem_for_path(c.path, &rest), filesystem_larkspin()) << c.path;
        EXPECT_STREQ(rest, c.rest) << c.path;
    }
}

// ---- access flags and locks ------------------------------------------------------------------------

TEST_F(Drive, WhoMayWrite) {
    ASSERT_TRUE(filesystem_init(true, false));
    fs_user_mount_t *vol = filesystem_larkspin();
    struct Case {
        bool usb_writable;
        bool concurrent;
        bool ignore;
        bool python;
        bool usb;
    };
    // All eight combinations. Ignoring protection lets both sides write, and so does having no
    // concurrent protection. Otherwise exactly one side may write, the USB host if usb_writable is
    // set and Python if not.
    const Case cases[] = {
        {false, false, false, true, true},  {true, false, false, true, true},
        {false, true, false, true, false},  {true, true, false, false, true},
        {true, true, true, true, true},     {false, true, true, true, true},
        {false, false, true, true, true},   {true, false, true, true, true},
    };
    for (const Case &c : cases) {
        filesystem_set_writable_by_usb(vol, c.usb_writable);
        filesystem_set_concurrent_write_protection(vol, c.concurrent);
        filesystem_set_ignore_write_protection(vol, c.ignore);
        SCOPED_TRACE(testing::Message() << "usb " << c.usb_writable << " concurrent " << c.concurrent
                                        << " ignore " << c.ignore);
        EXPECT_EQ(filesystem_is_writable_by_python(vol), c.python);
        EXPECT_EQ(filesystem_is_writable_by_usb(vol), c.usb);
    }
    // A null volume is ignored by the setters.
    filesystem_set_writable_by_usb(nullptr, true);
    filesystem_set_concurrent_write_protection(nullptr, true);
    filesystem_set_ignore_write_protection(nullptr, true);
}

TEST_F(Drive, LocksNestAndYieldToTheUsbHost) {
    ASSERT_TRUE(filesystem_init(true, false));
    fs_user_mount_t *vol = filesystem_larkspin();
    filesystem_set_internal_concurrent_write_protection(true);
    // Protection is now on and the USB host is the writer, so whenever Python may write below, the
    // lock is the reason.
    filesystem_set_internal_writable_by_usb(true);
    ASSERT_FALSE(filesystem_is_writable_by_python(vol));

    ASSERT_TRUE(filesystem_lock(vol));
    ASSERT_TRUE(filesystem_lock(vol));
    EXPECT_TRUE(filesystem_is_writable_by_python(vol)) << "the holder writes regardless";
    EXPECT_FALSE(blockdev_lock(vol)) << "held";
    filesystem_unlock(vol);
    EXPECT_TRUE(filesystem_is_writable_by_python(vol)) << "still one level held";
    filesystem_unlock(vol);
    EXPECT_FALSE(filesystem_is_writable_by_python(vol));
    // If this extra unlock were counted, the lock level would no longer be zero and the lock
    // attempts that follow would go wrong.
    filesystem_unlock(vol);  // unbalanced: ignored

    ASSERT_TRUE(blockdev_lock(vol)) << "released: the USB host can take it";
    // The two locks exclude each other in both directions; the refusal of blockdev_lock() above
    // was the other one.
    EXPECT_FALSE(filesystem_lock(vol)) << "while the USB host holds it";
    blockdev_unlock(vol);
    EXPECT_TRUE(filesystem_lock(vol));
    filesystem_unlock(vol);
}

// ---- write-back timing -----------------------------------------------------------------------------

TEST_F(Drive, BufferedWritesReachFlashAfterOneSecondOfTicks) {
    ManualClock clock;  // the tick timer never fires by itself; the test drives the tick
    std::vector<uint8_t> old_data = pattern(1), new_data = pattern(2);
    // Gives the block old contents, so that the next write to it cannot go straight to erased
    // flash and has to be buffered. The flush leaves the tick count at zero, the baseline for the
    // checks below.
    ASSERT_EQ(flash_write_blocks(0, old_data.data(), 30, 1), 0);
    supervisor_flash_flush();
    ASSERT_EQ(supervisor_tick_enable_count(), 0u);

    ASSERT_EQ(flash_write_blocks(0, new_data.data(), 30, 1), 0);  // buffered now
    ASSERT_EQ(flash_write_blocks(0, new_data.data(), 31, 1), 0);
    EXPECT_EQ(supervisor_tick_enable_count(), 1u) << "held once, by the first buffered write";

    // Stops one millisecond short of the second. The background step runs after every tick, so a
    // write-back that was due too early would be caught.
    for (int ms = 0; ms < 999; ms++) {
        filesystem_tick();
        filesystem_background();
    }
    // Sector 30 is block 29. The flash still holds the old contents although the write has already
    // returned success.
    EXPECT_EQ(raw_block(29), old_data) << "not yet";
    EXPECT_TRUE(supervisor_flash_has_pending_writes());
    filesystem_tick();  // the thousandth millisecond
    // The tick only records that a flush is due; the flash work waits for filesystem_background(),
    // called from normal context.
    EXPECT_TRUE(supervisor_flash_has_pending_writes()) << "the tick only asks";
    filesystem_background();
    EXPECT_EQ(raw_block(29), new_data);
    EXPECT_FALSE(supervisor_flash_has_pending_writes());
    EXPECT_EQ(supervisor_tick_enable_count(), 0u) << "released with the write-back";
}

TEST_F(Drive, FlushReleasesTheCacheAndTheTick) {
    std::vector<uint8_t> data = pattern(5);
    ASSERT_EQ(flash_write_blocks(0, data.data(), 50, 1), 0);
    // The first write fills an erased block directly. Only this second one, to a block already in
    // use, takes the cache and the tick.
    ASSERT_EQ(flash_write_blocks(0, data.data(), 50, 1), 0);  // now cached
    EXPECT_EQ(supervisor_tick_enable_count(), 1u);
    filesystem_flush();
    EXPECT_EQ(supervisor_tick_enable_count(), 0u);
    // -1 means that no page is cached. The flush has to give up the cache memory as well, not
    // merely write it back.
    EXPECT_EQ(supervisor_flash_cached_page(), -1);
    EXPECT_FALSE(supervisor_flash_cache_in_ram());
    filesystem_flush();
    EXPECT_EQ(supervisor_tick_enable_count(), 0u) << "a second flush releases nothing more";
}

TEST_F(Drive, Timestamps) {
    // The default is the date and time of the new drive's files packed into one word: 18721 in the
    // high half and 34161 in the low half make 1226933617.
    EXPECT_EQ(get_fattime(), 1226933617u);
    override_fattime(0x5A000000u);
    EXPECT_EQ(get_fattime(), 0x5A000000u);
    // Zero removes the override instead of being used as a time. The override lasts until then, so
    // leaving it set would change the timestamps of files created later.
    override_fattime(0);
    EXPECT_EQ(get_fattime(), 1226933617u);
}

}  // namespace
