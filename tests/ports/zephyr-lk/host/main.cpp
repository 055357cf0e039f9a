// The test program's entry point. Besides running the tests it has helper modes, selected by a
// first argument starting with "--lk-", in which the program plays a board process for the
// reset and terminal tests (test_reset.cpp): those need a real process that re-executes itself.
#include <gtest/gtest.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <termios.h>
#include <unistd.h>

#include "host/console.h"
#include "host/host.h"
#include "rtos/hwinfo.h"
#include "rtos/reboot.h"
#include "supervisor/port.h"

namespace {

uint32_t reset_cause() {
    uint32_t cause = 0;
    hwinfo_get_reset_cause(&cause);
    return cause;
}

void report() {
    printf("saved=%08x cause=%u env=%d\n", port_get_saved_word(), reset_cause(),
           getenv("LK_HOST_NOINIT") != nullptr);
}

// Power-on: store a word, show the console's pseudo-terminal, reset. After the reset: report.
int reboot_child() {
    if (reset_cause() == RESET_POR) {
        port_set_saved_word(0xA5001234);
        printf("pty=%s\n", lk_host_console_open_pty());
        reset_cpu();
    }
    report();
    printf("pty=%s\n", lk_host_console_open_pty());
    return 0;
}

// Attaches the console to the terminal on standard input, reports whether it is raw, then
// leaves the way `how` says: "exit", "signal" (a fatal SIGTERM) or "reset".
int terminal_child(const char *how) {
    if (reset_cause() != RESET_POR) {
        printf("after reset\n");
        return 0;
    }
    lk_host_console_open_stdio();
    struct termios t;
    tcgetattr(0, &t);
    printf("raw=%d\n", (t.c_lflag & (ICANON | ECHO | ISIG)) == 0);
    fflush(stdout);
    if (strcmp(how, "signal") == 0) {
        raise(SIGTERM);
    } else if (strcmp(how, "reset") == 0) {
        reset_cpu();
    }
    exit(0);
}

}  // namespace

int main(int argc, char **argv) {
    if (argc >= 2 && strncmp(argv[1], "--lk-", 5) == 0) {
        lk_host_init(argc, argv);
        if (strcmp(argv[1], "--lk-probe") == 0) {
            report();
            return 0;
        }
        if (strcmp(argv[1], "--lk-reboot-child") == 0) {
            return reboot_child();
        }
        if (strcmp(argv[1], "--lk-terminal-child") == 0 && argc >= 3) {
            return terminal_child(argv[2]);
        }
        return 64;
    }
    testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
