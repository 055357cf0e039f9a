// Shared helpers of the parser tests: an interpreter heap per test, and parse outcomes as text.
//
// A tree is written by vn_parse_node_print (one node a line, children indented by two, struct
// nodes as "rule line N (n=children)"); an exception as "<Type>: <message> @<line>", the line
// taken from its traceback entry when it has one.
#pragma once

#include <gtest/gtest.h>

#include <string>

#include "../vn_fixture.h"
#include "py/obj.h"
#include "py/parse.h"

class ParseTest : public VnFixture {
protected:
    size_t heap_bytes() const override {
        return 16 * 1024 * 1024;
    }
};

std::string parse_text(const char *src, size_t len, vn_parse_input_kind_t kind);
std::string parse_file(const std::string &src);
std::string parse_single(const std::string &src);
// The expression of an eval input (the eval_input wrapper is left out).
std::string parse_eval(const std::string &src);

// The exception `exc` as text, in the form above.
std::string exception_text(vn_obj_t exc);

// Fills the stand-in errno module (standins.cpp) with ENOENT, EROFS and a non-integer entry.
void errno_standin_prepare();
