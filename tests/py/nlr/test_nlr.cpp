// Non-local return: catching, nesting, the pystack given back on a jump, jump callbacks, the
// no-handler path, and the native stack check.
#include <csetjmp>
#include <cstring>

#include "../vn_fixture.h"

using vn_test::catch_exc;
using vn_test::exception_line;

namespace {

// The run loop's nlr_jump_fail replaced for this program: it returns to the test instead of
// restarting the board.
std::jmp_buf no_handler_return;
vn_obj_t no_handler_value = VN_OBJ_NULL;

__attribute__((noinline)) void raise_value(vn_obj_t v) {
    nlr_raise(v);
}

}  // namespace

void nlr_jump_fail(vn_obj_t val) {
    no_handler_value = val;
    std::longjmp(no_handler_return, 1);
}

class NlrTest : public VnFixture {};

TEST_F(NlrTest, PushReturnsZeroThenTheRaisedValue) {
    nlr_buf_t nlr;
    volatile int normal_path = 0;
    if (nlr_push(&nlr) == 0) {
        normal_path = 1;
        raise_value(VN_OBJ_NEW_SMALL_INT(42));
        ADD_FAILURE() << "raise returned";
    } else {
        EXPECT_EQ(normal_path, 1);
        EXPECT_EQ(nlr.ret_val, VN_OBJ_NEW_SMALL_INT(42));
        EXPECT_EQ(nlr_top(), nullptr) << "the buffer is unlinked before the second return";
    }
}

TEST_F(NlrTest, NestedHandlersCatchInnermostFirst) {
    nlr_buf_t outer;
    if (nlr_push(&outer) == 0) {
        nlr_buf_t inner;
        if (nlr_push(&inner) == 0) {
            raise_value(VN_OBJ_NEW_SMALL_INT(1));
        } else {
            EXPECT_EQ(inner.ret_val, VN_OBJ_NEW_SMALL_INT(1));
            EXPECT_EQ(nlr_top(), &outer);
        }
        // The inner handler is gone: this raise reaches the outer one.
        raise_value(VN_OBJ_NEW_SMALL_INT(2));
    } else {
        EXPECT_EQ(outer.ret_val, VN_OBJ_NEW_SMALL_INT(2));
    }
    nlr_buf_t popped;
    if (nlr_push(&popped) == 0) {
        nlr_pop();
    }
    EXPECT_EQ(nlr_top(), nullptr);
}

TEST_F(NlrTest, AJumpGivesBackThePystackTakenSinceThePush) {
    void *before = vn_pystack_alloc(16);
    size_t usage = vn_pystack_usage();
    vn_obj_t exc = catch_exc([] {
        vn_pystack_alloc(64);
        vn_pystack_alloc(128);
        raise_value(VN_OBJ_NEW_SMALL_INT(0));
    });
    EXPECT_NE(exc, VN_OBJ_NULL);
    EXPECT_EQ(vn_pystack_usage(), usage);
    vn_pystack_free(before);
    EXPECT_EQ(vn_pystack_usage(), 0u);
}

TEST_F(NlrTest, PystackRoundsToEightAndRaisesWhenFull) {
    void *a = vn_pystack_alloc(3);
    void *b = vn_pystack_alloc(1);
    EXPECT_EQ(static_cast<char *>(b) - static_cast<char *>(a), 8);
    vn_obj_t exc = catch_exc([] { vn_pystack_alloc(vn_pystack_limit()); });
    EXPECT_EQ(exception_line(exc), "RuntimeError: pystack exhausted");
    vn_pystack_free(a);
}

namespace {
struct counting_node_t {
    nlr_jump_callback_node_t node;
    int *counter;
};
void count_callback(nlr_jump_callback_node_t *n) {
    ++*reinterpret_cast<counting_node_t *>(n)->counter;
}
}  // namespace

TEST_F(NlrTest, JumpCallbacksRunOnlyWhenAJumpLeavesTheirRegion) {
    int outside_runs = 0;
    int inside_runs = 0;
    int popped_runs = 0;
    counting_node_t outside = {{}, &outside_runs};
    nlr_push_jump_callback(&outside.node, count_callback);
    vn_obj_t exc = catch_exc([&] {
        counting_node_t popped = {{}, &popped_runs};
        nlr_push_jump_callback(&popped.node, count_callback);
        nlr_pop_jump_callback(false);  // the normal path: popped without running
        counting_node_t inside = {{}, &inside_runs};
        nlr_push_jump_callback(&inside.node, count_callback);
        raise_value(VN_OBJ_NEW_SMALL_INT(5));
    });
    EXPECT_NE(exc, VN_OBJ_NULL);
    EXPECT_EQ(inside_runs, 1);
    EXPECT_EQ(popped_runs, 0);
    EXPECT_EQ(outside_runs, 0) << "registered outside the region that was left";
    nlr_pop_jump_callback(true);
    EXPECT_EQ(outside_runs, 1);
    EXPECT_EQ(VN_STATE_THREAD(nlr_jump_callback_top), nullptr);
}

// The node and the buffer share one frame, in whatever order the compiler lays them out (as
// happens when protected code is inlined): the callback still runs.
TEST_F(NlrTest, CallbackInTheSameFrameAsTheHandlerRuns) {
    for (int order = 0; order < 2; order++) {
        int runs = 0;
        counting_node_t before = {{}, &runs};
        nlr_buf_t nlr;
        counting_node_t after = {{}, &runs};
        counting_node_t *node = order == 0 ? &before : &after;
        if (nlr_push(&nlr) == 0) {
            nlr_push_jump_callback(&node->node, count_callback);
            raise_value(VN_OBJ_NEW_SMALL_INT(1));
        }
        EXPECT_EQ(runs, 1) << order;
        EXPECT_EQ(VN_STATE_THREAD(nlr_jump_callback_top), nullptr);
    }
}

TEST_F(NlrTest, RaisingWithNoHandlerCallsNlrJumpFail) {
    no_handler_value = VN_OBJ_NULL;
    if (setjmp(no_handler_return) == 0) {
        raise_value(VN_OBJ_NEW_SMALL_INT(9));
    }
    EXPECT_EQ(no_handler_value, VN_OBJ_NEW_SMALL_INT(9));
}

namespace {
// Recurses until the stack check stops it (the bound only keeps the compiler from calling
// this infinite).
__attribute__((noinline)) int recurse(int depth) {
    vn_cstack_check();
    volatile char pad[256];
    pad[0] = static_cast<char>(depth);
    if (depth > 1000000) {
        return 0;
    }
    return recurse(depth + 1) + pad[0];
}
}  // namespace

TEST_F(NlrTest, DeepRecursionRaisesAndTheProgramContinues) {
    vn_stack_set_limit(vn_stack_usage() + 64 * 1024);
    for (int round = 0; round < 2; round++) {
        vn_obj_t exc = catch_exc([] { recurse(0); });
        EXPECT_EQ(exception_line(exc), "RuntimeError: maximum recursion depth exceeded");
    }
    EXPECT_LT(vn_stack_usage(), 64u * 1024);
    vn_obj_t fine = catch_exc([] { vn_cstack_check(); });
    EXPECT_EQ(fine, VN_OBJ_NULL);
}
