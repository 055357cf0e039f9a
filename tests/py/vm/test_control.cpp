// Jumps and loops: conditionals, while and for loops (iterators on the value stack and on
// the heap, StopIteration from __next__), break and continue, and the pending-work check
// that delivers Ctrl-C at jumps.
#include "vm_stmt.h"

using vmt::E;

class VmControl : public VmFixture {};

TEST_F(VmControl, ConditionalsAndShortCircuit) {
    vmt::Module m;
    // def f(x): return (x and 'yes') or 'no'
    scope_t *f = m.function(m.top(), "f", {"x"});
    m.code(f, [&](E &e) {
        size_t l_or = e.label();
        size_t l_end = e.label();
        e.load("x");
        e.jump_if_or_pop(false, l_or);
        e.str("yes");
        e.place(l_or);
        e.jump_if_or_pop(true, l_end);
        e.str("no");
        e.place(l_end);
        e.ret();
    });
    m.code(m.top(), [&](E &e) {
        e.make_function(f);
        e.store("f");
        for (int v : {0, 1}) {
            e.load("f");
            e.k(v);
            e.call(1);
        }
        e.build_tuple(2);
        e.ret();
    });
    EXPECT_EQ(m.run(), "('no', 'yes')");
}

TEST_F(VmControl, WhileLoopWithBreakAndContinue) {
    vmt::Module m;
    // i = 0; s = 0
    // while True:
    //     i += 1
    //     if i == 3: continue
    //     if i > 5: break
    //     s += i
    m.code(m.top(), [&](E &e) {
        e.k(0);
        e.store("i");
        e.k(0);
        e.store("s");
        vmt::while_loop(
            e, [&] { e.true_(); },
            [&](size_t brk, size_t cont) {
                e.load("i");
                e.k(1);
                e.binop(VN_BINARY_OP_INPLACE_ADD);
                e.store("i");
                e.load("i");
                e.k(3);
                e.binop(VN_BINARY_OP_EQUAL);
                e.jump_if(true, cont);
                e.load("i");
                e.k(5);
                e.binop(VN_BINARY_OP_MORE);
                e.jump_if(true, brk);
                e.load("s");
                e.load("i");
                e.binop(VN_BINARY_OP_INPLACE_ADD);
                e.store("s");
            });
        e.load("s");
        e.ret();
    });
    EXPECT_EQ(m.run(), "12");  // 1 + 2 + 4 + 5
}

// for over a list (iterator built in the four stack slots), over a generic iterator (held in
// the slots), and over an iterator whose __next__ raises StopIteration; the else clause runs
// when the loop is not left by break.
TEST_F(VmControl, ForLoops) {
    vmt::Module m;
    vmt::install_log(m);
    m.set_global("it", vmt::new_py_iterator(3));
    m.code(m.top(), [&](E &e) {
        vmt::for_loop(
            e,
            [&] {
                e.k(10);
                e.k(20);
                e.build_list(2);
            },
            "x",
            [&](size_t, size_t) {
                e.load("log");
                e.load("x");
                e.call(1);
                e.pop();
            });
        vmt::for_loop(
            e, [&] { e.load("it"); }, "y",
            [&](size_t, size_t) {
                e.load("log");
                e.load("y");
                e.call(1);
                e.pop();
            },
            [&] {
                e.load("log");
                e.str("else");
                e.call(1);
                e.pop();
            });
        // for z in [1, 2, 3]: if z == 2: break  else: log('not reached')
        vmt::for_loop(
            e,
            [&] {
                e.k(1);
                e.k(2);
                e.k(3);
                e.build_list(3);
            },
            "z",
            [&](size_t brk, size_t) {
                e.load("z");
                e.k(2);
                e.binop(VN_BINARY_OP_EQUAL);
                size_t skip = e.label();
                e.jump_if(false, skip);
                e.unwind_jump(brk, 0, true);
                e.place(skip);
            },
            [&] {
                e.load("log");
                e.str("not reached");
                e.call(1);
                e.pop();
            });
        e.load("z");
        e.ret();
    });
    size_t before = vn_pystack_usage();
    EXPECT_EQ(m.run(), "2");
    EXPECT_EQ(vmt::log, "10 20 0 1 2 'else' ");
    EXPECT_EQ(vn_pystack_usage(), before);
}

namespace {

int ticks_until_interrupt;
vn_obj_t tick_fun() {
    if (--ticks_until_interrupt == 0) {
        vn_sched_keyboard_interrupt();
    }
    return vn_const_none;
}
VN_DEFINE_CONST_FUN_OBJ_0(tick_obj, tick_fun);

}  // namespace

// while True: tick() -- a Ctrl-C arriving in the loop is raised at the loop's jump, with the
// loop's line in the traceback, and can be caught.
TEST_F(VmControl, KeyboardInterruptAtJump) {
    vmt::Module m;
    m.set_global("tick", VN_OBJ_FROM_PTR(&tick_obj));
    m.code(m.top(), [&](E &e) {
        e.line(7);
        size_t top = e.label();
        e.place(top);
        e.load("tick");
        e.call(0);  // CALL_FUNCTION does not check
        e.pop();
        e.jump(top);
    });
    ticks_until_interrupt = 3;
    EXPECT_EQ(m.run(), "raise KeyboardInterrupt: ");
    EXPECT_EQ(m.exception, VN_OBJ_FROM_PTR(&VN_STATE_VM(vn_kbd_exception)));
    size_t n;
    size_t *tb;
    vn_obj_exception_get_traceback(m.exception, &n, &tb);
    ASSERT_EQ(n, 3u);
    EXPECT_STREQ(qstr_str(static_cast<qstr>(tb[0])), "test.py");
    EXPECT_EQ(tb[1], 7u);
    EXPECT_STREQ(qstr_str(static_cast<qstr>(tb[2])), "<module>");
    EXPECT_FALSE(vn_pending_exception_is_set());

    // Caught inside the loop's function: the program goes on.
    vmt::Module m2;
    m2.set_global("tick", VN_OBJ_FROM_PTR(&tick_obj));
    m2.code(
        m2.top(),
        [&](E &e) {
            vmt::try_except(
                e,
                [&] {
                    size_t top = e.label();
                    e.place(top);
                    e.load("tick");
                    e.call(0);
                    e.pop();
                    e.jump(top);
                },
                "KeyboardInterrupt", nullptr, [&] {});
            e.str("interrupted");
            e.ret();
        },
        1);
    ticks_until_interrupt = 2;
    EXPECT_EQ(m2.run(), "'interrupted'");
}
