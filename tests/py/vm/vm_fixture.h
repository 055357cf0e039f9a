// Fixture of the interpreter tests: a module assembled through the emitter, the way the
// compiler drives it, and run by the interpreter.
//
//     vmt::Module m;
//     scope_t *f = m.function(m.top(), "f", {"a", "b"});
//     m.code(f, [&](vmt::E &e) { e.load("a"); e.load("b"); e.binop(VN_BINARY_OP_ADD); e.ret(); });
//     m.code(m.top(), [&](vmt::E &e) {
//         e.make_function(f); e.store("f");
//         e.load("f"); e.k(2); e.k(3); e.call(2); e.ret();
//     });
//     EXPECT_EQ(m.run(), "5");
//
// A body is called once per pass: first to collect identifiers (loads and stores declare the
// names, as the compiler's first pass does), then for every emitter pass. It must do the same
// thing every time; labels are numbered in the order the body asks for them.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "../vn_fixture.h"
#include "py/emit.h"
#include "py/objfun.h"
#include "py/objgenerator.h"
#include "py/scope.h"
#include "py/vm.h"

namespace vmt {

class Module;

// The value's repr, or "raise <exception line>" if evaluating it raised.
template <typename F> std::string eval(F &&f) {
    vn_obj_t r = VN_OBJ_NULL;
    vn_obj_t exc = vn_test::catch_exc([&] { r = f(); });
    if (exc != VN_OBJ_NULL) {
        return "raise " + vn_test::exception_line(exc);
    }
    return vn_test::to_string(r);
}

// The emitter of one scope, with short names. Names are resolved the way the compiler
// resolves them (fast slot, cell, global or name lookup) from the scope analysis.
struct E {
    emit_t *emit;
    scope_t *scope;
    Module *module;
    size_t next_label = 0;

    bool collecting() const;
    qstr q(const char *name) const;

    size_t label() {
        return next_label++;
    }
    void place(size_t label);
    void line(size_t line);
    void adjust(int delta);

    // Names.
    void load(const char *name);
    void store(const char *name);
    void del(const char *name);
    void load_global(const char *name);  // LOAD_GLOBAL whatever the scope analysis says
    void load_build_class();

    // Constants.
    void k(vn_int_t v);
    void str(const char *s);
    void obj(vn_obj_t o);
    void none();
    void true_();
    void false_();
    void null();

    // Attributes and subscripts.
    void attr(const char *name);
    void store_attr(const char *name);
    void del_attr(const char *name);
    void method(const char *name);
    void super_method(const char *name);
    void subscr();
    void store_subscr();
    void del_subscr();

    // Stack.
    void pop();
    void dup();
    void dup2();
    void rot2();
    void rot3();

    // Control.
    void jump(size_t label);
    void jump_if(bool cond, size_t label);
    void jump_if_or_pop(bool cond, size_t label);
    void unwind_jump(size_t label, size_t except_depth, bool from_for);
    void setup_except(size_t label);
    void setup_finally(size_t label);
    void setup_with(size_t label);
    void with_cleanup(size_t label);
    void end_finally();
    void pop_except_jump(size_t label);
    void start_except_handler();
    void end_except_handler();
    void get_iter(bool on_stack);
    void for_iter(size_t label);
    void for_iter_end();

    // Values.
    void unop(vn_unary_op_t op);
    void binop(vn_binary_op_t op);
    void build_tuple(size_t n);
    void build_list(size_t n);
    void build_map(size_t n);
    void build_set(size_t n);
    void build_slice(size_t n);
    void store_map();
    void store_comp(scope_kind_t kind, size_t index);
    void unpack(size_t n);
    void unpack_ex(size_t left, size_t right);

    // Functions.
    void make_function(scope_t *child, size_t n_pos_defaults = 0, size_t n_kw_defaults = 0);
    // Loads the cells child closes over (in the order the closure expects) and makes it.
    void make_closure(scope_t *child, size_t n_pos_defaults = 0, size_t n_kw_defaults = 0);
    void call(size_t n_pos, size_t n_kw = 0, size_t star = 0);
    void call_method(size_t n_pos, size_t n_kw = 0, size_t star = 0);
    void ret();
    void raise(size_t n);
    void yield_value();
    void yield_from();
    void import_name(const char *name);
    void import_from(const char *name);
    void import_star();
};

using Body = std::function<void(E &)>;

class Module {
  public:
    Module();

    scope_t *top() const {
        return module_;
    }
    // A function inside parent. Parameters: "a", "*args", "*" (bare star), "**kw"; the last
    // n_defaults positional parameters have defaults.
    scope_t *function(scope_t *parent, const char *name, std::vector<std::string> params = {}, size_t n_defaults = 0);
    scope_t *class_body(scope_t *parent, const char *name);
    // Declares that the body's names are global (`global name`).
    void declare_global(scope_t *s, const char *name);
    void code(scope_t *s, Body body, size_t exc_stack = 0);

    // Builds every scope, then runs the module code with its dictionary as globals and locals.
    // Returns the repr of what the module code returned, or "raise <exception line>".
    std::string run();
    // The module code's result (after run), or the exception it raised.
    vn_obj_t result = VN_OBJ_NULL;
    vn_obj_t exception = VN_OBJ_NULL;

    vn_obj_dict_t *globals() const {
        return globals_;
    }
    vn_obj_t global(const char *name) const;  // null when unbound
    void set_global(const char *name, vn_obj_t value);
    const vn_module_context_t *context() const {
        return context_;
    }
    // The module function itself, after build().
    vn_obj_t build();
    vn_obj_t module_fun() const {
        return module_fun_;
    }
    vn_emit_common_t *common() {
        return &common_;
    }

  private:
    struct entry {
        scope_t *scope;
        Body body;
        size_t exc_stack;
    };
    scope_t *add(scope_t *s, scope_t *parent);
    vn_parse_node_t named_node(unsigned rule, const char *name);
    void emit_scope(entry &en);

    vn_emit_common_t common_;
    scope_t *module_;
    std::vector<scope_t *> scopes_;
    std::vector<entry> entries_;
    std::vector<std::unique_ptr<uintptr_t[]>> nodes_;
    vn_module_context_t *context_ = nullptr;
    vn_obj_dict_t *globals_;
    vn_obj_t module_fun_ = VN_OBJ_NULL;
    bool built_ = false;
};

// A log that native test functions append to, readable from the test.
extern std::string log;
// Installs `log(x)` (appends repr(x) and a space, returns None) into the module's globals.
void install_log(Module &m);

// An iterator the way a Python class makes one: iterating gives the object itself, and its
// __next__ method counts 0 .. n-1, then raises StopIteration.
vn_obj_t new_py_iterator(vn_int_t n);
// A context manager: __enter__ logs "enter" and returns 'ctx'; __exit__(t, v, tb) logs
// "exit" and the repr of its arguments, and returns `swallow`.
vn_obj_t new_context_manager(bool swallow);

// Gives the test types their names in this interpreter instance.
void init_types();

}  // namespace vmt

class VmFixture : public VnFixture {
  protected:
    size_t pystack_bytes() const override {
        return 16 * 1024;
    }
    void SetUp() override {
        VnFixture::SetUp();
        vmt::log.clear();
        vmt::init_types();
    }
};
