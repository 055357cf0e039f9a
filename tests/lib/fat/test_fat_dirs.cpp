// Names and directories: long and short names, lookups, listing, making and removing
// directories, rename, the current directory, stat and utime, the volume label.
#include "fat_fixture.h"

#include <cstring>
#include <set>

namespace {

// Formats without a partition table (FM_SFD), so the volume starts at sector 0, then mounts it. A
// failed ASSERT in here returns only from this helper; the calling test is marked failed but goes
// on.
void format(TestVolume &v, uint8_t fmt, uint32_t au = 0, uint16_t n_root = 0) {
  MKFS_PARM opt{uint8_t(fmt | FM_SFD), 0, 0, n_root, au};
  ASSERT_EQ(f_mkfs(&v.fs, &opt, nullptr, 0), FR_OK);
  ASSERT_EQ(f_mount(&v.fs), FR_OK);
}

// Long-name entries in front of the root entry whose short name is `sfn11` (FAT12/16 root).
int lfn_entries_before(TestVolume &v, const uint8_t *sfn11) {
  // Reads the disk's bytes directly, past the library, so the entries must have been written out
  // already. `dirbase` is used as a sector number, which holds for a fixed root.
  const uint8_t *root = v.disk.sector(v.fs.dirbase);
  for (unsigned i = 0; i < v.fs.n_rootdir; i++) {
    const uint8_t *e = root + i * 32;
    // Attribute 0x0F marks a long-name entry and a first byte of 0xE5 a deleted one; neither can
    // be the short entry sought.
    if (e[11] != 0x0F && e[0] != 0xE5 && std::memcmp(e, sfn11, 11) == 0) {
      int n = 0;
      while (n < int(i) && root[(i - n - 1) * 32 + 11] == 0x0F && root[(i - n - 1) * 32] != 0xE5) n++;
      // Long-name entries sit directly in front of their short entry, so the walk goes backwards
      // until another kind of entry, a deleted one or the start of the root. -1 after the loop
      // means that no short entry matched.
      return n;
    }
  }
  return -1;
}

struct NameCase {
  const char *name;      // as created
  const char *listed;    // as listed back
  const char *altname;   // the short name, as f_stat reports it
  int lfn_entries;       // long-name entries stored (-1: not checked)
};

TEST(FatNames, RoundTrip) {
  // 251 letters and ".txt" make 255 characters, the longest name allowed.
  std::string n255(251, 'n');
  n255 += ".txt";
  // One long-name entry holds 13 UTF-16 units. "exactly13char" fills one, "fourteen chars" needs
  // two, and 255 units need 20 (19 x 13 = 247). The emoji counts as two units, so that name has 12
  // and still fits in one. Names whose base and extension are each in a single case need none: the
  // case is kept in flags of the short entry, which "Readme" cannot use.
  const NameCase cases[] = {
      {"readme.txt", "readme.txt", "README.TXT", 0},
      {"README.TXT", "README.TXT", "README.TXT", 0},
      {"readme.TXT", "readme.TXT", "README.TXT", 0},
      {"makefile", "makefile", "MAKEFILE", 0},
      {"Readme.txt", "Readme.txt", "README.TXT", 1},
      {"a+b.txt", "a+b.txt", "A_B~1.TXT", 1},
      {".hidden", ".hidden", "HIDDEN~1", 1},
      {"long name with spaces.py", "long name with spaces.py", "LONGNA~1.PY", 2},
      {"archive.tar.gz", "archive.tar.gz", "ARCHIV~1.GZ", 2},
      {"x.abcd", "x.abcd", "X~1.ABC", 1},
      {"trailing dots..", "trailing dots", "TRAILI~1", 1},
      {"café.txt", "café.txt", "CAFÉ.TXT", 1},
      {"日本語.txt", "日本語.txt", "___~1.TXT", 1},
      {"emoji \xF0\x9F\x98\x80.txt", "emoji \xF0\x9F\x98\x80.txt", "EMOJI_~1.TXT", 1},
      {"exactly13char", "exactly13char", "EXACTL~1", 1},  // no terminator
      {"fourteen chars", "fourteen chars", "FOURTE~1", 2},
      {n255.c_str(), n255.c_str(), "NNNNNN~1.TXT", 20},
  };
  for (const NameCase &c : cases) {
    SCOPED_TRACE(c.name);
    // A new volume for each name, so that numeric tails start at ~1 and the root holds just this
    // file.
    TestVolume v(4096);
    format(v, FM_FAT);
    ASSERT_EQ(put_file(&v.fs, c.name, "content"), FR_OK);
    std::vector<std::string> names;
    ASSERT_EQ(list_dir(&v.fs, "/", &names), FR_OK);
    ASSERT_EQ(names, std::vector<std::string>{c.listed});
    FILINFO fi;
    // Looked up by the listed name, which can differ from the created one: "trailing dots.." is
    // stored without its dots.
    ASSERT_EQ(f_stat(&v.fs, c.listed, &fi), FR_OK);
    EXPECT_STREQ(fi.fname, c.listed);
    EXPECT_STREQ(fi.altname, c.altname);
    std::string s;
    EXPECT_EQ(get_file(&v.fs, c.altname, &s), FR_OK) << "opened by its short name";
    EXPECT_EQ(s, "content");
    if (c.lfn_entries >= 0) {
      // The stored short name, as the 11 bytes of the entry.
      ASSERT_EQ(f_unmount(&v.fs), FR_OK);
      // `dirbase` here, and `n_rootdir` in the helper, are read after the unmount, so f_unmount
      // has to leave them in place.
      const uint8_t *root = v.disk.sector(v.fs.dirbase);
      // With a single file in the root, the first entry that is not a long-name one is its short
      // entry: index 2 for "archive.tar.gz".
      unsigned i = 0;
      while (root[i * 32 + 11] == 0x0F) i++;
      EXPECT_EQ(lfn_entries_before(v, root + i * 32), c.lfn_entries);
    }
  }
  TestVolume v(4096);
  format(v, FM_FAT);
  std::string n256 = n255 + "x";
  // One character over the limit is refused, not cut short.
  EXPECT_EQ(put_file(&v.fs, n256.c_str(), "x"), FR_INVALID_NAME);
}

TEST(FatNames, InvalidNames) {
  TestVolume v(4096);
  format(v, FM_FAT);
  // After the forbidden characters come names with nothing left once trailing dots and spaces are
  // dropped, and then malformed UTF-8: a stray byte, an overlong form of zero, and an encoded
  // surrogate.
  const char *bad[] = {"a*b", "a?b", "a:b", "a<b", "a>b", "a|b", "a\"b", "a\x01", "a\x7f",
                       "...", "   ", " . ", "bad\xff", "over\xC0\x80long", "\xED\xA0\x80surrogate"};
  for (const char *name : bad) {
    EXPECT_EQ(put_file(&v.fs, name, "x"), FR_INVALID_NAME) << name;
    EXPECT_EQ(f_mkdir(&v.fs, name), FR_INVALID_NAME) << name;
  }
  std::vector<std::string> names;
  ASSERT_EQ(list_dir(&v.fs, "/", &names), FR_OK);
  // The refused calls must not have left an entry behind.
  EXPECT_TRUE(names.empty());
  // Characters that a short name cannot hold are fine in a long one.
  for (const char *name : {"a+b", "a,b", "a;b", "a=b", "a[b]", "semi;colon.x"}) {
    EXPECT_EQ(put_file(&v.fs, name, "x"), FR_OK) << name;
  }
}

TEST(FatNames, LookupIgnoresCase) {
  TestVolume v(4096);
  format(v, FM_FAT);
  // Each file holds its own digit, so the text read back tells which file a lookup reached.
  ASSERT_EQ(put_file(&v.fs, "Mixed Case.Txt", "1"), FR_OK);
  ASSERT_EQ(put_file(&v.fs, "café.txt", "2"), FR_OK);
  ASSERT_EQ(put_file(&v.fs, "straße ärger.txt", "3"), FR_OK);
  ASSERT_EQ(put_file(&v.fs, "ΑΒΓ.txt", "4"), FR_OK);
  // The accented and Greek names need case folding beyond ASCII. The ß stays as it is in the
  // upper-case spelling, as it has no single-character match there.
  struct { const char *as; const char *expect; } cases[] = {
      {"mixed case.txt", "1"}, {"MIXED CASE.TXT", "1"}, {"CAFÉ.TXT", "2"},
      {"STRAßE ÄRGER.TXT", "3"}, {"αβγ.TXT", "4"}, {"/./mixed case.txt", "1"}};
  for (auto &c : cases) {
    std::string s;
    EXPECT_EQ(get_file(&v.fs, c.as, &s), FR_OK) << c.as;
    EXPECT_EQ(s, c.expect) << c.as;
  }
  FIL f;
  // A name that differs only in case counts as taken, so FA_CREATE_NEW must refuse it.
  EXPECT_EQ(f_open(&v.fs, &f, "MIXED CASE.TXT", FA_WRITE | FA_CREATE_NEW), FR_EXIST);
}

TEST(FatNames, NumericTailsStayUnique) {
  TestVolume v(8192);
  format(v, FM_FAT);
  std::set<std::string> alts;
  // All twelve names shorten to the same LONGFI stem, so only the tail can tell them apart.
  for (int i = 0; i < 12; i++) {
    std::string name = "Long File Name " + std::to_string(i) + ".txt";
    ASSERT_EQ(put_file(&v.fs, name.c_str(), name), FR_OK);
    FILINFO fi;
    ASSERT_EQ(f_stat(&v.fs, name.c_str(), &fi), FR_OK);
    // insert() gives false in `second` for a short name that was already seen.
    EXPECT_TRUE(alts.insert(fi.altname).second) << fi.altname;
    // Only the first four tails are fixed as ~1 to ~4; later ones may take another form and are
    // checked just for being unique.
    if (i < 4) {
      EXPECT_EQ(std::string(fi.altname), "LONGFI~" + std::to_string(i + 1) + ".TXT");
    }
  }
  for (int i = 0; i < 12; i++) {
    std::string name = "long file name " + std::to_string(i) + ".TXT", s;
    ASSERT_EQ(get_file(&v.fs, name.c_str(), &s), FR_OK);
    // The content is the name used at creation, so a lookup that ended at a neighbour would show
    // here.
    EXPECT_EQ(s, "Long File Name " + std::to_string(i) + ".txt");
  }
  // A freed tail is taken again.
  ASSERT_EQ(f_unlink(&v.fs, "Long File Name 0.txt"), FR_OK);
  ASSERT_EQ(put_file(&v.fs, "Long File Name again.txt", "x"), FR_OK);
  FILINFO fi;
  ASSERT_EQ(f_stat(&v.fs, "Long File Name again.txt", &fi), FR_OK);
  // Number 0 was created first and held ~1, so its removal makes the lowest tail free again.
  EXPECT_STREQ(fi.altname, "LONGFI~1.TXT");
}

TEST(FatDirs, MakeListRemove) {
  TestVolume v(8192);
  format(v, FM_FAT);
  ASSERT_EQ(f_mkdir(&v.fs, "lib"), FR_OK);
  ASSERT_EQ(f_mkdir(&v.fs, "/lib/Sub Dir"), FR_OK);
  ASSERT_EQ(put_file(&v.fs, "/lib/Sub Dir/mod.py", "x = 1\n"), FR_OK);
  // A backslash separates path parts just as a slash does.
  ASSERT_EQ(put_file(&v.fs, "lib\\other.py", "y"), FR_OK);
  std::vector<std::string> names;
  ASSERT_EQ(list_dir(&v.fs, "lib", &names), FR_OK);
  // The order is by byte value, so the capital S comes before the small o.
  EXPECT_EQ(names, (std::vector<std::string>{"Sub Dir/", "other.py"})) << "no dot entries";
  ASSERT_EQ(list_dir(&v.fs, "/lib/sub dir/", &names), FR_OK);
  EXPECT_EQ(names, std::vector<std::string>{"mod.py"});

  // Each row runs f_mkdir and then f_unlink on the same path. Only "nothing" changes the volume,
  // and its own unlink undoes that, so the rows leave the tree as it was.
  struct { const char *path; FRESULT mkdir, unlink; } cases[] = {
      {"lib", FR_EXIST, FR_DENIED},             // not empty
      {"/", FR_EXIST, FR_INVALID_NAME},
      {"lib/.", FR_EXIST, FR_INVALID_NAME},
      {"lib/..", FR_EXIST, FR_INVALID_NAME},
      {"missing/x", FR_NO_PATH, FR_NO_PATH},
      {"lib/other.py/x", FR_NO_PATH, FR_NO_PATH},
      {"nothing", FR_OK, FR_OK},                // made, then removed
  };
  for (auto &c : cases) {
    EXPECT_EQ(f_mkdir(&v.fs, c.path), c.mkdir) << c.path;
    EXPECT_EQ(f_unlink(&v.fs, c.path), c.unlink) << c.path;
  }
  FATDIR d;
  // Opening a file as a directory gives the same code as a missing path.
  EXPECT_EQ(f_opendir(&v.fs, &d, "lib/other.py"), FR_NO_PATH);
  EXPECT_EQ(f_opendir(&v.fs, &d, "absent"), FR_NO_PATH);
  // The current directory cannot go.
  ASSERT_EQ(f_chdir(&v.fs, "/lib/Sub Dir"), FR_OK);
  // The directory is emptied first, so the refusal that follows can only come from its being the
  // current one.
  ASSERT_EQ(f_unlink(&v.fs, "mod.py"), FR_OK);
  EXPECT_EQ(f_unlink(&v.fs, "/lib/Sub Dir"), FR_DENIED);
  // Moves up to /lib, which frees "Sub Dir" for removal and makes the relative names below resolve
  // there.
  ASSERT_EQ(f_chdir(&v.fs, ".."), FR_OK);
  EXPECT_EQ(f_unlink(&v.fs, "Sub Dir"), FR_OK);
  EXPECT_EQ(f_unlink(&v.fs, "other.py"), FR_OK);
  ASSERT_EQ(f_chdir(&v.fs, "/"), FR_OK);
  EXPECT_EQ(f_unlink(&v.fs, "lib"), FR_OK);
  ASSERT_EQ(list_dir(&v.fs, "/", &names), FR_OK);
  EXPECT_TRUE(names.empty());
  uint32_t nfree;
  ASSERT_EQ(f_getfree(&v.fs, &nfree), FR_OK);
  // Catches clusters lost by directories as well as files, since both kinds were made and removed
  // above.
  EXPECT_EQ(nfree, fat_cluster_count(&v.fs)) << "every cluster came back";
}

TEST(FatDirs, DirectoriesGrowAndTheFixedRootFills) {
  // Only the last check needs the tool, but without it the whole test is skipped.
  REQUIRE_DOSFSTOOLS();
  TestVolume v(8192);
  // Clusters of 512 bytes hold 16 entries, so the directory below must grow many times over.
  format(v, FM_FAT, 512, 32);  // a root of 32 entries
  ASSERT_EQ(f_mkdir(&v.fs, "many"), FR_OK);
  for (int i = 0; i < 150; i++) {
    // These names have 32 to 34 characters, so each takes three long-name entries and a short one.
    // 150 files and the two dot entries make 602 entries, or 38 clusters.
    std::string p = "many/a rather long file name number " + std::to_string(i);
    ASSERT_EQ(put_file(&v.fs, p.c_str(), std::to_string(i)), FR_OK) << i;
  }
  std::vector<std::string> names;
  ASSERT_EQ(list_dir(&v.fs, "many", &names), FR_OK);
  EXPECT_EQ(names.size(), 150u);
  // Removing every second file leaves gaps of four entries between live ones, which the short
  // names added next can fill.
  for (int i = 0; i < 150; i += 2) {
    ASSERT_EQ(f_unlink(&v.fs, ("many/a rather long file name number " + std::to_string(i)).c_str()), FR_OK);
  }
  for (int i = 0; i < 40; i++) {
    ASSERT_EQ(put_file(&v.fs, ("many/n" + std::to_string(i)).c_str(), "x"), FR_OK);
  }
  ASSERT_EQ(list_dir(&v.fs, "many", &names), FR_OK);
  // 75 files survive the removal and 40 are new.
  EXPECT_EQ(names.size(), 115u);
  std::string s;
  ASSERT_EQ(get_file(&v.fs, "many/a rather long file name number 149", &s), FR_OK);
  EXPECT_EQ(s, "149");

  // "many" and the names r1, r2 and so on need one entry each. r1 to r31 fill the other 31 places,
  // r32 fails, and `made` stops at 32.
  int made = 1;  // "many"
  while (put_file(&v.fs, ("r" + std::to_string(made)).c_str(), "") == FR_OK) made++;
  EXPECT_EQ(made, 32);
  EXPECT_EQ(put_file(&v.fs, "one more", ""), FR_DENIED);
  // A directory needs a cluster as well as an entry, so this also tries the refusal on that path;
  // fsck then checks the volume with the failed calls behind it.
  EXPECT_EQ(f_mkdir(&v.fs, "rdir"), FR_DENIED);
  ScratchDir dir;
  EXPECT_TRUE(fsck_clean(dir, v.disk));
}

TEST(FatDirs, Rename) {
  REQUIRE_DOSFSTOOLS();
  TestVolume v(8192);
  format(v, FM_FAT);
  ASSERT_EQ(f_mkdir(&v.fs, "a"), FR_OK);
  ASSERT_EQ(f_mkdir(&v.fs, "a/b"), FR_OK);
  ASSERT_EQ(f_mkdir(&v.fs, "c"), FR_OK);
  ASSERT_EQ(put_file(&v.fs, "a/b/deep.txt", "deep"), FR_OK);
  ASSERT_EQ(put_file(&v.fs, "one.txt", "one"), FR_OK);
  ASSERT_EQ(put_file(&v.fs, "two.txt", "two"), FR_OK);
  // The rows run in order and build on each other: one.txt becomes c/UNO.TXT in three steps, and
  // the fourth row then collides with it. In the third row the target name finds the source
  // itself, which must not count as taken. A directory moved below itself would be cut off from
  // the root, hence the two refusals for "a".
  struct { const char *from, *to; FRESULT expect; } cases[] = {
      {"one.txt", "Uno with a long name.txt", FR_OK},      // same directory
      {"Uno with a long name.txt", "c/uno.txt", FR_OK},    // across directories
      {"c/uno.txt", "C/UNO.TXT", FR_OK},                   // only the case changes
      {"two.txt", "c/UNO.txt", FR_EXIST},                  // taken by another file
      {"two.txt", "a", FR_EXIST},                          // taken by a directory
      {"absent.txt", "x.txt", FR_NO_FILE},
      {"two.txt", "nodir/x.txt", FR_NO_PATH},
      {"a", "a/b/inside", FR_INVALID_NAME},                // into its own subtree
      {"a", "a/inside", FR_INVALID_NAME},
      {"/", "x", FR_INVALID_NAME},
      {"a/b", "c/b moved", FR_OK},                         // a directory to another parent
      {"two.txt", "bad*name", FR_INVALID_NAME},
  };
  for (auto &c : cases) {
    EXPECT_EQ(f_rename(&v.fs, c.from, c.to), c.expect) << c.from << " -> " << c.to;
  }
  std::vector<std::string> names;
  ASSERT_EQ(list_dir(&v.fs, "c", &names), FR_OK);
  // The file took the new spelling, while the directory is still "c": writing "C/" in a target
  // path does not rename the parent.
  EXPECT_EQ(names, (std::vector<std::string>{"UNO.TXT", "b moved/"}));
  std::string s;
  ASSERT_EQ(get_file(&v.fs, "c/UNO.TXT", &s), FR_OK);
  EXPECT_EQ(s, "one");
  ASSERT_EQ(get_file(&v.fs, "/c/b moved/deep.txt", &s), FR_OK);
  EXPECT_EQ(s, "deep");
  // The moved directory's ".." leads to its new parent.
  ASSERT_EQ(f_chdir(&v.fs, "/c/b moved"), FR_OK);
  // UNO.TXT exists in "c" and not in the old parent "a", so a stale \"..\" entry would make this
  // fail.
  ASSERT_EQ(get_file(&v.fs, "../UNO.TXT", &s), FR_OK);
  char cwd[97];
  ASSERT_EQ(f_getcwd(&v.fs, cwd, sizeof(cwd)), FR_OK);
  EXPECT_STREQ(cwd, "/c/b moved");
  ASSERT_EQ(list_dir(&v.fs, "/a", &names), FR_OK);
  EXPECT_TRUE(names.empty());
  ScratchDir dir;
  EXPECT_TRUE(fsck_clean(dir, v.disk));
}

TEST(FatDirs, CurrentDirectory) {
  TestVolume v(8192);
  format(v, FM_FAT);
  char cwd[97];
  ASSERT_EQ(f_getcwd(&v.fs, cwd, sizeof(cwd)), FR_OK);
  EXPECT_STREQ(cwd, "/");
  ASSERT_EQ(f_mkdir(&v.fs, "Ünïcode dir"), FR_OK);
  ASSERT_EQ(f_mkdir(&v.fs, "Ünïcode dir/LEVEL2"), FR_OK);
  ASSERT_EQ(f_mkdir(&v.fs, "Ünïcode dir/LEVEL2/third level with a long name"), FR_OK);
  ASSERT_EQ(put_file(&v.fs, "top.txt", "top"), FR_OK);
  // Each step starts where the one before ended. The text reported uses the stored spelling, not
  // the typed one; climbing past the root stays at the root; and a failed or empty change leaves
  // the directory alone.
  struct { const char *to; FRESULT expect; const char *cwd; } steps[] = {
      {"ünïcode dir", FR_OK, "/Ünïcode dir"},
      {"level2", FR_OK, "/Ünïcode dir/LEVEL2"},
      {"./third level with a long name/", FR_OK, "/Ünïcode dir/LEVEL2/third level with a long name"},
      {"../..", FR_OK, "/Ünïcode dir"},
      {"../../../..", FR_OK, "/"},
      {"/Ünïcode dir/LEVEL2", FR_OK, "/Ünïcode dir/LEVEL2"},
      {"missing", FR_NO_PATH, "/Ünïcode dir/LEVEL2"},
      {"/top.txt", FR_NO_PATH, "/Ünïcode dir/LEVEL2"},
      {"", FR_OK, "/Ünïcode dir/LEVEL2"},
      {"/", FR_OK, "/"},
  };
  for (auto &s : steps) {
    EXPECT_EQ(f_chdir(&v.fs, s.to), s.expect) << s.to;
    ASSERT_EQ(f_getcwd(&v.fs, cwd, sizeof(cwd)), FR_OK);
    EXPECT_STREQ(cwd, s.cwd) << "after " << s.to;
  }
  // Relative paths start from the current directory.
  ASSERT_EQ(f_chdir(&v.fs, "Ünïcode dir"), FR_OK);
  // Written by a relative path and read back by an absolute one, so both must lead to the same
  // directory.
  ASSERT_EQ(put_file(&v.fs, "here.txt", "here"), FR_OK);
  std::string s;
  ASSERT_EQ(get_file(&v.fs, "/Ünïcode dir/here.txt", &s), FR_OK);
  ASSERT_EQ(get_file(&v.fs, "../top.txt", &s), FR_OK);
  EXPECT_EQ(s, "top");
  // The text must fit, terminator included.
  ASSERT_EQ(f_chdir(&v.fs, "LEVEL2"), FR_OK);
  const char *want = "/Ünïcode dir/LEVEL2";
  // The length is in bytes, and Ü and ï take two each: the path has 21 bytes, so a buffer of 21 is
  // too small and 22 is enough.
  EXPECT_EQ(f_getcwd(&v.fs, cwd, unsigned(std::strlen(want))), FR_NOT_ENOUGH_CORE);
  EXPECT_EQ(f_getcwd(&v.fs, cwd, unsigned(std::strlen(want) + 1)), FR_OK);
  EXPECT_STREQ(cwd, want);
}

TEST(FatDirs, StatAndUtime) {
  TestVolume v(8192);
  format(v, FM_FAT);
  ASSERT_EQ(put_file(&v.fs, "f.txt", "12345"), FR_OK);
  ASSERT_EQ(f_mkdir(&v.fs, "d"), FR_OK);
  FILINFO fi;
  ASSERT_EQ(f_stat(&v.fs, "f.txt", &fi), FR_OK);
  EXPECT_EQ(fi.fsize, 5u);
  EXPECT_EQ(fi.fattrib, AM_ARC);
  // The high half of the packed time is the date and the low half the time of day, the same split
  // as in a directory entry.
  EXPECT_EQ(fi.fdate, kTestTime >> 16);
  EXPECT_EQ(fi.ftime, kTestTime & 0xFFFF);
  ASSERT_EQ(f_stat(&v.fs, "d", &fi), FR_OK);
  EXPECT_EQ(fi.fattrib, AM_DIR);
  EXPECT_EQ(fi.fsize, 0u);
  // The root has no directory entry of its own, so there is no name or date to report, and f_utime
  // below has nothing to change.
  for (const char *root : {"", "/"}) {
    ASSERT_EQ(f_stat(&v.fs, root, &fi), FR_OK);
    EXPECT_EQ(fi.fattrib, AM_DIR);
    EXPECT_EQ(fi.fdate, 0);
    EXPECT_STREQ(fi.fname, "");
  }
  // A missing last part gives FR_NO_FILE, a missing folder on the way FR_NO_PATH.
  EXPECT_EQ(f_stat(&v.fs, "nope", &fi), FR_NO_FILE);
  EXPECT_EQ(f_stat(&v.fs, "nope/x", &fi), FR_NO_PATH);

  FILINFO t{};
  // 2001-02-03 04:05:06. Years count from 1980 and seconds are stored in steps of two, so 6 is
  // kept as 3 and nothing is lost.
  t.fdate = uint16_t((2001 - 1980) << 9 | 2 << 5 | 3);
  t.ftime = uint16_t(4 << 11 | 5 << 5 | 6 / 2);
  ASSERT_EQ(f_utime(&v.fs, "f.txt", &t), FR_OK);
  ASSERT_EQ(f_utime(&v.fs, "d", &t), FR_OK);
  EXPECT_EQ(f_utime(&v.fs, "/", &t), FR_INVALID_NAME);
  EXPECT_EQ(f_utime(&v.fs, "nope", &t), FR_NO_FILE);
  // Mounting again starts the volume afresh, so the times below have to come from the disk.
  ASSERT_EQ(f_mount(&v.fs), FR_OK);
  for (const char *p : {"f.txt", "d"}) {
    ASSERT_EQ(f_stat(&v.fs, p, &fi), FR_OK);
    EXPECT_EQ(fi.fdate, t.fdate) << p;
    EXPECT_EQ(fi.ftime, t.ftime) << p;
  }
}

struct LabelCase {
  uint8_t fmt;
  uint32_t sectors;
};

class Labels : public ::testing::TestWithParam<LabelCase> {};

TEST_P(Labels, RootEntryAndBootSectorCopy) {
  TestVolume v(GetParam().sectors);
  format(v, GetParam().fmt);
  bool f32 = v.fs.fs_type == FS_FAT32;
  // The label field in the boot sector is 11 bytes, padded with spaces, at offset 71 on FAT32 and
  // 43 on FAT12/16. The bytes come straight from the disk, so this shows what f_setlabel really
  // wrote.
  auto boot_label = [&](uint32_t sect) {
    return std::string(reinterpret_cast<const char *>(v.disk.sector(sect) + (f32 ? 71 : 43)), 11);
  };
  char label[FAT_LABEL_MAX];
  uint32_t vsn;
  ASSERT_EQ(f_getlabel(&v.fs, label, &vsn), FR_OK);
  EXPECT_STREQ(label, "");
  EXPECT_EQ(vsn, kTestSerial);
  // Labels are stored in upper case in the short-name code page, where É is the single byte 0x90.
  // A refused label must leave both copies as they were, so those rows repeat ELEVENCHARS.
  // Clearing the label puts \"NO NAME\" in the boot sector, while f_getlabel gives an empty
  // string.
  struct { const char *set; FRESULT expect; const char *get; const char *boot; } cases[] = {
      {"larkspin", FR_OK, "LARKSPIN", "LARKSPIN   "},
      {"My Disk", FR_OK, "MY DISK", "MY DISK    "},
      {"élan  ", FR_OK, "ÉLAN", "\x90LAN       "},
      {"ELEVENCHARS", FR_OK, "ELEVENCHARS", "ELEVENCHARS"},
      {"TWELVE CHARS", FR_INVALID_NAME, "ELEVENCHARS", "ELEVENCHARS"},
      {"a.b", FR_INVALID_NAME, "ELEVENCHARS", "ELEVENCHARS"},
      {" lead", FR_INVALID_NAME, "ELEVENCHARS", "ELEVENCHARS"},
      {"日本", FR_INVALID_NAME, "ELEVENCHARS", "ELEVENCHARS"},
      {"", FR_OK, "", "NO NAME    "},
      {"AGAIN", FR_OK, "AGAIN", "AGAIN      "},
  };
  for (auto &c : cases) {
    EXPECT_EQ(f_setlabel(&v.fs, c.set), c.expect) << c.set;
    ASSERT_EQ(f_getlabel(&v.fs, label, nullptr), FR_OK);
    EXPECT_STREQ(label, c.get) << c.set;
    EXPECT_EQ(boot_label(0), c.boot) << c.set;
    if (f32) {
      // FAT32 keeps a second boot sector at sector 6, which has to change together with the first.
      EXPECT_EQ(boot_label(6), c.boot) << c.set << ": the backup boot sector";
    }
  }
  // The label entry is not a file.
  std::vector<std::string> names;
  ASSERT_EQ(list_dir(&v.fs, "/", &names), FR_OK);
  EXPECT_TRUE(names.empty());
  // Unlike REQUIRE_DOSFSTOOLS, this drops only the fsck check when the tool is missing; the label
  // checks still run.
  if (have_dosfstools()) {
    ScratchDir dir;
    EXPECT_TRUE(fsck_clean(dir, v.disk));
  }
}

// 2880 sectors stay below the 4085 clusters where FAT16 begins, whatever the cluster size. FAT32
// needs at least 65525 clusters, which 70000 sectors reach only with one sector per cluster.
INSTANTIATE_TEST_SUITE_P(Types, Labels,
                         ::testing::Values(LabelCase{FM_FAT, 2880}, LabelCase{FM_FAT32, 70000}),
                         [](const auto &info) { return info.param.fmt == FM_FAT32 ? "fat32" : "fat12"; });

}  // namespace
