// The entry point of this test program (not named main.cpp: the firmware build collects every
// main.cpp in the tree). Besides running the tests it has helper modes, selected by a
// first argument starting with "--lk-": in them the program plays a board process that fails
// the way the argument says, so that the tests can watch the reset into safe mode (which
// re-executes the process) from outside.
//
//   --lk-fail WHAT   at power-on: fail as WHAT says (it must not return). After the reset:
//                    print "reason=N cause=C", N being what the next start's safe-mode check
//                    finds.
//   --lk-fail-again  already in safe mode SAFE_MODE_NO_HEAP, fail once more: the board must
//                    stop (with its log lines on standard error) instead of resetting.
#include <gtest/gtest.h>
#include <stdio.h>
#include <string.h>

#include "host/host.h"
#include "py/gc.h"
#include "py/nlr.h"
#include "rtos/hwinfo.h"
#include "shared-bindings/microcontroller/__init__.h"
#include "supervisor/port.h"
#include "supervisor/shared/run_loop.h"
#include "supervisor/shared/safe_mode_control.h"

namespace {

int fail(const char *what) {
    uint32_t cause = 0;
    hwinfo_get_reset_cause(&cause);
    if (cause != RESET_POR) {
        safe_mode_t reason = wait_for_safe_mode_reset();
        printf("reason=%d cause=%u\n", (int)reason, cause);
        return 0;
    }
    set_safe_mode(SAFE_MODE_NONE);
    if (strcmp(what, "unhandled-exception") == 0) {
        // The run loop's answer to an exception nobody catches is in its file; referring to the
        // run loop links that file (and so that answer) into this program.
        static int (*volatile run_loop)(void) = larkspin_main;
        (void)run_loop;
        nlr_jump(vn_const_none);  // no handler is installed in this process
    } else if (strcmp(what, "heap-outside-instance") == 0) {
        (void)m_malloc(16);  // no interpreter instance, no heap
    } else if (strcmp(what, "unbalanced-interrupts") == 0) {
        common_hal_mcu_enable_interrupts();
    } else if (strcmp(what, "programmatic") == 0) {
        common_hal_mcu_on_next_reset(RUNMODE_SAFE_MODE);
        common_hal_mcu_reset();
    }
    printf("returned\n");
    return 3;
}

}  // namespace

int main(int argc, char **argv) {
    if (argc >= 2 && strncmp(argv[1], "--lk-", 5) == 0) {
        lk_host_init(argc, argv);
        port_init();
        setvbuf(stdout, nullptr, _IONBF, 0);
        if (strcmp(argv[1], "--lk-fail") == 0 && argc >= 3) {
            return fail(argv[2]);
        }
        if (strcmp(argv[1], "--lk-fail-again") == 0) {
            set_safe_mode(SAFE_MODE_NO_HEAP);
            printf("failing\n");
            reset_into_safe_mode(SAFE_MODE_NLR_JUMP_FAIL);
        }
        return 64;
    }
    testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
