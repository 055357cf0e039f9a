// The port heap: its RAM budget, exhaustion, the exact largest-free answer, resizing, and its
// invariants under random and concurrent use.
#include <gtest/gtest.h>
#include <string.h>

#include <random>
#include <thread>
#include <vector>

#include "../standins.h"
#include "host/host.h"
#include "supervisor/port_heap.h"

namespace {

// Runs the port heap on a RAM budget chosen by each test and compares what the heap reports with
// what allocation then does. init sets the budget before port_heap_init, which sizes the region
// from it, and checks that the region matches and verifies. The budget and the heap are shared by
// the whole process, so TearDown restores the default budget and starts the heap afresh for the
// next test. Tests that free what they took can then expect a used size of zero.
struct PortHeap : ::testing::Test {
    void TearDown() override {
        lk_host_set_ram_budget(LK_HOST_DEFAULT_RAM_BUDGET);
        port_heap_init();
    }
    void init(size_t budget) {
        lk_host_set_ram_budget(budget);
        port_heap_init();
        ASSERT_EQ(port_heap_get_region_size(), budget);
        ASSERT_TRUE(port_heap_verify());
    }
};

TEST_F(PortHeap, DefaultBudgetModelsTheBoardsFreeRam) {
    EXPECT_EQ(lk_host_ram_budget(), (size_t)384 * 1024);
    port_heap_init();
    size_t largest = port_heap_get_largest_free_size();
    // The heap's own bookkeeping may take less than 1 KiB of the 384.
    EXPECT_GT(largest, (size_t)383 * 1024);
    EXPECT_LE(largest, (size_t)384 * 1024);
}

TEST_F(PortHeap, BudgetBoundsWhatCanBeAllocated) {
    init(64 * 1024);
    size_t largest = port_heap_get_largest_free_size();
    EXPECT_GT(largest, (size_t)63 * 1024);
    // One byte over the reported size must fail before the exact size succeeds; together they show
    // that the figure is exact and not an estimate.
    EXPECT_EQ(port_malloc(largest + 1, false), nullptr) << "more than the RAM there is";
    void *all = port_malloc(largest, false);
    ASSERT_NE(all, nullptr);
    EXPECT_EQ(port_heap_get_largest_free_size(), 0u);
    EXPECT_EQ(port_malloc(1, false), nullptr) << "exhausted, and no other heap to fall back on";
    port_free(all);
    EXPECT_EQ(port_heap_get_largest_free_size(), largest) << "freeing merges everything back";
    EXPECT_EQ(port_heap_get_used_size(), 0u);
    EXPECT_TRUE(port_heap_verify());
}

TEST_F(PortHeap, FreeOfNullDoesNothing) {
    init(16 * 1024);
    size_t largest = port_heap_get_largest_free_size();
    port_free(nullptr);
    EXPECT_EQ(port_heap_get_largest_free_size(), largest);
    EXPECT_TRUE(port_heap_verify());
}

TEST_F(PortHeap, BlocksAreAlignedForAnyType) {
    init(16 * 1024);
    // Nothing is freed in the loop, so each block follows others of odd sizes: the one after a
    // 1-byte request must still start on an aligned address.
    for (size_t size : {1, 3, 8, 17, 100, 255, 256, 257, 1000}) {
        void *p = port_malloc(size, false);
        ASSERT_NE(p, nullptr);
        EXPECT_EQ((uintptr_t)p % alignof(max_align_t), 0u) << size;
    }
}

TEST_F(PortHeap, LargestFreeIsTheLargestRequestThatSucceeds) {
    init(256 * 1024);
    // The fixed seed makes a failing step repeatable.
    std::mt19937 rng(12345);
    std::vector<void *> live;
    for (int step = 0; step < 400; step++) {
        // About two allocations are tried for each free. Over 400 steps that is some 133 more
        // blocks of about 3000 bytes, roughly 400 KB against a 256 KiB budget, so the run also
        // reaches a full, fragmented heap.
        if (live.empty() || rng() % 3 != 0) {
            void *p = port_malloc(1 + rng() % 6000, false);
            // Null is an expected answer once the heap is full, and only real blocks go on the
            // list to be freed.
            if (p != nullptr) {
                live.push_back(p);
            }
        } else {
            size_t i = rng() % live.size();
            port_free(live[i]);
            live.erase(live.begin() + (long)i);
        }
        size_t largest = port_heap_get_largest_free_size();
        // Zero means that no request can succeed, so there is nothing to probe.
        if (largest == 0) {
            continue;
        }
        // Just above the answer fails; the answer itself succeeds (then give it back).
        ASSERT_EQ(port_malloc(largest + 1, false), nullptr) << "step " << step;
        void *p = port_malloc(largest, false);
        ASSERT_NE(p, nullptr) << "step " << step << ", largest " << largest;
        port_free(p);
        ASSERT_TRUE(port_heap_verify()) << "step " << step;
    }
    for (void *p : live) {
        port_free(p);
    }
    EXPECT_EQ(port_heap_get_used_size(), 0u);
}

TEST_F(PortHeap, ReallocKeepsContentsAndFailsWithoutHarm) {
    init(32 * 1024);
    char *p = (char *)port_realloc(nullptr, 100, false);  // null acts as malloc
    ASSERT_NE(p, nullptr);
    for (int i = 0; i < 100; i++) {
        p[i] = (char)i;
    }
    char *grown = (char *)port_realloc(p, 3000, false);  // in place: the rest is free
    ASSERT_EQ(grown, p);
    // A block taken now can occupy the space behind grown, so the next resize may have to move the
    // data. The test accepts either outcome and checks only that the contents survive.
    void *blocker = port_malloc(64, false);
    char *moved = (char *)port_realloc(grown, 6000, false);
    ASSERT_NE(moved, nullptr);
    char *shrunk = (char *)port_realloc(moved, 50, false);
    ASSERT_EQ(shrunk, moved);
    for (int i = 0; i < 50; i++) {
        ASSERT_EQ(shrunk[i], (char)i);
    }
    // 1 MiB is 32 times the whole region, so this cannot succeed. The old block still belongs to
    // the caller after the failure and is freed below.
    EXPECT_EQ(port_realloc(shrunk, 1 << 20, false), nullptr);
    for (int i = 0; i < 50; i++) {
        ASSERT_EQ(shrunk[i], (char)i) << "a failed resize left the block alone";
    }
    EXPECT_TRUE(port_heap_verify());
    port_free(shrunk);
    port_free(blocker);
    EXPECT_EQ(port_heap_get_used_size(), 0u);
}

TEST_F(PortHeap, StaysConsistentUnderConcurrentUse) {
    init(256 * 1024);
    auto worker = [](unsigned seed) {
        std::mt19937 rng(seed);
        std::vector<std::pair<unsigned char *, size_t>> live;
        for (int i = 0; i < 3000; i++) {
            // With at most 20 blocks of up to 2000 bytes each, a thread holds no more than 40,000
            // bytes and four threads 160,000, which is below the 256 KiB budget.
            if (live.size() < 20 && rng() % 2 == 0) {
                size_t n = 1 + rng() % 2000;
                auto *p = (unsigned char *)port_malloc(n, false);
                if (p != nullptr) {
                    // Each thread fills its blocks with its own seed, 1 to 4, so a block handed to
                    // two threads at once shows up as a foreign byte when it is checked before the
                    // free.
                    memset(p, (int)(seed & 0xff), n);
                    live.push_back({p, n});
                }
            } else if (!live.empty()) {
                auto [p, n] = live.back();
                live.pop_back();
                for (size_t k = 0; k < n; k++) {
                    ASSERT_EQ(p[k], (unsigned char)(seed & 0xff)) << "block overwritten";
                }
                port_free(p);
            }
        }
        for (auto [p, n] : live) {
            port_free(p);
        }
    };
    std::vector<std::thread> threads;
    for (unsigned t = 1; t <= 4; t++) {
        threads.emplace_back(worker, t);
    }
    for (auto &t : threads) {
        t.join();
    }
    // Checked only after the joins, when no thread is changing the heap any more.
    EXPECT_TRUE(port_heap_verify());
    EXPECT_EQ(port_heap_get_used_size(), 0u);
}

TEST_F(PortHeap, TooSmallARegionFallsBackToTheCLibrary) {
    lk_host_set_ram_budget(512);
    port_heap_init();
    EXPECT_EQ(port_heap_get_region_size(), 0u);
    // With no region the reported size is a fixed figure and not a limit: the 100,000-byte request
    // below exceeds it and still succeeds.
    EXPECT_EQ(port_heap_get_largest_free_size(), 65536u);
    void *p = port_malloc(100000, false);
    EXPECT_NE(p, nullptr);
    port_free(p);
}

}  // namespace
