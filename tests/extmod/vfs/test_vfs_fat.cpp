// FAT volumes as filesystem objects: files and their modes, the tree operations and their
// errors, write protection, times, labels, devices that fail, and the fast-seek table.
#include <gtest/gtest.h>

#include <functional>
#include <set>
#include <string>
#include <tuple>

#include "py/gc.h"
#include "py/lexer.h"
#include "py/objmodule.h"
#include "py/stream.h"
#include "shared-bindings/storage/__init__.h"
#include "vfs_fixture.h"

namespace {

// A formatted volume mounted at "/" (the mount table keeps it alive across collections), over a
// device of the kind the test is parameterised with.
class FatVolume : public VfsTest, public testing::WithParamInterface<const vn_obj_type_t *> {
  protected:
    // The device works on this vector through its address, so both are fields and live as long as
    // the mounted volume is in use.
    std::vector<uint8_t> storage;
    RamDevice dev{};
    vn_obj_t vfs = VN_OBJ_NULL;

    const vn_obj_type_t *device_type() const { return GetParam(); }

    void SetUp() override {
        VfsTest::SetUp();
        dev = RamDevice::make(device_type(), &storage, 1024);
        vn_obj_t exc = raised([&] {
            vfs = new_volume(&dev);
            vn_vfs_mount(vfs, str("/"), false);
        });
        ASSERT_EQ(exc, VN_OBJ_NULL) << line(exc);
    }

    // The stat tuple as numbers.
    std::vector<long long> stat(const std::string &path) {
        // The method is called on the volume itself and not through the mount table, as in the
        // other helpers of this fixture.
        vn_obj_t st = call(vfs, "stat", {str(path)});
        size_t n;
        vn_obj_t *items;
        vn_obj_get_array(st, &n, &items);
        std::vector<long long> out;
        for (size_t i = 0; i < n; i++) {
            vn_obj_t v = items[i];
            // A number that does not fit a small int arrives as an int object, which can happen
            // with the time stamps, so both forms are unpacked.
            out.push_back(VN_OBJ_IS_SMALL_INT(v) ? VN_OBJ_SMALL_INT_VALUE(v) : (long long)vn_obj_int_get_checked(v));
        }
        return out;
    }

    // Returns (name, type, size) for each entry. The set makes the comparisons independent of
    // directory order, and the remaining item of the entry is checked to be 0 on the way.
    std::set<std::tuple<std::string, int, int>> listing(vn_obj_t path) {
        std::set<std::tuple<std::string, int, int>> out;
        vn_obj_t it = vn_getiter(call(vfs, "ilistdir", {path}), nullptr);
        for (vn_obj_t e; (e = vn_iternext(it)) != VN_OBJ_STOP_ITERATION;) {
            vn_obj_t *items;
            vn_obj_get_array_fixed_n(e, 4, &items);
            EXPECT_EQ(integer(items[2]), 0);
            out.insert({text(items[0]), integer(items[1]), integer(items[3])});
        }
        return out;
    }
};

// Each TEST_P below runs once per device type: once with transfers through Python methods and once
// with native calls.
INSTANTIATE_TEST_SUITE_P(Devices, FatVolume,
                         testing::Values(&ram_device_python_type, &ram_device_native_type),
                         [](const testing::TestParamInfo<const vn_obj_type_t *> &info) {
                             // The text becomes part of the test's name, where gtest accepts only
                             // letters, digits and underscores.
                             return info.param == &ram_device_python_type ? "PythonMethods" : "NativeCalls";
                         });

TEST_P(FatVolume, TextAndBytesFiles) {
    vn_obj_t exc = raised([&] {
        vn_obj_t f = open(vfs, "/t.txt", "w");
        EXPECT_TRUE(vn_obj_is_type(f, &vn_type_vfs_fat_textio));
        // write() counts bytes, not characters: 7 for the first line (the accented letter takes
        // two), 8 for the second (the euro sign takes three) and 3 for "end", 18 in total for 15
        // characters.
        EXPECT_EQ(integer(call(f, "write", {str("h\xC3\xA9llo\nw\xE2\x82\xACrld\nend")})), 18);
        call(f, "close");
        call(f, "close");  // closing again is no error

        f = open(vfs, "/t.txt", "r");
        vn_obj_t first = call(f, "read", {VN_OBJ_NEW_SMALL_INT(2)});
        EXPECT_TRUE(vn_obj_is_str(first));
        EXPECT_EQ(text(first), "h\xC3\xA9") << "two characters, three bytes";
        EXPECT_EQ(text(call(f, "readline")), "llo\n");
        // The limit counts characters as well: "w" and the euro sign are two characters in four
        // bytes, and the line is cut there without a newline.
        EXPECT_EQ(text(call(f, "readline", {VN_OBJ_NEW_SMALL_INT(2)})), "w\xE2\x82\xAC");
        // tell() gives a byte position: 7 bytes of the first line plus the 4 just read.
        EXPECT_EQ(integer(call(f, "tell")), 11);
        EXPECT_EQ(text(call(f, "read")), "rld\nend");
        EXPECT_EQ(text(call(f, "read")), "") << "at the end";
        // Whence 2 counts from the end: 18 - 3 = 15, the first byte of "end".
        EXPECT_EQ(integer(call(f, "seek", {VN_OBJ_NEW_SMALL_INT(-3), VN_OBJ_NEW_SMALL_INT(2)})), 15);
        EXPECT_EQ(text(call(f, "read")), "end");
        // The read above stopped at the end of the file, so readlines needs the rewind to see
        // anything.
        call(f, "seek", {VN_OBJ_NEW_SMALL_INT(0)});
        vn_obj_t lines = call(f, "readlines");
        size_t n;
        vn_obj_t *items;
        vn_obj_get_array(lines, &n, &items);
        // The last line counts although no newline ends it.
        ASSERT_EQ(n, 3u);
        EXPECT_EQ(text(items[2]), "end");
        call(f, "close");

        // Bytes mode, appending, reading and writing one file.
        put_file(vfs, "/b.bin", std::string("\x00\x01\x02", 3));
        f = open(vfs, "/b.bin", "ab");
        EXPECT_TRUE(vn_obj_is_type(f, &vn_type_vfs_fat_fileio));
        call(f, "write", {bytes("\x03")});
        call(f, "close");
        EXPECT_EQ(get_file(vfs, "/b.bin"), std::string("\x00\x01\x02\x03", 4));
        f = open(vfs, "/b.bin", "r+b");
        // Reading two bytes moves the shared file position to 2, so the write that follows
        // replaces bytes 2 and 3 and leaves the length at 4.
        vn_obj_t two = call(f, "read", {VN_OBJ_NEW_SMALL_INT(2)});
        EXPECT_TRUE(vn_obj_is_bytes(two));
        call(f, "write", {bytes("ZZ")});
        call(f, "close");
        EXPECT_EQ(get_file(vfs, "/b.bin"), std::string("\x00\x01ZZ", 4));
        // The buffer is one byte shorter than the file, so readinto has to stop at the buffer's
        // size and report 3.
        vn_obj_t buf = vn_obj_new_bytearray(3, nullptr);
        f = open(vfs, "/b.bin", "rb");
        EXPECT_EQ(integer(call(f, "readinto", {buf})), 3);
        call(f, "close");
    });
    EXPECT_EQ(exc, VN_OBJ_NULL) << line(exc);
}

TEST_P(FatVolume, IterationAndContextManagement) {
    vn_obj_t exc = raised([&] {
        put_file(vfs, "/lines", "a\nbb\nccc");
        vn_obj_t f = open(vfs, "/lines", "r");
        // __enter__ must give back the file itself, since that is what a with statement binds to
        // its name.
        EXPECT_EQ(call(f, "__enter__"), f);
        std::vector<std::string> got;
        vn_obj_t it = vn_getiter(f, nullptr);
        for (vn_obj_t l; (l = vn_iternext(it)) != VN_OBJ_STOP_ITERATION;) {
            got.push_back(text(l));
        }
        // Iterating yields lines with their newline kept, and the unterminated "ccc" as the last
        // item.
        EXPECT_EQ(got, (std::vector<std::string>{"a\n", "bb\n", "ccc"}));
        // __exit__ closes the file, also when it is called with three None values, meaning that no
        // exception ended the block.
        call(f, "__exit__", {vn_const_none, vn_const_none, vn_const_none});
        vn_obj_t after = raised([&] { call(f, "read"); });
        EXPECT_EQ(oserror(after), 22) << "a closed file";
    });
    EXPECT_EQ(exc, VN_OBJ_NULL) << line(exc);
}

TEST_P(FatVolume, OpenErrors) {
    vn_obj_t exc = raised([&] { open(vfs, "/missing.txt", "r"); });
    EXPECT_EQ(oserror(exc), 2);
    // The message carries the path that was asked for, not just the error number.
    EXPECT_EQ(line(exc), "OSError: [Errno 2] No such file/directory: /missing.txt");
    exc = raised([&] {
        put_file(vfs, "/there", "x");
        open(vfs, "/there", "x");
    });
    EXPECT_EQ(oserror(exc), 17) << "exclusive creation of an existing file";
    // Mode "w" creates a file but not the directories leading to it, hence ENOENT (2).
    exc = raised([&] { open(vfs, "/nodir/file", "w"); });
    EXPECT_EQ(oserror(exc), 2);
}

TEST_P(FatVolume, TreeOperations) {
    vn_obj_t exc = raised([&] {
        call(vfs, "mkdir", {str("/d")});
        put_file(vfs, "/d/one", "1");
        put_file(vfs, "/d/three", "333");
        call(vfs, "mkdir", {str("/d/sub")});
        using L = std::set<std::tuple<std::string, int, int>>;
        // 0x8000 marks a regular file and 0x4000 a directory. Files report their length in bytes,
        // directories 0.
        EXPECT_EQ(listing(str("/d")), (L{{"one", 0x8000, 1}, {"three", 0x8000, 3}, {"sub", 0x4000, 0}}));
        vn_obj_t it = vn_getiter(call(vfs, "ilistdir", {bytes("/d")}), nullptr);
        vn_obj_t *items;
        // The path type decides the type of the names, so the first entry is enough to see it.
        vn_obj_get_array_fixed_n(vn_iternext(it), 4, &items);
        EXPECT_TRUE(vn_obj_is_bytes(items[0])) << "bytes path, bytes names";

        // Each refusal has its own errno: 17 (EEXIST) for a name in use, 20 (ENOTDIR) for rmdir on
        // a file, 21 (EISDIR) for remove on a directory, 13 (EACCES) for a directory with contents
        // and 2 (ENOENT) for a missing name.
        EXPECT_EQ(oserror(raised([&] { call(vfs, "mkdir", {str("/d")}); })), 17);
        EXPECT_EQ(oserror(raised([&] { call(vfs, "rmdir", {str("/d/one")}); })), 20);
        EXPECT_EQ(oserror(raised([&] { call(vfs, "remove", {str("/d/sub")}); })), 21);
        EXPECT_EQ(oserror(raised([&] { call(vfs, "rmdir", {str("/d")}); })), 13) << "not empty";
        EXPECT_EQ(oserror(raised([&] { call(vfs, "remove", {str("/d/none")}); })), 2);

        // Renaming onto a file replaces it; onto a directory it does not.
        call(vfs, "rename", {str("/d/one"), str("/d/three")});
        EXPECT_EQ(get_file(vfs, "/d/three"), "1");
        // The size went from 3 to 1 and "one" is gone: the target was replaced by the source and
        // not written over in place.
        EXPECT_EQ(listing(str("/d")), (L{{"three", 0x8000, 1}, {"sub", 0x4000, 0}}));
        EXPECT_EQ(oserror(raised([&] { call(vfs, "rename", {str("/d/three"), str("/d/sub")}); })), 17);
        EXPECT_EQ(get_file(vfs, "/d/three"), "1") << "nothing lost";
        call(vfs, "rename", {str("/d/three"), str("/d/three")});
        EXPECT_EQ(get_file(vfs, "/d/three"), "1") << "renaming onto itself keeps the file";
        // The source is missing here, so the target may be deleted only once the source is known
        // to exist.
        EXPECT_EQ(oserror(raised([&] { call(vfs, "rename", {str("/d/gone"), str("/d/three")}); })), 2);
        EXPECT_EQ(get_file(vfs, "/d/three"), "1") << "a failed rename does not remove the target";

        // The order matters: rmdir refuses a directory with contents, so the file and the
        // subdirectory go before their parent.
        call(vfs, "remove", {str("/d/three")});
        call(vfs, "rmdir", {str("/d/sub")});
        call(vfs, "rmdir", {str("/d")});
        EXPECT_EQ(listing(str("/")), L{});
    });
    EXPECT_EQ(exc, VN_OBJ_NULL) << line(exc);
}

TEST_P(FatVolume, StatAndTimes) {
    vn_obj_t exc = raised([&] {
        const long long root_time = 946684800;  // 2000-01-01
        // The tuple has the os.stat layout: type first, size at index 6, then access, modification
        // and change time. The root has no directory entry on a FAT volume to hold a date, so it
        // reports a fixed time.
        std::vector<long long> root = {0x4000, 0, 0, 0, 0, 0, 0, root_time, root_time, root_time};
        EXPECT_EQ(stat("/"), root);
        // An empty path means the current directory, which is still the root at this point.
        EXPECT_EQ(stat(""), root);
        put_file(vfs, "/f", "12345");
        const long long made = 1472748214;  // get_fattime's default: 2016-09-01 16:43:34
        // The same time fills the last three places, and the size is that of the five bytes
        // written.
        EXPECT_EQ(stat("/f"), (std::vector<long long>{0x8000, 0, 0, 0, 0, 0, 5, made, made, made}));
        call(vfs, "mkdir", {str("/d")});
        EXPECT_EQ(stat("/d")[0], 0x4000);
        EXPECT_EQ(oserror(raised([&] { stat("/nothing"); })), 2);

        // The first item is the access time. Its 0 is accepted here, although the same value is
        // refused below as a modification time.
        vn_obj_t t[2] = {VN_OBJ_NEW_SMALL_INT(0), vn_obj_new_int_from_ll(1620284890)};  // 2021-05-06 07:08:10
        call(vfs, "utime", {str("/f"), vn_obj_new_tuple(2, t)});
        EXPECT_EQ(stat("/f")[8], 1620284890);
        // FAT stores seconds halved: 07:08:11 becomes 11 / 2 = 5, which reads back as 10, so the
        // time is rounded down to the value set before.
        vn_obj_t odd = vn_obj_new_int_from_ll(1620284891);  // FAT keeps even seconds
        t[1] = odd;
        call(vfs, "utime", {str("/f"), vn_obj_new_tuple(2, t)});
        EXPECT_EQ(stat("/f")[8], 1620284890);
        // The list holds the same two numbers, so the refusal is about its type: utime wants a
        // tuple.
        vn_obj_t e = raised([&] { call(vfs, "utime", {str("/f"), vn_obj_new_list(2, t)}); });
        EXPECT_TRUE(vn_obj_exception_match(e, &vn_type_TypeError)) << line(e);
        t[1] = VN_OBJ_NEW_SMALL_INT(0);  // 1970: before FAT's epoch
        // FAT dates start in 1980, so a time of 0 cannot be stored and gives EINVAL (22).
        EXPECT_EQ(oserror(raised([&] { call(vfs, "utime", {str("/f"), vn_obj_new_tuple(2, t)}); })), 22);
    });
    EXPECT_EQ(exc, VN_OBJ_NULL) << line(exc);
}

TEST_P(FatVolume, StatvfsCountsClusters) {
    vn_obj_t exc = raised([&] {
        // The fields follow os.statvfs: block sizes at 0 and 1, the total number of blocks at 2,
        // free blocks at 3 and 4, and the longest name at 9.
        auto numbers = [&] {
            vn_obj_t *items;
            vn_obj_get_array_fixed_n(call(vfs, "statvfs", {str("/")}), 10, &items);
            std::vector<vn_int_t> out;
            for (int i = 0; i < 10; i++) {
                out.push_back(integer(items[i]));
            }
            return out;
        };
        std::vector<vn_int_t> before = numbers();
        EXPECT_EQ(before[0], before[1]);
        // A cluster is a whole number of 512-byte sectors.
        EXPECT_EQ(before[0] % 512, 0);
        EXPECT_EQ(before[3], before[4]);
        EXPECT_LE(before[3], before[2]);
        EXPECT_EQ(before[9], 255);
        // The content fills exactly three clusters, with no partly used one at the end, so the
        // free count must fall by exactly 3.
        put_file(vfs, "/big", std::string(before[0] * 3, 'x'));
        EXPECT_EQ(numbers()[3], before[3] - 3);
    });
    EXPECT_EQ(exc, VN_OBJ_NULL) << line(exc);
}

TEST_P(FatVolume, CurrentDirectory) {
    vn_obj_t exc = raised([&] {
        call(vfs, "mkdir", {str("/a")});
        // The name is relative and taken from the volume's root, and getcwd answers with the
        // absolute path.
        call(vfs, "chdir", {str("a")});
        EXPECT_EQ(text(call(vfs, "getcwd")), "/a");
        put_file(vfs, "rel", "r");
        EXPECT_EQ(get_file(vfs, "/a/rel"), "r");
        // A file as target gives ENOENT, and the directory set before stays in force, as the next
        // check shows.
        EXPECT_EQ(oserror(raised([&] { call(vfs, "chdir", {str("/a/rel")}); })), 2) << "a file";
        EXPECT_EQ(text(call(vfs, "getcwd")), "/a");
        call(vfs, "chdir", {str("/")});
        EXPECT_EQ(text(call(vfs, "getcwd")), "/");
    });
    EXPECT_EQ(exc, VN_OBJ_NULL) << line(exc);
}

TEST_P(FatVolume, PythonMayNotWriteWhileUsbMay) {
    // The underlying struct is needed because the write-protection flags are set on its block
    // device directly, in place of a connected USB host.
    fs_user_mount_t *v = vol(vfs);
    vn_obj_t exc = raised([&] {
        // These are made while writing is still allowed, so that the operations below have
        // existing targets and a refusal can come only from the protection.
        put_file(vfs, "/keep", "k");
        call(vfs, "mkdir", {str("/dir")});
    });
    ASSERT_EQ(exc, VN_OBJ_NULL) << line(exc);
    // The two flags act together: the host may write, and only one side may write at a time.
    // Python therefore sees the volume as read-only.
    vn_vfs_blockdev_set_flag(&v->blockdev, BDEV_USB_WRITABLE | BDEV_CONCURRENT_WRITE_PROTECTED, true);
    EXPECT_EQ(vn_load_attr(vfs, q("readonly")), vn_const_true);

    struct Case {
        const char *what;
        std::function<void()> op;
    };
    // The cases are stored as callables, so building the table touches nothing. Each one runs
    // inside raised() in the loop.
    const Case refused[] = {
        {"open w", [&] { open(vfs, "/new", "w"); }},
        {"open a", [&] { open(vfs, "/keep", "a"); }},
        {"open r+", [&] { open(vfs, "/keep", "r+"); }},
        {"mkdir", [&] { call(vfs, "mkdir", {str("/d2")}); }},
        {"rmdir", [&] { call(vfs, "rmdir", {str("/dir")}); }},
        {"remove", [&] { call(vfs, "remove", {str("/keep")}); }},
        {"rename", [&] { call(vfs, "rename", {str("/keep"), str("/kept")}); }},
        {"label", [&] { vn_store_attr(vfs, q("label"), str("X")); }},
    };
    for (const Case &c : refused) {
        // EROFS (30) is expected for each operation, whether it comes through open, a method or an
        // attribute store.
        EXPECT_EQ(oserror(raised(c.op)), 30) << c.what;
    }
    exc = raised([&] { EXPECT_EQ(get_file(vfs, "/keep"), "k") << "reading still works"; });
    EXPECT_EQ(exc, VN_OBJ_NULL) << line(exc);

    // While boot.py runs the protection is ignored.
    vn_vfs_blockdev_set_flag(&v->blockdev, BDEV_IGNORE_WRITE_PROTECTION, true);
    // The other two flags are still set, so this one has to override them.
    EXPECT_EQ(vn_load_attr(vfs, q("readonly")), vn_const_false);
    exc = raised([&] { put_file(vfs, "/new", "n"); });
    EXPECT_EQ(exc, VN_OBJ_NULL) << line(exc);
}

TEST_P(FatVolume, Label) {
    vn_obj_t exc = raised([&] {
        // FAT labels hold up to 11 characters and are kept in upper case, so "drive one" fits and
        // reads back changed.
        vn_store_attr(vfs, q("label"), str("drive one"));
        EXPECT_EQ(text(vn_load_attr(vfs, q("label"))), "DRIVE ONE");
    });
    EXPECT_EQ(exc, VN_OBJ_NULL) << line(exc);
}

TEST_P(FatVolume, FailingDevice) {
    // 2000 bytes take four 512-byte sectors, so reading them back needs the device more than once.
    vn_obj_t exc = raised([&] { put_file(vfs, "/f", std::string(2000, 'f')); });
    ASSERT_EQ(exc, VN_OBJ_NULL) << line(exc);
    // The volume was built over the address of dev, so changing the field takes effect on the
    // mounted device at once.
    dev.fail = RamDevice::ANSWER_FALSE;
    exc = raised([&] { get_file(vfs, "/f"); });
    // A device that answers false is reported as EIO (5).
    EXPECT_EQ(oserror(exc), 5) << line(exc);
    // Only a device written as Python methods can raise an exception of its own.
    if (device_type() == &ram_device_python_type) {
        // A Python device's own exception comes through unchanged, after the FAT code unwound.
        dev.fail = RamDevice::RAISE;
        exc = raised([&] { get_file(vfs, "/f"); });
        EXPECT_EQ(line(exc), "ValueError: device trouble");
    }
    dev.fail = RamDevice::NONE;
    exc = raised([&] { EXPECT_EQ(get_file(vfs, "/f"), std::string(2000, 'f')); });
    EXPECT_EQ(exc, VN_OBJ_NULL) << "the volume recovers: " << line(exc);
}

TEST_P(FatVolume, BackwardSeeksWithAndWithoutTheFastSeekTable) {
    // Two files written in turns are fragmented: every other cluster is the other file's.
    std::string a, b;
    // Block i of file a is filled with one letter, 'a' + i % 26, so a read from a wrong block
    // nearly always shows: block 3 is all 'd', block 39 all 'n'. File b uses capitals, which makes
    // a mix-up of the two files visible.
    for (int i = 0; i < 40; i++) {
        a += std::string(512, (char)('a' + i % 26));
        b += std::string(512, (char)('A' + i % 26));
    }
    vn_obj_t exc = raised([&] {
        vn_obj_t fa = open(vfs, "/a", "wb");
        vn_obj_t fb = open(vfs, "/b", "wb");
        for (int i = 0; i < 40; i++) {
            // Writing 512 bytes to each file in turn is what makes their clusters alternate.
            call(fa, "write", {bytes(a.substr(i * 512, 512))});
            call(fb, "write", {bytes(b.substr(i * 512, 512))});
        }
        call(fa, "close");
        call(fb, "close");
    });
    ASSERT_EQ(exc, VN_OBJ_NULL) << line(exc);
    for (bool with_table : {true, false}) {
        if (!with_table && device_type() == &ram_device_python_type) {
            continue;  // a Python device allocates in every transfer: the switch would hit those
        }
        exc = raised([&] {
            // Both strings are created before the allocation limit is armed, so they do not use up
            // the one allocation that may still succeed.
            vn_obj_t path = str("/a"), mode = str("rb");
            if (!with_table) {
                gc_fail_after(1);  // the file object, then the table's allocation fails
            }
            vn_obj_t f = call(vfs, "open", {path, mode});
            // The limit is lifted before anything else allocates: the reads below create new
            // objects and are meant to work.
            gc_fail_after(-1);
            // The positions jump back and forth: 19975, 1536, 10540, 0, 19456. Each read crosses a
            // 512-byte boundary. The first has only 20480 - 19975 = 505 bytes left, and substr
            // shortens the expected text in the same way.
            for (int pos : {39 * 512 + 7, 3 * 512, 20 * 512 + 300, 0, 38 * 512}) {
                call(f, "seek", {VN_OBJ_NEW_SMALL_INT(pos)});
                EXPECT_EQ(text(call(f, "read", {VN_OBJ_NEW_SMALL_INT(600)})), a.substr(pos, 600))
                    << (with_table ? "table" : "no table") << " at " << pos;
            }
            call(f, "close");
        });
        // If open raised, the reset inside the lambda was skipped. Without this one the limit
        // would stay armed for later code.
        gc_fail_after(-1);
        EXPECT_EQ(exc, VN_OBJ_NULL) << line(exc);
    }
}

TEST_P(FatVolume, FilesPrintTheirKind) {
    vn_obj_t exc = raised([&] {
        put_file(vfs, "/p", "");
        // rfind with start 0 can match only at the beginning, so this is a prefix test. The
        // address after "0x" differs from run to run.
        EXPECT_EQ(vn_test::to_string(open(vfs, "/p", "rb"), PRINT_STR).rfind("<io.FileIO 0x", 0), 0u);
        EXPECT_EQ(vn_test::to_string(open(vfs, "/p", "r"), PRINT_STR).rfind("<io.TextIOWrapper 0x", 0), 0u);
    });
    EXPECT_EQ(exc, VN_OBJ_NULL) << line(exc);
}

TEST_P(FatVolume, TheFinaliserClosesAndWritesBack) {
    vn_obj_t exc = raised([&] {
        vn_obj_t f = open(vfs, "/unclosed", "w");
        call(f, "write", {str("data")});
        // The finaliser is called by hand, so the test does not depend on when a collection
        // happens. No close() comes before it, so the data must reach the volume through __del__
        // alone.
        call(f, "__del__");
        EXPECT_EQ(get_file(vfs, "/unclosed"), "data");
    });
    EXPECT_EQ(exc, VN_OBJ_NULL) << line(exc);
}

// ---- modes and volumes without a filesystem ----------------------------------------------------

class FatModes : public VfsTest {};

TEST_F(FatModes, ModeTexts) {
    std::vector<uint8_t> storage;
    RamDevice dev = RamDevice::make(&ram_device_native_type, &storage, 256);
    vn_obj_t vfs = VN_OBJ_NULL;
    vn_obj_t exc = raised([&] {
        vfs = new_volume(&dev);
        // The file must exist beforehand for the modes that open without creating.
        put_file(vfs, "/f", "x");
    });
    ASSERT_EQ(exc, VN_OBJ_NULL) << line(exc);
    struct Case {
        const char *mode;
        const vn_obj_type_t *type;  // null: ValueError
    };
    // The order of the letters does not matter ("br+"), and text is the default. Refused are an
    // unknown letter, an empty mode, a repeated letter or sign, two opening modes at once ("rw",
    // "wx") and "b" together with "t".
    const Case cases[] = {
        {"r", &vn_type_vfs_fat_textio},  {"rt", &vn_type_vfs_fat_textio}, {"rb", &vn_type_vfs_fat_fileio},
        {"r+b", &vn_type_vfs_fat_fileio}, {"br+", &vn_type_vfs_fat_fileio}, {"w", &vn_type_vfs_fat_textio},
        {"a+", &vn_type_vfs_fat_textio}, {"wb", &vn_type_vfs_fat_fileio},
        {"rw", nullptr},  {"rb+t", nullptr}, {"q", nullptr}, {"", nullptr}, {"r++", nullptr},
        {"bt", nullptr},  {"rr", nullptr},   {"wx", nullptr},
    };
    for (const Case &c : cases) {
        vn_obj_t f = VN_OBJ_NULL;
        exc = raised([&] { f = open(vfs, "/f", c.mode); });
        if (c.type == nullptr) {
            EXPECT_EQ(line(exc), "ValueError: Invalid mode") << c.mode;
        } else {
            // The file object is needed next, so a failed open ends the test here instead of
            // passing on VN_OBJ_NULL.
            ASSERT_EQ(exc, VN_OBJ_NULL) << c.mode << ": " << line(exc);
            EXPECT_TRUE(vn_obj_is_type(f, c.type)) << c.mode;
            // The file is closed before the next case opens the same path again. raised() keeps an
            // exception from the close inside the helper.
            raised([&] { call(f, "close"); });
        }
    }
}

TEST_F(FatModes, AVolumeWithoutAFilesystemFormatsOnlyWhenAsked) {
    std::vector<uint8_t> storage;
    RamDevice dev = RamDevice::make(&ram_device_python_type, &storage, 256);
    vn_obj_t vfs = VN_OBJ_NULL;
    vn_obj_t exc = raised([&] {
        vn_obj_t arg = dev.obj();
        // Calling the type with one positional argument is what VfsFat(dev) does in Python.
        // new_volume is not used here, since the device has to stay unformatted.
        vfs = vn_call_function_n_kw(VN_OBJ_FROM_PTR(&vn_type_vfs_fat), 1, 0, &arg);
    });
    ASSERT_EQ(exc, VN_OBJ_NULL) << "a blank device is no error yet: " << line(exc);
    // Construction succeeds and only records the state in a flag. The error comes when a mount is
    // tried.
    EXPECT_TRUE(vn_vfs_blockdev_flags(&vol(vfs)->blockdev) & BDEV_NO_FILESYSTEM);
    // The arguments are read-only and format-if-needed. With the second one false the blank device
    // is left alone and the mount gives ENODEV (19).
    EXPECT_EQ(oserror(raised([&] { call(vfs, "mount", {vn_const_false, vn_const_false}); })), 19);
    exc = raised([&] {
        call(vfs, "mount", {vn_const_false, vn_const_true});
        put_file(vfs, "/hello", "hi");
        EXPECT_EQ(get_file(vfs, "/hello"), "hi");
    });
    EXPECT_EQ(exc, VN_OBJ_NULL) << line(exc);
    // A successful format has to clear the flag, otherwise the volume would still count as having
    // no filesystem.
    EXPECT_FALSE(vn_vfs_blockdev_flags(&vol(vfs)->blockdev) & BDEV_NO_FILESYSTEM);

    exc = raised([&] {
        // A small int has none of the block device methods, so the constructor fails while looking
        // them up.
        vn_obj_t arg = VN_OBJ_NEW_SMALL_INT(1);
        vn_call_function_n_kw(VN_OBJ_FROM_PTR(&vn_type_vfs_fat), 1, 0, &arg);
    });
    EXPECT_TRUE(vn_obj_exception_match(exc, &vn_type_AttributeError)) << "no readblocks: " << line(exc);
}

}  // namespace

namespace {

// A block device written in Python that keeps the last buffer it was handed, as a device may
// (a cache, a debugging aid). The buffers it sees must stay valid objects for as long as it
// holds them: a buffer freed behind its back would alias whatever is allocated there next.
constexpr const char *kKeepingDevice =
    "class Dev:\n"
    "    def __init__(s, n):\n"
    "        s.d = bytearray(n * 512)\n"
    "        s.last = None\n"
    "    def readblocks(s, b, buf):\n"
    "        buf[:] = s.d[b * 512:b * 512 + len(buf)]\n"
    "    def writeblocks(s, b, buf):\n"
    "        s.last = buf\n"
    "        s.d[b * 512:b * 512 + len(buf)] = buf\n"
    "    def ioctl(s, op, arg):\n"
    "        return len(s.d) // 512 if op == 4 else 512 if op == 5 else 0\n"
    "dev = Dev(200)\n";

TEST_F(FatModes, ABufferAPythonDeviceKeptIsNeverFreedUnderIt) {
    vn_obj_t exc = raised([&] {
        vn_lexer_t *lex = vn_lexer_new_from_str_len(q("<dev>"), kKeepingDevice, strlen(kKeepingDevice), 0);
        // The main dictionary serves as both globals and locals, so the class and the device end
        // up there. It also keeps the device alive for the rest of the test.
        vn_parse_compile_execute(lex, VN_PARSE_FILE_INPUT, &VN_STATE_VM(dict_main), &VN_STATE_VM(dict_main));
    });
    ASSERT_EQ(exc, VN_OBJ_NULL) << line(exc);
    vn_obj_t dev = vn_obj_dict_get(VN_OBJ_FROM_PTR(&VN_STATE_VM(dict_main)), VN_OBJ_NEW_QSTR(q("dev")));
    // Formatting (whose work buffer the device sees last), then again after a remount made the
    // mounted volume read-only for Python and a write was refused.
    std::vector<uint8_t> root_storage;
    RamDevice root_dev = RamDevice::make(&ram_device_python_type, &root_storage, 256);
    vn_obj_t root = new_volume(&root_dev);
    vn_obj_t vfs_type = VN_OBJ_FROM_PTR(&vn_type_vfs_fat);
    vn_obj_t ram = VN_OBJ_NULL;
    exc = raised([&] {
        // The first format leaves its work buffer in dev.last, because writeblocks stores the
        // object it is given and does not copy it.
        call(vfs_type, "mkfs", {dev});
        // The root volume comes first because "/ram" has to be a directory on it before the second
        // volume can be mounted there.
        vn_vfs_mount(root, str("/"), false);
        call(root, "mkdir", {str("/ram")});
        ram = vn_call_function_n_kw(vfs_type, 1, 0, &dev);
        vn_vfs_mount(ram, str("/ram"), false);
        // The second argument makes the volume read-only for Python, which the EROFS (30) from the
        // open below confirms.
        common_hal_storage_remount("/ram", true, false);
    });
    ASSERT_EQ(exc, VN_OBJ_NULL) << line(exc);
    EXPECT_EQ(oserror(raised([&] { open(ram, "/c.txt", "w"); })), 30);
    // Formatting again goes straight to the device, past the read-only mount, and dev.last now
    // refers to the work buffer of this run.
    exc = raised([&] { call(vfs_type, "mkfs", {dev}); });
    ASSERT_EQ(exc, VN_OBJ_NULL) << line(exc);

    // New objects must not be placed in the memory of the buffer the device kept.
    exc = raised([&] {
        vn_buffer_info_t kept;
        // The range is read from the object the device holds. Asking for write access also shows
        // that it is still a valid, writable buffer.
        vn_get_buffer_raise(vn_load_attr(dev, q("last")), &kept, VN_BUFFER_WRITE);
        const uint8_t *begin = static_cast<const uint8_t *>(kept.buf);
        const uint8_t *end = begin + kept.len;
        // Both ranges exclude their end, so touching is no overlap. With a kept buffer at 1000 to
        // 1512, 512 bytes at 488 end exactly at 1000 and lie outside, while the same bytes at 489
        // reach in.
        auto inside = [&](const void *p, size_t len) {
            const uint8_t *b = static_cast<const uint8_t *>(p);
            return b + len > begin && b < end;
        };
        // 64 arrays of 512 bytes ask for 32 KiB of data, enough that memory freed by mistake is
        // likely to be handed out again.
        for (int i = 0; i < 64; i++) {
            vn_obj_t fresh = vn_obj_new_bytearray(512, nullptr);
            vn_buffer_info_t info;
            vn_get_buffer_raise(fresh, &info, VN_BUFFER_READ);
            // A bytearray has an object header and a separate data block, and either could land in
            // the buffer, so both are checked.
            EXPECT_FALSE(inside(VN_OBJ_TO_PTR(fresh), sizeof(vn_obj_base_t)) || inside(info.buf, info.len))
                << "new object " << i << " lies in the buffer the device holds";
        }
    });
    ASSERT_EQ(exc, VN_OBJ_NULL) << line(exc);
    std::string problems;
    vn_print_t print = vn_test::string_print(&problems);
    // gc_verify checks the heap as a whole, beyond the one buffer. It reports what it finds as
    // text, which is shown if the count is not 0.
    EXPECT_EQ(gc_verify(&print), 0u) << problems;
}

}  // namespace
