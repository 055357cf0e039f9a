// Names (locals, globals, the builtins override and table), the import hooks, raising objects,
// and the pending-exception checks.
#include "rt_fixture.h"

using rt::eval;
using rt::I;
using rt::Q;

class NamesTest : public RtFixture {
  protected:
    // A fresh dictionary as the current locals (a class body or a function's exec).
    vn_obj_dict_t *new_locals() {
        return static_cast<vn_obj_dict_t *>(VN_OBJ_TO_PTR(vn_obj_new_dict(2)));
    }
    vn_obj_t module(qstr name) {
        vn_obj_module_t *m = vn_obj_malloc<vn_obj_module_t>(&vn_type_module);
        m->globals = static_cast<vn_obj_dict_t *>(VN_OBJ_TO_PTR(vn_obj_new_dict(2)));
        vn_obj_dict_store(VN_OBJ_FROM_PTR(m->globals), VN_OBJ_NEW_QSTR(VN_QSTR___name__), VN_OBJ_NEW_QSTR(name));
        return VN_OBJ_FROM_PTR(m);
    }
};

TEST_F(NamesTest, LookupOrder) {
    qstr x = qstr_from_str("x");
    // Built-ins are found last, and a missing name is a NameError.
    EXPECT_EQ(vn_load_name(VN_QSTR_int), VN_OBJ_FROM_PTR(&vn_type_int));
    EXPECT_EQ(eval([&] { return vn_load_global(x); }), "raise NameError: name 'x' isn't defined");

    // Globals shadow built-ins; at module level locals are the globals.
    vn_store_name(VN_QSTR_int, I(1));
    EXPECT_EQ(vn_load_global(VN_QSTR_int), I(1));
    vn_delete_global(VN_QSTR_int);
    EXPECT_EQ(vn_load_global(VN_QSTR_int), VN_OBJ_FROM_PTR(&vn_type_int));

    // Separate locals are searched first by LOAD_NAME only.
    vn_obj_dict_t *globals = vn_globals_get();
    vn_locals_set(new_locals());
    vn_store_global(x, I(1));
    vn_store_name(x, I(2));
    EXPECT_EQ(vn_load_name(x), I(2));
    EXPECT_EQ(vn_load_global(x), I(1));
    vn_delete_name(x);
    EXPECT_EQ(vn_load_name(x), I(1));
    vn_locals_set(globals);

    // The builtins override shadows the table for every lookup.
    VN_STATE_VM(vn_module_builtins_override_dict) = new_locals();
    vn_obj_dict_store(VN_OBJ_FROM_PTR(VN_STATE_VM(vn_module_builtins_override_dict)), VN_OBJ_NEW_QSTR(VN_QSTR_int), I(3));
    EXPECT_EQ(vn_load_name(VN_QSTR_int), I(3));
    EXPECT_EQ(vn_load_build_class(), VN_OBJ_FROM_PTR(&vn_identity_obj));
    vn_obj_dict_store(VN_OBJ_FROM_PTR(VN_STATE_VM(vn_module_builtins_override_dict)),
                      VN_OBJ_NEW_QSTR(VN_QSTR___build_class__), I(4));
    EXPECT_EQ(vn_load_build_class(), I(4));
}

TEST_F(NamesTest, DeletingMissingNames) {
    qstr y = qstr_from_str("undefined_global");
    vn_obj_t exc = vn_test::catch_exc([&] { vn_delete_global(y); });
    EXPECT_TRUE(vn_obj_exception_match(exc, &vn_type_KeyError));
    exc = vn_test::catch_exc([&] { vn_delete_name(y); });
    EXPECT_TRUE(vn_obj_exception_match(exc, &vn_type_KeyError));
}

// A jump out of a region that switched the globals and locals restores them.
TEST_F(NamesTest, GlobalsRestoredOnUnwind) {
    vn_obj_dict_t *globals = vn_globals_get();
    vn_obj_dict_t *other = new_locals();
    vn_obj_t exc = vn_test::catch_exc([&] {
        nlr_jump_callback_node_globals_locals_t ctx;
        ctx.globals = vn_globals_get();
        ctx.locals = vn_locals_get();
        nlr_push_jump_callback(&ctx.callback, vn_globals_locals_set_from_nlr_jump_callback);
        vn_globals_set(other);
        vn_locals_set(other);
        vn_raise_ValueError("inside");
    });
    EXPECT_NE(exc, VN_OBJ_NULL);
    EXPECT_EQ(vn_globals_get(), globals);
    EXPECT_EQ(vn_locals_get(), globals);
}

TEST_F(NamesTest, ImportHooks) {
    vn_obj_t pkg = module(qstr_from_str("pkg"));
    rt::import_result = pkg;
    // The default __import__ gets (name, globals, None, fromlist, level).
    EXPECT_EQ(vn_import_name(qstr_from_str("pkg"), vn_const_none, I(0)), pkg);
    EXPECT_EQ(vn_test::to_string(rt::import_args[0]), "'pkg'");
    EXPECT_EQ(rt::import_args[1], VN_OBJ_FROM_PTR(vn_globals_get()));
    EXPECT_EQ(rt::import_args[2], vn_const_none);
    EXPECT_EQ(rt::import_args[4], I(0));

    // An __import__ in the builtins override is called instead.
    VN_STATE_VM(vn_module_builtins_override_dict) = new_locals();
    vn_obj_dict_store(VN_OBJ_FROM_PTR(VN_STATE_VM(vn_module_builtins_override_dict)), VN_OBJ_NEW_QSTR(VN_QSTR___import__),
                      VN_OBJ_FROM_PTR(&vn_identity_obj));
    EXPECT_EQ(eval([&] { return vn_import_name(qstr_from_str("pkg"), vn_const_none, I(0)); }),
              "raise TypeError: function takes 1 positional arguments but 5 were given");
    VN_STATE_VM(vn_module_builtins_override_dict) = nullptr;

    // import-from: an attribute, else a submodule of a package, else ImportError.
    vn_obj_dict_store(VN_OBJ_FROM_PTR(vn_obj_module_get_globals(pkg)), Q("attr"), I(5));
    EXPECT_EQ(vn_import_from(pkg, qstr_from_str("attr")), I(5));
    EXPECT_EQ(eval([&] { return vn_import_from(pkg, qstr_from_str("sub")); }),
              "raise ImportError: can't import name sub");
    vn_obj_dict_store(VN_OBJ_FROM_PTR(vn_obj_module_get_globals(pkg)), VN_OBJ_NEW_QSTR(VN_QSTR___path__), Q("/lib/pkg"));
    vn_obj_t sub = module(qstr_from_str("pkg.sub"));
    rt::import_result = sub;
    EXPECT_EQ(vn_import_from(pkg, qstr_from_str("sub")), sub);
    EXPECT_EQ(vn_test::to_string(rt::import_args[0]), "'pkg.sub'");
    EXPECT_EQ(rt::import_args[3], vn_const_true);
    EXPECT_EQ(rt::import_args[4], I(0));
}

TEST_F(NamesTest, ImportStarSkipsPrivateNames) {
    vn_obj_t m = module(qstr_from_str("m"));
    vn_obj_t g = VN_OBJ_FROM_PTR(vn_obj_module_get_globals(m));
    vn_obj_dict_store(g, Q("public"), I(1));
    vn_obj_dict_store(g, Q("_private"), I(2));
    vn_locals_set(new_locals());
    vn_import_all(m);
    vn_map_t *locals = &vn_locals_get()->map;
    ASSERT_NE(vn_map_lookup(locals, Q("public"), VN_MAP_LOOKUP), nullptr);
    EXPECT_EQ(vn_map_lookup(locals, Q("public"), VN_MAP_LOOKUP)->value, I(1));
    EXPECT_EQ(vn_map_lookup(locals, Q("_private"), VN_MAP_LOOKUP), nullptr);
    EXPECT_EQ(vn_map_lookup(locals, VN_OBJ_NEW_QSTR(VN_QSTR___name__), VN_MAP_LOOKUP), nullptr);
}

TEST_F(NamesTest, MakeRaiseObj) {
    EXPECT_EQ(vn_test::exception_line(vn_make_raise_obj(I(5))), "TypeError: exceptions must derive from BaseException");
    vn_obj_t made = vn_make_raise_obj(VN_OBJ_FROM_PTR(&vn_type_ValueError));
    EXPECT_TRUE(vn_obj_is_type(made, &vn_type_ValueError));
    vn_obj_t exc = vn_obj_new_exception(&vn_type_KeyError);
    EXPECT_EQ(vn_make_raise_obj(exc), exc);
}

// Ctrl-C: the pre-made KeyboardInterrupt with an empty traceback, raised at the next check.
TEST_F(NamesTest, PendingKeyboardInterrupt) {
    vn_obj_t kbd = VN_OBJ_FROM_PTR(&VN_STATE_VM(vn_kbd_exception));
    vn_obj_exception_add_traceback(kbd, VN_QSTR_main, 3, VN_QSTR_main);
    vn_sched_keyboard_interrupt();
    vn_obj_t exc = vn_test::catch_exc([] { vn_event_handle_nowait(); });
    EXPECT_EQ(exc, kbd);
    size_t n;
    size_t *tb;
    vn_obj_exception_get_traceback(exc, &n, &tb);
    EXPECT_EQ(n, 0u);
    EXPECT_FALSE(vn_pending_exception_is_set());
    EXPECT_EQ(vn_test::catch_exc([] { vn_event_handle_nowait(); }), VN_OBJ_NULL);
}
