// The import machinery over an in-memory filesystem: the path search and the built-in
// tables, module files and packages, sys.modules, failures, circular and relative imports.
#include "import_fixture.h"

#include "py/objmodule.h"

using imp::files;
using imp::run;

TEST_F(ImportTest, PathSearchOrder) {
    files["/lib/mod.py"] = "print('lib')\n";
    files["/mod.py"] = "print('root')\n";
    files["/lib/sys.py"] = "print('shadow')\n";
    // The file is 'mod.py' without a slash because the current directory comes first in the path;
    // the "/" entry would have given '/mod.py'.
    EXPECT_EQ(run("import mod\nprint(mod, mod.__name__)\n"), "root\n<module 'mod' from 'mod.py'> mod\n");
    // An ordinary built-in is used without looking at the filesystem, whatever is there.
    imp::stat_log.clear();
    EXPECT_EQ(run("import sys\nprint(sys)\n"), "<module 'sys'>\n");
    EXPECT_TRUE(imp::stat_log.empty());
    // Every entry in order: the current directory (here the root), "/", "/lib".
    EXPECT_EQ(run("import nowhere\n"), "raise ImportError: no module named 'nowhere'");
    // Three probes per path entry: the bare name, .py, .vpy. The first two groups look alike
    // because the fixture logs the relative "nowhere" as "/nowhere".
    EXPECT_EQ(imp::stat_log, (std::vector<std::string>{"/nowhere", "/nowhere.py", "/nowhere.vpy", "/nowhere",
                                                       "/nowhere.py", "/nowhere.vpy", "/lib/nowhere",
                                                       "/lib/nowhere.py", "/lib/nowhere.vpy"}));
    // `mod` is still bound from the first run. Although the new path leads to /lib/mod.py, 'lib'
    // is not printed: the entry in sys.modules is used before any search.
    EXPECT_EQ(run("import sys\nsys.path = ['/lib']\nimport mod as m2\nprint(m2 is mod)\n"), "True\n");
}

TEST_F(ImportTest, ExtensibleBuiltinsGiveWayToFiles) {
    EXPECT_EQ(run("import collections, io\nprint(collections, io)\n"), "<module 'collections'> <module 'io'>\n");
    files["/lib/collections.py"] = "print('from the drive')\n";
    // A built-in of this kind leaves no entry in sys.modules, as 'array' shows. That is why the
    // file added after the first import of collections still takes effect; the module loaded from
    // the file is registered as usual.
    EXPECT_EQ(run("import sys\nimport array\nimport collections\nprint(collections)\n"
                  "print('array' in sys.modules, 'collections' in sys.modules)\n"),
              "from the drive\n<module 'collections' from '/lib/collections.py'>\nFalse True\n");
}

TEST_F(ImportTest, ModulesAreLoadedOnce) {
    // The print shows how often the body runs: a second execution would add another 'loading'
    // line.
    files["/lib/once.py"] = "print('loading', __name__)\nvalue = 5\n";
    EXPECT_EQ(run("import once\nimport once as again\nprint(once is again, once.value)\n"
                  "import sys\nprint(sys.modules['once'] is once)\n"),
              "loading once\nTrue 5\nTrue\n");
}

TEST_F(ImportTest, SourceIsPreferredOverPrecompiled) {
    files["/lib/both.py"] = "kind = 'source'\n";
    files["/lib/both.vpy"] = "not read";
    // With no .py beside it the .vpy file is found and then refused, hence ValueError below and
    // not the ImportError of a missing module.
    files["/lib/only.vpy"] = "not read either";
    EXPECT_EQ(run("import both\nprint(both.kind, both.__file__)\n"), "source /lib/both.py\n");
    // This build reads no precompiled file; the failed module is not kept.
    EXPECT_EQ(run("import only\n"), "raise ValueError: incompatible .vpy file");
    EXPECT_EQ(run("import sys\nprint('only' in sys.modules)\n"), "False\n");
}

TEST_F(ImportTest, Packages) {
    // `bare` has no __init__.py. It still imports as a module with a __path__, but its repr shows
    // no file.
    files["/lib/bare/inner.py"] = "print('inner')\nx = 1\n";
    files["/lib/pkg/__init__.py"] = "print('pkg init')\nname = 'pkg'\n";
    files["/lib/pkg/sub.py"] = "print('sub')\n";
    files["/lib/pkg/deep/__init__.py"] = "";
    files["/lib/pkg/deep/leaf.py"] = "where = __name__\n";
    EXPECT_EQ(run("import bare\nprint(bare, bare.__path__)\n"), "<module 'bare'> /lib/bare\n");
    EXPECT_EQ(run("import bare.inner\nprint(bare.inner.x)\n"), "inner\n1\n");
    // Parents load first, so 'pkg init' is printed before the leaf is reached. The statement binds
    // only `pkg`; the rest is found through attributes, as each submodule is stored in its parent.
    EXPECT_EQ(run("import pkg.deep.leaf\nprint(pkg.name, pkg.deep.leaf.where)\n"),
              "pkg init\npkg pkg.deep.leaf\n");
    // from-import of a name the package lacks imports the submodule.
    EXPECT_EQ(run("from pkg import sub\nprint(sub.__name__, pkg.sub is sub)\n"), "sub\npkg.sub True\n");
    EXPECT_EQ(run("from pkg import nothing\n"), "raise ImportError: no module named 'pkg.nothing'");
    EXPECT_EQ(run("import bare.missing\n"), "raise ImportError: no module named 'bare.missing'");
    // A non-empty fromlist returns the last module of the dotted name, here pkg.deep; without one
    // the call returns the top package, pkg.
    EXPECT_EQ(run("m = __import__('pkg.deep', None, None, ('x',))\nprint(m.__name__)\n"
                  "print(__import__('pkg.deep').__name__)\n"),
              "pkg.deep\npkg\n");
}

TEST_F(ImportTest, SysModulesMayHoldAnything) {
    files["/lib/real.py"] = "x = 1\n";
    // The 5 is handed back as it is. Being no package, it offers no path on which to look for
    // fake.sub.
    EXPECT_EQ(run("import sys\nsys.modules['fake'] = 5\nimport fake\nprint(fake)\nimport fake.sub\n"),
              "5\nraise ImportError: no module named 'fake.sub'");
    // /lib/real.py exists but is not run, because the entry in sys.modules wins whatever its type.
    EXPECT_EQ(run("import sys\nsys.modules['real'] = 'text'\nimport real\nprint(real)\n"), "text\n");
    // sys.modules still holds 5 under 'fake'; creating a module of that name must give a real
    // module and not return the number.
    EXPECT_EQ(vn_obj_is_type(vn_obj_new_module(qstr_from_str("fake")), &vn_type_module), true);
}

TEST_F(ImportTest, FileBesideADirectoryWins) {
    // The directory has no __init__.py. The bare name is probed before foo.py, so the importer
    // must not settle for the directory; the lack of __path__ shows that it took the file.
    files["/lib/foo/other.py"] = "";
    files["/lib/foo.py"] = "kind = 'file'\n";
    EXPECT_EQ(run("import foo\nprint(foo.kind, hasattr(foo, '__path__'))\n"), "file False\n");
}

TEST_F(ImportTest, FailedImportIsForgottenAndRetried) {
    files["/lib/bad.py"] = "print('trying')\nraise ValueError('broken')\n";
    EXPECT_EQ(run("import bad\n"), "trying\nraise ValueError: broken");
    // The second 'trying' proves that the body ran again. Had the failed module stayed in
    // sys.modules, this import would have quietly returned it half built.
    EXPECT_EQ(run("import sys\nprint('bad' in sys.modules)\nimport bad\n"), "False\ntrying\nraise ValueError: broken");
}

TEST_F(ImportTest, CircularImportsSeeThePartialModule) {
    files["/lib/a.py"] = "first = 1\nimport b\nsecond = 2\n";
    // `a` is registered before its body runs, so this import gets the unfinished module: first is
    // set, second is not. Registering it afterwards would make a and b import each other without
    // end.
    files["/lib/b.py"] = "import a\nprint('b sees', a.first, hasattr(a, 'second'))\n";
    files["/lib/selfish.py"] = "import selfish\nprint('self', selfish.__name__)\n";
    EXPECT_EQ(run("import a\nprint(a.second, a.b.__name__)\n"), "b sees 1 False\n2 b\n");
    EXPECT_EQ(run("import selfish\n"), "self selfish\n");
}

TEST_F(ImportTest, RelativeImports) {
    // Runs while pkg itself is still loading, so the relative import has to work on a partly
    // initialised package.
    files["/lib/pkg/__init__.py"] = "from . import helper\nfrom .helper import value\n";
    files["/lib/pkg/helper.py"] = "value = 'helped'\n";
    files["/lib/pkg/mod.py"] = "from . import helper as h\nfrom .sub import leaf\nwho = h.value + ' ' + leaf.me\n";
    files["/lib/pkg/sub/__init__.py"] = "";
    // Dots count from the containing package: in pkg.sub.leaf one dot means pkg.sub and two mean
    // pkg, where helper lives.
    files["/lib/pkg/sub/leaf.py"] = "from .. import helper\nfrom ..helper import value\nme = __name__ + ':' + value\n";
    // In pkg.sub.far two dots already reach the top package pkg, so four go past it.
    files["/lib/pkg/sub/far.py"] = "from .... import nothing\n";
    EXPECT_EQ(run("import pkg\nprint(pkg.value)\n"), "helped\n");
    EXPECT_EQ(run("import pkg.mod\nprint(pkg.mod.who)\n"), "helped pkg.sub.leaf:helped\n");
    EXPECT_EQ(run("import pkg.sub.far\n"), "raise ImportError: can't perform relative import");
    // __main__ belongs to no package, so even a single dot has nothing to refer to.
    EXPECT_EQ(run("from . import x\n"), "raise ImportError: can't perform relative import");
}

TEST_F(ImportTest, EmptyPathMeansBuiltinsOnly) {
    files["/lib/mod.py"] = "print('loaded')\n";
    EXPECT_EQ(run("import mod\nimport sys\nsaved = sys.path\nsys.path = []\n"
                  "import gc\nprint(gc.__name__)\nimport mod\n"),
              "loaded\ngc\nraise ImportError: no module named 'mod'");
}

TEST_F(ImportTest, ImportArgumentErrors) {
    // The comparison is exact, so an expected text that ends after the colon and space means an
    // exception without a message.
    EXPECT_EQ(run("__import__('')\n"), "raise ValueError: ");
    EXPECT_EQ(run("__import__('sys', level=-1)\n"), "raise ValueError: ");
    // Level 1 makes the import relative, so the globals argument matters, and 5 is no dict.
    EXPECT_EQ(run("__import__('x', 5, None, None, 1)\n"), "raise TypeError: ");
    EXPECT_EQ(run("__import__(5)\n"), "raise TypeError: ");
    EXPECT_EQ(run("exec(5)\n"), "raise TypeError: ");
    EXPECT_EQ(run("__import__('a..b')\n"), "raise ImportError: no module named 'a..b'");
}
