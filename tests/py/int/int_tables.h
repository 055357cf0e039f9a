// The CPython-computed expected values (tables.inc, written by gen_tables.py).
#pragma once

#include <cstddef>

#include "py/vnconfig.h"

namespace int_tables {

// Numbers are text because big integers exceed the C integer types. Where b is "0", floordiv and
// mod must hold "Z", the test's mark for ZeroDivisionError.
struct arith_row_t {
    const char *a, *b, *add, *sub, *mul, *floordiv, *mod, *and_, *or_, *xor_;
    bool less;
};
struct unary_row_t {
    const char *a, *neg, *inv, *abs;
    vn_int_t hash;
    size_t bit_length;
};
struct pow_row_t {
    const char *a;
    int n;
    const char *pow;
};
struct shift_row_t {
    const char *a;
    int n;
    const char *shl, *shr;
};
struct text_row_t {
    const char *value;
    int base;
    const char *text;
};

#include "tables.inc"

}  // namespace int_tables
