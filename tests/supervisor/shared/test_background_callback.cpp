// The background-callback queue: queuing rules, runs, reset after a program, collection roots.
#include <gtest/gtest.h>
#include <string.h>

#include <algorithm>
#include <new>
#include <string>
#include <vector>

#include "../../ports/zephyr-lk/standins.h"
#include "../../ports/zephyr-lk/test_support.h"
#include "supervisor/background_callback.h"
#include "supervisor/port.h"

namespace {

// Callbacks append their label here, and tests compare the whole vector, so one check covers which
// callbacks ran, how often and in what order. The fixture drains the queue around each test
// because queue and records outlive a single test.
std::vector<std::string> calls;

// The data must point to NUL-terminated text: the cast is unchecked, and building the string reads
// up to the NUL.
void record(void *data) { calls.push_back(static_cast<const char *>(data)); }

struct BackgroundCallback : ::testing::Test {
    void SetUp() override {
        port_init();
        background_callback_run_all();  // start from an empty queue
        // Cleared after the run, since a callback left in the queue may itself append a label.
        calls.clear();
    }
    void TearDown() override {
        // Many records here are static or file-scope, so one left queued would still be linked
        // when the next test starts.
        background_callback_run_all();
        lk_test_marked_count = 0;
    }
};

TEST_F(BackgroundCallback, RecordQueuedTwiceRunsOnce) {
    static background_callback_t cb;
    background_callback_add(&cb, record, (void *)"a");
    background_callback_add(&cb, record, (void *)"a");
    // Queues the record with the function and data it already holds. As it is still queued from
    // the first add, this third add must not link it again either.
    background_callback_add_core(&cb);
    background_callback_run_all();
    EXPECT_EQ(calls, std::vector<std::string>({"a"}));
    background_callback_run_all();
    EXPECT_EQ(calls.size(), 1u) << "a run empties the queue";
}

TEST_F(BackgroundCallback, RunsInQueueOrder) {
    static background_callback_t a, b, c;
    // Queued as b, a, c, so neither declaration order nor alphabetical order could pass by
    // accident.
    background_callback_add(&b, record, (void *)"b");
    background_callback_add(&a, record, (void *)"a");
    background_callback_add(&c, record, (void *)"c");
    background_callback_run_all();
    EXPECT_EQ(calls, std::vector<std::string>({"b", "a", "c"}));
}

background_callback_t self_requeuing;
void requeue_self(void *data) {
    calls.push_back("self");
    background_callback_add(&self_requeuing, requeue_self, data);
}

TEST_F(BackgroundCallback, SelfRequeueRunsOnTheNextRunOnly) {
    background_callback_add(&self_requeuing, requeue_self, nullptr);
    background_callback_run_all();
    EXPECT_EQ(calls.size(), 1u);
    // The record queued itself again during the run, so it is pending, but the run did not pick it
    // up. Otherwise this run would never end.
    EXPECT_TRUE(background_callback_pending());
    background_callback_run_all();
    EXPECT_EQ(calls.size(), 2u);
    // Stop it: run it once more with a function that does not requeue.
    background_callback_add(&self_requeuing, nullptr, nullptr);
    // The record was still queued from the second run. Adding it again replaced its function with
    // null, so this run unlinks it without calling anything and the cycle ends.
    background_callback_run_all();
    EXPECT_FALSE(background_callback_pending());
}

background_callback_t later;
void nested_run(void *) {
    calls.push_back("outer start");
    background_callback_add(&later, record, (void *)"later");
    background_callback_run_all();  // must not run anything from inside a callback
    calls.push_back("outer end");
}

TEST_F(BackgroundCallback, RunAllInsideACallbackDoesNothing) {
    static background_callback_t outer, queued_behind;
    background_callback_add(&outer, nested_run, nullptr);
    background_callback_add(&queued_behind, record, (void *)"behind");
    background_callback_run_all();
    // "later" is absent although it was queued before "behind" ran: work added during a run waits
    // for the next one.
    EXPECT_EQ(calls, std::vector<std::string>({"outer start", "outer end", "behind"}));
    background_callback_run_all();
    EXPECT_EQ(calls.back(), "later");
}

TEST_F(BackgroundCallback, ResetKeepsStaticRecordsInOrderAndDropsHeapOnes) {
    static background_callback_t s1, s2, s3, static_with_heap_data;
    // A record that lives on the garbage-collected heap, and data that does.
    auto *on_heap = new (lk_test_gc_heap) background_callback_t();
    // Placed 256 bytes into the same heap so that the text does not overwrite the record at its
    // start.
    char *heap_data = lk_test_gc_heap + 256;
    strcpy(heap_data, "heap data");

    background_callback_add(&s1, record, (void *)"s1");
    // Records to keep and to drop alternate, so the reset has to join the queue across a gap
    // twice: s1 to s2, then s2 to s3.
    background_callback_add(on_heap, record, (void *)"heap record");
    background_callback_add(&s2, record, (void *)"s2");
    background_callback_add(&static_with_heap_data, record, heap_data);
    background_callback_add(&s3, record, (void *)"s3");
    background_callback_reset();
    background_callback_run_all();
    EXPECT_EQ(calls, std::vector<std::string>({"s1", "s2", "s3"}));

    // The dropped static record was unlinked: it can be queued again.
    calls.clear();
    background_callback_add(&static_with_heap_data, record, (void *)"again");
    background_callback_run_all();
    EXPECT_EQ(calls, std::vector<std::string>({"again"}));
}

TEST_F(BackgroundCallback, CollectionMarksQueuedRecordsAndTheirData) {
    static background_callback_t a, b;
    int data_a = 0, data_b = 0;
    background_callback_add(&a, record, &data_a);
    background_callback_add(&b, record, &data_b);
    lk_test_marked_count = 0;
    background_callback_gc_collect();
    std::vector<void *> marked(lk_test_marked, lk_test_marked + lk_test_marked_count);
    // Checks membership only, so the order of marking is free and extra marks do no harm.
    for (void *p : {(void *)&a, (void *)&data_a, (void *)&b, (void *)&data_b}) {
        EXPECT_NE(std::find(marked.begin(), marked.end(), p), marked.end());
    }
    // The records stay queued, and TearDown runs them after data_a and data_b have gone out of
    // scope.
    a.fun = b.fun = nullptr;  // data are not text: run them as no-ops
}

void queue_from_isr(void *cb) {
    background_callback_add(static_cast<background_callback_t *>(cb), record, (void *)"isr");
}

TEST_F(BackgroundCallback, QueuingFromInterruptContextWakesTheMainThread) {
    ManualClock clock;  // time stands still: only the wake-up can end the idle
    static background_callback_t cb;
    std::thread isr([] { lk_host_run_as_isr(queue_from_isr, &cb); });
    // The interrupt has finished before the idle below begins, so the wake-up must be remembered
    // and not lost for want of a sleeper.
    isr.join();
    std::atomic<bool> idle_done{false};
    std::thread guard([&] {
        // Releases a broken idle after the bound so that the failure is reported, not hung.
        if (!wait_for([&] { return idle_done.load(); })) {
            port_wake_main_task();
        }
    });
    auto start = std::chrono::steady_clock::now();
    port_idle_until_interrupt();
    // Set before the join, or the guard would wait out its whole bound on a good run too.
    idle_done = true;
    guard.join();
    // Measured with the host's steady clock, because kernel time does not move under ManualClock.
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5));
    background_callback_run_all();
    EXPECT_EQ(calls, std::vector<std::string>({"isr"}));
}

}  // namespace
