// A fresh board directory per test for the internal drive's tests, with helpers that look at the
// flash area directly (bypassing the cache) and count its erases.
#pragma once

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "../../ports/zephyr-lk/test_support.h"
#include "host/host.h"
#include "ports/zephyr-lk/supervisor/internal_flash.h"
#include "rtos/flash_map.h"
#include "supervisor/port_heap.h"
#include "supervisor/shared/filesystem.h"

inline constexpr uint32_t kBlock = 512;
inline constexpr uint32_t kPage = 4096;
inline constexpr uint32_t kBlocksPerPage = kPage / kBlock;
inline constexpr uint32_t kBlockCount = 5104;  // (2,617,344 - one scratch page) / 512

struct DriveTest : ::testing::Test {
    TempDir dir;

    static void SetUpTestSuite() {
        static bool heap_ready = false;
        if (!heap_ready) {
            port_heap_init();
            heap_ready = true;
        }
    }

    void SetUp() override {
        ASSERT_TRUE(lk_host_set_board_dir(dir.path.c_str()));
        supervisor_flash_init();
        ASSERT_EQ(supervisor_flash_get_block_count(), kBlockCount);
        // Whatever a previous test left cached belongs to its board.
        supervisor_flash_release_cache();
    }

    // Writes back, releases the cache and the tick a buffered write took.
    void TearDown() override { filesystem_flush(); }

    static const flash_area *area() {
        const flash_area *fa = nullptr;
        EXPECT_EQ(flash_area_open(LK_FLASH_AREA_DRIVE, &fa), 0);
        return fa;
    }

    // Flash block `block` as it is in the area now.
    static std::vector<uint8_t> raw_block(uint32_t block) {
        std::vector<uint8_t> out(kBlock);
        EXPECT_EQ(flash_area_read(area(), (off_t)block * kBlock, out.data(), kBlock), 0);
        return out;
    }

    static int64_t erases(uint32_t page) { return lk_host_flash_erase_count(LK_FLASH_AREA_DRIVE, page); }

    static std::vector<uint8_t> pattern(uint8_t seed) {
        std::vector<uint8_t> b(kBlock);
        for (uint32_t i = 0; i < kBlock; i++) {
            b[i] = (uint8_t)(seed * 31 + i * 7);
        }
        return b;
    }
};

// The port heap with no room left for the cache's buffers.
struct HeapExhausted {
    std::vector<void *> blocks;
    HeapExhausted() {
        for (size_t n; (n = port_heap_get_largest_free_size()) > 0;) {
            void *p = port_malloc(n, false);
            if (p == nullptr) {
                break;
            }
            blocks.push_back(p);
        }
    }
    ~HeapExhausted() {
        for (void *p : blocks) {
            port_free(p);
        }
    }
};
