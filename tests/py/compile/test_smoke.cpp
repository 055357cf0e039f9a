/*
 * Passes a one-line assignment to the fixture's dis helper and compares the text.
 */
#include "compile_fixture.h"

TEST_F(CompileTest, Smoke) {
    EXPECT_EQ(dis("x = 1\n"), "");
}
