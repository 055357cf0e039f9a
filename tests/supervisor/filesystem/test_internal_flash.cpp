// The flash layer of the internal drive: its geometry, the RAM write-back cache (one erase per
// page per write-back, erased blocks programmed in place), and the scratch-page fallback when the
// port heap has no room for the cache. The host flash enforces the NOR rule, so any attempt to
// program a block twice without an erase makes a write fail here.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "drive_fixture.h"

namespace {

using InternalFlash = DriveTest;

// Writes `data` to `block` and makes sure it is in flash (not erased any more).
void put(uint32_t block, const std::vector<uint8_t> &data) {
    ASSERT_EQ(supervisor_flash_write_blocks(data.data(), block, 1), 0u);
}

std::vector<uint8_t> get(uint32_t block) {
    std::vector<uint8_t> out(kBlock);
    EXPECT_EQ(supervisor_flash_read_blocks(out.data(), block, 1), 0u);
    return out;
}

TEST_F(InternalFlash, BlocksEndBeforeTheScratchPage) {
    EXPECT_EQ(supervisor_flash_get_block_size(), kBlock);
    std::vector<uint8_t> buf(2 * kBlock);
    EXPECT_EQ(supervisor_flash_read_blocks(buf.data(), kBlockCount - 1, 1), 0u);
    EXPECT_EQ(supervisor_flash_read_blocks(buf.data(), kBlockCount, 1), 1u) << "the scratch page";
    EXPECT_EQ(supervisor_flash_read_blocks(buf.data(), kBlockCount - 1, 2), 1u) << "a range running past the end";
    EXPECT_EQ(supervisor_flash_read_blocks(buf.data(), 0xFFFFFFFFu, 2), 1u) << "a range that wraps";
    EXPECT_EQ(supervisor_flash_write_blocks(buf.data(), kBlockCount, 1), 1u);
    // A failed range writes nothing at all.
    EXPECT_EQ(supervisor_flash_write_blocks(buf.data(), kBlockCount - 1, 2), 1u);
    EXPECT_EQ(raw_block(kBlockCount - 1), std::vector<uint8_t>(kBlock, 0xFF));
}

TEST_F(InternalFlash, ErasedBlocksAreProgrammedInPlace) {
    put(40, pattern(1));
    EXPECT_EQ(supervisor_flash_cached_page(), -1) << "nothing needed caching";
    EXPECT_EQ(raw_block(40), pattern(1));
    EXPECT_EQ(erases(40 / kBlocksPerPage), 0);
}

TEST_F(InternalFlash, RewritesAreCachedUntilTheFlush) {
    put(9, pattern(1));
    put(9, pattern(2));  // not erased any more: cached
    EXPECT_EQ(supervisor_flash_cached_page(), (int32_t)kPage);
    EXPECT_TRUE(supervisor_flash_cache_in_ram());
    EXPECT_EQ(raw_block(9), pattern(1)) << "flash still holds the old data";
    EXPECT_EQ(get(9), pattern(2)) << "reads see the cache";
    EXPECT_EQ(get(10), std::vector<uint8_t>(kBlock, 0xFF)) << "uncached blocks of the page read flash";

    port_internal_flash_flush();
    EXPECT_EQ(raw_block(9), pattern(2));
    EXPECT_EQ(supervisor_flash_cached_page(), (int32_t)kPage) << "a flush keeps the cache";
    EXPECT_FALSE(supervisor_flash_has_pending_writes());
    port_internal_flash_flush();
    EXPECT_EQ(erases(1), 1) << "a flush with nothing written erases nothing";

    supervisor_flash_release_cache();
    EXPECT_EQ(supervisor_flash_cached_page(), -1);
    EXPECT_FALSE(supervisor_flash_cache_in_ram());
    EXPECT_EQ(get(9), pattern(2));
}

TEST_F(InternalFlash, OneErasePerPagePerWriteBack) {
    // Blocks 8 and 9 (page 1) and 16 (page 2) hold data, so rewriting them needs an erase.
    for (uint32_t b : {8u, 9u, 16u}) {
        put(b, pattern((uint8_t)b));
    }
    ASSERT_EQ(erases(1), 0);

    put(8, pattern(80));
    put(9, pattern(90));
    put(16, pattern(160));  // another page: page 1 goes back to flash now
    EXPECT_EQ(erases(1), 1);
    EXPECT_EQ(erases(2), 0);
    supervisor_flash_release_cache();
    EXPECT_EQ(erases(1), 1);
    EXPECT_EQ(erases(2), 1);

    EXPECT_EQ(raw_block(8), pattern(80));
    EXPECT_EQ(raw_block(9), pattern(90));
    EXPECT_EQ(raw_block(16), pattern(160));
    EXPECT_EQ(raw_block(10), std::vector<uint8_t>(kBlock, 0xFF)) << "erased blocks of the page stay erased";
}

TEST_F(InternalFlash, MultiBlockWritesSpanPages) {
    std::vector<uint8_t> data;
    for (uint8_t i = 0; i < 12; i++) {
        std::vector<uint8_t> b = pattern(i);
        data.insert(data.end(), b.begin(), b.end());
    }
    ASSERT_EQ(supervisor_flash_write_blocks(data.data(), 4, 12), 0u);  // blocks 4..15: pages 0 and 1
    for (uint8_t i = 0; i < 12; i++) {
        data[i * kBlock] ^= 0xFF;
    }
    ASSERT_EQ(supervisor_flash_write_blocks(data.data(), 4, 12), 0u);
    std::vector<uint8_t> back(data.size());
    ASSERT_EQ(supervisor_flash_read_blocks(back.data(), 4, 12), 0u);
    EXPECT_EQ(back, data);
    supervisor_flash_release_cache();
    ASSERT_EQ(supervisor_flash_read_blocks(back.data(), 4, 12), 0u);
    EXPECT_EQ(back, data);
}

TEST_F(InternalFlash, WithoutRamTheScratchPageHoldsTheCache) {
    for (uint32_t b = 16; b < 24; b++) {
        put(b, pattern((uint8_t)b));  // page 2 full of data
    }
    put(24, pattern(24));  // page 3, one block
    {
        HeapExhausted no_ram;
        ASSERT_EQ(port_malloc(kBlock, false), nullptr);
        put(17, pattern(170));
        EXPECT_FALSE(supervisor_flash_cache_in_ram());
        EXPECT_EQ(get(17), pattern(170));
        // The same block again: its scratch slot is taken, so the page goes back first.
        put(17, pattern(171));
        put(18, pattern(180));
        EXPECT_EQ(get(17), pattern(171));
        put(24, pattern(240));  // switching pages writes page 2 back
        EXPECT_EQ(raw_block(17), pattern(171));
        EXPECT_EQ(raw_block(18), pattern(180));
        EXPECT_EQ(raw_block(19), pattern(19)) << "the page's other blocks survive the round trip";
        supervisor_flash_release_cache();
    }
    EXPECT_EQ(raw_block(24), pattern(240));
    for (uint32_t b = 16; b < 24; b++) {
        uint8_t seed = b == 17 ? 171 : b == 18 ? 180 : (uint8_t)b;
        EXPECT_EQ(get(b), pattern(seed)) << "block " << b;
    }
    // With memory back, the next session caches in RAM again.
    put(20, pattern(200));
    EXPECT_TRUE(supervisor_flash_cache_in_ram());
}

TEST_F(InternalFlash, ReadsAndWritesFromTwoThreadsStayConsistent) {
    // The USB thread and the main thread share the cache; the mutex keeps every block whole.
    for (uint32_t b = 0; b < 32; b++) {
        put(b, pattern((uint8_t)b));
    }
    std::atomic<bool> torn{false};
    std::thread reader([&] {
        std::vector<uint8_t> buf(kBlock);
        for (int round = 0; round < 200; round++) {
            uint32_t b = (uint32_t)round % 32;
            supervisor_flash_read_blocks(buf.data(), b, 1);
            if (buf != pattern((uint8_t)b) && buf != pattern((uint8_t)(b + 100))) {
                torn = true;
            }
        }
    });
    for (int round = 0; round < 200; round++) {
        uint32_t b = (uint32_t)(round * 7) % 32;
        put(b, pattern((uint8_t)(round % 2 ? b + 100 : b)));
    }
    reader.join();
    EXPECT_FALSE(torn.load());
}

}  // namespace
