// The mount table and path handling: lookups with a drive at "/" and a second volume at "/sd",
// absolute paths, the current directory, import checks, the mount rules, the os-level
// operations at the VFS root, the teardown of Python's mounts and the code reader.
#include <gtest/gtest.h>

#include <string>

#include "py/reader.h"
#include "supervisor/shared/vm_instance.h"
#include "vfs_fixture.h"

namespace {

// A drive mounted at "/" the way the supervisor mounts the internal drive (a record outside the
// heap; the volume is pinned through a spare root since a static record is not scanned), and a
// second volume mounted at "/sd" the way storage.mount does. The fixture's own fields are not
// seen by the collector, hence the pins.
class Vfs : public VfsTest {
  protected:
    // The devices are built over the address of these vectors, so the storage lives in the fixture
    // next to them and lasts for the whole test.
    std::vector<uint8_t> drive_storage, sd_storage;
    RamDevice drive_dev{}, sd_dev{};
    // The mount table links this very record rather than a copy, which lets the teardown test
    // compare its address with the head of the table.
    vn_vfs_mount_t drive_record{};
    vn_obj_t drive = VN_OBJ_NULL, sd = VN_OBJ_NULL;

    void SetUp() override {
        VfsTest::SetUp();
        drive_dev = RamDevice::make(&ram_device_native_type, &drive_storage, 512);
        sd_dev = RamDevice::make(&ram_device_native_type, &sd_storage, 256);
        // raised() runs the lambda and hands back the exception that ended it, or VN_OBJ_NULL when
        // it ran through. Calls that may raise go inside it so that a failure becomes a test
        // result.
        vn_obj_t exc = raised([&] {
            drive = new_volume(&drive_dev);
            // The pin is set before the next call, since anything that allocates could start a
            // collection while only a fixture field refers to the volume.
            VN_STATE_VM(vn_root_spare)[0] = drive;
            // A mount point has to be an existing directory, so the drive needs "/sd" before
            // mount_sd() can succeed.
            call(drive, "mkdir", {str("/sd")});
            call(drive, "mkdir", {str("/lib")});
            put_file(drive, "/code.py", "print(1)\n");
            // This file lies on the drive below the future mount point. It can be reached through
            // the mount table only while the card is not mounted.
            put_file(drive, "/sd/hidden.txt", "under the card");
            // The second field is the length of the path without its terminator: 1 for "/", as it
            // is 3 for "/sd" in NothingMounted.
            drive_record = {"/", 1, drive, nullptr};
            vn_vfs_mount_record(&drive_record);
            // Making the drive the current mount is what lets a relative path such as "code.py"
            // resolve to it before any chdir.
            VN_STATE_VM(vfs_cur) = &drive_record;
            sd = new_volume(&sd_dev);
            VN_STATE_VM(vn_root_spare)[2] = sd;  // unmounted at times: pinned here as well
            put_file(sd, "/card.txt", "on the card");
        });
        ASSERT_EQ(exc, VN_OBJ_NULL) << line(exc);
    }

    // SetUp leaves the card unmounted, so each test decides when "/sd" changes hands. A failing
    // ASSERT here only leaves this helper, not the test that called it.
    void mount_sd() {
        vn_obj_t exc = raised([&] { vn_vfs_mount(sd, str("/sd"), false); });
        ASSERT_EQ(exc, VN_OBJ_NULL) << line(exc);
    }

    // (owner, rest) of a lookup; owner "drive", "sd", "root" or "none".
    std::pair<std::string, std::string> lookup(const char *path) {
        const char *rest = nullptr;
        vn_vfs_mount_t *m = vn_vfs_lookup_path(path, &rest);
        // The two markers are compared before m->obj is read, because they stand for "no record"
        // and must not be followed as pointers.
        std::string owner = m == VN_VFS_ROOT ? "root"
                            : m == VN_VFS_NONE ? "none"
                            : m->obj == drive ? "drive"
                            : m->obj == sd    ? "sd"
                                              : "?";
        // rest is used only for a real mount. For the markers it may still be null, and a
        // std::string must not be built from a null pointer.
        return {owner, vn_vfs_is_mount(m) ? rest : ""};
    }

    std::string cwd() { return text(common_hal_os_getcwd()); }
};

TEST_F(Vfs, LookupFindsTheMostSpecificMount) {
    mount_sd();
    using P = std::pair<std::string, std::string>;
    struct Case {
        const char *path;
        P want;
    };
    // A mount point matches only when the path ends there or goes on with a slash, so "/sdcard"
    // stays on the drive although it begins with "/sd". The rest handed to a volume keeps its
    // leading slash, and "/sd" alone becomes "/".
    const Case cases[] = {
        {"/sd/x", {"sd", "/x"}},           {"/sd", {"sd", "/"}},
        {"/sd/", {"sd", "/"}},             {"/sdcard", {"drive", "/sdcard"}},
        {"/code.py", {"drive", "/code.py"}}, {"/", {"root", ""}},
        {"/lib/a/b.py", {"drive", "/lib/a/b.py"}},
        {"code.py", {"drive", "code.py"}},  // relative: the current mount, unchanged
    };
    for (const Case &c : cases) {
        EXPECT_EQ(lookup(c.path), c.want) << c.path;
    }
}

TEST_F(Vfs, RelativePathsFollowTheCurrentDirectory) {
    mount_sd();
    vn_obj_t exc = raised([&] {
        common_hal_os_chdir("/sd");
        EXPECT_EQ(cwd(), "/sd");
        // The rest comes back without a leading slash: the lookup only picks the volume, and the
        // volume resolves the name against its own directory.
        EXPECT_EQ(lookup("a.txt"), (std::pair<std::string, std::string>{"sd", "a.txt"}));
        vn_obj_t args[2] = {str("a.txt"), str("w")};
        vn_obj_t f = vn_vfs_open(2, args, nullptr);
        call(f, "write", {str("rel")});
        call(f, "close");
        // Reading by absolute path from the card itself shows that the relative open reached the
        // card and not the drive.
        EXPECT_EQ(get_file(sd, "/a.txt"), "rel");

        common_hal_os_chdir("/lib");
        EXPECT_EQ(cwd(), "/lib");
        // From "/lib" the step up ends at "/", after which relative names belong to the drive
        // again.
        common_hal_os_chdir("..");
        EXPECT_EQ(cwd(), "/");
        EXPECT_EQ(lookup("code.py").first, "drive");
    });
    EXPECT_EQ(exc, VN_OBJ_NULL) << line(exc);
}

TEST_F(Vfs, AbsolutePaths) {
    struct Case {
        const char *cwd;
        const char *path;
        const char *want;
    };
    // The work is done on the text: "/abs" and "/a/c" are never created. "/lib" with "../sd/./f"
    // first joins to "/lib/../sd/./f", then ".." drops "lib" and "." vanishes, giving "/sd/f".
    // Going up past the root, as "../.." does from "/lib", stops at "/".
    const Case cases[] = {
        {"/lib", "../..", "/"},        {"/", "a/./b", "/a/./b"},  // no "..": left as it is
        {"/lib", "x.py", "/lib/x.py"}, {"/", "/a/b/../c", "/a/c"},
        {"/lib", "/abs", "/abs"},      {"/lib", "..", "/"},
        {"/lib", "../sd/./f", "/sd/f"}, {"/", "..a/b", "/..a/b"},  // "..a" is a name
    };
    vn_obj_t exc = raised([&] {
        call(drive, "mkdir", {str("/lib/deep")});
        for (const Case &c : cases) {
            // Each case sets its own directory first, so the result does not depend on the case
            // before it.
            common_hal_os_chdir(c.cwd);
            EXPECT_STREQ(common_hal_os_path_abspath(c.path), c.want) << c.cwd << " + " << c.path;
        }
    });
    EXPECT_EQ(exc, VN_OBJ_NULL) << line(exc);
}

TEST_F(Vfs, AFailedChdirChangesNothing) {
    mount_sd();
    vn_obj_t exc = raised([&] { common_hal_os_chdir("/lib"); });
    ASSERT_EQ(exc, VN_OBJ_NULL) << line(exc);
    // Kept for comparison below: a chdir that fails must leave the current mount as well as the
    // directory text untouched.
    vn_vfs_mount_t *cur = VN_STATE_VM(vfs_cur);
    EXPECT_EQ(oserror(raised([&] { common_hal_os_chdir("/nowhere"); })), 2);
    // A file as target gives the same ENOENT (2) as a name that does not exist.
    EXPECT_EQ(oserror(raised([&] { common_hal_os_chdir("/code.py"); })), 2);
    EXPECT_EQ(cwd(), "/lib");
    EXPECT_EQ(VN_STATE_VM(vfs_cur), cur);
    EXPECT_EQ(text(call(drive, "getcwd")), "/lib") << "and the volume's own directory";
}

TEST_F(Vfs, ImportStat) {
    mount_sd();
    struct Case {
        const char *path;
        vn_import_stat_t want;
    };
    // "/" counts as non-existent here because its lookup yields the root marker and not a volume
    // that could be asked. The relative "code.py" goes to the current mount, the drive.
    const Case cases[] = {
        {"/lib", VN_IMPORT_STAT_DIR},          {"/code.py", VN_IMPORT_STAT_FILE},
        {"/nope.py", VN_IMPORT_STAT_NO_EXIST}, {"/sd/card.txt", VN_IMPORT_STAT_FILE},
        {"/sd/hidden.txt", VN_IMPORT_STAT_NO_EXIST},  // the card hides the drive's file
        {"/", VN_IMPORT_STAT_NO_EXIST},        {"code.py", VN_IMPORT_STAT_FILE},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(vn_vfs_import_stat(c.path), c.want) << c.path;
    }
    // Outside every mount.
    vn_obj_t exc = raised([&] { vn_vfs_umount(str("/")); });
    ASSERT_EQ(exc, VN_OBJ_NULL) << line(exc);
    // With the drive's record gone no mount covers this path, and the answer is "does not exist"
    // rather than an exception.
    EXPECT_EQ(vn_vfs_import_stat("/code.py"), VN_IMPORT_STAT_NO_EXIST);
    // The card has its own record in the table, so it stays reachable although the mount around it
    // is gone.
    EXPECT_EQ(vn_vfs_import_stat("/sd/card.txt"), VN_IMPORT_STAT_FILE);
}

TEST_F(Vfs, MountRules) {
    vn_obj_t other = VN_OBJ_NULL;
    std::vector<uint8_t> other_storage;
    RamDevice other_dev = RamDevice::make(&ram_device_native_type, &other_storage, 128);
    vn_obj_t exc = raised([&] { other = new_volume(&other_dev); });
    ASSERT_EQ(exc, VN_OBJ_NULL) << line(exc);
    // Slots 0 and 2 hold the fixture's volumes, so the third volume is pinned in slot 1.
    VN_STATE_VM(vn_root_spare)[1] = other;

    // EPERM (1) marks a place that is already taken or not allowed. A missing directory is
    // reported as a RuntimeError instead, as the next two checks show for a file and for an
    // unknown name.
    EXPECT_EQ(oserror(raised([&] { vn_vfs_mount(other, str("/"), false); })), 1) << "over the root mount";
    EXPECT_EQ(line(raised([&] { vn_vfs_mount(other, str("/code.py"), false); })),
              "RuntimeError: Mount point directory missing");
    EXPECT_EQ(line(raised([&] { vn_vfs_mount(other, str("/nodir"), false); })),
              "RuntimeError: Mount point directory missing");
    mount_sd();
    EXPECT_EQ(oserror(raised([&] { vn_vfs_mount(other, str("/sd"), false); })), 1) << "twice at one path";
    // The directory is created first, so that the refusal below can only come from the nesting and
    // not from a missing mount point.
    exc = raised([&] { call(sd, "mkdir", {str("/inner")}); });
    ASSERT_EQ(exc, VN_OBJ_NULL) << line(exc);
    EXPECT_EQ(oserror(raised([&] { vn_vfs_mount(other, str("/sd/inner"), false); })), 1) << "inside a mount";
    exc = raised([&] { vn_vfs_mount(other, str("/lib"), true); });
    EXPECT_EQ(exc, VN_OBJ_NULL) << "inside the root mount is fine: " << line(exc);

    // A read-only mount belongs to the USB host while concurrent-write protection is on.
    EXPECT_EQ(vn_load_attr(other, q("readonly")), vn_const_true);
    // The card was mounted with false as its last argument, the other volume with true. The
    // attribute follows that choice.
    EXPECT_EQ(vn_load_attr(sd, q("readonly")), vn_const_false);
    EXPECT_EQ(vn_vfs_getmount(str("/lib")), other);
    EXPECT_EQ(vn_vfs_getmount(str("/")), drive);
    // getmount wants the exact mount point. A path below one, even where a lookup would find the
    // volume, gives EINVAL (22).
    EXPECT_EQ(oserror(raised([&] { vn_vfs_getmount(str("/lib/x")); })), 22);
}

TEST_F(Vfs, Unmounting) {
    mount_sd();
    // The card is made the current mount on purpose, so that unmounting it has to replace vfs_cur
    // as well.
    vn_obj_t exc = raised([&] { common_hal_os_chdir("/sd"); });
    ASSERT_EQ(exc, VN_OBJ_NULL) << line(exc);
    exc = raised([&] { vn_vfs_umount(str("/sd")); });
    ASSERT_EQ(exc, VN_OBJ_NULL) << line(exc);
    EXPECT_EQ(lookup("/sd/x").first, "drive");
    EXPECT_EQ(VN_STATE_VM(vfs_cur), VN_VFS_ROOT) << "the current mount went with it";
    EXPECT_EQ(oserror(raised([&] { vn_vfs_umount(str("/sd")); })), 22) << "not mounted any more";
    EXPECT_EQ(oserror(raised([&] { vn_vfs_umount(sd); })), 22);
    // The same volume object can be mounted again after an unmount. This time it is taken off by
    // object instead of by path.
    mount_sd();
    exc = raised([&] { vn_vfs_umount(sd); });
    EXPECT_EQ(exc, VN_OBJ_NULL) << "by object: " << line(exc);
    EXPECT_EQ(lookup("/sd").first, "drive");
}

TEST_F(Vfs, TheVfsRootItself) {
    mount_sd();
    vn_obj_t exc = raised([&] {
        vn_obj_t names = vn_vfs_listdir(str("/"));
        size_t n;
        vn_obj_t *items;
        vn_obj_get_array(names, &n, &items);
        // A set keeps the comparison independent of the order in which the directory is read.
        std::set<std::string> got;
        for (size_t i = 0; i < n; i++) {
            got.insert(text(items[i]));
        }
        // "sd" shows up because the drive has a directory of that name, and the names come without
        // a leading slash.
        EXPECT_EQ(got, (std::set<std::string>{"sd", "lib", "code.py"})) << "the root mount's listing";
        common_hal_os_chdir("/sd");
        // VN_OBJ_NULL stands for a call without an argument.
        vn_obj_get_array(vn_vfs_listdir(VN_OBJ_NULL), &n, &items);
        ASSERT_EQ(n, 1u) << "the current directory";
        EXPECT_EQ(text(items[0]), "card.txt");
    });
    EXPECT_EQ(exc, VN_OBJ_NULL) << line(exc);

    EXPECT_EQ(oserror(raised([&] { vn_vfs_remove(str("/")); })), 1);
    EXPECT_EQ(oserror(raised([&] { vn_vfs_mkdir(str("/")); })), 17);
    EXPECT_EQ(oserror(raised([&] { vn_vfs_mkdir(str("/sd")); })), 17) << "a mount point";
    EXPECT_EQ(oserror(raised([&] { vn_vfs_rename(str("/code.py"), str("/sd/code.py")); })), 1) << "across mounts";
    exc = raised([&] {
        // The trailing slash is accepted. Both paths of the rename that follows lie on the card,
        // which is what makes it allowed, unlike the one from the drive to the card above.
        vn_vfs_mkdir(str("/sd/new/"));
        vn_vfs_rename(str("/sd/card.txt"), str("/sd/new/card.txt"));
        EXPECT_EQ(get_file(sd, "/new/card.txt"), "on the card");
    });
    EXPECT_EQ(exc, VN_OBJ_NULL) << line(exc);
}

TEST_F(Vfs, NothingMounted) {
    vn_obj_t exc = raised([&] { vn_vfs_umount(str("/")); });
    ASSERT_EQ(exc, VN_OBJ_NULL) << line(exc);
    exc = raised([&] {
        vn_obj_t *items;
        // With no volume to ask, the VFS answers for "/" itself: a directory (0x4000) of size 0.
        vn_obj_get_array_fixed_n(vn_vfs_stat(str("/")), 10, &items);
        EXPECT_EQ(integer(items[0]), 0x4000);
        EXPECT_EQ(integer(items[6]), 0);
        common_hal_os_chdir("/");  // allowed with no root mount
    });
    EXPECT_EQ(exc, VN_OBJ_NULL) << line(exc);
    // ENODEV (19) says that no mount covers the path, in contrast to ENOENT from a volume that was
    // asked and lacks the name.
    EXPECT_EQ(oserror(raised([&] { vn_vfs_remove(str("/x")); })), 19);
    EXPECT_EQ(oserror(raised([&] { common_hal_os_chdir("/x"); })), 19);
    vn_obj_t args[1] = {str("/code.py")};
    EXPECT_EQ(oserror(raised([&] { vn_vfs_open(1, args, nullptr); })), 19);

    // With mounts but none at "/", the VFS root lists the mount points.
    vn_vfs_mount_t sd_record = {"/sd", 3, sd, nullptr};
    // The record is linked by hand, so "/sd" needs no directory below it and no root mount.
    vn_vfs_mount_record(&sd_record);
    exc = raised([&] {
        vn_obj_t names = vn_vfs_listdir(str("/"));
        size_t n;
        vn_obj_t *items;
        vn_obj_get_array(names, &n, &items);
        ASSERT_EQ(n, 1u);
        EXPECT_EQ(text(items[0]), "sd");
        EXPECT_EQ(get_file(sd, "/card.txt"), "on the card");
    });
    EXPECT_EQ(exc, VN_OBJ_NULL) << line(exc);
    // sd_record is a local variable, so the table must let go of it before the test returns.
    // Otherwise the base teardown could follow a pointer into a dead stack frame.
    VN_STATE_VM(vfs_mount_table) = nullptr;
}

TEST_F(Vfs, TeardownUnmountsWhatPythonMounted) {
    mount_sd();
    // The card is left as the current mount, so the teardown also has to move vfs_cur back to the
    // drive.
    vn_obj_t exc = raised([&] { common_hal_os_chdir("/sd"); });
    ASSERT_EQ(exc, VN_OBJ_NULL) << line(exc);
    vm_instance_unmount_python_mounts();
    EXPECT_EQ(VN_STATE_VM(vfs_mount_table), &drive_record) << "the drive's record stays";
    EXPECT_EQ(drive_record.next, nullptr);
    EXPECT_EQ(VN_STATE_VM(vfs_cur), &drive_record);
    EXPECT_EQ(VN_STATE_VM(cwd_path), nullptr);
    EXPECT_FALSE(vm_instance_mount_table_empty());
    EXPECT_TRUE(vm_instance_path_is_file("/code.py"));
    // A directory is no file, so existing is not enough.
    EXPECT_FALSE(vm_instance_path_is_file("/lib"));
    // The path now leads to the drive's own "/sd" directory, which holds hidden.txt but no
    // card.txt.
    EXPECT_FALSE(vm_instance_path_is_file("/sd/card.txt"));
}

TEST_F(Vfs, TheCodeReaderReadsAFileToItsEnd) {
    std::string source;
    // Ten lines of 6 bytes and ninety of 7 make 690 bytes, more than one 512-byte sector, so the
    // reader has to go on past the first sector.
    for (int i = 0; i < 100; i++) {
        source += "x = " + std::to_string(i) + "\n";
    }
    vn_obj_t exc = raised([&] {
        put_file(drive, "/long.py", source);
        vn_reader_t reader;
        // The name is relative and is found through the current mount, the drive.
        vn_reader_new_file(&reader, "long.py");
        std::string got;
        // c is wider than a byte so that the end marker stays distinct from the data. The cast
        // happens only after that comparison.
        for (uint32_t c; (c = reader.readbyte(reader.data)) != VN_READER_EOF;) {
            got += (char)c;
        }
        EXPECT_EQ(reader.readbyte(reader.data), VN_READER_EOF) << "and stays at the end";
        reader.close(reader.data);
        EXPECT_EQ(got, source);
    });
    EXPECT_EQ(exc, VN_OBJ_NULL) << line(exc);
    EXPECT_EQ(oserror(raised([&] {
                  vn_reader_t reader;
                  vn_reader_new_file(&reader, "/none.py");
              })),
              2);
}

TEST_F(Vfs, OpenTakesTheBuiltinsArguments) {
    vn_obj_t exc = raised([&] {
        vn_obj_t args[] = {str("/code.py")};
        vn_obj_t f = vn_vfs_open(1, args, nullptr);
        EXPECT_TRUE(vn_obj_is_type(f, &vn_type_vfs_fat_textio)) << "mode 'r' by default";
        EXPECT_EQ(text(call(f, "read")), "print(1)\n");
        // The path may be bytes too, and the buffering and encoding arguments are accepted by
        // position after the mode.
        vn_obj_t all[] = {bytes("/code.py"), str("rb"), VN_OBJ_NEW_SMALL_INT(0), str("utf-8")};
        f = vn_vfs_open(4, all, nullptr);
        EXPECT_TRUE(vn_obj_is_type(f, &vn_type_vfs_fat_fileio));
    });
    EXPECT_EQ(exc, VN_OBJ_NULL) << line(exc);
}

}  // namespace
