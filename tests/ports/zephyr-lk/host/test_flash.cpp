// The host board's flash: area files, the erased state, the NOR rule, erasing and its counters.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <fstream>
#include <string>
#include <vector>

#include "../test_support.h"
#include "host/host.h"
#include "rtos/flash.h"
#include "rtos/flash_map.h"

namespace {

// Exercises the simulated flash areas, each backed by a file in a board directory. Every test gets
// its own temporary directory as the board, opens an area by its id, and works on it with the
// flash map calls. Results are checked by reading back, by the size of the backing file, or by the
// erase counters kept per page. The board directory has to be set before an area is opened,
// because it decides which file the area uses.
struct Flash : ::testing::Test {
    TempDir dir;
    void SetUp() override { ASSERT_TRUE(lk_host_set_board_dir(dir.path.c_str())); }
    const flash_area *open(uint8_t id) {
        const flash_area *fa = nullptr;
        // Not a fatal check, because those need a function returning void; after a failure the
        // caller gets whatever pointer the call left.
        EXPECT_EQ(flash_area_open(id, &fa), 0);
        return fa;
    }
    off_t file_size(const char *name) {
        struct stat st;
        // The -1 for a missing file cannot be mistaken for a size, not even that of an empty file.
        return stat((dir.path + "/" + name).c_str(), &st) == 0 ? st.st_size : -1;
    }
};

TEST_F(Flash, AreasAreFilesOfExactSizeCreatedErased) {
    struct Case {
        uint8_t id;
        const char *file;
        size_t size;
    };
    // 2617344 bytes are 639 pages of 4096; the two small areas are one page each.
    for (Case c : {Case{2, "flash_area_2.bin", 4096}, Case{3, "flash_area_3.bin", 2617344},
                   Case{4, "flash_area_4.bin", 4096}}) {
        const flash_area *fa = open(c.id);
        ASSERT_NE(fa, nullptr);
        EXPECT_EQ(fa->fa_size, c.size);
        EXPECT_EQ(file_size(c.file), (off_t)c.size);
        std::vector<uint8_t> all(c.size, 0);
        ASSERT_EQ(flash_area_read(fa, 0, all.data(), all.size()), 0);
        EXPECT_EQ(std::count(all.begin(), all.end(), 0xFF), (long)c.size) << c.file;
    }
    const flash_area *fa;
    EXPECT_EQ(flash_area_open(7, &fa), -ENOENT);
}

TEST_F(Flash, WritesOnlyClearBits) {
    const flash_area *fa = open(LK_FLASH_AREA_NVM);
    uint8_t b = 0x0F;
    ASSERT_EQ(flash_area_write(fa, 10, &b, 1), 0);
    b = 0x0E;  // clears one more bit: allowed
    ASSERT_EQ(flash_area_write(fa, 10, &b, 1), 0);
    // A write passes only if each 1 bit in it is still 1 in the flash. 0x0E & 0x1F is 0x0E, not
    // 0x1F, so this one is refused.
    b = 0x1F;  // would set bits 0 and 4 again
    EXPECT_EQ(flash_area_write(fa, 10, &b, 1), -EIO);
    flash_area_read(fa, 10, &b, 1);
    EXPECT_EQ(b, 0x0E);

    // A write with one offending byte at its end changes none of its bytes.
    const uint8_t data[4] = {0x00, 0x00, 0x00, 0xFF};
    // Covers offsets 7 to 10. The first three bytes alone would be allowed, but offset 10 holds
    // 0x0E, so the whole range must be checked before anything is stored.
    EXPECT_EQ(flash_area_write(fa, 7, data, 4), -EIO);
    uint8_t back[4];
    flash_area_read(fa, 7, back, 4);
    EXPECT_EQ(std::vector<uint8_t>(back, back + 4), std::vector<uint8_t>({0xFF, 0xFF, 0xFF, 0x0E}));
}

TEST_F(Flash, EraseRestoresPagesAndIsCountedPerPage) {
    const flash_area *fa = open(LK_FLASH_AREA_DRIVE);
    std::vector<uint8_t> zeros(3 * 4096, 0);
    // Clears offsets 4096 to 16383, which are pages 1 to 3.
    ASSERT_EQ(flash_area_write(fa, 4096, zeros.data(), zeros.size()), 0);
    ASSERT_EQ(flash_area_erase(fa, 8192, 8192), 0);  // pages 2 and 3
    ASSERT_EQ(flash_area_erase(fa, 8192, 4096), 0);  // page 2 again
    std::vector<int64_t> counts;
    for (uint32_t page = 0; page < 5; page++) {
        counts.push_back(lk_host_flash_erase_count(LK_FLASH_AREA_DRIVE, page));
    }
    EXPECT_EQ(counts, std::vector<int64_t>({0, 0, 2, 1, 0}));
    uint8_t b;
    flash_area_read(fa, 4096, &b, 1);
    EXPECT_EQ(b, 0x00) << "page 1 was not erased";
    flash_area_read(fa, 8192 + 100, &b, 1);
    EXPECT_EQ(b, 0xFF);
    EXPECT_EQ(lk_host_flash_erase_count(LK_FLASH_AREA_DRIVE, 638), 0) << "the last page";
    // -1 keeps a page that does not exist apart from one never erased, which counts 0.
    EXPECT_EQ(lk_host_flash_erase_count(LK_FLASH_AREA_DRIVE, 639), -1) << "past the area";
}

TEST_F(Flash, RangesAndAlignmentAreChecked) {
    const flash_area *fa = open(LK_FLASH_AREA_NVM);
    uint8_t b = 0;
    EXPECT_EQ(flash_area_read(fa, 4096, &b, 1), -EINVAL);
    EXPECT_EQ(flash_area_read(fa, 4095, &b, 1), 0);
    EXPECT_EQ(flash_area_write(fa, -1, &b, 1), -EINVAL);
    // In turn: a start off the page boundary, a length that is not whole pages, and an aligned
    // range that runs past the one-page area.
    EXPECT_EQ(flash_area_erase(fa, 100, 4096), -EINVAL);
    EXPECT_EQ(flash_area_erase(fa, 0, 100), -EINVAL);
    EXPECT_EQ(flash_area_erase(fa, 0, 8192), -EINVAL);

    const device *dev = flash_area_get_device(fa);
    EXPECT_TRUE(device_is_ready(dev));
    EXPECT_EQ(flash_get_parameters(dev)->erase_value, 0xFF);
    flash_pages_info info;
    // Device calls take offsets on the whole device, so the area's own offset is added. Byte 100
    // lies inside the first page, whose start is reported.
    ASSERT_EQ(flash_get_page_info_by_offs(dev, fa->fa_off + 100, &info), 0);
    EXPECT_EQ(info.start_offset, fa->fa_off);
    EXPECT_EQ(info.size, 4096u);
}

TEST_F(Flash, ContentsSurviveClosingTheBoard) {
    const flash_area *fa = open(LK_FLASH_AREA_NVM);
    const uint8_t data[3] = {1, 2, 3};
    ASSERT_EQ(flash_area_write(fa, 0, data, 3), 0);
    TempDir other;
    ASSERT_TRUE(lk_host_set_board_dir(other.path.c_str()));
    uint8_t b;
    // The area pointer from the first board stays in use, yet it now reads the new board's file.
    flash_area_read(fa, 0, &b, 1);
    EXPECT_EQ(b, 0xFF) << "another board has its own flash";
    ASSERT_TRUE(lk_host_set_board_dir(dir.path.c_str()));
    uint8_t back[3];
    ASSERT_EQ(flash_area_read(fa, 0, back, 3), 0);
    EXPECT_EQ(std::vector<uint8_t>(back, back + 3), std::vector<uint8_t>({1, 2, 3}));
}

TEST_F(Flash, FileOfTheWrongSizeIsRefusedAndLeftAlone) {
    {
        // The inner block closes the stream, so all 17 bytes are in the file before the area is
        // opened.
        std::ofstream f(dir.path + "/flash_area_2.bin", std::ios::binary);
        f << "not a flash image";
    }
    const flash_area *fa = nullptr;
    EXPECT_LT(flash_area_open(LK_FLASH_AREA_NVM, &fa), 0);
    EXPECT_EQ(file_size("flash_area_2.bin"), 17);
}

}  // namespace
