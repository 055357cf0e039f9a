// The CPython-computed expected values (tables.inc, written by gen_tables.py).
#pragma once

#include <cstdint>

namespace float_tables {

struct parse_row_t {
    const char *text;
    uint32_t bits;
};
struct repr_row_t {
    uint32_t bits;
    const char *repr;
};
struct float_arith_row_t {
    uint32_t a, b, add, sub, mul, div, floordiv, mod;
};

#include "tables.inc"

}  // namespace float_tables
