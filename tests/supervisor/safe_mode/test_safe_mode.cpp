// Safe mode: how long the start-up window is, what the window does to the saved word, which
// resets skip it, the explanation printed for each reason, and (in real processes that reset
// themselves) the internal failures that reset into safe mode and the stop when the board is
// already in one.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "../../ports/zephyr-lk/test_support.h"
#include "../../shared/fake_console.h"
#include "host/host.h"
#include "rtos/hwinfo.h"
#include "supervisor/port.h"
#include "supervisor/shared/safe_mode_control.h"
#include "supervisor/shared/settings.h"
#include "supervisor/shared/version.h"

namespace {

// ---- the window's length -------------------------------------------------------------------------

TEST(SafeModeWindow, LengthFollowsTheSetting) {
    struct Case {
        settings_err_t err;
        float seconds;
        uint64_t ms;
    };
    // The error rows pass 5 seconds and still expect 1000 ms, so the number counts only when the
    // lookup succeeded. Negative, too large and non-finite settings fall back to the same 1000 ms,
    // while zero of either sign gives no window.
    const Case cases[] = {
        {SETTINGS_ERR_OPEN, 5.0f, 1000},       // no drive or no file
        {SETTINGS_ERR_NOT_FOUND, 5.0f, 1000},  // no key
        {SETTINGS_ERR_BAD_VALUE, 5.0f, 1000},  // not a float
        {SETTINGS_OK, 0.0f, 0},                // no window
        {SETTINGS_OK, -0.0f, 0},
        {SETTINGS_OK, 2.5f, 2500},
        {SETTINGS_OK, 0.3f, 300},              // not 299: the float is a hair above 0.3
        {SETTINGS_OK, -1.0f, 1000},
        {SETTINGS_OK, 4294967296.0f, 4294967296000ull},  // the top of the range, in 64 bits
        {SETTINGS_OK, 5e9f, 1000},
        {SETTINGS_OK, INFINITY, 1000},
        {SETTINGS_OK, NAN, 1000},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(safe_mode_window_ms(c.err, c.seconds), c.ms) << (int)c.err << " " << c.seconds;
    }
}

// ---- the window at start-up ------------------------------------------------------------------

// settings.toml with one line, served from memory.
std::string settings_text;
size_t settings_pos;

// Copies what is left, up to length, and returns the count; at the end n is 0, which tells the
// reader the file is over. The subtraction cannot wrap, because settings_pos grows only by bytes
// that were there.
int text_read(void *, void *buffer, size_t length) {
    size_t n = std::min(length, settings_text.size() - settings_pos);
    memcpy(buffer, settings_text.data() + settings_pos, n);
    settings_pos += n;
    return (int)n;
}
void text_close(void *) {}
// Rewinds the text, so each lookup starts at the first byte even if the one before stopped early.
// The context stays null because the callbacks keep their state in the two globals.
bool text_open(settings_file_t *f) {
    settings_pos = 0;
    f->context = nullptr;
    f->read = text_read;
    f->close = text_close;
    return true;
}

// The board's diagnostic log, collected in a file for the length of a test.
struct LogCapture {
    // Declaration order matters: members are initialised top down, path is built from dir and fd
    // is opened from path.
    TempDir dir;
    std::string path = dir.path + "/log";
    int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    LogCapture() { lk_host_set_log_fd(fd); }
    // Descriptor 2 takes over the log before fd is closed; the other way round a log line could go
    // to a closed descriptor.
    ~LogCapture() {
        lk_host_set_log_fd(2);
        close(fd);
    }
    std::string text() const {
        std::ifstream in(path);
        std::stringstream s;
        s << in.rdbuf();
        return s.str();
    }
};

// Makes the present process look as if it started after a reset with `cause` (RESET_* flags).
void pretend_reset_cause(uint32_t cause) {
    char text[16];
    snprintf(text, sizeof text, "%u", cause);
    // Set first, since lk_host_init is then run again to take it up; the last argument 1 replaces
    // a cause set earlier.
    setenv("LK_HOST_RESET_CAUSE", text, 1);
    static char name[] = "test";
    static char *argv[] = {name, nullptr};
    lk_host_init(1, argv);
}

// Starts each test as a power-on with a short window. The opener, the reset cause, the saved word
// and the current mode are process-wide, so TearDown puts each back; otherwise one test would pass
// its state on to the next.
class StartUp : public ::testing::Test {
  protected:
    void SetUp() override {
        port_init();
        settings_text = "LARKSPIN_SAFE_MODE_DELAY = 0.01\n";
        settings_set_file_opener(text_open);
        pretend_reset_cause(RESET_POR);
    }
    void TearDown() override {
        settings_set_file_opener(nullptr);
        // Child processes inherit the environment, so the helpers started by later tests must not
        // find a cause such as RESET_WATCHDOG here.
        pretend_reset_cause(RESET_POR);
        port_set_saved_word(0);
        set_safe_mode(SAFE_MODE_NONE);
    }
};

TEST_F(StartUp, AStoredReasonIsTakenOnceAndKeepsTheGuard) {
    for (safe_mode_t reason : {SAFE_MODE_PROGRAMMATIC, SAFE_MODE_USER, SAFE_MODE_NLR_JUMP_FAIL}) {
        // One round is two starts. The first takes the stored reason and makes it the current
        // mode, leaving the bare guard in the saved word; the second finds no reason beside the
        // guard and is a normal start.
        safe_mode_on_next_reset(reason);
        EXPECT_EQ(wait_for_safe_mode_reset(), reason);
        EXPECT_EQ(get_safe_mode(), reason);
        EXPECT_EQ(port_get_saved_word(), SAFE_MODE_GUARD);
        EXPECT_EQ(wait_for_safe_mode_reset(), SAFE_MODE_NONE) << "the next start is a normal one";
        EXPECT_EQ(get_safe_mode(), SAFE_MODE_NONE);
    }
}

TEST_F(StartUp, AQuietWindowPutsTheSavedWordBack) {
    // Power-up contents without the guard, the guard alone, a reason byte without the guard.
    for (uint32_t word : {0u, 0x12345678u, SAFE_MODE_GUARD, 0x00001100u}) {
        port_set_saved_word(word);
        // A start in which nothing happens must leave exactly the word it found. 0x00001100 also
        // shows that a reason byte counts only together with the guard.
        EXPECT_EQ(wait_for_safe_mode_reset(), SAFE_MODE_NONE) << std::hex << word;
        EXPECT_EQ(port_get_saved_word(), word);
    }
}

TEST_F(StartUp, WhichResetsOpenTheWindow) {
    struct Case {
        uint32_t cause;
        bool window;
    };
    const Case cases[] = {
        {RESET_POR, true},
        {RESET_PIN, true},
        {RESET_SOFTWARE, true},
        {RESET_BROWNOUT, false},
        {RESET_WATCHDOG, false},
    };
    for (const Case &c : cases) {
        pretend_reset_cause(c.cause);
        port_set_saved_word(0x12345678u);
        LogCapture log;
        EXPECT_EQ(wait_for_safe_mode_reset(), SAFE_MODE_NONE);
        EXPECT_EQ(log.text().find("safe-mode window open") != std::string::npos, c.window)
            << "cause " << c.cause << ": " << log.text();
        // The word must survive both ways: put back after a window, or left alone when there is
        // none.
        EXPECT_EQ(port_get_saved_word(), 0x12345678u);
    }
}

TEST_F(StartUp, ASettingOfZeroMeansNoWindow) {
    settings_text = "LARKSPIN_SAFE_MODE_DELAY = 0\n";
    LogCapture log;
    port_set_saved_word(0);
    EXPECT_EQ(wait_for_safe_mode_reset(), SAFE_MODE_NONE);
    EXPECT_NE(log.text().find("no safe-mode window"), std::string::npos) << log.text();
    EXPECT_EQ(log.text().find("window open"), std::string::npos) << log.text();
    EXPECT_EQ(port_get_saved_word(), 0u);
}

// ---- the explanation -------------------------------------------------------------------------

std::string explanation(safe_mode_t reason) {
    // The fake console must exist before the message is printed, as it collects the output.
    // Carriage returns are dropped so that the expected texts can use plain newlines.
    console_test::FakeConsole console;
    print_safe_mode_message(reason);
    std::string out;
    for (char c : console.take_output()) {
        if (c != '\r') {
            out += c;
        }
    }
    return out;
}

// Pieces of the expected message. A user cause reads head, one sentence, tail; an internal failure
// reads head, crash line, sentence, issue line, tail.
const std::string kHead = "\nYou are in safe mode because:\n";
const std::string kTail = "\nPress reset to exit safe mode.\n";
const std::string kCrash = "Larkspin core code crashed hard. Whoops!\n";
const std::string kIssue = std::string("\nPlease file an issue with your program at ") + LARKSPIN_ISSUE_TRACKER_URL + ".";

TEST(SafeModeMessage, NothingWithoutAReason) {
    EXPECT_EQ(explanation(SAFE_MODE_NONE), "");
}

TEST(SafeModeMessage, AUserCauseIsExplainedInOneSentence) {
    for (safe_mode_t reason : {SAFE_MODE_BROWNOUT, SAFE_MODE_NO_LARKSPIN, SAFE_MODE_PROGRAMMATIC,
                               SAFE_MODE_STACK_OVERFLOW, SAFE_MODE_USB_BOOT_DEVICE_NOT_INTERFACE_ZERO,
                               SAFE_MODE_USB_TOO_MANY_ENDPOINTS, SAFE_MODE_USB_TOO_MANY_INTERFACE_NAMES,
                               SAFE_MODE_USER, SAFE_MODE_WATCHDOG}) {
        std::string text = explanation(reason);
        SCOPED_TRACE(text);
        // These are ASSERTs because the sentence is cut out below by subtracting the lengths of
        // head and tail; in a text without them the unsigned result could wrap.
        ASSERT_EQ(text.substr(0, kHead.size()), kHead) << (int)reason;
        ASSERT_EQ(text.substr(text.size() - kTail.size()), kTail) << (int)reason;
        std::string sentence = text.substr(kHead.size(), text.size() - kHead.size() - kTail.size());
        EXPECT_GT(sentence.size(), 10u);
        EXPECT_EQ(sentence.find('\n'), sentence.size() - 1) << "one line";
        EXPECT_EQ(text.find("crashed"), std::string::npos);
    }
    EXPECT_EQ(explanation(SAFE_MODE_USER), kHead + "The board was reset during the start-up window.\n" + kTail);
}

TEST(SafeModeMessage, AnInternalFailureAsksForAnIssue) {
    std::string generic;
    // The order matters: reason 6 stores the shared sentence, so it must come before 11, 19 and
    // 255, which are compared with it.
    for (int reason : {2, 3, 4, 5, 6, 7, 9, 11, 12, 19, 255}) {
        std::string text = explanation((safe_mode_t)reason);
        SCOPED_TRACE(text);
        ASSERT_EQ(text.substr(0, kHead.size() + kCrash.size()), kHead + kCrash) << reason;
        ASSERT_EQ(text.substr(text.size() - kIssue.size() - kTail.size()), kIssue + kTail) << reason;
        std::string sentence = text.substr(kHead.size() + kCrash.size(),
                                           text.size() - kHead.size() - kCrash.size() - kIssue.size() - kTail.size());
        EXPECT_GT(sentence.size(), 10u);
        if (reason == 6) {
            generic = sentence;
        }
        // Reasons 6, 11 and every unknown value share one text; the others have their own.
        bool shares = reason == 6 || reason == 11 || reason > 18;
        EXPECT_EQ(sentence == generic, shares) << reason << ": " << sentence;
    }
}

// ---- failures in a real process ----------------------------------------------------------------

struct Helper {
    pid_t pid = -1;
    int out = -1;  // standard output and standard error together
    std::string text;

    // Runs this same program again with the given arguments and its output on a pipe. The
    // arguments are taken by value because execv wants writable char pointers, and they live until
    // the constructor ends.
    explicit Helper(std::vector<std::string> args) {
        std::vector<char *> argv;
        static std::string self = "/proc/self/exe";
        argv.push_back(self.data());
        for (auto &a : args) {
            argv.push_back(a.data());
        }
        argv.push_back(nullptr);
        int p[2];
        if (pipe(p) != 0) {
            return;
        }
        pid = fork();
        if (pid == 0) {
            dup2(p[1], 1);
            dup2(p[1], 2);
            close(p[0]);
            close(p[1]);
            execv("/proc/self/exe", argv.data());
            // Reached only if execv failed. _exit skips the exit handlers and stdio buffers copied
            // from the parent, and 127 fails the caller's check for status 0.
            _exit(127);
        }
        // The parent must drop its write end: while a copy is open, read never reports the end of
        // the output and finish would run into the time limit.
        close(p[1]);
        out = p[0];
    }
    ~Helper() {
        // A helper that stops the board idles for ever, so it is killed; waitpid then collects it
        // so that no zombie is left.
        if (pid > 0) {
            kill(pid, SIGKILL);
            waitpid(pid, nullptr, 0);
        }
        if (out >= 0) {
            close(out);
        }
    }
    // Reads until `want` has arrived or the output ended; bounded, for a broken build only.
    bool wait_for(const std::string &want) {
        auto until = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        // The whole collected text is searched each time, so a match split between two reads is
        // found.
        while (text.find(want) == std::string::npos) {
            if (std::chrono::steady_clock::now() > until) {
                return false;
            }
            struct pollfd pfd = {out, POLLIN, 0};
            // Waiting at most 100 ms lets the loop check the deadline again when the child is
            // silent. A hang-up also wakes poll, and the read below then returns 0.
            if (poll(&pfd, 1, 100) <= 0) {
                continue;
            }
            char buf[512];
            ssize_t n = read(out, buf, sizeof buf);
            if (n <= 0) {
                return text.find(want) != std::string::npos;
            }
            text.append(buf, (size_t)n);
        }
        return true;
    }
    // Reads to the end and returns the exit status.
    int finish() {
        wait_for(std::string(1, '\0'));  // never arrives: reads until the end
        int status = -1;
        waitpid(pid, &status, 0);
        // The process number may be reused after the wait, so the destructor must not send it a
        // signal.
        pid = -1;
        return status;
    }
};

TEST(SafeModeReset, InternalFailuresResetIntoSafeMode) {
    struct Case {
        const char *failure;
        safe_mode_t reason;
    };
    const Case cases[] = {
        {"unhandled-exception", SAFE_MODE_NLR_JUMP_FAIL},
        {"heap-outside-instance", SAFE_MODE_GC_ALLOC_OUTSIDE_VM},
        {"unbalanced-interrupts", SAFE_MODE_INTERRUPT_ERROR},
        {"programmatic", SAFE_MODE_PROGRAMMATIC},
    };
    for (const Case &c : cases) {
        // The helper's first run fails and resets by re-executing itself, which keeps its process
        // number and its pipe, so the status is that of the second run. 0 comes only from the run
        // after the reset; a failure that returned would give 3.
        Helper h({"--lk-fail", c.failure});
        int status = h.finish();
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << c.failure << ": " << h.text;
        std::string want = "reason=" + std::to_string((int)c.reason) + " cause=" + std::to_string(RESET_SOFTWARE);
        EXPECT_NE(h.text.find(want), std::string::npos) << c.failure << ": " << h.text;
    }
}

TEST(SafeModeReset, AFailureInSafeModeStopsTheBoardInsteadOfResetting) {
    Helper h({"--lk-fail-again"});
    // The checks below read nothing more, so their lines must have arrived before this one or with
    // it. 9 is the mode the helper set first, 7 the failure it then reported.
    ASSERT_TRUE(h.wait_for("Current safe mode: 9")) << h.text;
    EXPECT_NE(h.text.find("Already in safe mode"), std::string::npos) << h.text;
    EXPECT_NE(h.text.find("Reason: 7"), std::string::npos) << h.text;
    // Still the same process, idling: a reset would have started it again.
    EXPECT_EQ(waitpid(h.pid, nullptr, WNOHANG), 0);
    // A re-executed process keeps its number, so waitpid alone cannot tell a reset from idling; a
    // second "failing" would.
    EXPECT_EQ(h.text.find("failing"), h.text.rfind("failing")) << h.text;
}

}  // namespace
