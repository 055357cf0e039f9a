// Test fixture for the interpreter core: brings up an interpreter instance over a heap in a
// test-owned buffer (heap, pystack, interned strings, interpreter state) before each test and
// tears it down after it, checking the heap with the verifier.
//
//     #include "../vn_fixture.h"
//     class ListTest : public VnFixture {};
//     TEST_F(ListTest, Append) {
//         vn_obj_t exc = vn_test::catch_exc([&] { ... code that may raise ... });
//         EXPECT_EQ(exc, VN_OBJ_NULL);
//     }
//
// Raising crosses frames without running destructors (py/nlr.h): inside a catch_exc body keep
// no object with a destructor alive across a call that may raise. Objects made before the call
// (outside the lambda) are safe.
//
// Programs that link only part of the core can include "vn_standins.h" in one of their .cpp
// files for the rest.
//
// Collector stress: a tree configured with -DVANTOR_GC_STRESS=ON collects before every
// allocation, which finds heap pointers held where the collector cannot see them. CI runs the
// whole suite that way as well as plain and sanitized:
//     cmake -S . -B build-stress -DCMAKE_BUILD_TYPE=Debug -DVANTOR_GC_STRESS=ON
//     cmake --build build-stress -j6 && ctest --test-dir build-stress
// A single test can turn the same behaviour on around one operation with gc_set_stress(true).
#pragma once

#include <gtest/gtest.h>
#include <pthread.h>

#include <cstring>
#include <memory>
#include <new>
#include <string>

#include "py/gc.h"
#include "py/nlr.h"
#include "py/objexcept.h"
#include "py/pystack.h"
#include "py/qstr.h"
#include "py/runtime.h"
#include "py/stackctrl.h"
#include "py/vnprint.h"
#include "py/vnstate.h"

namespace vn_test {

// The top (highest address) and size of the calling thread's stack.
inline void thread_stack(char **top, size_t *size) {
    pthread_attr_t attr;
    pthread_getattr_np(pthread_self(), &attr);
    void *addr;
    pthread_attr_getstack(&attr, &addr, size);
    pthread_attr_destroy(&attr);
    *top = static_cast<char *>(addr) + *size;
}

inline void string_strn(void *data, const char *str, size_t len) {
    static_cast<std::string *>(data)->append(str, len);
}

// A print target appending to a std::string.
inline vn_print_t string_print(std::string *out) {
    return vn_print_t{out, string_strn};
}

// Runs f; returns the exception it raised, or the null word.
template <typename F> vn_obj_t catch_exc(F &&f) {
    nlr_buf_t nlr;
    if (nlr_push(&nlr) == 0) {
        f();
        nlr_pop();
        return VN_OBJ_NULL;
    }
    return nlr.ret_val;
}

// The object printed with the given kind (an exception raised while printing is shown as
// "<raised ...>").
inline std::string to_string(vn_obj_t o, vn_print_kind_t kind = PRINT_REPR) {
    std::string out;
    vn_print_t print = string_print(&out);
    vn_obj_t exc = catch_exc([&] { vn_obj_print_helper(&print, o, kind); });
    if (exc != VN_OBJ_NULL) {
        out += "<raised ";
        vn_print_t p2 = string_print(&out);
        vn_obj_print_helper(&p2, exc, PRINT_EXC);
        out += ">";
    }
    return out;
}

// The full printed form of an exception (chain, traceback, last line).
inline std::string exception_text(vn_obj_t exc, vn_int_t limit = 0) {
    std::string out;
    vn_print_t print = string_print(&out);
    vn_obj_print_exception_with_limit(&print, exc, limit);
    return out;
}

// The exception's last line without the newline, e.g. "ValueError: bad value".
inline std::string exception_line(vn_obj_t exc) {
    return to_string(exc, PRINT_EXC);
}

inline qstr q(const char *s) {
    return qstr_from_str(s);
}

}  // namespace vn_test

class VnFixture : public ::testing::Test {
  protected:
    // Override to change the sizes of the first heap area and the pystack.
    virtual size_t heap_bytes() const {
        return 256 * 1024;
    }
    virtual size_t pystack_bytes() const {
        return 4096;
    }

    void SetUp() override {
        memset(&vn_state_ctx, 0, sizeof(vn_state_ctx));
        char *top;
        size_t size;
        vn_test::thread_stack(&top, &size);
        vn_stack_set_top(top);
        vn_stack_set_limit(size > 512 * 1024 ? size - 256 * 1024 : size / 2);
        heap_.reset(new (std::align_val_t(16)) uint8_t[heap_bytes()]);
        pystack_.reset(new (std::align_val_t(16)) uint8_t[pystack_bytes()]);
        gc_init(heap_.get(), heap_.get() + heap_bytes());
        vn_pystack_init(pystack_.get(), pystack_.get() + pystack_bytes());
        vn_init();
    }

    void TearDown() override {
        std::string problems;
        vn_print_t print = vn_test::string_print(&problems);
        EXPECT_EQ(gc_verify(&print), 0u) << problems;
        vn_deinit();
        gc_deinit();
        memset(&vn_state_ctx, 0, sizeof(vn_state_ctx));
    }

    // Runs a full collection now.
    static void collect() {
        gc_collect();
    }

  private:
    struct aligned_delete {
        void operator()(uint8_t *p) const {
            ::operator delete[](p, std::align_val_t(16));
        }
    };
    std::unique_ptr<uint8_t[], aligned_delete> heap_;
    std::unique_ptr<uint8_t[], aligned_delete> pystack_;
};
