// Generators: iteration, send, throw, close, pend_throw, the just-started and already-running
// rules, StopIteration inside a generator, and yield from (values, send, return value,
// delegation of close).
#include "vm_stmt.h"

using vmt::E;

class VmGen : public VmFixture {
  protected:
    static vn_obj_t I(vn_int_t v) {
        return VN_OBJ_NEW_SMALL_INT(v);
    }
    // obj.name(args...) as a string result.
    static std::string meth(vn_obj_t obj, const char *name, std::vector<vn_obj_t> args = {}) {
        return vmt::eval([&] {
            vn_obj_t dest[2 + 4];
            vn_load_method(obj, qstr_from_str(name), dest);
            for (size_t i = 0; i < args.size(); i++) {
                dest[2 + i] = args[i];
            }
            return vn_call_method_n_kw(args.size(), 0, dest);
        });
    }
    // next(g): the value, "stop" (with the return value if any), or the exception.
    static std::string next(vn_obj_t g) {
        vn_obj_t r = VN_OBJ_NULL;
        vn_obj_t exc = vn_test::catch_exc([&] { r = vn_iternext(g); });
        if (exc != VN_OBJ_NULL) {
            return "raise " + vn_test::exception_line(exc);
        }
        if (r == VN_OBJ_STOP_ITERATION) {
            vn_obj_t v = VN_STATE_THREAD(stop_iteration_arg);
            return v == VN_OBJ_NULL ? "stop" : "stop " + vn_test::to_string(v);
        }
        return vn_test::to_string(r);
    }
    static void log(E &e, const char *s) {
        e.load("log");
        e.str(s);
        e.call(1);
        e.pop();
    }
};

// def gen(a):
//     x = yield a
//     log(x)
//     yield x + 1
//     return 'done'
TEST_F(VmGen, NextSendAndReturn) {
    vmt::Module m;
    vmt::install_log(m);
    scope_t *gen = m.function(m.top(), "gen", {"a"});
    m.code(gen, [&](E &e) {
        e.load("a");
        e.yield_value();
        e.store("x");
        e.load("log");
        e.load("x");
        e.call(1);
        e.pop();
        e.load("x");
        e.k(1);
        e.binop(VN_BINARY_OP_ADD);
        e.yield_value();
        e.pop();
        e.str("done");
        e.ret();
    });
    m.code(m.top(), [&](E &e) {
        e.make_function(gen);
        e.store("gen");
        e.none();
        e.ret();
    });
    ASSERT_EQ(m.run(), "None");
    vn_obj_t gen_fun = m.global("gen");
    EXPECT_EQ(vn_test::to_string(gen_fun).rfind("<function gen at ", 0), 0u);

    vn_obj_t g = vn_call_function_1(gen_fun, I(1));
    EXPECT_EQ(vn_test::to_string(g).rfind("<generator object 'gen' at ", 0), 0u);
    EXPECT_EQ(meth(g, "send", {I(5)}), "raise TypeError: can't send non-None value to a just-started generator");
    EXPECT_EQ(next(g), "1");
    EXPECT_EQ(meth(g, "send", {I(5)}), "6");
    EXPECT_EQ(vmt::log, "5 ");
    EXPECT_EQ(next(g), "stop 'done'");
    EXPECT_EQ(next(g), "stop");  // finished: no value any more
    EXPECT_EQ(meth(g, "send", {vn_const_none}), "raise StopIteration: ");

    // send() raises StopIteration with the return value.
    vn_obj_t g2 = vn_call_function_1(gen_fun, I(1));
    EXPECT_EQ(meth(g2, "send", {vn_const_none}), "1");
    EXPECT_EQ(meth(g2, "send", {I(2)}), "3");
    EXPECT_EQ(meth(g2, "send", {I(3)}), "raise StopIteration: done");
}

// def guarded():
//     while True:
//         try: yield 'ready'
//         except ValueError: log('caught')
//         finally: log('cleanup')   [only in `finalised`]
TEST_F(VmGen, ThrowCloseAndPendThrow) {
    vmt::Module m;
    vmt::install_log(m);
    scope_t *guarded = m.function(m.top(), "guarded");
    m.code(
        guarded,
        [&](E &e) {
            vmt::while_loop(
                e, [&] { e.true_(); },
                [&](size_t, size_t) {
                    vmt::try_except(
                        e,
                        [&] {
                            e.str("ready");
                            e.yield_value();
                            e.pop();
                        },
                        "ValueError", nullptr, [&] { log(e, "caught"); });
                });
            e.none();
            e.ret();
        },
        1);
    // def finalised(): try: yield 1; yield 2 finally: log('cleanup')
    scope_t *finalised = m.function(m.top(), "finalised");
    m.code(
        finalised,
        [&](E &e) {
            vmt::try_finally(
                e,
                [&] {
                    e.k(1);
                    e.yield_value();
                    e.pop();
                    e.k(2);
                    e.yield_value();
                    e.pop();
                },
                [&] { log(e, "cleanup"); });
            e.none();
            e.ret();
        },
        1);
    // def stubborn(): while True: try: yield 1 except GeneratorExit: pass
    scope_t *stubborn = m.function(m.top(), "stubborn");
    m.code(
        stubborn,
        [&](E &e) {
            vmt::while_loop(
                e, [&] { e.true_(); },
                [&](size_t, size_t) {
                    vmt::try_except(
                        e,
                        [&] {
                            e.k(1);
                            e.yield_value();
                            e.pop();
                        },
                        "GeneratorExit", nullptr, [&] {});
                });
            e.none();
            e.ret();
        },
        1);
    m.code(m.top(), [&](E &e) {
        for (scope_t *s : {guarded, finalised, stubborn}) {
            e.make_function(s);
            e.store(qstr_str(s->simple_name));
        }
        e.none();
        e.ret();
    });
    ASSERT_EQ(m.run(), "None");

    vn_obj_t g = vn_call_function_0(m.global("guarded"));
    EXPECT_EQ(next(g), "'ready'");
    EXPECT_EQ(meth(g, "throw", {VN_OBJ_FROM_PTR(&vn_type_ValueError)}), "'ready'");
    EXPECT_EQ(vmt::log, "'caught' ");
    // throw(type, value): the value is thrown.
    EXPECT_EQ(meth(g, "throw", {VN_OBJ_FROM_PTR(&vn_type_ValueError), vn_obj_new_exception(&vn_type_ValueError)}),
              "'ready'");
    // An exception it does not handle ends it.
    EXPECT_EQ(meth(g, "throw", {vn_obj_new_exception_msg(&vn_type_KeyError, "k")}), "raise KeyError: k");
    EXPECT_EQ(next(g), "stop");

    // pend_throw queues an exception for the next resumption and returns what was queued.
    vmt::log.clear();
    vn_obj_t g2 = vn_call_function_0(m.global("guarded"));
    EXPECT_EQ(next(g2), "'ready'");
    EXPECT_EQ(meth(g2, "pend_throw", {vn_obj_new_exception(&vn_type_ValueError)}), "None");
    EXPECT_EQ(next(g2), "'ready'");
    EXPECT_EQ(vmt::log, "'caught' ");

    // close() runs the finally block; a closed generator is finished.
    vmt::log.clear();
    vn_obj_t f = vn_call_function_0(m.global("finalised"));
    EXPECT_EQ(next(f), "1");
    EXPECT_EQ(meth(f, "close"), "None");
    EXPECT_EQ(vmt::log, "'cleanup' ");
    EXPECT_EQ(next(f), "stop");
    EXPECT_EQ(meth(f, "close"), "None");
    // Closing one that never started runs nothing.
    vmt::log.clear();
    EXPECT_EQ(meth(vn_call_function_0(m.global("finalised")), "close"), "None");
    EXPECT_EQ(vmt::log, "");

    vn_obj_t s = vn_call_function_0(m.global("stubborn"));
    EXPECT_EQ(next(s), "1");
    EXPECT_EQ(meth(s, "close"), "raise RuntimeError: generator ignored GeneratorExit");
}

TEST_F(VmGen, RunningAndStopIterationInside) {
    vmt::Module m;
    // def selfish(): yield next(me)
    scope_t *selfish = m.function(m.top(), "selfish");
    m.code(selfish, [&](E &e) {
        e.load("next");
        e.load("me");
        e.call(1);
        e.yield_value();
        e.pop();
        e.none();
        e.ret();
    });
    // def leaky(): yield 1; raise StopIteration
    scope_t *leaky = m.function(m.top(), "leaky");
    m.code(leaky, [&](E &e) {
        e.k(1);
        e.yield_value();
        e.pop();
        e.load("StopIteration");
        e.raise(1);
    });
    m.code(m.top(), [&](E &e) {
        e.make_function(selfish);
        e.call(0);
        e.store("me");
        e.make_function(leaky);
        e.store("leaky");
        e.none();
        e.ret();
    });
    ASSERT_EQ(m.run(), "None");
    vn_obj_t me = m.global("me");
    EXPECT_EQ(next(me), "raise ValueError: generator already executing");
    EXPECT_EQ(meth(me, "pend_throw", {vn_const_none}), "None");  // finished, not running

    vn_obj_t l = vn_call_function_0(m.global("leaky"));
    EXPECT_EQ(next(l), "1");
    EXPECT_EQ(next(l), "raise RuntimeError: generator raised StopIteration");
}

// def inner():
//     try:
//         x = yield 1
//         log(x)
//         yield 2
//     except GeneratorExit: log('inner closed'); return 'swallowed'
//     return 'inner result'
// def outer(it): r = yield from it; log(r); yield 'after'
TEST_F(VmGen, YieldFrom) {
    vmt::Module m;
    vmt::install_log(m);
    scope_t *inner = m.function(m.top(), "inner");
    m.code(
        inner,
        [&](E &e) {
            vmt::try_except(
                e,
                [&] {
                    e.k(1);
                    e.yield_value();
                    e.store("x");
                    e.load("log");
                    e.load("x");
                    e.call(1);
                    e.pop();
                    e.k(2);
                    e.yield_value();
                    e.pop();
                },
                "GeneratorExit", nullptr,
                [&] {
                    log(e, "inner closed");
                    e.str("swallowed");
                    e.ret();
                });
            e.str("inner result");
            e.ret();
        },
        1);
    scope_t *outer = m.function(m.top(), "outer", {"it"});
    m.code(outer, [&](E &e) {
        e.load("it");
        e.get_iter(false);
        e.none();
        e.yield_from();
        e.store("r");
        e.load("log");
        e.load("r");
        e.call(1);
        e.pop();
        e.str("after");
        e.yield_value();
        e.pop();
        e.none();
        e.ret();
    });
    // def total(): s = 0; for v in outer(iter(PyIter)): ...  -- a for loop over a generator
    m.code(m.top(), [&](E &e) {
        e.make_function(inner);
        e.store("inner");
        e.make_function(outer);
        e.store("outer");
        e.none();
        e.ret();
    });
    ASSERT_EQ(m.run(), "None");
    vn_obj_t outer_fun = m.global("outer");

    // Values and sends pass through; the delegate's return value is the value of yield from.
    vn_obj_t g = vn_call_function_1(outer_fun, vn_call_function_0(m.global("inner")));
    EXPECT_EQ(next(g), "1");
    EXPECT_EQ(meth(g, "send", {I(7)}), "2");
    EXPECT_EQ(next(g), "'after'");
    EXPECT_EQ(vmt::log, "7 'inner result' ");

    // Closing while suspended in the delegate: it gets GeneratorExit, returns, and the
    // GeneratorExit still ends the outer generator (close() succeeds).
    vmt::log.clear();
    vn_obj_t g2 = vn_call_function_1(outer_fun, vn_call_function_0(m.global("inner")));
    EXPECT_EQ(next(g2), "1");
    EXPECT_EQ(meth(g2, "close"), "None");
    EXPECT_EQ(vmt::log, "'inner closed' ");
    EXPECT_EQ(next(g2), "stop");

    // Delegating to a list and to an iterator whose __next__ raises StopIteration.
    vmt::log.clear();
    vn_obj_t items[2] = {I(8), I(9)};
    vn_obj_t g3 = vn_call_function_1(outer_fun, vn_obj_new_list(2, items));
    EXPECT_EQ(next(g3), "8");
    EXPECT_EQ(next(g3), "9");
    EXPECT_EQ(next(g3), "'after'");
    vn_obj_t g4 = vn_call_function_1(outer_fun, vmt::new_py_iterator(1));
    EXPECT_EQ(next(g4), "0");
    EXPECT_EQ(next(g4), "'after'");
    EXPECT_EQ(vmt::log, "None None ");

    // Throwing into a delegate without throw(): the exception (a class is instantiated) is
    // raised where the outer generator is suspended; anything else is a TypeError.
    vn_obj_t g5 = vn_call_function_1(outer_fun, vn_obj_new_list(2, items));
    EXPECT_EQ(next(g5), "8");
    EXPECT_EQ(meth(g5, "throw", {VN_OBJ_FROM_PTR(&vn_type_ValueError)}), "raise ValueError: ");
    vn_obj_t g6 = vn_call_function_1(outer_fun, vn_obj_new_list(2, items));
    EXPECT_EQ(next(g6), "8");
    EXPECT_EQ(meth(g6, "throw", {I(5)}), "raise TypeError: exceptions must derive from BaseException");
}

// A generator driven by a for loop in bytecode, closed over a cell of its maker.
TEST_F(VmGen, ForLoopOverGenerator) {
    vmt::Module m;
    // def count(n): i = 0; while i < n: yield i; i += 1
    scope_t *count = m.function(m.top(), "count", {"n"});
    m.code(count, [&](E &e) {
        e.k(0);
        e.store("i");
        vmt::while_loop(
            e,
            [&] {
                e.load("i");
                e.load("n");
                e.binop(VN_BINARY_OP_LESS);
            },
            [&](size_t, size_t) {
                e.load("i");
                e.yield_value();
                e.pop();
                e.load("i");
                e.k(1);
                e.binop(VN_BINARY_OP_INPLACE_ADD);
                e.store("i");
            });
        e.none();
        e.ret();
    });
    m.code(m.top(), [&](E &e) {
        e.make_function(count);
        e.store("count");
        e.k(0);
        e.store("s");
        vmt::for_loop(
            e,
            [&] {
                e.load("count");
                e.k(5);
                e.call(1);
            },
            "v",
            [&](size_t, size_t) {
                e.load("s");
                e.load("v");
                e.binop(VN_BINARY_OP_INPLACE_ADD);
                e.store("s");
            });
        e.load("s");
        e.ret();
    });
    EXPECT_EQ(m.run(), "10");
}
