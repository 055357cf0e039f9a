// Reading /settings.toml: the board's configuration file and the values os.getenv answers.
//
// The file is a small subset of TOML: top-level `KEY = value` lines, where a value is a
// double-quoted string (with escapes, on one line), or unquoted text (an integer, a float,
// true/false), and `#` starts a comment. Everything below the first `[table]` header is out
// of reach. The first line that assigns a key wins.
//
// Every lookup opens the file, scans it from the start and closes it again, so an edit is
// seen by the next lookup and nothing is kept between calls. The readers that take a fixed
// buffer (everything the supervisor uses) allocate nothing and work before any interpreter
// heap exists; only the readers that make Python objects or fill a growable buffer need one.
// Lookups come from the main thread only; the reader takes no lock.
#pragma once

#include <stddef.h>
#include <stdint.h>

#include "py/misc.h"
#include "py/obj.h"

typedef enum : uint8_t {
    SETTINGS_OK = 0,
    SETTINGS_ERR_OPEN = 1,       // no drive mounted, or the file cannot be opened
    SETTINGS_ERR_UNICODE = 2,    // a \u or \U escape beyond 0x10FFFF; for str values: not UTF-8
    SETTINGS_ERR_LENGTH = 3,     // the value does not fit the caller's buffer
    SETTINGS_ERR_NOT_FOUND = 4,  // the key does not occur (in the top-level table)
    SETTINGS_ERR_BAD_VALUE = 5,  // malformed, or of the wrong kind
} settings_err_t;

static_assert(sizeof(settings_err_t) == 1, "settings_err_t is one byte");

// ---- where the file comes from -----------------------------------------------------------------

// An open /settings.toml. `read` copies up to `length` bytes from the current position and
// returns how many (0 at the end of the file) or a negative error number; `close` ends the use.
// `storage` is room for the opener's own record of the open file.
typedef struct {
    void *context;
    int (*read)(void *context, void *buffer, size_t length);
    void (*close)(void *context);
    uint64_t storage[12];
} settings_file_t;

// Opens /settings.toml for reading into *file; false when there is no drive or no such file.
typedef bool (*settings_file_opener_t)(settings_file_t *file);

// Where the file comes from: by default (and after setting null) /settings.toml on the
// internal drive, read through the FAT layer directly (not the Python VFS), so lookups work
// with or without an interpreter; SETTINGS_ERR_OPEN while no drive is mounted. Tests and tools
// put their own source in its place.
void settings_set_file_opener(settings_file_opener_t opener);

// ---- raw values --------------------------------------------------------------------------------

// Scans for `key` (compared byte for byte) and appends the value's bytes to `vstr` (growable,
// on the interpreter heap; may raise MemoryError, the file is closed all the same). *quoted
// says whether the value was a double-quoted string (its escapes applied); an unquoted value
// is its literal text with trailing spaces, tabs and CRs removed.
settings_err_t settings_get_vstr(const char *key, vstr_t *vstr, bool *quoted);
settings_err_t settings_get_raw_vstr(const char *key, vstr_t *vstr);

// The same into `buf` of `len` bytes, NUL-terminated: SETTINGS_ERR_LENGTH when the value and
// its NUL need more than `len` bytes (nothing is written past the buffer). Allocates nothing.
settings_err_t settings_get_buf_terminated(const char *key, char *buf, size_t len, bool *quoted);

// ---- typed values for the supervisor (allocate nothing) -------------------------------------
//
// These print "An error occurred while retrieving 'KEY':" and a reason to the console for a
// malformed or over-long value; a missing file or key is silent. On any result but SETTINGS_OK
// the int and float readers leave *value unchanged, so callers preset their default. The
// string reader may have written part of the value: test the result before using `buf`.

// A quoted string of at most len - 1 bytes.
settings_err_t settings_get_str(const char *key, char *buf, size_t len);
// An unquoted integer in C syntax (0x.. hexadecimal, 0.. octal), saturated to 32 bits.
settings_err_t settings_get_int(const char *key, int32_t *value);
// An unquoted float: a decimal literal, or [+-]inf, [+-]nan.
settings_err_t settings_get_float(const char *key, float *value);

// ---- Python values (need an interpreter instance) ------------------------------------------

// The typed value: a quoted value is a str; an unquoted one is True/False (exactly `true` or
// `false`), else an int, else a float, else SETTINGS_ERR_BAD_VALUE. Prints nothing.
settings_err_t settings_get_obj(const char *key, vn_obj_t *value);

// os.getenv(key, default): the raw value as a str (a quoted value with its escapes applied, an
// unquoted one as written, so `A = 12` gives "12"), or `default_value` on any error. Prints
// nothing.
vn_obj_t settings_getenv(const char *key, vn_obj_t default_value);

// supervisor.get_setting(key, default): the typed value of settings_get_obj; `default_value`
// when the file or the key is missing; ValueError "Invalid value" for anything else.
vn_obj_t settings_get_setting(const char *key, vn_obj_t default_value);
