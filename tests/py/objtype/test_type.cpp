// Classes: creation through type(), the attribute walk over the bases, isinstance/issubclass,
// super(), __build_class__, static and class methods, __set_name__ and __new__.
#include "class_fixture.h"

using namespace cls;

static vn_obj_t type_obj() {
    return VN_OBJ_FROM_PTR(&vn_type_type);
}

// The expression is kept as a function so that it runs inside eval, which turns an exception into
// text instead of letting it leave the test. The lambdas capture by reference, so the objects they
// use must outlive the call to check_cases.
struct Case {
    const char *what;
    std::function<vn_obj_t()> f;
    const char *expect;
};

// Cases run in the order listed, and a later one may depend on what an earlier one changed. The
// comparison is exact, so an expected text that ends after the colon means that the exception
// carries no message.
static void check_cases(const std::vector<Case> &cases) {
    for (const Case &c : cases) {
        EXPECT_EQ(eval(c.f), c.expect) << c.what;
    }
}

// One argument asks for an object's type, three build a class, and other counts are refused.
// make_class goes through the same three-argument call, so its errors are those of type() itself.
TEST_F(ClassTest, TypeCallsAndClassCreationErrors) {
    vn_obj_t list = VN_OBJ_FROM_PTR(&vn_type_list);
    vn_obj_t dict_type = VN_OBJ_FROM_PTR(&vn_type_dict);
    vn_obj_t none_type = VN_OBJ_FROM_PTR(&vn_type_NoneType);
    // list and dict each bring a native instance layout, and an instance can have just one. The
    // last case reaches list through the class A, so the conflict check has to look further than
    // the direct bases.
    check_cases({
        {"type(x)", [&] { return call(type_obj(), {I(5)}); }, "<class 'int'>"},
        {"type of a class", [&] { return call(type_obj(), {make_class("A", {}, {})}); }, "<class 'type'>"},
        {"a new class", [&] { return make_class("A", {}, {}); }, "<class 'A'>"},
        {"no arguments", [&] { return call(type_obj(), {}); }, "raise TypeError: type takes 1 or 3 arguments"},
        {"two arguments", [&] { return call(type_obj(), {I(1), I(2)}); }, "raise TypeError: type takes 1 or 3 arguments"},
        {"bases not a tuple", [&] { return call(type_obj(), {Q("A"), vn_obj_new_list(0, nullptr), dict({})}); }, "raise TypeError: "},
        {"dict not a dict", [&] { return call(type_obj(), {Q("A"), tuple({}), I(1)}); }, "raise TypeError: "},
        {"name not a string", [&] { return call(type_obj(), {I(1), tuple({}), dict({})}); }, "raise TypeError: "},
        {"base not a type", [&] { return make_class("A", {I(5)}, {}); }, "raise TypeError: "},
        {"base without make_new", [&] { return make_class("A", {none_type}, {}); },
         "raise TypeError: type 'NoneType' isn't an acceptable base type"},
        {"two native bases", [&] { return make_class("A", {list, dict_type}, {}); },
         "raise TypeError: multiple bases have instance lay-out conflict"},
        {"two native bases through a class", [&] { return make_class("B", {make_class("A", {list}, {}), dict_type}, {}); },
         "raise TypeError: multiple bases have instance lay-out conflict"},
    });
}

TEST_F(ClassTest, RejectedClassLeavesItsBasesUnmarked) {
    vn_obj_t A = make_class("A", {}, {});
    // A stands before the two conflicting native bases, so a creation that marked each base as it
    // went would already have marked A when it failed. Which error comes back is not checked here.
    EXPECT_NE(run([&] { make_class("B", {A, VN_OBJ_FROM_PTR(&vn_type_list), VN_OBJ_FROM_PTR(&vn_type_dict)}, {}); }), "ok");
    // A is not subclassed, so a special method may still be added.
    EXPECT_EQ(run([&] { set_attr(A, "__setattr__", fun([](Args) { return vn_const_none; })); }), "ok");
}

TEST_F(ClassTest, LookupIsDepthFirstLeftToRight) {
    vn_obj_t A = make_class("A", {}, {{"x", Q("A.x")}});
    vn_obj_t B = make_class("B", {A}, {});
    vn_obj_t C = make_class("C", {A}, {{"x", Q("C.x")}, {"y", Q("C.y")}});
    // The diamond shows how this lookup differs from standard Python, whose order D, B, C, A would
    // find C.x. Here B is followed down to A before C is tried.
    vn_obj_t D = make_class("D", {B, C}, {});
    vn_obj_t d = call(D, {});
    EXPECT_EQ(eval([&] { return attr(d, "x"); }), "'A.x'");  // D, B, A before C
    // Neither B nor A has y, so the walk goes back up and continues with D's second base.
    EXPECT_EQ(eval([&] { return attr(d, "y"); }), "'C.y'");
    EXPECT_EQ(eval([&] { return attr(D, "x"); }), "'A.x'");
    // object is never searched as a base.
    EXPECT_EQ(eval([&] { return attr(d, "__setattr__"); }), "raise AttributeError: 'D' object has no attribute '__setattr__'");
    // A failed lookup on a class is worded as "type object 'D'", while the same failure on an
    // instance above says "'D' object".
    EXPECT_EQ(eval([&] { return attr(D, "nothing"); }), "raise AttributeError: type object 'D' has no attribute 'nothing'");
}

TEST_F(ClassTest, ClassAttributes) {
    vn_obj_t A = make_class("A", {}, {{"x", I(1)}});
    vn_obj_t B = make_class("B", {A}, {});
    // Standard Python refuses these bases, because A comes before its own subclass B and no
    // consistent resolution order exists. The depth-first walk needs no such order, so the class
    // is accepted.
    vn_obj_t C = make_class("C", {A, B}, {});
    vn_obj_t object = VN_OBJ_FROM_PTR(&vn_type_object);
    // The order of the cases matters: __dict__ is printed before y is stored, so it shows x alone,
    // and the delete case removes the y that the store case added to A. That store is read through
    // B, which shows that a subclass sees later changes to its base.
    check_cases({
        {"__name__", [&] { return attr(C, "__name__"); }, "'C'"},
        {"__name__ of a native type", [&] { return attr(VN_OBJ_FROM_PTR(&vn_type_list), "__name__"); }, "'list'"},
        {"__bases__ none given", [&] { return attr(A, "__bases__"); }, "(<class 'object'>,)"},
        {"__bases__ one", [&] { return attr(B, "__bases__"); }, "(<class 'A'>,)"},
        {"__bases__ several", [&] { return attr(C, "__bases__"); }, "(<class 'A'>, <class 'B'>)"},
        {"__bases__ of object", [&] { return attr(object, "__bases__"); }, "()"},
        {"__dict__", [&] { return attr(A, "__dict__"); }, "{'x': 1}"},
        {"store then load", [&] { set_attr(A, "y", I(2)); return attr(B, "y"); }, "2"},
        {"delete", [&] { vn_delete_attr(A, qstr_from_str("y")); return attr(A, "y"); },
         "raise AttributeError: type object 'A' has no attribute 'y'"},
        {"store into a native type", [&] { set_attr(VN_OBJ_FROM_PTR(&vn_type_list), "z", I(1)); return vn_const_none; },
         "raise AttributeError: can't set attribute 'z'"},
    });
    // __dict__ is a read-only copy.
    vn_obj_t d = attr(A, "__dict__");
    // The store must fail on the returned dictionary, and the next check confirms that the class
    // still has its old value.
    EXPECT_EQ(run([&] { vn_obj_subscr(d, Q("x"), I(5)); }), "raise TypeError: ");
    EXPECT_EQ(eval([&] { return attr(A, "x"); }), "1");
}

TEST_F(ClassTest, IsinstanceAndIssubclass) {
    vn_obj_t A = make_class("A", {}, {});
    vn_obj_t B = make_class("B", {A}, {});
    vn_obj_t C = make_class("C", {}, {});
    // A is two steps away and lies behind the second base, so a check that followed only the first
    // base would miss it.
    vn_obj_t D = make_class("D", {C, B}, {});
    vn_obj_t d = call(D, {});
    vn_obj_t isinstance = VN_OBJ_FROM_PTR(&vn_builtin_isinstance_obj);
    vn_obj_t issubclass = VN_OBJ_FROM_PTR(&vn_builtin_issubclass_obj);
    vn_obj_t int_type = VN_OBJ_FROM_PTR(&vn_type_int);
    vn_obj_t object = VN_OBJ_FROM_PTR(&vn_type_object);
    // isinstance shares the class check of issubclass, which is why its error text names
    // issubclass(). In the last case A already matches the first tuple member and the call still
    // raises, so an early match does not hide a bad member after it.
    check_cases({
        {"through the last base", [&] { return call(isinstance, {d, A}); }, "True"},
        {"through the first base", [&] { return call(isinstance, {d, C}); }, "True"},
        {"a tuple", [&] { return call(isinstance, {d, tuple({int_type, B})}); }, "True"},
        {"unrelated", [&] { return call(isinstance, {call(A, {}), C}); }, "False"},
        {"everything is an object", [&] { return call(isinstance, {I(5), object}); }, "True"},
        {"exception types", [&] { return call(issubclass, {VN_OBJ_FROM_PTR(&vn_type_KeyError), VN_OBJ_FROM_PTR(&vn_type_Exception)}); }, "True"},
        {"issubclass of itself", [&] { return call(issubclass, {A, A}); }, "True"},
        {"not a class", [&] { return call(issubclass, {I(5), A}); }, "raise TypeError: issubclass() arg 1 must be a class"},
        {"classinfo not a class", [&] { return call(isinstance, {I(5), I(5)}); },
         "raise TypeError: issubclass() arg 2 must be a class or a tuple of classes"},
        {"tuple member not a class", [&] { return call(issubclass, {A, tuple({A, I(5)})}); },
         "raise TypeError: issubclass() arg 2 must be a class or a tuple of classes"},
    });
}

TEST_F(ClassTest, Super) {
    vn_obj_t A = make_class("A", {}, {
        {"m", fun([](Args a) { (void)a; return Q("A.m"); })},
        {"cm", call(VN_OBJ_FROM_PTR(&vn_type_classmethod), {fun([](Args a) { return a[0]; })})},
        {"p", call(VN_OBJ_FROM_PTR(&vn_type_property), {fun([](Args) { return Q("A.p"); })})},
    });
    // B overrides m and leaves cm and p to A, so a result of 'A.m' proves that the search started
    // after B, not at B.
    vn_obj_t B = make_class("B", {A}, {{"m", fun([](Args) { return Q("B.m"); })}});
    vn_obj_t b = call(B, {});
    vn_obj_t super = VN_OBJ_FROM_PTR(&vn_type_super);
    // The class method is found in A but receives B, the class given as second argument. The
    // property's getter runs as soon as the attribute is loaded. __init__ is defined in neither
    // class and comes from object, which the ordinary attribute walk does not search.
    check_cases({
        {"the base's method", [&] { return call_method(call(super, {B, b}), "m", {}); }, "'A.m'"},
        {"a classmethod binds the class given", [&] { return call_method(call(super, {B, B}), "cm", {}); }, "<class 'B'>"},
        {"a property of the base", [&] { return attr(call(super, {B, b}), "p"); }, "'A.p'"},
        {"object.__init__ at the end", [&] { return call_method(call(super, {B, b}), "__init__", {}); }, "None"},
        {"missing", [&] { return attr(call(super, {B, b}), "zz"); }, "raise AttributeError: 'super' object has no attribute 'zz'"},
        {"first argument", [&] { return call(super, {I(1), b}); }, "raise TypeError: first argument to super() must be type"},
        {"unrelated object", [&] { return call(super, {B, I(1)}); }, "raise TypeError: "},
        {"one argument", [&] { return call(super, {B}); }, "raise TypeError: function takes 2 positional arguments but 1 were given"},
    });
    std::string printed = eval([&] { return call(super, {B, b}); });
    // The text ends with an address that changes between runs, so just the beginning is compared;
    // rfind with position 0 can match nowhere else.
    EXPECT_EQ(printed.rfind("<super: <class 'B'>, <B object at ", 0), 0u) << printed;

    // The interpreter's zero-argument form: a super record on the stack, class and instance in
    // dest[1] and dest[2].
    vn_obj_t dest[3] = {VN_OBJ_NULL, B, b};
    // The call rewrites dest into the form that vn_call_method_n_kw takes, so the same array is
    // passed straight on with no further arguments.
    vn_load_super_method(qstr_from_str("m"), dest);
    EXPECT_EQ(eval([&] { return vn_call_method_n_kw(0, 0, dest); }), "'A.m'");
    vn_obj_t bad[3] = {VN_OBJ_NULL, B, I(3)};
    // The int 3 is not an instance of B, so the load itself raises and no method is called.
    EXPECT_EQ(run([&] { vn_load_super_method(qstr_from_str("m"), bad); }), "raise TypeError: ");
}

TEST_F(ClassTest, StaticAndClassMethods) {
    // The two bodies report what they were given: sm returns its argument count, so a bound self
    // would show up as one too many, and cm returns its first argument, which shows the class that
    // was bound.
    vn_obj_t sm = call(VN_OBJ_FROM_PTR(&vn_type_staticmethod), {fun([](Args a) { return I(static_cast<vn_int_t>(a.n)); })});
    vn_obj_t cm = call(VN_OBJ_FROM_PTR(&vn_type_classmethod), {fun([](Args a) { return a[0]; })});
    vn_obj_t A = make_class("A", {}, {{"sm", sm}, {"cm", cm}, {"native", VN_OBJ_FROM_PTR(&vn_identity_obj)}});
    vn_obj_t B = make_class("B", {A}, {});
    vn_obj_t b = call(B, {});
    // b.sm(9) yields 1 and B.sm() yields 0, so neither receives a self. cm is stored in A but gets
    // B both times, because the class the lookup started from is bound. The native function
    // returns its single argument 4, so the instance was not put in front of it.
    check_cases({
        {"static through an instance", [&] { return call_method(b, "sm", {I(9)}); }, "1"},
        {"static through the class", [&] { return call_method(B, "sm", {}); }, "0"},
        {"class method binds the instance's class", [&] { return call_method(b, "cm", {}); }, "<class 'B'>"},
        {"class method through a subclass", [&] { return call_method(B, "cm", {}); }, "<class 'B'>"},
        {"a native function in a class is static", [&] { return call_method(b, "native", {I(4)}); }, "4"},
        {"staticmethod() takes one argument", [&] { return call(VN_OBJ_FROM_PTR(&vn_type_staticmethod), {}); },
         "raise TypeError: function takes 1 positional arguments but 0 were given"},
    });
}

TEST_F(ClassTest, BuildClass) {
    vn_obj_t build = VN_OBJ_FROM_PTR(&vn_builtin___build_class___obj);
    // Kept so that the checks below can tell whether building a class, with or without an error,
    // puts the caller's local dictionary back.
    vn_obj_dict_t *module_locals = vn_locals_get();

    // The body runs with a fresh local dictionary, which becomes the class dictionary.
    vn_obj_dict_t *body_locals = nullptr;
    // Records which dictionary is current while the body runs and stores v into it by name, as
    // compiled class code would. The capture is by reference, so body_locals also tells whether
    // the body ran at all.
    vn_obj_t body = fun([&](Args) {
        body_locals = vn_locals_get();
        vn_store_name(qstr_from_str("v"), I(7));
        return vn_const_none;
    });
    vn_obj_t K = call(build, {body, Q("K")});
    EXPECT_EQ(vn_test::to_string(K), "<class 'K'>");
    EXPECT_EQ(eval([&] { return attr(K, "v"); }), "7");
    EXPECT_NE(body_locals, module_locals);
    EXPECT_EQ(vn_locals_get(), module_locals);

    // A body that returns the __class__ cell gets the new class stored in it; bases are passed.
    vn_obj_t cell = vn_obj_new_cell(VN_OBJ_NULL);
    // The cell starts out empty and the body hands it back. After the call it must hold the very
    // object that was returned, which is what lets methods refer to __class__.
    vn_obj_t L = call(build, {fun([&](Args) { return cell; }), Q("L"), K});
    EXPECT_EQ(static_cast<vn_obj_cell_t *>(VN_OBJ_TO_PTR(cell))->obj, L);
    EXPECT_EQ(eval([&] { return attr(L, "__bases__"); }), "(<class 'K'>,)");

    // A body that raises leaves the caller's dictionaries in place.
    vn_obj_t bad = fun([](Args) -> vn_obj_t { vn_raise_ValueError("in the body"); });
    EXPECT_EQ(eval([&] { return call(build, {bad, Q("M")}); }), "raise ValueError: in the body");
    // The exception leaves the body while the new dictionary is current, so the switch back must
    // also happen on the error path.
    EXPECT_EQ(vn_locals_get(), module_locals);

    // metaclass= names the metaclass; any other keyword is refused before the body runs.
    vn_obj_t args[4] = {body, Q("N"), Q("metaclass"), type_obj()};
    // The counts mean two positional arguments followed by one keyword, which takes two entries of
    // the array: its name and its value.
    EXPECT_EQ(vn_test::to_string(vn_call_function_n_kw(build, 2, 1, args)), "<class 'N'>");
    // The metaclass call above ran the body and set this pointer. Clearing it makes the final
    // check meaningful: it stays null only if the refused call never ran the body.
    body_locals = nullptr;
    vn_obj_t other[4] = {body, Q("O"), Q("flavour"), I(1)};
    EXPECT_EQ(eval([&] { return vn_call_function_n_kw(build, 2, 1, other); }),
              "raise TypeError: unexpected keyword argument 'flavour'");
    EXPECT_EQ(body_locals, nullptr);
}

// __set_name__ receives the descriptor, the owner class and the attribute name. The log keeps the
// last two, and PRINT_STR writes the name without quotes.
TEST_F(ClassTest, SetNameIsCalledInTableOrder) {
    std::vector<std::string> log;
    vn_obj_t Desc = make_class("Desc", {}, {
        {"__set_name__", fun([&](Args a) {
             log.push_back(vn_test::to_string(a[1]) + " " + vn_test::to_string(a[2], PRINT_STR));
             return vn_const_none;
         })},
    });
    // Three entries give two log lines, because the int has no __set_name__ and is passed over.
    // The calls happen during class creation, when the new class can already be printed by name.
    make_class("Owner", {}, {{"first", call(Desc, {})}, {"plain", I(1)}, {"second", call(Desc, {})}});
    // An ASSERT, because the next two lines index the log and must not run if it is shorter.
    ASSERT_EQ(log.size(), 2u);
    EXPECT_EQ(log[0], "<class 'Owner'> first");
    EXPECT_EQ(log[1], "<class 'Owner'> second");
}

TEST_F(ClassTest, NewAndInit) {
    std::vector<std::string> log;
    vn_obj_t A = make_class("A", {}, {
        {"__new__", fun([&](Args a) {
             log.push_back("new " + vn_test::to_string(a[0]) + " " + std::to_string(a.n));
             // With an extra argument __new__ returns that argument, which is not an instance of
             // A; without one it asks object.__new__ for a real instance. This one body thus
             // covers both paths of a class call.
             return a.n > 1 ? a[1] : vn_call_function_1(vn_load_attr(VN_OBJ_FROM_PTR(&vn_type_object), VN_QSTR___new__), a[0]);
         })},
        {"__init__", fun([&](Args a) {
             log.push_back("init " + std::to_string(a.n));
             return vn_const_none;
         })},
    });
    // __new__ is made a staticmethod, gets the class first, and an instance of another class
    // skips __init__.
    EXPECT_EQ(vn_obj_get_type(vn_obj_dict_get(attr(A, "__dict__"), Q("__new__"))), &vn_type_staticmethod);
    // The call passes A and 5, so a.n is 2 and the result is the int 5. It is not an A, so
    // __init__ is skipped and no init entry is logged.
    EXPECT_EQ(eval([&] { return call(A, {I(5)}); }), "5");
    EXPECT_EQ(eval([&] { return vn_obj_is_type(call(A, {}), static_cast<const vn_obj_type_t *>(VN_OBJ_TO_PTR(A))) ? vn_const_true : vn_const_false; }), "True");
    // The second call passes the class alone, hence "new" with 1, and then __init__ runs on the
    // new instance with self as its single argument.
    EXPECT_EQ(log, (std::vector<std::string>{"new <class 'A'> 2", "new <class 'A'> 1", "init 1"}));

    vn_obj_t B = make_class("B", {}, {{"__init__", fun([](Args) { return I(1); })}});
    // Any result other than None from __init__ makes the whole call fail, and the instance is not
    // returned.
    EXPECT_EQ(eval([&] { return call(B, {}); }), "raise TypeError: __init__() should return None, not 'int'");
    vn_obj_t object_new = vn_load_attr(VN_OBJ_FROM_PTR(&vn_type_object), VN_QSTR___new__);
    // object.__new__ accepts classes made by type() and refuses native types such as list, even
    // though list is a class too.
    EXPECT_EQ(eval([&] { return call(object_new, {VN_OBJ_FROM_PTR(&vn_type_list)}); }),
              "raise TypeError: __new__ arg must be a user-type");
}

// The last line of a traceback for Python exception classes: "Name: message", where the
// message is the class's own __str__ when it has one; a __repr__ does not change it.
TEST_F(ClassTest, ExceptionClassTracebackLine) {
    vn_obj_t exc = VN_OBJ_FROM_PTR(&vn_type_Exception);
    // Within this test S is the exception class and hides the fixture's string helper of the same
    // name, so strings are made with Q.
    vn_obj_t S = make_class("S", {exc}, {{"__str__", fun([](Args) { return Q("custom"); })}});
    vn_obj_t R = make_class("R", {exc}, {{"__repr__", fun([](Args) { return Q("R-repr"); })}});
    vn_obj_t P = make_class("P", {exc}, {});
    // A single argument is itself the message, several are shown as a tuple, and none gives an
    // empty message. The repr is the class name followed by the argument tuple, which is why one
    // argument keeps its trailing comma, as in S('m',).
    struct {
        vn_obj_t cls;
        std::initializer_list<vn_obj_t> args;
        const char *line, *str, *repr;
    } cases[] = {
        {S, {Q("m")}, "S: custom", "custom", "S('m',)"},
        {R, {Q("m")}, "R: m", "m", "R-repr"},
        {P, {Q("m"), I(2)}, "P: ('m', 2)", "('m', 2)", "P('m', 2)"},
        {P, {}, "P: ", "", "P()"},
    };
    // Each exception is created by calling its class but never raised, so the three texts depend
    // on the class and its arguments alone.
    for (const auto &c : cases) {
        vn_obj_t e = call(c.cls, c.args);
        EXPECT_EQ(vn_test::exception_line(e), c.line);
        EXPECT_EQ(vn_test::to_string(e, PRINT_STR), c.str);
        EXPECT_EQ(vn_test::to_string(e, PRINT_REPR), c.repr);
    }
}
