// The interpreter on straight-line code: constants, names, locals and cells, operators,
// building and unpacking values, attributes, subscripts, calls, and invalid opcodes.
#include "vm_fixture.h"

using vmt::E;

class VmBasics : public VmFixture {};

namespace rt {
// What the default __import__ stand-in returns and was last called with (tests/py/runtime).
extern vn_obj_t import_args[5];
extern vn_obj_t import_result;
}  // namespace rt

TEST_F(VmBasics, ConstantsAndArithmetic) {
    vmt::Module m;
    m.code(m.top(), [&](E &e) {
        e.k(40);
        e.k(2);
        e.binop(VN_BINARY_OP_ADD);
        e.store("x");
        e.load("x");
        e.k(100000);  // LOAD_CONST_SMALL_INT with a multi-byte operand
        e.binop(VN_BINARY_OP_MULTIPLY);
        e.k(-17);
        e.binop(VN_BINARY_OP_SUBTRACT);
        e.ret();
    });
    EXPECT_EQ(m.run(), "4200017");
    EXPECT_EQ(m.global("x"), VN_OBJ_NEW_SMALL_INT(42));
}

// The inline small-int paths give the same answers as the runtime, including at the edges of
// the small range.
TEST_F(VmBasics, InlineFastPathsAtTheEdges) {
    vmt::Module m;
    m.code(m.top(), [&](E &e) {
        e.k(VN_SMALL_INT_MAX);
        e.k(1);
        e.binop(VN_BINARY_OP_ADD);  // leaves the small range
        e.k(VN_SMALL_INT_MIN);
        e.k(1);
        e.binop(VN_BINARY_OP_INPLACE_SUBTRACT);
        e.k(3);
        e.k(3);
        e.binop(VN_BINARY_OP_LESS_EQUAL);
        e.k(3);
        e.k(4);
        e.binop(VN_BINARY_OP_NOT_EQUAL);
        e.k(7);
        e.k(2);
        e.binop(VN_BINARY_OP_FLOOR_DIVIDE);  // not inline: the runtime
        e.k(1);
        e.unop(VN_UNARY_OP_NEGATIVE);
        e.str("a");
        e.unop(VN_UNARY_OP_NOT);
        e.build_tuple(7);
        e.ret();
    });
    EXPECT_EQ(m.run(), "(1073741824, -1073741825, True, True, 3, -1, False)");
}

TEST_F(VmBasics, FunctionLocalsAndUnboundNames) {
    vmt::Module m;
    // def f(a, b): x = a - b; return x
    scope_t *f = m.function(m.top(), "f", {"a", "b"});
    m.code(f, [&](E &e) {
        e.load("a");
        e.load("b");
        e.binop(VN_BINARY_OP_SUBTRACT);
        e.store("x");
        e.load("x");
        e.ret();
    });
    // def g(): del y; del y  (y is local: the first del finds it unbound)
    scope_t *g = m.function(m.top(), "g");
    m.code(g, [&](E &e) {
        e.k(1);
        e.store("y");
        e.del("y");
        e.del("y");
        e.none();
        e.ret();
    });
    // def h(): return z; z = 1
    scope_t *h = m.function(m.top(), "h");
    m.code(h, [&](E &e) {
        e.load("z");
        e.ret();
        e.k(1);
        e.store("z");
    });
    m.code(m.top(), [&](E &e) {
        e.make_function(f);
        e.store("f");
        e.make_function(g);
        e.store("g");
        e.make_function(h);
        e.store("h");
        e.load("f");
        e.k(10);
        e.k(3);
        e.call(2);
        e.ret();
    });
    EXPECT_EQ(m.run(), "7");
    EXPECT_EQ(vn_test::to_string(m.global("f")).rfind("<function f at ", 0), 0u);
    vn_obj_t exc = vn_test::catch_exc([&] { vn_call_function_0(m.global("g")); });
    EXPECT_EQ(vn_test::exception_line(exc), "NameError: local variable referenced before assignment");
    exc = vn_test::catch_exc([&] { vn_call_function_0(m.global("h")); });
    EXPECT_EQ(vn_test::exception_line(exc), "NameError: local variable referenced before assignment");
}

// Many locals: slots 16 and up use the _N forms.
TEST_F(VmBasics, ManyLocals) {
    vmt::Module m;
    scope_t *f = m.function(m.top(), "f");
    m.code(f, [&](E &e) {
        for (int i = 0; i < 20; i++) {
            e.k(i);
            std::string name = "v";
            name.append(std::to_string(i));
            e.store(name.c_str());
        }
        e.load("v19");
        e.load("v3");
        e.binop(VN_BINARY_OP_SUBTRACT);
        e.ret();
    });
    m.code(m.top(), [&](E &e) {
        e.make_function(f);
        e.call(0);
        e.ret();
    });
    EXPECT_EQ(m.run(), "16");
}

TEST_F(VmBasics, GlobalsAndBuiltins) {
    vmt::Module m;
    // def f(): global G; G = G + 1; return __name__
    scope_t *f = m.function(m.top(), "f");
    m.declare_global(f, "G");
    m.code(f, [&](E &e) {
        e.load("G");
        e.k(1);
        e.binop(VN_BINARY_OP_ADD);
        e.store("G");
        e.load("__name__");
        e.ret();
    });
    m.code(m.top(), [&](E &e) {
        e.k(41);
        e.store("G");
        e.make_function(f);
        e.call(0);
        e.load("int");  // found in the builtins
        e.build_tuple(2);
        e.ret();
    });
    EXPECT_EQ(m.run(), "('test', <class 'int'>)");
    EXPECT_EQ(m.global("G"), VN_OBJ_NEW_SMALL_INT(42));
}

TEST_F(VmBasics, BuildAndUnpack) {
    vmt::Module m;
    m.code(m.top(), [&](E &e) {
        // d = {'k': [1, 2], 3: {4}}
        e.build_map(2);
        e.k(1);
        e.k(2);
        e.build_list(2);
        e.str("k");
        e.store_map();
        e.k(4);
        e.build_set(1);
        e.k(3);
        e.store_map();
        e.store("d");
        // a, b = 1, 2
        e.k(1);
        e.k(2);
        e.build_tuple(2);
        e.unpack(2);
        e.store("a");
        e.store("b");
        // p, *q, r = [5, 6, 7, 8]
        e.k(5);
        e.k(6);
        e.k(7);
        e.k(8);
        e.build_list(4);
        e.unpack_ex(1, 1);
        e.store("p");
        e.store("q");
        e.store("r");
        e.load("d");
        e.load("a");
        e.load("b");
        e.load("p");
        e.load("q");
        e.load("r");
        e.build_tuple(0);
        e.build_tuple(7);
        e.ret();
    });
    EXPECT_EQ(m.run(), "({'k': [1, 2], 3: {4}}, 1, 2, 5, [6, 7], 8, ())");
}

TEST_F(VmBasics, UnpackErrors) {
    vmt::Module m;
    m.code(m.top(), [&](E &e) {
        e.k(1);
        e.build_list(1);
        e.unpack(2);
        e.store("a");
        e.store("b");
        e.none();
        e.ret();
    });
    EXPECT_EQ(m.run(), "raise ValueError: need more than 1 values to unpack");
}

TEST_F(VmBasics, SubscriptsAndSlices) {
    vmt::Module m;
    m.code(m.top(), [&](E &e) {
        // l = [0, 1, 2, 3]; l[0] = 9; del l[1]; s = l[1:3]
        for (int i = 0; i < 4; i++) {
            e.k(i);
        }
        e.build_list(4);
        e.store("l");
        e.k(9);
        e.load("l");
        e.k(0);
        e.store_subscr();
        e.load("l");
        e.k(1);
        e.del_subscr();
        e.load("l");
        e.k(1);
        e.k(3);
        e.build_slice(2);
        e.subscr();
        e.store("s");
        // b = bytearray-like: the stack-slice path (b[0:2] and b[1:3] = b'XY' with a slice on the native stack)
        e.load("b");
        e.k(0);
        e.k(2);
        e.build_slice(2);
        e.subscr();
        e.store("bs");
        e.load("xy");
        e.load("b");
        e.k(1);
        e.k(3);
        e.build_slice(2);
        e.store_subscr();
        e.load("l");
        e.load("s");
        e.load("bs");
        e.load("b");
        e.build_tuple(4);
        e.ret();
    });
    m.set_global("b", vn_obj_new_bytearray(4, "abcd"));
    m.set_global("xy", vn_obj_new_bytes(reinterpret_cast<const uint8_t *>("XY"), 2));
    EXPECT_EQ(m.run(), "([9, 2, 3], [2, 3], bytearray(b'ab'), bytearray(b'aXYd'))");
}

TEST_F(VmBasics, MethodCallsAndAttributes) {
    vmt::Module m;
    m.code(m.top(), [&](E &e) {
        // l = []; l.append(5); l.append(l.count(5)); f = l.append; f(7); return l
        e.build_list(0);
        e.store("l");
        e.load("l");
        e.method("append");
        e.k(5);
        e.call_method(1);
        e.pop();
        e.load("l");
        e.method("append");
        e.load("l");
        e.method("count");
        e.k(5);
        e.call_method(1);
        e.call_method(1);
        e.pop();
        e.load("l");
        e.attr("append");
        e.store("f");
        e.load("f");
        e.k(7);
        e.call(1);
        e.pop();
        e.load("l");
        e.ret();
    });
    EXPECT_EQ(m.run(), "[5, 1, 7]");
    EXPECT_EQ(vn_test::to_string(m.global("f")).rfind("<bound_method ", 0), 0u);
}

// Keyword and star arguments reach the callee through CALL_FUNCTION(_VAR_KW).
TEST_F(VmBasics, KeywordAndStarCalls) {
    vmt::Module m;
    // def f(a, b, *c, **d): return (a, b, c, d)
    scope_t *f = m.function(m.top(), "f", {"a", "b", "*c", "**d"});
    m.code(f, [&](E &e) {
        e.load("a");
        e.load("b");
        e.load("c");
        e.load("d");
        e.build_tuple(4);
        e.ret();
    });
    m.code(m.top(), [&](E &e) {
        e.make_function(f);
        e.store("f");
        // f(1, b=2, x=3)
        e.load("f");
        e.k(1);
        e.str("b");
        e.k(2);
        e.str("x");
        e.k(3);
        e.call(1, 2);
        // f(*[1, 2, 3], **{'y': 4})
        e.load("f");
        e.k(1);
        e.k(2);
        e.k(3);
        e.build_list(3);
        e.null();
        e.build_map(1);
        e.k(4);
        e.str("y");
        e.store_map();
        e.k(1);  // the star bitmap: positional 0 is starred
        e.call(1, 1, 1);
        e.build_tuple(2);
        e.ret();
    });
    EXPECT_EQ(m.run(), "((1, 2, (), {'x': 3}), (1, 2, (3,), {'y': 4}))");
}

// An opcode the compiler never makes ends the activation, whatever handler is active.
TEST_F(VmBasics, InvalidOpcode) {
    vmt::Module m;
    m.code(
        m.top(),
        [&](E &e) {
            size_t handler = e.label();
            e.setup_except(handler);
            e.none();
            e.pop();  // patched into an invalid byte below
            e.str("not reached");
            e.ret();
            e.place(handler);
            e.start_except_handler();
            e.pop();
            e.str("caught");
            e.ret();
            e.adjust(-3);
        },
        1);
    vn_obj_t fun = m.build();
    const vn_obj_fun_bc_t *f = VN_OBJ_TO_PTR(fun);
    vn_bc_prelude_t prelude;
    vn_bc_decode_prelude(f->bytecode, &prelude);
    uint8_t *code = const_cast<uint8_t *>(prelude.opcodes);
    size_t i = 0;
    while (code[i] != VN_BC_POP_TOP) {
        i += vn_bc_instruction_size(code + i);
    }
    code[i] = 0x0f;
    EXPECT_EQ(m.run(), "raise NotImplementedError: opcode");
}

namespace {

// An instance of a Python class as the attribute fast path sees it: the class record (with the
// user-class flag) and the member map. The class's attr slot counts the loads that reach it.
struct fake_instance_t {
    vn_obj_base_t base;
    vn_map_t members;
};
int slow_loads;
void fake_class_attr(vn_obj_t self_in, qstr attr, vn_obj_t *dest) {
    (void)self_in;
    (void)attr;
    if (dest[0] == VN_OBJ_NULL) {
        slow_loads++;
        dest[0] = VN_OBJ_NEW_SMALL_INT(-1);
    }
}

}  // namespace

// LOAD_ATTR on an instance of a Python class reads its members directly; only a miss goes
// through the class's attribute lookup.
TEST_F(VmBasics, InstanceAttributeFastPath) {
    vn_obj_full_type_t cls{};
    cls.base.type = &vn_type_type;
    cls.flags = VN_TYPE_FLAG_USER_CLASS;
    cls.name = static_cast<uint16_t>(qstr_from_str("C"));
    VN_OBJ_TYPE_SET_SLOT(&cls, attr, fake_class_attr, 1);
    fake_instance_t *inst = vn_obj_malloc<fake_instance_t>(reinterpret_cast<const vn_obj_type_t *>(&cls));
    vn_map_init(&inst->members, 2);
    vn_map_lookup(&inst->members, VN_OBJ_NEW_QSTR(qstr_from_str("x")), VN_MAP_LOOKUP_ADD_IF_NOT_FOUND)->value =
        VN_OBJ_NEW_SMALL_INT(5);

    vmt::Module m;
    m.set_global("obj", VN_OBJ_FROM_PTR(inst));
    m.code(m.top(), [&](E &e) {
        e.load("obj");
        e.attr("x");
        e.load("obj");
        e.attr("y");
        e.build_tuple(2);
        e.ret();
    });
    slow_loads = 0;
    EXPECT_EQ(m.run(), "(5, -1)");
    EXPECT_EQ(slow_loads, 1);
}

TEST_F(VmBasics, StackOpsAndComprehensionStores) {
    vmt::Module m;
    m.code(m.top(), [&](E &e) {
        // (1, 2) dup2 -> 1 2 1 2; rot3 on (a b c) -> (c a b)
        e.k(1);
        e.k(2);
        e.dup2();
        e.build_tuple(4);
        e.str("a");
        e.str("b");
        e.str("c");
        e.rot3();
        e.build_tuple(3);
        // [] <- 7; {} <- 'k': 8; set() <- 9, the collection one slot below the item(s)
        e.build_list(0);
        e.k(7);
        e.store_comp(SCOPE_LIST_COMP, 1);
        e.build_map(0);
        e.k(8);
        e.str("k");
        e.store_comp(SCOPE_DICT_COMP, 2);
        e.build_set(0);
        e.k(9);
        e.store_comp(SCOPE_SET_COMP, 1);
        e.build_tuple(5);
        e.ret();
    });
    EXPECT_EQ(m.run(), "((1, 2, 1, 2), ('c', 'a', 'b'), [7], {'k': 8}, {9})");
}

// import pkg; from pkg import attr; from pkg import *  -- through the import hooks
TEST_F(VmBasics, Imports) {
    vmt::Module m;
    vn_obj_module_t *pkg = vn_obj_malloc<vn_obj_module_t>(&vn_type_module);
    pkg->globals = static_cast<vn_obj_dict_t *>(VN_OBJ_TO_PTR(vn_obj_new_dict(2)));
    vn_obj_dict_store(VN_OBJ_FROM_PTR(pkg->globals), VN_OBJ_NEW_QSTR(qstr_from_str("attr")), VN_OBJ_NEW_SMALL_INT(3));
    vn_obj_dict_store(VN_OBJ_FROM_PTR(pkg->globals), VN_OBJ_NEW_QSTR(qstr_from_str("star")), VN_OBJ_NEW_SMALL_INT(4));
    rt::import_result = VN_OBJ_FROM_PTR(pkg);
    m.code(m.top(), [&](E &e) {
        e.k(0);
        e.none();
        e.import_name("pkg");
        e.store("pkg");
        e.k(0);
        e.str("attr");
        e.build_tuple(1);
        e.import_name("pkg");
        e.import_from("attr");
        e.store("attr");
        e.pop();
        e.k(0);
        e.str("*");
        e.build_tuple(1);
        e.import_name("pkg");
        e.import_star();
        e.load("attr");
        e.load("star");
        e.build_tuple(2);
        e.ret();
    });
    EXPECT_EQ(m.run(), "(3, 4)");
    EXPECT_EQ(m.global("pkg"), VN_OBJ_FROM_PTR(pkg));
    EXPECT_EQ(rt::import_args[4], VN_OBJ_NEW_SMALL_INT(0));
}
