// The settings reader: a scanner over /settings.toml that finds one key per call.
//
// The scan reads the file a byte at a time through a small block buffer, and knows only lines:
// skip blanks, give up at a `[table]` header, compare the key, look for `=`, then read one
// value. End of file and a NUL byte look the same to it (both read as 0), so a NUL ends a value
// or a search just as the end of the file does; the file's real end is only consulted at the
// top of each line.
//
// Values land in a sink: a growable vstr on the interpreter heap, or a caller's fixed buffer.
// A fixed buffer that is full stores nothing more but keeps counting, which is how an over-long
// value is recognised afterwards without ever writing past the buffer. Only the growable sink
// can raise (MemoryError); a jump callback closes the file on that path, so the file is closed
// on every path once it was opened.
//
// Numbers. Integers use the C library's conversion in base 0 (so 0x10 and 010 are 16 and 8).
// Floats go through the interpreter's decimal literal parser, which raises on bad text; the
// supervisor reads floats before any heap exists, where raising would need memory that is not
// there, so the text is checked first (decimal_text_ok, the same grammar as the parser's) and
// the parser only ever sees text it accepts. Debug builds check the two against each other
// whenever a heap exists, which lets the fuzz target find any disagreement.
#include "supervisor/shared/settings.h"

#include <errno.h>
#include <math.h>
#include <stdlib.h>
#include <string.h>

#include "extmod/vfs_fat.h"
#include "lib/fat/fat.h"
#include "py/gc.h"
#include "py/nlr.h"
#include "py/parsenum.h"
#include "py/runtime.h"
#include "py/vnprint.h"
#include "supervisor/shared/filesystem.h"

namespace {

// ---- the file on the drive -------------------------------------------------------------------

static_assert(sizeof(FIL) <= sizeof(settings_file_t::storage), "a FAT file fits the file record");

int drive_read(void *context, void *buffer, size_t length) {
    unsigned got = 0;
    if (f_read(static_cast<FIL *>(context), buffer, static_cast<unsigned>(length), &got) != FR_OK) {
        return -EIO;
    }
    return static_cast<int>(got);
}

void drive_close(void *context) {
    f_close(static_cast<FIL *>(context));
}

bool drive_open(settings_file_t *file) {
    fs_user_mount_t *drive = filesystem_larkspin();
    if (drive == nullptr) {
        return false;
    }
    FIL *fil = reinterpret_cast<FIL *>(file->storage);
    *fil = FIL{};
    if (f_open(&drive->fatfs, fil, "/settings.toml", FA_READ) != FR_OK) {
        return false;
    }
    file->context = fil;
    file->read = drive_read;
    file->close = drive_close;
    return true;
}

settings_file_opener_t file_opener = drive_open;

// The buffers of the typed readers: the longest accepted text plus its NUL.
constexpr size_t INT_BUFFER = 16;
constexpr size_t FLOAT_BUFFER = 48;
// First capacity of the growable buffers of os.getenv and settings_get_obj.
constexpr size_t GETENV_INITIAL = 64;
constexpr size_t OBJ_INITIAL = 32;
// Reads from the file are this big; the scan itself consumes one byte at a time.
constexpr size_t READ_BLOCK = 64;

struct scanner_t {
    settings_file_t file;
    uint8_t block[READ_BLOCK];
    size_t pos;
    size_t len;
    bool ended;  // the file reported its end, or an error; nothing more is read

    vstr_t *vstr;       // the growable sink, or null
    char *fixed;        // the fixed sink
    size_t fixed_size;
    size_t value_len;   // bytes of the value so far, stored or not
};

// True when a byte is available at the read position.
bool scanner_fill(scanner_t *s) {
    if (s->pos < s->len) {
        return true;
    }
    if (s->ended) {
        return false;
    }
    int n = s->file.read(s->file.context, s->block, sizeof s->block);
    if (n <= 0) {
        // 0 is the end of the file; a read error ends the search just the same.
        s->ended = true;
        return false;
    }
    VN_ASSERT(static_cast<size_t>(n) <= sizeof s->block);
    s->pos = 0;
    s->len = static_cast<size_t>(n);
    return true;
}

// The next byte; 0 at the end of the file.
int scanner_next(scanner_t *s) {
    if (!scanner_fill(s)) {
        return 0;
    }
    return s->block[s->pos++];
}

// Moves the read position to the end of the file.
void scanner_skip_rest(scanner_t *s) {
    s->pos = s->len;
    s->ended = true;
}

// Reads up to and including the next newline (or to the end).
void scanner_skip_line(scanner_t *s) {
    int c;
    do {
        c = scanner_next(s);
    } while (c != '\n' && c != 0);
}

void scanner_add(scanner_t *s, uint8_t b) {
    if (s->vstr != nullptr) {
        vstr_add_byte(s->vstr, b);
    } else if (s->value_len < s->fixed_size) {
        s->fixed[s->value_len] = static_cast<char>(b);
    }
    s->value_len++;
}

void scanner_trim(scanner_t *s, size_t n) {
    VN_ASSERT(n <= s->value_len);
    s->value_len -= n;
    if (s->vstr != nullptr) {
        vstr_cut_tail_bytes(s->vstr, n);
    }
}

// The interpreter's ASCII space class without the newline, which always ends a line.
bool is_blank(int c) {
    return c == ' ' || c == '\t' || c == '\v' || c == '\f' || c == '\r';
}

int skip_blanks(scanner_t *s, int c) {
    while (is_blank(c)) {
        c = scanner_next(s);
    }
    return c;
}

// Appends the code point as UTF-8 (1 to 4 bytes; surrogates are encoded like any other value).
void add_code_point(scanner_t *s, uint32_t cp) {
    if (cp < 0x80) {
        scanner_add(s, static_cast<uint8_t>(cp));
    } else if (cp < 0x800) {
        scanner_add(s, static_cast<uint8_t>(0xC0 | (cp >> 6)));
        scanner_add(s, static_cast<uint8_t>(0x80 | (cp & 0x3F)));
    } else if (cp < 0x10000) {
        scanner_add(s, static_cast<uint8_t>(0xE0 | (cp >> 12)));
        scanner_add(s, static_cast<uint8_t>(0x80 | ((cp >> 6) & 0x3F)));
        scanner_add(s, static_cast<uint8_t>(0x80 | (cp & 0x3F)));
    } else {
        scanner_add(s, static_cast<uint8_t>(0xF0 | (cp >> 18)));
        scanner_add(s, static_cast<uint8_t>(0x80 | ((cp >> 12) & 0x3F)));
        scanner_add(s, static_cast<uint8_t>(0x80 | ((cp >> 6) & 0x3F)));
        scanner_add(s, static_cast<uint8_t>(0x80 | (cp & 0x3F)));
    }
}

// \uXXXX or \UXXXXXXXX: exactly `width` characters, whatever they are, as a base-16 number in
// the C library's syntax (blanks, a sign and 0x are allowed), all of them consumed.
settings_err_t read_code_point(scanner_t *s, size_t width) {
    char digits[9];
    VN_ASSERT(width < sizeof digits);
    for (size_t i = 0; i < width; i++) {
        digits[i] = static_cast<char>(scanner_next(s));
    }
    digits[width] = '\0';
    char *end = nullptr;
    unsigned long cp = strtoul(digits, &end, 16);
    if (end != digits + width) {
        return SETTINGS_ERR_BAD_VALUE;
    }
    if (cp >= 0x110000) {
        return SETTINGS_ERR_UNICODE;
    }
    add_code_point(s, static_cast<uint32_t>(cp));
    return SETTINGS_OK;
}

// After the opening quote: the string up to the closing quote on the same line, then only
// blanks or a comment.
settings_err_t read_quoted(scanner_t *s) {
    for (;;) {
        int c = scanner_next(s);
        if (c == '\n' || c == 0) {
            return SETTINGS_ERR_BAD_VALUE;  // strings never span lines
        }
        if (c == '"') {
            break;
        }
        if (c != '\\') {
            scanner_add(s, static_cast<uint8_t>(c));
            continue;
        }
        c = scanner_next(s);
        switch (c) {
            case '\n':
            case 0:
                return SETTINGS_ERR_BAD_VALUE;
            case 'b':
                scanner_add(s, 8);
                break;
            case 'f':
                scanner_add(s, 12);
                break;
            case 'n':
                scanner_add(s, 10);
                break;
            case 'r':
                scanner_add(s, 13);
                break;
            case 't':
                scanner_add(s, 9);
                break;
            case 'v':
                scanner_add(s, 11);
                break;
            case 'u':
            case 'U': {
                settings_err_t err = read_code_point(s, c == 'u' ? 4 : 8);
                if (err != SETTINGS_OK) {
                    return err;
                }
                break;
            }
            default:
                // \" \\ and any other escaped character stand for themselves.
                scanner_add(s, static_cast<uint8_t>(c));
                break;
        }
    }
    int c = skip_blanks(s, scanner_next(s));
    if (c == '\n' || c == 0 || c == '#') {
        return SETTINGS_OK;
    }
    return SETTINGS_ERR_BAD_VALUE;
}

// After `=`.
settings_err_t read_value(scanner_t *s, bool *quoted) {
    int c = skip_blanks(s, scanner_next(s));
    if (c == '\n' || c == 0) {
        return SETTINGS_ERR_BAD_VALUE;  // nothing after the sign
    }
    if (c == '"') {
        *quoted = true;
        return read_quoted(s);
    }
    *quoted = false;
    // Unquoted: the text up to the end of the line or a comment, less trailing spaces, tabs
    // and CRs (a vertical tab or form feed stays).
    size_t trailing = 0;
    while (c != '\n' && c != 0 && c != '#') {
        scanner_add(s, static_cast<uint8_t>(c));
        trailing = (c == ' ' || c == '\t' || c == '\r') ? trailing + 1 : 0;
        c = scanner_next(s);
    }
    scanner_trim(s, trailing);
    return SETTINGS_OK;
}

settings_err_t find_and_read(scanner_t *s, const char *key, bool *quoted) {
    for (;;) {
        if (!scanner_fill(s)) {
            return SETTINGS_ERR_NOT_FOUND;  // the end of the file, or a read error
        }
        int c = skip_blanks(s, scanner_next(s));
        if (c == '[' || c == 0) {
            // A table header: keys below it are not top-level. (0: a NUL byte.)
            scanner_skip_rest(s);
            continue;
        }
        const char *k = key;
        while (*k != '\0' && c == static_cast<uint8_t>(*k)) {
            k++;
            c = scanner_next(s);
        }
        if (*k == '\0') {
            c = skip_blanks(s, c);
            if (c == '=') {
                return read_value(s, quoted);
            }
        }
        // Another key, a longer key, a comment or a blank line.
        if (c != '\n') {
            scanner_skip_line(s);
        }
    }
}

struct close_on_jump_t {
    nlr_jump_callback_node_t node;  // first: the callback gets a pointer to it
    settings_file_t *file;
};

void close_on_jump(nlr_jump_callback_node_t *node) {
    settings_file_t *file = reinterpret_cast<close_on_jump_t *>(node)->file;
    file->close(file->context);
}

settings_err_t scan(scanner_t *s, const char *key, bool *quoted) {
    if (!file_opener(&s->file)) {
        return SETTINGS_ERR_OPEN;
    }
    s->pos = 0;
    s->len = 0;
    s->ended = false;
    s->value_len = 0;
    settings_err_t err;
    if (s->vstr != nullptr) {
        close_on_jump_t guard;
        guard.file = &s->file;
        nlr_push_jump_callback(&guard.node, close_on_jump);
        err = find_and_read(s, key, quoted);
        nlr_pop_jump_callback(false);
    } else {
        err = find_and_read(s, key, quoted);
    }
    s->file.close(s->file.context);
    return err;
}

// ---- conversions -------------------------------------------------------------------------------

// The C library's blanks, which is what strtol skips and what may trail an integer.
bool c_isspace(char c) {
    return c == ' ' || (c >= '\t' && c <= '\r');
}

// strtol in base 0 over the whole text (trailing blanks allowed); the 64-bit result is exact
// for any text short enough to get here.
bool convert_int(const char *text, long long *out) {
    char *end = nullptr;
    errno = 0;
    long long v = strtoll(text, &end, 0);
    if (end == text || errno == ERANGE) {
        return false;
    }
    while (c_isspace(*end)) {
        end++;
    }
    if (*end != '\0') {
        return false;
    }
    *out = v;
    return true;
}

// What strtol gives on the 32-bit target: out-of-range values saturate.
int32_t saturate_int32(long long v) {
    if (v > INT32_MAX) {
        return INT32_MAX;
    }
    if (v < INT32_MIN) {
        return INT32_MIN;
    }
    return static_cast<int32_t>(v);
}

bool lower_word_at(const char *p, const char *top, const char *word) {
    size_t n = strlen(word);
    if (static_cast<size_t>(top - p) < n) {
        return false;
    }
    for (size_t i = 0; i < n; i++) {
        if ((static_cast<unsigned char>(p[i]) | 0x20) != static_cast<unsigned char>(word[i])) {
            return false;
        }
    }
    return true;
}

bool is_digit(char c) {
    return c >= '0' && c <= '9';
}

// Exactly the texts the interpreter's decimal float parser accepts (no imaginary part): blanks,
// a sign, then inf / infinity / nan in any case, or digits and '_' with at most one '.' and at
// least one digit, then an optional e/E, sign, and digits and '_' with at least one digit;
// blanks again to the end.
bool decimal_text_ok(const char *p, size_t len) {
    const char *top = p + len;
    while (p < top && c_isspace(*p)) {
        p++;
    }
    if (p < top && (*p == '+' || *p == '-')) {
        p++;
    }
    if (lower_word_at(p, top, "infinity")) {
        p += 8;
    } else if (lower_word_at(p, top, "inf") || lower_word_at(p, top, "nan")) {
        p += 3;
    } else {
        bool any_digit = false;
        bool seen_point = false;
        for (; p < top; p++) {
            if (is_digit(*p)) {
                any_digit = true;
            } else if (*p == '.' && !seen_point) {
                seen_point = true;
            } else if (*p != '_') {
                break;
            }
        }
        if (!any_digit) {
            return false;
        }
        if (p < top && (*p == 'e' || *p == 'E')) {
            p++;
            if (p < top && (*p == '+' || *p == '-')) {
                p++;
            }
            bool any_exp = false;
            for (; p < top && (is_digit(*p) || *p == '_'); p++) {
                any_exp = any_exp || is_digit(*p);
            }
            if (!any_exp) {
                return false;
            }
        }
    }
    while (p < top && c_isspace(*p)) {
        p++;
    }
    return p == top;
}

// The parser on text, guarded: null when it raised.
vn_obj_t parse_decimal_guarded(const char *p, size_t len) {
    nlr_buf_t nlr;
    if (nlr_push(&nlr) == 0) {
        vn_obj_t f = vn_parse_num_decimal(p, len, false, false, nullptr);
        nlr_pop();
        return f;
    }
    return VN_OBJ_NULL;
}

bool convert_decimal(const char *p, size_t len, float *out) {
    bool ok = decimal_text_ok(p, len);
#if VANTOR_DEBUG
    if (!ok && gc_alloc_possible()) {
        // The check must not refuse what the parser takes (it would only be stricter, but the
        // parser is the definition of a float here).
        VN_ASSERT(parse_decimal_guarded(p, len) == VN_OBJ_NULL);
    }
#endif
    if (!ok) {
        return false;
    }
    vn_obj_t f = parse_decimal_guarded(p, len);
    // The check accepted the text, so the parser converts it (and never gets to raise, which
    // would need a heap).
    VN_ASSERT(f != VN_OBJ_NULL);
    if (f == VN_OBJ_NULL || !vn_obj_is_float(f)) {
        return false;
    }
    *out = vn_obj_float_get(f);
    return true;
}

// [+-] then exactly inf or nan, or a decimal literal; a leading '-' negates.
bool convert_float(const char *text, size_t len, float *out) {
    const char *p = text;
    const char *top = text + len;
    bool neg = false;
    if (p < top && (*p == '+' || *p == '-')) {
        neg = *p == '-';
        p++;
    }
    size_t n = static_cast<size_t>(top - p);
    float f;
    if (n == 3 && memcmp(p, "inf", 3) == 0) {
        f = INFINITY;
    } else if (n == 3 && memcmp(p, "nan", 3) == 0) {
        f = NAN;
    } else if (n == 0 || !convert_decimal(p, n, &f)) {
        return false;
    }
    *out = neg ? -f : f;
    return true;
}

void report(const char *key, settings_err_t err) {
    vn_rom_error_text_t why;
    switch (err) {
        case SETTINGS_ERR_UNICODE:
            why = VN_ERROR_TEXT("Invalid unicode escape");
            break;
        case SETTINGS_ERR_BAD_VALUE:
            why = VN_ERROR_TEXT("Invalid format");
            break;
        case SETTINGS_ERR_LENGTH:
            why = VN_ERROR_TEXT("Internal error");
            break;
        default:
            return;  // a missing file or key is normal
    }
    vn_cprintf(&vn_plat_print, VN_ERROR_TEXT("An error occurred while retrieving '%s':\n"), key);
    vn_print_str(&vn_plat_print, why);
    vn_print_str(&vn_plat_print, "\n");
}

// An unquoted value of at most size - 1 bytes into buf, NUL-terminated.
settings_err_t get_unquoted(const char *key, char *buf, size_t size) {
    bool quoted = false;
    settings_err_t err = settings_get_buf_terminated(key, buf, size, &quoted);
    if (err == SETTINGS_OK && quoted) {
        err = SETTINGS_ERR_BAD_VALUE;
    }
    return err;
}

}  // namespace

void settings_set_file_opener(settings_file_opener_t opener) {
    file_opener = opener != nullptr ? opener : drive_open;
}

settings_err_t settings_get_vstr(const char *key, vstr_t *vstr, bool *quoted) {
    scanner_t s;
    s.vstr = vstr;
    s.fixed = nullptr;
    s.fixed_size = 0;
    *quoted = false;
    return scan(&s, key, quoted);
}

settings_err_t settings_get_raw_vstr(const char *key, vstr_t *vstr) {
    bool quoted;
    return settings_get_vstr(key, vstr, &quoted);
}

settings_err_t settings_get_buf_terminated(const char *key, char *buf, size_t len, bool *quoted) {
    scanner_t s;
    s.vstr = nullptr;
    s.fixed = buf;
    s.fixed_size = len;
    *quoted = false;
    settings_err_t err = scan(&s, key, quoted);
    if (err != SETTINGS_OK) {
        return err;
    }
    if (s.value_len >= len) {
        return SETTINGS_ERR_LENGTH;  // no room for the value and its NUL
    }
    buf[s.value_len] = '\0';
    return SETTINGS_OK;
}

settings_err_t settings_get_str(const char *key, char *buf, size_t len) {
    bool quoted = false;
    settings_err_t err = settings_get_buf_terminated(key, buf, len, &quoted);
    if (err == SETTINGS_OK && !quoted) {
        err = SETTINGS_ERR_BAD_VALUE;
    }
    report(key, err);
    return err;
}

settings_err_t settings_get_int(const char *key, int32_t *value) {
    char buf[INT_BUFFER];
    settings_err_t err = get_unquoted(key, buf, sizeof buf);
    long long v = 0;
    if (err == SETTINGS_OK && !convert_int(buf, &v)) {
        err = SETTINGS_ERR_BAD_VALUE;
    }
    if (err == SETTINGS_OK) {
        *value = saturate_int32(v);
    }
    report(key, err);
    return err;
}

settings_err_t settings_get_float(const char *key, float *value) {
    char buf[FLOAT_BUFFER];
    settings_err_t err = get_unquoted(key, buf, sizeof buf);
    float f = 0.0f;
    if (err == SETTINGS_OK && !convert_float(buf, strlen(buf), &f)) {
        err = SETTINGS_ERR_BAD_VALUE;
    }
    if (err == SETTINGS_OK) {
        *value = f;
    }
    report(key, err);
    return err;
}

settings_err_t settings_get_obj(const char *key, vn_obj_t *value) {
    vstr_t vstr;
    vstr_init(&vstr, OBJ_INITIAL);
    bool quoted = false;
    settings_err_t err = settings_get_vstr(key, &vstr, &quoted);
    if (err != SETTINGS_OK) {
        vstr_clear(&vstr);
        return err;
    }
    if (quoted) {
        // A str holds valid UTF-8 only: raw bytes or an escaped surrogate cannot be one.
        if (!utf8_check(reinterpret_cast<const uint8_t *>(vstr.buf), vstr.len)) {
            vstr_clear(&vstr);
            return SETTINGS_ERR_UNICODE;
        }
        *value = vn_obj_new_str_from_vstr(&vstr);
        return SETTINGS_OK;
    }
    // Unquoted: the same limits as the fixed-buffer readers (15 bytes for booleans and
    // integers, 47 for floats), tried as boolean, integer, float.
    size_t len = vstr.len;
    const char *text = vstr_null_terminated_str(&vstr);
    long long i = 0;
    float f = 0.0f;
    if (len < INT_BUFFER && (strcmp(text, "true") == 0 || strcmp(text, "false") == 0)) {
        *value = vn_obj_new_bool(text[0] == 't');
    } else if (len < INT_BUFFER && convert_int(text, &i)) {
        // The exact value: a Python int need not saturate as the 32-bit reader does.
        *value = vn_obj_new_int_from_ll(i);
    } else if (len < FLOAT_BUFFER && convert_float(text, len, &f)) {
        *value = vn_obj_new_float(f);
    } else {
        err = SETTINGS_ERR_BAD_VALUE;
    }
    vstr_clear(&vstr);
    return err;
}

vn_obj_t settings_getenv(const char *key, vn_obj_t default_value) {
    vstr_t vstr;
    vstr_init(&vstr, GETENV_INITIAL);
    settings_err_t err = settings_get_raw_vstr(key, &vstr);
    if (err != SETTINGS_OK || !utf8_check(reinterpret_cast<const uint8_t *>(vstr.buf), vstr.len)) {
        vstr_clear(&vstr);
        return default_value;
    }
    return vn_obj_new_str_from_vstr(&vstr);
}

vn_obj_t settings_get_setting(const char *key, vn_obj_t default_value) {
    vn_obj_t value = VN_OBJ_NULL;
    settings_err_t err = settings_get_obj(key, &value);
    if (err == SETTINGS_ERR_OPEN || err == SETTINGS_ERR_NOT_FOUND) {
        return default_value;
    }
    if (err != SETTINGS_OK) {
        vn_arg_error_invalid(VN_QSTR_value);
    }
    return value;
}
