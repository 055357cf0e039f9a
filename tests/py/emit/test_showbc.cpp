// The disassembler on damaged code: what does not decode is shown as such, never followed.
#include <gtest/gtest.h>

#include <string>

#include "emit_fixture.h"

TEST_F(EmitTest, DisassemblerShowsDamage) {
    qstr_short_t qstrs[] = {static_cast<qstr_short_t>(qstr_from_str("test.py")),
                            static_cast<qstr_short_t>(qstr_from_str("broken"))};
    vn_module_constants_t cm = {qstrs, nullptr, 2, 0};
    const uint8_t code[] = {
        0x00, 0x02, 0x01,  // n_state 1; n_info 1: the name "broken"
        0x05,              // an unassigned byte
        0x11, 0x09,        // a qstr index past the table
        0x23, 0x00,        // a constant of an empty table
        0x32, 0x00,        // a child of a function without children
        0x22, 0x80,        // a var-int cut off by the end of the code
    };
    std::string out;
    vn_print_t print = vn_test::string_print(&out);
    vn_bytecode_print(&print, code, sizeof(code), nullptr, &cm);
    EXPECT_EQ(out, R"(function broken
  signature: n_state 1, n_exc_stack 0, pos 0, kwonly 0, defaults 0, flags -
  args:
  cells:
  lines: 0:1
  prelude 3 bytes, bytecode 9 bytes
     0  05             INVALID
     1  11 09          LOAD_NAME #9?
     3  23 00          LOAD_CONST_OBJ #0?
     5  32 00          MAKE_FUNCTION #0 ?
     7  22 80          LOAD_CONST_SMALL_INT (truncated)
)");
}
