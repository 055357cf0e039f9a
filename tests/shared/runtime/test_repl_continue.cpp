// The friendly REPL's continuation rule: which statements get a "... " line.
#include <gtest/gtest.h>

#include "shared/runtime/repl.h"

namespace {

TEST(ReplContinue, Table) {
    struct Case {
        const char *input;
        bool more;
    };
    const Case cases[] = {
        {"", false},
        {"x = 1", false},
        {"print(1)", false},
        // Compound statements continue until an empty line.
        {"if x:", true},
        {"if", true},
        {"if x:\n    y = 1", true},
        {"if x:\n    y = 1\n", false},
        {"for i in range(3):", true},
        {"while True: pass", true},
        {"try:", true},
        {"with f:", true},
        {"def f():", true},
        {"class C:", true},
        {"async def f():", true},
        {"@decorator", true},
        // A name that merely begins like a keyword is no compound statement.
        {"iffy = 1", false},
        {"format = 2", false},
        {"definitely = 3", false},
        {"if_ = 4", false},
        {"classes.append(1)", false},
        // Open brackets continue until closed, even across lines.
        {"x = (1,", true},
        {"x = (1,\n2)", false},
        {"x = [1, {2:", true},
        {"x = [1, {2: 3}]", false},
        {"f(\n", true},
        // Brackets inside strings do not count.
        {"x = '('", false},
        {"x = \"[\"", false},
        // Triple quotes continue until closed.
        {"s = '''abc", true},
        {"s = '''abc\ndef'''", false},
        {"s = \"\"\"a", true},
        {"s = \"\"\"a \" b", true},
        {"s = \"\"\"a ''' b", true},
        {"s = '''it's'''", false},
        {"s = \"it's\"", false},
        {"s = 'say \"hi\"'", false},
        // Escapes inside strings.
        {"s = 'don\\'t'", false},
        {"s = '''a\\'''", true},
        {"s = 'a\\\\'", false},
        // A trailing backslash continues.
        {"x = 1 + \\", true},
        // Comments are not code.
        {"x = 1  # don't (", false},
        {"x = (1,  # it's", true},
        {"x = 1  # a \\", false},
        {"if x:  # why (", true},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(vn_repl_continue_with_input(c.input), c.more) << "input: " << c.input;
    }
}

}  // namespace
