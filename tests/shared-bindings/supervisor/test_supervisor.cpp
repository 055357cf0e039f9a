// The supervisor module as programs use it: snippets of Python run in an interpreter instance
// over a real internal drive (for the file checks of set_next_code_file and for settings.toml),
// with the console captured. What needs the run loop itself (a reload that really reloads, the
// next file really running, the clock at start-up) is shown by the board peer tests.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "../../ports/zephyr-lk/test_support.h"
#include "../../py/vn_fixture.h"
#include "../../shared/fake_console.h"
#include "host/host.h"
#include "ports/zephyr-lk/supervisor/internal_flash.h"
#include "py/lexer.h"
#include "py/objmodule.h"
#include "supervisor/port.h"
#include "supervisor/port_heap.h"
#include "supervisor/shared/filesystem.h"
#include "supervisor/shared/next_code.h"
#include "supervisor/shared/reload.h"
#include "supervisor/shared/run_loop.h"
#include "supervisor/shared/status_bar.h"
#include "supervisor/shared/vm_instance.h"

namespace {

// Runs short Python sources inside a test process and compares their effects as text. SetUp brings
// up the heap, an interpreter and a drive in a temporary directory, then imports the module under
// test, so later snippets can use it by name. Tests pass source to run(), which returns the
// printed output with a closing "raise" line if an exception escaped, and many go on to read the
// supervisor's C++ state directly. That state (run reason, auto-reload, stored next file, stored
// traceback) lives outside the interpreter, so SetUp and TearDown have to put it back between
// tests.
class Supervisor : public VnFixture {
  protected:
    // A member, so the directory exists before SetUp names it as the board's and is still there
    // when TearDown flushes the filesystem.
    TempDir dir;
    console_test::FakeConsole console;

    void SetUp() override {
        // Static because googletest builds a new fixture object for each test, while the port heap
        // is set up once per process and shared by the tests that follow.
        static bool heap_ready = false;
        if (!heap_ready) {
            port_heap_init();
            heap_ready = true;
        }
        VnFixture::SetUp();
        // A failed ASSERT in SetUp makes googletest skip the test body, so no snippet runs over a
        // half-prepared drive. TearDown still runs.
        ASSERT_TRUE(lk_host_set_board_dir(dir.path.c_str()));
        supervisor_flash_init();
        supervisor_flash_release_cache();
        ASSERT_TRUE(filesystem_init(true, false));
        // Tests change these settings, so each one starts from known values:
        // NamesAndTheFixedAnswersOfThisBoard relies on STARTUP, and the auto-reload test first
        // expects True.
        supervisor_status_bar_init();
        supervisor_set_run_reason(RUN_REASON_STARTUP);
        autoreload_enable();
        // The import lands in the main dictionary that run() uses for each snippet. Its result is
        // not checked here; if it failed, the snippets would raise NameError.
        run("import supervisor");
    }
    void TearDown() override {
        // Both texts are port heap blocks that would outlast the interpreter. Clearing the
        // pointers after freeing keeps the next test from reading or freeing a stale block. A test
        // that stored nothing passes null here.
        port_free(next_code_configuration);
        next_code_configuration = nullptr;
        port_free(prev_traceback_string);
        prev_traceback_string = nullptr;
        autoreload_disable();
        autoreload_reset();
        // Flushed while the interpreter and the temporary directory still exist.
        filesystem_flush();
        VnFixture::TearDown();
    }

    // Writes through the supervisor's filesystem code and not through Python. The ASSERT only
    // leaves this helper: on a failure the calling test carries on, already marked as failed.
    void write_file(const char *path, const std::string &text) {
        ASSERT_TRUE(filesystem_write_internal_file(path, text.data(), text.size())) << path;
    }

  public:
    // Runs `source`; returns what it printed (without the CRs the console adds), followed by
    // "raise <last line>" when it raised. The exception is left in `raised`.
    std::string run(const std::string &source) {
        // Discards whatever was printed before this call, so that the result holds this snippet's
        // output alone.
        console.take_output();
        // Assigned on every run and null when nothing escaped, so an exception from an earlier
        // snippet cannot be mistaken for this one's. Creating the lexer inside the lambda means
        // that syntax errors are caught as well.
        raised = vn_test::catch_exc([&] {
            vn_lexer_t *lex = vn_lexer_new_from_str_len(qstr_from_str("<test>"), source.c_str(), source.size(), 0);
            // The main dictionary serves as both globals and locals, so names persist from one run
            // to the next. File input does not echo expression values, which is why the cases call
            // print.
            vn_parse_compile_execute(lex, VN_PARSE_FILE_INPUT, &VN_STATE_VM(dict_main), &VN_STATE_VM(dict_main));
        });
        std::string out;
        for (char c : console.take_output()) {
            if (c != '\r') {
                out += c;
            }
        }
        // Text printed before the exception stays in front: a snippet that prints "a" and then
        // raises ValueError("x") gives "a\nraise ValueError: x".
        if (raised != VN_OBJ_NULL) {
            out += "raise " + vn_test::exception_line(raised);
        }
        return out;
    }

    vn_obj_t raised = VN_OBJ_NULL;
};

// The output must match exactly, including the final newline; "" means that the source ran without
// printing or raising.
struct Snippet {
    const char *source;
    const char *output;
};

// Runs the cases in order in one interpreter, so an assignment in one is visible to those after
// it. EXPECT_EQ lets the rest run after a mismatch. Being a free function, it needs run() to be
// public.
void run_table(Supervisor *t, const Snippet *cases, size_t n) {
    for (size_t i = 0; i < n; i++) {
        EXPECT_EQ(t->run(cases[i].source), cases[i].output) << cases[i].source;
    }
}

// ---- the module and supervisor.runtime -----------------------------------------------------------

TEST_F(Supervisor, NamesAndTheFixedAnswersOfThisBoard) {
    // An exception without a message still ends in ": ", so the trailing space in these expected
    // texts matters.
    const Snippet cases[] = {
        {"print(supervisor.RunReason.STARTUP, supervisor.RunReason.AUTO_RELOAD)",
         "supervisor.RunReason.STARTUP supervisor.RunReason.AUTO_RELOAD\n"},
        {"print(repr(supervisor.RunReason.SUPERVISOR_RELOAD), supervisor.RunReason.REPL_RELOAD)",
         "supervisor.RunReason.SUPERVISOR_RELOAD supervisor.RunReason.REPL_RELOAD\n"},
        {"print(supervisor.SafeModeReason)", "None\n"},
        {"print(supervisor.runtime.run_reason is supervisor.RunReason.STARTUP)", "True\n"},
        {"supervisor.runtime.safe_mode_reason", "raise NotImplementedError: "},
        {"print(supervisor.runtime.ble_workflow)", "False\n"},
        {"supervisor.runtime.ble_workflow = True", "raise NotImplementedError: "},
        {"print(supervisor.runtime.rgb_status_brightness)", "0\n"},
        {"supervisor.runtime.rgb_status_brightness = 10", "raise NotImplementedError: "},
        {"print(supervisor.runtime.display)", "None\n"},
        {"supervisor.runtime.display = None", ""},
        {"supervisor.runtime.display = 3",
         "raise TypeError: Display must be of type AnyDisplay or None, not int"},
        {"print(supervisor.runtime.usb_connected, type(supervisor.runtime.serial_bytes_available))",
         "False <class 'int'>\n"},
        {"supervisor.set_usb_identification('Me', 'Board')", "raise NotImplementedError: "},
        // No display terminal here: the sizes are checked, then nothing happens.
        {"print(supervisor.reset_terminal(320, 240))", "None\n"},
        {"supervisor.reset_terminal(-1, 240)", "raise ValueError: x_pixels must be 0-65535"},
        {"supervisor.reset_terminal(320, 'tall')",
         "raise TypeError: can't convert str to int"},
    };
    run_table(this, cases, std::size(cases));
}

TEST_F(Supervisor, RunReasonFollowsTheSupervisor) {
    // Only the first element spells out std::pair; the list's type is deduced from it, and the
    // later braces convert to that type.
    for (auto [reason, name] : {std::pair{RUN_REASON_AUTO_RELOAD, "AUTO_RELOAD"},
                                {RUN_REASON_SUPERVISOR_RELOAD, "SUPERVISOR_RELOAD"},
                                {RUN_REASON_REPL_RELOAD, "REPL_RELOAD"}}) {
        supervisor_set_run_reason(reason);
        EXPECT_EQ(run("print(supervisor.runtime.run_reason)"), std::string("supervisor.RunReason.") + name + "\n");
    }
}

TEST_F(Supervisor, AutoreloadSwitchesTheSupervisorsAutoReload) {
    EXPECT_EQ(run("print(supervisor.runtime.autoreload)"), "True\n");
    EXPECT_EQ(run("supervisor.runtime.autoreload = False"), "");
    EXPECT_FALSE(autoreload_is_enabled());
    EXPECT_EQ(run("print(supervisor.runtime.autoreload)"), "False\n");
    // A plain 1 is accepted as true. Auto-reload was switched off just before, so the True below
    // can only come from this assignment.
    EXPECT_EQ(run("supervisor.runtime.autoreload = 1"), "");
    EXPECT_TRUE(autoreload_is_enabled());
}

TEST_F(Supervisor, StatusBarSwitchesTheSupervisorsStatusBar) {
    supervisor_status_bar_obj_t *bar = &shared_module_supervisor_status_bar_obj;
    EXPECT_EQ(run("print(supervisor.status_bar.console, supervisor.status_bar.display)"), "True True\n");
    EXPECT_EQ(run("supervisor.status_bar.console = False"), "");
    EXPECT_FALSE(bar->console);
    // The two switches are independent: turning the console off leaves the display on.
    EXPECT_TRUE(bar->display);
    EXPECT_EQ(run("supervisor.status_bar.display = False\nprint(supervisor.status_bar.display)"), "False\n");
    EXPECT_FALSE(bar->display);
    EXPECT_EQ(run("print(type(supervisor.status_bar).__name__)"), "StatusBar\n");
}

TEST_F(Supervisor, TicksMsIsASmallIntBelowTwoToThe29) {
    // The value depends on when the test runs, so only its type and range are checked. The upper
    // bound is 536,870,912 ms, about 6.2 days.
    EXPECT_EQ(run("t = supervisor.ticks_ms()\nprint(type(t), 0 <= t < 1 << 29)"), "<class 'int'> True\n");
}

// ---- reload and the traceback ----------------------------------------------------------------------

TEST_F(Supervisor, ReloadStopsTheProgramAtItsNextCheck) {
    // The check after the call is the next one: nothing after the call runs.
    std::string out = run("print('before')\nsupervisor.reload()\nprint('not reached')");
    // Only the first seven characters, "before\n", are compared, because run() appends the line
    // for the reload exception after them.
    EXPECT_EQ(out.substr(0, 7), "before\n");
    EXPECT_EQ(out.find("not reached"), std::string::npos) << out;
    EXPECT_TRUE(vm_instance_is_reload_exception(raised)) << out;
    // SetUp left STARTUP here, so the new reason comes from the reload call itself.
    EXPECT_EQ(supervisor_get_run_reason(), RUN_REASON_SUPERVISOR_RELOAD);
}

TEST_F(Supervisor, PreviousTracebackIsTheStoredTextOrNone) {
    EXPECT_EQ(run("print(supervisor.get_previous_traceback())"), "None\n");
    // Taken from the port heap because TearDown releases the pointer with port_free. The single
    // byte holds just the terminator.
    prev_traceback_string = static_cast<char *>(port_malloc(1, false));
    prev_traceback_string[0] = '\0';
    EXPECT_EQ(run("print(supervisor.get_previous_traceback())"), "None\n") << "an empty text is none";
    // TearDown frees only the block the pointer holds at the end, so this one must go before the
    // pointer is replaced.
    port_free(prev_traceback_string);
    const char text[] = "Traceback (most recent call last):\n  File \"code.py\", line 1\nValueError: x\n";
    // sizeof counts the terminator, so the copy stays a valid C string: 75 bytes here, of which
    // Python must see 74 characters.
    prev_traceback_string = static_cast<char *>(port_malloc(sizeof text, false));
    memcpy(prev_traceback_string, text, sizeof text);
    EXPECT_EQ(run("t = supervisor.get_previous_traceback()\nprint(type(t), len(t))\nprint(t.splitlines()[-1])"),
              "<class 'str'> " + std::to_string(sizeof text - 1) + "\nValueError: x\n");
}

// ---- settings --------------------------------------------------------------------------------------

TEST_F(Supervisor, GetSettingGivesTypedValues) {
    // One line for each kind of value. The hexadecimal 0x10 must come back as 16, and the
    // capitalised True is refused where the lower-case true is accepted.
    write_file("/settings.toml",
               "NAME = \"board\"\nCOUNT = 0x10\nRATIO = 2.5\nON = true\nBAD = True\nLOW = -inf\n");
    const Snippet cases[] = {
        {"print(repr(supervisor.get_setting('NAME')))", "'board'\n"},
        {"print(supervisor.get_setting('COUNT'), supervisor.get_setting('RATIO'))", "16 2.5\n"},
        {"print(supervisor.get_setting('ON'), supervisor.get_setting('LOW'))", "True -inf\n"},
        {"print(supervisor.get_setting('MISSING'), supervisor.get_setting('MISSING', 7))", "None 7\n"},
        {"print(supervisor.get_setting(key='MISSING', default='d'))", "d\n"},
        {"supervisor.get_setting('BAD')", "raise ValueError: Invalid value"},
        {"supervisor.get_setting(5)", "raise TypeError: key must be of type str, not int"},
    };
    run_table(this, cases, std::size(cases));
}

// ---- set_next_code_file ------------------------------------------------------------------------

struct NextCodeCase {
    const char *call;         // arguments of set_next_code_file
    const char *output;       // what the call prints or raises
    // Null and "" differ: null means that this call stores no record, while "" is a stored record
    // without a file name, as when None is passed together with an option.
    const char *filename;     // the stored record; null: none stored
    const char *working_directory;
    uint8_t options;          // without NEWLY_SET
};

TEST_F(Supervisor, SetNextCodeFileChecksAndStoresTheChoice) {
    write_file("/other.py", "print('other')\n");
    // The mkdir runs as Python code, so the write protection is lifted for it alone and restored
    // before the cases run.
    filesystem_set_ignore_write_protection(filesystem_larkspin(), true);
    ASSERT_EQ(run("import os\nos.mkdir('/sub')"), "");
    filesystem_set_ignore_write_protection(filesystem_larkspin(), false);
    constexpr uint8_t RS = SUPERVISOR_NEXT_CODE_OPT_RELOAD_ON_SUCCESS, RE = SUPERVISOR_NEXT_CODE_OPT_RELOAD_ON_ERROR,
                      SS = SUPERVISOR_NEXT_CODE_OPT_STICKY_ON_SUCCESS, SE = SUPERVISOR_NEXT_CODE_OPT_STICKY_ON_ERROR,
                      SR = SUPERVISOR_NEXT_CODE_OPT_STICKY_ON_RELOAD;
    // Names are checked against the drive but stored as written. With '/sub', 'other.py' means
    // /sub/other.py, which does not exist, while '../other.py' reaches /other.py and is kept with
    // its dots; '/sub/' keeps its trailing slash.
    const NextCodeCase cases[] = {
        {"'other.py'", "", "other.py", nullptr, 0},
        {"filename='other.py'", "", "other.py", nullptr, 0},
        {"'/other.py', reload_on_success=True, sticky_on_error=True", "", "/other.py", nullptr, RS | SE},
        {"'other.py', reload_on_error=True, sticky_on_success=True, sticky_on_reload=True", "", "other.py",
         nullptr, RE | SS | SR},
        // No name and no options: the choice is cleared.
        {"None", "", nullptr, nullptr, 0},
        // No name but options: the default files, with the options.
        {"None, reload_on_success=True", "", "", nullptr, RS},
        {"'missing.py'", "raise ValueError: File not found", nullptr, nullptr, 0},
        {"3", "raise TypeError: filename must be of type str or None, not int", nullptr, nullptr, 0},
        {"'other.py', working_directory=b'/'",
         "raise TypeError: working_directory must be of type str or None, not bytes", nullptr, nullptr, 0},
        {"'other.py', working_directory='/nowhere'", "raise ValueError: Invalid working_directory", nullptr,
         nullptr, 0},
        {"'other.py', working_directory='/other.py'", "raise ValueError: Invalid working_directory", nullptr,
         nullptr, 0},
        // A relative name is looked for in the working directory it will run in.
        {"'other.py', working_directory='/sub'", "raise ValueError: File not found", nullptr, nullptr, 0},
        {"'../other.py', working_directory='/sub'", "", "../other.py", "/sub", 0},
        {"'/other.py', working_directory='/sub/'", "", "/other.py", "/sub/", 0},
        {"'other.py', sticky_on_error=1", "", "other.py", nullptr, SE},
        {"'other.py', True", "raise TypeError: extra positional arguments given",
         nullptr, nullptr, 0},
    };
    for (const NextCodeCase &c : cases) {
        SCOPED_TRACE(c.call);
        // A record from before the call: every call drops it first.
        run("supervisor.set_next_code_file('other.py', sticky_on_reload=True)");
        // Proves that there was a record to lose, so a null pointer afterwards is the work of the
        // tested call.
        ASSERT_NE(next_code_configuration, nullptr);
        std::string out = run(std::string("supervisor.set_next_code_file(") + c.call + ")");
        EXPECT_EQ(out, c.output);
        if (c.filename == nullptr) {
            // An error before anything changed keeps the old record; a clear leaves none.
            if (c.output[0] == '\0') {
                // No file name together with an empty output occurs only for the plain None case.
                // After the error cases the record is left unchecked.
                EXPECT_EQ(next_code_configuration, nullptr);
            }
            continue;
        }
        ASSERT_NE(next_code_configuration, nullptr);
        EXPECT_STREQ(next_code_configuration->filename, c.filename);
        // A working directory that was not given is stored as null, not as an empty string.
        if (c.working_directory == nullptr) {
            EXPECT_EQ(next_code_configuration->working_directory, nullptr);
        } else {
            EXPECT_STREQ(next_code_configuration->working_directory, c.working_directory);
        }
        // Exact equality also catches leftovers: the earlier record had sticky_on_reload set, so a
        // bare 'other.py' must end with NEWLY_SET alone.
        EXPECT_EQ(next_code_configuration->options, c.options | SUPERVISOR_NEXT_CODE_OPT_NEWLY_SET);
    }
}

TEST_F(Supervisor, SetNextCodeFileWithoutMemoryRaisesAndTheOldChoiceIsGone) {
    write_file("/other.py", "print('other')\n");
    ASSERT_EQ(run("supervisor.set_next_code_file('other.py')"), "");
    ASSERT_NE(next_code_configuration, nullptr);
    // Written while memory is still available, since the file must exist for the call to get past
    // its file check. The name has 55 characters against the 8 of 'other.py'.
    write_file("/a_program_with_a_long_name_that_needs_a_bigger_block.py", "pass\n");
    // Take the whole port heap, large blocks first, then whatever small ones are left.
    std::vector<void *> taken;
    // Halves from 65,536 down to 8 bytes, repeating each size until it fails, so the gaps too
    // small for one size are filled by the next.
    for (size_t size = 64 * 1024; size >= 8; size /= 2) {
        while (void *p = port_malloc(size, false)) {
            taken.push_back(p);
        }
    }
    // A longer name than the old record's, so that the old record's block cannot hold it.
    std::string out = run("supervisor.set_next_code_file('a_program_with_a_long_name_that_needs_a_bigger_block.py')");
    // Given back before TearDown and the tests that follow, which share this heap. The output was
    // already captured in a std::string.
    for (void *p : taken) {
        port_free(p);
    }
    EXPECT_EQ(out, "raise MemoryError: ");
    EXPECT_EQ(next_code_configuration, nullptr) << "the previous record was dropped first";
}

}  // namespace
