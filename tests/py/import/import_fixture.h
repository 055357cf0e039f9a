// Fixture of the import tests: an interpreter instance with a small in-memory filesystem
// mounted at "/", so that imports go the whole way a board's do: the import check of the
// mount table and the file reader of the virtual filesystem. A test writes files, runs Python
// source in __main__ and compares what it printed.
//
//     files["/lib/mod.py"] = "x = 1\n";
//     EXPECT_EQ(run("import mod\nprint(mod.x)\n"), "1\n");
//
// Directories are implied by the files below them. Every path the import check is asked about
// is logged in stat_log, in order, as an absolute path.
#pragma once

#include <map>
#include <string>
#include <vector>

#include "../vn_fixture.h"

namespace imp {

extern std::map<std::string, std::string> files;
extern std::vector<std::string> stat_log;
extern std::string output;

// Runs source text as the __main__ module; returns what it printed, followed by
// "raise <exception line>" when it raised.
std::string run(const char *source);

// Mounts the in-memory filesystem at "/".
void mount();

}  // namespace imp

class ImportTest : public VnFixture {
  protected:
    void SetUp() override {
        VnFixture::SetUp();
        imp::files.clear();
        imp::stat_log.clear();
        imp::output.clear();
        imp::mount();
        // The import path of a board: the current directory, the root, /lib.
        vn_obj_t path = VN_STATE_VM(vn_sys_path_obj);
        vn_obj_list_append(path, VN_OBJ_NEW_QSTR(qstr_from_str("/")));
        vn_obj_list_append(path, VN_OBJ_NEW_QSTR(qstr_from_str("/lib")));
    }
    void TearDown() override {
        // The compiler's working memory is given back explicitly, and blocks that are already
        // garbage may still point into it until the next collection; the verifier looks at
        // every block, so collect first.
        collect();
        VnFixture::TearDown();
    }
};
