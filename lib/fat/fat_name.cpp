// Names: UTF-8 paths in, UTF-16 long names and 8.3 short names on the disk.
//
// A path segment becomes two forms at once. fs->lfnbuf holds it as UTF-16 (trailing dots and
// spaces removed, as every FAT system does), and dp->fn holds its short form: upper case, code
// page 437, 8 + 3 bytes padded with spaces, plus a status byte. The status says whether the
// short form is exact (then it also matches entries that only have a short name), whether the
// name needs long-name entries (lossy short form, mixed case, characters outside ASCII), and,
// for a name that needs none, whether its body or extension is all lower case: those are kept as
// the two case bits of the entry instead of a long name, which is what other systems read back.
#include "lib/fat/fat_internal.h"

namespace fatlib {

namespace {

// Code page 437, bytes 0x80-0xFF.
constexpr uint16_t k_cp437[128] = {
    0x00C7, 0x00FC, 0x00E9, 0x00E2, 0x00E4, 0x00E0, 0x00E5, 0x00E7, 0x00EA, 0x00EB, 0x00E8, 0x00EF,
    0x00EE, 0x00EC, 0x00C4, 0x00C5, 0x00C9, 0x00E6, 0x00C6, 0x00F4, 0x00F6, 0x00F2, 0x00FB, 0x00F9,
    0x00FF, 0x00D6, 0x00DC, 0x00A2, 0x00A3, 0x00A5, 0x20A7, 0x0192, 0x00E1, 0x00ED, 0x00F3, 0x00FA,
    0x00F1, 0x00D1, 0x00AA, 0x00BA, 0x00BF, 0x2310, 0x00AC, 0x00BD, 0x00BC, 0x00A1, 0x00AB, 0x00BB,
    0x2591, 0x2592, 0x2593, 0x2502, 0x2524, 0x2561, 0x2562, 0x2556, 0x2555, 0x2563, 0x2551, 0x2557,
    0x255D, 0x255C, 0x255B, 0x2510, 0x2514, 0x2534, 0x252C, 0x251C, 0x2500, 0x253C, 0x255E, 0x255F,
    0x255A, 0x2554, 0x2569, 0x2566, 0x2560, 0x2550, 0x256C, 0x2567, 0x2568, 0x2564, 0x2565, 0x2559,
    0x2558, 0x2552, 0x2553, 0x256B, 0x256A, 0x2518, 0x250C, 0x2588, 0x2584, 0x258C, 0x2590, 0x2580,
    0x03B1, 0x00DF, 0x0393, 0x03C0, 0x03A3, 0x03C3, 0x00B5, 0x03C4, 0x03A6, 0x0398, 0x03A9, 0x03B4,
    0x221E, 0x03C6, 0x03B5, 0x2229, 0x2261, 0x00B1, 0x2265, 0x2264, 0x2320, 0x2321, 0x00F7, 0x2248,
    0x00B0, 0x2219, 0x00B7, 0x221A, 0x207F, 0x00B2, 0x25A0, 0x00A0,
};

// Byte offsets of the 13 UTF-16 units in a long-name entry.
constexpr uint8_t k_lfn_ofs[LFN_PER_ENTRY] = {1, 3, 5, 7, 9, 14, 16, 18, 20, 22, 24, 28, 30};

bool in_set(uint16_t c, const char *set) {
  for (; *set; set++) {
    if (c == uint8_t(*set)) return true;
  }
  return false;
}

}  // namespace

// Simple case folding for ASCII, Latin-1, Latin Extended-A, Greek, Cyrillic and the full-width
// Latin letters: enough to compare names the way people write them.
uint16_t wide_upper(uint16_t c) {
  if (c < 0x80) return c >= 'a' && c <= 'z' ? uint16_t(c - 0x20) : c;
  if (c >= 0xE0 && c <= 0xFE && c != 0xF7) return uint16_t(c - 0x20);
  if (c == 0xFF) return 0x178;
  if (c >= 0x100 && c <= 0x137 && c != 0x130 && c != 0x131) return (c & 1) ? uint16_t(c - 1) : c;
  if (c >= 0x139 && c <= 0x148) return (c & 1) ? c : uint16_t(c - 1);
  if (c >= 0x14A && c <= 0x177) return (c & 1) ? uint16_t(c - 1) : c;
  if (c == 0x17A || c == 0x17C || c == 0x17E) return uint16_t(c - 1);
  if (c == 0x3C2) return 0x3A3;
  if ((c >= 0x3B1 && c <= 0x3C1) || (c >= 0x3C3 && c <= 0x3CB)) return uint16_t(c - 0x20);
  if (c >= 0x430 && c <= 0x44F) return uint16_t(c - 0x20);
  if (c >= 0x450 && c <= 0x45F) return uint16_t(c - 0x50);
  if (c >= 0xFF41 && c <= 0xFF5A) return uint16_t(c - 0x20);
  return c;
}

uint16_t wide_lower(uint16_t c) {
  if (c < 0x80) return c >= 'A' && c <= 'Z' ? uint16_t(c + 0x20) : c;
  if (c >= 0xC0 && c <= 0xDE && c != 0xD7) return uint16_t(c + 0x20);
  if (c == 0x178) return 0xFF;
  if (c >= 0x100 && c <= 0x137 && c != 0x130 && c != 0x131) return (c & 1) ? c : uint16_t(c + 1);
  if (c >= 0x139 && c <= 0x148) return (c & 1) ? uint16_t(c + 1) : c;
  if (c >= 0x14A && c <= 0x177) return (c & 1) ? c : uint16_t(c + 1);
  if (c == 0x179 || c == 0x17B || c == 0x17D) return uint16_t(c + 1);
  if ((c >= 0x391 && c <= 0x3A1) || (c >= 0x3A3 && c <= 0x3AB)) return uint16_t(c + 0x20);
  if (c >= 0x410 && c <= 0x42F) return uint16_t(c + 0x20);
  if (c >= 0x400 && c <= 0x40F) return uint16_t(c + 0x50);
  if (c >= 0xFF21 && c <= 0xFF3A) return uint16_t(c + 0x20);
  return c;
}

uint16_t oem_to_unicode(uint8_t c) { return c < 0x80 ? c : k_cp437[c - 0x80]; }

uint8_t unicode_to_oem(uint16_t c) {
  if (c < 0x80) return uint8_t(c);
  for (unsigned i = 0; i < 128; i++) {
    if (k_cp437[i] == c) return uint8_t(0x80 + i);
  }
  return 0;
}

int32_t utf8_decode(const char **p) {
  const uint8_t *s = reinterpret_cast<const uint8_t *>(*p);
  uint32_t c = s[0];
  unsigned n;
  uint32_t min;
  if (c < 0x80) { *p += 1; return int32_t(c); }
  if ((c & 0xE0) == 0xC0) { n = 1; c &= 0x1F; min = 0x80; }
  else if ((c & 0xF0) == 0xE0) { n = 2; c &= 0x0F; min = 0x800; }
  else if ((c & 0xF8) == 0xF0) { n = 3; c &= 0x07; min = 0x10000; }
  else return -1;
  for (unsigned i = 1; i <= n; i++) {
    if ((s[i] & 0xC0) != 0x80) return -1;  // also stops at the terminator
    c = (c << 6) | (s[i] & 0x3F);
  }
  if (c < min || c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) return -1;
  *p += n + 1;
  return int32_t(c);
}

unsigned utf8_encode(uint32_t cp, char *out, unsigned room) {
  unsigned n = cp < 0x80 ? 1 : cp < 0x800 ? 2 : cp < 0x10000 ? 3 : 4;
  if (n > room) return 0;
  if (n == 1) {
    out[0] = char(cp);
  } else {
    for (unsigned i = n - 1; i > 0; i--) {
      out[i] = char(0x80 | (cp & 0x3F));
      cp >>= 6;
    }
    static const uint8_t lead[5] = {0, 0, 0xC0, 0xE0, 0xF0};
    out[0] = char(lead[n] | cp);
  }
  return n;
}

int lfn_to_utf8_raw(const uint16_t *lfn, char *out, unsigned room) {
  unsigned o = 0;
  char scratch[4];
  for (unsigned i = 0; lfn[i]; i++) {
    uint32_t cp = lfn[i];
    if (cp >= 0xD800 && cp <= 0xDBFF) {
      uint32_t lo = lfn[i + 1];
      if (lo < 0xDC00 || lo > 0xDFFF) return -1;
      cp = 0x10000 + ((cp - 0xD800) << 10) + (lo - 0xDC00);
      i++;
    } else if (cp >= 0xDC00 && cp <= 0xDFFF) {
      return -1;
    }
    unsigned n = utf8_encode(cp, out ? out + o : scratch, out ? room - o : 4);
    if (n == 0) return -1;
    o += n;
  }
  return int(o);
}

bool lfn_to_utf8(const uint16_t *lfn, char *out, unsigned room) {
  if (room == 0) return false;
  int n = lfn_to_utf8_raw(lfn, out, room - 1);
  if (n < 0) return false;
  out[n] = 0;
  return true;
}

void sfn_to_utf8(const uint8_t *entry, bool apply_case, char *out, unsigned room) {
  FAT_ASSERT(room >= 1);
  unsigned o = 0;
  uint8_t nt = apply_case ? entry[DIR_NTres] : 0;
  unsigned bend = 8, eend = 11;
  while (bend > 0 && entry[bend - 1] == ' ') bend--;
  while (eend > 8 && entry[eend - 1] == ' ') eend--;
  for (unsigned i = 0; i < eend; i++) {
    if (i == bend && i < 8) {
      i = 8;  // skip the body's padding
      if (i >= eend) break;
    }
    if (i == 8) {
      if (o + 2 > room) break;
      out[o++] = '.';
    }
    uint8_t c = entry[i];
    if (i == 0 && c == RDDEM) c = DDEM;
    uint16_t u = oem_to_unicode(c);
    if (nt & (i < 8 ? NT_BODY_LOWER : NT_EXT_LOWER)) u = wide_lower(u);
    unsigned n = utf8_encode(u, out + o, room - o - 1);
    if (n == 0) break;
    o += n;
  }
  out[o] = 0;
}

uint8_t sfn_sum(const uint8_t *sfn) {
  uint8_t sum = 0;
  for (unsigned i = 0; i < 11; i++) sum = uint8_t(((sum & 1) << 7) + (sum >> 1) + sfn[i]);
  return sum;
}

unsigned lfn_length(const uint16_t *lfn) {
  unsigned n = 0;
  while (n < FAT_LFN_MAX && lfn[n]) n++;
  return n;
}

FRESULT create_name(FATDIR *dp, const char **path) {
  uint16_t *lfn = dp->fs->lfnbuf;
  const char *p = *path;
  unsigned di = 0;
  while (*p && !is_separator(*p)) {
    int32_t cp = utf8_decode(&p);
    if (cp < 0x20 || cp == 0x7F || (cp < 0x80 && in_set(uint16_t(cp), "\"*:<>?|"))) {
      return FR_INVALID_NAME;
    }
    if (cp >= 0x10000) {
      if (di + 2 > FAT_LFN_MAX) return FR_INVALID_NAME;
      lfn[di++] = uint16_t(0xD800 + ((cp - 0x10000) >> 10));
      lfn[di++] = uint16_t(0xDC00 + ((cp - 0x10000) & 0x3FF));
    } else {
      if (di + 1 > FAT_LFN_MAX) return FR_INVALID_NAME;
      lfn[di++] = uint16_t(cp);
    }
  }
  uint8_t cf = 0;
  while (is_separator(*p)) p++;
  if (*p == 0) cf |= NS_LAST;
  *path = p;

  uint8_t *sfn = dp->fn;
  std::memset(sfn, ' ', 11);
  if ((di == 1 && lfn[0] == '.') || (di == 2 && lfn[0] == '.' && lfn[1] == '.')) {
    lfn[di] = 0;
    sfn[0] = '.';
    if (di == 2) sfn[1] = '.';
    sfn[NSFLAG] = cf | NS_DOT;
    return FR_OK;
  }
  while (di > 0 && (lfn[di - 1] == ' ' || lfn[di - 1] == '.')) di--;
  lfn[di] = 0;
  if (di == 0) return FR_INVALID_NAME;

  // The short form: leading dots and spaces dropped, the last dot starts the extension.
  unsigned si = 0;
  while (si < di && (lfn[si] == ' ' || lfn[si] == '.')) si++;
  if (si > 0) cf |= NS_LOSS | NS_LFN;
  unsigned dot = di;
  for (unsigned k = di; k > si; k--) {
    if (lfn[k - 1] == '.') { dot = k - 1; break; }
  }
  uint8_t cases[2] = {0, 0};  // per part: bit 0 upper seen, bit 1 lower seen
  for (unsigned part = 0; part < 2; part++) {
    unsigned from = part == 0 ? si : dot + 1, to = part == 0 ? dot : di;
    unsigned o = part == 0 ? 0 : 8, lim = part == 0 ? 8 : 11;
    for (unsigned k = from; k < to; k++) {
      uint16_t w = lfn[k];
      if (w == ' ' || w == '.') { cf |= NS_LOSS | NS_LFN; continue; }
      if (o >= lim) { cf |= NS_LOSS | NS_LFN; break; }
      uint8_t b;
      if (w >= 0x80) {
        cf |= NS_LFN;  // never rely on the code page for a name outside ASCII
        b = unicode_to_oem(wide_upper(w));
        if (b == 0) { b = '_'; cf |= NS_LOSS; }
      } else if (in_set(w, "+,;=[]")) {
        b = '_';
        cf |= NS_LOSS | NS_LFN;
      } else if (w >= 'a' && w <= 'z') {
        b = uint8_t(w - 0x20);
        cases[part] |= 2;
      } else {
        b = uint8_t(w);
        if (w >= 'A' && w <= 'Z') cases[part] |= 1;
      }
      sfn[o++] = b;
    }
  }
  if (sfn[0] == DDEM) sfn[0] = RDDEM;
  if (cases[0] == 3 || cases[1] == 3) cf |= NS_LFN;
  if (!(cf & NS_LFN)) {
    if (cases[0] == 2) cf |= NS_BODY;
    if (cases[1] == 2) cf |= NS_EXT;
  }
  sfn[NSFLAG] = cf;
  return FR_OK;
}

void make_numbered_name(uint8_t *dst, const uint8_t *src, const uint16_t *lfn, unsigned seq) {
  FAT_ASSERT(seq >= 1);
  std::memcpy(dst, src, 11);
  char tail[8];
  unsigned tn = 0;
  unsigned keep;
  if (seq <= 4) {
    tail[tn++] = '~';
    tail[tn++] = char('0' + seq);
    keep = 6;
  } else {
    // Past the first few, a hash of the long name keeps the search short: "AB12CD~1".
    uint32_t h = 0;
    for (unsigned i = 0; lfn[i] && i < FAT_LFN_MAX; i++) h = h * 31 + lfn[i];
    uint16_t v = uint16_t(h + seq * 0x3B9u);
    static const char hex[] = "0123456789ABCDEF";
    for (int s = 12; s >= 0; s -= 4) tail[tn++] = hex[(v >> s) & 0xF];
    tail[tn++] = '~';
    tail[tn++] = '1';
    keep = 2;
  }
  unsigned j = 0;
  while (j < keep && j < 8 && dst[j] != ' ') j++;
  for (unsigned i = 0; i < tn && j < 8; i++) dst[j++] = uint8_t(tail[i]);
  while (j < 8) dst[j++] = ' ';
}

bool lfn_compare(const uint16_t *lfn, const uint8_t *entry) {
  if (ld16(entry + LDIR_FstClusLO) != 0) return false;
  unsigned ord = entry[LDIR_Ord] & 0x3F;
  if (ord == 0 || ord > MAX_LFN_ORD) return false;
  unsigned i = (ord - 1) * LFN_PER_ENTRY;
  uint16_t wc = 1;
  for (unsigned s = 0; s < LFN_PER_ENTRY; s++) {
    uint16_t uc = ld16(entry + k_lfn_ofs[s]);
    if (wc != 0) {
      if (i > FAT_LFN_MAX || wide_upper(uc) != wide_upper(lfn[i])) return false;
      i++;
      wc = uc;
    } else if (uc != 0xFFFF) {
      return false;
    }
  }
  // The last entry must end where the name ends.
  if ((entry[LDIR_Ord] & LLEF) && wc != 0 && i <= FAT_LFN_MAX && lfn[i] != 0) return false;
  return true;
}

bool lfn_pick(uint16_t *lfn, const uint8_t *entry) {
  if (ld16(entry + LDIR_FstClusLO) != 0) return false;
  unsigned ord = entry[LDIR_Ord] & 0x3F;
  if (ord == 0 || ord > MAX_LFN_ORD) return false;
  unsigned i = (ord - 1) * LFN_PER_ENTRY;
  uint16_t wc = 1;
  for (unsigned s = 0; s < LFN_PER_ENTRY; s++) {
    uint16_t uc = ld16(entry + k_lfn_ofs[s]);
    if (wc != 0) {
      // Index FAT_LFN_MAX is only ever the terminator: a longer name is not a name.
      if (i > FAT_LFN_MAX || (i == FAT_LFN_MAX && uc != 0)) return false;
      lfn[i++] = uc;
      wc = uc;
    } else if (uc != 0xFFFF) {
      return false;
    }
  }
  if ((entry[LDIR_Ord] & LLEF) && wc != 0) {
    if (i > FAT_LFN_MAX) return false;
    lfn[i] = 0;
  }
  return true;
}

void lfn_put(const uint16_t *lfn, uint8_t *entry, unsigned ord, uint8_t sum) {
  FAT_ASSERT(ord >= 1 && ord <= MAX_LFN_ORD);
  std::memset(entry, 0, DIR_ENTRY);
  entry[LDIR_Attr] = AM_LFN;
  entry[LDIR_Chksum] = sum;
  unsigned i = (ord - 1) * LFN_PER_ENTRY;
  uint16_t wc = 0;
  bool ended = false;
  for (unsigned s = 0; s < LFN_PER_ENTRY; s++) {
    if (ended) {
      wc = 0xFFFF;
    } else {
      wc = i <= FAT_LFN_MAX ? lfn[i] : 0;
      i++;
      if (wc == 0) ended = true;
    }
    st16(entry + k_lfn_ofs[s], wc);
  }
  if (ended || lfn[i] == 0) ord |= LLEF;
  entry[LDIR_Ord] = uint8_t(ord);
}

}  // namespace fatlib
