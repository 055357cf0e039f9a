// Interned strings.
//
// A qstr is the number of an interned byte string: two interned strings are equal exactly when
// their numbers are. Numbers 0..VN_QSTRnumber_of-1 are built into the firmware in two read-only
// pools generated at build time (tools/gen_qstr.py): the static pool, whose order is fixed
// because compiled-module files and one-byte operator tables refer to it by number, and the
// sorted main pool. Strings interned while a program runs go into pools on the collected heap,
// chained newest first; qstr_reset forgets them at every interpreter start.
//
// Invariants:
//  * pool P holds numbers P.total_prev_len .. P.total_prev_len + P.len - 1; numbers are dense
//    across pools, newest pool highest;
//  * every entry has an 8-bit hash (never 0 except for VN_QSTRnull) and an 8-bit length, so an
//    interned string is at most 255 bytes; its text is zero terminated;
//  * run-time text lives in heap chunks that are never scanned (pure data); a chunk stays alive
//    because the pool entry of its first string points at the chunk's start.
#pragma once

#include <cstddef>
#include <cstdint>

#include "py/vnconfig.h"

typedef uint32_t qstr;        // 32 bits: passes through varargs (%q) like an unsigned int
typedef uint8_t qstr_hash_t;
typedef uint8_t qstr_len_t;
typedef uint16_t qstr_short_t;  // a qstr stored in a 16-bit table field (type names, arg names)

#include "qstr_pool.generated.h"  // generated into the build tree's genhdr/

struct qstr_pool_t {
    const qstr_pool_t *prev;
    size_t total_prev_len : (8 * sizeof(size_t) - 1);
    size_t is_sorted : 1;
    size_t alloc;
    size_t len;
    qstr_hash_t *hashes;
    qstr_len_t *lengths;
    const char *qstrs[];
};

// The two build-time pools.
extern const qstr_pool_t vn_qstr_const_pool_static;
extern const qstr_pool_t vn_qstr_const_pool;

void qstr_init();
void qstr_reset();

size_t qstr_compute_hash(const uint8_t *data, size_t len);
qstr qstr_find_strn(const char *str, size_t str_len);  // 0 when not interned
qstr qstr_from_str(const char *str);
qstr qstr_from_strn(const char *str, size_t len);      // interns; may raise (see qstr.cpp)

size_t qstr_hash(qstr q);
size_t qstr_len(qstr q);
const char *qstr_str(qstr q);
const uint8_t *qstr_data(qstr q, size_t *len);
qstr qstr_total();   // one more than the highest number in use

// Statistics for tests and the REPL's memory report.
void qstr_pool_info(size_t *n_pool, size_t *n_qstr, size_t *n_str_data_bytes, size_t *n_total_bytes);
