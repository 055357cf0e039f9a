// Helpers for tests of the port layer that must not depend on wall-clock timing.
//
// ManualClock freezes kernel time for the length of a test; time then moves only through
// advance(). wait_for() polls a condition in real time but only to bound a failure: a correct
// implementation meets the condition at once, a broken one is reported after the bound instead
// of hanging the suite.
#pragma once

#include <stdlib.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <thread>

#include "host/host.h"
#include "rtos/kernel.h"

struct ManualClock {
    ManualClock() { lk_host_clock_set_manual(true); }
    ~ManualClock() { lk_host_clock_set_manual(false); }
    void advance(int64_t kernel_ticks) { lk_host_clock_advance(kernel_ticks); }
};

template <class Pred>
bool wait_for(Pred pred, int bound_ms = 10000) {
    auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(bound_ms);
    while (!pred()) {
        if (std::chrono::steady_clock::now() > until) {
            return false;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}

// A fresh temporary directory, removed with its files at the end of the scope.
struct TempDir {
    std::string path;
    TempDir() {
        char pattern[] = "/tmp/lk-test-XXXXXX";
        path = mkdtemp(pattern);
    }
    ~TempDir() {
        std::string cmd = "rm -rf '" + path + "'";
        (void)!system(cmd.c_str());
    }
};
