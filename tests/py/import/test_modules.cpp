// Module objects: creation and registration, the built-in tables, attribute access including a
// module's own __getattr__, and help("modules") over the tables.
#include <algorithm>

#include "import_fixture.h"
#include "py/objmodule.h"

using imp::files;
using imp::run;

TEST_F(ImportTest, NewModuleIsRegisteredOnce) {
    qstr name = qstr_from_str("made");
    vn_obj_t m = vn_obj_new_module(name);
    // Asking again for the same name returns the registered object, not a second module.
    EXPECT_EQ(vn_obj_new_module(name), m);
    EXPECT_EQ(vn_test::to_string(m), "<module 'made'>");
    EXPECT_EQ(vn_obj_dict_get(VN_OBJ_FROM_PTR(&VN_STATE_VM(vn_loaded_modules_dict)), VN_OBJ_NEW_QSTR(name)), m);
    EXPECT_EQ(vn_obj_dict_get(VN_OBJ_FROM_PTR(vn_obj_module_get_globals(m)), VN_OBJ_NEW_QSTR(VN_QSTR___name__)),
              VN_OBJ_NEW_QSTR(name));
}

TEST_F(ImportTest, BuiltinTables) {
    EXPECT_EQ(vn_module_get_builtin(VN_QSTR_sys, false), VN_OBJ_FROM_PTR(&vn_module_sys));
    // The alias is resolved outside the tables: the loop below requires each key to equal its
    // module's __name__, which a 'usys' key for sys would not.
    EXPECT_EQ(vn_module_get_builtin(VN_QSTR_usys, false), VN_OBJ_FROM_PTR(&vn_module_sys));
    EXPECT_EQ(vn_module_get_builtin(VN_QSTR_sys, true), VN_OBJ_NULL);  // not an extensible one
    EXPECT_EQ(vn_module_get_builtin(VN_QSTR_collections, true), VN_OBJ_FROM_PTR(&vn_module_collections));
    // The flag selects the table instead of widening the search. A plain lookup misses
    // collections, so the importer can try the filesystem before asking for the extensible ones.
    EXPECT_EQ(vn_module_get_builtin(VN_QSTR_collections, false), VN_OBJ_NULL);
    EXPECT_EQ(vn_module_get_builtin(qstr_from_str("nothing"), false), VN_OBJ_NULL);
    // Every entry of both tables is a module named as its key.
    for (const vn_map_t *t : {&vn_builtin_module_map, &vn_port_builtin_module_map, &vn_builtin_extensible_module_map}) {
        for (size_t i = 0; i < t->used; i++) {
            vn_obj_t m = t->table[i].value;
            // An assertion that ends the test, since the next check reads the module's globals and
            // needs a real module.
            ASSERT_TRUE(vn_obj_is_type(m, &vn_type_module));
            EXPECT_EQ(vn_obj_dict_get(VN_OBJ_FROM_PTR(vn_obj_module_get_globals(m)), VN_OBJ_NEW_QSTR(VN_QSTR___name__)),
                      t->table[i].key);
        }
    }
}

TEST_F(ImportTest, ModuleAttributes) {
    files["/lib/lazy.py"] =
        "loaded = 'here'\n"
        "def __getattr__(name):\n"
        "    if name == 'missing':\n"
        "        raise AttributeError('no ' + name)\n"
        "    return 'made ' + name\n";
    // __getattr__ is asked only when the module's globals lack the name: `loaded` and the assigned
    // x bypass it, and once x is deleted the lookup falls back to 'made x'.
    EXPECT_EQ(run("import lazy\nprint(lazy.loaded, lazy.anything, lazy.__dict__ is lazy.__dict__)\n"
                  "lazy.x = 1\nprint(lazy.x)\ndel lazy.x\nprint(lazy.x)\n"),
              "here made anything True\n1\nmade x\n");
    // The error raised inside __getattr__ comes through with its own text.
    EXPECT_EQ(run("import lazy\nlazy.missing\n"), "raise AttributeError: no missing");
    EXPECT_EQ(run("import lazy\nfrom lazy import dynamic\nprint(dynamic)\n"), "made dynamic\n");
    // A built-in module refuses the deletion that the module loaded from a file allowed above.
    EXPECT_EQ(run("import gc\ndel gc.collect\n"), "raise AttributeError: can't set attribute 'collect'");
}

// help("modules"): the names of all the tables, sorted, in four columns filled column by column,
// each padded to the next multiple of 18 characters.
TEST_F(ImportTest, HelpModulesLayout) {
    // run() clears `output` first and leaves the printed text there, which the last check
    // compares.
    EXPECT_EQ(run("help('modules')\n").empty(), false);
    std::vector<std::string> names;
    for (const vn_map_t *t : {&vn_builtin_module_map, &vn_port_builtin_module_map, &vn_builtin_extensible_module_map}) {
        for (size_t i = 0; i < t->used; i++) {
            names.push_back(qstr_str(VN_OBJ_QSTR_VALUE(t->table[i].key)));
        }
    }
    std::sort(names.begin(), names.end());
    // Rounds up: 10 names give 3 rows, and the first row takes names 0, 3, 6 and 9.
    size_t rows = (names.size() + 3) / 4;
    std::string expected;
    for (size_t r = 0; r < rows; r++) {
        for (size_t i = r; i < names.size(); i += rows) {
            std::string cell = names[i];
            // At least one space is always added: 5 characters get 13, and a name of exactly 18
            // gets another 18.
            cell.append(18 - cell.size() % 18, ' ');
            expected += cell;
        }
        expected += "\n";
    }
    expected += "Plus any modules on the filesystem\n";
    EXPECT_EQ(imp::output, expected);
}
