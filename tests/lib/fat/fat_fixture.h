// Test fixtures for the FAT library: a RAM disk with fault switches, helpers that go through
// the f_* interface, and runners for the outside tools (dosfstools, mtools) the tests check
// our volumes against.
#pragma once

#include "lib/fat/fat.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <map>
#include <string>
#include <vector>

// The time every test volume reports: 2024-05-17 12:34:56.
constexpr uint32_t kTestTime = (uint32_t(2024 - 1980) << 25) | (5u << 21) | (17u << 16) |
                               (12u << 11) | (34u << 5) | (56u / 2);
constexpr uint32_t kTestSerial = 0x1234ABCD;

// A disk in memory. Sector reads and writes outside it fail, as they would on a real device.
struct RamDisk {
  std::vector<uint8_t> data;
  bool protect = false;          // reports STA_PROTECT and refuses writes
  bool noinit = false;           // reports STA_NOINIT
  long reads_left = -1;          // >= 0: this many more reads succeed, then all fail
  long writes_left = -1;         // the same for writes
  unsigned reads = 0, writes = 0, syncs = 0;
  uint32_t erase_block = 1;

  explicit RamDisk(size_t sectors = 0) : data(sectors * 512) {}
  uint32_t sectors() const { return uint32_t(data.size() / 512); }
  uint8_t *sector(uint32_t n) { return data.data() + size_t(n) * 512; }
  bool load(const std::string &path);
  bool save(const std::string &path) const;

  static const fat_diskio_t io;
};

// A large disk that stores only the sectors that hold something other than zeros.
struct SparseDisk {
  uint32_t count = 0;
  std::map<uint32_t, std::array<uint8_t, 512>> sectors;
  explicit SparseDisk(uint32_t n) : count(n) {}
  // Writes a sparse image file of the whole disk (or from sector `offset` on).
  bool save(const std::string &path, uint32_t offset = 0) const;
  static const fat_diskio_t io;
};

// A volume on a RamDisk, ready for f_* calls.
struct TestVolume {
  RamDisk disk;
  FATFS fs;
  explicit TestVolume(size_t sectors = 0, uint8_t part = 0) : disk(sectors) { attach(part); }
  void attach(uint8_t part = 0) { fat_volume_init(&fs, &RamDisk::io, &disk, part); }
};

// Writes a whole file (create-always) / reads a whole file. On failure the result is returned
// and `out` is left as far as it got.
FRESULT put_file(FATFS *fs, const char *path, const std::string &data);
FRESULT get_file(FATFS *fs, const char *path, std::string *out);
// The names in a directory, sorted, directories marked with a trailing '/'.
FRESULT list_dir(FATFS *fs, const char *path, std::vector<std::string> *names);
// Every byte value, over and over: data that shows misplaced sectors.
std::string pattern(size_t n, unsigned seed = 0);

// ---- Outside tools ----

// The full path of a tool from PATH or the system folders, or "" when it is missing.
std::string find_tool(const std::string &name);
// Runs a shell command with mtools set up to read no user configuration; returns the exit
// status and, in `out`, what it printed (stdout and stderr).
int run_command(const std::string &cmd, std::string *out = nullptr);
std::string shell_quote(const std::string &s);

// A scratch folder that is removed with everything in it.
struct ScratchDir {
  std::string path;
  ScratchDir();
  ~ScratchDir();
  std::string file(const std::string &name) const { return path + "/" + name; }
};

bool have_dosfstools();
bool have_mtools();

#define REQUIRE_DOSFSTOOLS() \
  do { if (!have_dosfstools()) GTEST_SKIP() << "dosfstools (mkfs.fat, fsck.fat) not installed"; } while (0)
#define REQUIRE_MTOOLS() \
  do { if (!have_mtools()) GTEST_SKIP() << "mtools not installed"; } while (0)

// mkfs.fat on a new image of `kib` KiB with the given options ("-F 12 -s 1"); loads it into `disk`.
::testing::AssertionResult make_reference_image(const ScratchDir &dir, unsigned kib,
                                                const std::string &options, RamDisk *disk);
// fsck.fat -n on the disk (or on `offset` sectors into it, for a partition): clean or not.
::testing::AssertionResult fsck_clean(const ScratchDir &dir, const RamDisk &disk, uint32_t offset = 0);
::testing::AssertionResult fsck_file_clean(const std::string &image);
// The image argument for mtools: the file, with "@@offset" for a partition.
std::string mtools_image(const std::string &file, uint32_t offset_sectors = 0);
