// Exceptions in the interpreter: handlers and matching, re-raising, chaining (__context__,
// __cause__), tracebacks across frames, finally blocks on every way out (normal, exception,
// return, break), and with statements.
#include "vm_stmt.h"

using vmt::E;

// Emits small functions instruction by instruction through E, runs them in the interpreter and
// compares the outcome as text: a returned value as its repr, an escaping exception as "raise
// Type: message". Where a test defines several functions, the module body must run first to bind
// them as globals; the test then runs them, mostly by calling them from C++ through m.global.
// Several tests also read vmt::log, a string shared by the emitted code and the test, so that the
// order of steps is checked along with the result.
class VmExcept : public VmFixture {};

namespace {

// There is no return statement because vn_raise_ValueError does not come back. Calling this from
// bytecode gives an exception that starts inside a native call instead of at a raise instruction.
vn_obj_t boom_fun() {
    vn_raise_ValueError("boom");
}
VN_DEFINE_CONST_FUN_OBJ_0(boom_obj, boom_fun);

// The exception's __context__ / __cause__ as an exception line, or "-".
std::string chained(vn_obj_t exc, qstr which) {
    // The attribute is read the way a program would read it, so an unset link arrives as None and
    // the identity test below turns it into "-". An exception without arguments still has the
    // colon and space in its line, as in "KeyError: ".
    vn_obj_t v = vn_load_attr(exc, which);
    return v == vn_const_none ? "-" : vn_test::exception_line(v);
}

}  // namespace

TEST_F(VmExcept, HandlersMatchAndElse) {
    vmt::Module m;
    vmt::install_log(m);
    m.set_global("boom", VN_OBJ_FROM_PTR(&boom_obj));
    // try: boom() except TypeError: log('type') except-> no
    // try: try: boom() except TypeError: log('wrong') except ValueError as e: log(e)
    // try: log(1) except ValueError: log('no') else: log('else')
    m.code(
        m.top(),
        [&](E &e) {
            // The TypeError handler does not match the ValueError, so the exception passes on to
            // the enclosing try. Its handler binds the exception to err and logs it; 'wrong' in
            // the log would mean that the inner match was too loose.
            vmt::try_except(
                e,
                [&] {
                    vmt::try_except(
                        e,
                        [&] {
                            e.load("boom");
                            e.call(0);
                            e.pop();
                        },
                        "TypeError", nullptr,
                        [&] {
                            e.load("log");
                            e.str("wrong");
                            e.call(1);
                            e.pop();
                        });
                },
                "ValueError", "err",
                [&] {
                    e.load("log");
                    e.load("err");
                    e.call(1);
                    e.pop();
                });
            // The body ends normally, so the handler is skipped and the else part runs after it.
            // That gives 1 and then 'else' in the log, without 'no'.
            vmt::try_except(
                e,
                [&] {
                    e.load("log");
                    e.k(1);
                    e.call(1);
                    e.pop();
                },
                "ValueError", nullptr,
                [&] {
                    e.load("log");
                    e.str("no");
                    e.call(1);
                    e.pop();
                },
                [&] {
                    e.load("log");
                    e.str("else");
                    e.call(1);
                    e.pop();
                });
            e.none();
            e.ret();
        },
        2);
    EXPECT_EQ(m.run(), "None");
    // Each logged value is written as its repr followed by a space, hence the quotes around else
    // and the space at the end of the expected text.
    EXPECT_EQ(vmt::log, "ValueError('boom',) 1 'else' ");
}

TEST_F(VmExcept, RaiseForms) {
    // The argument of e.raise is the number of operands it takes from the stack: 0 for a bare
    // raise, 1 for an exception, 2 for an exception with a cause.
    struct {
        const char *name;
        std::function<void(E &)> body;
        const char *expect;
    } cases[] = {
        {"raise with nothing handled", [](E &e) { e.raise(0); }, "raise RuntimeError: no active exception to reraise"},
        {"raise a class", [](E &e) { e.load("ValueError"); e.raise(1); }, "raise ValueError: "},
        {"raise 5", [](E &e) { e.k(5); e.raise(1); }, "raise TypeError: exceptions must derive from BaseException"},
        {"raise from a non-exception",
         [](E &e) {
             // The exception is pushed first and the cause second. ValueError is acceptable by
             // itself, so the TypeError expected here can come only from checking the cause, 1.
             e.load("ValueError");
             e.k(1);
             e.raise(2);
         },
         "raise TypeError: exception causes must derive from BaseException"},
    };
    // Each case gets its own module. The bodies need no closing return, since they all end by
    // raising.
    for (auto &c : cases) {
        vmt::Module m;
        m.code(m.top(), c.body);
        EXPECT_EQ(m.run(), c.expect) << c.name;
    }
}

// An exception raised while another is handled gets it as __context__, whether raised by a
// raise statement or from inside a call, caught in the frame or not; `raise X from Y` sets
// __cause__; a bare raise re-raises the handled exception with its traceback.
TEST_F(VmExcept, Chaining) {
    vmt::Module m;
    m.set_global("boom", VN_OBJ_FROM_PTR(&boom_obj));
    scope_t *from_call = m.function(m.top(), "from_call");
    m.code(
        from_call,
        [&](E &e) {
            vmt::try_except(
                e,
                [&] {
                    // Raising the class makes an exception without arguments. It is still being
                    // handled when boom is called below, which is what makes it the context of the
                    // ValueError that leaves this frame.
                    e.load("KeyError");
                    e.raise(1);
                },
                nullptr, nullptr,
                [&] {
                    e.load("boom");  // raised inside the runtime, not by a raise statement
                    e.call(0);
                    e.pop();
                });
            e.none();
            e.ret();
        },
        1);
    scope_t *with_cause = m.function(m.top(), "with_cause");
    m.code(with_cause, [&](E &e) {
        // Pushed in the order of `raise TypeError from KeyError`. No exception is being handled at
        // this point, so the cause is set while the context stays empty.
        e.load("TypeError");
        e.load("KeyError");
        e.raise(2);
    });
    scope_t *reraise = m.function(m.top(), "reraise");
    m.code(
        reraise,
        [&](E &e) {
            e.line(2);
            vmt::try_except(
                e,
                [&] {
                    e.line(3);
                    e.load("boom");
                    e.call(0);
                    e.pop();
                },
                nullptr, nullptr,
                [&] {
                    e.line(5);
                    e.raise(0);
                });
            e.none();
            e.ret();
        },
        1);
    // The module body just binds the three functions. Calling them later, one at a time from C++,
    // lets the test catch the exception object itself and look at its links and traceback.
    m.code(m.top(), [&](E &e) {
        e.make_function(from_call);
        e.store("from_call");
        e.make_function(with_cause);
        e.store("with_cause");
        e.make_function(reraise);
        e.store("reraise");
        e.none();
        e.ret();
    });
    // A fatal assertion, because the lookups through m.global below depend on the module body
    // having stored the functions.
    ASSERT_EQ(m.run(), "None");

    vn_obj_t exc = vn_test::catch_exc([&] { vn_call_function_0(m.global("from_call")); });
    EXPECT_EQ(vn_test::exception_line(exc), "ValueError: boom");
    EXPECT_EQ(chained(exc, VN_QSTR___context__), "KeyError: ");

    exc = vn_test::catch_exc([&] { vn_call_function_0(m.global("with_cause")); });
    EXPECT_EQ(vn_test::exception_line(exc), "TypeError: ");
    EXPECT_EQ(chained(exc, VN_QSTR___cause__), "KeyError: ");
    EXPECT_EQ(chained(exc, VN_QSTR___context__), "-");

    // The re-raise adds no traceback entry of its own: one entry, the line of the call.
    exc = vn_test::catch_exc([&] { vn_call_function_0(m.global("reraise")); });
    EXPECT_EQ(vn_test::exception_line(exc), "ValueError: boom");
    size_t n;
    size_t *tb;
    vn_obj_exception_get_traceback(exc, &n, &tb);
    // A traceback entry takes three values, so a count of 3 means one entry. The checks below read
    // the line at index 1 and the function name at index 2.
    ASSERT_EQ(n, 3u);
    EXPECT_EQ(tb[1], 3u);
    EXPECT_STREQ(qstr_str(static_cast<qstr>(tb[2])), "reraise");
    // Re-raising the exception that is being handled must not link it to itself, so its context
    // stays empty.
    EXPECT_EQ(chained(exc, VN_QSTR___context__), "-");
}

// One traceback entry per frame the exception leaves, innermost first; every frame's pystack
// space is given back.
TEST_F(VmExcept, TracebackAcrossFrames) {
    vmt::Module m;
    m.set_global("boom", VN_OBJ_FROM_PTR(&boom_obj));
    scope_t *inner = m.function(m.top(), "inner");
    m.code(inner, [&](E &e) {
        e.line(10);
        e.load("boom");
        e.call(0);
        e.ret();
    });
    scope_t *outer = m.function(m.top(), "outer");
    m.code(outer, [&](E &e) {
        e.line(20);
        e.k(1);
        e.pop();
        e.line(21);
        e.load("inner");
        e.call(0);
        e.ret();
    });
    m.code(m.top(), [&](E &e) {
        e.make_function(inner);
        e.store("inner");
        e.make_function(outer);
        e.store("outer");
        e.line(30);
        e.load("outer");
        e.call(0);
        e.ret();
    });
    // Taken before the module runs, since three nested frames are then abandoned by the exception.
    // Space kept by any of them would show up as a difference afterwards.
    size_t before = vn_pystack_usage();
    EXPECT_EQ(m.run(), "raise ValueError: boom");
    EXPECT_EQ(vn_pystack_usage(), before);
    // Printing goes from the outermost frame to the innermost, the reverse of the order in which
    // the entries are added as the exception travels outward.
    EXPECT_EQ(vn_test::exception_text(m.exception),
              "Traceback (most recent call last):\n"
              "  File \"test.py\", line 30, in <module>\n"
              "  File \"test.py\", line 21, in outer\n"
              "  File \"test.py\", line 10, in inner\n"
              "ValueError: boom\n");
}

TEST_F(VmExcept, FinallyOnEveryWayOut) {
    vmt::Module m;
    vmt::install_log(m);
    m.set_global("boom", VN_OBJ_FROM_PTR(&boom_obj));
    auto log = [](E &e, const char *s) {
        e.load("log");
        e.str(s);
        e.call(1);
        e.pop();
    };
    // def ret(): try: return 1 finally: log('f'); return 2
    scope_t *ret = m.function(m.top(), "ret");
    m.code(
        ret,
        [&](E &e) {
            vmt::try_finally(
                e,
                [&] {
                    // The return of 1 is under way when the finally block runs. That block logs
                    // 'f' and returns 2, which replaces the pending value, so the caller gets 2.
                    e.k(1);
                    e.ret();
                },
                [&] {
                    log(e, "f");
                    e.k(2);
                    e.ret();
                });
            e.none();
            e.ret();
        },
        1);
    // def ret_through(): try: try: return 'v' finally: log('a') finally: log('b')
    scope_t *ret_through = m.function(m.top(), "ret_through");
    // The last argument matches the deepest nesting of try blocks in the body: 2 here for one try
    // inside another, 1 for the functions with a single level.
    m.code(
        ret_through,
        [&](E &e) {
            // The pending value 'v' has to survive two finally blocks, run from the inside out.
            // The log must read 'a' then 'b', and the result must still be 'v'.
            vmt::try_finally(
                e, [&] { vmt::try_finally(e, [&] { e.str("v"); e.ret(); }, [&] { log(e, "a"); }); },
                [&] { log(e, "b"); });
            e.none();
            e.ret();
        },
        2);
    // def exc(): try: boom() finally: log('c')
    scope_t *exc = m.function(m.top(), "exc");
    m.code(
        exc,
        [&](E &e) {
            vmt::try_finally(
                e,
                [&] {
                    e.load("boom");
                    e.call(0);
                    e.pop();
                },
                [&] { log(e, "c"); });
            // Reached only if the exception were lost after the finally block. The result would
            // then be None instead of the expected ValueError.
            e.none();
            e.ret();
        },
        1);
    // def brk():
    //     for x in [1, 2]:
    //         try: break
    //         finally: log('d')
    //     return 'after'
    scope_t *brk = m.function(m.top(), "brk");
    m.code(
        brk,
        [&](E &e) {
            // The loop adds nothing to the block depth given at the end of this m.code call, which
            // stays 1 for the try alone.
            vmt::for_loop(
                e,
                [&] {
                    e.k(1);
                    e.k(2);
                    e.build_list(2);
                },
                "x",
                [&](size_t l_break, size_t) {
                    // The 1 is the one try block between the jump and the loop, and true goes with
                    // a break, false with a continue. The finally block runs before control
                    // reaches l_break, and the second item is not visited, so 'd' is logged once.
                    vmt::try_finally(e, [&] { e.unwind_jump(l_break, 1, true); }, [&] { log(e, "d"); });
                });
            e.str("after");
            e.ret();
        },
        1);
    // def cont(): for x in [1, 2]: try: continue finally: log(x)
    scope_t *cont = m.function(m.top(), "cont");
    m.code(
        cont,
        [&](E &e) {
            vmt::for_loop(
                e,
                [&] {
                    e.k(1);
                    e.k(2);
                    e.build_list(2);
                },
                "x",
                [&](size_t, size_t l_continue) {
                    // The jump goes through the finally block and then on to the next item.
                    // Logging x shows that the block runs once per pass with the current value: 1,
                    // then 2.
                    vmt::try_finally(e, [&] { e.unwind_jump(l_continue, 1, false); },
                                     [&] {
                                         e.load("log");
                                         e.load("x");
                                         e.call(1);
                                         e.pop();
                                     });
                });
            e.str("done");
            e.ret();
        },
        1);
    // def swallow(): for x in [1]: try: boom() finally: break  -- the break drops the exception
    scope_t *swallow = m.function(m.top(), "swallow");
    m.code(
        swallow,
        [&](E &e) {
            // The jump leaves from inside the finally block while the ValueError is still pending.
            // The block counts as one level to unwind even then, so the depth is 1 as in brk, and
            // the function goes on to return 'swallowed'.
            vmt::for_loop(
                e, [&] { e.k(1); e.build_list(1); }, "x",
                [&](size_t l_break, size_t) {
                    vmt::try_finally(
                        e,
                        [&] {
                            e.load("boom");
                            e.call(0);
                            e.pop();
                        },
                        [&] { e.unwind_jump(l_break, 1, true); });
                });
            e.str("swallowed");
            e.ret();
        },
        1);
    m.code(m.top(), [&](E &e) {
        // Each function is stored under its scope's own name, which is the name the table below
        // uses to look it up.
        for (scope_t *s : {ret, ret_through, exc, brk, cont, swallow}) {
            e.make_function(s);
            e.store(qstr_str(s->simple_name));
        }
        e.none();
        e.ret();
    });
    ASSERT_EQ(m.run(), "None");
    // Measured after the module body has finished, so every case is compared with the same idle
    // level.
    size_t before = vn_pystack_usage();
    struct {
        const char *fun;
        const char *result;
        const char *log;
    } cases[] = {
        {"ret", "2", "'f' "},
        {"ret_through", "'v'", "'a' 'b' "},
        {"exc", "raise ValueError: boom", "'c' "},
        {"brk", "'after'", "'d' "},
        {"cont", "'done'", "1 2 "},
        {"swallow", "'swallowed'", ""},
    };
    for (const auto &c : cases) {
        // The log is shared by the cases, so it is emptied before each call. The call is also made
        // before the log is read, since its text is complete only once the function has ended.
        vmt::log.clear();
        std::string r = vmt::eval([&] { return vn_call_function_0(m.global(c.fun)); });
        EXPECT_EQ(r, c.result) << c.fun;
        EXPECT_EQ(vmt::log, c.log) << c.fun;
        EXPECT_EQ(vn_pystack_usage(), before) << c.fun;
    }
}

TEST_F(VmExcept, WithStatements) {
    vmt::Module m;
    vmt::install_log(m);
    m.set_global("boom", VN_OBJ_FROM_PTR(&boom_obj));
    // The flag decides whether the manager's exit swallows an exception: with true the caller
    // carries on after the block, with false the exception continues.
    m.set_global("keep", vmt::new_context_manager(false));
    m.set_global("eat", vmt::new_context_manager(true));
    // def plain(): with keep as c: log(c)
    scope_t *plain = m.function(m.top(), "plain");
    m.code(
        plain,
        [&](E &e) {
            // What is bound to c is the value given back on entry, logged as 'ctx', and not the
            // manager. A normal end calls exit with three None values.
            vmt::with_stmt(e, [&] { e.load("keep"); }, "c", [&] {
                e.load("log");
                e.load("c");
                e.call(1);
                e.pop();
            });
            e.str("ok");
            e.ret();
        },
        1);
    // def eaten(): with eat: boom()
    scope_t *eaten = m.function(m.top(), "eaten");
    m.code(
        eaten,
        [&](E &e) {
            // Exit receives the exception's type and value, with None in the traceback position,
            // and asks for it to be dropped. Execution resumes after the block, so the function
            // returns 'ok'.
            vmt::with_stmt(e, [&] { e.load("eat"); }, nullptr, [&] {
                e.load("boom");
                e.call(0);
                e.pop();
            });
            e.str("ok");
            e.ret();
        },
        1);
    // def kept(): with keep: boom()
    scope_t *kept = m.function(m.top(), "kept");
    m.code(
        kept,
        [&](E &e) {
            // The same body as in eaten with the other manager. Exit sees the same arguments, but
            // the ValueError carries on and 'ok' is not returned.
            vmt::with_stmt(e, [&] { e.load("keep"); }, nullptr, [&] {
                e.load("boom");
                e.call(0);
                e.pop();
            });
            e.str("ok");
            e.ret();
        },
        1);
    // def returns(): with keep: return 'r'
    scope_t *returns = m.function(m.top(), "returns");
    m.code(
        returns,
        [&](E &e) {
            // Leaving by return is not an exception, so exit gets three None values. The pending
            // 'r' must outlive that call.
            vmt::with_stmt(e, [&] { e.load("keep"); }, nullptr, [&] {
                e.str("r");
                e.ret();
            });
            e.none();
            e.ret();
        },
        1);
    // def breaks(): for x in [1]: with keep: break
    scope_t *breaks = m.function(m.top(), "breaks");
    m.code(
        breaks,
        [&](E &e) {
            vmt::for_loop(
                e, [&] { e.k(1); e.build_list(1); }, "x",
                [&](size_t l_break, size_t) {
                    // The with block counts as one level to unwind, just as a try does. Exit runs
                    // before the loop is left, again with three None values.
                    vmt::with_stmt(e, [&] { e.load("keep"); }, nullptr, [&] { e.unwind_jump(l_break, 1, true); });
                });
            e.str("out");
            e.ret();
        },
        1);
    m.code(m.top(), [&](E &e) {
        for (scope_t *s : {plain, eaten, kept, returns, breaks}) {
            e.make_function(s);
            e.store(qstr_str(s->simple_name));
        }
        e.none();
        e.ret();
    });
    ASSERT_EQ(m.run(), "None");
    struct {
        const char *fun;
        const char *result;
        const char *log;
    } cases[] = {
        {"plain", "'ok'", "enter 'ctx' exit None None None "},
        {"eaten", "'ok'", "enter exit <class 'ValueError'> ValueError('boom',) None "},
        {"kept", "raise ValueError: boom", "enter exit <class 'ValueError'> ValueError('boom',) None "},
        {"returns", "'r'", "enter exit None None None "},
        {"breaks", "'out'", "enter exit None None None "},
    };
    // Entering and leaving a block must balance on the pystack too, including when exit swallows
    // the exception or a jump leaves the block.
    size_t before = vn_pystack_usage();
    for (const auto &c : cases) {
        vmt::log.clear();
        EXPECT_EQ(vmt::eval([&] { return vn_call_function_0(m.global(c.fun)); }), c.result) << c.fun;
        EXPECT_EQ(vmt::log, c.log) << c.fun;
        EXPECT_EQ(vn_pystack_usage(), before) << c.fun;
    }
}

// An allocation that fails inside an instruction raises MemoryError where the program can
// handle it, and the frame stays usable.
TEST_F(VmExcept, MemoryErrorInsideAnInstruction) {
    vmt::Module m;
    m.code(
        m.top(),
        [&](E &e) {
            vmt::try_except(
                e,
                [&] {
                    e.k(1);
                    e.k(2);
                    // Small integers need no memory, so building the list is the step expected to
                    // fail. Its exception has to reach the handler around it like one raised by a
                    // statement.
                    e.build_list(2);
                    e.pop();
                },
                "MemoryError", nullptr,
                [&] {
                    e.str("out of memory");
                    e.ret();
                });
            e.str("allocated");
            e.ret();
        },
        1);
    // Built before the failure is switched on, so that the allocations made while preparing the
    // code still succeed.
    m.build();
    // With 0 allowed allocations the next one fails, which the first run meets while making the
    // list.
    gc_fail_after(0);
    EXPECT_EQ(m.run(), "'out of memory'");
    // The limit is lifted and the same built code is run again. It now gets past the list and
    // returns 'allocated', showing that the failed run left nothing behind that stops a second
    // one.
    gc_fail_after(-1);
    EXPECT_EQ(m.run(), "'allocated'");
}
