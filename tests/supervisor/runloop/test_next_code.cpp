// What follows a run of the main program: reload at once, wait, or enter the REPL; and whether
// the next-code record survives the run.
#include <gtest/gtest.h>

#include "supervisor/shared/next_code.h"

namespace {

constexpr uint8_t RELOAD_OK = SUPERVISOR_NEXT_CODE_OPT_RELOAD_ON_SUCCESS;
constexpr uint8_t RELOAD_ERR = SUPERVISOR_NEXT_CODE_OPT_RELOAD_ON_ERROR;
constexpr uint8_t STICKY_OK = SUPERVISOR_NEXT_CODE_OPT_STICKY_ON_SUCCESS;
constexpr uint8_t STICKY_ERR = SUPERVISOR_NEXT_CODE_OPT_STICKY_ON_ERROR;
constexpr uint8_t STICKY_RELOAD = SUPERVISOR_NEXT_CODE_OPT_STICKY_ON_RELOAD;
constexpr uint8_t NEWLY_SET = SUPERVISOR_NEXT_CODE_OPT_NEWLY_SET;

TEST(RunCodeDecision, Table) {
    struct Case {
        int return_code;
        supervisor_run_reason_t reason;
        uint8_t options;
        uint8_t situation;
        bool reload_now;
        bool enter_repl;
    };
    const Case cases[] = {
        // Ran to its end.
        {0, RUN_REASON_STARTUP, 0, NEWLY_SET | STICKY_OK, false, false},
        {0, RUN_REASON_STARTUP, RELOAD_OK, NEWLY_SET | STICKY_OK, true, false},
        {0, RUN_REASON_STARTUP, RELOAD_ERR, NEWLY_SET | STICKY_OK, false, false},
        // An exception, a KeyboardInterrupt.
        {1, RUN_REASON_STARTUP, RELOAD_OK, NEWLY_SET | STICKY_ERR, false, false},
        {1, RUN_REASON_REPL_RELOAD, RELOAD_ERR, NEWLY_SET | STICKY_ERR, true, false},
        {0x82, RUN_REASON_STARTUP, RELOAD_ERR, NEWLY_SET | STICKY_ERR, true, false},
        // A reload request reloads at once; an automatic one waits for its delay.
        {0x800, RUN_REASON_SUPERVISOR_RELOAD, 0, NEWLY_SET | STICKY_RELOAD, true, false},
        {0x800, RUN_REASON_AUTO_RELOAD, RELOAD_OK | RELOAD_ERR, NEWLY_SET | STICKY_RELOAD, false, false},
        // SystemExit goes to the REPL whatever the options say; sys.exit(0) counts as an error.
        {0x100, RUN_REASON_STARTUP, RELOAD_OK | RELOAD_ERR, NEWLY_SET | STICKY_ERR, true, true},
        {0x103, RUN_REASON_STARTUP, 0, NEWLY_SET | STICKY_ERR, false, true},
        {0x900, RUN_REASON_SUPERVISOR_RELOAD, 0, NEWLY_SET | STICKY_RELOAD, true, true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << "code 0x" << std::hex << c.return_code << " reason "
                                        << (int)c.reason << " options 0x" << (int)c.options);
        run_code_decision_t d = run_code_decide(c.return_code, c.reason, c.options);
        EXPECT_EQ(d.situation, c.situation);
        EXPECT_EQ(d.reload_now, c.reload_now);
        EXPECT_EQ(d.enter_repl, c.enter_repl);
    }
}

// The record's options after the run started with it: NEWLY_SET is gone.
bool survives(uint8_t options, int return_code,
              supervisor_run_reason_t reason = RUN_REASON_STARTUP) {
    return next_code_survives(options, run_code_decide(return_code, reason, options).situation);
}

TEST(NextCodeStickiness, FollowsHowTheRunEnded) {
    EXPECT_TRUE(survives(STICKY_OK, 0));
    EXPECT_FALSE(survives(STICKY_OK, 1));
    EXPECT_FALSE(survives(STICKY_OK, 0x800));
    EXPECT_TRUE(survives(STICKY_ERR, 1));
    EXPECT_FALSE(survives(STICKY_ERR, 0));
    EXPECT_TRUE(survives(STICKY_RELOAD, 0x800, RUN_REASON_AUTO_RELOAD));
    EXPECT_FALSE(survives(0, 0));
}

TEST(NextCodeStickiness, RunsAgainWhileItSucceedsAndStopsAtTheFirstFailure) {
    const uint8_t options = RELOAD_OK | STICKY_OK;
    for (int run = 0; run < 3; run++) {
        run_code_decision_t d = run_code_decide(0, RUN_REASON_STARTUP, options);
        EXPECT_TRUE(d.reload_now);
        EXPECT_TRUE(next_code_survives(options, d.situation));
    }
    run_code_decision_t failed = run_code_decide(1, RUN_REASON_STARTUP, options);
    EXPECT_FALSE(failed.reload_now) << "the board waits";
    EXPECT_FALSE(next_code_survives(options, failed.situation)) << "the record is dropped";
}

TEST(NextCodeStickiness, ARecordStoredDuringTheRunReachesTheNextRun) {
    for (int code : {0, 1, 0x82, 0x100, 0x800}) {
        run_code_decision_t d = run_code_decide(code, RUN_REASON_STARTUP, 0);
        EXPECT_TRUE(next_code_survives(NEWLY_SET, d.situation)) << code;
    }
}

TEST(NextCodeStickiness, AWaitEndedByAutoReloadCountsAsAReload) {
    // The wait loop adds STICKY_ON_RELOAD to the situation of a successful run.
    uint8_t situation = run_code_decide(0, RUN_REASON_STARTUP, STICKY_RELOAD).situation;
    EXPECT_FALSE(next_code_survives(STICKY_RELOAD, situation));
    EXPECT_TRUE(next_code_survives(STICKY_RELOAD, situation | STICKY_RELOAD));
}

}  // namespace
