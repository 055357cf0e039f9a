// Power cuts in the middle of a write-back of the drive's cache. A write-back erases a whole page,
// which also holds blocks that were written back long before; a cut between that erase and the
// programming after it must not lose them. The host flash cuts the power at a chosen write or
// erase (that one torn, later ones ignored); the test then restarts the flash layer as a reset
// would and looks at every block of the page.
#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <vector>

#include "drive_fixture.h"

namespace {

constexpr uint32_t kFirst = 8;    // page 1: blocks 8..15, all holding data
constexpr uint32_t kChanged = 9;  // the block rewritten (cached) before the write-back
// More writes and erases than one journaled write-back with its journal upkeep takes (through
// the scratch page, blocks are copied in small pieces).
constexpr int kEnoughOperations = 400;

struct PowerCut : DriveTest {
    std::vector<std::unique_ptr<TempDir>> boards;

    void TearDown() override {
        lk_host_flash_cut_power_after(-1);
        DriveTest::TearDown();
    }

    // A new board whose page 1 holds pattern(b) in every block b, all in flash.
    void fresh_board() {
        boards.push_back(std::make_unique<TempDir>());
        restart(boards.back()->path.c_str());
        for (uint32_t b = kFirst; b < kFirst + kBlocksPerPage; b++) {
            std::vector<uint8_t> data = pattern((uint8_t)b);
            ASSERT_EQ(supervisor_flash_write_blocks(data.data(), b, 1), 0u);
        }
        ASSERT_EQ(supervisor_flash_cached_page(), -1) << "all programmed in place";
    }

    // Power comes back: RAM is gone, the flash layer starts again on what the flash holds.
    static void restart(const char *board = nullptr) {
        lk_host_flash_cut_power_after(-1);
        supervisor_flash_reset_state();
        if (board != nullptr) {
            ASSERT_TRUE(lk_host_set_board_dir(board));
        }
        supervisor_flash_init();
        ASSERT_EQ(supervisor_flash_get_block_count(), kBlockCount);
    }

    // Rewrites kChanged and writes the page back, the power failing after `operations` flash
    // writes and erases (never, when empty). `in_ram` false: the scratch page holds the cache.
    static void rewrite(std::optional<int> operations, bool in_ram) {
        std::vector<uint8_t> data = pattern(200);
        std::optional<HeapExhausted> no_ram;
        if (!in_ram) {
            no_ram.emplace();
        }
        ASSERT_EQ(supervisor_flash_write_blocks(data.data(), kChanged, 1), 0u);
        ASSERT_EQ(supervisor_flash_cache_in_ram(), in_ram);
        if (operations) {
            lk_host_flash_cut_power_after(*operations);
        }
        port_internal_flash_flush();
    }

    // Every block of page 1 holds its old data, except kChanged, which may hold either.
    // Returns whether kChanged holds the new data.
    static bool page_survived(const char *what) {
        bool changed = false;
        for (uint32_t b = kFirst; b < kFirst + kBlocksPerPage; b++) {
            std::vector<uint8_t> got(kBlock);
            EXPECT_EQ(supervisor_flash_read_blocks(got.data(), b, 1), 0u);
            if (b == kChanged && got == pattern(200)) {
                changed = true;
                continue;
            }
            EXPECT_EQ(got, pattern((uint8_t)b)) << what << ": block " << b;
        }
        return changed;
    }
};

TEST_F(PowerCut, ACutAnywhereInAWriteBackLosesNothingWrittenBackBefore) {
    // (cache in RAM, journal filled up to its last record first)
    struct Case {
        bool in_ram;
        bool journal_full;
    };
    for (Case c : {Case{true, false}, Case{false, false}, Case{true, true}}) {
        SCOPED_TRACE(::testing::Message() << "cache in RAM " << c.in_ram << ", journal full " << c.journal_full);
        bool completed = false;
        for (int cut = 0; cut <= kEnoughOperations && !completed; cut++) {
            fresh_board();
            if (c.journal_full) {
                // 127 write-backs fill the journal's page; the next one starts with its erase.
                for (int i = 0; i < 127; i++) {
                    rewrite(std::nullopt, true);
                    std::vector<uint8_t> old = pattern(kChanged);
                    ASSERT_EQ(supervisor_flash_write_blocks(old.data(), kChanged, 1), 0u);
                }
                port_internal_flash_flush();
            }
            rewrite(cut, c.in_ram);
            restart();
            std::string what = "cut after " + std::to_string(cut) + " operations";
            completed = page_survived(what.c_str());
            // A second cut, now in the repair at start-up, is repaired at the next start.
            for (int again = 0; again < 4 && !completed; again++) {
                lk_host_flash_cut_power_after(again);
                supervisor_flash_reset_state();
                supervisor_flash_init();
                restart();
                page_survived((what + ", then in the repair").c_str());
            }
        }
        EXPECT_TRUE(completed) << "without a cut the write-back completes";
    }
}

TEST_F(PowerCut, AFinishedWriteBackIsNotRepeatedAtTheNextStart) {
    // After a complete write-back, blocks of the page programmed in place later (they were erased)
    // must not be undone by a start-up that takes the journal's last record for an open one.
    for (uint32_t b = kFirst; b < kFirst + kBlocksPerPage - 1; b++) {
        std::vector<uint8_t> data = pattern((uint8_t)b);
        ASSERT_EQ(supervisor_flash_write_blocks(data.data(), b, 1), 0u);
    }
    rewrite(std::nullopt, true);
    supervisor_flash_release_cache();
    const uint32_t last = kFirst + kBlocksPerPage - 1;  // still erased: programmed in place
    std::vector<uint8_t> late = pattern(77);
    ASSERT_EQ(supervisor_flash_write_blocks(late.data(), last, 1), 0u);
    ASSERT_EQ(supervisor_flash_cached_page(), -1);
    restart();
    EXPECT_EQ(raw_block(last), late);
    EXPECT_EQ(raw_block(kChanged), pattern(200));
}

}  // namespace
