// The line editor, driven key by key: what the buffer holds afterwards, what the editor
// returns, and what a terminal would show (the bytes go through a small terminal model, so a
// redraw that leaves the screen and the buffer out of step shows up as a wrong row or column).
#include <gtest/gtest.h>

#include <string>

#include "../fake_console.h"
#include "py/misc.h"
#include "py/objdict.h"
#include "py/qstr.h"
#include "py/runtime.h"
#include "shared/readline/autocomplete.h"
#include "shared/readline/readline.h"
#include "supervisor/port.h"
#include "supervisor/shared/run_loop.h"

namespace {

using console_test::FakeConsole;
using console_test::Screen;

// What a terminal sends for the editing keys. They are std::string, so the case tables can join
// them to literals with +.
const std::string UP = "\x1b[A";
const std::string DOWN = "\x1b[B";
const std::string RIGHT = "\x1b[C";
const std::string LEFT = "\x1b[D";
const std::string HOME = "\x1b[H";
const std::string END = "\x1b[F";
const std::string DEL = "\x1b[3~";

// What a row shows: trailing blanks are not visible.
std::string shown(const std::string &s) {
    // Screen::row() drops trailing blanks, so expected text has to be cut the same way before the
    // two are compared: ">>> " with an empty line becomes ">>>".
    std::string r = s;
    while (!r.empty() && r.back() == ' ') {
        r.pop_back();
    }
    return r;
}

std::string repeat(const std::string &s, int n) {
    std::string r;
    for (int i = 0; i < n; i++) {
        r += s;
    }
    return r;
}

// Fixture that runs the editor against a fake console and a terminal model. Each test gets a
// freshly started interpreter, and the heap is checked after the clean-up. The editor keeps its
// state between calls outside the fixture: readline_init() names the buffer and prompt, and
// readline_process_char() then takes just a byte, so one line is edited at a time. The console
// collects what the editor writes, and edit() passes it to the screen.
class Readline : public ::testing::Test {
  protected:
    // Runs once per test suite, before the first start_vn(). Completion inherits it, so it runs
    // again for that suite.
    static void SetUpTestSuite() { port_heap_init(); }
    void SetUp() override {
        start_vn(SAFE_MODE_NONE);
        // Drops whatever the start printed, so that the screen later begins with the prompt.
        console.take_output();
    }
    void TearDown() override {
        // The clean-up comes first, so the heap check covers the state it leaves behind.
        cleanup_after_vm(VM_NO_EXCEPTION);
        EXPECT_TRUE(port_heap_verify());
    }

    // Starts editing `line` with `prompt`, feeds `keys` one by one and returns what the last key
    // made the editor return. Everything written goes to `screen`.
    int edit(vstr_t *line, const std::string &keys, const char *prompt = ">>> ") {
        // The prompt and any automatic indentation are written here. They stay in the console
        // until the keys are done and reach the screen together with the echo, so empty keys still
        // show a prompt and return READLINE_CONTINUE.
        readline_init(line, prompt);
        int r = READLINE_CONTINUE;
        // The unsigned type keeps the UTF-8 bytes from 0x80 up from turning negative.
        for (unsigned char k : keys) {
            EXPECT_EQ(r, READLINE_CONTINUE) << "keys after the line ended";
            r = readline_process_char(k);
        }
        // The screen keeps its rows and cursor from one edit to the next. A test that edits
        // several lines assigns a new Screen in between when it checks positions.
        screen.feed(console.take_output());
        return r;
    }

    // Goes by the length, so it does not depend on a terminating zero in the buffer.
    static std::string text(vstr_t *line) { return std::string(line->buf, line->len); }

    FakeConsole console;
    Screen screen;
};

// The buffer must live where the collector sees it: on this thread's stack.
#define LINE(name)   \
    vstr_t name;     \
    vstr_init(&name, 32)

TEST_F(Readline, EditingKeys) {
    struct Case {
        const char *name;
        std::string keys;
        std::string line;     // the buffer afterwards
        size_t cursor_col;    // where the terminal cursor stands (the prompt is 4 columns)
    };
    // The column is 4 plus the characters before the cursor: "ac", left, "b" leaves it after "ab",
    // so 6. Six spaces shrink to two with the first backspace and to one with the second, column
    // 5. A tab adds four spaces without aligning: "x " grows from 2 to 6 characters, column 10.
    // Literals such as "\x01" "a" are split because a hex escape takes in the hex digits that
    // follow, and "\x01a" would be a single byte.
    const Case cases[] = {
        {"typing", "abc", "abc", 7},
        {"insert after left", "ac" + LEFT + "b", "abc", 6},
        {"right rewrites the character", "abc" + LEFT + LEFT + RIGHT, "abc", 6},
        {"left stops at the start", "ab" + repeat(LEFT, 5) + "x", "xab", 5},
        {"right stops at the end", "ab" + repeat(RIGHT, 3) + "c", "abc", 7},
        {"home ESC [ H", "bc" + HOME + "a", "abc", 5},
        {"home ESC O H", "bc\x1bOHa", "abc", 5},
        {"home ESC [ 1 ~", "bc\x1b[1~a", "abc", 5},
        {"home ESC [ 7 ~", "bc\x1b[7~a", "abc", 5},
        {"home Ctrl-A", "bc\x01" "a", "abc", 5},
        {"end ESC [ F", "ab" + HOME + END + "c", "abc", 7},
        {"end ESC O F", "ab" + HOME + "\x1bOFc", "abc", 7},
        {"end ESC [ 4 ~", "ab" + HOME + "\x1b[4~c", "abc", 7},
        {"end ESC [ 8 ~", "ab" + HOME + "\x1b[8~c", "abc", 7},
        {"end Ctrl-E", "ab" + HOME + "\x05" "c", "abc", 7},
        {"backspace", "abd\x08" "c", "abc", 7},
        {"DEL byte is backspace", "abd\x7f" "c", "abc", 7},
        {"backspace in the middle", "abxc" + LEFT + "\x08", "abc", 6},
        {"backspace at the start does nothing", "ab" + HOME + "\x08", "ab", 4},
        {"delete under the cursor", "abc" + HOME + DEL, "bc", 4},
        {"delete at the end does nothing", "abc" + DEL, "abc", 7},
        {"Ctrl-B and Ctrl-D with text are ignored", "a\x02\x04" "b", "ab", 6},
        {"other control bytes are ignored", "a\n\x07\x0b" "b", "ab", 6},
        {"eight spaces: backspace removes four", "        \x08", "    ", 8},
        {"then four more", "        \x08\x08", "", 4},
        {"six spaces: four, then one", "      \x08\x08", " ", 5},
        {"spaces after text: one", "x    \x08", "x   ", 8},
        {"tab after a space indents", "x \t", "x     ", 10},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        LINE(line);
        // These cases do not press Enter, so without a new screen the next prompt would be drawn
        // on the row of the previous case.
        screen = Screen();
        EXPECT_EQ(edit(&line, c.keys), READLINE_CONTINUE);
        EXPECT_EQ(text(&line), c.line);
        EXPECT_EQ(screen.current_row(), shown(">>> " + c.line));
        EXPECT_EQ(screen.cursor_col, c.cursor_col);
        // The message is evaluated only when the check fails, and then there is a first entry to
        // print.
        EXPECT_TRUE(screen.unknown.empty()) << screen.unknown[0];
    }
}

TEST_F(Readline, ControlKeysEndTheLine) {
    struct Case {
        std::string keys;
        int result;
    };
    // On an empty line the five control keys return their own codes. With text in the line Ctrl-C
    // still ends it, whereas Ctrl-A and Ctrl-E move the cursor and Ctrl-B and Ctrl-D do nothing,
    // as EditingKeys shows.
    const Case cases[] = {
        {"\x01", READLINE_CTRL_A}, {"\x02", READLINE_CTRL_B}, {"\x03", READLINE_CTRL_C},
        {"\x04", READLINE_CTRL_D}, {"\x05", READLINE_CTRL_E}, {"abc\x03", READLINE_CTRL_C},
        {"abc\r", READLINE_LINE},  {"\r", READLINE_LINE},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.keys);
        LINE(line);
        EXPECT_EQ(edit(&line, c.keys), c.result);
    }
    // Enter ends the row.
    LINE(line);
    screen = Screen();
    edit(&line, "x = 1\r");
    EXPECT_EQ(screen.row(0), ">>> x = 1");
    EXPECT_EQ(screen.cursor_row, 1u);
    EXPECT_EQ(screen.cursor_col, 0u);
}

TEST_F(Readline, OnlyTheInputPartIsEdited) {
    LINE(first);
    // Starting a first line arms the automatic indentation for the continuation line below.
    edit(&first, "");
    screen = Screen();
    LINE(line);
    // What is in the buffer when readline_init() runs belongs to the earlier lines of the
    // statement. The editable part begins behind these 6 bytes.
    vstr_add_str(&line, "if x:\n");
    // Backspace stops at the start of the input part (after removing the automatic
    // indentation); Ctrl-D on the then empty input part still ends the line.
    EXPECT_EQ(edit(&line, repeat("\x08", 8) + HOME + "\x04", "... "), READLINE_CTRL_D);
    EXPECT_EQ(text(&line), "if x:\n");
    EXPECT_EQ(screen.current_row(), "...");
}

TEST_F(Readline, Utf8) {
    const std::string e_acute = "\xc3\xa9";     // 2 bytes
    const std::string euro = "\xe2\x82\xac";    // 3 bytes
    const std::string snake = "\xf0\x9f\x90\x8d";  // 4 bytes
    struct Case {
        const char *name;
        std::string keys;
        std::string line;
        size_t cursor_col;
    };
    // Columns count characters, not bytes: in "a", euro, left, "b" the cursor goes back one column
    // over 3 bytes and ends at 6 after the insertion. A broken character is dropped without taking
    // the next key along, so the "b" or the left arrow after it still works. The forms refused at
    // the end include ED A0 80, which would be U+D800, and F4 90 80 80, which would be U+110000.
    const Case cases[] = {
        {"two bytes, one column", e_acute, e_acute, 5},
        {"three bytes, one column", euro, euro, 5},
        {"four bytes, one column", snake, snake, 5},
        {"left steps over the whole character", "a" + euro + LEFT + "b", "ab" + euro, 6},
        {"right steps over it", euro + "a" + HOME + RIGHT + "b", euro + "ba", 6},
        {"backspace removes the whole character", "a" + euro + "\x08" "b", "ab", 6},
        {"delete removes the whole character", euro + "a" + HOME + DEL, "a", 4},
        {"a stray continuation byte is dropped", "a\x80\xbf" "b", "ab", 6},
        {"an interrupted character is dropped", "a\xe2\x82" "b", "ab", 6},
        {"a lead byte then Enter-less control key", "a\xc3" + LEFT + "b", "ba", 5},
        {"invalid lead bytes are dropped", "a\xff\xfe\xf8\xc0\x80" "b", "ab", 6},
        {"overlong and surrogate forms are dropped", "a\xe0\x80\x80\xed\xa0\x80" "b", "ab", 6},
        {"beyond U+10FFFF is dropped", "a\xf4\x90\x80\x80" "b", "ab", 6},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        LINE(line);
        screen = Screen();
        edit(&line, c.keys);
        EXPECT_EQ(text(&line), c.line);
        // A deletion or insertion that split a character would leave bytes that fail this check.
        EXPECT_TRUE(utf8_check(reinterpret_cast<const uint8_t *>(line.buf), line.len));
        EXPECT_EQ(screen.current_row(), shown(">>> " + c.line));
        EXPECT_EQ(screen.cursor_col, c.cursor_col);
    }
}

TEST_F(Readline, UnknownEscapeSequencesDisappearWhole) {
    const char *sequences[] = {
        "\x1b[1;5C",    // Ctrl-Right
        "\x1b[15~",     // F5
        "\x1b[200~",    // start of a bracketed paste
        "\x1b[2;3R",    // a cursor position report
        "\x1b[Z",       // Shift-Tab
        "\x1bOP",       // F1
        "\x1bx",        // Alt-x
        "\x1b[?25l",    // a private-mode sequence
        "\x1b\x1b[D",   // ESC, then a left arrow
    };
    for (const char *seq : sequences) {
        SCOPED_TRACE(seq + 1);
        LINE(line);
        screen = Screen();
        // The "c" behind the sequence shows where the editor thinks it ends: ending too early
        // would leave bytes like "5C" in the line, ending too late would swallow the "c".
        edit(&line, std::string("ab") + seq + "c");
        // The second ESC starts a new sequence, so the left arrow takes effect and "c" lands
        // between "a" and "b".
        bool is_left = std::string(seq) == "\x1b\x1b[D";
        EXPECT_EQ(text(&line), is_left ? "acb" : "abc");
        EXPECT_EQ(screen.current_row(), ">>> " + text(&line));
        EXPECT_TRUE(screen.unknown.empty());
    }
}

TEST_F(Readline, ControlBytesCutAnEscapeSequenceShort) {
    // Enter and Ctrl-C always work, even in the middle of a sequence.
    LINE(a);
    // The line ends with "ab" alone: the bytes of the unfinished sequence must not reach the
    // buffer.
    EXPECT_EQ(edit(&a, "ab\x1b[1\r"), READLINE_LINE);
    EXPECT_EQ(text(&a), "ab");
    LINE(b);
    EXPECT_EQ(edit(&b, "ab\x1b[\x03"), READLINE_CTRL_C);
    // A backspace in a sequence is a backspace.
    LINE(c);
    edit(&c, "ab\x1b\x7f");
    EXPECT_EQ(text(&c), "a");
}

TEST_F(Readline, BurstOfEscapeSequences) {
    std::string keys = "start";
    // Complete sequences are mixed with ones that break off, so a new ESC often arrives while
    // another sequence is still open. One has a parameter too large for 32 bits.
    const char *junk[] = {"\x1b[A", "\x1b[B", "\x1b[C", "\x1b[D", "\x1b[1;5D", "\x1b[99999999999~",
                          "\x1b[", "\x1bO", "\x1b", "\x1b[3~", "\x1b[H", "\x1b[F"};
    for (int i = 0; i < 2000; i++) {
        // 7 and 12 have no common factor, so twelve steps in a row pick each entry once, in the
        // order 0, 7, 2, 9 and so on.
        keys += junk[(i * 7) % (sizeof(junk) / sizeof(junk[0]))];
    }
    keys += "\x1b[F!";  // a complete sequence and a key: the editor is not stuck
    LINE(line);
    edit(&line, keys);
    // The mix contains Home and Delete, which can eat letters of "start". The checks therefore
    // compare the screen with the buffer and do not expect a fixed text.
    EXPECT_EQ(text(&line).back(), '!');
    EXPECT_EQ(screen.current_row(), ">>> " + text(&line));
    EXPECT_EQ(screen.cursor_col, 4 + text(&line).size());
}

TEST_F(Readline, TenThousandCharacterLine) {
    std::string long_text;
    for (int i = 0; i < 10000; i++) {
        long_text += (char)('a' + i % 26);
    }
    LINE(line);
    // Type it, go home, insert, go to the end, delete back over a whole character.
    EXPECT_EQ(edit(&line, long_text + HOME + "#" + END + "\x08" + "\r"), READLINE_LINE);
    std::string expected = long_text.substr(0, 9999);
    expected.insert(expected.begin(), '#');
    EXPECT_EQ(text(&line), expected);
    EXPECT_EQ(screen.row(0), ">>> " + expected);
    // Enter stored the line, and the history holds it at full length.
    EXPECT_STREQ(readline_get_history(0), expected.c_str());
}

TEST_F(Readline, CursorBackSequences) {
    struct Case {
        size_t n;
        std::string bytes;
    };
    // Up to four steps are sent as backspaces; from five on the sequence is shorter, 4 bytes for
    // "\x1b[5D". One sequence moves at most 999 columns, so larger distances are split: 2500 is
    // 999 + 999 + 502, and 1000 ends with a sequence for the single column left.
    const Case cases[] = {
        {0, ""},
        {1, "\b"},
        {4, "\b\b\b\b"},
        {5, "\x1b[5D"},
        {42, "\x1b[42D"},
        {999, "\x1b[999D"},
        {1000, "\x1b[999D\x1b[1D"},
        {2500, "\x1b[999D\x1b[999D\x1b[502D"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.n);
        vn_hal_move_cursor_back(c.n);
        EXPECT_EQ(console.take_output(), c.bytes);
    }
}

TEST_F(Readline, ClearScreenRedrawsThePromptAndLine) {
    LINE(line);
    // The cursor stands between "b" and "c" when Ctrl-L arrives. After the redraw it has to be put
    // back there, at 4 + 2 = 6, and not left at the end.
    edit(&line, "abc" + LEFT + "\x0c");
    EXPECT_EQ(screen.row(0), ">>> abc");
    EXPECT_EQ(screen.row(1), "");
    EXPECT_EQ(screen.cursor_row, 0u);
    EXPECT_EQ(screen.cursor_col, 6u);
}

TEST_F(Readline, History) {
    for (int i = 1; i <= 9; i++) {
        // The string is a temporary that is gone after this statement, so the history must keep
        // its own copy.
        readline_push_history(("line " + std::to_string(i)).c_str());
    }
    readline_push_history("line 9");  // the newest again: not a new entry
    readline_push_history("");
    EXPECT_STREQ(readline_get_history(0), "line 9");
    EXPECT_STREQ(readline_get_history(7), "line 2") << "the ninth line pushed out the oldest";
    EXPECT_EQ(readline_get_history(8), nullptr);

    struct Case {
        const char *name;
        std::string keys;
        std::string line;
    };
    const Case cases[] = {
        {"up: newest", UP, "line 9"},
        {"up twice", UP + UP, "line 8"},
        {"up beyond the oldest leaves the line", repeat(UP, 12), "line 2"},
        {"down again", UP + UP + DOWN, "line 9"},
        {"down past the newest empties the input", UP + DOWN, ""},
        {"down with nothing recalled does nothing", "typed" + DOWN, "typed"},
        {"a recalled line can be edited", UP + "\x08" "0", "line 0"},
        {"typed text is replaced", "something long" + UP, "line 9"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        LINE(line);
        screen = Screen();
        edit(&line, c.keys);
        EXPECT_EQ(text(&line), c.line);
        EXPECT_EQ(screen.current_row(), shown(">>> " + c.line)) << "a shorter line is erased behind";
        EXPECT_EQ(screen.cursor_col, 4 + c.line.size());
    }

    // Enter records the line; the next instance starts with no history.
    LINE(line);
    edit(&line, "print(1)\r");
    EXPECT_STREQ(readline_get_history(0), "print(1)");
    readline_init0();
    EXPECT_EQ(readline_get_history(0), nullptr);
}

TEST_F(Readline, HistoryCopiesSurviveCollections) {
    readline_push_history("kept");
    // A stored line that the collector could not reach would be freed here. The lists below would
    // then overwrite it, and the final comparison would fail.
    gc_collect();
    // Fill the heap so that a freed block would be reused.
    for (int i = 0; i < 200; i++) {
        vn_obj_new_list(4, nullptr);
    }
    gc_collect();
    EXPECT_STREQ(readline_get_history(0), "kept");
}

TEST_F(Readline, AutomaticIndentation) {
    struct Case {
        const char *name;
        std::string before;  // the statement so far (the REPL has added the final newline)
        std::string keys;
        std::string input;   // the input part afterwards
    };
    // The level comes from the lines before the input: a colon at the end adds four spaces, and
    // one line of blanks after content keeps the level, while a second one or a truly empty line
    // drops it. The first key decides what becomes of the automatic spaces: a space replaces the
    // four by itself, and a tab accepts them, so that a second tab makes eight.
    const Case cases[] = {
        {"after a colon: one level deeper", "for i in x:\n", "", "    "},
        {"keeps the level", "for i in x:\n    a = 1\n", "", "    "},
        {"deeper after a nested colon", "for i in x:\n    if i:\n", "", "        "},
        {"blank line after content keeps the level", "for i in x:\n    a = 1\n    \n", "", "    "},
        {"two blank lines: no indentation", "for i in x:\n    a = 1\n    \n    \n", "", ""},
        {"an empty line after content: none", "for i in x:\n    a = 1\n\n", "", ""},
        {"a space right away leaves one space", "if x:\n", " ", " "},
        {"then typing goes on after it", "if x:\n", " y", " y"},
        {"tab right away adds nothing", "if x:\n", "\t", "    "},
        {"tab later indents", "if x:\n", "\t\t", "        "},
        {"backspace removes the level", "if x:\n", "\x08", ""},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // Every statement starts with a first line, which arms the indentation.
        LINE(first);
        edit(&first, "");
        screen = Screen();
        LINE(line);
        vstr_add_strn(&line, c.before.data(), c.before.size());
        screen = Screen();
        edit(&line, c.keys, "... ");
        // Cuts off the earlier lines, which leaves the part that was typed or indented.
        EXPECT_EQ(text(&line).substr(c.before.size()), c.input);
        EXPECT_EQ(screen.current_row(), shown("... " + c.input));
        EXPECT_EQ(screen.cursor_col, 4 + c.input.size());
    }
}

// ---- completion ---------------------------------------------------------------------------------

class Completion : public Readline {
  protected:
    void SetUp() override {
        // The base class starts the interpreter, which must be running before globals can be
        // stored.
        Readline::SetUp();
        // Two names share the beginning "apple_" for the partial and listing cases, and "_hidden"
        // is there for the rule on private names.
        for (const char *name : {"apple_pie", "apple_tart", "banana", "_hidden", "dd"}) {
            vn_store_global(qstr_from_str(name), VN_OBJ_NEW_SMALL_INT(1));
        }
        // A dictionary, so that "d." has real attributes such as keys to complete.
        vn_store_global(qstr_from_str("d"), vn_obj_new_dict(0));
    }
};

TEST_F(Completion, CompletesWhatIsUnambiguous) {
    struct Case {
        const char *name;
        std::string keys;
        std::string line;
    };
    // With several candidates the word grows to their common part, "app" to "apple_". Completion
    // works on the word before the cursor, so "f(ban" looks up "ban", and the ")" is typed
    // afterwards. A finished "import" gets a space, and module names are offered after it but not
    // in "x = sy". Where the object before the dot cannot be found, the line stays as typed.
    const Case cases[] = {
        {"one candidate", "ban\t", "banana"},
        {"the common part of several", "app\t", "apple_"},
        {"a built-in", "x = KeyboardI\t", "x = KeyboardInterrupt"},
        {"an attribute", "d.ke\t", "d.keys"},
        {"a private name when asked for", "_hid\t", "_hidden"},
        {"import", "impo\t", "import "},
        {"a built-in module after import", "import sy\t", "import sys"},
        {"no module names elsewhere", "x = sy\t", "x = sy"},
        {"nothing to add", "banana\t", "banana"},
        {"no such name", "zzz\t", "zzz"},
        {"no such object", "nothing.ke\t", "nothing.ke"},
        {"a name that was never interned", "qqqqqqqq.x\t", "qqqqqqqq.x"},
        {"in the middle of a line", "f(ban\t)", "f(banana)"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        LINE(line);
        screen = Screen();
        edit(&line, c.keys);
        EXPECT_EQ(text(&line), c.line);
        EXPECT_EQ(screen.current_row(), shown(">>> " + c.line));
    }
}

TEST_F(Completion, ListsCandidatesInCells) {
    LINE(line);
    // The word already equals the common part, so Tab has nothing to insert and lists the
    // candidates. "apple_pie" has 9 characters and is filled with 7 spaces up to column 16.
    edit(&line, "apple_\t");
    EXPECT_EQ(screen.row(0), ">>> apple_");
    EXPECT_EQ(screen.row(1), "apple_pie       apple_tart");
    EXPECT_EQ(screen.row(2), ">>> apple_") << "the line is shown again below the list";
    EXPECT_EQ(screen.cursor_row, 2u);
    EXPECT_EQ(screen.cursor_col, 10u);
    EXPECT_EQ(text(&line), "apple_");
}

TEST_F(Completion, ListLayout) {
    // Names of 1..20 characters: a name starts at the next 16-column cell that leaves two
    // spaces, and no line goes past column 64.
    const char *names[] = {"zq_a", "zq_bbbbbbbbbbbb", "zq_cc", "zq_ddddddddddddddddddddd", "zq_e", "zq_f"};
    for (const char *n : names) {
        vn_store_global(qstr_from_str(n), vn_const_none);
    }
    std::string out;
    // A lambda without captures can serve as the plain function pointer needed here, so the output
    // string travels through the data pointer.
    vn_print_t print = {&out, [](void *data, const char *s, size_t n) {
                            static_cast<std::string *>(data)->append(s, n);
                        }};
    const char *completion = nullptr;
    // Traced in columns: the first name starts at 0, the second at 16, and the third at 48, ending
    // at 53. The 24-character name could next start at 64, so it opens a new line, and the last
    // two follow at 32 and 48.
    EXPECT_EQ(vn_repl_autocomplete("zq_", 3, &print, &completion), VN_REPL_AUTOCOMPLETE_LISTED);
    // zq_bbbbbbbbbbbb ends at column 31: one space to the next cell is too few, so zq_cc goes
    // one cell further; zq_ddd... would end past column 64, so it starts a new line.
    EXPECT_EQ(out, "\n"
                   "zq_a" + std::string(12, ' ') + "zq_bbbbbbbbbbbb" + std::string(17, ' ') + "zq_cc\n"
                   "zq_ddddddddddddddddddddd" + std::string(8, ' ') + "zq_e" + std::string(12, ' ') + "zq_f\n");
}

TEST_F(Completion, EmptyWordListsPublicNames) {
    std::string out;
    vn_print_t print = {&out, [](void *data, const char *s, size_t n) {
                            static_cast<std::string *>(data)->append(s, n);
                        }};
    const char *completion = nullptr;
    // Nothing follows the dot, so the attributes of the dictionary are candidates apart from those
    // beginning with two underscores.
    EXPECT_EQ(vn_repl_autocomplete("d.", 2, &print, &completion), VN_REPL_AUTOCOMPLETE_LISTED);
    EXPECT_NE(out.find("keys"), std::string::npos);
    EXPECT_EQ(out.find("__"), std::string::npos) << out;
}

}  // namespace
