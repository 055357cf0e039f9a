/*
 * Backs FAT volumes with memory through tables of callbacks: the library passes a `ctx` pointer
 * that is cast straight back to the disk object, so a volume needs the table belonging to its own
 * disk type. The RAM disk counts traffic and fails on request, while the sparse disk keeps a map
 * of non-zero sectors. Helpers on top drive the f_* calls for whole files and listings. For
 * outside checks a disk is saved as an image in a scratch folder and a shell command runs a tool
 * on it; reference images go the other way, from tool to disk.
 */
#include "fat_fixture.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sys/wait.h>
#include <unistd.h>

namespace {

RamDisk *disk_of(void *ctx) { return static_cast<RamDisk *>(ctx); }

DSTATUS ram_status(void *ctx) {
  RamDisk *d = disk_of(ctx);
  return DSTATUS((d->noinit ? STA_NOINIT : 0) | (d->protect ? STA_PROTECT : 0));
}

DRESULT ram_read(void *ctx, uint8_t *buff, uint32_t sector, unsigned count) {
  RamDisk *d = disk_of(ctx);
  // Counted before any check, so refused and out-of-range reads show up in `reads` too.
  d->reads++;
  // Zero means the allowance is used up; a negative value skips both tests and so means no limit.
  // With reads_left = 2, two calls pass and the third fails, whatever their sector counts.
  if (d->reads_left == 0) return RES_ERROR;
  if (d->reads_left > 0) d->reads_left--;
  // The sum is taken in 64 bits: sector 0xFFFFFFFF with count 1 would wrap to 0 in 32 bits and
  // pass the check.
  if (uint64_t(sector) + count > d->sectors()) return RES_PARERR;
  std::memcpy(buff, d->sector(sector), size_t(count) * 512);
  return RES_OK;
}

DRESULT ram_write(void *ctx, const uint8_t *buff, uint32_t sector, unsigned count) {
  RamDisk *d = disk_of(ctx);
  d->writes++;
  // Protection is tested before the allowance, so a refused write on a protected disk does not use
  // up writes_left.
  if (d->protect) return RES_WRPRT;
  if (d->writes_left == 0) return RES_ERROR;
  if (d->writes_left > 0) d->writes_left--;
  if (uint64_t(sector) + count > d->sectors()) return RES_PARERR;
  std::memcpy(d->sector(sector), buff, size_t(count) * 512);
  return RES_OK;
}

DRESULT ram_ioctl(void *ctx, uint8_t cmd, void *buff) {
  RamDisk *d = disk_of(ctx);
  switch (cmd) {
    case CTRL_SYNC: d->syncs++; return RES_OK;
    case GET_SECTOR_COUNT: *static_cast<uint32_t *>(buff) = d->sectors(); return RES_OK;
    case GET_SECTOR_SIZE: *static_cast<uint32_t *>(buff) = 512; return RES_OK;
    case GET_BLOCK_SIZE: *static_cast<uint32_t *>(buff) = d->erase_block; return RES_OK;
    default: return RES_PARERR;
  }
}

uint32_t test_time(void *) { return kTestTime; }
uint32_t test_serial(void *) { return kTestSerial; }

}  // namespace

// ram_status fills the first two slots, so a disk with `noinit` set keeps reporting STA_NOINIT
// from both.
const fat_diskio_t RamDisk::io = {ram_status, ram_status, ram_read, ram_write, ram_ioctl,
                                  test_time, test_serial};

namespace {

SparseDisk *sparse_of(void *ctx) { return static_cast<SparseDisk *>(ctx); }

DSTATUS sparse_status(void *) { return 0; }

DRESULT sparse_read(void *ctx, uint8_t *buff, uint32_t sector, unsigned count) {
  SparseDisk *d = sparse_of(ctx);
  if (uint64_t(sector) + count > d->count) return RES_PARERR;
  for (unsigned i = 0; i < count; i++, buff += 512) {
    auto it = d->sectors.find(sector + i);
    if (it == d->sectors.end()) std::memset(buff, 0, 512);
    else std::memcpy(buff, it->second.data(), 512);
  }
  return RES_OK;
}

DRESULT sparse_write(void *ctx, const uint8_t *buff, uint32_t sector, unsigned count) {
  SparseDisk *d = sparse_of(ctx);
  if (uint64_t(sector) + count > d->count) return RES_PARERR;
  for (unsigned i = 0; i < count; i++, buff += 512) {
    // Erasing all-zero sectors keeps the map down to sectors with content; sparse_read gives zeros
    // for a missing key, so the caller sees no difference.
    if (std::all_of(buff, buff + 512, [](uint8_t b) { return b == 0; })) {
      d->sectors.erase(sector + i);
    } else {
      // operator[] adds the sector if it is new, and the copy then fills all 512 bytes.
      std::memcpy(d->sectors[sector + i].data(), buff, 512);
    }
  }
  return RES_OK;
}

DRESULT sparse_ioctl(void *ctx, uint8_t cmd, void *buff) {
  switch (cmd) {
    case CTRL_SYNC: return RES_OK;
    case GET_SECTOR_COUNT: *static_cast<uint32_t *>(buff) = sparse_of(ctx)->count; return RES_OK;
    case GET_SECTOR_SIZE: *static_cast<uint32_t *>(buff) = 512; return RES_OK;
    case GET_BLOCK_SIZE: *static_cast<uint32_t *>(buff) = 1; return RES_OK;
    default: return RES_PARERR;
  }
}

}  // namespace

const fat_diskio_t SparseDisk::io = {sparse_status, sparse_status, sparse_read, sparse_write,
                                     sparse_ioctl, test_time, test_serial};

// Stored sectors go to their place relative to `offset`, so with offset 63 sector 64 lands at byte
// 512. `offset` must not exceed `count`, because the differences are unsigned.
bool SparseDisk::save(const std::string &path, uint32_t offset) const {
  FILE *f = std::fopen(path.c_str(), "wb");
  if (!f) return false;
  bool ok = true;
  for (auto &[n, data] : sectors) {
    if (n < offset) continue;
    ok = ok && fseeko(f, off_t(n - offset) * 512, SEEK_SET) == 0 && std::fwrite(data.data(), 512, 1, f) == 1;
  }
  // Zero sectors are skipped above, so the file may end early; this sets its full length, and the
  // gaps read as zeros.
  ok = ok && ftruncate(fileno(f), off_t(count - offset) * 512) == 0;
  // fclose stands first so that the file is closed, and its buffer flushed, even after an earlier
  // step failed.
  return std::fclose(f) == 0 && ok;
}

bool RamDisk::load(const std::string &path) {
  std::ifstream in(path, std::ios::binary | std::ios::ate);
  if (!in) return false;
  // The stream was opened at its end (ios::ate), so the position is the file size.
  size_t n = size_t(in.tellg());
  // Rounds up to whole sectors and pads with zeros: a 513-byte file gives 1024 bytes.
  data.assign((n + 511) / 512 * 512, 0);
  in.seekg(0);
  return bool(in.read(reinterpret_cast<char *>(data.data()), std::streamsize(n)));
}

bool RamDisk::save(const std::string &path) const {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char *>(data.data()), std::streamsize(data.size()));
  return bool(out);
}

FRESULT put_file(FATFS *fs, const char *path, const std::string &data) {
  FIL f;
  FRESULT res = f_open(fs, &f, path, FA_WRITE | FA_CREATE_ALWAYS);
  if (res != FR_OK) return res;
  unsigned bw = 0;
  res = f_write(&f, data.data(), unsigned(data.size()), &bw);
  FRESULT rc = f_close(&f);
  // A write that reports FR_OK but stores fewer bytes than asked, as on a full volume, is turned
  // into an error. The close runs in either case, and its result counts only when the write went
  // well.
  if (res == FR_OK && bw != data.size()) res = FR_DENIED;
  return res != FR_OK ? res : rc;
}

FRESULT get_file(FATFS *fs, const char *path, std::string *out) {
  out->clear();
  FIL f;
  FRESULT res = f_open(fs, &f, path, FA_READ);
  if (res != FR_OK) return res;
  char buf[1000];  // not a multiple of the sector size: exercises both read paths
  for (;;) {
    unsigned br = 0;
    res = f_read(&f, buf, sizeof(buf), &br);
    if (res != FR_OK) break;
    out->append(buf, br);
    // A short read marks the end. A 2000-byte file takes three reads: 1000, 1000 and 0.
    if (br < sizeof(buf)) break;
  }
  FRESULT rc = f_close(&f);
  return res != FR_OK ? res : rc;
}

FRESULT list_dir(FATFS *fs, const char *path, std::vector<std::string> *names) {
  names->clear();
  FATDIR d;
  FRESULT res = f_opendir(fs, &d, path);
  if (res != FR_OK) return res;
  FILINFO fi;
  // An empty name with FR_OK marks the end of the directory. After an error the names gathered so
  // far are still sorted and left in the list.
  while ((res = f_readdir(&d, &fi)) == FR_OK && fi.fname[0]) {
    names->push_back(std::string(fi.fname) + ((fi.fattrib & AM_DIR) ? "/" : ""));
  }
  f_closedir(&d);
  std::sort(names->begin(), names->end());
  return res;
}

std::string pattern(size_t n, unsigned seed) {
  std::string s(n, '\0');
  // The xorshift steps below would stay at zero forever from a zero state, so the start value must
  // not be 0. The same seed gives the same bytes on each run.
  uint32_t x = 2463534242u + seed * 7919u;
  for (size_t i = 0; i < n; i++) {
    x ^= x << 13;
    x ^= x >> 17;
    x ^= x << 5;
    s[i] = char(x);
  }
  return s;
}

std::string find_tool(const std::string &name) {
  std::string dirs = getenv("PATH") ? getenv("PATH") : "";
  dirs += ":/usr/sbin:/sbin:/usr/bin:/bin";
  size_t start = 0;
  while (start <= dirs.size()) {
    size_t end = dirs.find(':', start);
    if (end == std::string::npos) end = dirs.size();
    std::string p = dirs.substr(start, end - start) + "/" + name;
    // Empty parts of the list, such as the one left by an unset PATH, are skipped; otherwise
    // "/name" in the root folder would be tried.
    if (end > start && access(p.c_str(), X_OK) == 0) return p;
    start = end + 1;
  }
  return "";
}

// A single quote cannot be escaped inside single quotes, so it closes the string, adds an escaped
// quote and reopens: it's becomes 'it'\''s'.
std::string shell_quote(const std::string &s) {
  std::string q = "'";
  for (char c : s) q += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return q + "'";
}

int run_command(const std::string &cmd, std::string *out) {
  // mtools reads only this configuration: code page 437 for short names (ours), no drive
  // letters from elsewhere; names on the command line are UTF-8.
  static const std::string rc = [] {
    std::string path = (std::filesystem::temp_directory_path() / "lkfat-mtoolsrc").string();
    std::ofstream(path) << "DEFAULT_CODEPAGE=437\n";
    return path;
  }();
  // The settings are a prefix and the redirections a suffix of `cmd`, so it should be one simple
  // command. Input comes from /dev/null, so a tool that asks a question gets end of file instead
  // of waiting.
  std::string full = "MTOOLSRC=" + shell_quote(rc) + " LC_ALL=C.UTF-8 PATH=\"$PATH:/usr/sbin:/sbin\" " +
                     cmd + " </dev/null 2>&1";
  FILE *p = popen(full.c_str(), "r");
  if (!p) return -1;
  std::string text;
  char buf[4096];
  size_t n;
  while ((n = fread(buf, 1, sizeof(buf), p)) > 0) text.append(buf, n);
  // The output is read to its end first, so the command cannot block on a full pipe. The result is
  // -1 when the shell did not exit normally.
  int st = pclose(p);
  if (out) *out = text;
  return WIFEXITED(st) ? WEXITSTATUS(st) : -1;
}

ScratchDir::ScratchDir() {
  std::string tmpl = (std::filesystem::temp_directory_path() / "lkfat-XXXXXX").string();
  // mkdtemp replaces the X characters in place, so it needs a writable copy with a terminator.
  std::vector<char> buf(tmpl.begin(), tmpl.end());
  buf.push_back(0);
  path = mkdtemp(buf.data()) ? std::string(buf.data()) : std::string();
}

ScratchDir::~ScratchDir() {
  std::error_code ec;
  // The error_code form keeps a failed removal from throwing out of the destructor.
  if (!path.empty()) std::filesystem::remove_all(path, ec);
}

bool have_dosfstools() { return !find_tool("mkfs.fat").empty() && !find_tool("fsck.fat").empty(); }
bool have_mtools() {
  return !find_tool("mdir").empty() && !find_tool("mtype").empty() && !find_tool("mcopy").empty();
}

::testing::AssertionResult make_reference_image(const ScratchDir &dir, unsigned kib,
                                                const std::string &options, RamDisk *disk) {
  std::string img = dir.file("ref.img");
  // mkfs.fat -C creates the image itself and refuses a file that exists, so one from an earlier
  // call must go.
  std::remove(img.c_str());
  std::string out;
  // `options` is left unquoted on purpose: the shell must split "-F 12 -s 1" into separate
  // arguments.
  int rc = run_command(shell_quote(find_tool("mkfs.fat")) + " -C " + options + " " +
                           shell_quote(img) + " " + std::to_string(kib),
                       &out);
  if (rc != 0) return ::testing::AssertionFailure() << "mkfs.fat failed: " << out;
  if (!disk->load(img)) return ::testing::AssertionFailure() << "cannot read " << img;
  return ::testing::AssertionSuccess();
}

::testing::AssertionResult fsck_clean(const ScratchDir &dir, const RamDisk &disk, uint32_t offset) {
  std::string img = dir.file("fsck.img");
  RamDisk part;
  // Copies from sector `offset` to the end of the disk, so the partition's boot sector becomes the
  // first sector of the image.
  part.data.assign(disk.data.begin() + long(offset) * 512, disk.data.end());
  if (!part.save(img)) return ::testing::AssertionFailure() << "cannot write " << img;
  return fsck_file_clean(img);
}

::testing::AssertionResult fsck_file_clean(const std::string &img) {
  std::string out;
  int rc = run_command(shell_quote(find_tool("fsck.fat")) + " -n -V " + shell_quote(img), &out);
  if (rc != 0) return ::testing::AssertionFailure() << "fsck.fat -n exit " << rc << ":\n" << out;
  return ::testing::AssertionSuccess();
}

std::string mtools_image(const std::string &file, uint32_t offset_sectors) {
  std::string s = file;
  // mtools takes the offset in bytes: sector 63 gives "@@32256". The product is 64-bit, since
  // 8388608 sectors already make 2^32 bytes.
  if (offset_sectors) s += "@@" + std::to_string(uint64_t(offset_sectors) * 512);
  return shell_quote(s);
}
