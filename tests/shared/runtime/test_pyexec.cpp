// Running code and the REPLs on a real interpreter instance: return codes, the result record,
// raw framing, the interrupt character, and the REPLs' ways out (typed in through a fake
// console; the byte-exact console exchanges are the peer tests').
#include <gtest/gtest.h>

#include <string>

#include "../fake_console.h"
#include "py/gc.h"
#include "py/qstr.h"
#include "py/runtime.h"
#include "shared/runtime/interrupt_char.h"
#include "shared/runtime/pyexec.h"
#include "supervisor/port.h"
#include "supervisor/shared/run_loop.h"

namespace {

using console_test::FakeConsole;

// Lets an interpreted program report the interrupt character at the moment of the call. run()
// leaves it at -1 again, so the armed value can only be seen from inside the program.
vn_obj_t interrupt_char_probe() {
    return VN_OBJ_NEW_SMALL_INT(vn_hal_get_interrupt_char());
}
VN_DEFINE_CONST_FUN_OBJ_0(interrupt_char_probe_obj, interrupt_char_probe);

class Pyexec : public ::testing::Test {
  protected:
    static void SetUpTestSuite() { port_heap_init(); }
    // Each test gets a newly started interpreter on the heap that the suite set up once. Start-up
    // output is thrown away so that the first take_output() of a test holds only what the test
    // caused.
    void SetUp() override {
        start_vn(SAFE_MODE_NONE);
        console.take_output();
    }
    // The mode is a global that outlives the interpreter, so a test that ends in raw mode would
    // hand it to the next one. The heap is verified last, after the interpreter's cleanup, so
    // damage done by either the test or the cleanup shows up here.
    void TearDown() override {
        cleanup_after_vm(VM_EXCEPTION_UNCHANGED);
        pyexec_mode_kind = PYEXEC_MODE_FRIENDLY_REPL;
        EXPECT_TRUE(port_heap_verify());
    }

    // Runs `source` as the raw REPL would run it, or with other flags.
    int run(const std::string &source, int flags = PCE_SOURCE_TEXT, pyexec_result_t *result = nullptr) {
        vstr_t text;
        vstr_init(&text, source.size() + 1);
        vstr_add_strn(&text, source.data(), source.size());
        return parse_compile_execute(&text, PCE_INPUT_FILE, flags, result);
    }

    FakeConsole console;
};

TEST_F(Pyexec, ReturnCodes) {
    struct Case {
        const char *source;
        int code;
        const char *printed;  // a part of the output ("" for none at all)
    };
    // An exit comes back as 0x100 plus the low byte of the status: -1 gives 0xFF and so 0x1FF,
    // 0x805 keeps 5, and 2**40 + 9 keeps 9. None counts as status 0, while a string is printed and
    // counts as status 1. Subclasses of KeyboardInterrupt and SystemExit are treated like their
    // bases.
    const Case cases[] = {
        {"x = 1", 0, ""},
        {"1/0", PYEXEC_RESULT_EXCEPTION, "ZeroDivisionError"},
        {"1 +", PYEXEC_RESULT_EXCEPTION, "SyntaxError"},
        {"raise KeyboardInterrupt", PYEXEC_RESULT_KEYBOARD_INTERRUPT, "KeyboardInterrupt"},
        {"class K(KeyboardInterrupt): pass\nraise K", PYEXEC_RESULT_KEYBOARD_INTERRUPT, "K: "},
        {"import sys\nsys.exit()", 0x100, ""},
        {"raise SystemExit(None)", 0x100, ""},
        {"import sys\nsys.exit(3)", 0x103, ""},
        {"class E(SystemExit): pass\nraise E(7)", 0x107, ""},
        // Only the status byte: nothing reaches the flag bits.
        {"import sys\nsys.exit(-1)", 0x1FF, ""},
        {"import sys\nsys.exit(0x800 + 5)", 0x105, ""},
        {"import sys\nsys.exit(2**40 + 9)", 0x109, ""},
        {"import sys\nsys.exit('bye')", 0x101, "bye\r\n"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.source);
        EXPECT_EQ(run(c.source), c.code);
        std::string out = console.take_output();
        // Silence needs its own exact check, because searching for an empty string succeeds in any
        // output.
        if (c.printed[0] == '\0') {
            EXPECT_EQ(out, "");
        } else {
            EXPECT_NE(out.find(c.printed), std::string::npos) << out;
        }
    }
}

TEST_F(Pyexec, ResultRecord) {
    pyexec_result_t r = {};
    EXPECT_EQ(run("\n\ndef f():\n    1/0\nf()", PCE_SOURCE_TEXT, &r), 1);
    EXPECT_EQ(r.return_code, 1);
    EXPECT_NE(r.exception, VM_NO_EXCEPTION);
    EXPECT_EQ(r.exception_line, 4) << "the innermost frame";
    EXPECT_STREQ(r.exception_filename, "<stdin>");

    // The file name keeps 32 characters.
    std::string long_name(40, 'n');
    // The inner code is compiled under its own 40-character name, and the record must describe
    // that code and not the exec call around it.
    EXPECT_EQ(run("exec(compile('1/0', '" + long_name + "', 'exec'))", PCE_SOURCE_TEXT, &r), 1);
    EXPECT_EQ(r.exception_line, 1);
    EXPECT_EQ(std::string(r.exception_filename), long_name.substr(0, 32));

    // Not an exception with a traceback: line -1.
    EXPECT_EQ(run("import sys\nsys.exit(2)", PCE_SOURCE_TEXT, &r), 0x102);
    EXPECT_NE(r.exception, VM_NO_EXCEPTION);
    console.take_output();
}

TEST_F(Pyexec, RawReplFraming) {
    EXPECT_EQ(run("print(1)", 0x11), 0);
    // The first \x04 closes the program's output and the second closes the error text, which is
    // empty here. Both are sent even when nothing went wrong.
    EXPECT_EQ(console.take_output(), "1\r\n\x04\x04");
    EXPECT_EQ(run("print('a')\n1/0", 0x11), 1);
    std::string out = console.take_output();
    // The six characters are a, CR, LF, \x04, T and r: the output is closed before the traceback
    // starts, so a host can tell the two apart.
    EXPECT_EQ(out.substr(0, 6), "a\r\n\x04Tr");
    EXPECT_EQ(out.substr(out.size() - 3), "\r\n\x04") << out;
    EXPECT_EQ(run("import sys\nsys.exit(1)", 0x11), 0x101);
    EXPECT_EQ(console.take_output(), "\x04\x04") << "SystemExit prints nothing";
}

TEST_F(Pyexec, AReloadRequestStopsTheProgramSilently) {
    // Requested before the program starts. The loop has no exit of its own, so run() returns only
    // if the running code notices the request.
    vm_instance_schedule_reload();
    EXPECT_EQ(run("while True:\n    pass"), PYEXEC_RESULT_RELOAD);
    EXPECT_EQ(console.take_output(), "");
    // The request must be used up by the run it stopped, or it would also stop the next program.
    EXPECT_FALSE(vn_pending_exception_is_set());
}

TEST_F(Pyexec, CtrlCInterruptsOnlyWhileCompiledCodeRuns) {
    // Stored as a global so that the programs passed to run() can call it by name.
    vn_store_global(qstr_from_str("probe"), VN_OBJ_FROM_PTR(&interrupt_char_probe_obj));
    EXPECT_EQ(vn_hal_get_interrupt_char(), -1);
    EXPECT_EQ(run("print(probe())"), 0);
    // 3 is the character code of Ctrl-C, seen from inside the program. The checks on either side
    // show -1, the disarmed value, before and after the run.
    EXPECT_EQ(console.take_output(), "3\r\n");
    EXPECT_EQ(vn_hal_get_interrupt_char(), -1);
    EXPECT_EQ(run("probe()\n1/0"), 1);
    EXPECT_EQ(vn_hal_get_interrupt_char(), -1) << "disarmed after an error too";
    console.take_output();

    // The receive side: only the armed character interrupts, and it is not delivered.
    EXPECT_FALSE(vn_interrupt_char_received(0x03));
    vn_hal_set_interrupt_char(CHAR_CTRL_C);
    EXPECT_FALSE(vn_interrupt_char_received('a'));
    EXPECT_TRUE(vn_interrupt_char_received(0x03));
    // Disarming does not withdraw an interrupt that was already received. It stays pending and
    // ends the endless loop below, which is started afterwards.
    vn_hal_set_interrupt_char(-1);
    EXPECT_TRUE(vn_pending_exception_is_set());
    EXPECT_EQ(run("while True:\n    pass"), PYEXEC_RESULT_KEYBOARD_INTERRUPT);
    EXPECT_NE(console.take_output().find("KeyboardInterrupt"), std::string::npos);
}

// ---- the console streams ------------------------------------------------------------------------

TEST_F(Pyexec, ConsoleStreams) {
    struct Case {
        const char *source;
        std::string typed;
        std::string output;
        size_t left = 0;  // typed bytes the program did not read
    };
    // write() returns the three characters the program passed, not the four bytes sent after LF
    // became CR LF, hence the 3 after "b". In the read(4) case five bytes are typed and a, b, CR
    // and c are taken, which leaves the d as the one pending byte.
    const Case cases[] = {
        {"import sys\nprint(sys.stdin, sys.stdout, sys.stderr)", "",
         "<io.FileIO 0> <io.FileIO 1> <io.FileIO 2>\r\n"},
        {"import sys\nprint(sys.stdout.write('a\\nb'))", "", "a\r\nb3\r\n"},
        {"import sys\nsys.stderr.write('e\\n')\nsys.stdout.flush()", "", "e\r\n"},
        // Exactly the bytes asked for; a CR reads as LF.
        {"import sys\nprint(repr(sys.stdin.read(4)))", "ab\rcd", "'ab\\nc'\r\n", 1},
        {"import sys\nprint(repr(sys.stdin.readline()))", "xy\r", "'xy\\n'\r\n"},
        {"import sys\ntry:\n    sys.stdin.write('x')\nexcept OSError as e:\n    print(e.errno)", "", "1\r\n"},
        {"import sys\ntry:\n    sys.stdout.read(1)\nexcept OSError as e:\n    print(e.errno)", "", "1\r\n"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.source);
        console.type(c.typed);
        EXPECT_EQ(run(c.source), 0);
        EXPECT_EQ(console.take_output(), c.output);
        EXPECT_EQ(console.pending_input(), c.left);
        // Drops what the case left unread, such as that d, which the next case would otherwise
        // read first.
        console.take_input();
    }
}

// ---- the friendly REPL --------------------------------------------------------------------------

TEST_F(Pyexec, FriendlyReplWaysOut) {
    struct Case {
        const char *name;
        std::string keys;
        int code;
        pyexec_mode_kind_t mode;
    };
    // A return of 0 together with a changed mode asks the caller to switch REPLs; the other codes
    // are exits. In the compound case the REPL indents the line after the raise by itself, \x08
    // removes that indentation, and Ctrl-D on the now empty line runs the statement, giving 0x104.
    // In paste mode \x05 opens the paste and \x04 ends and runs it.
    const Case cases[] = {
        {"Ctrl-D", "\x04", PYEXEC_RESULT_SYSTEM_EXIT, PYEXEC_MODE_FRIENDLY_REPL},
        {"Ctrl-A: raw REPL", "\x01", 0, PYEXEC_MODE_RAW_REPL},
        {"sys.exit(3)", "import sys\rsys.exit(3)\r", 0x103, PYEXEC_MODE_FRIENDLY_REPL},
        // (with the automatic indentation removed: Ctrl-D counts only on an empty line)
        {"Ctrl-D ends a compound statement early", "if True:\rraise SystemExit(4)\r\x08\x04", 0x104,
         PYEXEC_MODE_FRIENDLY_REPL},
        {"from paste mode", "\x05import sys\rsys.exit(5)\r\x04", 0x105, PYEXEC_MODE_FRIENDLY_REPL},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // Set again for each case, since the Ctrl-A case leaves the raw mode behind.
        pyexec_mode_kind = PYEXEC_MODE_FRIENDLY_REPL;
        console.type(c.keys);
        EXPECT_EQ(pyexec_friendly_repl(), c.code);
        EXPECT_EQ(pyexec_mode_kind, c.mode);
        // The REPL must leave because of the keys in the case, not because the console had no more
        // to give.
        EXPECT_FALSE(console.ran_dry());
        console.take_output();
    }
}

TEST_F(Pyexec, FriendlyReplSession) {
    // The literal is split after \x02 because the f of "for" is a hex digit and would become part
    // of the escape. The first of the four CRs ends the print line, the next two enter lines
    // holding only indentation, and the last enters an empty line, which runs the loop.
    console.type("6 * 7\r\x02" "for i in (1, 2):\rprint(i)\r\r\r\r" "\x04");
    EXPECT_EQ(pyexec_friendly_repl(), PYEXEC_RESULT_SYSTEM_EXIT);
    std::string out = console.take_output();
    EXPECT_EQ(out.find("\r\nOrrin Larkspin "), 0u) << out;
    EXPECT_NE(out.find(">>> 6 * 7\r\n42\r\n>>> \r\n\r\nOrrin Larkspin "), std::string::npos)
        << "Ctrl-B shows the banner again: " << out;
    EXPECT_NE(out.find("...     print(i)\r\n...     \r\n...     \r\n... \r\n1\r\n2\r\n>>> "), std::string::npos) << out;
}

TEST_F(Pyexec, FriendlyReplSurvivesAnExceptionWhileWaiting) {
    // Made pending before the REPL waits for its first key (as a background callback might).
    vn_sched_exception(vn_obj_new_exception_msg(&vn_type_ValueError, "from a callback"));
    console.type("1 + 1\r\x04");
    EXPECT_EQ(pyexec_friendly_repl(), PYEXEC_RESULT_SYSTEM_EXIT);
    std::string out = console.take_output();
    // The pending exception is printed and followed by a new prompt, and the keys typed after it
    // are still read and run as usual.
    EXPECT_NE(out.find("ValueError: from a callback\r\n>>> "), std::string::npos) << out;
    EXPECT_NE(out.find("1 + 1\r\n2\r\n"), std::string::npos) << out;
}

TEST_F(Pyexec, FriendlyReplUnlocksALeftoverHeapLock) {
    // Locked twice, so undoing a single level would not be enough. The list of a hundred elements
    // then needs a real allocation to succeed.
    gc_lock();
    gc_lock();
    console.type("x = [1] * 100\rlen(x)\r\x04");
    EXPECT_EQ(pyexec_friendly_repl(), PYEXEC_RESULT_SYSTEM_EXIT);
    EXPECT_FALSE(gc_is_locked());
    EXPECT_NE(console.take_output().find("len(x)\r\n100\r\n"), std::string::npos);
}

// ---- the raw REPL -------------------------------------------------------------------------------

TEST_F(Pyexec, RawReplWaysOut) {
    struct Case {
        const char *name;
        std::string keys;
        int code;
        std::string output;
    };
    // "\x05" and "A" are separate literals because A is a hex digit and would join the escape. The
    // zero byte of the paste reply is appended as a std::string, since a plain literal would end
    // at it. The last two \x04 of the paste case are the same closing pair as in the sys.exit
    // case: empty output, then empty error text.
    const Case cases[] = {
        {"Ctrl-D on an empty buffer", "\x04", 0x100, "raw REPL; CTRL-B to exit\r\n>OK\r\n"},
        {"Ctrl-B", "\x02", 0, "raw REPL; CTRL-B to exit\r\n>\r\n"},
        {"sys.exit", "import sys\nsys.exit(6)\x04", 0x106, "raw REPL; CTRL-B to exit\r\n>OK\x04\x04"},
        {"exit from a raw paste", "\x05" "A\x01raise SystemExit(8)\x04", 0x108,
         std::string("raw REPL; CTRL-B to exit\r\n>R\x01\x80") + std::string(1, '\0') + "\x01\x04\x04\x04"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        pyexec_mode_kind = PYEXEC_MODE_RAW_REPL;
        console.type(c.keys);
        EXPECT_EQ(pyexec_raw_repl(), c.code);
        EXPECT_EQ(console.take_output(), c.output);
        EXPECT_FALSE(console.ran_dry());
    }
    // The mode is set at the top of each pass, so this speaks for the last case: leaving through
    // SystemExit does not change the REPL kind.
    EXPECT_EQ(pyexec_mode_kind, PYEXEC_MODE_RAW_REPL);
}

}  // namespace

namespace {

// A transfer larger than the heap is read to its end and answered with the MemoryError, in the
// REPL's own framing; its tail never runs as input of its own.
TEST_F(Pyexec, TransfersTooLargeForTheHeap) {
    const std::string program(200, 'x');

    pyexec_mode_kind = PYEXEC_MODE_RAW_REPL;
    // \x04 ends the oversized program and \x02 then leaves the REPL. The return of 0 shows that
    // the \x02 was still read as a command of its own after the failure.
    console.type(program + "\x04" + "\x02");
    gc_fail_after(1, 1000000);  // the line buffer itself, then nothing more
    EXPECT_EQ(pyexec_raw_repl(), 0);
    gc_fail_after(-1);
    std::string out = console.take_output();
    EXPECT_EQ(out.find("raw REPL; CTRL-B to exit\r\n>OK\x04"), 0u) << out;
    EXPECT_NE(out.find("MemoryError"), std::string::npos) << out;
    // \x04 closes the error text, > is the next prompt, and the line break answers Ctrl-B. Nothing
    // from the transfer appears between them.
    EXPECT_EQ(out.substr(out.size() - 4), "\x04>\r\n") << out;

    pyexec_mode_kind = PYEXEC_MODE_FRIENDLY_REPL;
    console.type("\x05" + program + "\x04" + "\x04");
    gc_fail_after(1, 1000000);
    EXPECT_EQ(pyexec_friendly_repl(), PYEXEC_RESULT_SYSTEM_EXIT);
    gc_fail_after(-1);
    out = console.take_output();
    size_t end = out.find(program + "\r\nMemoryError");
    EXPECT_NE(end, std::string::npos) << out;
    // The prompt is four characters and the line break after Ctrl-D two, so the first prompt after
    // the error must start six characters before the end. A leftover tail run as input would have
    // added more prompts.
    EXPECT_EQ(out.find(">>> ", end), out.size() - 6) << "one prompt, then Ctrl-D: " << out;
    EXPECT_FALSE(console.ran_dry());
}

}  // namespace
