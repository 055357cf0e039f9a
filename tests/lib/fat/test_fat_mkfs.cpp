// Formatting: the type and cluster size chosen for each size and request, the layout details
// other systems check, and refusals. Every volume made here must satisfy fsck.fat and mtools.
#include "fat_fixture.h"

#include <cstring>

namespace {

// Reads a little-endian value at any alignment: 01 02 00 00 gives 513. Each byte is widened before
// the shift, since a large top byte shifted by 24 would not fit a signed int.
uint32_t ld32(const uint8_t *p) { return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24; }

struct FormatCase {
  const char *what;
  uint32_t sectors;
  uint8_t fmt;
  // In bytes, with 0 for the formatter's choice, while csize counts sectors: 4096 here means 8
  // there.
  uint32_t au;
  FRESULT expect;
  uint8_t type;       // when formatted
  uint16_t csize;     // sectors per cluster
  uint32_t volbase;   // where the volume starts (a partition table before it)
};

class Format : public ::testing::TestWithParam<FormatCase> {};

TEST_P(Format, ChoosesTypeAndClusterAndPassesOutsideChecks) {
  const FormatCase &c = GetParam();
  SparseDisk disk(c.sectors);
  FATFS fs;
  fat_volume_init(&fs, &SparseDisk::io, &disk, 0);
  MKFS_PARM opt{c.fmt, 0, 0, 0, c.au};
  ASSERT_EQ(f_mkfs(&fs, &opt, nullptr, 0), c.expect);
  // For a refused request the type, csize and volbase of the row are zeros and are not compared.
  if (c.expect != FR_OK) return;
  ASSERT_EQ(f_mount(&fs), FR_OK);
  EXPECT_EQ(fs.fs_type, c.type);
  EXPECT_EQ(fs.csize, c.csize);
  EXPECT_EQ(fs.volbase, c.volbase);
  uint32_t nfree;
  ASSERT_EQ(f_getfree(&fs, &nfree), FR_OK);
  // The FAT32 root directory occupies a cluster of its own, so one is missing from the free count.
  // The FAT12/16 root lies outside the clusters.
  EXPECT_EQ(nfree, fat_cluster_count(&fs) - (c.type == FS_FAT32 ? 1 : 0));

  // Something in it, for the outside tools to find.
  ASSERT_EQ(f_setlabel(&fs, "FORMATTED"), FR_OK);
  ASSERT_EQ(f_mkdir(&fs, "lib"), FR_OK);
  ASSERT_EQ(put_file(&fs, "/lib/Module Name.py", pattern(3000)), FR_OK);
  ASSERT_EQ(put_file(&fs, "code.py", "print(1)\n"), FR_OK);
  ASSERT_EQ(f_unmount(&fs), FR_OK);
  // The skip comes after the driver's own checks, so type, size and start are still tested on a
  // machine without the tools.
  if (!have_dosfstools() || !have_mtools()) GTEST_SKIP() << "dosfstools or mtools not installed";
  ScratchDir dir;
  std::string img = dir.file("vol.img"), whole = dir.file("disk.img");
  // The two tools get different images: fsck.fat needs the volume to begin at the first byte, so
  // this one starts at volbase, while mtools gets the whole disk and the offset.
  ASSERT_TRUE(disk.save(img, c.volbase));
  EXPECT_TRUE(fsck_file_clean(img));
  ASSERT_TRUE(disk.save(whole));
  std::string out;
  ASSERT_EQ(run_command("mdir -/ -b -i " + mtools_image(whole, c.volbase) + " ::/", &out), 0) << out;
  EXPECT_NE(out.find("::/lib/Module Name.py"), std::string::npos) << out;
  EXPECT_NE(out.find("::/code.py"), std::string::npos) << out;
  ASSERT_EQ(run_command("mtype -i " + mtools_image(whole, c.volbase) + " ::/code.py", &out), 0) << out;
  EXPECT_EQ(out, "print(1)\n");
  ASSERT_EQ(run_command("mlabel -s -i " + mtools_image(whole, c.volbase) + " ::", &out), 0) << out;
  EXPECT_NE(out.find("FORMATTED"), std::string::npos) << out;
}

constexpr uint8_t SFD = FM_SFD;
// The type must fit the cluster count: FAT16 ends at 65524 and FAT32 starts at 65525. 131072
// sectors are too many for FAT16 one by one, so any_64MiB takes 2 per cluster; 4000000 / 64 =
// 62500 fits, while 32 per cluster would give about 125000. For 8 GiB even 128 sectors, the 64 KiB
// limit, leave 131072 clusters, so FAT16 is refused. 32768 sectors cannot hold enough clusters for
// FAT32.
INSTANTIATE_TEST_SUITE_P(
    Sizes, Format,
    ::testing::Values(
        FormatCase{"floppy", 2880, FM_ANY | SFD, 0, FR_OK, FS_FAT12, 1, 0},
        FormatCase{"internal_drive", 5104, FM_ANY | SFD, 0, FR_OK, FS_FAT16, 1, 0},
        FormatCase{"internal_drive_with_table", 5104, FM_ANY, 0, FR_OK, FS_FAT16, 1, 63},
        FormatCase{"fat_only_32MiB", 65536, FM_FAT | SFD, 0, FR_OK, FS_FAT16, 1, 0},
        FormatCase{"any_64MiB", 131072, FM_ANY | SFD, 0, FR_OK, FS_FAT16, 2, 0},
        FormatCase{"fat32_50MiB", 100000, FM_FAT32 | SFD, 0, FR_OK, FS_FAT32, 1, 0},
        FormatCase{"any_1GiB", 2097152, FM_ANY | SFD, 0, FR_OK, FS_FAT32, 8, 0},
        FormatCase{"sd_card_8GiB", 16777216, FM_ANY, 0, FR_OK, FS_FAT32, 8, 2048},
        FormatCase{"sd_card_8GiB_fat_only", 16777216, FM_FAT | SFD, 0, FR_MKFS_ABORTED, 0, 0, 0},
        FormatCase{"fat16_2GiB_fat_only", 4000000, FM_FAT | SFD, 0, FR_OK, FS_FAT16, 64, 0},
        FormatCase{"fat32_too_small", 32768, FM_FAT32 | SFD, 0, FR_MKFS_ABORTED, 0, 0, 0},
        FormatCase{"fixed_4KiB_clusters", 131072, FM_FAT | SFD, 4096, FR_OK, FS_FAT16, 8, 0},
        FormatCase{"fixed_32KiB_clusters", 8192, FM_ANY | SFD, 32768, FR_OK, FS_FAT12, 64, 0},
        FormatCase{"fixed_clusters_too_many_for_fat16", 4000000, FM_FAT | SFD, 512, FR_MKFS_ABORTED, 0, 0, 0},
        FormatCase{"too_small_for_anything", 40, FM_ANY | SFD, 0, FR_MKFS_ABORTED, 0, 0, 0}),
    [](const auto &info) { return std::string(info.param.what); });

TEST(FatMkfs, RefusesBadParameters) {
  struct Case {
    MKFS_PARM opt;
    // A length of 0 stands for no work buffer at all: the loop then passes a null pointer, which
    // f_mkfs accepts.
    unsigned work_len;
    FRESULT expect;
  } cases[] = {
      {{FM_SFD, 0, 0, 0, 0}, 0, FR_INVALID_PARAMETER},      // no FAT type allowed
      {{FM_EXFAT, 0, 0, 0, 0}, 0, FR_INVALID_PARAMETER},
      {{FM_ANY, 3, 0, 0, 0}, 0, FR_INVALID_PARAMETER},      // three FATs
      {{FM_ANY, 0, 0, 17, 0}, 0, FR_INVALID_PARAMETER},     // root not whole sectors
      {{FM_ANY, 0, 0, 0, 1000}, 0, FR_INVALID_PARAMETER},   // cluster not a power of two
      {{FM_ANY, 0, 0, 0, 256}, 0, FR_INVALID_PARAMETER},    // smaller than a sector
      {{FM_ANY, 0, 0, 0, 131072}, 0, FR_INVALID_PARAMETER}, // over 64 KiB
      {{FM_ANY, 0, 0, 0, 0}, 100, FR_NOT_ENOUGH_CORE},      // work buffer under a sector
  };
  for (auto &c : cases) {
    TestVolume v(8192);
    uint8_t work[512];
    EXPECT_EQ(f_mkfs(&v.fs, &c.opt, c.work_len ? work : nullptr, c.work_len), c.expect)
        << int(c.opt.fmt) << " " << c.opt.au_size;
    // The refusal has to come before the first write, so that a bad request leaves the old
    // contents of the disk as they were.
    EXPECT_EQ(v.disk.writes, 0u);
  }
  // A partition that the table does not have.
  TestVolume v(8192, 1);
  EXPECT_EQ(f_mkfs(&v.fs, nullptr, nullptr, 0), FR_MKFS_ABORTED);
}

TEST(FatMkfs, FormatReplacesAMountedVolume) {
  TestVolume v(8192);
  ASSERT_EQ(f_mkfs(&v.fs, nullptr, nullptr, 0), FR_OK);
  ASSERT_EQ(put_file(&v.fs, "old.txt", "old"), FR_OK);
  FIL f;
  ASSERT_EQ(f_open(&v.fs, &f, "old.txt", FA_READ), FR_OK);
  // The file is deliberately still open while its volume is replaced.
  ASSERT_EQ(f_mkfs(&v.fs, nullptr, nullptr, 0), FR_OK);
  // No f_mount: the next operation mounts the new volume.
  FILINFO fi;
  EXPECT_EQ(f_stat(&v.fs, "old.txt", &fi), FR_NO_FILE);
  char b[4];
  unsigned br;
  // f_stat has mounted the new volume by now, and the old handle must still be refused, or it
  // would read clusters that no longer belong to its file.
  EXPECT_EQ(f_read(&f, b, 3, &br), FR_INVALID_OBJECT);
  EXPECT_EQ(put_file(&v.fs, "new.txt", "new"), FR_OK);
}

TEST(FatMkfs, WorkBufferSizeDoesNotChangeTheResult) {
  TestVolume a(20000), b(20000);
  std::vector<uint8_t> work(8 * 512);
  ASSERT_EQ(f_mkfs(&a.fs, nullptr, nullptr, 0), FR_OK);
  ASSERT_EQ(f_mkfs(&b.fs, nullptr, work.data(), unsigned(work.size())), FR_OK);
  // The images must match byte for byte, so whatever f_mkfs writes may not differ from one run to
  // the next.
  EXPECT_TRUE(a.disk.data == b.disk.data);
  // With 8 sectors of buffer more sectors go out in one call, so fewer writes are counted.
  EXPECT_LT(b.disk.writes, a.disk.writes);
}

TEST(FatMkfs, DataAreaFollowsTheEraseBlock) {
  for (uint32_t block : {8u, 64u}) {
    TestVolume v(40000);
    // Set before f_mkfs, which lays out the volume by this value.
    v.disk.erase_block = block;
    ASSERT_EQ(f_mkfs(&v.fs, nullptr, nullptr, 0), FR_OK);
    ASSERT_EQ(f_mount(&v.fs), FR_OK);
    // Block and cluster sizes are powers of two, so with an aligned data area a cluster no larger
    // than a block does not straddle two blocks.
    EXPECT_EQ(v.fs.database % block, 0u) << block;
    EXPECT_EQ(v.fs.volbase % block, 0u) << block;
    ASSERT_EQ(put_file(&v.fs, "f", "x"), FR_OK);
    if (have_dosfstools()) {
      ScratchDir dir;
      EXPECT_TRUE(fsck_clean(dir, v.disk, v.fs.volbase)) << block;
    }
  }
}

TEST(FatMkfs, TwoFatsStayMirrored) {
  REQUIRE_DOSFSTOOLS();
  for (uint8_t fmt : {uint8_t(FM_FAT), uint8_t(FM_FAT32)}) {
    TestVolume v(70000);
    // The 2 asks for two FATs, and the remaining zeros leave the other choices to f_mkfs.
    MKFS_PARM opt{uint8_t(fmt | FM_SFD), 2, 0, 0, 0};
    ASSERT_EQ(f_mkfs(&v.fs, &opt, nullptr, 0), FR_OK);
    for (int i = 0; i < 30; i++) {
      // Sizes run from 0 to 20300 bytes, so the first file has no cluster and the later ones have
      // longer and longer chains.
      ASSERT_EQ(put_file(&v.fs, ("file " + std::to_string(i)).c_str(), pattern(700 * i)), FR_OK);
    }
    // Freeing a chain changes the FAT too, and the second copy has to follow.
    ASSERT_EQ(f_unlink(&v.fs, "file 7"), FR_OK);
    // Unmounting first makes sure that no FAT change is still waiting in memory when the copies
    // are compared on the disk.
    ASSERT_EQ(f_unmount(&v.fs), FR_OK);
    EXPECT_EQ(v.fs.n_fats, 2);
    // The second FAT starts fsize sectors after the first, and the comparison covers the full
    // length of both.
    EXPECT_EQ(std::memcmp(v.disk.sector(v.fs.fatbase), v.disk.sector(v.fs.fatbase + v.fs.fsize),
                          size_t(v.fs.fsize) * 512), 0);
    ScratchDir dir;
    EXPECT_TRUE(fsck_clean(dir, v.disk)) << int(fmt);
  }
}

TEST(FatMkfs, Fat32FreeSpaceRecordTracksAllocation) {
  TestVolume v(70000);
  MKFS_PARM opt{FM_FAT32 | FM_SFD, 0, 0, 0, 0};
  ASSERT_EQ(f_mkfs(&v.fs, &opt, nullptr, 0), FR_OK);
  ASSERT_EQ(put_file(&v.fs, "a", pattern(10 * 512)), FR_OK);
  ASSERT_EQ(f_mkdir(&v.fs, "d"), FR_OK);
  ASSERT_EQ(put_file(&v.fs, "a", pattern(3 * 512)), FR_OK);
  // The volume starts at sector 0, so its FSInfo sector is sector 1. The pointer refers to the
  // disk's own bytes, so the later read sees the state after all the changes.
  const uint8_t *fsi = v.disk.sector(1);
  uint32_t nfree = 0;
  v.fs.free_clst = 0xFFFFFFFF;  // count from the FAT itself
  ASSERT_EQ(f_getfree(&v.fs, &nfree), FR_OK);
  // FSInfo keeps the free cluster count at offset 488. It has to equal the count just taken from
  // the FAT.
  EXPECT_EQ(ld32(fsi + 488), nfree);
  // FAT32 on 70000 sectors needs one-sector clusters, since two-sector ones would give at most
  // 35000. The root takes 1, the rewritten file 3 instead of its former 10, and the directory 1.
  EXPECT_EQ(nfree, fat_cluster_count(&v.fs) - 1 - 3 - 1);
  if (have_dosfstools()) {
    ScratchDir dir;
    EXPECT_TRUE(fsck_clean(dir, v.disk));
  }
}

}  // namespace
