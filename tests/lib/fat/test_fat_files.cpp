// Files: open modes, transfers of every size against a model, seeking (with and without the
// fast-seek table), growing, truncating, a full volume and write-back.
#include "fat_fixture.h"

#include <cstring>
#include <random>

namespace {

// A formatted volume of the given type and cluster size (no partition table).
void format(TestVolume &v, uint8_t fmt, uint32_t au) {
  // Zeros ask f_mkfs for its own choices, and an au of 0 does the same for the cluster size. The
  // cast is needed because narrowing an int to uint8_t inside braces does not compile.
  MKFS_PARM opt{uint8_t(fmt | FM_SFD), 0, 0, 0, au};
  // A fatal assertion returns from this helper but not from the test that called it, so after a
  // failed format the caller runs on and fails again at its next step.
  ASSERT_EQ(f_mkfs(&v.fs, &opt, nullptr, 0), FR_OK);
  ASSERT_EQ(f_mount(&v.fs), FR_OK);
}

// Uses EXPECT because a fatal assertion does not compile in a function that returns a value. If
// f_getfree fails, the result is 0 unless the call stored something in n.
uint32_t free_clusters(FATFS *fs) {
  uint32_t n = 0;
  EXPECT_EQ(f_getfree(fs, &n), FR_OK);
  return n;
}

// Sets attribute bits on a root entry of a FAT12/16 volume by editing the disk.
void set_root_attr(TestVolume &v, const char *sfn11, uint8_t attr) {
  // The edit below bypasses the driver, so the volume is unmounted first: a root sector still held
  // in the window could hide the new bit or overwrite it. The next f_open mounts the volume again
  // by itself.
  ASSERT_EQ(f_unmount(&v.fs), FR_OK);
  for (unsigned i = 0; i < v.fs.n_rootdir; i++) {
    // Directory entries are 32 bytes long and the FAT12/16 root lies in consecutive sectors, so i
    // may run past the first one: entry 20 is at byte 640, in the second sector. A FAT32 root is a
    // cluster chain, where this arithmetic would not hold.
    uint8_t *e = v.disk.sector(v.fs.dirbase) + i * 32;
    if (std::memcmp(e, sfn11, 11) == 0) {
      // Byte 11, right after the 11-byte name, holds the attributes. OR keeps the bits that are
      // already set.
      e[11] |= attr;
      return;
    }
  }
  FAIL() << sfn11 << " not found";
}

TEST(FatFiles, OpenModes) {
  TestVolume v(4096);
  format(v, FM_FAT, 0);
  struct Case {
    uint8_t mode;
    FRESULT on_existing, on_missing;
    uint32_t size_after_open, pos_after_open;  // for the existing 3-byte file
  };
  // Without a create or open-always flag a missing file is refused. CREATE_NEW refuses an existing
  // one, CREATE_ALWAYS empties it (size 0), OPEN_ALWAYS keeps its 3 bytes, and OPEN_APPEND also
  // starts at position 3 instead of 0.
  const Case cases[] = {
      {FA_READ, FR_OK, FR_NO_FILE, 3, 0},
      {FA_WRITE, FR_OK, FR_NO_FILE, 3, 0},
      {FA_READ | FA_WRITE, FR_OK, FR_NO_FILE, 3, 0},
      {FA_WRITE | FA_CREATE_NEW, FR_EXIST, FR_OK, 0, 0},
      {FA_WRITE | FA_CREATE_ALWAYS, FR_OK, FR_OK, 0, 0},
      {FA_WRITE | FA_OPEN_ALWAYS, FR_OK, FR_OK, 3, 0},
      {FA_WRITE | FA_OPEN_APPEND, FR_OK, FR_OK, 3, 3},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(int(c.mode));
    // Earlier rounds may have emptied the file or written a "Z" into it, so each round starts
    // again from the same 3 bytes.
    ASSERT_EQ(put_file(&v.fs, "exists.txt", "abc"), FR_OK);
    // The result is ignored: the file does not exist in the first round, nor after a mode that
    // refused to create it.
    f_unlink(&v.fs, "missing.txt");
    FIL f;
    ASSERT_EQ(f_open(&v.fs, &f, "exists.txt", c.mode), c.on_existing);
    if (c.on_existing == FR_OK) {
      EXPECT_EQ(f_size(&f), c.size_after_open);
      EXPECT_EQ(f_tell(&f), c.pos_after_open);
      char b[4];
      unsigned n;
      // Access follows the open mode alone: a write-only file refuses the read even when it is
      // empty, so FR_DENIED must come before any end-of-file handling.
      EXPECT_EQ(f_read(&f, b, 1, &n), (c.mode & FA_READ) ? FR_OK : FR_DENIED);
      EXPECT_EQ(f_write(&f, "Z", 1, &n), (c.mode & FA_WRITE) ? FR_OK : FR_DENIED);
      EXPECT_EQ(f_close(&f), FR_OK);
    }
    EXPECT_EQ(f_open(&v.fs, &f, "missing.txt", c.mode), c.on_missing);
    if (c.on_missing == FR_OK) {
      EXPECT_EQ(f_size(&f), 0u);
      EXPECT_EQ(f_close(&f), FR_OK);
      FILINFO fi;
      EXPECT_EQ(f_stat(&v.fs, "missing.txt", &fi), FR_OK);
    }
  }
}

TEST(FatFiles, OpenRefusals) {
  TestVolume v(4096);
  format(v, FM_FAT, 0);
  ASSERT_EQ(put_file(&v.fs, "file.txt", "abc"), FR_OK);
  ASSERT_EQ(put_file(&v.fs, "ro.txt", "abc"), FR_OK);
  ASSERT_EQ(f_mkdir(&v.fs, "dir"), FR_OK);
  // The name is in its on-disk form: "RO" padded with spaces to 8 characters, then the 3-character
  // extension, without a dot.
  set_root_attr(v, "RO      TXT", AM_RDO);
  // The code tells which part of the path failed: FR_NO_PATH when a leading part is missing or is
  // a plain file, FR_NO_FILE or FR_DENIED when the last part is the trouble. A directory opened
  // for reading counts as no file, but with a create flag its name is taken, hence FR_DENIED. A
  // path that names the root itself is an invalid name.
  struct Case {
    const char *path;
    uint8_t mode;
    FRESULT expect;
  } cases[] = {
      {"dir", FA_READ, FR_NO_FILE},
      {"dir", FA_WRITE | FA_OPEN_ALWAYS, FR_DENIED},
      {"ro.txt", FA_READ, FR_OK},
      {"ro.txt", FA_WRITE, FR_DENIED},
      {"ro.txt", FA_WRITE | FA_CREATE_ALWAYS, FR_DENIED},
      {"nodir/x.txt", FA_WRITE | FA_CREATE_ALWAYS, FR_NO_PATH},
      {"file.txt/x.txt", FA_READ, FR_NO_PATH},
      {"", FA_READ, FR_INVALID_NAME},
      {"/", FA_WRITE | FA_CREATE_ALWAYS, FR_INVALID_NAME},
      {"dir/..", FA_READ, FR_NO_FILE},
      {"..", FA_WRITE | FA_CREATE_ALWAYS, FR_INVALID_NAME},
      {"bad?.txt", FA_WRITE | FA_CREATE_ALWAYS, FR_INVALID_NAME},
  };
  for (auto &c : cases) {
    FIL f;
    FRESULT r = f_open(&v.fs, &f, c.path, c.mode);
    EXPECT_EQ(r, c.expect) << c.path << " mode " << int(c.mode) << ": " << fat_result_name(r);
    if (r == FR_OK) f_close(&f);
  }
  std::string s;
  ASSERT_EQ(get_file(&v.fs, "ro.txt", &s), FR_OK);
  EXPECT_EQ(s, "abc") << "a refused create-always leaves the file alone";
}

struct Geometry {
  uint8_t fmt;
  uint32_t sectors, au;
};

class Transfers : public ::testing::TestWithParam<Geometry> {};

// Writes in one chunk size, reads back in another: every size around sector and cluster
// boundaries, on each FAT type.
TEST_P(Transfers, ChunkedWriteAndReadAgree) {
  const Geometry &g = GetParam();
  TestVolume v(g.sectors);
  format(v, g.fmt, g.au);
  // The sizes sit just below, at and just above a 512-byte sector, then at 2048 and 4096 bytes,
  // two of the cluster sizes used. 10000 bytes covers several clusters in one call.
  const unsigned chunks[] = {1, 7, 511, 512, 513, 2048, 4095, 4096, 10000};
  // 13065 bytes is not a multiple of any chunk size except 1, so the other sizes end with a
  // partial transfer: with 512 it is 25 full chunks and then 265 bytes.
  const size_t size = 3 * 4096 + 777;
  std::string data = pattern(size, g.au);
  for (unsigned wc : chunks) {
    FIL f;
    ASSERT_EQ(f_open(&v.fs, &f, "t.bin", FA_WRITE | FA_CREATE_ALWAYS), FR_OK);
    for (size_t at = 0; at < size; at += wc) {
      unsigned n = unsigned(std::min<size_t>(wc, size - at)), bw;
      ASSERT_EQ(f_write(&f, data.data() + at, n, &bw), FR_OK);
      ASSERT_EQ(bw, n);
    }
    ASSERT_EQ(f_close(&f), FR_OK);
    for (unsigned rc : chunks) {
      ASSERT_EQ(f_open(&v.fs, &f, "t.bin", FA_READ), FR_OK);
      ASSERT_EQ(f_size(&f), size);
      std::string got;
      std::vector<char> buf(rc);
      unsigned br;
      // A read shorter than asked is the end of the file. With chunk size 1 the last byte is still
      // a full read, so one more read returns 0 bytes and ends the loop.
      do {
        ASSERT_EQ(f_read(&f, buf.data(), rc, &br), FR_OK);
        got.append(buf.data(), br);
      } while (br == rc);
      EXPECT_TRUE(f_eof(&f));
      ASSERT_EQ(f_close(&f), FR_OK);
      ASSERT_EQ(got, data) << "written by " << wc << ", read by " << rc;
    }
  }
  // The same after a fresh mount (nothing was left only in the window).
  ASSERT_EQ(f_mount(&v.fs), FR_OK);
  std::string s;
  ASSERT_EQ(get_file(&v.fs, "t.bin", &s), FR_OK);
  EXPECT_EQ(s, data);
}

// Random seeks, reads and writes on one open file, checked against a string.
TEST_P(Transfers, RandomAccessMatchesAModel) {
  const Geometry &g = GetParam();
  TestVolume v(g.sectors);
  format(v, g.fmt, g.au);
  // The seed is fixed, so a failing step number names the same operation on the next run.
  std::mt19937 rng(1234 + g.au);
  std::string model;
  FIL f;
  ASSERT_EQ(f_open(&v.fs, &f, "r.bin", FA_READ | FA_WRITE | FA_CREATE_ALWAYS), FR_OK);
  uint32_t pos = 0;
  for (int step = 0; step < 600; step++) {
    int op = int(rng() % 3);
    // Targets reach up to 2999 bytes past the end, so that some seeks grow the file and others
    // stay inside it.
    uint32_t limit = uint32_t(model.size()) + 3000;
    if (op == 0) {
      uint32_t to = rng() % limit;
      ASSERT_EQ(f_lseek(&f, to), FR_OK);
      if (to > model.size()) model.resize(to, '\0');  // growing by a seek reads as zeros
      pos = to;
    } else if (op == 1) {
      unsigned n = rng() % 2000, br;
      std::string buf(n, '?');
      ASSERT_EQ(f_read(&f, buf.data(), n, &br), FR_OK);
      // pos stays at or below the model's size: a growing seek resizes the model first, a read
      // advances by what it returned, and a write extends the model. With pos 900, size 1000 and n
      // 500, the read must return 100 bytes; at the end it must return 0.
      size_t expect = pos < model.size() ? std::min<size_t>(n, model.size() - pos) : 0;
      ASSERT_EQ(br, expect) << "step " << step;
      ASSERT_EQ(buf.substr(0, br), model.substr(pos, br)) << "step " << step;
      pos += br;
    } else {
      unsigned n = rng() % 2000, bw;
      std::string buf = pattern(n, unsigned(step));
      ASSERT_EQ(f_write(&f, buf.data(), n, &bw), FR_OK);
      ASSERT_EQ(bw, n);
      if (pos + n > model.size()) model.resize(pos + n);
      model.replace(pos, n, buf);
      pos += n;
    }
    // Position and size are compared after each step, so a mismatch is reported at the operation
    // that caused it and not at the final read of the file.
    ASSERT_EQ(f_tell(&f), pos) << "step " << step;
    ASSERT_EQ(f_size(&f), model.size()) << "step " << step;
  }
  ASSERT_EQ(f_close(&f), FR_OK);
  std::string s;
  ASSERT_EQ(get_file(&v.fs, "r.bin", &s), FR_OK);
  EXPECT_EQ(s, model);
}

// The cluster count decides the FAT type. 2880 sectors give FAT12; 8192 sectors with 2048-byte
// clusters give about 2048 clusters, also FAT12; 65536 sectors of one cluster each give FAT16.
// FAT32 needs at least 65525 clusters, which 70000 single-sector clusters and 600000 / 8 = 75000
// larger ones both reach.
INSTANTIATE_TEST_SUITE_P(Types, Transfers,
                         ::testing::Values(Geometry{FM_FAT, 2880, 512}, Geometry{FM_FAT, 8192, 2048},
                                           Geometry{FM_FAT, 65536, 512}, Geometry{FM_FAT32, 70000, 512},
                                           Geometry{FM_FAT32, 600000, 4096}),
                         [](const auto &info) {
                           const Geometry &g = info.param;
                           // Test names may hold only letters, digits and underscores and must be
                           // unique, so the name is built from the three numbers, as in
                           // "fat32_70000_512".
                           return std::string(g.fmt == FM_FAT32 ? "fat32_" : "fat_") +
                                  std::to_string(g.sectors) + "_" + std::to_string(g.au);
                         });

TEST(FatFiles, CreateAlwaysTruncatesAndFreesClusters) {
  TestVolume v(8192);
  format(v, FM_FAT, 512);
  // Taken after formatting, so the differences below count the file's clusters alone. The entry
  // itself costs none, because a FAT12/16 root has a fixed area outside the clusters.
  uint32_t empty = free_clusters(&v.fs);
  ASSERT_EQ(put_file(&v.fs, "big.bin", pattern(40 * 512)), FR_OK);
  EXPECT_EQ(free_clusters(&v.fs), empty - 40);
  ASSERT_EQ(put_file(&v.fs, "big.bin", "tiny"), FR_OK);
  // The 4 bytes need one cluster, so the other 39 must have gone back to the free count.
  EXPECT_EQ(free_clusters(&v.fs), empty - 1);
  std::string s;
  ASSERT_EQ(get_file(&v.fs, "big.bin", &s), FR_OK);
  EXPECT_EQ(s, "tiny");
  // A fresh count from the FAT agrees with the running one.
  v.fs.free_clst = 0xFFFFFFFF;
  // 0xFFFFFFFF marks the stored count as unknown, which makes f_getfree scan the FAT.
  EXPECT_EQ(free_clusters(&v.fs), empty - 1);
}

TEST(FatFiles, SeekPastTheEnd) {
  TestVolume v(8192);
  format(v, FM_FAT, 512);
  // Leave old data in free clusters, so that a gap that were not written would show it.
  ASSERT_EQ(put_file(&v.fs, "old.bin", std::string(20 * 512, 'O')), FR_OK);
  ASSERT_EQ(f_unlink(&v.fs, "old.bin"), FR_OK);

  FIL f;
  ASSERT_EQ(f_open(&v.fs, &f, "gap.bin", FA_WRITE | FA_READ | FA_CREATE_ALWAYS), FR_OK);
  unsigned bw;
  ASSERT_EQ(f_write(&f, "head", 4, &bw), FR_OK);
  // The file ends at byte 4, so bytes 4 to 4999 become a gap that has to read as zeros. It runs
  // from the first 512-byte cluster into the tenth, and "tail" then brings the size to 5004.
  ASSERT_EQ(f_lseek(&f, 5000), FR_OK);
  EXPECT_EQ(f_tell(&f), 5000u);
  EXPECT_EQ(f_size(&f), 5000u) << "a file open for writing grows to the new position";
  ASSERT_EQ(f_write(&f, "tail", 4, &bw), FR_OK);
  ASSERT_EQ(f_close(&f), FR_OK);
  std::string s;
  ASSERT_EQ(get_file(&v.fs, "gap.bin", &s), FR_OK);
  EXPECT_EQ(s, "head" + std::string(5000 - 4, '\0') + "tail");

  ASSERT_EQ(f_open(&v.fs, &f, "gap.bin", FA_READ), FR_OK);
  ASSERT_EQ(f_lseek(&f, 100000), FR_OK);
  EXPECT_EQ(f_tell(&f), 5004u) << "a read-only file stops at its end";
  EXPECT_EQ(f_size(&f), 5004u);
  EXPECT_EQ(f_lseek(&f, 0), FR_OK);
  EXPECT_EQ(f_tell(&f), 0u);
  ASSERT_EQ(f_close(&f), FR_OK);
}

TEST(FatFiles, Truncate) {
  TestVolume v(16384);
  format(v, FM_FAT, 1024);
  uint32_t empty = free_clusters(&v.fs);
  std::string data = pattern(10 * 1024);
  struct Case {
    uint32_t at;
    // The size in 1024-byte clusters, rounded up: 5000 bytes keep 5, exactly 4096 keep 4, 1 byte
    // keeps 1, and 0 keeps none.
    uint32_t clusters_left;
  } cases[] = {{10 * 1024, 10}, {5000, 5}, {4096, 4}, {1, 1}, {0, 0}};
  for (auto &c : cases) {
    // Written whole again each round, so that every cut starts from 10 clusters.
    ASSERT_EQ(put_file(&v.fs, "t.bin", data), FR_OK);
    FIL f;
    ASSERT_EQ(f_open(&v.fs, &f, "t.bin", FA_WRITE), FR_OK);
    // f_truncate cuts at the current position, so the seek chooses the new size.
    ASSERT_EQ(f_lseek(&f, c.at), FR_OK);
    ASSERT_EQ(f_truncate(&f), FR_OK);
    EXPECT_EQ(f_size(&f), c.at);
    ASSERT_EQ(f_close(&f), FR_OK);
    std::string s;
    ASSERT_EQ(get_file(&v.fs, "t.bin", &s), FR_OK);
    EXPECT_EQ(s, data.substr(0, c.at)) << c.at;
    EXPECT_EQ(free_clusters(&v.fs), empty - c.clusters_left) << c.at;
  }
  FIL f;
  ASSERT_EQ(f_open(&v.fs, &f, "t.bin", FA_READ), FR_OK);
  EXPECT_EQ(f_truncate(&f), FR_DENIED);
  f_close(&f);
}

TEST(FatFiles, FastSeekTable) {
  TestVolume v(8192);
  format(v, FM_FAT, 512);
  // Two files written in turns, so that each is split into many runs of clusters.
  std::string a, b;
  {
    FIL fa, fb;
    ASSERT_EQ(f_open(&v.fs, &fa, "a.bin", FA_WRITE | FA_CREATE_ALWAYS), FR_OK);
    ASSERT_EQ(f_open(&v.fs, &fb, "b.bin", FA_WRITE | FA_CREATE_ALWAYS), FR_OK);
    // Each write is a whole number of 512-byte clusters: 2, 3 or 4 for a.bin, then 1 for b.bin.
    // The turns keep the pieces apart, so each file ends up with 8 runs.
    for (int i = 0; i < 8; i++) {
      std::string pa = pattern(1024 + 512 * (i % 3), unsigned(i)), pb = pattern(512, unsigned(100 + i));
      unsigned n;
      ASSERT_EQ(f_write(&fa, pa.data(), unsigned(pa.size()), &n), FR_OK);
      ASSERT_EQ(f_write(&fb, pb.data(), unsigned(pb.size()), &n), FR_OK);
      a += pa;
      b += pb;
    }
    ASSERT_EQ(f_close(&fa), FR_OK);
    ASSERT_EQ(f_close(&fb), FR_OK);
  }
  FIL f;
  ASSERT_EQ(f_open(&v.fs, &f, "a.bin", FA_READ), FR_OK);
  // The first word tells f_lseek how many words the table has. Four are too few here, and the call
  // puts the needed number, 18, in the same word.
  uint32_t small[4] = {4, 0, 0, 0};
  f.cltbl = small;
  ASSERT_EQ(f_lseek(&f, CREATE_LINKMAP), FR_NOT_ENOUGH_CORE);
  EXPECT_EQ(small[0], 1u + 2 * 8 + 1) << "size word, one pair per run, terminator";
  EXPECT_EQ(f.cltbl, nullptr) << "a table that did not fit is not used";
  std::vector<uint32_t> table(small[0]);
  // The vector starts zeroed, so its capacity has to be stored before the map is built. The table
  // must also outlive its use, since f keeps just a pointer to it.
  table[0] = small[0];
  f.cltbl = table.data();
  ASSERT_EQ(f_lseek(&f, CREATE_LINKMAP), FR_OK);

  std::mt19937 rng(7);
  for (int i = 0; i < 200; i++) {
    uint32_t to = rng() % uint32_t(a.size() + 100);
    // The count must not move at all during the seek, so loading the data sector is left to the
    // f_read that follows.
    unsigned reads = v.disk.reads;
    ASSERT_EQ(f_lseek(&f, to), FR_OK);
    EXPECT_EQ(v.disk.reads, reads) << "a seek with the table reads no FAT";
    // A target up to 99 bytes past the end stops at the end, where the read returns nothing and
    // substr gives an empty string as well.
    to = std::min<uint32_t>(to, uint32_t(a.size()));
    ASSERT_EQ(f_tell(&f), to);
    char buf[700];
    unsigned br;
    ASSERT_EQ(f_read(&f, buf, sizeof(buf), &br), FR_OK);
    ASSERT_EQ(std::string(buf, br), a.substr(to, sizeof(buf))) << "at " << to;
  }
  ASSERT_EQ(f_close(&f), FR_OK);

  // Open for writing too: a write that grows the file drops the table and still lands right.
  ASSERT_EQ(f_open(&v.fs, &f, "b.bin", FA_READ | FA_WRITE), FR_OK);
  // b.bin also has 8 runs and needs 18 words, so 64 leaves room to spare.
  std::vector<uint32_t> tb(64);
  tb[0] = 64;
  f.cltbl = tb.data();
  ASSERT_EQ(f_lseek(&f, CREATE_LINKMAP), FR_OK);
  ASSERT_EQ(f_lseek(&f, uint32_t(b.size()) + 999), FR_OK);
  EXPECT_EQ(f_tell(&f), b.size()) << "with a table a seek does not grow the file";
  unsigned bw;
  ASSERT_EQ(f_lseek(&f, 700), FR_OK);
  // Bytes 700 to 705 lie in clusters the table already describes, so it stays in use.
  ASSERT_EQ(f_write(&f, "inside", 6, &bw), FR_OK);
  EXPECT_EQ(f.cltbl, tb.data());
  // b.bin is 4096 bytes, exactly 8 full clusters, so the write that follows needs new clusters
  // from its first byte on, and the table does not cover them.
  ASSERT_EQ(f_lseek(&f, uint32_t(b.size())), FR_OK);
  std::string more = pattern(3000, 9);
  ASSERT_EQ(f_write(&f, more.data(), unsigned(more.size()), &bw), FR_OK);
  EXPECT_EQ(f.cltbl, nullptr);
  ASSERT_EQ(f_close(&f), FR_OK);
  b.replace(700, 6, "inside");
  b += more;
  std::string s;
  ASSERT_EQ(get_file(&v.fs, "b.bin", &s), FR_OK);
  EXPECT_EQ(s, b);
  // a.bin must be unchanged, which shows that the growing write did not land in its clusters.
  ASSERT_EQ(get_file(&v.fs, "a.bin", &s), FR_OK);
  EXPECT_EQ(s, a);
}

TEST(FatFiles, FullVolumeGivesAShortWrite) {
  REQUIRE_DOSFSTOOLS();
  TestVolume v(2880);
  format(v, FM_FAT, 512);
  uint32_t room = free_clusters(&v.fs) * 512;
  std::string data = pattern(room + 5000);
  FIL f;
  ASSERT_EQ(f_open(&v.fs, &f, "fill.bin", FA_WRITE | FA_CREATE_ALWAYS), FR_OK);
  unsigned bw;
  // A full volume is not an error result: the call returns FR_OK with a count below the one asked
  // for, so a caller has to compare bw with the request.
  ASSERT_EQ(f_write(&f, data.data(), unsigned(data.size()), &bw), FR_OK);
  EXPECT_EQ(bw, room);
  ASSERT_EQ(f_write(&f, "x", 1, &bw), FR_OK);
  EXPECT_EQ(bw, 0u);
  ASSERT_EQ(f_close(&f), FR_OK);
  EXPECT_EQ(free_clusters(&v.fs), 0u);
  // A directory needs a cluster of its own, and none is left.
  EXPECT_EQ(f_mkdir(&v.fs, "d"), FR_DENIED);
  // Seeking further on a full volume grows nothing and fails nothing.
  ASSERT_EQ(f_open(&v.fs, &f, "fill.bin", FA_WRITE), FR_OK);
  ASSERT_EQ(f_lseek(&f, room + 10000), FR_OK);
  EXPECT_EQ(f_size(&f), room);
  ASSERT_EQ(f_close(&f), FR_OK);
  std::string s;
  ASSERT_EQ(get_file(&v.fs, "fill.bin", &s), FR_OK);
  EXPECT_EQ(s, data.substr(0, room));
  ScratchDir dir;
  EXPECT_TRUE(fsck_clean(dir, v.disk));
  ASSERT_EQ(f_unlink(&v.fs, "fill.bin"), FR_OK);
  // All clusters come back, which also shows that the refused f_mkdir kept none.
  EXPECT_EQ(free_clusters(&v.fs), room / 512);
}

TEST(FatFiles, SyncedDataSurvivesLosingTheRest) {
  TestVolume v(8192);
  format(v, FM_FAT, 512);
  FIL f;
  ASSERT_EQ(f_open(&v.fs, &f, "log.txt", FA_WRITE | FA_CREATE_ALWAYS), FR_OK);
  unsigned bw;
  ASSERT_EQ(f_write(&f, "first line\n", 11, &bw), FR_OK);
  // The file stays open: the sync alone has to bring data, FAT and directory entry to the disk.
  ASSERT_EQ(f_sync(&f), FR_OK);
  unsigned syncs = v.disk.syncs;
  EXPECT_GT(syncs, 0u);
  // What the disk holds now, as if power went away here.
  TestVolume copy;
  // The snapshot comes before the second write, and attach follows it, so that copy's own FATFS
  // mounts from these bytes and not from v's state.
  copy.disk.data = v.disk.data;
  copy.attach();
  ASSERT_EQ(f_write(&f, "second line\n", 12, &bw), FR_OK);
  ASSERT_EQ(f_close(&f), FR_OK);
  std::string s;
  ASSERT_EQ(get_file(&copy.fs, "log.txt", &s), FR_OK);
  EXPECT_EQ(s, "first line\n");
  ASSERT_EQ(get_file(&v.fs, "log.txt", &s), FR_OK);
  EXPECT_EQ(s, "first line\nsecond line\n");
}

}  // namespace
