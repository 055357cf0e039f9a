// Formatted output to print targets.
//
// vn_printf directives: % [flags -+ 0 space] [width] [.precision | .*] [l] conversion, with the
// conversions % d u x X p P c s q S b e E f F g G (q: an interned string given as a qstr;
// S: a stored message template; b: a truth value as "true"/"false"). Any other conversion is
// a fatal internal error; a format ending after '%' stops the output.
#pragma once

#include <cstdarg>
#include <cstddef>
#include <cstdint>

#include "py/obj.h"

// Formatting flags shared with %-formatting and str.format.
enum : unsigned int {
    PF_FLAG_LEFT_ADJUST = 0x001,
    PF_FLAG_SHOW_SIGN = 0x002,
    PF_FLAG_SPACE_SIGN = 0x004,
    PF_FLAG_SHOW_PREFIX = 0x008,
    PF_FLAG_PAD_AFTER_SIGN = 0x010,
    PF_FLAG_CENTER_ADJUST = 0x020,
    PF_FLAG_ADD_PERCENT = 0x040,
    PF_FLAG_SHOW_OCTAL_LETTER = 0x080,
    PF_FLAG_ALWAYS_DECIMAL = 0x100,
    PF_FLAG_SEP_POS = 9,  // bits 9 and up: the digit-group separator character
};

// Print targets of the system: the platform console (through the cooked output) and the
// standard output of Python programs (the same console on this system).
extern const vn_print_t vn_plat_print;
extern const vn_print_t vn_sys_stdout_print;

int vn_print_str(const vn_print_t *print, const char *str);
int vn_print_strn(const vn_print_t *print, const char *str, size_t len, unsigned int flags,
                  char fill, int width);
int vn_print_int(const vn_print_t *print, vn_uint_t x, int sgn, int base, int base_char,
                 unsigned int flags, char fill, int width);
int vn_print_vn_int(const vn_print_t *print, vn_obj_t x, int base, int base_char,
                    unsigned int flags, char fill, int width, int prec);
int vn_print_float(const vn_print_t *print, vn_float_t f, char fmt, unsigned int flags, char fill,
                   int width, int prec);
// Writes the text of f (zero-terminated, cut to buf_size - 1 bytes) and returns its length.
// A buffer of vn_format_float_size(fmt, prec) bytes holds every text of that precision, with
// three bytes to spare.
int vn_format_float(vn_float_t f, char *buf, size_t buf_size, char fmt, int prec, char sign);
size_t vn_format_float_size(char fmt, int prec);

int vn_printf(const vn_print_t *print, const char *fmt, ...);
int vn_vprintf(const vn_print_t *print, const char *fmt, va_list args);
// Message templates: plain text in this system, so these are vn_printf under another name.
int vn_cprintf(const vn_print_t *print, const char *fmt, ...);
int vn_vcprintf(const vn_print_t *print, const char *fmt, va_list args);

// Message templates are stored as plain text; VN_ERROR_TEXT marks them where they are written
// so that a compressed store can replace the plain one later without touching call sites.
typedef const char *vn_rom_error_text_t;
#define VN_ERROR_TEXT(x) (x)

// A print target that appends to a vstr (used by vstr_init_print).
void vn_vstr_print_strn(void *data, const char *str, size_t len);
