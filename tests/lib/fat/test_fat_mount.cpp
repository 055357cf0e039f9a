// Mounting: volumes made by mkfs.fat, partition tables, and images that are damaged or hostile.
#include "fat_fixture.h"

#include <cstring>
#include <functional>

namespace {

// Both helpers store the low byte first, as FAT does on disk, and go byte by byte, so odd offsets
// such as 11 and 17 and the host's byte order do not matter: st16(p, 0x1234) writes 34 12.
void st16(uint8_t *p, uint16_t v) { p[0] = uint8_t(v); p[1] = uint8_t(v >> 8); }
void st32(uint8_t *p, uint32_t v) { for (int i = 0; i < 4; i++) p[i] = uint8_t(v >> (8 * i)); }

struct ReferenceCase {
  const char *options;
  unsigned kib;
  uint8_t type;
};

class ReferenceImage : public ::testing::TestWithParam<ReferenceCase> {};

// mkfs.fat builds the image, so the mount is checked against a formatter other than f_mkfs. The
// label and serial number are fixed on its command line to give f_getlabel known values to return.
TEST_P(ReferenceImage, MountsWithGeometryLabelAndFreeSpace) {
  REQUIRE_DOSFSTOOLS();
  const ReferenceCase &c = GetParam();
  ScratchDir dir;
  TestVolume v;
  ASSERT_TRUE(make_reference_image(dir, c.kib, std::string(c.options) + " -n REFLABEL -i 2468ACE0",
                                   &v.disk));
  v.attach();
  ASSERT_EQ(f_mount(&v.fs), FR_OK);
  EXPECT_EQ(v.fs.fs_type, c.type);
  const uint8_t *bpb = v.disk.sector(0);
  // Byte 13 of the boot sector is the cluster size in sectors. Taking it from the image also
  // covers the cases that leave the choice to mkfs.fat.
  EXPECT_EQ(v.fs.csize, bpb[13]);
  char label[FAT_LABEL_MAX];
  uint32_t vsn = 0;
  ASSERT_EQ(f_getlabel(&v.fs, label, &vsn), FR_OK);
  EXPECT_STREQ(label, "REFLABEL");
  EXPECT_EQ(vsn, 0x2468ACE0u);
  // A fresh volume is free but for the FAT32 root cluster; the count must be the same whether
  // it comes from the free-space record or from scanning the FAT.
  uint32_t expected = fat_cluster_count(&v.fs) - (c.type == FS_FAT32 ? 1 : 0);
  uint32_t nfree = 0;
  ASSERT_EQ(f_getfree(&v.fs, &nfree), FR_OK);
  EXPECT_EQ(nfree, expected);
  // All ones stands for an unknown count, so the second f_getfree has to count the free entries in
  // the FAT.
  v.fs.free_clst = 0xFFFFFFFF;
  ASSERT_EQ(f_getfree(&v.fs, &nfree), FR_OK);
  EXPECT_EQ(nfree, expected);
}

// The cluster counts are chosen near or across the type limits. 64 MiB in 1 KiB clusters gives
// slightly under 65536, close to FAT16's ceiling of 65524. The last case has at most 40960 / 4 =
// 10240 clusters, a FAT16 count, yet must mount as FAT32, so the count alone cannot decide the
// type. Test names use the index because GoogleTest does not accept the spaces and dashes of the
// options.
INSTANTIATE_TEST_SUITE_P(
    Types, ReferenceImage,
    ::testing::Values(ReferenceCase{"-F 12", 1440, FS_FAT12}, ReferenceCase{"-F 12 -s 8", 8192, FS_FAT12},
                      ReferenceCase{"-F 16", 16384, FS_FAT16}, ReferenceCase{"-F 16 -f 1 -s 2", 65536, FS_FAT16},
                      ReferenceCase{"-F 32", 40960, FS_FAT32}, ReferenceCase{"-F 32 -s 8", 40960, FS_FAT32}),
    [](const auto &info) { return "case" + std::to_string(info.index); });

// A disk with a partition table in sector 0 and our FAT16 volume at `start`.
void make_partitioned(TestVolume &v, uint32_t start, uint32_t size, unsigned entry, uint8_t type) {
  v.disk.data.assign(size_t(start + size) * 512, 0);
  uint8_t *mbr = v.disk.sector(0);
  // The table starts at byte 446 and has four 16-byte entries, so entry 1 is at 462. Within an
  // entry, byte 4 is the type, 8 the first sector and 12 the sector count.
  uint8_t *pte = mbr + 446 + entry * 16;
  pte[4] = type;
  st32(pte + 8, start);
  st32(pte + 12, size);
  mbr[510] = 0x55;
  mbr[511] = 0xAA;
  // Entries count from 0 here but attached partitions from 1, so entry 1 is attached as partition
  // 2. The table must be written before f_mkfs, which formats inside the attached partition.
  v.attach(uint8_t(entry + 1));
  MKFS_PARM opt{FM_FAT, 0, 0, 0, 0};
  // A failed ASSERT leaves just this helper, not the calling test, so callers assert their next
  // file operation too.
  ASSERT_EQ(f_mkfs(&v.fs, &opt, nullptr, 0), FR_OK);
}

TEST(FatMount, FindsTheVolumeThroughThePartitionTable) {
  TestVolume v;
  make_partitioned(v, 2048, 8192, 1, 0x06);  // second entry
  ASSERT_EQ(put_file(&v.fs, "/a.txt", "partitioned"), FR_OK);
  // Partition 0 lets the mount look for a volume itself, and 2 names the one that exists. Entries
  // 1 and 3 are empty, and 5 is beyond a table of four, which is a different error.
  struct { uint8_t part; FRESULT expect; } cases[] = {
      {0, FR_OK}, {2, FR_OK}, {1, FR_NO_FILESYSTEM}, {3, FR_NO_FILESYSTEM}, {5, FR_INVALID_DRIVE}};
  for (auto &c : cases) {
    v.attach(c.part);
    EXPECT_EQ(f_mount(&v.fs), c.expect) << "part " << int(c.part);
    if (c.expect == FR_OK) {
      EXPECT_EQ(v.fs.volbase, 2048u);
      std::string s;
      EXPECT_EQ(get_file(&v.fs, "a.txt", &s), FR_OK);
      EXPECT_EQ(s, "partitioned");
    }
  }
}

TEST(FatMount, InternalDriveLayoutWithGeneratedBootRecord) {
  // Sector 0 holds nothing but one partition entry, as the board's drive presents it.
  REQUIRE_DOSFSTOOLS();
  TestVolume v;
  // The volume starts right after the table, at sector 1, so it has no alignment gap: 1 + 5104
  // sectors in all.
  make_partitioned(v, 1, 5104, 0, 0x06);
  ASSERT_EQ(f_setlabel(&v.fs, "LARKSPIN"), FR_OK);
  ASSERT_EQ(f_mkdir(&v.fs, "/lib"), FR_OK);
  ASSERT_EQ(put_file(&v.fs, "/code.py", "print(\"Hello World!\")\n"), FR_OK);
  ScratchDir dir;
  // No unmount comes first, so the label, the directory and the file must already have reached the
  // disk when each call returned.
  EXPECT_TRUE(fsck_clean(dir, v.disk, 1));
  v.attach(1);
  ASSERT_EQ(f_mount(&v.fs), FR_OK);
  char label[FAT_LABEL_MAX];
  ASSERT_EQ(f_getlabel(&v.fs, label, nullptr), FR_OK);
  EXPECT_STREQ(label, "LARKSPIN");
}

// Boot-sector damage that must be refused outright.
TEST(FatMount, RefusesBadBootSectors) {
  struct Case {
    const char *what;
    std::function<void(uint8_t *)> damage;
  };
  // Offsets are those of the boot sector: 11 bytes per sector, 14 reserved sectors, 17 root
  // entries, 19 and 32 the 16-bit and 32-bit sector totals, 22 and 36 the 16-bit and 32-bit FAT
  // sizes. A zero 16-bit field defers to its 32-bit partner, so some cases set both. 500 root
  // entries fail because 500 * 32 = 16000 bytes is not a multiple of 512. The last case clears
  // bytes 0 to 509 and keeps the signature, so the refusal has to come from the contents.
  const Case cases[] = {
      {"no signature", [](uint8_t *b) { b[510] = 0; }},
      {"bytes per sector 0", [](uint8_t *b) { st16(b + 11, 0); }},
      {"bytes per sector 1024", [](uint8_t *b) { st16(b + 11, 1024); }},
      {"sectors per cluster 0", [](uint8_t *b) { b[13] = 0; }},
      {"sectors per cluster 3", [](uint8_t *b) { b[13] = 3; }},
      {"no reserved sectors", [](uint8_t *b) { st16(b + 14, 0); }},
      {"no FATs", [](uint8_t *b) { b[16] = 0; }},
      {"three FATs", [](uint8_t *b) { b[16] = 3; }},
      {"root entries not whole sectors", [](uint8_t *b) { st16(b + 17, 500); }},
      {"no root entries", [](uint8_t *b) { st16(b + 17, 0); }},
      {"no sectors", [](uint8_t *b) { st16(b + 19, 0); st32(b + 32, 0); }},
      {"volume smaller than its FATs", [](uint8_t *b) { st16(b + 19, 40); }},
      {"FAT too small for the clusters", [](uint8_t *b) { st16(b + 22, 1); }},
      {"FAT size 0", [](uint8_t *b) { st16(b + 22, 0); st32(b + 36, 0); }},
      {"volume past 2^32 sectors", [](uint8_t *b) { st16(b + 19, 0); st32(b + 32, 0xFFFFFFF0); st16(b + 22, 0xFFFF); }},
      {"FAT32 form with root entries", [](uint8_t *b) { st16(b + 22, 0); st32(b + 36, 64); }},
      {"not a boot sector at all", [](uint8_t *b) { std::memset(b, 0, 510); }},
  };
  for (const Case &c : cases) {
    TestVolume v(8192);
    // FM_SFD leaves out the partition table, which puts the boot sector in sector 0, where the
    // damage is applied. Formatting anew for each case keeps one case's damage out of the next.
    MKFS_PARM opt{FM_FAT | FM_SFD, 0, 0, 0, 0};
    ASSERT_EQ(f_mkfs(&v.fs, &opt, nullptr, 0), FR_OK);
    c.damage(v.disk.sector(0));
    v.attach();
    EXPECT_EQ(f_mount(&v.fs), FR_NO_FILESYSTEM) << c.what;
    FILINFO fi;
    // A path call after the failed mount must give the same refusal and not work with half-read
    // geometry.
    EXPECT_EQ(f_stat(&v.fs, "x", &fi), FR_NO_FILESYSTEM) << c.what;
  }
}

TEST(FatMount, RefusesBadFat32Fields) {
  struct Case {
    const char *what;
    std::function<void(uint8_t *)> damage;
  };
  // These fields exist only in the FAT32 form: flags at 40, version at 42, root cluster at 44. In
  // the flags, 0x80 says that a single FAT is in use and the low bits give its number; 3 is out of
  // range for a volume with at most two FATs.
  const Case cases[] = {
      {"root cluster 0", [](uint8_t *b) { st32(b + 44, 0); }},
      {"root cluster past the end", [](uint8_t *b) { st32(b + 44, 0x0FFFFFF0); }},
      {"version 1", [](uint8_t *b) { st16(b + 42, 1); }},
      {"active FAT beyond the FATs", [](uint8_t *b) { st16(b + 40, 0x80 | 3); }},
  };
  for (const Case &c : cases) {
    TestVolume v(70000);
    MKFS_PARM opt{FM_FAT32 | FM_SFD, 0, 0, 0, 0};
    ASSERT_EQ(f_mkfs(&v.fs, &opt, nullptr, 0), FR_OK);
    c.damage(v.disk.sector(0));
    v.attach();
    EXPECT_EQ(f_mount(&v.fs), FR_NO_FILESYSTEM) << c.what;
  }
}

TEST(FatMount, DoesNotBelieveAnImplausibleFreeSpaceRecord) {
  struct Case {
    uint32_t free_count, next_free;
  } cases[] = {
      {0x7FFFFFFF, 1},  // more free clusters than exist; a hint below the first cluster
      {0, 0x0FFFFFF0},  // "full" (stale records say so), a hint past the end
  };
  for (auto &c : cases) {
    TestVolume v(70000);
    MKFS_PARM opt{FM_FAT32 | FM_SFD, 0, 0, 0, 0};
    ASSERT_EQ(f_mkfs(&v.fs, &opt, nullptr, 0), FR_OK);
    // Sector 1 holds the FAT32 free-space record, with the free count at byte 488 and the
    // next-free hint at 492.
    st32(v.disk.sector(1) + 488, c.free_count);
    st32(v.disk.sector(1) + 492, c.next_free);
    v.attach();
    ASSERT_EQ(f_mount(&v.fs), FR_OK);
    // The write must succeed even when the record says 0 free, so a full record has to be checked
    // against the FAT before a write is refused.
    EXPECT_EQ(put_file(&v.fs, "f", "x"), FR_OK) << c.free_count;
    uint32_t nfree = 0;
    ASSERT_EQ(f_getfree(&v.fs, &nfree), FR_OK);
    // Two clusters are in use: the root directory's and the one holding the single byte of "f".
    EXPECT_EQ(nfree, fat_cluster_count(&v.fs) - 2) << c.free_count;
  }
}

// ---- Damaged structures on a mounted FAT16 volume with one-sector clusters ----

class DamagedVolume : public ::testing::Test {
 public:
  TestVolume v{8192};
  uint32_t file_cl = 0;   // first cluster of /data.bin (10 clusters)
  uint32_t dir_cl = 0;    // first cluster of /sub (2 full clusters: dot entries and 30 files)
  // 5120 bytes fill ten 512-byte clusters exactly, so a fault in any of the first nine links falls
  // within the file's size.
  std::string data = pattern(10 * 512);

  // Tests with a case table call this again for each case, so it must rebuild everything from a
  // fresh format. It ends unmounted so that the next call mounts again and reads the damaged
  // bytes. fat_entry and root_entry still use v.fs.fatbase and v.fs.dirbase after that, and so
  // rely on f_unmount leaving them in place.
  void SetUp() override {
    MKFS_PARM opt{FM_FAT | FM_SFD, 0, 0, 0, 512};
    ASSERT_EQ(f_mkfs(&v.fs, &opt, nullptr, 0), FR_OK);
    ASSERT_EQ(put_file(&v.fs, "/data.bin", data), FR_OK);
    ASSERT_EQ(f_mkdir(&v.fs, "/sub"), FR_OK);
    for (int i = 0; i < 30; i++) {
      ASSERT_EQ(put_file(&v.fs, ("/sub/f" + std::to_string(i)).c_str(), "x"), FR_OK);
    }
    ASSERT_EQ(put_file(&v.fs, "/A long file name.txt", "long"), FR_OK);
    ASSERT_EQ(f_unmount(&v.fs), FR_OK);
    ASSERT_EQ(f_mount(&v.fs), FR_OK);
    // fat_entry assumes two-byte FAT entries and root_entry a fixed root area, so another FAT type
    // would make the damage land in the wrong place.
    ASSERT_EQ(v.fs.fs_type, FS_FAT16);
    file_cl = first_cluster("/data.bin");
    FATDIR d;
    ASSERT_EQ(f_opendir(&v.fs, &d, "/sub"), FR_OK);
    dir_cl = d.sclust;
    f_closedir(&d);
    ASSERT_EQ(f_unmount(&v.fs), FR_OK);
  }
  uint32_t first_cluster(const char *path) {
    FIL f;
    // EXPECT is used because ASSERT cannot appear in a function that returns a value.
    EXPECT_EQ(f_open(&v.fs, &f, path, FA_READ), FR_OK);
    uint32_t c = f.sclust;
    f_close(&f);
    return c;
  }
  // The offset may run past the first FAT sector, since the disk is one block of memory: cluster
  // 300 is at byte 600, which is byte 88 of the second sector. The edit changes the first FAT and
  // leaves any second copy as it was.
  uint8_t *fat_entry(uint32_t c) { return v.disk.sector(v.fs.fatbase) + c * 2; }
  uint8_t *root_entry(unsigned i) { return v.disk.sector(v.fs.dirbase) + i * 32; }
  // Index of the root entry whose short name starts with `name`.
  unsigned root_index(const char *name) {
    for (unsigned i = 0; i < 512; i++) {
      // Attribute 0x0F marks a long-name entry, whose bytes are not a short name and could match
      // by accident.
      if (std::memcmp(root_entry(i), name, std::strlen(name)) == 0 && root_entry(i)[11] != 0x0F) return i;
    }
    ADD_FAILURE() << name << " not in the root";
    return 0;
  }
  FRESULT read_data(std::string *out) { return get_file(&v.fs, "/data.bin", out); }
  FRESULT list_sub() {
    std::vector<std::string> names;
    return list_dir(&v.fs, "/sub", &names);
  }
};

// Each case breaks the chain or the start cluster of /data.bin, then reads, seeks and removes it.
// Every walk has to end with an error, also where the links form a loop.
TEST_F(DamagedVolume, BrokenFileChainsGiveInternalErrors) {
  struct Case {
    const char *what;
    std::function<void(DamagedVolume &)> damage;
  };
  // On a fresh volume the file's clusters are consecutive, so file_cl + n is its cluster n. 0xFFF0
  // is below the end marks and thus a link out of range, 0xFFF7 marks a bad cluster and 0xFFFF
  // ends a chain. The end mark at file_cl + 5 leaves 6 clusters, 3072 of 5120 bytes. Byte 26 of a
  // directory entry holds the start cluster.
  const Case cases[] = {
      {"loop back to the start", [](DamagedVolume &t) { st16(t.fat_entry(t.file_cl + 1), uint16_t(t.file_cl)); }},
      {"loop onto itself", [](DamagedVolume &t) { st16(t.fat_entry(t.file_cl + 4), uint16_t(t.file_cl + 4)); }},
      {"link past the last cluster", [](DamagedVolume &t) { st16(t.fat_entry(t.file_cl + 2), 0xFFF0); }},
      {"link to a free cluster", [](DamagedVolume &t) { st16(t.fat_entry(t.file_cl + 2), 0); }},
      {"link to a reserved cluster", [](DamagedVolume &t) { st16(t.fat_entry(t.file_cl + 2), 1); }},
      {"bad-cluster mark", [](DamagedVolume &t) { st16(t.fat_entry(t.file_cl + 2), 0xFFF7); }},
      {"chain shorter than the size", [](DamagedVolume &t) { st16(t.fat_entry(t.file_cl + 5), 0xFFFF); }},
      {"start cluster out of range", [](DamagedVolume &t) { st16(t.root_entry(t.root_index("DATA")) + 26, 0xFFFE); }},
      {"size but no cluster", [](DamagedVolume &t) { st16(t.root_entry(t.root_index("DATA")) + 26, 0); }},
  };
  for (const Case &c : cases) {
    SetUp();
    c.damage(*this);
    std::string got;
    EXPECT_EQ(read_data(&got), FR_INT_ERR) << c.what;
    // A loop could supply data without end; the recorded size must still bound what is returned.
    EXPECT_LE(got.size(), data.size()) << c.what;
    // Seeking to the end walks the chain the same way.
    FIL f;
    // Opening succeeds in all cases, even with a bad start cluster: the fault is reported when the
    // chain is used.
    ASSERT_EQ(f_open(&v.fs, &f, "/data.bin", FA_READ), FR_OK);
    EXPECT_EQ(f_lseek(&f, uint32_t(data.size())), FR_INT_ERR) << c.what;
    unsigned br;
    char b[4];
    EXPECT_EQ(f_read(&f, b, 4, &br), FR_INT_ERR) << c.what << ": the error sticks";
    f_close(&f);
    // Removing the file still works or fails cleanly; it never hangs.
    FRESULT r = f_unlink(&v.fs, "/data.bin");
    EXPECT_TRUE(r == FR_OK || r == FR_INT_ERR) << c.what << ": " << fat_result_name(r);
  }
}

TEST_F(DamagedVolume, BrokenDirectoryChainsGiveInternalErrors) {
  struct Case {
    const char *what;
    std::function<void(DamagedVolume &)> damage;
  };
  const Case cases[] = {
      {"second cluster loops to the first", [](DamagedVolume &t) {
         // The second cluster is looked up, not taken as dir_cl + 1, because the first files in
         // /sub took clusters before the directory had to grow.
         uint8_t *link = t.fat_entry(t.dir_cl);
         st16(t.fat_entry(uint32_t(link[0] | link[1] << 8)), uint16_t(t.dir_cl));
       }},
      {"first cluster loops onto itself", [](DamagedVolume &t) { st16(t.fat_entry(t.dir_cl), uint16_t(t.dir_cl)); }},
      {"link out of range", [](DamagedVolume &t) { st16(t.fat_entry(t.dir_cl), 0xFFF0); }},
      {"entry names cluster 1", [](DamagedVolume &t) { st16(t.root_entry(t.root_index("SUB")) + 26, 1); }},
      {"entry names a cluster past the end", [](DamagedVolume &t) { st16(t.root_entry(t.root_index("SUB")) + 26, 0xFFFE); }},
  };
  for (const Case &c : cases) {
    SetUp();
    c.damage(*this);
    EXPECT_EQ(list_sub(), FR_INT_ERR) << c.what;
    FILINFO fi;
    FRESULT r = f_stat(&v.fs, "/sub/nothing", &fi);
    // Looking for a missing name may meet the damage or give up first; both are accepted, but
    // finding the name or hanging is not.
    EXPECT_TRUE(r == FR_INT_ERR || r == FR_NO_FILE) << c.what << ": " << fat_result_name(r);
    r = put_file(&v.fs, "/sub/new", "y");
    // Both clusters of /sub are full, so a new entry needs the end of the chain, which the damage
    // has taken away.
    EXPECT_NE(r, FR_OK) << c.what;
  }
}

TEST_F(DamagedVolume, MalformedLongNamesFallBackToTheShortName) {
  struct Case {
    const char *what;
    std::function<void(uint8_t *lfn)> damage;  // the single long-name entry before the short one
  };
  // In a long-name entry, byte 0 is the order with 0x40 as the last flag, 13 the checksum of the
  // short name, 26 a cluster field that must be 0, and the characters start at 1, 14 and 28. The
  // name has 20 characters, 13 + 7, so this entry holds seven, a terminator and padding; the 'x'
  // at 30 lands in the padding.
  const Case cases[] = {
      {"order number 0", [](uint8_t *e) { e[0] = 0x40; }},
      {"order number past 20", [](uint8_t *e) { e[0] = 0x40 | 0x3F; }},
      {"order without the last flag", [](uint8_t *e) { e[0] &= 0x3F; }},
      {"wrong checksum", [](uint8_t *e) { e[13] ^= 0x55; }},
      {"cluster field set", [](uint8_t *e) { e[26] = 1; }},
      {"characters after the terminator", [](uint8_t *e) { st16(e + 28, 0); st16(e + 30, 'x'); }},
      {"lone surrogate", [](uint8_t *e) { st16(e + 1, 0xD800); }},
  };
  for (const Case &c : cases) {
    SetUp();
    // "A long file name.txt" takes two long-name entries; the first on the disk is the name's
    // last part (order 2 with the last flag), which holds the terminator.
    unsigned i = root_index("ALONGF");
    // These two checks pin the layout: if the entries were elsewhere, the damage would hit
    // something else and the test would prove nothing.
    ASSERT_EQ(root_entry(i - 1)[11], 0x0F);
    ASSERT_EQ(root_entry(i - 2)[0], 0x42);
    c.damage(root_entry(i - 2));
    std::vector<std::string> names;
    ASSERT_EQ(list_dir(&v.fs, "/", &names), FR_OK) << c.what;
    // The damaged name costs the file its long name and nothing more: it is still listed, as are
    // its neighbours. The result is not in disk order, since the file created last comes first.
    EXPECT_EQ(names, (std::vector<std::string>{"ALONGF~1.TXT", "data.bin", "sub/"})) << c.what;
    std::string s;
    EXPECT_EQ(get_file(&v.fs, "/ALONGF~1.TXT", &s), FR_OK) << c.what;
    EXPECT_EQ(s, "long");
  }
}

TEST_F(DamagedVolume, DirectoryEntriesBeyondTheEndMarkAreNotRead) {
  // An end mark in the middle of the root hides what follows, as every FAT reader does.
  root_entry(root_index("DATA"))[0] = 0;
  std::vector<std::string> names;
  ASSERT_EQ(list_dir(&v.fs, "/", &names), FR_OK);
  // /data.bin was the first entry made in the root, so the mark hides the rest as well.
  EXPECT_TRUE(names.empty());
}

// ---- Disk behaviour ----

TEST(FatDisk, ReadErrorsAreDiskErrorsAndStickToTheFile) {
  TestVolume v(8192);
  MKFS_PARM opt{FM_FAT | FM_SFD, 0, 0, 0, 512};
  ASSERT_EQ(f_mkfs(&v.fs, &opt, nullptr, 0), FR_OK);
  std::string data = pattern(4096);
  ASSERT_EQ(put_file(&v.fs, "f.bin", data), FR_OK);
  ASSERT_EQ(f_unmount(&v.fs), FR_OK);

  // reads_left at 0 makes the next read fail, and -1 lifts the limit.
  v.disk.reads_left = 0;
  EXPECT_EQ(f_mount(&v.fs), FR_DISK_ERR);
  v.disk.reads_left = -1;
  FIL f;
  // No f_mount is needed after the failed one: opening by path mounts the volume on demand.
  ASSERT_EQ(f_open(&v.fs, &f, "f.bin", FA_READ), FR_OK);
  char buf[700];
  unsigned br;
  v.disk.reads_left = 0;
  EXPECT_EQ(f_read(&f, buf, sizeof(buf), &br), FR_DISK_ERR);
  v.disk.reads_left = -1;
  EXPECT_EQ(f_read(&f, buf, sizeof(buf), &br), FR_DISK_ERR) << "a hard error sticks to the file";
  // Closing reports the stored error too. The fresh handle in get_file then reads everything, so
  // the error belongs to the handle and not to the volume.
  EXPECT_EQ(f_close(&f), FR_DISK_ERR);
  std::string s;
  EXPECT_EQ(get_file(&v.fs, "f.bin", &s), FR_OK);
  EXPECT_EQ(s, data);
}

TEST(FatDisk, WriteProtectionAllowsReadingOnly) {
  TestVolume v(8192);
  ASSERT_EQ(f_mkfs(&v.fs, nullptr, nullptr, 0), FR_OK);
  ASSERT_EQ(put_file(&v.fs, "f.txt", "data"), FR_OK);
  ASSERT_EQ(f_mkdir(&v.fs, "d"), FR_OK);
  v.disk.protect = true;
  // The setup has already written, so the count is taken here and compared after the refused
  // calls.
  unsigned writes = v.disk.writes;
  FIL f;
  FILINFO fi{};
  // Opening for writing is refused at once, before any data is offered.
  EXPECT_EQ(f_open(&v.fs, &f, "f.txt", FA_WRITE), FR_WRITE_PROTECTED);
  EXPECT_EQ(f_open(&v.fs, &f, "new.txt", FA_WRITE | FA_CREATE_NEW), FR_WRITE_PROTECTED);
  EXPECT_EQ(f_mkdir(&v.fs, "e"), FR_WRITE_PROTECTED);
  EXPECT_EQ(f_unlink(&v.fs, "f.txt"), FR_WRITE_PROTECTED);
  EXPECT_EQ(f_rename(&v.fs, "f.txt", "g.txt"), FR_WRITE_PROTECTED);
  EXPECT_EQ(f_setlabel(&v.fs, "X"), FR_WRITE_PROTECTED);
  EXPECT_EQ(f_utime(&v.fs, "f.txt", &fi), FR_WRITE_PROTECTED);
  EXPECT_EQ(f_mkfs(&v.fs, nullptr, nullptr, 0), FR_WRITE_PROTECTED);
  EXPECT_EQ(v.disk.writes, writes) << "nothing was written";
  std::string s;
  // Reading still works after the refused f_mkfs, so that call must give up before it disturbs the
  // mounted volume.
  EXPECT_EQ(get_file(&v.fs, "f.txt", &s), FR_OK);
  EXPECT_EQ(s, "data");
  EXPECT_EQ(f_chdir(&v.fs, "d"), FR_OK);
}

TEST(FatDisk, ANewMountMakesOldHandlesStale) {
  TestVolume v(8192);
  ASSERT_EQ(f_mkfs(&v.fs, nullptr, nullptr, 0), FR_OK);
  ASSERT_EQ(put_file(&v.fs, "f.txt", "data"), FR_OK);
  FIL f;
  FATDIR d;
  ASSERT_EQ(f_open(&v.fs, &f, "f.txt", FA_READ), FR_OK);
  ASSERT_EQ(f_opendir(&v.fs, &d, "/"), FR_OK);
  // Mounting again while both handles are open cuts them off, although the disk and its contents
  // are the same.
  ASSERT_EQ(f_mount(&v.fs), FR_OK);
  char b[4];
  unsigned br;
  FILINFO fi;
  EXPECT_EQ(f_read(&f, b, 4, &br), FR_INVALID_OBJECT);
  EXPECT_EQ(f_readdir(&d, &fi), FR_INVALID_OBJECT);
  EXPECT_EQ(f_close(&f), FR_INVALID_OBJECT);

  // A disk that reports it lost its initialisation (a medium change) refuses everything while
  // it cannot initialise, and is mounted afresh once it can: handles from before are stale.
  ASSERT_EQ(f_open(&v.fs, &f, "f.txt", FA_READ), FR_OK);
  v.disk.noinit = true;
  EXPECT_EQ(f_read(&f, b, 4, &br), FR_NOT_READY);
  EXPECT_EQ(f_stat(&v.fs, "f.txt", &fi), FR_NOT_READY);
  v.disk.noinit = false;
  // This call mounts the volume again without an explicit f_mount. It has to come before the read
  // below, which then finds its handle to be from the earlier mount.
  EXPECT_EQ(f_stat(&v.fs, "f.txt", &fi), FR_OK);
  EXPECT_EQ(f_read(&f, b, 4, &br), FR_INVALID_OBJECT);
}

TEST(FatDisk, UnattachedRecordsAndClosedHandles) {
  // The zeroed record has no disk attached, which is reported as FR_NOT_ENABLED and not as a disk
  // fault.
  FATFS fs{};
  FILINFO fi;
  EXPECT_EQ(f_mount(&fs), FR_NOT_ENABLED);
  EXPECT_EQ(f_stat(&fs, "x", &fi), FR_NOT_ENABLED);
  TestVolume v(8192);
  ASSERT_EQ(f_mkfs(&v.fs, nullptr, nullptr, 0), FR_OK);
  ASSERT_EQ(put_file(&v.fs, "f.txt", "data"), FR_OK);
  FIL f;
  ASSERT_EQ(f_open(&v.fs, &f, "f.txt", FA_READ), FR_OK);
  EXPECT_EQ(f_close(&f), FR_OK);
  // The first close invalidates the handle, so a second close or a later read is refused and does
  // not touch the volume.
  EXPECT_EQ(f_close(&f), FR_INVALID_OBJECT);
  unsigned br;
  char b[4];
  EXPECT_EQ(f_read(&f, b, 4, &br), FR_INVALID_OBJECT);
  EXPECT_STREQ(fat_result_name(FR_INVALID_PARAMETER), "FR_INVALID_PARAMETER");
  EXPECT_STREQ(fat_result_name(FR_OK), "FR_OK");
}

}  // namespace
