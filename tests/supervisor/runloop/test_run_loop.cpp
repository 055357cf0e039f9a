// Pieces of the run loop that work without an interpreter: the status text, the instance's
// memory, the automatic-reload timing the wait loop sleeps on, and the safe-mode reason carried
// across a reset.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>

#include "host/host.h"
#include "supervisor/port.h"
#include "supervisor/shared/reload.h"
#include "supervisor/shared/run_loop.h"
#include "supervisor/shared/safe_mode_control.h"
#include "supervisor/shared/settings.h"

namespace {

// Zeroes the whole result first, so fields not set here stay 0. snprintf cuts a file name that is
// too long and still terminates it.
pyexec_result_t result_of(int code, int line, const char *file, vn_obj_t exception) {
    pyexec_result_t r = {};
    r.return_code = code;
    r.exception_line = line;
    r.exception = exception;
    snprintf(r.exception_filename, sizeof r.exception_filename, "%s", file);
    return r;
}

TEST(ExecutionStatus, Table) {
    constexpr vn_obj_t kSomeException = 0x1000;
    struct Case {
        const char *running;
        pyexec_result_t last;
        const char *expected;
    };
    // A running name wins over the last result, even one that failed, as the first row shows. With
    // nothing running, the rows that expect an error text have return code 1 and a line above
    // zero; the others fall back to "Done".
    const Case cases[] = {
        {"code.py", result_of(1, 3, "code.py", kSomeException), "code.py"},
        {"REPL", result_of(0, 0, "", VM_NO_EXCEPTION), "REPL"},
        {nullptr, result_of(1, 12, "lib/x.py", kSomeException), "12@lib/x.py ValueError"},
        {nullptr, result_of(0, 0, "", VM_NO_EXCEPTION), "Done"},
        {nullptr, result_of(1, 0, "code.py", kSomeException), "Done"},           // no line
        {nullptr, result_of(1, -1, "code.py", kSomeException), "Done"},          // no traceback
        {nullptr, result_of(0x82, 4, "code.py", kSomeException), "Done"},        // Ctrl-C
        {nullptr, result_of(0x101, 4, "code.py", kSomeException), "Done"},       // sys.exit(1)
        // The heap is gone after the run, but the run loop kept the exception's type name.
        {nullptr, result_of(1, 4, "code.py", VM_NO_EXCEPTION), "4@code.py ValueError"},
    };
    for (const Case &c : cases) {
        char text[64];
        // Each row passes the same type name, so the "ValueError" in the expected text comes from
        // this argument, also where the row has an exception value.
        size_t n = supervisor_execution_status_text(text, sizeof text, c.running, &c.last, "ValueError");
        EXPECT_STREQ(text, c.expected);
        EXPECT_EQ(n, strlen(c.expected));
    }
    // Neither the exception nor a kept type name: nothing to report.
    char text[64];
    pyexec_result_t gone = result_of(1, 4, "code.py", VM_NO_EXCEPTION);
    supervisor_execution_status_text(text, sizeof text, nullptr, &gone, nullptr);
    EXPECT_STREQ(text, "Done");
}

TEST(ExecutionStatus, CutsToTheBufferAndReportsTheFullLength) {
    pyexec_result_t last = result_of(1, 1234, "code.py", 0x1000);
    char text[8];
    // The 8 bytes hold 7 characters and the terminator. The return value is the uncut length, here
    // 20, so a caller can detect the cut by comparing it with the buffer size.
    size_t n = supervisor_execution_status_text(text, sizeof text, nullptr, &last, "OSError");
    EXPECT_STREQ(text, "1234@co");
    EXPECT_EQ(n, strlen("1234@code.py OSError"));
}

class PortHeap : public ::testing::Test {
protected:
    static void SetUpTestSuite() { port_heap_init(); }
};

TEST_F(PortHeap, AnInstanceGivesBackAllItsMemory) {
    // A baseline, not zero, because the suite shares one port heap that may already have
    // allocations in it.
    size_t before = port_heap_get_used_size();
    start_vn(SAFE_MODE_NONE);
    EXPECT_TRUE(vm_is_running());
    // A lower bound, since the instance may allocate more than these 10240 bytes. The check after
    // the cleanup is exact, so a single leaked block fails it.
    EXPECT_GE(port_heap_get_used_size(), before + 8192 + 2048) << "heap and Python stack";
    cleanup_after_vm(VM_NO_EXCEPTION);
    EXPECT_FALSE(vm_is_running());
    EXPECT_EQ(port_heap_get_used_size(), before);
    EXPECT_EQ(prev_traceback_string, nullptr);
    EXPECT_TRUE(port_heap_verify());
}

// Automatic reload on the manual clock (kernel ticks: 10 per millisecond).
class AutoReload : public ::testing::Test {
protected:
    // Time moves only through advance_ms. Enabling also clears a pending trigger, so each test
    // starts with none.
    void SetUp() override {
        lk_host_clock_set_manual(true);
        autoreload_enable();
    }
    void TearDown() override {
        // Lifts every suspension reason at once. The reload state outlives the fixture, so a
        // suspension left by one test would block the next.
        autoreload_resume(0xFFFFFFFF);
        autoreload_reset();
        autoreload_disable();
        lk_host_clock_set_manual(false);
    }
    // Widens before multiplying, so the tick count is computed in 64 bits: 500 ms gives 5000
    // ticks.
    static void advance_ms(int ms) { lk_host_clock_advance((int64_t)ms * 10); }
};

TEST_F(AutoReload, BecomesDueAfterTheDelayWithoutFurtherTriggers) {
    autoreload_trigger();
    EXPECT_TRUE(autoreload_pending());
    EXPECT_EQ(supervisor_get_run_reason(), RUN_REASON_AUTO_RELOAD);
    EXPECT_FALSE(autoreload_ready());
    uint32_t wait = autoreload_ms_until_ready();
    // The wait must not be shorter than the delay, or the sleeper would wake before the reload is
    // ready. The upper bound leaves 2 ms for rounding.
    EXPECT_GE(wait, AUTORELOAD_DELAY_MS);
    EXPECT_LE(wait, AUTORELOAD_DELAY_MS + 2);

    advance_ms(500);
    autoreload_trigger();  // a second save moves the due time
    advance_ms(500);
    // 1000 ms after the first trigger but only 500 after the second, which is the one that counts.
    // The next step makes that 760, enough to be due.
    EXPECT_FALSE(autoreload_ready());
    EXPECT_GT(autoreload_ms_until_ready(), 200u);
    advance_ms(260);
    EXPECT_TRUE(autoreload_ready());
    EXPECT_EQ(autoreload_ms_until_ready(), 0u);

    autoreload_reset();
    EXPECT_FALSE(autoreload_pending());
    EXPECT_EQ(autoreload_ms_until_ready(), UINT32_MAX) << "nothing to wake up for";
}

TEST_F(AutoReload, SuspensionHoldsTheReloadAndIgnoresTriggers) {
    autoreload_suspend(AUTORELOAD_SUSPEND_REPL);
    autoreload_trigger();
    EXPECT_FALSE(autoreload_pending()) << "a save during the REPL does not reload";

    autoreload_resume(AUTORELOAD_SUSPEND_REPL);
    // This trigger comes before the suspension, so it is held rather than dropped like the one
    // above. The delay runs out while suspended, so the resume makes the reload ready at once.
    autoreload_trigger();
    autoreload_suspend(AUTORELOAD_SUSPEND_USB);
    advance_ms(1000);
    EXPECT_TRUE(autoreload_pending());
    EXPECT_FALSE(autoreload_ready());
    EXPECT_EQ(autoreload_ms_until_ready(), UINT32_MAX) << "the resume wakes the wait, not time";
    autoreload_resume(AUTORELOAD_SUSPEND_USB);
    EXPECT_TRUE(autoreload_ready());
}

TEST_F(AutoReload, DisabledIgnoresTriggersAndEnablingForgetsOne) {
    autoreload_disable();
    autoreload_trigger();
    EXPECT_FALSE(autoreload_pending());
    autoreload_enable();
    autoreload_trigger();
    autoreload_disable();
    EXPECT_TRUE(autoreload_pending()) << "disabling keeps a pending trigger";
    autoreload_enable();
    EXPECT_FALSE(autoreload_pending());
}

// The reason carried across a reset, with no start-up window (LARKSPIN_SAFE_MODE_DELAY = 0), so
// that a start does not wait for a reset that never comes.
class SafeModeReason : public ::testing::Test {
protected:
    void SetUp() override { settings_set_file_opener(no_window); }
    void TearDown() override { settings_set_file_opener(nullptr); }

    static constexpr char kSettings[] = "LARKSPIN_SAFE_MODE_DELAY = 0\n";
    static inline size_t pos = 0;
    // Serves the text in pieces of at most `length` bytes and returns 0 at its end. The array's
    // terminator is not part of the file, hence the - 1; `pos` never passes that end, so the
    // subtraction cannot wrap.
    static int read(void *, void *buffer, size_t length) {
        size_t n = std::min(length, sizeof kSettings - 1 - pos);
        memcpy(buffer, kSettings + pos, n);
        pos += n;
        return (int)n;
    }
    static void close(void *) {}
    // Rewinds on each open, because a test may start more than once and each start must find the
    // whole text. The position is static, so no context is needed and only one file can be open at
    // a time.
    static bool no_window(settings_file_t *f) {
        pos = 0;
        f->context = nullptr;
        f->read = read;
        f->close = close;
        return true;
    }
};

TEST_F(SafeModeReason, AStoredReasonCountsForOneStartOnly) {
    safe_mode_on_next_reset(SAFE_MODE_NO_HEAP);
    EXPECT_EQ(wait_for_safe_mode_reset(), SAFE_MODE_NO_HEAP);
    EXPECT_EQ(get_safe_mode(), SAFE_MODE_NO_HEAP);
    // The first start used up the stored reason, and get_safe_mode follows the latest start.
    EXPECT_EQ(wait_for_safe_mode_reset(), SAFE_MODE_NONE);
    EXPECT_EQ(get_safe_mode(), SAFE_MODE_NONE);
}

TEST_F(SafeModeReason, PowerUpGarbageIsIgnored) {
    // These words are stored directly, not through safe_mode_on_next_reset, so the start has to
    // reject them by their content. The last three share their middle bytes and differ in the
    // outer ones.
    for (uint32_t word : {0u, 0xFFFFFFFFu, 0x00000900u, 0x4C000900u, 0x0000094Bu}) {
        port_set_saved_word(word);
        EXPECT_EQ(wait_for_safe_mode_reset(), SAFE_MODE_NONE) << std::hex << word;
    }
}

}  // namespace
