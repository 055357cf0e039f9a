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

    // A whole flash area, and putting one back (at full power).
    static std::vector<uint8_t> whole(uint8_t id) {
        const flash_area *fa = nullptr;
        EXPECT_EQ(flash_area_open(id, &fa), 0);
        std::vector<uint8_t> out(fa->fa_size);
        EXPECT_EQ(flash_area_read(fa, 0, out.data(), out.size()), 0);
        return out;
    }
    static void put_whole(uint8_t id, const std::vector<uint8_t> &data) {
        lk_host_flash_cut_power_after(-1);
        const flash_area *fa = nullptr;
        ASSERT_EQ(flash_area_open(id, &fa), 0);
        ASSERT_EQ(flash_area_erase(fa, 0, fa->fa_size), 0);
        ASSERT_EQ(flash_area_write(fa, 0, data.data(), data.size()), 0);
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
    struct Case {
        bool in_ram;        // the cache in RAM (else in the scratch page)
        bool journal_full;  // the write-back starts by erasing the journal
        int repair_cuts;    // also cut the power after 0, 1, ... operations of the repair
    };
    for (Case c : {Case{true, false, 4}, Case{false, false, 0}, Case{true, true, 0}}) {
        SCOPED_TRACE(::testing::Message() << "cache in RAM " << c.in_ram << ", journal full " << c.journal_full);
        // The board as the write-back finds it, kept as a copy of its flash.
        fresh_board();
        if (c.journal_full) {
            // 127 write-backs here and the one of the flush below fill the journal's 128 records.
            for (int i = 0; i < 127; i++) {
                rewrite(std::nullopt, true);
                std::vector<uint8_t> old = pattern(kChanged);
                ASSERT_EQ(supervisor_flash_write_blocks(old.data(), kChanged, 1), 0u);
            }
            port_internal_flash_flush();
        }
        const std::vector<uint8_t> drive = whole(LK_FLASH_AREA_DRIVE), journal = whole(LK_FLASH_AREA_DRIVE_JOURNAL);
        auto prepare = [&] {
            put_whole(LK_FLASH_AREA_DRIVE, drive);
            put_whole(LK_FLASH_AREA_DRIVE_JOURNAL, journal);
            restart();
        };
        prepare();
        int64_t before = lk_host_flash_operations();
        rewrite(std::nullopt, c.in_ram);
        const int operations = (int)(lk_host_flash_operations() - before);
        restart();
        EXPECT_TRUE(page_survived("no cut")) << "without a cut the write-back completes";

        for (int cut = 0; cut < operations; cut++) {
            for (int repair_cut = -1; repair_cut < c.repair_cuts; repair_cut++) {
                prepare();
                rewrite(cut, c.in_ram);
                if (repair_cut >= 0) {
                    lk_host_flash_cut_power_after(repair_cut);
                    supervisor_flash_reset_state();
                    supervisor_flash_init();
                }
                restart();
                std::string what = "cut after " + std::to_string(cut) + " of " + std::to_string(operations) +
                                   " operations";
                if (repair_cut >= 0) {
                    what += ", then after " + std::to_string(repair_cut) + " of the repair";
                }
                page_survived(what.c_str());
            }
        }
    }
}

TEST_F(PowerCut, AFinishedWriteBackIsNotRepeatedAtTheNextStart) {
    // After a write-back has finished, normally or by the repair at start-up, a block of its page
    // programmed in place later (it was erased) must not be undone by a start-up that takes the
    // journal's last record for an open one.
    const uint32_t last = kFirst + kBlocksPerPage - 1;  // left erased
    for (bool repaired : {false, true}) {
        SCOPED_TRACE(repaired ? "finished by the repair" : "finished");
        boards.push_back(std::make_unique<TempDir>());
        restart(boards.back()->path.c_str());
        for (uint32_t b = kFirst; b < last; b++) {
            std::vector<uint8_t> data = pattern((uint8_t)b);
            ASSERT_EQ(supervisor_flash_write_blocks(data.data(), b, 1), 0u);
        }
        if (repaired) {
            // The power fails as the page's last block is programmed back.
            int64_t before = lk_host_flash_operations();
            rewrite(std::nullopt, true);
            int operations = (int)(lk_host_flash_operations() - before);
            std::vector<uint8_t> old = pattern(kChanged);
            ASSERT_EQ(supervisor_flash_write_blocks(old.data(), kChanged, 1), 0u);
            port_internal_flash_flush();
            rewrite(operations - 2, true);
            restart();
            ASSERT_EQ(raw_block(kChanged), pattern(200)) << "the repair finished the write-back";
        } else {
            rewrite(std::nullopt, true);
            supervisor_flash_release_cache();
        }
        std::vector<uint8_t> late = pattern(77);
        ASSERT_EQ(supervisor_flash_write_blocks(late.data(), last, 1), 0u);
        ASSERT_EQ(supervisor_flash_cached_page(), -1) << "programmed in place";
        restart();
        EXPECT_EQ(raw_block(last), late);
        EXPECT_EQ(raw_block(kChanged), pattern(200));
    }
}

}  // namespace
