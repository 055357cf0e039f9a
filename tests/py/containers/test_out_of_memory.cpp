// Out of memory at every allocation of the container operations: each fails with MemoryError
// and leaves its operands as they were (or, for the operations that add items one by one, with
// whole items added), and the heap stays consistent (the fixture verifies it after each test).
#include <functional>
#include <string>

#include "../vn_fixture.h"
#include "py/objarray.h"
#include "py/objstringio.h"

using vn_test::catch_exc;
using vn_test::exception_line;
using vn_test::to_string;

class OutOfMemoryTest : public VnFixture {};

namespace {

// The operations raise through the non-local return, which runs no destructors: these helpers
// keep their arguments in fixed arrays, never in containers that own heap memory.
vn_obj_t call(vn_obj_t fun, std::initializer_list<vn_obj_t> args) {
    vn_obj_t a[4];
    size_t n = 0;
    for (vn_obj_t x : args) {
        a[n++] = x;
    }
    return vn_call_function_n_kw(fun, n, 0, a);
}

vn_obj_t method(vn_obj_t self, const char *name, std::initializer_list<vn_obj_t> args) {
    vn_obj_t a[4];
    vn_load_method(self, qstr_from_str(name), a);
    size_t n = 0;
    for (vn_obj_t x : args) {
        a[2 + n++] = x;
    }
    return vn_call_method_n_kw(n, 0, a);
}

vn_obj_t str(const char *s) {
    return vn_obj_new_str(s, strlen(s));
}

template <size_t N> vn_obj_t bytes(const char (&s)[N]) {
    return vn_obj_new_bytes(reinterpret_cast<const uint8_t *>(s), N - 1);
}

vn_obj_t array_of(char code, std::initializer_list<int> items) {
    vn_obj_t a = vn_obj_new_array(code, 0);
    for (int i : items) {
        vn_obj_array_append(a, VN_OBJ_NEW_SMALL_INT(i));
    }
    return a;
}

vn_obj_t slice(int start, int stop) {
    return vn_obj_new_slice(VN_OBJ_NEW_SMALL_INT(start), VN_OBJ_NEW_SMALL_INT(stop), vn_const_none);
}

// What an operand holds: its repr, or for a stream everything it reads from the start.
std::string contents(vn_obj_t o) {
    if (vn_obj_is_type(o, &vn_type_stringio)) {
        method(o, "seek", {VN_OBJ_NEW_SMALL_INT(0)});
        return to_string(method(o, "read", {}));
    }
    return to_string(o);
}

struct Case {
    const char *name;
    std::function<vn_obj_t()> setup;            // the operand, made with the heap working
    std::function<void(vn_obj_t)> op;           // what runs with allocations failing
    const char *after;                          // the operand's repr once op succeeded
};

}  // namespace

TEST_F(OutOfMemoryTest, EveryAllocationFailsCleanly) {
    const Case cases[] = {
        {"append past the room", [] { return array_of('h', {1, 2, 3, 4, 5, 6, 7, 8, 9}); },
         [](vn_obj_t a) {
             for (int i = 0; i < 8; i++) {
                 vn_obj_array_append(a, VN_OBJ_NEW_SMALL_INT(0));
             }
         },
         "array('h', [1, 2, 3, 4, 5, 6, 7, 8, 9, 0, 0, 0, 0, 0, 0, 0, 0])"},
        {"extend from bytes", [] { return array_of('h', {1}); },
         [](vn_obj_t a) { vn_obj_array_extend(a, bytes("\x02\x00\x03\x00")); }, "array('h', [1, 2, 3])"},
        {"extend with itself", [] { return array_of('b', {1, 2}); },
         [](vn_obj_t a) { vn_obj_array_extend(a, a); }, "array('b', [1, 2, 1, 2])"},
        {"grow by slice", [] { return array_of('i', {1, 2, 3}); },
         [](vn_obj_t a) { vn_obj_subscr(a, slice(1, 2), array_of('i', {7, 8, 9, 10, 11, 12, 13, 14, 15})); },
         "array('i', [1, 7, 8, 9, 10, 11, 12, 13, 14, 15, 3])"},
        {"slice from itself", [] { return array_of('i', {1, 2, 3}); },
         [](vn_obj_t a) { vn_obj_subscr(a, slice(0, 1), a); }, "array('i', [1, 2, 3, 2, 3])"},
        {"in-place repeat", [] { return array_of('q', {5, 6}); },
         [](vn_obj_t a) { vn_binary_op(VN_BINARY_OP_INPLACE_MULTIPLY, a, VN_OBJ_NEW_SMALL_INT(5)); },
         "array('q', [5, 6, 5, 6, 5, 6, 5, 6, 5, 6])"},
        {"concatenate and slice", [] { return array_of('H', {1, 2}); },
         [](vn_obj_t a) {
             vn_binary_op(VN_BINARY_OP_ADD, a, a);
             vn_obj_subscr(a, slice(0, 1), VN_OBJ_SENTINEL);
             call(VN_OBJ_FROM_PTR(&vn_type_memoryview), {a});
         },
         "array('H', [1, 2])"},
        {"write to a shared StringIO", [] { return call(VN_OBJ_FROM_PTR(&vn_type_stringio), {str("shared text")}); },
         [](vn_obj_t f) {
             method(f, "seek", {VN_OBJ_NEW_SMALL_INT(40)});
             method(f, "write", {str("!")});
         },
         nullptr},
        {"deque", [] { return vn_const_none; },
         [](vn_obj_t) {
             vn_obj_t d = call(VN_OBJ_FROM_PTR(&vn_type_deque), {vn_obj_new_list(0, nullptr), VN_OBJ_NEW_SMALL_INT(3)});
             method(d, "extend", {array_of('b', {1, 2, 3, 4})});
         },
         nullptr},
    };
    for (const Case &c : cases) {
        bool done = false;
        for (long n = 0; n < 1000 && !done; n++) {
            vn_obj_t operand = c.setup();
            std::string before = contents(operand);
            gc_fail_after(n);
            vn_obj_t exc = catch_exc([&] { c.op(operand); });
            gc_fail_after(-1);
            if (exc == VN_OBJ_NULL) {
                done = true;
                if (c.after != nullptr) {
                    EXPECT_EQ(to_string(operand), c.after) << c.name;
                }
                continue;
            }
            ASSERT_EQ(exception_line(exc).substr(0, 11), "MemoryError") << c.name << " at allocation " << n;
            if (vn_obj_is_type(operand, &vn_type_stringio)) {
                // The stream still reads what it read before the failed write.
                EXPECT_EQ(contents(operand), before) << c.name << " at allocation " << n;
            } else if (vn_obj_is_type(operand, &vn_type_array)) {
                std::string now = to_string(operand);
                // Unchanged, or (for the item-by-item operations) a prefix of the result.
                bool prefix = c.after != nullptr && now.substr(0, now.size() - 2) ==
                                                        std::string(c.after).substr(0, now.size() - 2);
                EXPECT_TRUE(now == before || prefix) << c.name << " at allocation " << n << ": " << now;
            }
            collect();
        }
        EXPECT_TRUE(done) << c.name;
    }
}
