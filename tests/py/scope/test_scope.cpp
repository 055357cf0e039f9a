// Scope analysis: how names are classified and which slots they get.
#include <gtest/gtest.h>

#include <string>

#include "../vn_fixture.h"
#include "py/emit.h"
#include "py/scope.h"
#include "scope_fixture.h"

using scope_test::describe;
using scope_test::ScopeBuilder;

class ScopeTest : public VnFixture {
  protected:
    void SetUp() override {
        VnFixture::SetUp();
        // The builder keeps its scopes in host containers, out of the collector's sight.
        gc_set_auto_collect(false);
    }
    ScopeBuilder b;
};

TEST_F(ScopeTest, NewScopesTakeTheirNames) {
    scope_t *m = b.module();
    scope_t *f = b.function(m, "spam");
    scope_t *c = b.class_(m, "Eggs");
    struct {
        scope_kind_t kind;
        const char *name;
    } fixed[] = {{SCOPE_LAMBDA, "<lambda>"},     {SCOPE_LIST_COMP, "<listcomp>"},
                 {SCOPE_DICT_COMP, "<dictcomp>"}, {SCOPE_SET_COMP, "<setcomp>"},
                 {SCOPE_GEN_EXPR, "<genexpr>"}};
    EXPECT_STREQ(qstr_str(m->simple_name), "<module>");
    EXPECT_STREQ(qstr_str(f->simple_name), "spam");
    EXPECT_STREQ(qstr_str(c->simple_name), "Eggs");
    for (const auto &k : fixed) {
        scope_t *s = b.scope(f, k.kind);
        EXPECT_STREQ(qstr_str(s->simple_name), k.name);
        EXPECT_EQ(s->raw_code->kind, VN_CODE_RESERVED);
        EXPECT_TRUE(vn_proto_fun_is_raw_code(s->raw_code));
    }
}

// The identifier array starts with room for 4 and grows by 6; records keep their order and
// every name stays findable.
TEST_F(ScopeTest, IdentifierArrayGrows) {
    scope_t *m = b.module();
    EXPECT_EQ(m->id_info_alloc, SCOPE_ID_INFO_INITIAL);
    char name[8];
    for (int i = 0; i < 100; i++) {
        snprintf(name, sizeof(name), "n%d", i);
        b.load(m, name);
        EXPECT_EQ(m->id_info_alloc, i < 4 ? 4 : 4 + 6 * ((i - 4) / 6 + 1)) << i;
    }
    EXPECT_EQ(m->id_info_len, 100);
    for (int i = 0; i < 100; i++) {
        snprintf(name, sizeof(name), "n%d", i);
        id_info_t *id = scope_find(m, qstr_from_str(name));
        ASSERT_NE(id, nullptr);
        EXPECT_EQ(id - m->id_info, i);
    }
    EXPECT_EQ(scope_find(m, qstr_from_str("absent")), nullptr);
    // finding again does not add
    b.load(m, "n7");
    EXPECT_EQ(m->id_info_len, 100);
}

TEST_F(ScopeTest, AssignmentMakesLocalsInFunctionsAndNamesElsewhere) {
    scope_t *m = b.module();
    b.load(m, "print");
    b.store(m, "x");
    b.load(m, "x");
    b.end_first_pass(m);
    scope_t *c = b.class_(m, "C");
    b.store(c, "attr");
    b.load(c, "len");
    b.end_first_pass(c);
    scope_t *f = b.function(m, "f");
    b.load(f, "y");  // used before the assignment: local throughout
    b.store(f, "y");
    b.load(f, "print");
    b.end_first_pass(f);
    b.compute_slots();
    EXPECT_EQ(describe(m), "<module>: pos 0 kwonly 0 locals 0 | print GLOBAL_IMPLICIT | x GLOBAL_IMPLICIT_ASSIGNED");
    EXPECT_EQ(describe(c), "C: pos 0 kwonly 0 locals 0 | __class__ GLOBAL_IMPLICIT_ASSIGNED | attr "
                           "GLOBAL_IMPLICIT_ASSIGNED | len GLOBAL_IMPLICIT");
    // remaining implicit globals of a function become explicit
    EXPECT_EQ(describe(f), "f: pos 0 kwonly 0 locals 1 | y LOCAL@0 | print GLOBAL_EXPLICIT");
}

// def f(): y = 0; x = 1; def g(): return x
TEST_F(ScopeTest, ClosedOverLocalBecomesCellAfterTheLocals) {
    scope_t *m = b.module();
    b.store(m, "f");
    b.end_first_pass(m);
    scope_t *f = b.function(m, "f");
    b.store(f, "x");
    b.store(f, "y");
    b.store(f, "g");
    b.end_first_pass(f);
    scope_t *g = b.function(f, "g");
    b.load(g, "x");
    b.end_first_pass(g);
    b.compute_slots();
    EXPECT_EQ(describe(f), "f: pos 0 kwonly 0 locals 3 | x CELL@2 | y LOCAL@0 | g LOCAL@1");
    // the free variable is passed as g's first argument
    EXPECT_EQ(describe(g), "g: pos 1 kwonly 0 locals 1 | x FREE@0");
}

// A name bound only at module level stays a global in nested functions; a class attribute is
// not visible to its methods as a bare name.
TEST_F(ScopeTest, ModuleAndClassNamesAreNotClosedOver) {
    scope_t *m = b.module();
    b.store(m, "x");
    b.end_first_pass(m);
    scope_t *f = b.function(m, "f");
    b.end_first_pass(f);
    scope_t *c = b.class_(m, "C");
    b.store(c, "a");
    b.store(c, "method");
    b.end_first_pass(c);
    scope_t *g = b.function(f, "g");
    b.load(g, "x");
    b.end_first_pass(g);
    scope_t *meth = b.function(c, "method");
    b.param(meth, "self");
    b.load(meth, "a");
    b.end_first_pass(meth);
    b.compute_slots();
    EXPECT_EQ(describe(g), "g: pos 0 kwonly 0 locals 0 | x GLOBAL_EXPLICIT");
    EXPECT_EQ(describe(meth), "method: pos 1 kwonly 0 locals 1 | self LOCAL@0+param | a GLOBAL_EXPLICIT");
    EXPECT_EQ(describe(c), "C: pos 0 kwonly 0 locals 0 | __class__ GLOBAL_IMPLICIT_ASSIGNED | a "
                           "GLOBAL_IMPLICIT_ASSIGNED | method GLOBAL_IMPLICIT_ASSIGNED");
}

// A function between the binding scope and the user passes the cell on; free variables are
// numbered in the parent's order, not the child's order of use.
TEST_F(ScopeTest, FreeVariablesPassThroughAndFollowTheParentsOrder) {
    scope_t *m = b.module();
    b.end_first_pass(m);
    scope_t *f = b.function(m, "f");
    b.store(f, "a");
    b.store(f, "b");
    b.end_first_pass(f);
    scope_t *g = b.function(f, "g");
    b.store(g, "local");
    b.end_first_pass(g);
    scope_t *h = b.function(g, "h");
    b.param(h, "p");
    b.load(h, "b");
    b.load(h, "a");
    b.end_first_pass(h);
    b.compute_slots();
    EXPECT_EQ(describe(f), "f: pos 0 kwonly 0 locals 2 | a CELL@0 | b CELL@1");
    EXPECT_EQ(describe(g), "g: pos 2 kwonly 0 locals 3 | local LOCAL@2 | b FREE@1 | a FREE@0");
    // h's parent g holds b before a (h loaded b first), so h numbers them that way
    EXPECT_EQ(describe(h), "h: pos 3 kwonly 0 locals 3 | p LOCAL@2+param | b FREE@0 | a FREE@1");
}

// def f(a, *args, b, **kw) and def f(a, *args, b, c, **kw): *args follows the keyword-only
// parameters; other locals, then cells, come after all parameters.
TEST_F(ScopeTest, ParameterSlots) {
    scope_t *m = b.module();
    b.end_first_pass(m);
    scope_t *f = b.function(m, "f");
    EXPECT_EQ(b.param(f, "a"), "");
    EXPECT_EQ(b.param(f, "args", SCOPE_PARAM_STAR), "");
    EXPECT_EQ(b.param(f, "b"), "");
    EXPECT_EQ(b.param(f, "kw", SCOPE_PARAM_DBL_STAR), "");
    b.store(f, "x");
    b.end_first_pass(f);
    scope_t *g = b.function(m, "g");
    b.param(g, "a");
    b.param(g, "args", SCOPE_PARAM_STAR);
    b.param(g, "b");
    b.param(g, "c");
    b.param(g, "kw", SCOPE_PARAM_DBL_STAR);
    b.store(g, "cell");
    b.store(g, "x");
    b.end_first_pass(g);
    scope_t *inner = b.function(g, "inner");
    b.load(inner, "cell");
    b.end_first_pass(inner);
    b.compute_slots();
    EXPECT_EQ(describe(f), "f: pos 1 kwonly 1 locals 5 | a LOCAL@0+param | b LOCAL@1+param | args "
                           "LOCAL@2+star | kw LOCAL@3+dblstar | x LOCAL@4");
    EXPECT_EQ(describe(g), "g: pos 1 kwonly 2 locals 7 | a LOCAL@0+param | b LOCAL@1+param | c "
                           "LOCAL@2+param | args LOCAL@3+star | kw LOCAL@4+dblstar | cell CELL@6 | x LOCAL@5");
    EXPECT_EQ(f->scope_flags, VN_SCOPE_FLAG_VARARGS | VN_SCOPE_FLAG_VARKEYWORDS);
}

// A bare * only opens the keyword-only parameters; *args without keyword-only parameters stays
// where it is.
TEST_F(ScopeTest, BareStarAndTrailingStar) {
    scope_t *m = b.module();
    b.end_first_pass(m);
    scope_t *f = b.function(m, "f");
    b.param(f, "a");
    EXPECT_EQ(b.param(f, nullptr, SCOPE_PARAM_STAR), "");
    b.param(f, "k");
    b.end_first_pass(f);
    scope_t *g = b.function(m, "g");
    b.param(g, "a");
    b.param(g, "rest", SCOPE_PARAM_STAR);
    b.end_first_pass(g);
    b.compute_slots();
    EXPECT_EQ(describe(f), "f: pos 1 kwonly 1 locals 2 | a LOCAL@0+param | k LOCAL@1+param");
    EXPECT_EQ(f->scope_flags, 0);
    EXPECT_EQ(describe(g), "g: pos 1 kwonly 0 locals 2 | a LOCAL@0+param | rest LOCAL@1+star");
}

// A parameter captured by an inner function becomes a cell but keeps its parameter slot (the
// argument binder wraps it at call time); a cell that is not a parameter goes last.
TEST_F(ScopeTest, CapturedParameterKeepsItsSlot) {
    scope_t *m = b.module();
    b.end_first_pass(m);
    scope_t *f = b.function(m, "f");
    b.param(f, "a");
    b.param(f, "b");
    b.store(f, "c");
    b.store(f, "d");
    b.end_first_pass(f);
    scope_t *l = b.scope(f, SCOPE_LAMBDA);
    b.load(l, "b");
    b.load(l, "c");
    b.end_first_pass(l);
    b.compute_slots();
    EXPECT_EQ(describe(f), "f: pos 2 kwonly 0 locals 4 | a LOCAL@0+param | b CELL@1+param | c CELL@3 | d LOCAL@2");
    EXPECT_EQ(describe(l), "<lambda>: pos 2 kwonly 0 locals 2 | b FREE@0 | c FREE@1");
}

TEST_F(ScopeTest, ComprehensionTakesTheIteratorAndClosesOver) {
    scope_t *m = b.module();
    b.end_first_pass(m);
    scope_t *f = b.function(m, "f");
    b.store(f, "n");
    b.end_first_pass(f);
    scope_t *comp = b.scope(f, SCOPE_LIST_COMP);
    b.store(comp, "i");
    b.load(comp, "i");
    b.load(comp, "n");
    b.end_first_pass(comp);
    b.compute_slots();
    EXPECT_EQ(describe(comp), "<listcomp>: pos 2 kwonly 0 locals 3 | '' LOCAL@1+param | i LOCAL@2 | n FREE@0");
}

TEST_F(ScopeTest, GlobalDeclarations) {
    scope_t *m = b.module();
    b.load(m, "counter");
    b.end_first_pass(m);
    scope_t *f = b.function(m, "f");
    EXPECT_EQ(b.global(f, "counter"), "");
    EXPECT_EQ(b.global(f, "counter"), "");  // repeating a declaration is fine
    b.store(f, "counter");
    EXPECT_EQ(b.global(f, "fresh"), "");
    b.end_first_pass(f);
    // an inner function does not see through a global declaration
    scope_t *g = b.function(f, "g");
    b.load(g, "counter");
    b.end_first_pass(g);
    b.compute_slots();
    EXPECT_EQ(describe(f), "f: pos 0 kwonly 0 locals 0 | counter GLOBAL_EXPLICIT | fresh GLOBAL_EXPLICIT");
    EXPECT_EQ(describe(g), "g: pos 0 kwonly 0 locals 0 | counter GLOBAL_EXPLICIT");
    // the module's own record follows the declaration
    EXPECT_EQ(describe(m), "<module>: pos 0 kwonly 0 locals 0 | counter GLOBAL_EXPLICIT");
}

TEST_F(ScopeTest, NonlocalDeclarations) {
    scope_t *m = b.module();
    b.end_first_pass(m);
    scope_t *f = b.function(m, "f");
    b.store(f, "x");
    b.end_first_pass(f);
    scope_t *g = b.function(f, "g");
    EXPECT_EQ(b.nonlocal(g, "x"), "");
    EXPECT_EQ(b.nonlocal(g, "x"), "");  // already free: nothing happens
    b.store(g, "x");
    b.end_first_pass(g);
    b.compute_slots();
    EXPECT_EQ(describe(f), "f: pos 0 kwonly 0 locals 1 | x CELL@0");
    EXPECT_EQ(describe(g), "g: pos 1 kwonly 0 locals 1 | x FREE@0");
}

TEST_F(ScopeTest, DeclarationErrors) {
    scope_t *m = b.module();
    b.store(m, "top");
    EXPECT_EQ(b.nonlocal(m, "top"), "can't declare nonlocal in outer code");
    EXPECT_EQ(b.global(m, "top"), "identifier redefined as global");
    b.end_first_pass(m);

    scope_t *f = b.function(m, "f");
    b.store(f, "x");
    EXPECT_EQ(b.global(f, "x"), "identifier redefined as global");
    EXPECT_EQ(b.nonlocal(f, "x"), "identifier redefined as nonlocal");
    EXPECT_EQ(b.nonlocal(f, "top"), "no binding for nonlocal found");  // module names don't count
    EXPECT_EQ(b.nonlocal(f, "nowhere"), "no binding for nonlocal found");
    b.end_first_pass(f);

    scope_t *p = b.function(m, "p");
    EXPECT_EQ(b.param(p, "a"), "");
    EXPECT_EQ(b.param(p, "a"), "argument name reused");
    EXPECT_EQ(b.param(p, "s", SCOPE_PARAM_STAR), "");
    EXPECT_EQ(b.param(p, "t", SCOPE_PARAM_STAR), "invalid syntax");
    EXPECT_EQ(b.param(p, "kw", SCOPE_PARAM_DBL_STAR), "");
    EXPECT_EQ(b.param(p, "late"), "invalid syntax");
    EXPECT_EQ(b.param(p, "more", SCOPE_PARAM_DBL_STAR), "invalid syntax");

    // a class attribute gives no binding to nonlocal
    scope_t *c = b.class_(f, "C");
    b.store(c, "attr");
    b.end_first_pass(c);
    scope_t *meth = b.function(c, "meth");
    EXPECT_EQ(b.nonlocal(meth, "attr"), "no binding for nonlocal found");
}

// The class keeps a slot for __class__ only when a method closes over it; the class body then
// reaches the cell through that slot. Otherwise the name is an ordinary class-level name.
TEST_F(ScopeTest, ClassCellForSuper) {
    scope_t *m = b.module();
    b.end_first_pass(m);
    scope_t *plain = b.class_(m, "Plain");
    b.store(plain, "__class__");  // a stray assignment in the body: a namespace store
    b.end_first_pass(plain);
    scope_t *c = b.class_(m, "C");
    b.store(c, "meth");
    b.end_first_pass(c);
    scope_t *meth = b.function(c, "meth");
    b.param(meth, "self");
    b.load(meth, "__class__");  // what super() loads
    b.end_first_pass(meth);
    b.compute_slots();
    EXPECT_EQ(describe(plain), "Plain: pos 0 kwonly 0 locals 0 | __class__ GLOBAL_IMPLICIT_ASSIGNED");
    EXPECT_EQ(describe(c), "C: pos 0 kwonly 0 locals 1 | __class__ CELL@0 | meth GLOBAL_IMPLICIT_ASSIGNED");
    EXPECT_EQ(describe(meth), "meth: pos 2 kwonly 0 locals 2 | self LOCAL@1+param | __class__ FREE@0");
}

// vn_emit_common_id_op picks the form of the operation from the identifier's kind.
namespace {
std::string recorded;
void record_local(emit_t *, qstr qst, size_t local_num, int kind) {
    recorded.append(kind == VN_EMIT_IDOP_LOCAL_FAST ? "fast " : "deref ").append(qstr_str(qst));
    recorded.append("@").append(std::to_string(local_num)).append("; ");
}
void record_global(emit_t *, qstr qst, int kind) {
    recorded.append(kind == VN_EMIT_IDOP_GLOBAL_NAME ? "name " : "global ").append(qstr_str(qst)).append("; ");
}
const vn_emit_method_table_id_ops_t recording_table = {record_local, record_global};
}  // namespace

TEST_F(ScopeTest, IdOpChoosesTheForm) {
    scope_t *m = b.module();
    b.store(m, "assigned");
    b.load(m, "used");
    b.end_first_pass(m);
    scope_t *f = b.function(m, "f");
    b.param(f, "arg");
    b.store(f, "cell");
    b.load(f, "used");
    b.global(f, "declared");
    b.end_first_pass(f);
    scope_t *g = b.function(f, "g");
    b.load(g, "cell");
    b.end_first_pass(g);
    b.compute_slots();

    emit_t emit{};
    emit.pass = VN_PASS_SCOPE;  // the first pass emits nothing
    recorded.clear();
    vn_emit_common_id_op(&emit, &recording_table, m, qstr_from_str("assigned"));
    EXPECT_EQ(recorded, "");
    emit.pass = VN_PASS_EMIT;
    for (const char *name : {"assigned", "used"}) {
        vn_emit_common_id_op(&emit, &recording_table, m, qstr_from_str(name));
    }
    for (const char *name : {"arg", "cell", "used", "declared"}) {
        vn_emit_common_id_op(&emit, &recording_table, f, qstr_from_str(name));
    }
    vn_emit_common_id_op(&emit, &recording_table, g, qstr_from_str("cell"));
    EXPECT_EQ(recorded, "name assigned; name used; fast arg@0; deref cell@1; global used; global declared; "
                        "deref cell@0; ");
}
