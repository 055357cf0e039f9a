// Exchange with other FAT implementations: what we write on volumes made by mkfs.fat must read
// back through mtools and pass fsck.fat; what mtools writes must read back through us, and stay
// clean after we change it.
#include "fat_fixture.h"

#include <fstream>
#include <map>
#include <set>
#include <sstream>

namespace {

using Tree = std::map<std::string, std::string>;  // path -> content ("/dir/" for directories)

// Every object on the volume, depth first.
FRESULT walk(FATFS *fs, const std::string &dir, Tree *tree) {
  // dir must end with "/", because paths are formed as dir + name: "/" and "lib" give the key
  // "/lib/", which is also the dir of the next level.
  FATDIR d;
  FRESULT res = f_opendir(fs, &d, dir.c_str());
  if (res != FR_OK) return res;
  // The names are gathered and the directory is closed before going deeper, so one directory is
  // open at a time whatever the depth. An empty fname marks the end of the directory.
  std::vector<std::pair<std::string, bool>> entries;
  FILINFO fi;
  while ((res = f_readdir(&d, &fi)) == FR_OK && fi.fname[0]) entries.emplace_back(fi.fname, fi.fattrib & AM_DIR);
  f_closedir(&d);
  // The loop also stops on a read error. That result is kept over the close and returned here, so
  // a partial listing is not taken for a full one.
  if (res != FR_OK) return res;
  for (auto &[name, is_dir] : entries) {
    std::string p = dir + name;
    if (is_dir) {
      (*tree)[p + "/"] = "";
      if ((res = walk(fs, p + "/", tree)) != FR_OK) return res;
    } else if ((res = get_file(fs, p.c_str(), &(*tree)[p])) != FR_OK) {
      return res;
    }
  }
  return FR_OK;
}

// A tree as text that a failure can show: each path with its size and a checksum.
std::string summary(const Tree &t) {
  // The map is sorted by path, so two equal trees give the same text whatever order they were
  // filled in.
  std::string s;
  for (auto &[path, data] : t) {
    uint32_t h = 2166136261u;
    // The cast keeps bytes above 127 from being sign-extended where char is signed. Unsigned
    // overflow wraps, so the checksum is well defined for data of any length.
    for (char c : data) h = (h ^ uint8_t(c)) * 16777619u;
    s += path + " " + std::to_string(data.size()) + " " + std::to_string(h) + "\n";
  }
  return s;
}

std::string read_local(const std::string &path) {
  // Binary mode keeps line ends as they are. A file that cannot be opened gives an empty string,
  // the same as an empty file.
  std::ifstream in(path, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

void write_local(const std::string &path, const std::string &data) {
  // The temporary stream is destroyed at the end of the statement, which flushes and closes the
  // file before a command reads it.
  std::ofstream(path, std::ios::binary) << data;
}

// What mtools sees: every path, and every file's bytes.
::testing::AssertionResult mtools_tree(const ScratchDir &dir, const std::string &img, Tree *tree) {
  std::string out;
  int rc = run_command("mdir -/ -b -i " + mtools_image(img) + " ::/", &out);
  if (rc != 0) return ::testing::AssertionFailure() << "mdir: " << out;
  // The stream has its own copy of the listing, so the mcopy calls below may reuse out.
  std::istringstream lines(out);
  std::string line;
  int n = 0;
  while (std::getline(lines, line)) {
    // A listed path starts with "::", so any other line is taken as a message and fails the check.
    // "::/lib/x.py" becomes "/lib/x.py", and a trailing slash marks a directory, the same form as
    // the Tree keys.
    if (line.rfind("::", 0) != 0) return ::testing::AssertionFailure() << "mdir said: " << line;
    std::string p = line.substr(2);
    if (p.back() == '/') {
      (*tree)[p] = "";
      continue;
    }
    // Numbered local names keep the volume's spaces and accents out of the host file system.
    std::string local = dir.file("out" + std::to_string(n++));
    rc = run_command("mcopy -n -i " + mtools_image(img) + " " + shell_quote("::" + p) + " " + shell_quote(local), &out);
    if (rc != 0) return ::testing::AssertionFailure() << "mcopy " << p << ": " << out;
    (*tree)[p] = read_local(local);
  }
  return ::testing::AssertionSuccess();
}

struct ImageCase {
  const char *options;
  unsigned kib;
};

class Interop : public ::testing::TestWithParam<ImageCase> {
 protected:
  void SetUp() override {
    REQUIRE_DOSFSTOOLS();
    REQUIRE_MTOOLS();
    // The image has to be in v.disk before attach. A fatal failure in SetUp also keeps the test
    // body from running.
    ASSERT_TRUE(make_reference_image(dir, GetParam().kib, GetParam().options, &v.disk));
    v.attach();
    img = dir.file("vol.img");
  }
  ScratchDir dir;
  TestVolume v;
  std::string img;
};

TEST_P(Interop, OurWritesReadByMtools) {
  // Sorted order puts "/lib/" before whatever begins with it, so the loop below makes each
  // directory before its contents.
  Tree want = {
      {"/code.py", "print(\"Hello World!\")\n"},
      {"/readme.txt", "lower case name"},
      {"/MiXeD.TxT", "mixed case name"},
      {"/café au lait.txt", "non-ASCII name"},
      {"/lib/", ""},
      {"/lib/Module With A Long Name.py", pattern(5000, 1)},
      {"/lib/sub/", ""},
      {"/lib/sub/deep/", ""},
      {"/lib/sub/deep/x.bin", pattern(70000, 2)},
      {"/empty", ""},
      {"/many/", ""},
  };
  // Each name has 14 or 15 characters and takes two long-name entries plus a short one. 40 * 3 *
  // 32 = 3840 bytes make the directory outgrow even the 2048-byte clusters of the "-s 4" image.
  for (int i = 0; i < 40; i++) want["/many/entry number " + std::to_string(i)] = std::to_string(i);
  for (auto &[path, data] : want) {
    // The trailing slash belongs to the Tree keys, so it is cut off for f_mkdir.
    if (path.back() == '/') ASSERT_EQ(f_mkdir(&v.fs, path.substr(0, path.size() - 1).c_str()), FR_OK) << path;
    else ASSERT_EQ(put_file(&v.fs, path.c_str(), data), FR_OK) << path;
  }
  // Changes after the first write: a removal, renames within and across directories, an
  // append and a truncation.
  ASSERT_EQ(put_file(&v.fs, "/doomed.tmp", "x"), FR_OK);
  ASSERT_EQ(f_unlink(&v.fs, "/doomed.tmp"), FR_OK);
  ASSERT_EQ(f_rename(&v.fs, "/many/entry number 3", "/many/renamed three"), FR_OK);
  ASSERT_EQ(f_rename(&v.fs, "/many/entry number 4", "/lib/moved four"), FR_OK);
  // Moving a directory to another parent changes more than its name: its ".." entry now has to
  // refer to the root.
  ASSERT_EQ(f_rename(&v.fs, "/lib/sub/deep", "/deep moved"), FR_OK);
  want["/many/renamed three"] = want["/many/entry number 3"];
  want["/lib/moved four"] = want["/many/entry number 4"];
  want.erase("/many/entry number 3");
  want.erase("/many/entry number 4");
  // Keys are full paths, so moving a directory means moving its own key and that of each file
  // below it.
  want["/deep moved/"] = "";
  want["/deep moved/x.bin"] = want["/lib/sub/deep/x.bin"];
  want.erase("/lib/sub/deep/");
  want.erase("/lib/sub/deep/x.bin");
  FIL f;
  unsigned n;
  ASSERT_EQ(f_open(&v.fs, &f, "/code.py", FA_WRITE | FA_OPEN_APPEND), FR_OK);
  ASSERT_EQ(f_write(&f, "# more\n", 7, &n), FR_OK);
  ASSERT_EQ(f_close(&f), FR_OK);
  want["/code.py"] += "# more\n";
  ASSERT_EQ(f_open(&v.fs, &f, "/deep moved/x.bin", FA_WRITE), FR_OK);
  // The cut falls inside the file, so the 70000 bytes shrink to 12345 and the clusters behind them
  // have to be freed in the FAT.
  ASSERT_EQ(f_lseek(&f, 12345), FR_OK);
  ASSERT_EQ(f_truncate(&f), FR_OK);
  ASSERT_EQ(f_close(&f), FR_OK);
  want["/deep moved/x.bin"].resize(12345);
  // Unmounting before the save makes sure that the image holds all changes.
  ASSERT_EQ(f_unmount(&v.fs), FR_OK);

  ASSERT_TRUE(v.disk.save(img));
  EXPECT_TRUE(fsck_file_clean(img));
  Tree got;
  ASSERT_TRUE(mtools_tree(dir, img, &got));
  // Comparing summaries shows a path, size and checksum on failure instead of 5000-byte contents.
  EXPECT_EQ(summary(got), summary(want));
}

TEST_P(Interop, MtoolsWritesReadByUs) {
  // mtools works on a file, so the empty volume goes out to img, is filled there and is loaded
  // back below.
  ASSERT_TRUE(v.disk.save(img));
  Tree want = {
      {"/UPPER.TXT", "upper"},
      {"/lower.txt", "lower"},
      {"/A Long File Name.text", pattern(3000, 5)},
      {"/sub/", ""},
      {"/sub/deeper/", ""},
      {"/sub/deeper/big.bin", pattern(100000, 6)},
      {"/sub/café.txt", "accent: a short name with the lower-case flags"},
      {"/sub/Ünïcödé Long Name.txt", "accents in a long name"},
      {"/sub/ÉCOLE.TXT", "upper case in code page 437"},
  };
  // The parent is named before its child, because mmd creates them in turn.
  std::string mmd = "mmd -i " + mtools_image(img) + " ::/sub ::/sub/deeper", out;
  ASSERT_EQ(run_command(mmd, &out), 0) << out;
  int k = 0;
  for (auto &[path, data] : want) {
    if (path.back() == '/') continue;
    std::string local = dir.file("in" + std::to_string(k++));
    write_local(local, data);
    ASSERT_EQ(run_command("mcopy -i " + mtools_image(img) + " " + shell_quote(local) + " " + shell_quote("::" + path), &out), 0) << out;
  }
  ASSERT_EQ(run_command("mlabel -i " + mtools_image(img) + " ::FROMMTOOLS", &out), 0) << out;
  // Load comes before attach, the same order as in SetUp, so the volume is mounted from what
  // mtools left.
  ASSERT_TRUE(v.disk.load(img));
  v.attach();

  Tree got;
  ASSERT_EQ(walk(&v.fs, "/", &got), FR_OK);
  // The label is stored as an entry of the root directory, and want has no key for it, so the walk
  // must not report it as a file.
  EXPECT_EQ(summary(got), summary(want));
  char label[FAT_LABEL_MAX];
  ASSERT_EQ(f_getlabel(&v.fs, label, nullptr), FR_OK);
  EXPECT_STREQ(label, "FROMMTOOLS");

  // Our changes to what mtools made.
  ASSERT_EQ(f_unlink(&v.fs, "/UPPER.TXT"), FR_OK);
  ASSERT_EQ(f_rename(&v.fs, "/A Long File Name.text", "/sub/Renamed Long Name.text"), FR_OK);
  // Replacing 100000 bytes with 9 makes the driver free a chain that mtools allocated; fsck.fat
  // checks the result below.
  ASSERT_EQ(put_file(&v.fs, "/sub/deeper/big.bin", "now small"), FR_OK);
  ASSERT_EQ(f_setlabel(&v.fs, "CHANGED"), FR_OK);
  // (mtools shows the short-name-only "café.txt" as "cafÉ.txt": it lowers ASCII only.)
  ASSERT_EQ(f_rename(&v.fs, "/sub/café.txt", "/sub/café, renamed.txt"), FR_OK);
  ASSERT_EQ(f_unmount(&v.fs), FR_OK);
  want["/sub/café, renamed.txt"] = want["/sub/café.txt"];
  want.erase("/sub/café.txt");
  want.erase("/UPPER.TXT");
  want["/sub/Renamed Long Name.text"] = want["/A Long File Name.text"];
  want.erase("/A Long File Name.text");
  want["/sub/deeper/big.bin"] = "now small";
  ASSERT_TRUE(v.disk.save(img));
  EXPECT_TRUE(fsck_file_clean(img));
  // mtools_tree adds keys and removes none, so paths left from the walk would show up as extra
  // files.
  got.clear();
  ASSERT_TRUE(mtools_tree(dir, img, &got));
  EXPECT_EQ(summary(got), summary(want));
  ASSERT_EQ(run_command("mlabel -s -i " + mtools_image(img) + " ::", &out), 0) << out;
  EXPECT_NE(out.find("CHANGED"), std::string::npos) << out;
}

// One image for each FAT type. The tests are named by index because the option strings contain
// spaces and dashes, which test names do not allow.
INSTANTIATE_TEST_SUITE_P(Types, Interop,
                         ::testing::Values(ImageCase{"-F 12", 1440}, ImageCase{"-F 16 -s 4", 32768},
                                           ImageCase{"-F 32", 40960}),
                         [](const auto &info) { return "case" + std::to_string(info.index); });

}  // namespace
