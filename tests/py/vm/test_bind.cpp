// The argument binder (every rule and message), default arguments, cells for captured
// parameters, closures and their argument buffers.
#include "vm_stmt.h"

using vmt::E;

class VmBind : public VmFixture {
  protected:
    // Calls fun with positional values and "name=value" keyword pairs given as (name, value).
    std::string call(vn_obj_t fun, std::vector<vn_obj_t> pos, std::vector<std::pair<const char *, vn_obj_t>> kw = {}) {
        std::vector<vn_obj_t> args = pos;
        for (auto &p : kw) {
            args.push_back(VN_OBJ_NEW_QSTR(qstr_from_str(p.first)));
            args.push_back(p.second);
        }
        return vmt::eval([&] { return vn_call_function_n_kw(fun, pos.size(), kw.size(), args.data()); });
    }
    static vn_obj_t I(vn_int_t v) {
        return VN_OBJ_NEW_SMALL_INT(v);
    }
};

// def f(a, b=2, *c, d, e=5, **g): return (a, b, c, d, e, g)
// def h(a, b): return (a, b)
// def k(a, b=1): return (a, b)
// def p(*, x): return x
TEST_F(VmBind, Rules) {
    vmt::Module m;
    scope_t *f = m.function(m.top(), "f", {"a", "b", "*c", "d", "e", "**g"}, 1);
    f->scope_flags |= VN_SCOPE_FLAG_DEFKWARGS;
    m.code(f, [&](E &e) {
        for (const char *n : {"a", "b", "c", "d", "e", "g"}) {
            e.load(n);
        }
        e.build_tuple(6);
        e.ret();
    });
    scope_t *h = m.function(m.top(), "h", {"a", "b"});
    m.code(h, [&](E &e) {
        e.load("a");
        e.load("b");
        e.build_tuple(2);
        e.ret();
    });
    scope_t *k = m.function(m.top(), "k", {"a", "b"}, 1);
    m.code(k, [&](E &e) {
        e.load("a");
        e.load("b");
        e.build_tuple(2);
        e.ret();
    });
    scope_t *p = m.function(m.top(), "p", {"*", "x"});
    m.code(p, [&](E &e) {
        e.load("x");
        e.ret();
    });
    m.code(m.top(), [&](E &e) {
        e.k(2);
        e.build_tuple(1);
        e.build_map(1);
        e.k(5);
        e.str("e");
        e.store_map();
        e.make_function(f, 1, 1);
        e.store("f");
        e.make_function(h);
        e.store("h");
        e.k(1);
        e.build_tuple(1);
        e.none();
        e.make_function(k, 1, 0);
        e.store("k");
        e.make_function(p);
        e.store("p");
        e.none();
        e.ret();
    });
    ASSERT_EQ(m.run(), "None");
    vn_obj_t F = m.global("f"), H = m.global("h"), K = m.global("k"), P = m.global("p");

    EXPECT_EQ(call(F, {I(1)}, {{"d", I(4)}}), "(1, 2, (), 4, 5, {})");
    EXPECT_EQ(call(F, {I(1)}), "raise TypeError: function missing required keyword argument 'd'");
    EXPECT_EQ(call(F, {I(1), I(2), I(3), I(4)}, {{"d", I(0)}, {"z", I(9)}}), "(1, 2, (3, 4), 0, 5, {'z': 9})");
    EXPECT_EQ(call(F, {I(1)}, {{"a", I(2)}, {"d", I(0)}}), "raise TypeError: function got multiple values for argument 'a'");
    EXPECT_EQ(call(F, {}, {{"d", I(1)}}), "raise TypeError: function missing required positional argument #1");
    EXPECT_EQ(call(F, {I(1)}, {{"d", I(1)}, {"g", I(2)}}), "(1, 2, (), 1, 5, {'g': 2})");
    EXPECT_EQ(call(F, {I(1)}, {{"d", I(1)}, {"z", I(1)}, {"z", I(2)}}),
              "raise TypeError: function got multiple values for argument 'z'");
    EXPECT_EQ(call(F, {I(1)}, {{"e", I(7)}, {"b", I(8)}, {"d", I(9)}}), "(1, 8, (), 9, 7, {})");

    EXPECT_EQ(call(H, {I(1), I(2)}, {{"a", I(3)}}), "raise TypeError: function got multiple values for argument 'a'");
    EXPECT_EQ(call(H, {I(1)}), "raise TypeError: function takes 2 positional arguments but 1 were given");
    EXPECT_EQ(call(H, {I(1), I(2), I(3)}), "raise TypeError: function takes 2 positional arguments but 3 were given");
    EXPECT_EQ(call(H, {}, {{"x", I(1)}}), "raise TypeError: unexpected keyword argument 'x'");
    EXPECT_EQ(call(H, {}, {{"b", I(2)}}), "raise TypeError: function missing required positional argument #1");
    EXPECT_EQ(call(H, {I(1)}, {{"a", I(1)}}), "raise TypeError: function got multiple values for argument 'a'");
    EXPECT_EQ(call(H, {}, {{"b", I(2)}, {"a", I(1)}}), "(1, 2)");

    // With defaults the count names only the required parameters.
    EXPECT_EQ(call(K, {}), "raise TypeError: function takes 1 positional arguments but 0 were given");
    EXPECT_EQ(call(K, {I(5)}), "(5, 1)");
    EXPECT_EQ(call(K, {}, {{"a", I(5)}}), "(5, 1)");

    EXPECT_EQ(call(P, {}), "raise TypeError: function missing keyword-only argument");
    EXPECT_EQ(call(P, {}, {{"x", I(3)}}), "3");
    EXPECT_EQ(call(P, {}, {{"y", I(3)}}), "raise TypeError: unexpected keyword argument 'y'");
    EXPECT_EQ(call(P, {I(1)}), "raise TypeError: function takes 0 positional arguments but 1 were given");
}

// A captured parameter becomes a cell on entry; closures see later rebinding of the variable;
// `nonlocal` stores go into the cell.
TEST_F(VmBind, ClosuresAndCells) {
    vmt::Module m;
    // def outer(x):
    //     def get(): return x
    //     def set(v): nonlocal x; x = v
    //     return (get, set)
    scope_t *outer = m.function(m.top(), "outer", {"x"});
    scope_t *get = m.function(outer, "get");
    scope_t *set = m.function(outer, "set", {"v"});
    VN_FATAL_IF(scope_declare_nonlocal(set, qstr_from_str("x")) != nullptr);
    m.code(get, [&](E &e) {
        e.load("x");
        e.ret();
    });
    m.code(set, [&](E &e) {
        e.load("v");
        e.store("x");
        e.none();
        e.ret();
    });
    m.code(outer, [&](E &e) {
        e.make_closure(get);
        e.make_closure(set);
        e.build_tuple(2);
        e.ret();
    });
    m.code(m.top(), [&](E &e) {
        e.make_function(outer);
        e.k(5);
        e.call(1);
        e.ret();
    });
    ASSERT_EQ(m.run().rfind("(<closure get at ", 0), 0u);
    vn_obj_t *pair;
    vn_obj_get_array_fixed_n(m.result, 2, &pair);
    EXPECT_EQ(vn_call_function_0(pair[0]), I(5));
    vn_call_function_1(pair[1], I(6));
    EXPECT_EQ(vn_call_function_0(pair[0]), I(6));
    EXPECT_EQ(vn_load_attr(pair[0], VN_QSTR___name__), VN_OBJ_NEW_QSTR(qstr_from_str("get")));
}

// A closure over three cells builds its argument array on the native stack while it fits five
// words, and on the heap beyond that.
TEST_F(VmBind, ClosureArgumentBuffer) {
    vmt::Module m;
    // def outer():
    //     p = q = r = 0
    //     def inner(*args): return p
    //     return inner
    scope_t *outer = m.function(m.top(), "outer");
    scope_t *inner = m.function(outer, "inner", {"*args"});
    m.code(inner, [&](E &e) {
        e.load("p");
        e.load("q");
        e.load("r");
        e.pop();
        e.pop();
        e.ret();
    });
    m.code(outer, [&](E &e) {
        for (const char *n : {"p", "q", "r"}) {
            e.k(0);
            e.store(n);
        }
        e.make_closure(inner);
        e.ret();
    });
    m.code(m.top(), [&](E &e) {
        e.make_function(outer);
        e.call(0);
        e.ret();
    });
    ASSERT_EQ(m.run().rfind("<closure inner", 0), 0u);
    vn_obj_t closure = m.result;
    vn_obj_t args[3] = {I(1), I(2), I(3)};
    // The *args tuple is the one allocation of the callee; the heap buffer would be another.
    size_t before = gc_allocations();
    vn_call_function_n_kw(closure, 2, 0, args);
    size_t with_two = gc_allocations() - before;
    before = gc_allocations();
    vn_call_function_n_kw(closure, 3, 0, args);
    size_t with_three = gc_allocations() - before;
    EXPECT_EQ(with_two, 1u);
    EXPECT_EQ(with_three, 2u);
}

TEST_F(VmBind, RecursionDepthIsCaught) {
    vmt::Module m;
    // def f(): return f()
    scope_t *f = m.function(m.top(), "f");
    m.code(f, [&](E &e) {
        e.load("f");
        e.call(0);
        e.ret();
    });
    m.code(m.top(), [&](E &e) {
        e.make_function(f);
        e.store("f");
        e.load("f");
        e.call(0);
        e.ret();
    });
    size_t before = vn_pystack_usage();
    std::string r = m.run();
    EXPECT_TRUE(r == "raise RuntimeError: maximum recursion depth exceeded" || r == "raise RuntimeError: pystack exhausted")
        << r;
    EXPECT_EQ(vn_pystack_usage(), before);
    // The program goes on afterwards.
    EXPECT_EQ(vmt::eval([&] { return vn_call_function_1(VN_OBJ_FROM_PTR(&vn_identity_obj), I(1)); }), "1");
}
