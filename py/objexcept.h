// Exception and traceback objects.
//
// An exception carries its argument tuple, a traceback (the shared empty traceback until the
// first entry is appended), and the chaining links __cause__ and __context__. Creating an
// exception, formatting its message and appending to its traceback never raise: when memory is
// short the result degrades (the emergency exception object, no arguments, a truncated message,
// dropped traceback entries), so MemoryError itself can always be raised.
#pragma once

#include <cstdarg>
#include <cstddef>
#include <cstdint>

#include "py/obj.h"

struct vn_obj_traceback_t;

struct vn_obj_exception_t {
    vn_obj_base_t base;
    vn_obj_tuple_t *args;
    vn_obj_traceback_t *traceback;  // never null once built: the empty traceback at least
    vn_obj_t cause;                 // null = none
    vn_obj_t context;               // null = none
    bool suppress_context;
    bool marked;                    // used only while printing a chain
};

// Entries are three words: file (qstr), line, function (qstr, 0 = unknown), innermost first.
struct vn_obj_traceback_t {
    vn_obj_base_t base;
    uint16_t alloc;  // capacity in words
    uint16_t len;    // words in use
    size_t *data;
};

// Pinned sizes: six words for an exception, three for a traceback header (on the 32-bit target
// the traceback's two 16-bit counts share one word).
static_assert(sizeof(vn_obj_exception_t) == 6 * sizeof(void *));
static_assert(sizeof(vn_obj_traceback_t) == 3 * sizeof(void *));

// Exception types of the core table (each defined in py/objexcept.cpp).
void vn_obj_exception_print(const vn_print_t *print, vn_obj_t o_in, vn_print_kind_t kind);
void vn_obj_exception_attr(vn_obj_t self_in, qstr attr, vn_obj_t *dest);
vn_obj_t vn_obj_exception_make_new(const vn_obj_type_t *type_in, size_t n_args, size_t n_kw,
                                   const vn_obj_t *args);

vn_obj_t vn_obj_new_exception(const vn_obj_type_t *exc_type);
vn_obj_t vn_obj_new_exception_args(const vn_obj_type_t *exc_type, size_t n_args, const vn_obj_t *args);
vn_obj_t vn_obj_new_exception_arg1(const vn_obj_type_t *exc_type, vn_obj_t arg);
vn_obj_t vn_obj_new_exception_msg(const vn_obj_type_t *exc_type, const char *msg);
vn_obj_t vn_obj_new_exception_msg_varg(const vn_obj_type_t *exc_type, const char *fmt, ...);
vn_obj_t vn_obj_new_exception_msg_vlist(const vn_obj_type_t *exc_type, const char *fmt, va_list ap);

bool vn_obj_is_exception_type(vn_obj_t self_in);
bool vn_obj_is_exception_instance(vn_obj_t self_in);
bool vn_obj_is_native_exception_instance(vn_obj_t self_in);
bool vn_obj_exception_match(vn_obj_t exc, const vn_obj_type_t *exc_type);
vn_obj_t vn_obj_exception_get_value(vn_obj_t self_in);
vn_obj_exception_t *vn_obj_exception_get_native(vn_obj_t self_in);

void vn_obj_exception_clear_traceback(vn_obj_t self_in);
void vn_obj_exception_add_traceback(vn_obj_t self_in, qstr file, size_t line, qstr block);
void vn_obj_exception_get_traceback(vn_obj_t self_in, size_t *n, size_t **values);
void vn_obj_exception_initialize0(vn_obj_exception_t *o_exc, const vn_obj_type_t *type);
vn_obj_t vn_obj_exception_get_traceback_obj(vn_obj_t self_in);

// The errno text of OSError(n) for the numbers with a fixed message or a known name, or null.
const char *vn_errno_to_str(vn_int_t errno_val);
qstr vn_errno_to_qstr(vn_int_t errno_val);
