// Warm reset and power-on, in real processes: the saved word and the reset cause survive a warm
// reset and a new process starts clean; the console keeps its pseudo-terminal across the reset
// and gives the terminal its own mode back on every way out.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "rtos/hwinfo.h"

namespace {

struct HelperRun {
    std::string out;
    int status = -1;
};

// Runs this test program in a helper mode, with `stdin_fd` as its standard input (-1: none),
// and collects its standard output until it (and whatever it re-executed into) has ended.
HelperRun run_helper(std::vector<std::string> args, int stdin_fd = -1) {
    std::vector<char *> argv;
    static std::string self = "/proc/self/exe";
    argv.push_back(self.data());
    for (auto &a : args) {
        argv.push_back(a.data());
    }
    argv.push_back(nullptr);
    int out[2];
    if (pipe(out) != 0) {
        return {};
    }
    pid_t pid = fork();
    if (pid == 0) {
        dup2(out[1], 1);
        if (stdin_fd >= 0) {
            dup2(stdin_fd, 0);
        }
        close(out[0]);
        close(out[1]);
        execv("/proc/self/exe", argv.data());
        _exit(127);
    }
    close(out[1]);
    HelperRun run;
    char buf[256];
    ssize_t n;
    while ((n = read(out[0], buf, sizeof buf)) > 0) {
        run.out.append(buf, (size_t)n);
    }
    close(out[0]);
    waitpid(pid, &run.status, 0);
    return run;
}

std::vector<std::string> lines(const std::string &text) {
    std::vector<std::string> result;
    size_t start = 0;
    for (size_t i = 0; i < text.size(); i++) {
        if (text[i] == '\n') {
            result.push_back(text.substr(start, i - start));
            start = i + 1;
        }
    }
    return result;
}

TEST(Reset, WarmResetKeepsTheSavedWordAndANewProcessIsAPowerOn) {
    HelperRun warm = run_helper({"--lk-reboot-child"});
    ASSERT_TRUE(WIFEXITED(warm.status) && WEXITSTATUS(warm.status) == 0) << warm.out;
    std::vector<std::string> w = lines(warm.out);
    ASSERT_EQ(w.size(), 3u) << warm.out;
    EXPECT_EQ(w[1], "saved=a5001234 cause=" + std::to_string(RESET_SOFTWARE) + " env=0")
        << "the word and the cause came through; the carrier variables are gone";
    EXPECT_EQ(w[0], w[2]) << "the console kept its pseudo-terminal across the reset";
    EXPECT_NE(w[0], "pty=(null)");

    HelperRun fresh = run_helper({"--lk-probe"});
    EXPECT_EQ(fresh.out, "saved=00000000 cause=" + std::to_string(RESET_POR) + " env=0\n");
}

TEST(Reset, TheTerminalGetsItsModeBackOnEveryWayOut) {
    for (const char *how : {"exit", "signal", "reset"}) {
        int master = posix_openpt(O_RDWR | O_NOCTTY);
        ASSERT_GE(master, 0);
        ASSERT_EQ(grantpt(master), 0);
        ASSERT_EQ(unlockpt(master), 0);
        int slave = open(ptsname(master), O_RDWR | O_NOCTTY);
        ASSERT_GE(slave, 0);
        struct termios before;
        ASSERT_EQ(tcgetattr(slave, &before), 0);
        ASSERT_TRUE(before.c_lflag & ICANON);

        HelperRun run = run_helper({"--lk-terminal-child", how}, slave);
        EXPECT_EQ(lines(run.out).at(0), "raw=1") << how;
        if (std::string(how) == "signal") {
            EXPECT_TRUE(WIFSIGNALED(run.status) && WTERMSIG(run.status) == SIGTERM) << how;
        } else {
            EXPECT_TRUE(WIFEXITED(run.status) && WEXITSTATUS(run.status) == 0) << how;
        }
        struct termios after;
        ASSERT_EQ(tcgetattr(slave, &after), 0);
        EXPECT_EQ(after.c_lflag, before.c_lflag) << how;
        EXPECT_EQ(after.c_iflag, before.c_iflag) << how;
        close(slave);
        close(master);
    }
}

}  // namespace
